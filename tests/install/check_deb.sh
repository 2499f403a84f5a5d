#!/usr/bin/env bash
# Builds the Debian package in a build directory (cpack -G DEB) and checks
# it: exactly the programs, their manual pages, their bash completion, the
# README and TREEPAK.TXT, in /usr; the control fields; run-time dependencies found from
# the binaries (libc, libstdc++, ncurses); and the packaged, stripped
# programs still run.
# Usage: tests/install/check_deb.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: check_deb.sh BUILD_DIR}
build=$(cd "$build" && pwd)
problems=0
problem() {
  echo "FAIL: $*"
  problems=$((problems + 1))
}

programs=(treepak imorph unboxkit)
[ -x "$build/bin/unpak" ] && programs+=(unpak)
[ -x "$build/bin/unpakfs" ] && programs+=(unpakfs)

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $build"; exit 1; }
deb=${debs[0]}
echo "checking $deb"

# Contents: the files (directories aside), nothing more, nothing less.
expected=$(
  for p in "${programs[@]}"; do
    echo "./usr/bin/$p"
    echo "./usr/share/man/man1/$p.1.gz"
    echo "./usr/share/bash-completion/completions/$p"
  done
  echo "./usr/share/doc/atari-image-tools/README.md"
  echo "./usr/share/doc/atari-image-tools/TREEPAK.TXT"
)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')
if [ "$(sort <<<"$expected")" != "$(sort <<<"$actual")" ]; then
  problem "package contents differ from the expected files:"
  diff <(sort <<<"$expected") <(sort <<<"$actual") || true
fi
while read -r mode owner _ _ _ path; do
  [ "$owner" = root/root ] || problem "$path is owned by $owner"
  case $mode in
    d*) [ "$mode" = drwxr-xr-x ] || problem "$path has mode $mode" ;;
    *) case $path in
         ./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || problem "$path has mode $mode" ;;
         *) [ "$mode" = -rw-r--r-- ] || problem "$path has mode $mode" ;;
       esac ;;
  esac
done < <(dpkg-deb -c "$deb")

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = atari-image-tools ] || problem "Package is '$(field Package)'"
[ -n "$(field Version)" ] || problem "no Version"
[[ $(field Maintainer) == *"<"*"@"*">" ]] || problem "Maintainer is '$(field Maintainer)'"
description=$(field Description)
[ "$(wc -l <<<"$description")" -gt 3 ] || problem "no long description: '$description'"
for p in "${programs[@]}"; do
  grep -q "$p" <<<"$description" || problem "the description does not name $p"
done
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6; do
  grep -q "$lib" <<<"$depends" || problem "Depends does not name $lib"
done
grep -Eq 'libncurses|libtinfo' <<<"$depends" || problem "Depends names no ncurses library"
if [[ " ${programs[*]} " == *" unpakfs "* ]]; then
  grep -q libfuse3 <<<"$depends" || problem "Depends does not name libfuse3"
fi

# The packaged programs are stripped and still start.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for p in "${programs[@]}"; do
  binary=$unpacked/usr/bin/$p
  if readelf -S "$binary" | grep -q '[.]symtab'; then problem "$p is not stripped"; fi
done
# Each program's completion is the one script, and bash takes it.
script=$(cd "$(dirname "$0")/../.." && pwd)/completion/atari-image-tools.bash
for p in "${programs[@]}"; do
  completion=$unpacked/usr/share/bash-completion/completions/$p
  cmp -s "$completion" "$script" || problem "$completion is not $script"
  bash -c "source '$completion' && complete -p $p" >/dev/null 2>&1 ||
    problem "bash registers no completion for $p from $completion"
done
run() {
  local status=0
  HOME=$unpacked TREEPAK_DRIVES="C=$unpacked" "$unpacked/usr/bin/$1" "${@:3}" \
    </dev/null >"$unpacked/out" 2>&1 || status=$?
  [ "$status" -eq "$2" ] || { problem "$1 ${*:3} exited with $status"; cat "$unpacked/out"; }
}
run treepak 0 --help
run imorph 1 -help
run unboxkit 1
[[ " ${programs[*]} " == *" unpak "* ]] && run unpak 0 --help
[[ " ${programs[*]} " == *" unpakfs "* ]] && run unpakfs 0 --help

if [ "$problems" -gt 0 ]; then
  echo "$problems problem(s) with the package"
  exit 1
fi
echo "package fine: ${programs[*]}"
