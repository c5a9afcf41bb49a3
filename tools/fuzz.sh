#!/usr/bin/env bash
# `make fuzz`: runs each libFuzzer target in turn for SECONDS on JOBS worker
# processes, from its committed corpus, growing its own under
# build/fuzz/corpus/TARGET; libFuzzer's output goes to build/fuzz/TARGET.log.
# Ends with one line per target: executions, coverage, corpus, findings and
# where each finding was saved. Exits 1 when a target found anything.
#   tools/fuzz.sh SECONDS JOBS TARGET...
#   tools/fuzz.sh --summary TARGET LOG [SAVED...]   the closing line of one target's log
set -euo pipefail

# libFuzzer's -fork mode reports as it goes, in lines such as
#   #30459: cov: 2391 ft: 1947 corp: 376 exec/s 2605 oom/timeout/crash: 0/0/0 time: 8s job: 4 dft_time: 0
# and names the input it saved for a finding as "Test unit written to PATH";
# when several workers find something at once, it names one of them, so the
# inputs saved since the target started are counted too (after the log).
summary() {
  local target=$1 log=$2
  shift 2
  awk -v target="$target" -v saved_since_start="$*" '
    /^#[0-9]+: cov: / {
      runs = substr($1, 2); sub(/:$/, "", runs)
      for (i = 2; i < NF; ++i) {
        if ($i == "cov:") cov = $(i + 1)
        if ($i == "ft:") ft = $(i + 1)
        if ($i == "corp:") corpus = $(i + 1)
        if ($i == "time:") time = $(i + 1)
      }
    }
    /Test unit written to / { if (!($NF in seen)) { seen[$NF] = 1; saved[++findings] = $NF } }
    END {
      count = split(saved_since_start, files, " ")
      for (i = 1; i <= count; ++i) if (!(files[i] in seen)) { seen[files[i]] = 1; saved[++findings] = files[i] }
      if (runs == "") { printf "%s: no report of any run; see its log\n", target; exit 1 }
      line = sprintf("%s: %s executions in %s, coverage %s edges (%s features), corpus %s inputs, ",
                     target, runs, time, cov, ft, corpus)
      if (findings == 0) { print line "no findings"; exit 0 }
      line = line findings (findings == 1 ? " finding" : " findings") ", saved as "
      for (i = 1; i <= findings; ++i) line = line (i == 1 ? "" : ", ") saved[i]
      print line
      exit 1
    }
  ' "$log"
}

if [ "${1:-}" = "--summary" ]; then
  summary "$2" "$3" "${@:4}"
  exit
fi

seconds=$1
jobs=$2
shift 2
status=0
declare -A found
for target in "$@"; do
  mkdir -p "build/fuzz/corpus/$target"
  log=build/fuzz/$target.log
  echo "fuzzing $target for $seconds s on $jobs workers (libFuzzer's output: $log)"
  touch "$log.start"
  # A finding stops the target; the others still run.
  build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -fork="$jobs" -artifact_prefix=build/fuzz/ \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" > "$log" 2>&1 || true
  found[$target]=$(find build/fuzz -maxdepth 1 -type f -newer "$log.start" \
                     \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) \
                     2>/dev/null | sort | tr '\n' ' ')
  rm -f "$log.start"
done
for target in "$@"; do
  summary "$target" "build/fuzz/$target.log" ${found[$target]} || status=1
done
exit "$status"
