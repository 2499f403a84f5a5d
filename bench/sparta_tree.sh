#!/usr/bin/env bash
# A command-line whole-tree SpartaDOS X build of a 16 MB (H) image from a
# tree of 2,000 files in 50 directories, timed beside `cat` of the same
# files into one file. Goal: the build takes at most twice as long.
#
# Usage: bench/sparta_tree.sh [path/to/treepak]
# Without an argument the script builds treepak (Release) in $BUILD_DIR,
# by default build-bench/ beside the sources.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
treepak=$(bench_program treepak "${1:-}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/SRC" "$home/OUT"

# 50 directories of 40 files, 100 bytes to 12 KB each (about 12 MB in all),
# and the DOS folder of SpartaDOS X.
python3 - "$home" <<'PY'
import os, random, sys
home = sys.argv[1]
rng = random.Random(4321)
for d in range(50):
    folder = os.path.join(home, 'SRC', f'DIR{d:02d}')
    os.makedirs(folder)
    for f in range(40):
        with open(os.path.join(folder, f'FILE{f:03d}.DAT'), 'wb') as out:
            out.write(rng.randbytes(rng.randrange(100, 12000)))
PY
bench_dos_folder "$home/TREEPAK/SPARTAX" 20000

export HOME="$home"
export TREEPAK_DRIVES="C=$home"

# Warm the page cache so that both runs read from memory.
cat "$home"/SRC/*/* >/dev/null


clear_out() { rm -f "$home"/OUT/*; }

run_once() { cat "$home"/SRC/*/* >"$home/OUT/all.bin"; }
cat_time=$(bench_best clear_out)

run_once() {
    (cd "$home" && "$treepak" "$home/SRC" "$home/OUT/tree.atr" H A X Y >/dev/null 2>"$work/err")
}
build_time=$(bench_best clear_out)

size=$(stat -c %s "$home/OUT/tree.atr" 2>/dev/null || echo 0)
if [[ "$size" -ne 16776592 ]]; then
    echo "treepak wrote no 16 MB image (size $size):" >&2
    cat "$work/err" >&2
    exit 1
fi
ratio=$(bench_ratio "$build_time" "$cat_time")
printf 'cat of 2000 files in 50 directories:   %.3f s\n' "$cat_time"
printf 'treepak whole tree, SpartaDOS X, 16 MB: %.3f s\n' "$build_time"
printf 'ratio treepak / cat:                    %s (%s)\n' "$ratio" "$(bench_goal "$ratio" 2)"
