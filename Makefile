# make test   build and run every test, in a normal and in a sanitizer build
# make run    build, then print the plugin's interface and demonstrate its members
# make bench  build, then run the benchmarks
JOBS := $(shell nproc)

.PHONY: test run bench setup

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
