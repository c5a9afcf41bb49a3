#!/usr/bin/env bash
# The goal table's first line counts the processors it may run on: all it is
# allowed as it is run here, and one when it is pinned to one, with the
# machine's count beside it when that is more.
#   tests/check_bench_machine.sh GOAL_TABLE
set -euo pipefail
goal_table=$1
# One benchmark of one round: enough for the line, which comes first.
one_round=(--benchmark_filter='^16 B/memcpy/0/round 1/')
status=0

first_line() { "$@" "${one_round[@]}" > "$output"; head -n 1 "$output"; }
output=$(mktemp)
trap 'rm -f "$output"' EXIT

allowed=$(nproc)
shown=$(first_line "$goal_table")
if ! [[ $shown =~ ^$allowed\ (processors?|of\ the\ machine\'s\ [0-9]+\ processors)\ at\  ]]; then
  echo "allowed $allowed processors, the goal table says: $shown"; status=1
fi

# The first processor this process may run on.
processor=$(taskset -pc $$ | sed -E 's/.*: //; s/[-,].*//')
shown=$(first_line taskset -c "$processor" "$goal_table")
if ! [[ $shown =~ ^1\ (processor|of\ the\ machine\'s\ [0-9]+\ processors)\ at\  ]]; then
  echo "pinned to processor $processor, the goal table says: $shown"; status=1
fi

[ "$status" -eq 0 ] && echo "the goal table counts the processors it may run on"
exit "$status"
