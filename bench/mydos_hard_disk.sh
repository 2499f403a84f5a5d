#!/usr/bin/env bash
# Builds a 16 MB MYDOS hard-disk image (density H) from a directory of 64
# files of 250 KB with a command-line run of treepak, and compares the time
# with cat of the same files into one file. Goal: at most 2x.
#
# Usage: bench/mydos_hard_disk.sh [path/to/treepak]
# Without an argument the script builds treepak (Release) in $BUILD_DIR,
# by default build-bench/ beside the sources.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
treepak=$(bench_program treepak "${1:-}")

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

# Warm the page cache so that both runs read from memory.
cat "$home"/src/*.bin >/dev/null


run_once() { cat "$home"/src/*.bin >"$home/out/all.bin"; }
clear_out() { rm -f "$home"/out/*; }

cat_time=$(bench_best clear_out)

run_once() {
    (cd "$home" && HOME="$home" TREEPAK_DRIVES="C=$home" \
        "$treepak" "$home/src" "$home/out/hd.atr" H A M N </dev/null >"$work/summary" 2>&1)
}
treepak_time=$(bench_best clear_out)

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
ratio=$(bench_ratio "$treepak_time" "$cat_time")
printf 'cat of 64 files of 250 KB:          %.3f s\n' "$cat_time"
printf 'treepak MYDOS 16 MB image of them:  %.3f s\n' "$treepak_time"
printf 'ratio treepak / cat:                %s (%s)\n' "$ratio" "$(bench_goal "$ratio" 2)"
