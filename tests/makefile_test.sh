#!/bin/sh
# Checks what the Makefile's set-up targets would do (make -n, so nothing
# is built or installed): `make run` asks for the build tools only and
# builds only the program, in a new build directory configured without the
# tests; `make test` asks for everything the tests need; `make install`
# installs a stripped binary.
#
# usage: makefile_test.sh SOURCE_DIR
set -eu

source_dir=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v make >/dev/null 2>&1 || fail "make is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/tkcfg-makefile.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A build directory that does not exist yet, as on a fresh clone.
make -s -n -C "$source_dir" run BUILD="$work/fresh" >"$work/run" 2>&1 ||
  fail "make -n run failed: $(cat "$work/run")"
deps=$(grep 'ensure-deps.sh' "$work/run") || fail "make run checks no tools"
for tool in cmake:cmake g++:g++ ninja:ninja-build; do
  case "$deps" in *"$tool"*) ;; *) fail "make run does not ask for $tool" ;; esac
done
for pkg in libgtest-dev libgmock-dev mandoc groff-base dpkg-dev; do
  case "$deps" in *"$pkg"*) fail "make run asks for $pkg, which only the tests need" ;; esac
done
grep -q -- '-DTKCFG_TESTS=OFF' "$work/run" ||
  fail "make run configures a new build directory with the tests"
grep -q -- "cmake --build $work/fresh .*--target tkcfg" "$work/run" ||
  fail "make run builds more than the program"

make -s -n -C "$source_dir" test BUILD="$work/fresh" >"$work/test" 2>&1 ||
  fail "make -n test failed: $(cat "$work/test")"
for pkg in libgtest-dev libgmock-dev mandoc groff-base dpkg-dev cmake:cmake; do
  grep 'ensure-deps.sh' "$work/test" | grep -q -- "$pkg" ||
    fail "make test does not ask for $pkg"
done
grep -q -- '-DTKCFG_TESTS=ON' "$work/test" ||
  fail "make test does not configure the tests"

make -s -n -C "$source_dir" install BUILD="$work/fresh" >"$work/install" 2>&1 ||
  fail "make -n install failed: $(cat "$work/install")"
grep -q -- 'cmake --install .* --strip' "$work/install" ||
  fail "make install does not strip the binary"

echo "Makefile OK: run builds the program alone, install strips it"
