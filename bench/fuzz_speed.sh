#!/usr/bin/env bash
# Speed of the fuzz targets: runs every target through fuzz/run-fuzzers for a
# fixed time on one core, prints the executions a second of each (goal: at
# least 1,000) and, with JOBS above 1, runs them again with that many
# parallel workers and prints how long 10 million executions per target take
# at that rate (goal on eight cores: under an hour).
#
#   bench/fuzz_speed.sh [TARGET...]
#   SECONDS_PER_TARGET=n  time per target and run (default 20)
#   JOBS=n                parallel workers of the second run (default 1: none)
#   FUZZ_BUILD_DIR        build directory, as for fuzz/run-fuzzers
set -euo pipefail

source "$(dirname "$0")/lib.sh"
seconds=${SECONDS_PER_TARGET:-20}
jobs=${JOBS:-1}
goal=1000
total=10000000

# "fuzz_x: N executions in Ts (R a second), no finding" -> "fuzz_x R"
rates() { sed -n 's/^\(fuzz_[a-z0-9_]*\): .*(\([0-9]*\) a second).*/\1 \2/p'; }

echo "== one core, ${seconds}s per target =="
single=$("$bench_root/fuzz/run-fuzzers" -t "$seconds" -j 1 "$@" | tee /dev/stderr | rates)
slow=0
while read -r target rate; do
  verdict=$(bench_goal_least "$rate" "$goal")
  [ "$rate" -lt "$goal" ] && slow=1
  printf '%-16s %8s exec/s  (%s)\n' "$target" "$rate" "$verdict"
done <<<"$single"

if [ "$jobs" -gt 1 ]; then
  echo "== $jobs workers, ${seconds}s per target =="
  parallel=$("$bench_root/fuzz/run-fuzzers" -t "$seconds" -j "$jobs" "$@" | tee /dev/stderr | rates)
  sum=0
  while read -r target rate; do
    minutes=$(( total / (rate > 0 ? rate : 1) / 60 ))
    sum=$((sum + minutes))
    printf '%-16s %8s exec/s  10M executions in about %d min (%s)\n' "$target" "$rate" "$minutes" \
      "$(bench_goal "$minutes" 60)"
  done <<<"$parallel"
  echo "all targets one after the other: about $sum min"
fi
exit $slow
