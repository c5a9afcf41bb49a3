# make        build the plugin files and zkt-host, then say what to run next
# make test   check the sources' format, then build and run every test, in a normal and
#             in a sanitizer build
# make run    build, then print the plugin's interface and run the tour (docs/tour.zkt)
# make bench  build, then time the members against their baselines and print the table of goals
# make fuzz   build with clang, then run each fuzz target for FUZZ_SECONDS (default 60):
#             members, kernels, members:mac_bundle, macho_object, macho_image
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
# The range rules' own test compiles src/'s rules into itself, with the
# tests' options; its counts are of that copy, not of the plugin's code, and
# are left out (--exclude-directories, of the raw coverage files).
GCOVR_SOURCES := --root . --filter src/ --exclude-unreachable-branches --exclude-throw-branches \
                 --exclude-directories '.*/range_rules_tests\.dir'

.PHONY: build test run bench fuzz coverage setup

# A plain make builds, as make does in most trees a newcomer meets; the
# targets that run something each take minutes, so the closing lines name
# them rather than running one.
build: setup
	@tools/build_preset.sh default
	@echo "The plugin: build/default/src/memoryblock_zkt.so and build/default/bundle/MemoryBlockZKT.bundle"
	@echo "A session over it: build/default/standin/zkt-host repl"
	@echo "Next: make test, make run, make bench, make fuzz or make coverage (README.md, Commands)"

setup:
	@tools/setup.sh

# A few lines per build: what the compiler says, ctest's count and time, every
# failure in full and each skipped test with its reason (tools/test_preset.sh).
test: setup
	tools/check_format.sh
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
# members:mac_bundle is the members target again, against the Mac OS X bundle;
# macho_object and macho_image read their inputs as files, through the Mach-O
# object reader (as the bundle's writer and link check read MemoryBlockZKT.o)
# and through the stand-in's bundle loader. tools/make_macho_corpus.sh
# remakes their committed corpora from a build.
FUZZ_TARGETS := members kernels members:mac_bundle macho_object macho_image
FUZZ_JOBS ?= $(JOBS)

fuzz:
	@tools/setup.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	ZKT_BUNDLE=$(CURDIR)/build/fuzz/bundle/MemoryBlockZKT.bundle/Contents/MacOS/MemoryBlockZKT \
	  tools/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# Shown as make test shows a build (tools/test_preset.sh), then src/'s
# figures, what of it was not run, and the HTML report's path
# (tools/coverage_report.py, which fails when a line or branch was not run).
coverage:
	@tools/setup.sh coverage
	tools/test_preset.sh coverage $(JOBS)
	@gcovr $(GCOVR_SOURCES) -j $(JOBS) --json $(COVERAGE_DATA) $(COVERAGE_DIR)
	@mkdir -p $(dir $(COVERAGE_HTML))
	@gcovr --root . --add-tracefile $(COVERAGE_DATA) --html-details $(COVERAGE_HTML)
	@tools/coverage_report.py $(COVERAGE_DATA) $(COVERAGE_HTML)
