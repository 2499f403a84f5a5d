# Shared parts of the benchmark scripts; source it with
#   source "$(dirname "$0")/lib.sh"
# Needs bash, bc and cmake (when a program has to be built).

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_program NAME [PATH]: prints the path of program NAME. With PATH that
# path; otherwise NAME is built (Release, no tests) in $BUILD_DIR, by default
# build-bench/ beside the sources.
bench_program() {
    local name=$1 given=${2:-}
    if [[ -n "$given" ]]; then
        realpath "$given"
        return
    fi
    local build=${BUILD_DIR:-$bench_root/build-bench}
    cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAIT_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target "$name" >/dev/null
    realpath "$build/bin/$name"
}

bench_now() { date +%s.%N; }

# bench_best PREPARE: runs PREPARE (untimed) and then the function run_once
# (timed) five times and prints the best time in seconds, so that other work
# on the machine disturbs the figures less.
bench_best() {
    local best_time="" start end t
    for _ in 1 2 3 4 5; do
        "$@"
        start=$(bench_now)
        run_once
        end=$(bench_now)
        t=$(echo "$end - $start" | bc)
        if [[ -z "$best_time" ]] || (($(echo "$t < $best_time" | bc))); then best_time=$t; fi
    done
    echo "$best_time"
}

# bench_dos_folder DIR BYTES: makes DIR a SpartaDOS folder for the builder:
# a DOS.SYS of BYTES random bytes and a BOOTCODE of three sectors whose
# offset 6 holds the jump to 0x3080 that marks a SpartaDOS boot sector.
bench_dos_folder() {
    python3 - "$1" "$2" <<'PY'
import os, random, sys
dos, size = sys.argv[1], int(sys.argv[2])
os.makedirs(dos, exist_ok=True)
with open(os.path.join(dos, 'DOS.SYS'), 'wb') as out:
    out.write(random.Random(size).randbytes(size))
boot = bytearray(384)
boot[6:9] = b'\x4c\x80\x30'
with open(os.path.join(dos, 'BOOTCODE'), 'wb') as out:
    out.write(bytes(boot))
PY
}

# bench_ratio A B: A / B with two decimals.
bench_ratio() { echo "scale=2; $1 / $2" | bc; }

# bench_goal VALUE GOAL: "goal: at most GOAL, met" when VALUE <= GOAL,
# "goal: at most GOAL, missed" otherwise. bench_goal_least is the same for a
# figure that must reach GOAL.
bench_goal() {
    if (($(echo "$1 <= $2" | bc))); then echo "goal: at most $2, met"; else echo "goal: at most $2, missed"; fi
}
bench_goal_least() {
    if (($(echo "$1 >= $2" | bc))); then echo "goal: at least $2, met"; else echo "goal: at least $2, missed"; fi
}

# bench_fuse_work NAME: for a benchmark that mounts: a fresh folder $work
# (NAME-XXXXXX under $TMPDIR) with the mount point $mnt in it. At the exit
# the daemon whose pid is in $daemon is stopped, the mount undone and the
# folder removed.
# bench_programs_in DIR NAME...: sets $bin to DIR (default build/bin) and,
# for each NAME, a variable of that name to the program's path; exits when
# one is missing.
bench_programs_in() {
  bin=$(realpath "${1:-$bench_root/build/bin}")
  shift
  local name
  for name in "$@"; do
    [ -x "$bin/$name" ] || { echo "no $name at $bin/$name" >&2; exit 1; }
    printf -v "$name" '%s' "$bin/$name"
  done
}

# bench_need_fuse: exits unless /dev/fuse can be used.
bench_need_fuse() {
  [ -w /dev/fuse ] || { echo "no usable /dev/fuse: nothing can be mounted here" >&2; exit 1; }
}

bench_fuse_work() {
  bench_need_fuse
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  mnt="$work/mnt"
  daemon=""
  mkdir -p "$mnt"
  trap bench_fuse_cleanup EXIT
}
bench_fuse_cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi
  fusermount3 -uz "$mnt" 2>/dev/null || true
  rm -rf "$work"
}

# bench_wait_mounted WHAT LOG: waits until the mount of the daemon $daemon
# stands at $mnt; when the daemon ends first, says so with its LOG and exits.
bench_wait_mounted() {
  for _ in $(seq 500); do
    grep -q " $mnt fuse" /proc/self/mounts && return 0
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.01
  done
  echo "$1 did not mount at $mnt:" >&2
  cat "$2" >&2
  exit 1
}
