#!/usr/bin/env bash
# A menu build against the same build as data disks: 500 binary-load
# programs (500 to 6,000 bytes each) built by treepak onto one 16 MB MYDOS
# disk (H M, SUBDIRS Y: the programs in 10 folders of 50) and, from one flat
# folder, onto a set of single-density DOS 2.5 disks (S D, SUBDIRS N), once
# with --menu and once with --no-dos-files. The menu build writes
# MENU.SYS and the boot sectors on every disk besides the same files; goal:
# it takes at most 1.1 times as long. Every image is checked with unpak.
#
# Usage: bench/menu_build.sh [path/to/treepak [path/to/unpak]]
# Without arguments the programs are built (Release) in $BUILD_DIR, by
# default build-bench/ beside the sources.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
treepak=$(bench_program treepak "${1:-}")
unpak=$(bench_program unpak "${2:-}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/FLAT" "$home/TREE" "$home/OUT"

python3 - "$home" <<'PY'
import os, random, struct, sys
home = sys.argv[1]
rng = random.Random(500)
for f in range(500):
    size = rng.randrange(500, 6001)
    start = 0x2000 + rng.randrange(0, 0x40) * 0x100
    body = rng.randbytes(size)
    data = b'\xff\xff' + struct.pack('<HH', start, start + size - 1) + body
    folder = os.path.join(home, 'TREE', f'DIR{f // 50}')
    os.makedirs(folder, exist_ok=True)
    for path in (os.path.join(home, 'FLAT', f'G{f:03d}.XEX'), os.path.join(folder, f'G{f:03d}.XEX')):
        with open(path, 'wb') as out:
            out.write(data)
PY

export HOME="$home"
export TREEPAK_DRIVES="C=$home"

build() {  # build SOURCE DENSITY FORMAT SUBDIRS OPTION
    rm -f "$home"/OUT/*
    (cd "$home" && "$treepak" "$5" "$home/$1" "$home/OUT" "$2" A "$3" "$4" >/dev/null 2>"$work/err") || {
        echo "treepak $5 failed ($1 $2 $3 $4):" >&2
        cat "$work/err" >&2
        exit 1
    }
}

# Every program on the images, each image clean; with --menu, MENU.SYS on each.
check() {  # check OPTION
    local programs=0 image listed
    for image in "$home"/OUT/*.ATR; do
        listed=$("$unpak" "$image" && "$unpak" -c "$image") || {
            echo "unpak refuses $image" >&2
            exit 1
        }
        programs=$((programs + $(grep -c 'G[0-9][0-9][0-9]\.XEX' <<<"$listed" || true)))
        if [[ "$1" == --menu ]] && ! grep -q MENU.SYS <<<"$listed"; then
            echo "no MENU.SYS on $image" >&2
            exit 1
        fi
    done
    if [[ "$programs" -ne 500 ]]; then
        echo "$programs of 500 programs on the images ($1)" >&2
        exit 1
    fi
}

printf '%-34s %-9s %-9s %-6s %s\n' build "data (s)" "menu (s)" ratio goal
for geometry in "TREE H M Y" "FLAT S D N"; do
    read -r source density format subdirs <<<"$geometry"
    build "$source" "$density" "$format" "$subdirs" --menu
    check --menu
    build "$source" "$density" "$format" "$subdirs" --no-dos-files
    check --no-dos-files
    run_once() { build "$source" "$density" "$format" "$subdirs" --no-dos-files; }
    data=$(bench_best true)
    run_once() { build "$source" "$density" "$format" "$subdirs" --menu; }
    menu=$(bench_best true)
    ratio=$(bench_ratio "$menu" "$data")
    images=$(find "$home/OUT" -name '*.ATR' -o -name '*.atr' | wc -l)
    printf '%-34s %-9.3f %-9.3f %-6s %s\n' \
        "$density $format SUBDIRS $subdirs, $images image(s)" "$data" "$menu" "$ratio" \
        "$(bench_goal "$ratio" 1.1)"
done
