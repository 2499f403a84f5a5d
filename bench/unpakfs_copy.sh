#!/usr/bin/env bash
# unpakfs copy benchmark: a tree of 2,000 files in 40 directories (about
# 14 MB) on a 16 MB SpartaDOS X image.
#   out: `cp -r` out of the mounted image (mounted afresh before each run),
#        beside `unpak -x` of the image (goal: at most 2x);
#   in:  `cp -r` into a mounted blank 16 MB image, up to the end of the
#        daemon's last write-back after `fusermount3 -u` (the mount itself
#        is made before the clock starts), beside `unpak -a`
#        of the same tree into a blank image (goal: at most 3x).
# Each copy must equal the source, and `unpak -c` must find the filled
# images clean.
#
#   bench/unpakfs_copy.sh [bin-dir]   (default: build/bin; needs treepak, unpak
#                                      and unpakfs, and /dev/fuse)
#   RUNS=n   timed runs of each, the best counts (default 3)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bin=$(realpath "${1:-$bench_root/build/bin}")
runs=${RUNS:-3}
unpak="$bin/unpak"
unpakfs="$bin/unpakfs"
treepak="$bin/treepak"
for p in "$unpak" "$unpakfs" "$treepak"; do
  [ -x "$p" ] || { echo "no $(basename "$p") at $p" >&2; exit 1; }
done
[ -w /dev/fuse ] || { echo "no usable /dev/fuse: nothing can be mounted here" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/unpakfs-bench-XXXXXX")
mnt="$work/mnt"
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi
  fusermount3 -uz "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"

src="$work/src"
python3 - "$src" <<'PY'
import os, random, sys
top = sys.argv[1]
rng = random.Random(2026)
dirs = [top] + [os.path.join(top, "D%02d" % d) for d in range(39)]
for d in dirs[1:]:
    os.makedirs(d)
total = 0
for n in range(2000):
    size = min(int(rng.expovariate(1 / 7000)), 100000)
    text = (b"10 ? \"ATARI\"\x9b20 GOTO 10\x9b" * (size // 24 + 1))[:size]
    data = rng.randbytes(size) if n % 3 == 0 else text
    with open(os.path.join(dirs[n % 40], "F%04d.DAT" % n), "wb") as f:
        f.write(data)
    total += size
print("tree: 2000 files in 40 directories, %d bytes" % total)
PY

# A full image made by treepak, and blank ones by unpak -n.
mkdir -p "$work/home"
printf 'C\nC:\\\nH\nA\nC:\\TREEPAK\\\nX\nN\nN\nN\n' >"$work/home/TREEPAK.CFG"
full="$work/full.atr"
if ! HOME="$work/home" TREEPAK_DRIVES="C=$work/home;D=$work" "$treepak" "$src" "$full" H A X Y \
    </dev/null >"$work/treepak.log" 2>&1; then
  echo "treepak could not build the image:" >&2
  cat "$work/treepak.log" >&2
  exit 1
fi
"$unpak" -c "$full" | tail -n 1

mount_image() {  # mount_image IMAGE: unpakfs in the foreground, waited for
  "$unpakfs" "$1" "$mnt" -f >/dev/null 2>"$work/unpakfs.log" &
  daemon=$!
  for _ in $(seq 500); do
    grep -q " $mnt fuse" /proc/self/mounts && return 0
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.01
  done
  echo "unpakfs did not mount $1:" >&2
  cat "$work/unpakfs.log" >&2
  exit 1
}
unmount_image() {  # unmount, then wait for the daemon's last write-back
  fusermount3 -u "$mnt"
  wait "$daemon" || { echo "unpakfs failed:" >&2; cat "$work/unpakfs.log" >&2; exit 1; }
  daemon=""
}
blank() {
  rm -rf "$work/out"
  "$unpak" -n -f "$work/blank.atr" H X >/dev/null
}
fresh_out() { rm -rf "$work/out"; }

# best PREPARE COMMAND...: the best wall time of `runs` runs into $best (not
# in a subshell: PREPARE and COMMAND mount and unmount in this shell).
best() {
  local prepare=$1 t start
  shift
  best=""
  for _ in $(seq "$runs"); do
    "$prepare"
    sync
    start=$(bench_now)
    "$@" >/dev/null
    t=$(echo "$(bench_now) - $start" | bc)
    if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
  done
}

# Out of the image.
best fresh_out "$unpak" -x "$full" "$work/out"
t_x=$best
diff -r "$src" "$work/out" >/dev/null || { echo "unpak -x gives another tree" >&2; exit 1; }
# A fresh mount for each run, so that nothing comes from the kernel's caches.
remounted() {
  if [ -n "$daemon" ]; then unmount_image; fi
  fresh_out
  mount_image "$full"
}
best remounted cp -r "$mnt" "$work/out"
t_cp_out=$best
diff -r "$src" "$work/out" >/dev/null || { echo "cp -r out of the mount gives another tree" >&2; exit 1; }
unmount_image

# Into a blank image.
best blank "$unpak" -a "$work/blank.atr" "$src"/*
t_a=$best
"$unpak" -c "$work/blank.atr" >/dev/null || { echo "unpak -a left problems" >&2; exit 1; }
# The mount stands before the clock starts; the last write-back is timed.
blank_mounted() {
  blank
  mount_image "$work/blank.atr"
}
copy_in() {
  cp -r "$src"/. "$mnt"/
  unmount_image
}
best blank_mounted copy_in
t_cp_in=$best
"$unpak" -c "$work/blank.atr" | tail -n 1
"$unpak" -x "$work/blank.atr" "$work/out" >/dev/null
diff -r "$src" "$work/out" >/dev/null || { echo "cp -r into the mount gives another tree" >&2; exit 1; }

echo "out: cp -r from the mount ${t_cp_out}s   unpak -x ${t_x}s   ratio $(bench_ratio "$t_cp_out" "$t_x")x (goal: at most 2x)"
echo "in:  cp -r to the mount ${t_cp_in}s   unpak -a ${t_a}s   ratio $(bench_ratio "$t_cp_in" "$t_a")x (goal: at most 3x)"
