#!/usr/bin/env bash
# Converts 1,000 single-density ATR images to XFD in one batch run of imorph
# and compares the time with copying the same files with cp.
#
# Usage: bench/atr_to_xfd.sh [path/to/imorph]
# Without an argument the script builds imorph (Release) in $BUILD_DIR,
# by default build-bench/ beside the sources.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
imorph=$(bench_program imorph "${1:-}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/out" "$work/copy"

# 1,000 images of 720 sectors: empty, patterned, random and half-filled disks.
python3 - "$work/src" <<'PY'
import os, random, struct, sys
out = sys.argv[1]
rng = random.Random(1234)
sectors, size = 720, 128
body_len = sectors * size
header = struct.pack('<HHHB', 0x0296, (body_len // 16) & 0xFFFF, size, body_len >> 20) + bytes(8) + b'\x01'
for i in range(1000):
    kind = i % 4
    if kind == 0:
        body = bytes(body_len)
    elif kind == 1:
        body = bytes((j * 7 + i) & 0xFF for j in range(size)) * sectors
    elif kind == 2:
        body = rng.randbytes(body_len)
    else:
        used = rng.randrange(1, sectors)
        body = rng.randbytes(used * size) + bytes((sectors - used) * size)
    with open(os.path.join(out, f'disk{i:04d}.atr'), 'wb') as f:
        f.write(header + body)
PY

sync

# Warm the page cache so that both runs read from memory.
cat "$work"/src/*.atr >/dev/null


clear_copy() { rm -f "$work"/copy/*; }
clear_out() { rm -f "$work"/out/*; }

run_once() { cp "$work"/src/*.atr "$work/copy/"; }
cp_time=$(bench_best clear_copy)

run_once() { (cd "$work/out" && "$imorph" -batch -xfd "$work"/src/*.atr >/dev/null 2>&1); }
imorph_time=$(bench_best clear_out)

count=$(ls "$work/out" | wc -l)
if [[ "$count" -ne 1000 ]]; then
    echo "imorph wrote $count files instead of 1000" >&2
    exit 1
fi
ratio=$(bench_ratio "$imorph_time" "$cp_time")
printf 'cp of 1000 ATR files:        %.3f s\n' "$cp_time"
printf 'imorph -batch -xfd of 1000:  %.3f s\n' "$imorph_time"
printf 'ratio imorph / cp:           %s (%s)\n' "$ratio" "$(bench_goal "$ratio" 2)"
