#!/usr/bin/env bash
# tkcfg.exe in a real console: wine's, shown in a tmux pane. Keys are typed
# with tmux send-keys and the screen is read back with capture-pane.
#   console_smoke.sh path/to/tkcfg.exe
# Checks: colours reach the screen; a CP437 character typed is stored as
# its CP437 byte and shown as its glyph; Backspace erases; Page Down at the
# menu does nothing, and Q then quits; Ctrl-C at the pause prompt is a key;
# Ctrl-C in the line editor ends the program with STATUS_CONTROL_C_EXIT and leaves the console's modes, and the
# terminal around wine, as they were; with NO_COLOR the screen has no colour.
set -euo pipefail
exe=$(realpath "$1")
check_exe=$(dirname "$exe")/tests/console_check.exe
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?set WINEPREFIX to a scratch directory}"
export WINEDEBUG=-all
"$source_dir/scripts/wine-prefix.sh"

work=$(mktemp -d /tmp/tkcfg-console.XXXXXX)
socket="tkcfg-smoke-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

screen() { tmux -L "$socket" capture-pane -p -J -t "$session"; }
screen_escapes() { tmux -L "$socket" capture-pane -p -e -J -t "$session"; }

# Waits up to 30 s until the screen shows the text.
wait_for() {
  local i
  for i in $(seq 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  screen >&2
  return 1
}

wait_done() {
  local i
  for i in $(seq 300); do
    [ -f "$1/done" ] && return 0
    sleep 0.1
  done
  return 1
}

# One run of tkcfg.exe in a fresh pane, in a fresh demo directory, under
# console_check.exe (the console's modes before and after, the exit status)
# and between two looks at the terminal settings around wine.
# A second argument goes before wine: an environment, as NAME=value.
start() {
  local dir=$1 env=${2:-}
  sh "$source_dir/scripts/make-demo.sh" --reset "$dir" >/dev/null
  cp "$exe" "$check_exe" "$dir/"
  session=$(basename "$dir")
  tmux -L "$socket" new-session -d -s "$session" -x 100 -y 40 \
    "cd '$dir' && stty -g > stty.before && \
     env $env wine console_check.exe report.txt tkcfg.exe; \
     stty -g > stty.after; touch done; sleep 600"
}

type_keys() { tmux -L "$socket" send-keys -t "$session" "$@"; sleep 0.3; }

same_file() { cmp -s "$1" "$2"; }
modes_kept() {
  local before after
  before=$(sed -n 's/^before //p' "$1/report.txt")
  after=$(sed -n 's/^after //p' "$1/report.txt")
  [ -n "$before" ] && [ "$before" = "$after" ] && [ "${before#*none}" = "$before" ]
}
has_line() { screen | grep -qF -- "$1"; }
lacks_line() { ! has_line "$1"; }
# The first bytes of the host directory field (offset 20 of the record).
stored_dir_is() {
  [ "$(od -An -tx1 -j 20 -N 4 "$1/TKL-CFG.DAT" | tr -d ' \n')" = "$2" ]
}
title_is_bright_yellow() {
  screen_escapes | grep -qF $'\e[1m\e[33mTamberlyn Tavern Configuration 3.0'
}

# --- keys, glyphs, colours, Page Down -------------------------------------
dir="$work/keys"
start "$dir"
wait_for "Your choice, warrior:"
check "the title is drawn bright yellow" title_is_bright_yellow
type_keys l
wait_for "Enter the path to the LORD files"
sleep 1  # the typed-out example value comes and goes
type_keys -l 'é░ab'
type_keys BSpace
type_keys Enter
wait_for "(Currently é░A)"
check "CP437 glyphs typed are shown, Backspace erased one" has_line "(Currently é░A)"
type_keys NPage
sleep 1
check "Page Down at the menu does nothing" lacks_line "Good gaming, warrior!"
type_keys q
wait_done "$dir"
check "Q quits" has_line "Good gaming, warrior!"
check "exit status 0" grep -qx "status 0x00000000" "$dir/report.txt"
check "the record holds the CP437 bytes" stored_dir_is "$dir" 82b04100
check "console modes as before" modes_kept "$dir"
check "terminal settings as before" same_file "$dir/stty.before" "$dir/stty.after"

# --- Ctrl-C ---------------------------------------------------------------
dir="$work/break"
start "$dir"
wait_for "Your choice, warrior:"
# A first start has no host directory: A refuses and pauses. Ctrl-C there
# is an ordinary key, and the menu comes back.
type_keys a
wait_for "<MoRE>"
type_keys C-c
type_keys l
wait_for "Enter the path to the LORD files"
check "Ctrl-C at the pause prompt is an ordinary key" test ! -f "$dir/done"
type_keys -l 'C:\GA'
type_keys C-c
wait_done "$dir"
check "Ctrl-C ends with STATUS_CONTROL_C_EXIT" \
  grep -qx "status 0xc000013a" "$dir/report.txt"
no_farewell() { ! has_line "Good gaming"; }
check "no farewell after Ctrl-C" no_farewell
check "console modes as before after Ctrl-C" modes_kept "$dir"
check "terminal settings as before after Ctrl-C" \
  same_file "$dir/stty.before" "$dir/stty.after"

# --- NO_COLOR ----------------------------------------------------------------
# Set and not empty: the screens come without a colour, the title in the
# console's own.
dir="$work/nocolor"
start "$dir" NO_COLOR=1
wait_for "Your choice, warrior:"
title_is_plain() {
  screen_escapes | grep -q '^Tamberlyn Tavern Configuration 3.0' &&
    ! screen_escapes | grep -qF $'\e[33m'
}
check "with NO_COLOR the title is drawn in the console's own colours" \
  title_is_plain
type_keys q
wait_done "$dir"
check "exit status 0 with NO_COLOR" grep -qx "status 0x00000000" "$dir/report.txt"

# --- standard output redirected -------------------------------------------
# Keys from the console, the screens into a file: the file gets the program's
# bytes and no screen clear, which goes to the console instead.
dir="$work/redirected"
sh "$source_dir/scripts/make-demo.sh" --reset "$dir" >/dev/null
cp "$exe" "$dir/"
session=redirected
tmux -L "$socket" new-session -d -s "$session" -x 100 -y 40 \
  "cd '$dir' && wine cmd /c 'tkcfg.exe > screens.out'; touch done; sleep 600"
for i in $(seq 300); do
  grep -qF "Your choice, warrior:" "$dir/screens.out" 2>/dev/null && break
  sleep 0.1
done
type_keys q
wait_done "$dir"
check "redirected output holds the screens" \
  grep -qaF "Good gaming, warrior!" "$dir/screens.out"
no_clear_in_file() { ! grep -qaF $'\e[2J' "$dir/screens.out"; }
check "no screen clear in the redirected output" no_clear_in_file

[ "$failures" = 0 ] && echo "console smoke test passed"
[ "$failures" = 0 ]
