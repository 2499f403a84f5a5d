#!/usr/bin/env bash
# unpak -a benchmarks on 16 MB SpartaDOS images:
#  1. 1,000 files in 20 directories (about 7 MB) added to a blank image in
#     one `unpak -a` run, timed beside treepak building the same tree into
#     an image of its own (`treepak SRC IMAGE H A X Y`). Goal: at most 1.5x.
#  2. One file of 4 KB added to a full image (a few dozen sectors free),
#     timed beside `cp` of the image over an old copy (both replace a 16 MB
#     file; cp to a new name is shown too). Goal: at most 2x.
# Both images are checked clean with `unpak -c` and read back with -p.
#
#   bench/unpak_add.sh [bin-dir]   (default: build treepak and unpak, Release,
#                                   in $BUILD_DIR, by default build-bench/)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
if [[ -n "${1:-}" ]]; then
    unpak=$(realpath "$1/unpak")
    treepak=$(realpath "$1/treepak")
else
    unpak=$(bench_program unpak)
    treepak=$(bench_program treepak)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/unpak-add-XXXXXX")
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/SRC" "$work/fill"

python3 - "$home/SRC" "$work/fill" <<'PY'
import os, random, sys
src, fill = sys.argv[1], sys.argv[2]
rng = random.Random(1000)
for d in range(20):
    folder = os.path.join(src, f'DIR{d:02d}')
    os.makedirs(folder)
    for f in range(50):
        with open(os.path.join(folder, f'F{f:03d}.DAT'), 'wb') as out:
            out.write(rng.randbytes(rng.randrange(100, 14000)))
# A full disk: 65,535 sectors of 256 bytes, of which SpartaDOS X leaves
# about 65,490 free; files of 126 data sectors take one map each.
left, n = 65440, 0
while left > 200:
    sectors = min(126 * 4, left - 60)
    with open(os.path.join(fill, f'BIG{n:03d}.BIN'), 'wb') as out:
        out.write(rng.randbytes(sectors * 256 - 100))
    left -= sectors + (sectors + 125) // 126
    n += 1
with open(os.path.join(fill, '..', 'ONE.DAT'), 'wb') as out:
    out.write(rng.randbytes(4096))
PY

# treepak's settings: a data disk without DOS files, as unpak -n makes it.
printf 'C\nC:\\\nH\nA\nC:\\TREEPAK\\\nX\nN\nN\nN\n' >"$home/TREEPAK.CFG"
export HOME="$home" TREEPAK_DRIVES="C=$home;D=$work"
cat "$home"/SRC/*/* >/dev/null

"$unpak" -n "$work/blank.atr" H X >/dev/null

fresh_blank() { cp "$work/blank.atr" "$work/add.atr"; }
run_once() { "$unpak" -a "$work/add.atr" "$home/SRC/." >/dev/null; }
add_time=$(bench_best fresh_blank)

no_image() { rm -f "$work/tree.atr"; }
run_once() { "$treepak" "$home/SRC" "$work/tree.atr" H A X Y </dev/null >/dev/null 2>"$work/err"; }
tree_time=$(bench_best no_image)

"$unpak" -c "$work/add.atr" >/dev/null
"$unpak" -c "$work/tree.atr" >/dev/null
cmp <("$unpak" -p "$work/add.atr" DIR07/F031.DAT) "$home/SRC/DIR07/F031.DAT"
[[ $("$unpak" "$work/add.atr" | grep -c '\.DAT$') -eq 1000 ]]

# The full image.
cp "$work/blank.atr" "$work/full.atr"
"$unpak" -a "$work/full.atr" "$work/fill/." >/dev/null
"$unpak" "$work/full.atr" | tail -n 1

fresh_full() { cp "$work/full.atr" "$work/one.atr"; }
run_once() { "$unpak" -a "$work/one.atr" "$work/ONE.DAT" >/dev/null; }
one_time=$(bench_best fresh_full)
"$unpak" -c "$work/one.atr" >/dev/null
cmp <("$unpak" -p "$work/one.atr" ONE.DAT) "$work/ONE.DAT"

# unpak replaces the image, so the old file's pages are given back during
# the run; cp onto an existing copy does the same, cp to a new name does not.
old_copy() { cp "$work/full.atr" "$work/copy.atr"; }
run_once() { cp "$work/full.atr" "$work/copy.atr"; }
cp_time=$(bench_best old_copy)
no_copy() { rm -f "$work/copy.atr"; }
cp_new_time=$(bench_best no_copy)

printf 'unpak -a of 1000 files into a blank 16 MB image: %.3f s\n' "$add_time"
printf 'treepak of the same tree, SpartaDOS X, 16 MB:     %.3f s\n' "$tree_time"
ratio_add=$(bench_ratio "$add_time" "$tree_time")
printf 'ratio unpak -a / treepak:                         %s (%s)\n' "$ratio_add" \
    "$(bench_goal "$ratio_add" 1.5)"
printf 'unpak -a of one file into a full 16 MB image:     %.3f s\n' "$one_time"
printf 'cp of the image over an old copy:                 %.3f s\n' "$cp_time"
printf 'cp of the image to a new name:                    %.3f s\n' "$cp_new_time"
ratio_one=$(bench_ratio "$one_time" "$cp_time")
printf 'ratio unpak -a / cp over an old copy:             %s (%s)\n' "$ratio_one" \
    "$(bench_goal "$ratio_one" 2)"
printf 'ratio unpak -a / cp to a new name:                %s (shown beside it, no goal of its own)\n' \
    "$(bench_ratio "$one_time" "$cp_new_time")"
