#!/usr/bin/env bash
# unpakfs copy benchmark: a tree of 2,000 files in 40 directories (about
# 14 MB) on a 16 MB SpartaDOS X image.
#   out: `cp -r` out of the mounted image (mounted afresh before each run);
#   in:  `cp -r` into a mounted blank 16 MB image, up to the end of the
#        daemon's last write-back after `fusermount3 -u` (the mount itself
#        is made before the clock starts);
#   floors: the same copies through bench/fuse_floor.cpp, the least a FUSE
#        file system can do, served by unpakfs's own request loop: out of
#        the source tree held in memory, and into a tree that keeps
#        nothing. They show what the kernel's round trips alone cost here
#        (a file read takes one, READ; a new file three: LOOKUP, CREATE and
#        WRITE).
# Goal: each copy at most 1.15x its floor. `unpak -x` and `unpak -a` of the
# same tree are shown beside them.
# Each copy must equal the source, and `unpak -c` must find the filled
# images clean.
#
#   bench/unpakfs_copy.sh [bin-dir]   (default: build/bin; needs treepak, unpak
#                                      and unpakfs, /dev/fuse, and g++ with
#                                      libfuse3-dev for the floor)
#   RUNS=n   timed runs of each, the best counts (default 3)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bench_programs_in "${1:-}" unpak unpakfs treepak
runs=${RUNS:-3}
bench_need_fuse

work=$(mktemp -d "${TMPDIR:-/tmp}/unpakfs-bench-XXXXXX")
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
${CXX:-g++} -std=c++20 -O2 -I"$bench_root/unpakfs" "$bench_root/bench/fuse_floor.cpp" \
    "$bench_root/unpakfs/request_loop.cpp" $(pkg-config --cflags --libs fuse3) \
    -o "$work/fuse_floor"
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
  wait_mounted "$1"
}
mount_floor() {  # mount_floor [DIR]: fuse_floor in the foreground, waited for
  "$work/fuse_floor" "$@" "$mnt" >/dev/null 2>"$work/unpakfs.log" &
  daemon=$!
  wait_mounted fuse_floor
}
wait_mounted() {  # wait_mounted WHAT: until the daemon's mount stands
  bench_wait_mounted "$1" "$work/unpakfs.log"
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
remount() {  # remount MOUNT-COMMAND...
  if [ -n "$daemon" ]; then unmount_image; fi
  fresh_out
  "$@"
}
remounted() { remount mount_image "$full"; }
floor_remounted() { remount mount_floor "$src"; }
copy_out() {  # copy_out PREPARE WHAT: the best cp -r out, checked, into $best
  best "$1" cp -r "$mnt" "$work/out"
  diff -r "$src" "$work/out" >/dev/null || { echo "cp -r out of $2 gives another tree" >&2; exit 1; }
  unmount_image
}
copy_out remounted "the mount"
t_cp_out=$best
copy_out floor_remounted "the floor"
t_floor_out=$best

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

# The floor: the same copy into a file system that keeps nothing.
floor_mounted() { mount_floor; }
best floor_mounted copy_in
t_floor_in=$best

# The goals are set against the floor: what the kernel's round trips alone
# cost on this machine. unpak's own figures are shown beside them.
r_out=$(bench_ratio "$t_cp_out" "$t_floor_out")
r_in=$(bench_ratio "$t_cp_in" "$t_floor_in")
echo "out: cp -r from the mount ${t_cp_out}s   floor ${t_floor_out}s   ratio ${r_out}x to the floor ($(bench_goal "$r_out" 1.15))"
echo "in:  cp -r to the mount ${t_cp_in}s   floor ${t_floor_in}s   ratio ${r_in}x to the floor ($(bench_goal "$r_in" 1.15))"
echo "beside unpak (no goal of their own: the floor alone is above these on some machines):"
echo "  out: unpak -x ${t_x}s: the mount takes $(bench_ratio "$t_cp_out" "$t_x")x, the floor $(bench_ratio "$t_floor_out" "$t_x")x"
echo "  in:  unpak -a ${t_a}s: the mount takes $(bench_ratio "$t_cp_in" "$t_a")x, the floor $(bench_ratio "$t_floor_in" "$t_a")x"
