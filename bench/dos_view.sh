#!/usr/bin/env bash
# Lists a directory of 20,000 files and opens, reads and closes every file
# by its DOS name through the builder's file services: once with long names
# that share a prefix, once with short 8.3 names, beside `cat` of the same
# files. Goal: long names cost at most 1.5 times short names, and the whole
# run at most 3 times `cat`.
#
# Usage: bench/dos_view.sh [BUILD_DIR]
# BUILD_DIR is a configured build tree whose treepak_core library is used
# (built here if needed); without it a Release build is made in
# build-bench/ beside the sources.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
build=${1:-${BUILD_DIR:-$bench_root/build-bench}}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAIT_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j4 --target treepak_core >/dev/null
core=$(find "$build" -name libtreepak_core.a | head -n1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CXX:-g++} -std=c++20 -O2 -I"$bench_root/builder" -I"$bench_root/containers" \
    "$bench_root/bench/dos_view_bench.cpp" "$core" -lncursesw -o "$work/dos_view_bench"

count=${FILES:-20000}
mkdir -p "$work/long" "$work/short"
python3 - "$work" "$count" <<'PY'
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
body = bytes((i * 7) & 0xFF for i in range(1000))
for i in range(count):
    long_name = "a very long shared prefix of every file name in this benchmark %05d.data" % i
    with open(os.path.join(work, "long", long_name), "wb") as f:
        f.write(body)
    with open(os.path.join(work, "short", "f%05d.dat" % i), "wb") as f:
        f.write(body)
PY
sync

best_of() {  # best of three runs of "$@", in seconds
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(bench_now)
        "$@" >/dev/null
        t1=$(bench_now)
        best=$(python3 -c "t=$t1-$t0; b='$best'; print(t if not b or t < float(b) else b)")
    done
    echo "$best"
}
cat_all() { find "$1" -type f -print0 | xargs -0 cat >/dev/null; }

"$work/dos_view_bench" "$work/long" | sed 's/^/long:  /'
"$work/dos_view_bench" "$work/short" | sed 's/^/short: /'
long=$(best_of "$work/dos_view_bench" "$work/long")
short=$(best_of "$work/dos_view_bench" "$work/short")
catlong=$(best_of cat_all "$work/long")
python3 - "$count" "$long" "$short" "$catlong" <<'PY'
import sys
count, long_s, short_s, cat_s = int(sys.argv[1]), *map(float, sys.argv[2:])
print(f"{count} files, list + open/read/close each by its DOS name (best of 3):")
print(f"  long shared-prefix names {long_s:8.3f} s")
print(f"  short 8.3 names          {short_s:8.3f} s")
print(f"  cat of the same files    {cat_s:8.3f} s")
def verdict(value, goal):
    return f"goal: at most {goal}, {'met' if value <= goal else 'missed'}"
print(f"  long / short  {long_s / short_s:5.2f}  ({verdict(long_s / short_s, 1.5)})")
print(f"  long / cat    {long_s / cat_s:5.2f}  ({verdict(long_s / cat_s, 3.0)})")
PY
