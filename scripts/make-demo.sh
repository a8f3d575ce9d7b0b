#!/bin/sh
# Lays out a sample host game directory to try tkcfg on: a module list with
# another module's entry, a day of news, and an eighteen-line tavern talk.
#   make-demo.sh DIR           create DIR unless it exists
#   make-demo.sh --reset DIR   put DIR back to the sample state
set -eu
reset=0
if [ "${1:-}" = "--reset" ]; then reset=1; shift; fi
dir=${1:?usage: make-demo.sh [--reset] DIR}

if [ -d "$dir" ] && [ "$reset" = 0 ]; then exit 0; fi
if [ "$reset" = 1 ] && [ -d "$dir" ]; then
  # Only the files this script makes, and what tkcfg makes, are removed.
  for f in "$dir"/3RDPARTY.DAT "$dir"/LOGNOW.TXT "$dir"/BAR.TXT \
           "$dir"/TKL-CFG.DAT "$dir"/VOVIVI.CFG "$dir"/*.rollback; do
    [ -e "$f" ] && rm -f "$f"
  done
fi
mkdir -p "$dir"

# Every line ends in CR LF, as the game's files do.
crlf() { for line in "$@"; do printf '%s\r\n' "$line"; done; }

crlf 'C:\LORD\IGMS\SEAPORT.EXE *' '`2The `%Sea Port`2 of Dunmore' \
  > "$dir/3RDPARTY.DAT"

crlf '`2  Yesterday, `%Mara the Bold`2 slew the `@Red Dragon`2!' \
     '`.                                `2-`0=`2-`0=`2-`0=`2-' \
     '`2  `%Old Tobin`2 was seen leaving the Inn before dawn.' \
     '`.                                `2-`0=`2-`0=`2-`0=`2-' \
  > "$dir/LOGNOW.TXT"

crlf '  `%Mara the Bold:' '  `0Who left the stable door open again?' \
     '  `%Old Tobin:' '  `0Not me.  I only came for the stew.' \
     '  `%Barkeep:' '  `0The stew is off until the cook comes back.' \
     '  `%Mara the Bold:' '  `0Then I will have the ale.' \
     '  `%Sir Gawen:' '  `0The forest road is dark tonight.' \
     '  `%Old Tobin:' '  `0It is always dark when you are lost.' \
     '  `%Barkeep:' '  `0Drink up, closing time is near.' \
     '  `%Sir Gawen:' '  `0One more round for the road.' \
     '  `%Mara the Bold:' '  `0To the road, then!' \
  > "$dir/BAR.TXT"

echo "Sample host game ready in $dir/"
