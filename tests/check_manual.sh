#!/usr/bin/env bash
# Runs every session example of a page of the manual through `zkt-host run -`
# and compares what it shows with what the page says, so that the manual
# cannot go stale. An example is a block fenced by ```session and ```: its
# lines that begin with "> " are typed, and the whole block is what the
# session shows for them, each typed line echoed after "> ".
set -euo pipefail
host=$1
page=$2
examples=$(mktemp -d)
trap 'rm -rf "$examples"' EXIT

# One file per example, named by the line the example starts on.
awk -v dir="$examples" '
  /^```session$/ { file = sprintf("%s/%05d", dir, NR + 1); inside = 1; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$page"

status=0
count=0
for expected in "$examples"/[0-9]*; do
  [ -e "$expected" ] || break
  count=$((count + 1))
  sed -n 's/^> //p' "$expected" | "$host" run - > "$expected.shown" 2>&1 || true
  # How a fault is reported (the signal, or a sanitizer's own words in a
  # sanitized build) depends on the build, so only that a fault was reported
  # is compared.
  for file in "$expected" "$expected.shown"; do
    sed -i -E 's/^fault: .* in (.*, run first in a child process; nothing changed)$/fault: (reason) in \1/' "$file"
  done
  if ! diff -u --label "$page, example at line $((10#${expected##*/}))" --label "what zkt-host shows" \
         "$expected" "$expected.shown"; then
    status=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "$page has no session example"
  exit 1
fi
[ "$status" -eq 0 ] && echo "$page: $count examples show what the page says"
exit "$status"
