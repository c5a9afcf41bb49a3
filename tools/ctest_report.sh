#!/usr/bin/env bash
# Reads ctest's output on standard input and writes it without the lines of
# tests that started, passed or were skipped, with each other test's line and
# output in full, its closing count and time, and then, from ctest's JUnit
# file, each skipped test and the reason it gave, which stand for ctest's own
# lines about them. Exits with ctest's status, read from its closing count.
#   ctest ... --output-junit FILE | tools/ctest_report.sh FILE
set -euo pipefail
junit=$1

failed=0
# ctest's list of the tests that did not run, whose entries are tab-led: its
# heading is held until an entry that is not a skip, and with no such entry
# the list and the blank line after it are left out.
not_run_heading=""
while IFS= read -r line; do
  case "$line" in
    "Test project "*) continue ;;
    "The following tests did not run:") not_run_heading=$line; continue ;;
  esac
  if [[ $line =~ ^\ *Start\ +[0-9]+: ]] ||
     [[ $line =~ ^\ *[0-9]+/[0-9]+\ Test\ +#[0-9]+:\ .*(\ Passed|\*\*\*Skipped)\ +[0-9.]+\ sec$ ]] ||
     [[ $line =~ ^$'\t'.*\ \(Skipped\)$ ]]; then
    continue
  fi
  if [ -n "$not_run_heading" ]; then
    [[ $line == $'\t'* ]] && printf '%s\n' "$not_run_heading"
    not_run_heading=""
    [ -z "$line" ] && continue
  fi
  # The dots ctest pads each name with to its longest one.
  printf '%s\n' "$(sed -E 's/ \.{3,}/ /' <<< "$line")"
  if [[ $line =~ ^[0-9]+%\ tests\ passed,\ ([0-9]+)\ tests?\ failed ]]; then
    failed=${BASH_REMATCH[1]}
  elif [[ $line == "No tests were found"* ]]; then
    failed=1
  fi
done

# A skipped GoogleTest case says why in the line after "Skipped" in its output.
if [ -f "$junit" ]; then
  awk '
    function unescape(text) {
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
      gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      skipped = /status="notrun"/; reason = ""; next_is_reason = 0
    }
    skipped && next_is_reason { reason = $0; next_is_reason = 0 }
    skipped && /: Skipped$/ { next_is_reason = 1 }
    skipped && /<\/testcase>/ {
      if (reason == "" || reason ~ /^\[  SKIPPED \]/) reason = "(it gave no reason)"
      print "skipped " unescape(name) ": " unescape(reason)
      skipped = 0
    }
  ' "$junit"
fi
[ "$failed" -eq 0 ]
