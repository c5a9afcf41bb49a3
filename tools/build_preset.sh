#!/usr/bin/env bash
# Configures and builds one preset in a few lines: what configuring says is
# kept in build/PRESET/configure.log and shown only when it fails; the build
# shows only what the compiler says, then how long it all took.
#   tools/build_preset.sh PRESET
set -euo pipefail
preset=$1
build=build/$preset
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
