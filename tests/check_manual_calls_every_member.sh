#!/usr/bin/env bash
# Every member the plugin registers is called in some example of the manual.
set -euo pipefail
host=$1
manual=$2
typed=$(sed -n 's/^> //p' "$manual"/*.md)
members=$("$host" interface | sed -n 's/^ *\(property\|method\) \([A-Za-z0-9_]*\).*/\2/p; s/^global method \([A-Za-z0-9_]*\).*/\1/p' | sort -u)
status=0
for member in $members; do
  grep -qE "(^|[^A-Za-z0-9_])$member([^A-Za-z0-9_]|$)" <<<"$typed" || { echo "no example calls $member"; status=1; }
done
[ "$status" -eq 0 ] && echo "the manual calls all $(wc -w <<<"$members") members"
exit "$status"
