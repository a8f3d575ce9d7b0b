#!/bin/sh
# The manual page as the Windows zip carries it: plain text with CR LF line
# ends (Notepad on every Windows version) and HTML.
#   manual-for-windows.sh tkcfg.1 out.txt out.html
set -eu
page=$1 txt=$2 html=$3
mkdir -p "$(dirname "$txt")" "$(dirname "$html")"
# -c -b -u -o: no escape sequences, no overstriking, just the characters.
groff -man -Tascii -P-c -P-b -P-u -P-o "$page" | sed 's/$/\r/' >"$txt.tmp"
mv "$txt.tmp" "$txt"
mandoc -Thtml "$page" >"$html.tmp"
mv "$html.tmp" "$html"
