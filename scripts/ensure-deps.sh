#!/bin/sh
# Makes sure the build tools are there. Each argument is CHECK:PACKAGE, where
# CHECK is a command name or an absolute path that must exist. As root the
# missing packages are installed with apt-get; otherwise, or with --check
# first, they are only named.
#   ensure-deps.sh [--check] CHECK:PACKAGE...
install=1
if [ "${1:-}" = "--check" ]; then install=0; shift; fi
missing=""
for pair in "$@"; do
  check=${pair%%:*}
  pkg=${pair#*:}
  case "$check" in
    /*) [ -e "$check" ] && continue ;;
    *) command -v "$check" >/dev/null 2>&1 && continue ;;
  esac
  missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "$install" = 1 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$missing"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
else
  echo "Missing build dependencies:$missing" >&2
  echo "Install them, e.g.: sudo apt-get install$missing" >&2
  exit 1
fi
