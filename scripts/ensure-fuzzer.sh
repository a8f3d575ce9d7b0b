#!/bin/sh
# scripts/ensure-fuzzer.sh [CXX]  (make fuzz)
#
# Makes sure CXX (default clang++) can link a libFuzzer target: asks the
# compiler itself, so that any clang version and runtime layout will do. As
# root the missing runtime package of that clang is installed with apt-get;
# otherwise it is named.
cxx=${1:-clang++}
here=$(dirname "$0")
"$here/ensure-deps.sh" "$cxx:clang" || exit 1

probe=$(mktemp -d "${TMPDIR:-/tmp}/tkcfg-fuzzer.XXXXXX") || exit 1
trap 'rm -rf "$probe"' EXIT
links() {
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
    >"$probe/probe.cc"
  "$cxx" -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" 2>"$probe/log"
}
links && exit 0

if ! "$cxx" --version 2>/dev/null | grep -qi clang; then
  echo "$cxx is not clang; libFuzzer needs clang: make fuzz FUZZ_CXX=clang++" >&2
  exit 1
fi
# Debian and Ubuntu ship the runtime of clang N as libclang-rt-N-dev.
major=$("$cxx" -dumpversion 2>/dev/null | cut -d. -f1)
pkg=libclang-rt-$major-dev
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 &&
   apt-cache show "$pkg" >/dev/null 2>&1; then
  echo "Installing: $pkg"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg"
  links && exit 0
fi
echo "$cxx cannot link with -fsanitize=fuzzer:" >&2
cat "$probe/log" >&2
echo "Install clang's libFuzzer runtime (e.g. sudo apt-get install $pkg)," >&2
echo "or name another compiler: make fuzz FUZZ_CXX=clang++-N" >&2
exit 1
