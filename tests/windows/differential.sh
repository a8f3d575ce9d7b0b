#!/usr/bin/env bash
# The Linux build and tkcfg.exe (under wine) on the same key streams, each on
# its own copy of the same game directory: standard output, standard error,
# the exit status and every file must come out byte for byte the same.
#   differential.sh path/to/tkcfg path/to/tkcfg.exe
# Failing disks are covered by the unit tests under wine (the fake file
# system's fault matrix); wine's own file system cannot be made to fail.
# Errors of the system itself (a -C directory that is not there, say) are
# left out: their reason is the system's own text, which differs by design.
set -euo pipefail
linux_bin=$(realpath "$1")
windows_exe=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?set WINEPREFIX to a scratch directory}"
export WINEDEBUG=-all
"$source_dir/scripts/wine-prefix.sh"

work=$(mktemp -d /tmp/tkcfg-differential.XXXXXX)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

crlf() { for line in "$@"; do printf '%s\r\n' "$line"; done; }

# Game directories the cases start from.
seed() {
  local kind=$1 dir=$2
  mkdir -p "$dir"
  case "$kind" in
    empty) ;;
    demo) sh "$source_dir/scripts/make-demo.sh" --reset "$dir" >/dev/null ;;
    lower)
      # The files of a board copied from a system that lower-cased names.
      sh "$source_dir/scripts/make-demo.sh" --reset "$dir" >/dev/null
      for f in 3RDPARTY.DAT LOGNOW.TXT BAR.TXT; do
        mv "$dir/$f" "$dir/$(echo "$f" | tr 'A-Z' 'a-z')"
      done ;;
    import)
      sh "$source_dir/scripts/make-demo.sh" --reset "$dir" >/dev/null
      crlf 1 x 1 'C:\GAME\' '' '' '' 'C:\GAME\TT\' '' '' 3 2 5 20000 \
        >"$dir/vovivi.cfg" ;;
    installed)
      # Installed by an earlier run: the entry sits in the list.
      sh "$source_dir/scripts/make-demo.sh" --reset "$dir" >/dev/null
      printf '%s' "l" 'C:\GAME\' $'\r' "a " "q" |
        (cd "$dir" && "$linux_bin" >/dev/null 2>&1) || true ;;
    *) echo "unknown seed $kind" >&2; exit 2 ;;
  esac
}

# name | seed | keys (printf format: \r, \x..) | arguments
cases=(
  'version|demo||--version'
  'help|demo||--help'
  'unknown option|demo|q|-x'
  'option with an argument it does not take|demo|q|--help=x'
  'game directory named on the command line|demo|lC:\\GAME\\\rq|-C game'
  'quit at once|demo|q'
  'first start in an empty directory|empty|q'
  'both directories|demo|lC:\\GAME\\\rcC:\\GAME\\TT\\\rq'
  'line editor keys|demo|lab\x08\x08xy\x00\x4bz\rq'
  'long directory is cut at the limit|demo|l0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890\rq'
  'game options, every edit|demo|gw7\ri3\rf150\ru250\rh12\rl22\r!33\rs44\rdMY SECRET\rqq'
  'game options, nonsense numbers|demo|gw-5\rixyz\rf99999999\rqq'
  'install refused before the host directory|empty|a q'
  'install|demo|lC:\\GAME\\\ra q'
  'install twice|demo|lC:\\GAME\\\ra a q'
  'install, then game options reload|demo|lC:\\GAME\\\ra gqq'
  'removal|installed|u3\r q'
  'removal of a line that is not the entry|installed|u1\r q'
  'removal of a line past the end|installed|u40\r q'
  'removal, nothing installed|demo|u \rq'
  'import of the old settings|import|q'
  'import, then game options|import|gqq'
  'lower-case names: install|lower|lC:\\GAME\\\ra q'
  'lower-case names: removal|lower|lC:\\GAME\\\ra u3\r q'
  'CP437 characters typed|demo|l\x82\xb0\xdb\rdq'
  'extended keys at the menu|demo|\x00\x48\x00\x51'
  'Ctrl-C at a menu|demo|lC:\\GAME\\\r\x03'
  'Ctrl-C in the line editor|demo|lC:\\GA\x03'
  'Ctrl-C at the pause prompt is a key|empty|a\x03q'
  'end of input at a menu|demo|l\r'
  'end of input in the line editor|demo|lC:\\GA'
  'command: show without a record|demo||show'
  'command: set|demo||set lord_dir=c:\game\ fairy_cost=20000 under_pass=x'
  'command: set refused|demo||set interest=123'
  'command: unknown field|demo||set nope=1'
  'command: install refused|demo||install'
  'command: install, already there|installed||install'
  'command: show|installed||show'
  'command: show as JSON|installed||show --json'
  'command: remove|installed||remove'
  'command: check|installed||check'
  'command: check as JSON|demo||check --json'
  'command: unknown|demo||frobnicate'
)

# Ending by Ctrl-C: SIGINT on Linux (the shell's 130), STATUS_CONTROL_C_EXIT
# under wine (its low byte, 58, as a Linux parent sees it).
normalise_status() {
  case "$1" in
    130|58) echo interrupted ;;
    *) echo "$1" ;;
  esac
}

run_one() {
  local dir=$1 keys=$2 status
  shift 2
  set +e
  (cd "$dir" && "$@" <"$keys" >"$dir.out" 2>"$dir.err")
  status=$?
  set -e
  normalise_status "$status" >"$dir.status"
}

failures=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name kind keys args <<<"$c"
  n=$((n + 1))
  base="$work/$n"
  printf "$keys" >"$base.keys"
  if [ "${args#-C }" != "$args" ]; then
    # The game directory one level down, named with -C.
    mkdir -p "$base.linux"
    seed "$kind" "$base.linux/${args#-C }"
  else
    seed "$kind" "$base.linux"
  fi
  cp -a "$base.linux" "$base.windows"
  # shellcheck disable=SC2086  # the arguments are split as a shell would
  run_one "$base.linux" "$base.keys" "$linux_bin" $args
  # shellcheck disable=SC2086
  run_one "$base.windows" "$base.keys" wine "$windows_exe" $args
  same=1
  for part in out err status; do
    if ! cmp -s "$base.linux.$part" "$base.windows.$part"; then
      same=0
      echo "  $part differs:"
      diff <(od -c "$base.linux.$part") <(od -c "$base.windows.$part") |
        head -20 || true
    fi
  done
  if ! diff -r "$base.linux" "$base.windows" >/dev/null; then
    same=0
    echo "  files differ:"
    diff -r "$base.linux" "$base.windows" | head -20 || true
  fi
  if [ "$same" = 1 ]; then
    echo "same: $name ($(cat "$base.linux.status"))"
  else
    echo "DIFFERENT: $name"
    failures=$((failures + 1))
  fi
done
echo "$n cases, $failures with differences"
[ "$failures" = 0 ]
