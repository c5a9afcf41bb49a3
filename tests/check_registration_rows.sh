#!/usr/bin/env bash
# Compiles each file of registration_rows/ as the plugin's sources are
# compiled: accepted.cpp must compile, and every other file must be rejected
# with the message its "// expect:" line names. Flags after the source
# directory name another target (the Mac OS X bundle's); the ELF plugin's by default.
set -euo pipefail
compiler=$1
source_dir=$2
shift 2
target_flags=("$@")
[ ${#target_flags[@]} -gt 0 ] || target_flags=(-m32 -msse2 -mfpmath=sse)
rows_dir=$(dirname "$0")/registration_rows
flags=(-std=c++20 "${target_flags[@]}" -fsyntax-only -I "$source_dir")
status=0

for file in "$rows_dir"/*.cpp; do
  expected=$(sed -n 's|^// expect: ||p' "$file")
  if output=$("$compiler" "${flags[@]}" "$file" 2>&1); then
    if [ -n "$expected" ]; then echo "accepted, but should be rejected: $file"; status=1; fi
  elif [ -z "$expected" ]; then
    echo "rejected, but should compile: $file"; echo "$output"; status=1
  elif ! grep -qF "$expected" <<<"$output"; then
    echo "rejected for another reason than \"$expected\": $file"; echo "$output"; status=1
  fi
done

[ "$status" -eq 0 ] && echo "registration rows are checked at compile time"
exit "$status"
