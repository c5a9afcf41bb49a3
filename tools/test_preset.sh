#!/usr/bin/env bash
# `make test` for one preset: configure, build and run ctest, showing a few
# lines unless something fails. What configuring says is kept in
# build/PRESET/configure.log and shown only when it fails; the build shows
# only what the compiler says; ctest's progress lines are left out, but each
# failure is shown in full, with ctest's closing count and time, and each
# skipped test is named with its reason.
#   tools/test_preset.sh PRESET JOBS
set -euo pipefail
preset=$1
jobs=$2
build=build/$preset
here=$(dirname "$0")
started=$SECONDS

mkdir -p "$build"
if ! cmake --preset "$preset" > "$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  echo "$preset: configuring failed"
  exit 1
fi
# Ninja's --quiet leaves out the progress lines and keeps what the compiler says.
if ! cmake --build --preset "$preset" -- --quiet; then
  echo "$preset: the build failed"
  exit 1
fi
echo "$preset: configured and built in $((SECONDS - started)) s"

junit=$build/ctest-results.xml
status=0
ctest --preset "$preset" -j "$jobs" --output-on-failure --output-junit "$PWD/$junit" |
  "$here/ctest_report.sh" "$junit" || status=$?
exit "$status"
