#!/usr/bin/env bash
# Builds a 16 MB MYDOS hard-disk image (density H) from a directory of 64
# files of 250 KB with a command-line run of treepak, and compares the time
# with cat of the same files into one file. Goal: at most 2x.
#
# Usage: bench/mydos_hard_disk.sh [path/to/treepak]
# Without an argument the script builds treepak (Release) in $BUILD_DIR,
# by default build-bench/ beside the sources.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
treepak=${1:-}
if [[ -z "$treepak" ]]; then
    build=${BUILD_DIR:-$root/build-bench}
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAIT_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target treepak >/dev/null
    treepak="$build/bin/treepak"
fi
treepak=$(realpath "$treepak")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/src" "$home/out"

# 64 files of 250 KB (1012 sectors of 253 bytes each: 64768 of the disk's
# 65490), random bytes.
for i in $(seq -w 1 64); do
    head -c 256000 /dev/urandom >"$home/src/file$i.bin"
done
# Data disks: line 7 ("Write DOS Files") = N, no DOS folder needed.
printf '*\r\n*\r\nH\r\nA\r\nC:\\TREEPAK\\\r\nM\r\nN\r\nN\r\nN\r\n' >"$home/TREEPAK.CFG"

sync
now() { date +%s.%N; }

# Warm the page cache so that both runs read from memory.
cat "$home"/src/*.bin >/dev/null

# Each command runs five times; the best time counts, so that other work on
# the machine disturbs the figures less.
best() {
    local best_time=""
    for _ in 1 2 3 4 5; do
        rm -f "$home"/out/*
        local start end t
        start=$(now)
        run_once
        end=$(now)
        t=$(echo "$end - $start" | bc)
        if [[ -z "$best_time" ]] || (( $(echo "$t < $best_time" | bc) )); then best_time=$t; fi
    done
    echo "$best_time"
}

run_once() { cat "$home"/src/*.bin >"$home/out/all.bin"; }
cat_time=$(best)

run_once() {
    (cd "$home" && HOME="$home" TREEPAK_DRIVES="C=$home" \
        "$treepak" "$home/src" "$home/out/hd.atr" H A M N </dev/null >"$work/summary" 2>&1)
}
treepak_time=$(best)

if ! grep -q 'hd.atr: 64 files, 722 free sectors' "$work/summary"; then
    echo "unexpected treepak result:" >&2
    cat "$work/summary" >&2
    exit 1
fi
size=$(stat -c %s "$home/out/hd.atr")
if [[ "$size" -ne 16776592 ]]; then
    echo "image is $size bytes instead of 16776592" >&2
    exit 1
fi
ratio=$(echo "scale=2; $treepak_time / $cat_time" | bc)
printf 'cat of 64 files of 250 KB:          %.3f s\n' "$cat_time"
printf 'treepak MYDOS 16 MB image of them:  %.3f s\n' "$treepak_time"
printf 'ratio treepak / cat:                %s (goal: at most 2)\n' "$ratio"
