#!/usr/bin/env bash
# unpak -d benchmarks on 16 MB SpartaDOS images with one large directory
# (made here; no DOS writes more than 1,424 entries, a damaged or hostile
# disk may hold any number):
#  1. `unpak -d IMAGE '*'` of all 5,000 files of the main directory.
#  2. `unpak -d IMAGE 'D*'` of 11,111 of the 50,000 files of the main
#     directory.
# Goal: time roughly linear in the entries, well under a second each. Both
# results are checked clean with `unpak -c` and their files counted.
#
#   bench/unpak_delete.sh [bin-dir]   (default: build unpak, Release, in
#                                      $BUILD_DIR, by default build-bench/)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
if [[ -n "${1:-}" ]]; then
    unpak=$(realpath "$1/unpak")
else
    unpak=$(bench_program unpak)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/unpak-delete-XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_image PATH DELETED KEPT: a 16 MB SpartaDOS disk (65,535 sectors of
# 256 bytes) whose main directory holds DELETED files named D00000... and
# KEPT named K00000..., each empty (its chain one map).
make_image() {
    python3 - "$@" <<'PY'
import struct, sys
path, deleted, kept = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
n, s = 65535, 256
per = (s - 4) // 2
disk = bytearray((n + 1) * s)            # sector k at k * s; 0 unused
bitmap_sectors = n // (8 * s) + 1
used = [False] * (n + 1)
for k in range(4 + bitmap_sectors):
    used[k] = True
next_free = 4 + bitmap_sectors

def take():
    global next_free
    used[next_free] = True
    next_free += 1
    return next_free - 1

def chain(data):
    """Writes data as a chain of maps and data sectors; its first map."""
    count = max(1, (len(data) + s - 1) // s)
    first = map_ = 0
    for i in range(count):
        if i % per == 0:
            new = take()
            if map_:
                struct.pack_into('<H', disk, map_ * s, new)
            struct.pack_into('<H', disk, new * s + 2, map_)
            map_ = new
            first = first or new
        sector = take()
        struct.pack_into('<H', disk, map_ * s + 4 + 2 * (i % per), sector)
        piece = data[i * s:(i + 1) * s]
        disk[sector * s:sector * s + len(piece)] = piece
    return first

def entry(status, first, length, name):
    return (struct.pack('<BH', status, first) + length.to_bytes(3, 'little') +
            name.ljust(11).encode() + bytes([25, 12, 26, 12, 30, 0]))

names = [f'D{i:05d}' for i in range(deleted)] + [f'K{i:05d}' for i in range(kept)]
body = b''.join(entry(0x08, take(), 0, name) for name in names)
length = 23 * (len(names) + 1)
main = chain(entry(0x28, 0, length, 'MAIN') + body)

boot = disk[s:2 * s]
boot[6:9] = b'\x4c\x80\x30'
struct.pack_into('<HHH', boot, 9, main, n, used.count(False))
boot[15] = bitmap_sectors
struct.pack_into('<H', boot, 16, 4)
boot[32] = 0x20
disk[s:2 * s] = boot
bits = bytearray(bitmap_sectors * s)
for k in range(n + 1):
    if not used[k]:
        bits[k // 8] |= 0x80 >> (k % 8)
disk[4 * s:(4 + bitmap_sectors) * s] = bits

# ATR: the first three sectors are 128 bytes each.
size = 3 * 128 + (n - 3) * s
header = struct.pack('<HHHB', 0x0296, (size // 16) & 0xFFFF, s, size >> 20) + bytes(9)
with open(path, 'wb') as out:
    out.write(header)
    for k in range(1, 4):
        out.write(disk[k * s:k * s + 128])
    out.write(disk[4 * s:])
PY
}

make_image "$work/small.atr" 5000 0
make_image "$work/large.atr" 11111 38889
"$unpak" -c "$work/small.atr" >/dev/null
"$unpak" -c "$work/large.atr" >/dev/null

fresh_small() { cp "$work/small.atr" "$work/run.atr"; }
run_once() { "$unpak" -d "$work/run.atr" '*' >/dev/null; }
small_time=$(bench_best fresh_small)
"$unpak" -c "$work/run.atr" >/dev/null
[[ $("$unpak" "$work/run.atr" | grep -c '00') -eq 0 ]]

fresh_large() { cp "$work/large.atr" "$work/run.atr"; }
run_once() { "$unpak" -d "$work/run.atr" 'D*' >/dev/null; }
large_time=$(bench_best fresh_large)
"$unpak" -c "$work/run.atr" >/dev/null
[[ $("$unpak" "$work/run.atr" | grep -c ' K[0-9]') -eq 38889 ]]
[[ $("$unpak" "$work/run.atr" | grep -c ' D[0-9]') -eq 0 ]]

small_entry=$(echo "scale=2; $small_time * 1000000 / 5000" | bc)
large_entry=$(echo "scale=2; $large_time * 1000000 / 50000" | bc)
printf "unpak -d of all 5,000 files of a directory:          %.3f s (%s)\n" "$small_time" \
    "$(bench_goal "$small_time" 1)"
printf "unpak -d of 11,111 files of a 50,000-entry directory: %.3f s (%s)\n" "$large_time" \
    "$(bench_goal "$large_time" 1)"
# Roughly linear: an entry of the large directory costs at most twice one
# of the small.
printf "per entry of the directory: %s us and %s us, ratio %s (%s)\n" "$small_entry" "$large_entry" \
    "$(bench_ratio "$large_entry" "$small_entry")" \
    "$(bench_goal "$(bench_ratio "$large_entry" "$small_entry")" 2)"
