#!/bin/bash
# The bash completion: what it offers after each kind of word, with the
# helpers of bash-completion replaced by small stand-ins, and its field
# names against the ones the program knows.
#   completion_test.sh SOURCE_DIR TKCFG
set -eu
source_dir=$1
tkcfg=$2
fail() {
  echo "completion_test: $*" >&2
  exit 1
}

# Stand-ins for bash-completion's helpers.
_init_completion() {
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
}
_filedir() { COMPREPLY=("<directories>"); }
compopt() { :; }
complete() { :; }
# shellcheck source=../completion/tkcfg
. "$source_dir/completion/tkcfg"

offers() {  # offers EXPECTED WORD...
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _tkcfg
  local got="${COMPREPLY[*]}"
  [ "$got" = "$expected" ] || fail "'$*': offered '$got', expected '$expected'"
}

offers "show set" tkcfg s
offers "install" tkcfg -C /srv in
offers "--directory" tkcfg --dir
offers "<directories>" tkcfg -C ""
offers "tot_days tk_dir" tkcfg show t
offers "--json" tkcfg show lord_dir --j
offers "tk_dir=" tkcfg set t
offers "lord_dir=" tkcfg -C game set interest=1 lord
offers "" tkcfg set lord_dir=C
offers "--json --strict --fix --dry-run --quiet --help" tkcfg check -
offers "--fix" tkcfg check --f
offers "--dry-run --json --quiet --help" tkcfg install -
offers "--dry-run" tkcfg set --d
offers "undo" tkcfg un
offers "--dry-run" tkcfg undo --dr
offers "help" tkcfg he
offers "show set" tkcfg help s
offers "--quiet" tkcfg --q
offers "" tkcfg install ""

# The fields it offers are the record's, in the record's order: those that
# `tkcfg show --json` prints, and for set those that set takes.
game=$(mktemp -d)
trap 'rm -rf "$game"' EXIT
"$tkcfg" -C "$game" set interest=4 2>/dev/null || fail "tkcfg set failed"
shown=$("$tkcfg" -C "$game" show --json | tr ',{' '\n\n' |
        sed -n 's/^"\([a-z_0-9]*\)":.*/\1/p' | tr '\n' ' ')
COMP_WORDS=(tkcfg show "")
COMP_CWORD=2
_tkcfg
[ "${COMPREPLY[*]} " = "$shown--json " ] ||
  fail "show offers '${COMPREPLY[*]}', the record has '$shown'"
COMP_WORDS=(tkcfg set "")
COMP_CWORD=2
_tkcfg
for f in "${COMPREPLY[@]}"; do
  value=1
  case $f in *_dir=) value='C:\X\' ;; esac
  "$tkcfg" -C "$game" set "${f}${value}" 2>/dev/null ||
    fail "set offers '$f', which tkcfg set does not take"
done
echo "completion: OK"
