#!/usr/bin/env bash
# The reports make test, make coverage and make fuzz end with, read from
# made-up transcripts of ctest and libFuzzer and a made-up tracefile of
# gcovr: the lines they keep and the lines they leave out; and what a plain
# make does.
#   tests/check_reports.sh TOOLS_DIR
set -euo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

expect() {
  local what=$1 expected=$2 shown=$3
  if [ "$expected" != "$shown" ]; then
    diff -u --label "$what: expected" --label "$what: shown" <(printf '%s\n' "$expected") <(printf '%s\n' "$shown") || true
    status=1
  fi
}

# --- ctest: a pass, a failure with its output, a skip with its reason.
cat > "$work/junit.xml" <<'XML'
<testsuite name="Linux" tests="3" failures="1" skipped="1">
	<testcase name="Suite.Passes" classname="Suite.Passes" time="0.01" status="run">
		<system-out>[ RUN      ] Suite.Passes
</system-out>
	</testcase>
	<testcase name="Suite.Skips" classname="Suite.Skips" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Suite.Skips
suite_test.cpp:12: Skipped
the sanitizer&apos;s report &quot;names&quot; it &amp; more
[  SKIPPED ] Suite.Skips (0 ms)
</system-out>
	</testcase>
</testsuite>
XML
transcript='Test project /somewhere/build/default
      Start  1: Suite.Passes
      Start  2: Suite.Fails
      Start  3: Suite.Skips
1/3 Test  #1: Suite.Passes ......................   Passed    0.01 sec
2/3 Test  #2: Suite.Fails .......................***Failed    0.02 sec
suite_test.cpp:40: Failure
Expected equality of these values:
3/3 Test  #3: Suite.Skips .......................***Skipped   0.01 sec

67% tests passed, 1 tests failed out of 3

Total Test time (real) =   0.05 sec

The following tests did not run:
	  3 - Suite.Skips (Skipped)

The following tests FAILED:
	  2 - Suite.Fails (Failed)'
shown=$(printf '%s\n' "$transcript" | "$tools/ctest_report.sh" "$work/junit.xml") && reported=0 || reported=$?
# The skip is named once, with its reason, from the JUnit file.
expect "ctest report" "2/3 Test  #2: Suite.Fails ***Failed    0.02 sec
suite_test.cpp:40: Failure
Expected equality of these values:

67% tests passed, 1 tests failed out of 3

Total Test time (real) =   0.05 sec

The following tests FAILED:
	  2 - Suite.Fails (Failed)
skipped Suite.Skips: the sanitizer's report \"names\" it & more" "$shown"
expect "ctest report's status on a failure" 1 "$reported"
printf '100%% tests passed, 0 tests failed out of 2\n' | "$tools/ctest_report.sh" /nonexistent > /dev/null ||
  { echo "ctest report: a run with no failure exits nonzero"; status=1; }
# A test that did not run for another reason than a skip stays in ctest's list.
transcript='100% tests passed, 0 tests failed out of 2

Total Test time (real) =   0.05 sec

The following tests did not run:
	  3 - Suite.Skips (Skipped)
	  4 - Suite.Off (Disabled)'
expect "ctest report of a test left out" "100% tests passed, 0 tests failed out of 2

Total Test time (real) =   0.05 sec

The following tests did not run:
	  4 - Suite.Off (Disabled)" "$(printf '%s\n' "$transcript" | "$tools/ctest_report.sh" /nonexistent)"

