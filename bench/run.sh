#!/bin/sh
# Measures a tkcfg binary and writes the figures to bench/results.md.
#   bench/run.sh PATH-TO-TKCFG
# `make bench` builds a Release binary and runs this on it. Needs g++;
# strace for the writes-per-screen figures (they are left out without it).
# Exits 0 when the figures were taken, whether or not they meet their goals;
# nonzero only when nothing could be measured.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 PATH-TO-TKCFG" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
case "$1" in
  /*) bin=$1 ;;
  *) bin=$(pwd)/$1 ;;
esac
if [ ! -x "$bin" ]; then
  echo "$0: $bin is not an executable" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tkcfg-bench.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

CXX=${CXX:-g++}
if ! "$CXX" -std=c++17 -O2 -Wall -Wextra -o "$work/tkbench" \
     "$here/tkbench.cc"; then
  echo "$0: could not build the bench program" >&2
  exit 2
fi

strace=$(command -v strace 2>/dev/null || true)
if [ -z "$strace" ]; then
  echo "$0: strace not found; the writes-per-screen figures are left out" >&2
fi

"$work/tkbench" --tkcfg "$bin" --tmp "$work" --strace "$strace" \
  > "$work/table.md"
rc=$?
if [ "$rc" -ne 0 ]; then
  cat "$work/table.md"
  echo "$0: nothing could be measured" >&2
  exit "$rc"
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
{
  echo "# tkcfg bench results"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores${cpu:+ ($cpu)}," \
       "Linux $(uname -r)."
  echo "Binary: \`$1\` ($(wc -c < "$bin" | tr -d ' ') bytes)."
  echo
  cat "$work/table.md"
  echo
  echo "How each figure is taken: see bench/README.md."
} > "$work/results.md"

cp "$work/results.md" "$here/results.md"
cat "$here/results.md"
