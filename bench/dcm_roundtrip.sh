#!/usr/bin/env bash
# DCM round trip benchmark: 1,000 single-density ATR disks with a realistic
# mix of empty, text-like, repeated and random sectors are converted to DCM
# in one `imorph -batch -dcm` run and back to ATR in one `imorph -batch -atr`
# run. Each run is timed beside a `cp` of the same bytes and the ratio is
# printed (goal: at most 3x cp each way). The disks that come back must hold
# the sectors that went in.
#
#   bench/dcm_roundtrip.sh [path/to/imorph]   (default: build/bin/imorph)
#   DISKS=n  number of disks (default 1000)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
imorph=$(realpath "${1:-$bench_root/build/bin/imorph}")
disks=${DISKS:-1000}
[ -x "$imorph" ] || { echo "no imorph at $imorph" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dcm-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/atr" "$work/dcm" "$work/back" "$work/cp-atr" "$work/cp-dcm"

python3 - "$work/atr" "$disks" <<'PY'
import os, random, struct, sys

out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1979)
words = [b"10 ", b"PRINT ", b"\"HELLO\"", b"GOTO ", b"DATA ", b"255,", b"0,", b"REM ",
         b"ATARI ", b"DISK ", b"\x9b", b"    "]

def text():
    s = bytearray()
    while len(s) < 128:
        s += rng.choice(words)
    return bytes(s[:128])

def repeated():
    s = bytearray()
    while len(s) < 128:
        s += bytes([rng.randrange(256)]) * rng.randrange(4, 64)
    return bytes(s[:128])

def rand():
    return bytes(rng.randrange(256) for _ in range(128))

header = struct.pack("<HHHB9x", 0x0296, (720 * 128 // 16) & 0xFFFF, 128, 0)
for n in range(count):
    # Each disk: a filled stretch of files (text, code, data) and free space.
    used = rng.randrange(0, 721)
    body = bytearray()
    prev = bytes(128)
    for s in range(1, 721):
        if s > used and s not in (360, 361):
            sec = bytes(128)
        else:
            r = rng.random()
            if r < 0.15:
                sec = bytes(128)
            elif r < 0.45:
                sec = text()
            elif r < 0.65:
                sec = repeated()
            elif r < 0.75:
                sec = prev
            elif r < 0.85:
                b = bytearray(prev)
                b[rng.randrange(128)] = rng.randrange(256)
                sec = bytes(b)
            else:
                sec = rand()
        body += sec
        prev = sec
    with open(os.path.join(out, "disk%04d.atr" % n), "wb") as f:
        f.write(header + body)
PY

ratio() { python3 -c "import sys; a,b=map(float,sys.argv[1:]); print('%.2f' % (a / b if b > 0 else float('inf')))" "$1" "$2"; }

sync
t0=$(bench_now); cp "$work"/atr/*.atr "$work/cp-atr/"; t1=$(bench_now)
cp_atr=$(python3 -c "print($t1 - $t0)")
t0=$(bench_now); (cd "$work/dcm" && "$imorph" -batch -dcm "$work"/atr/*.atr >/dev/null 2>&1); t1=$(bench_now)
to_dcm=$(python3 -c "print($t1 - $t0)")

t0=$(bench_now); cp "$work"/dcm/*.dcm "$work/cp-dcm/"; t1=$(bench_now)
cp_dcm=$(python3 -c "print($t1 - $t0)")
t0=$(bench_now); (cd "$work/back" && "$imorph" -batch -atr "$work"/dcm/*.dcm >/dev/null 2>&1); t1=$(bench_now)
to_atr=$(python3 -c "print($t1 - $t0)")

# Every disk must come back with the same sectors (the bodies behind the
# 16-byte headers).
bad=0
for f in "$work"/atr/*.atr; do
  b="$work/back/$(basename "$f")"
  if [ ! -f "$b" ] || ! cmp -s <(tail -c +17 "$f") <(tail -c +17 "$b"); then bad=$((bad + 1)); fi
done

atr_bytes=$(du -sb "$work/atr" | cut -f1)
dcm_bytes=$(du -sb "$work/dcm" | cut -f1)
printf 'disks: %d, ATR %d bytes, DCM %d bytes\n' "$disks" "$atr_bytes" "$dcm_bytes"
r_dcm=$(ratio "$to_dcm" "$cp_atr")
r_atr=$(ratio "$to_atr" "$cp_dcm")
printf 'ATR -> DCM: imorph %.3fs, cp %.3fs, ratio %s (%s)\n' "$to_dcm" "$cp_atr" "$r_dcm" "$(bench_goal "$r_dcm" 3)"
printf 'DCM -> ATR: imorph %.3fs, cp %.3fs, ratio %s (%s)\n' "$to_atr" "$cp_dcm" "$r_atr" "$(bench_goal "$r_atr" 3)"
if [ "$bad" -ne 0 ]; then
  echo "round trip changed $bad disks" >&2
  exit 1
fi
echo "round trip: all $disks disks unchanged"
