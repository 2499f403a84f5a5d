#!/usr/bin/env bash
# unpak extraction benchmark: a tree of 2,000 files in 50 directories
# (about 15 MB) is built into a 16 MB SpartaDOS X image with
# `treepak SOURCE IMAGE H A X Y`; `unpak -x` of that image is timed beside
# `cp -r` of the same tree and the ratio is printed (goal: at most 2x). The
# extracted tree must equal the source, and `unpak -c` must find the image
# clean.
#
#   bench/unpak_extract.sh [bin-dir]   (default: build/bin; needs treepak and unpak)
#   IMAGE=path   use this SpartaDOS image instead of building one; SOURCE=dir
#                then names the tree it holds (for the check and for cp -r)
#   RUNS=n       timed runs of each, the best counts (default 5)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bin=$(realpath "${1:-$bench_root/build/bin}")
runs=${RUNS:-5}
unpak="$bin/unpak"
treepak="$bin/treepak"
[ -x "$unpak" ] || { echo "no unpak at $unpak" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/unpak-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -n "${IMAGE:-}" ]; then
  image=$(realpath "$IMAGE")
  src=$(realpath "${SOURCE:?SOURCE must name the tree that IMAGE holds}")
else
  [ -x "$treepak" ] || { echo "no treepak at $treepak" >&2; exit 1; }
  src="$work/src"
  image="$work/tree.atr"
  # 50 directories (the top and 49 below it, some nested), 40 files each,
  # 8.3 upper-case names so the Atari names are the host names.
  python3 - "$src" <<'PY'
import os, random, sys
top = sys.argv[1]
rng = random.Random(1979)
dirs = [top]
for d in range(49):
    parent = dirs[rng.randrange(len(dirs))] if d >= 10 else top
    path = os.path.join(parent, "DIR%02d" % d)
    os.makedirs(path)
    dirs.append(path)
total = 0
for n in range(2000):
    size = int(rng.expovariate(1 / 7400))
    size = min(size, 120000)
    data = bytes(rng.getrandbits(8) for _ in range(size)) if n % 4 == 0 else \
        (b"10 PRINT \"HELLO\"\x9b20 GOTO 10\x9b" * (size // 28 + 1))[:size]
    with open(os.path.join(dirs[n % 50], "F%04d.DAT" % n), "wb") as f:
        f.write(data)
    total += size
print("tree: 2000 files in 50 directories, %d bytes" % total)
PY
  # The builder reads ~/TREEPAK.CFG: line 7 = N, a data disk without DOS files.
  mkdir -p "$work/home"
  printf 'C\nC:\\\nH\nA\nC:\\TREEPAK\\\nX\nN\nN\nN\n' >"$work/home/TREEPAK.CFG"
  if ! HOME="$work/home" TREEPAK_DRIVES="C=$work/home;D=$work" "$treepak" "$src" "$image" H A X Y \
      </dev/null >"$work/treepak.log" 2>&1; then
    echo "treepak could not build the image:" >&2
    cat "$work/treepak.log" >&2
    exit 1
  fi
fi

"$unpak" -c "$image" >"$work/check.log" || { cat "$work/check.log" >&2; exit 1; }
tail -n 1 "$work/check.log"
"$unpak" "$image" | tail -n 1

best() {  # best wall time in seconds of `runs` runs of "$@" (each into a fresh directory)
  local t best=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    t=$(python3 -c "import time,subprocess,sys; s=time.perf_counter(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); print('%.4f' % (time.perf_counter()-s))" "$@")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if float('$t') < float('$best') else 1)"; then best=$t; fi
  done
  echo "$best"
}

sync
t_unpak=$(best "$unpak" -x "$image" "$work/out")
diff -r "$src" "$work/out" >/dev/null || { echo "the extracted tree differs from the source" >&2; exit 1; }
t_cp=$(best cp -r "$src" "$work/out")
ratio=$(python3 -c "print('%.2f' % ($t_unpak / $t_cp))")
echo "unpak -x: ${t_unpak}s   cp -r: ${t_cp}s   ratio: ${ratio}x ($(bench_goal "$ratio" 2))"
