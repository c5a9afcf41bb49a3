#!/usr/bin/env bash
# `make test` for one preset: build it (tools/build_preset.sh) and run ctest,
# showing a few lines unless something fails: ctest's progress lines are left
# out, but each failure is shown in full, with ctest's closing count and time,
# and each skipped test is named with its reason (tools/ctest_report.sh).
#   tools/test_preset.sh PRESET JOBS
set -euo pipefail
preset=$1
jobs=$2
build=build/$preset
here=$(dirname "$0")

# A coverage build's programs add their counts to the .gcda files they find:
# those of an earlier run, or of the test listing the build itself runs,
# would be added to this run's, and those of an older build of a program are
# refused with a warning. Other builds have none.
drop_counts() {
  if [ -d "$build" ]; then find "$build" -name '*.gcda' -delete; fi
}

drop_counts
"$here/build_preset.sh" "$preset"
drop_counts

junit=$build/ctest-results.xml
status=0
ctest --preset "$preset" -j "$jobs" --output-on-failure --output-junit "$PWD/$junit" |
  "$here/ctest_report.sh" "$junit" || status=$?
exit "$status"
