#!/bin/sh
# Measures a tkcfg binary and writes the figures to bench-results.md beside
# it (in its build directory), saying which build was measured.
#   bench/run.sh PATH-TO-TKCFG [PATH-TO-TKBENCH]
# `make bench` builds the default build, the one `make` and the package
# make, with the bench program and the floors (the tkbench_all target) and
# runs this on them; tkbench is looked for beside tkcfg when not named, and
# so are the floors (tkbench_floor, the empty C++ program whose start-up is
# the floor of tkcfg's, and the tkbench_floor_* programs of the jobs at
# scale). Needs strace for the writes-per-screen figures (they are left out
# without it). bench/results.md is the table someone copied there on
# purpose; this script never writes it.
# Exits 0 when the figures were taken, whether or not they meet their goals;
# nonzero only when nothing could be measured.
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PATH-TO-TKCFG [PATH-TO-TKBENCH]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
absolute() {
  case "$1" in
    /*) echo "$1" ;;
    *) echo "$(pwd)/$1" ;;
  esac
}
bin=$(absolute "$1")
tkbench=$(absolute "${2:-$(dirname "$1")/tkbench}")
for f in "$bin" "$tkbench"; do
  if [ ! -x "$f" ]; then
    echo "$0: $f is not an executable" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tkcfg-bench.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

strace=$(command -v strace 2>/dev/null || true)
if [ -z "$strace" ]; then
  echo "$0: strace not found; the writes-per-screen figures are left out" >&2
fi

floor=$(dirname "$bin")/tkbench_floor
[ -x "$floor" ] || floor=""

"$tkbench" --tkcfg "$bin" --tmp "$work" --strace "$strace" \
  ${floor:+--floor "$floor"} > "$work/table.md"
rc=$?
if [ "$rc" -ne 0 ]; then
  cat "$work/table.md"
  echo "$0: nothing could be measured" >&2
  exit "$rc"
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
# Which build: its type from the CMake cache beside the binary, and how the
# C++ runtime is linked.
build_dir=$(dirname "$bin")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)
if objdump -p "$bin" 2>/dev/null | grep -q 'NEEDED *libstdc++'; then
  runtime="the C++ runtime linked dynamically (the default build, as packaged)"
else
  runtime="the C++ runtime linked in"
fi
{
  echo "# tkcfg bench results"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores${cpu:+ ($cpu)}," \
       "Linux $(uname -r)."
  echo "Binary: \`$1\` ($(wc -c < "$bin" | tr -d ' ') bytes), build type" \
       "${build_type:-unknown}, $runtime."
  echo
  cat "$work/table.md"
  echo
  echo "How each figure is taken: see bench/README.md."
} > "$work/results.md"

out="$build_dir/bench-results.md"
cp "$work/results.md" "$out"
cat "$out"
echo "$0: written to $out (copy it to bench/results.md to publish it)" >&2
