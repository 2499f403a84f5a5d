#!/usr/bin/env bash
# How many images a command-line SpartaDOS single-directory build needs for
# 2,000 small files (100 to 1,000 bytes), on single (S), double (D) and
# hard-disk (H) density with SpartaDOS 3.3a (S) and SpartaDOS X (X), as data
# disks and with DOS.SYS (6,000 bytes) on every image. Each set is read
# back with unpak, which checks every image.
#
# Usage: bench/sparta_single_images.sh [path/to/treepak [path/to/unpak]]
# Without arguments the programs are built (Release) in $BUILD_DIR, by
# default build-bench/ beside the sources.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
treepak=$(bench_program treepak "${1:-}")
unpak=$(bench_program unpak "${2:-}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/SRC" "$home/OUT"

python3 - "$home" <<'PY'
import os, random, sys
home = sys.argv[1]
rng = random.Random(2000)
for f in range(2000):
    with open(os.path.join(home, 'SRC', f'F{f:04d}.DAT'), 'wb') as out:
        out.write(rng.randbytes(rng.randrange(100, 1001)))
PY
for folder in SPARTA SPARTAX; do bench_dos_folder "$home/TREEPAK/$folder" 6000; done

export HOME="$home"
export TREEPAK_DRIVES="C=$home"

configure() {
    printf '*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\n%s\r\nN\r\nN\r\n' "$1" >"$home/TREEPAK.CFG"
}

# least_images DENSITY FORMAT DOS: the fewest images the files can take, by
# the sectors they need (their data sectors and one sector map each, beside
# the boot sectors, the bitmap, the main directory and DOS.SYS) and by the
# entries a directory of the DOS holds. Goal: at most one image more.
least_images() {
    python3 - "$home/SRC" "$1" "$2" "$3" <<'PY'
import math, os, sys
src, density, fmt, dos = sys.argv[1:]
size, count = {'S': (128, 720), 'D': (256, 720), 'H': (256, 65535)}[density]
entries = 1024 if fmt == 'X' else 126
sizes = [os.path.getsize(os.path.join(src, f)) for f in os.listdir(src)]
# Each entry takes 23 bytes of the main directory, on whichever image.
need = sum(math.ceil(n / size) + 1 for n in sizes) + math.ceil(len(sizes) * 23 / size)
fixed = 3 + math.ceil(count / 8 / size) + 1
if dos == 'Y':
    fixed += math.ceil(6000 / size) + 1
print(max(math.ceil(len(sizes) / entries), math.ceil(need / (count - fixed))))
PY
}

printf '%-8s %-7s %-9s %s\n' density format dos images
for writeDos in N Y; do
    configure "$writeDos"
    for density in S D H; do
        for format in S X; do
            rm -f "$home"/OUT/*
            if ! (cd "$home" && "$treepak" "$home/SRC" "$home/OUT" "$density" A "$format" N \
                >/dev/null 2>"$work/err"); then
                echo "treepak failed ($density $format, DOS files $writeDos):" >&2
                cat "$work/err" >&2
                exit 1
            fi
            files=0
            for image in "$home"/OUT/*.ATR; do
                listed=$("$unpak" "$image" && "$unpak" -c "$image") || {
                    echo "unpak refuses $image" >&2
                    exit 1
                }
                files=$((files + $(grep -c '\.DAT' <<<"$listed" || true)))
            done
            if [[ "$files" -ne 2000 ]]; then
                echo "$density $format: $files of 2000 files on the images" >&2
                exit 1
            fi
            images=$(find "$home/OUT" -name '*.ATR' | wc -l)
            least=$(least_images "$density" "$format" "$writeDos")
            printf '%-8s %-7s %-9s %-6s (%s)\n' "$density" "$format" "$writeDos" "$images" \
                "$(bench_goal "$images" $((least + 1)))"
        done
    done
done
