#!/bin/sh
# Measures a tkcfg binary and writes the figures to bench/results.md.
#   bench/run.sh PATH-TO-TKCFG [PATH-TO-TKBENCH]
# `make bench` builds a Release binary and the bench program (the tkbench
# target) and runs this on them; tkbench is looked for beside tkcfg when not
# named. Needs strace for the writes-per-screen figures (they are left out
# without it).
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

"$tkbench" --tkcfg "$bin" --tmp "$work" --strace "$strace" \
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
