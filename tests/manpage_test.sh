#!/bin/sh
# Checks the manual page man/tkcfg.1: both formatters take it without a
# single warning, it carries the program's version, its sections come in
# their order, its escapes render as meant, and the screen texts it quotes
# are texts the program really shows.
#
# usage: manpage_test.sh SOURCE_DIR VERSION
set -eu

source_dir=$1
version=$2
page="$source_dir/man/tkcfg.1"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in groff mandoc; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is missing (make deps installs it)"
done
[ -f "$page" ] || fail "$page is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/tkcfg-manpage.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- the formatters' own checks -----------------------------------------------
status=0
groff -man -ww -z "$page" >"$work/groff.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/groff.log" ]; then
  cat "$work/groff.log" >&2
  fail "groff -man -ww -z: status $status, or it printed warnings"
fi

status=0
mandoc -Tlint -W style "$page" >"$work/mandoc.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/mandoc.log" ]; then
  cat "$work/mandoc.log" >&2
  fail "mandoc -Tlint -W style: status $status, or it printed messages"
fi

# --- the header ---------------------------------------------------------------
# The program shows MAJOR.MINOR (3.0 for 3.0.0); so does the page.
short_version=${version%.*}
th=$(grep '^\.TH ' "$page")
expected_th=".TH TKCFG 1 \"December 1, 2026\" \"tkcfg $short_version\" \"User Commands\""
case "$th" in
  ".TH TKCFG 1 "*" \"tkcfg $short_version\" \"User Commands\"") ;;
  *) fail "header '$th' does not name tkcfg $short_version (like '$expected_th')" ;;
esac

# --- the rendered page ----------------------------------------------------------
# Plain text: no SGR sequences, no overstriking.
groff -man -Tutf8 -P-cbou "$page" >"$work/page.txt" 2>"$work/render.log" ||
  fail "groff could not render the page"
[ ! -s "$work/render.log" ] || {
  cat "$work/render.log" >&2
  fail "groff complained while rendering"
}

# Section headings are the lines that start in column 1 with a capital,
# less the page header.
grep '^[A-Z]' "$work/page.txt" | grep -v '^TKCFG(1) ' >"$work/sections"
cat >"$work/sections.expected" <<'EOF'
NAME
SYNOPSIS
DESCRIPTION
OPTIONS
COMMANDS
FIELDS
MAIN MENU
GAME OPTIONS
KEYS
CHARACTER SET
ENVIRONMENT
FILES
NOTES
EXIT STATUS
BUGS
EXAMPLES
SEE ALSO
EOF
if ! cmp -s "$work/sections.expected" "$work/sections"; then
  diff "$work/sections.expected" "$work/sections" >&2 || true
  fail "the sections differ from the expected list"
fi

# Backslashes and quotes survive the formatter: each of these lines must
# be in the rendered text exactly.
while IFS= read -r want; do
  grep -qF -- "$want" "$work/page.txt" ||
    fail "the rendered page lacks: $want"
done <<'EOF'
C:\LORD\;
C:\LORD\VOVIVI\;
printf 'lC:\\LORD\\\rq' | tkcfg > /dev/null
tkcfg set 'lord_dir=C:\LORD\'
tkcfg -q -C /srv/bbs/lord show tk_dir lord_dir
printf q | tkcfg > /dev/null
cd /path/to/lord && tkcfg
tkcfg -C /path/to/lord
tkcfg -C /srv/bbs/lord set lord_dir='C:\LORD\' fairy_cost=20000 &&
tkcfg - configure and install the Tamberlyn Tavern add-on for LORD
EOF

# --- quoted screen texts --------------------------------------------------------
# A text the page quotes as shown on the screen, written as
#   .RB \(lq "TEXT" \(rq
# must occur in the program's sources, the program's file names as the
# sources put them in (%s: they are spelt once, with the list of the files).
sed -n 's/^\.RB \\(lq "\(.*\)" \\(rq.*$/\1/p' "$page" | sed 's/\\-/-/g' \
  >"$work/quoted"
[ -s "$work/quoted" ] || fail "found no quoted screen texts in the page"
while IFS= read -r quoted; do
  as_format=$(printf '%s' "$quoted" |
    sed 's/TKL-CFG\.DAT\|3RDPARTY\.DAT\|LOGNOW\.TXT\|BAR\.TXT/%s/g')
  grep -rqF -- "$quoted" "$source_dir/src" ||
    grep -rqF -- "$as_format" "$source_dir/src" ||
    fail "the page quotes \"$quoted\", which the program does not show"
done <"$work/quoted"

echo "manual page OK: groff and mandoc clean, $(wc -l <"$work/quoted") quoted texts found"
