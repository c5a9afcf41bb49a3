# make test   build and run every test, in a normal and in a sanitizer build
# make run    build, then print the plugin's interface and demonstrate its members
# make bench  build, then run the benchmarks
# make fuzz   build with clang, then hold the members to the model for FUZZ_SECONDS (default 60)
JOBS := $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: test run bench fuzz setup

setup:
	@tools/setup.sh

test: setup
	cmake --preset default
	cmake --build --preset default
	ctest --preset default -j $(JOBS)
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

run: setup
	cmake --preset default
	cmake --build --preset default
	build/default/standin/zkt-host all

bench: setup
	cmake --preset default
	cmake --build --preset default
	build/default/bench/plugin_bench

fuzz:
	@tools/setup.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	mkdir -p build/fuzz/corpus
	build/fuzz/fuzz/fuzz_members -max_total_time=$(FUZZ_SECONDS) -print_funcs=0 -artifact_prefix=build/fuzz/ \
	  build/fuzz/corpus fuzz/corpus/members
