#!/bin/sh
# Builds the Debian package from the build tree, checks it with lintian (no
# error, no warning), checks its control fields, its files, its copyright
# file and changelog and the hardening of its binary, unpacks it and runs
# the packaged program for --version and one Q-only session in an empty
# game directory.
#
# usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR
set -eu

build_dir=$1
version=$2
source_dir=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps gzip cmp objdump readelf lintian; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is missing (make deps installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tkcfg-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The package is made in a directory of its own, so that the test leaves
# the build tree's own package (make deb) alone.
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" \
     >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi

arch=$(dpkg --print-architecture)
expected_name="tkcfg_${version}_${arch}.deb"
made=$(cd "$work/out" && ls -- *.deb 2>/dev/null || true)
[ "$made" = "$expected_name" ] ||
  fail "cpack made '$made', expected '$expected_name'"
deb="$work/out/$expected_name"

# --- lintian ----------------------------------------------------------------
# Debian's own checks: any error or warning fails the test, with the tags.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" \
     >"$work/lintian" 2>&1; then
  grep -v 'running with root privileges' "$work/lintian" >&2 || true
  fail "lintian reports errors or warnings"
fi

# --- control fields ---------------------------------------------------------
dpkg-deb --info "$deb" >"$work/info" || fail "dpkg-deb --info failed"

field() {
  dpkg-deb --field "$deb" "$1"
}

check_field() {
  got=$(field "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got', expected '$2'"
}

check_field Package tkcfg
check_field Version "$version"
check_field Architecture "$arch"
check_field Section utils
check_field Priority optional

maintainer=$(field Maintainer)
case "$maintainer" in
  ?*' <'?*@?*'>') ;;
  *) fail "Maintainer '$maintainer' is not 'Name <address>'" ;;
esac

# The summary line and a long description under it.
field Description >"$work/description"
summary=$(sed -n 1p "$work/description")
[ -n "$summary" ] || fail "the package has no short description"
[ "$(wc -l <"$work/description")" -ge 2 ] ||
  fail "the package has no long description"

# Depends comes from dpkg-shlibdeps: the C library, and the C++ runtime
# exactly where the binary links it dynamically (the ordinary build does;
# one configured with TKCFG_STATIC_CXX_RUNTIME has it linked in).
depends=$(field Depends)
dep_names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
echo "$dep_names" | grep -qx -- libc6 || fail "Depends '$depends' lacks libc6"
if objdump -p "$build_dir/tkcfg" | grep -q 'NEEDED *libstdc++'; then
  echo "$dep_names" | grep -qx -- 'libstdc++6' ||
    fail "Depends '$depends' lacks libstdc++6"
elif echo "$dep_names" | grep -qx -- 'libstdc++6'; then
  fail "Depends '$depends' names libstdc++6, which is linked in"
fi

# --- files ------------------------------------------------------------------
# Mode, owner and path of every member, against the whole expected list.
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort \
  >"$work/contents"
LC_ALL=C sort >"$work/contents.expected" <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/tkcfg
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/tkcfg
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/tkcfg/
-rw-r--r-- root/root ./usr/share/doc/tkcfg/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/tkcfg/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/tkcfg/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/tkcfg.1.gz
EOF
if ! cmp -s "$work/contents.expected" "$work/contents"; then
  diff "$work/contents.expected" "$work/contents" >&2 || true
  fail "the package's files differ from the expected list"
fi

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"

# The binary is stripped and hardened as Debian builds packages: a
# position-independent executable, relocations resolved at start and then
# read-only, and the checked (_chk) forms of the C library's string and
# memory calls.
bin="$root/usr/bin/tkcfg"
objdump -t "$bin" 2>&1 | grep -q 'no symbols' ||
  fail "the packaged binary is not stripped"
objdump -f "$bin" | grep -q 'DYNAMIC' || fail "the packaged binary is no PIE"
objdump -p "$bin" >"$work/headers"
grep -q 'RELRO' "$work/headers" || fail "the packaged binary has no RELRO"
readelf -d "$bin" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' ||
  fail "the packaged binary is not linked with -z now"
objdump -T "$bin" | grep -q '_chk' ||
  fail "the packaged binary uses no fortified C library call"

# The changelog is a Debian changelog of this version, compressed like the
# manual page.
changelog="$root/usr/share/doc/tkcfg/changelog.gz"
gzip -dc "$changelog" | sed -n 1p | grep -q "^tkcfg ($version) " ||
  fail "the changelog does not start with version $version"

