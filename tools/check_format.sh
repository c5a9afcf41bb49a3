#!/usr/bin/env bash
# Fails, naming each one, when a tracked C++ source is not as .clang-format
# lays it out, so that the tree stays one style. clang-format 14, Debian
# bookworm's, is the one the tree was formatted with: another version may
# lay out the same code otherwise.
#   tools/check_format.sh        check
#   tools/check_format.sh --fix  format them in place
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.inc')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${sources[@]}"
  exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
  "$format" --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "not formatted as .clang-format says (tools/check_format.sh --fix formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: ${#sources[@]} sources as .clang-format lays them out"
