#!/bin/sh
# tkcfg.exe must run from a zip on any Windows machine: the only DLLs it
# may import are the system's own.
#   imports_test.sh OBJDUMP tkcfg.exe
set -eu
objdump=$1 exe=$2
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
  tr 'A-Z' 'a-z' | sort -u)
status=0
for dll in $imports; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | shell32.dll) ;;
    api-ms-win-*.dll) ;;
    *) echo "imports a DLL that Windows does not have: $dll"; status=1 ;;
  esac
done
[ -n "$imports" ] || { echo "no imports found in $exe"; status=1; }
[ "$status" = 0 ] && echo "imports only system DLLs:" $imports
exit "$status"
