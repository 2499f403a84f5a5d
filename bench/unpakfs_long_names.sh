#!/usr/bin/env bash
# unpakfs long-name benchmark: `cp -r` of 2,000 small files in two folders
# of 1,000 (a SpartaDOS directory holds 1,423 entries), whose long names
# share their start ("long clashing file name 17.data", each stored under an
# alias of one stem, LONGC_17.DAT), into a mounted
# blank 16 MB SpartaDOS X image, beside `cp -r` of 2,000 files of the same
# bytes under short 8.3 names (F0017.DAT), which are stored as they are.
# Both are timed up to the end of the daemon's last write-back after
# `fusermount3 -u` (the mount itself is made before the clock starts).
# Goal: the long names at most 1.15x the short ones: choosing an alias costs
# next to nothing beside the copy.
# Both copies must come back whole through `unpak -x`, and `unpak -c` must
# find the images clean.
#
#   bench/unpakfs_long_names.sh [bin-dir]   (default: build/bin; needs unpak
#                                            and unpakfs, and /dev/fuse)
#   RUNS=n   timed runs of each, the best counts (default 3)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bench_programs_in "${1:-}" unpak unpakfs
runs=${RUNS:-3}
bench_fuse_work unpakfs-names-bench
mkdir -p "$work/long/A" "$work/long/B" "$work/short/A" "$work/short/B"

for i in $(seq 1 2000); do
  folder=$([ "$i" -le 1000 ] && echo A || echo B)
  printf 'file %d\n' "$i" >"$work/long/$folder/long clashing file name $i.data"
  printf 'file %d\n' "$i" >"$work/short/$folder/$(printf 'F%04d.DAT' "$i")"
done

image="$work/blank.atr"
blank_mounted() {  # a blank image, mounted; the clock starts after
  "$unpak" -n -f "$image" H X >/dev/null
  "$unpakfs" "$image" "$mnt" -f >/dev/null 2>"$work/unpakfs.log" &
  daemon=$!
  bench_wait_mounted unpakfs "$work/unpakfs.log"
}
copy_in() {  # copy_in SOURCE: cp -r, then the unmount and its write-back
  cp -r "$1"/. "$mnt"/
  fusermount3 -u "$mnt"
  wait "$daemon" || { echo "unpakfs failed:" >&2; cat "$work/unpakfs.log" >&2; exit 1; }
  daemon=""
}
# checked SOURCE: the image holds the 2,000 files' bytes, and is clean.
checked() {
  "$unpak" -c "$image" >/dev/null || { echo "cp -r of $1 left problems" >&2; exit 1; }
  rm -rf "$work/out"
  "$unpak" -x "$image" "$work/out" >/dev/null
  local count
  count=$(find "$work/out" -type f | wc -l)
  [ "$count" -eq 2000 ] || { echo "cp -r of $1 gave $count files" >&2; exit 1; }
  [ "$(cat "$work/out"/*/* | sort | md5sum)" = "$(cat "$work/$1"/*/* | sort | md5sum)" ] ||
    { echo "cp -r of $1 gave other bytes" >&2; exit 1; }
}

# timed SOURCE: one copy of SOURCE into a blank image, its time in $t.
timed() {
  local start
  blank_mounted
  sync
  start=$(bench_now)
  copy_in "$work/$1"
  t=$(echo "$(bench_now) - $start" | bc)
}
# The two copies by turns, so that the host's other work weighs on both
# alike; the best run of each counts.
t_short="" t_long=""
for _ in $(seq "$runs"); do
  timed short
  if [ -z "$t_short" ] || (($(echo "$t < $t_short" | bc))); then t_short=$t; fi
  checked short
  timed long
  if [ -z "$t_long" ] || (($(echo "$t < $t_long" | bc))); then t_long=$t; fi
  checked long
done
ratio=$(bench_ratio "$t_long" "$t_short")
echo "cp -r of 2000 files into a blank 16 MB image: long clashing names ${t_long}s, short names ${t_short}s"
echo "ratio ${ratio}x ($(bench_goal "$ratio" 1.15))"