# The page is the source page, compressed without a name or a time stamp
# (gzip -n: header flags and modification time all zero).
page="$root/usr/share/man/man1/tkcfg.1.gz"
gzip -t "$page" || fail "the packaged manual page is not valid gzip"
gzip -dc "$page" | cmp -s - "$source_dir/man/tkcfg.1" ||
  fail "the packaged manual page is not man/tkcfg.1"
header=$(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n')
[ "$header" = "0000000000" ] ||
  fail "the manual page's gzip header carries a name or a time ($header)"

# The README is the source's, compressed the same way.
readme="$root/usr/share/doc/tkcfg/README.md.gz"
gzip -dc "$readme" | cmp -s - "$source_dir/README.md" ||
  fail "the packaged README is not README.md"
header=$(od -An -tx1 -j3 -N5 "$readme" | tr -d ' \n')
[ "$header" = "0000000000" ] ||
  fail "the README's gzip header carries a name or a time ($header)"

# The bash completion is the source's.
cmp -s "$root/usr/share/bash-completion/completions/tkcfg" \
  "$source_dir/completion/tkcfg" ||
  fail "the packaged bash completion is not completion/tkcfg"

# The copyright file is the source's, in the machine-readable format, and
# its licence text is LICENSE's (from "Permission" on, as a DEP-5
# paragraph: each line indented by one blank, an empty line as " .").
copyright="$root/usr/share/doc/tkcfg/copyright"
cmp -s "$copyright" "$source_dir/cmake/copyright" ||
  fail "the packaged copyright file is not cmake/copyright"
[ "$(sed -n 1p "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file does not start with the DEP-5 Format line"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no Files: *"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no licence"
awk '/^License: Expat$/ { n++; next } n == 2' "$copyright" >"$work/licence"
sed -n '/^Permission/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /' \
  >"$work/licence.expected"
if ! cmp -s "$work/licence.expected" "$work/licence"; then
  diff "$work/licence.expected" "$work/licence" >&2 || true
  fail "the licence in the copyright file differs from LICENSE"
fi

# --- the packaged program -----------------------------------------------------
# The version it reports is the one the menu shows.
got_version=$("$root/usr/bin/tkcfg" --version) ||
  fail "tkcfg --version failed"
[ "$got_version" = "tkcfg ${version%.*}" ] ||
  fail "tkcfg --version says '$got_version', expected 'tkcfg ${version%.*}'"

game="$work/game"
mkdir "$game"
status=0
(cd "$game" && printf q | "$root/usr/bin/tkcfg" >"$work/stdout" 2>"$work/stderr") ||
  status=$?
[ "$status" -eq 0 ] || {
  cat "$work/stderr" >&2
  fail "a Q-only session ended with status $status"
}
[ ! -s "$work/stderr" ] || {
  cat "$work/stderr" >&2
  fail "a Q-only session wrote to standard error"
}
grep -qF "Tamberlyn Tavern Configuration ${version%.*}" "$work/stdout" ||
  fail "the menu does not show version ${version%.*}"

# It left the settings file and its undo record (the first run's save can
# be taken back), nothing else.
files=$(cd "$game" && ls -A | tr '\n' ' ')
[ "$files" = "TKCFG.undo TKL-CFG.DAT " ] ||
  fail "the game directory holds '$files', expected TKCFG.undo and TKL-CFG.DAT"
size=$(wc -c <"$game/TKL-CFG.DAT" | tr -d ' ')
[ "$size" -eq 423 ] || fail "TKL-CFG.DAT is $size bytes, expected 423"

# A new record: the defaults, little-endian, text fields NUL-padded.
zeros() {
  head -c "$1" /dev/zero
}
text() {  # text WIDTH STRING
  printf '%s' "$2"
  zeros $(($1 - ${#2}))
}
{
  zeros 10                        # day, firstrun, tot_days, added, add_path
  printf '\002\000'               # Wizard's rate 2
  zeros 2                         # Arena multiplier 0
  printf '\004\000'               # interest 4
  printf '\020\047\000\000'       # fairy cost 10000
  text 81 'C:\LORD\'              # LORD directory
  zeros $((81 + 81 + 25))         # reserved
  text 81 'C:\LORD\VOVIVI\'       # module directory
  text 30 'Silver Ravens'         # UnderGround password
  zeros 24                        # the six prices
} >"$work/record.expected"
if ! cmp "$work/record.expected" "$game/TKL-CFG.DAT" >&2; then
  od -An -c "$game/TKL-CFG.DAT" >&2
  fail "TKL-CFG.DAT does not hold the default record"
fi

echo "package $expected_name: control fields, files, copyright, --version and a Q-only session OK"
