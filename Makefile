# make test   build and run every test, in a normal and in a sanitizer build
# make run    build, then print the plugin's interface and run the tour (docs/tour.zkt)
# make bench  build, then time the members against their baselines and print the table of goals
# make fuzz   build with clang, then run each fuzz target for FUZZ_SECONDS (default 60)
# make coverage  build with gcc's counters, run every test, then report src/'s line
#                and branch coverage, with an HTML report in build/coverage/html/
JOBS := $(shell nproc)
FUZZ_SECONDS ?= 60

COVERAGE_DIR := build/coverage
COVERAGE_DATA := $(COVERAGE_DIR)/coverage.json
COVERAGE_HTML := $(COVERAGE_DIR)/html/index.html
# The plugin's own code alone: src/, not the tests, the stand-in or the benchmarks.
# The build is unoptimised, so each condition in the source stays a branch of its own.
#   --exclude-unreachable-branches drops the branches on lines that hold no code,
#     such as a lone closing brace, where gcc puts branches it makes for itself
#     (a scope's cleanup); no condition of the source sits on such a line.
#   --exclude-throw-branches drops the edge by which a call leaves through an
#     exception. The plugin has none, but the tests compile src/ headers with
#     exceptions on, and there every call that may throw would add a branch no
#     test of the plugin can take.
# gcovr counts a template's branches once for all its instantiations: a
# Service<> branch of host/host_api.h is covered once one service of that
# signature has taken it.
GCOVR_SOURCES := --root . --filter src/ --exclude-unreachable-branches --exclude-throw-branches

.PHONY: test run bench fuzz coverage setup

setup:
	@tools/setup.sh

# A few lines per build: what the compiler says, ctest's count and time, every
# failure in full and each skipped test with its reason (tools/test_preset.sh).
test: setup
	tools/test_preset.sh default $(JOBS)
	tools/test_preset.sh sanitize $(JOBS)

run: setup
	cmake --preset default
	cmake --build --preset default
	build/default/standin/zkt-host all

bench: setup
	cmake --preset default
	cmake --build --preset default
	build/default/bench/goal_table

# Each target grows its own corpus under build/fuzz/corpus/, seeded from the
# committed one; what fails is written to build/fuzz/, to be kept under
# fuzz/reproducers/<target>/ once it is fixed. libFuzzer's output goes to
# build/fuzz/<target>.log; tools/fuzz.sh ends with one line per target.
FUZZ_TARGETS := members kernels
FUZZ_JOBS ?= $(JOBS)

fuzz:
	@tools/setup.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	tools/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

coverage:
	@tools/setup.sh coverage
	cmake --preset coverage
	cmake --build --preset coverage
	@# Counts from earlier runs would be added to this one's.
	find $(COVERAGE_DIR) -name '*.gcda' -delete
	ctest --preset coverage -j $(JOBS)
	gcovr $(GCOVR_SOURCES) -j $(JOBS) --json $(COVERAGE_DATA) $(COVERAGE_DIR)
	mkdir -p $(dir $(COVERAGE_HTML))
	gcovr --root . --add-tracefile $(COVERAGE_DATA) --html-details $(COVERAGE_HTML)
	@echo "HTML report, with each line and branch of src/: $(COVERAGE_HTML)"
	gcovr --root . --add-tracefile $(COVERAGE_DATA) --txt
	@# Fails when any line or branch of src/ was not run.
	gcovr --root . --add-tracefile $(COVERAGE_DATA) --txt --branches --print-summary \
	  --fail-under-line 100 --fail-under-branch 100
