#!/usr/bin/env bash
# APT copy benchmark: `cp -r` of a tree of 2,000 files in 50 directories
# (about 12 MB) into a mounted 32 MB SpartaDOS partition (65,535 sectors of
# 512 bytes) of a sparse 4 GB APT hard-disk image, beside the same copy
# into a mounted blank 16 MB ATR image. Each copy is timed up to the end
# of the daemon's last write-back after `fusermount3 -u` (the mount itself
# is made before the clock starts).
# Goals: the APT copy at most 1.3x the ATR copy, and the daemon serving the
# 4 GB image at most 64 MB of memory at its peak (VmHWM).
# Each copy must equal the source, and `unpak -c` must find the partition
# clean.
#
#   bench/apt_copy.sh [bin-dir]   (default: build/bin; needs unpak and
#                                  unpakfs, /dev/fuse, and g++ for the
#                                  image maker, which links the
#                                  atari_filesystems library of the build
#                                  beside bin-dir, or of build-bench/)
#   RUNS=n   timed runs of each, the best counts (default 3)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bench_programs_in "${1:-}" unpak unpakfs
runs=${RUNS:-3}
bench_need_fuse

library=$(dirname "$bin")/filesystems/libatari_filesystems.a
if [ ! -f "$library" ]; then
  build=${BUILD_DIR:-$bench_root/build-bench}
  cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAIT_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target atari_filesystems >/dev/null
  library=$build/filesystems/libatari_filesystems.a
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/apt-bench-XXXXXX")
${CXX:-g++} -std=c++20 -O2 -I"$bench_root" -I"$bench_root/tests/diskimage" \
    "$bench_root/bench/apt_make.cpp" "$library" -o "$work/apt_make"
mnt="$work/mnt" daemon=""
# The daemon of a mount that failed halfway is stopped, its mount let go.
trap '[ -z "$daemon" ] || kill "$daemon" 2>/dev/null; fusermount3 -uz "$mnt" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$mnt"

# The tree: 50 folders of 40 files, sizes spread from a few bytes to 60 KB,
# a third of them random bytes (which SpartaDOS stores as they are), the
# rest BASIC-like text.
src="$work/src"
python3 - "$src" <<'PY'
import os, random, sys
rng = random.Random(2027)
line = b"10 PRINT \"HELLO\"\x9b20 GOTO 10\x9b"
total = 0
for folder in range(50):
    path = os.path.join(sys.argv[1], "DIR%02d" % folder)
    os.makedirs(path)
    for k in range(40):
        size = min(int(rng.expovariate(1 / 6000)), 60000)
        body = rng.randbytes(size) if (folder + k) % 3 == 0 else (line * (size // len(line) + 1))[:size]
        open(os.path.join(path, "FILE%02d.DAT" % k), "wb").write(body)
        total += size
print("tree: 2000 files in 50 folders, %d bytes" % total)
PY
mounted() {  # mounted IMAGE: waits (5 s at most) for the daemon's mount
  local tries=500
  until mountpoint -q "$mnt"; do
    tries=$((tries - 1))
    if [ "$tries" -eq 0 ] || ! kill -0 "$daemon" 2>/dev/null; then
      echo "unpakfs did not mount $1:" >&2
      cat "$work/unpakfs.log" >&2
      exit 1
    fi
    sleep 0.01
  done
}
# peak_kb: the daemon's peak resident memory so far, in KB.
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$daemon/status"; }

apt_image() {
  rm -f "$work/disk.img"
  "$work/apt_make" "$work/disk.img" 4096 65535:SPARTA512
}
atr_image() {
  rm -f "$work/blank.atr"
  "$unpak" -n -f "$work/blank.atr" H X >/dev/null
}

# copy_into PREPARE TARGET-DIR IMAGE MOUNT-ARGS...: the best wall time of
# `runs` copies into $best, the daemon's peak memory of the last into $peak.
copy_into() {
  local prepare=$1 target=$2 image=$3 t start
  shift 3
  best=""
  for _ in $(seq "$runs"); do
    "$prepare"
    "$unpakfs" "$image" "$mnt" -f "$@" >/dev/null 2>"$work/unpakfs.log" &
    daemon=$!
    mounted "$image"
    sync
    start=$(bench_now)
    cp -r "$src/." "$mnt/$target"
    peak=$(peak_kb)
    fusermount3 -u "$mnt"
    wait "$daemon" || { echo "unpakfs failed:" >&2; cat "$work/unpakfs.log" >&2; exit 1; }
    daemon=""
    t=$(echo "$(bench_now) - $start" | bc)
    if [ -z "$best" ] || (($(echo "$t < $best" | bc))); then best=$t; fi
  done
}

copy_into atr_image "" "$work/blank.atr"
t_atr=$best
peak_atr=$peak
rm -rf "$work/out"
"$unpak" -x "$work/blank.atr" "$work/out" >/dev/null
diff -r "$src" "$work/out" >/dev/null || { echo "the ATR copy gives another tree" >&2; exit 1; }

copy_into apt_image "" "$work/disk.img" -o partition=1
t_apt=$best
peak_apt=$peak
rm -rf "$work/out"
"$unpak" -P 1 -x "$work/disk.img" "$work/out" >/dev/null
diff -r "$src" "$work/out" >/dev/null || { echo "the APT copy gives another tree" >&2; exit 1; }
"$unpak" -P 1 -c "$work/disk.img" | tail -n 1
echo "the 4 GB image takes $(du -k "$work/disk.img" | cut -f1) KB on the host"

ratio=$(bench_ratio "$t_apt" "$t_atr")
mb_apt=$(echo "scale=1; $peak_apt / 1024" | bc)
mb_atr=$(echo "scale=1; $peak_atr / 1024" | bc)
echo "cp -r into the 16 MB ATR mount: ${t_atr} s, daemon peak ${mb_atr} MB"
echo "cp -r into the 32 MB APT partition: ${t_apt} s, daemon peak ${mb_apt} MB"
echo "APT copy / ATR copy: ${ratio}x ($(bench_goal "$ratio" 1.3))"
echo "daemon peak memory on the 4 GB image: ${mb_apt} MB ($(bench_goal "$mb_apt" 64))"
