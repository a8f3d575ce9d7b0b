#!/bin/sh
# Creates the wine prefix (WINEPREFIX) once, so that its first-start
# messages never mix with what a test run prints.
set -eu
: "${WINEPREFIX:?set WINEPREFIX to a scratch directory}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wine cmd /c exit >/dev/null 2>&1 || true
  wineserver -w
fi