# --- gcovr's tracefile, as make coverage writes it: a file run whole, and one
# with a line not run, a branch not taken and a function never run.
write_tracefile() {
  local line7_count=$1 branch_count=$2
  cat > "$work/coverage.json" <<JSON
{"gcovr/format_version": "0.3", "files": [
 {"file": "src/b.cpp",
  "functions": [{"execution_count": 3, "lineno": 4, "name": "Used()"},
                {"execution_count": 0, "lineno": 9, "name": "Runnable<int (char const*), 4u>(Version const (&) [4u])"}],
  "lines": [{"line_number": 2, "count": 0, "branches": [], "gcovr/noncode": true, "gcovr/excluded": false},
            {"line_number": 5, "count": 3, "branches": [{"count": 3, "fallthrough": true, "throw": false},
                                                       {"count": $branch_count, "fallthrough": false, "throw": false}],
             "gcovr/noncode": false, "gcovr/excluded": false},
            {"line_number": 6, "count": $line7_count, "branches": [], "gcovr/noncode": false, "gcovr/excluded": false},
            {"line_number": 7, "count": $line7_count, "branches": [], "gcovr/noncode": false, "gcovr/excluded": false},
            {"line_number": 8, "count": 0, "branches": [], "gcovr/noncode": false, "gcovr/excluded": true}]},
 {"file": "src/a.cpp",
  "functions": [{"execution_count": 1, "lineno": 1, "name": "Main()"}],
  "lines": [{"line_number": 1, "count": 1, "branches": [], "gcovr/noncode": false, "gcovr/excluded": false}]}]}
JSON
}
write_tracefile 0 0
shown=$("$tools/coverage_report.py" "$work/coverage.json" build/coverage/html/index.html) && reported=0 || reported=$?
expect "coverage report" "coverage: lines 50.0% (2 of 4), branches 50.0% (1 of 2)
  src/b.cpp: not run: lines 6-7; a branch not taken on line 5
functions 66.6% (2 of 3); never run:
  src/b.cpp:9: Runnable<int (char const*), 4u>(Version const (&) [4u])
HTML report, with each line and branch: build/coverage/html/index.html" "$shown"
expect "coverage report's status below 100%" 1 "$reported"
write_tracefile 1 1
shown=$("$tools/coverage_report.py" "$work/coverage.json" build/coverage/html/index.html) && reported=0 || reported=$?
expect "coverage report, every line and branch run" "coverage: lines 100.0% (4 of 4), branches 100.0% (2 of 2)
functions 66.6% (2 of 3); never run:
  src/b.cpp:9: Runnable<int (char const*), 4u>(Version const (&) [4u])
HTML report, with each line and branch: build/coverage/html/index.html" "$shown"
expect "coverage report's status at 100%" 0 "$reported"

# --- A plain make builds the default preset and names the other targets.
shown=$(make --no-print-directory -n -C "$tools/..")
[[ $shown == *"tools/build_preset.sh default"* && $shown == *"Next: make test"* ]] ||
  { echo "a plain make does not build and name the targets; it would run:"; echo "$shown"; status=1; }

# --- libFuzzer: a clean run and a run with findings.
cat > "$work/clean.log" <<'LOG'
INFO: -fork=4: 259 seed inputs, starting to fuzz in /tmp/libFuzzerTemp.dir
#3578: cov: 1742 ft: 1742 corp: 259 exec/s 1789 oom/timeout/crash: 0/0/0 time: 2s job: 1 dft_time: 0
#30459: cov: 2391 ft: 1947 corp: 376 exec/s 2605 oom/timeout/crash: 0/0/0 time: 60s job: 4 dft_time: 0
INFO: fuzzed for 60 seconds, wrapping up soon
INFO: exiting: 0 time: 61s
LOG
expect "clean fuzz summary" "members: 30459 executions in 60s, coverage 2391 edges (1947 features), corpus 376 inputs, no findings" \
  "$("$tools/fuzz.sh" --summary members "$work/clean.log")"
cat > "$work/crash.log" <<'LOG'
#21386: cov: 812 ft: 903 corp: 40 exec/s 1000 oom/timeout/crash: 0/0/0 time: 5s job: 1 dft_time: 0
==16286== ERROR: libFuzzer: deadly signal
artifact_prefix='build/fuzz/'; Test unit written to build/fuzz/crash-0eb8
INFO: exiting: 77 time: 6s
LOG
shown=$("$tools/fuzz.sh" --summary kernels "$work/crash.log" build/fuzz/crash-0eb8 build/fuzz/crash-5557) && found=0 || found=$?
expect "fuzz summary with findings" \
  "kernels: 21386 executions in 5s, coverage 812 edges (903 features), corpus 40 inputs, 2 findings, saved as build/fuzz/crash-0eb8, build/fuzz/crash-5557" \
  "$shown"
expect "fuzz summary's status with findings" 1 "$found"

[ "$status" -eq 0 ] && echo "the test, coverage and fuzz reports keep what they should, and make builds"
exit "$status"
