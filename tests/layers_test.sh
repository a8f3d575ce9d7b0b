#!/bin/sh
# tests/layers_test.sh SOURCE_DIR
#
# The rooms of src/ include one another one way only, from the menus down
# to the seam: each room may include its own headers and those of the rooms
# listed for it here, nothing else. The same rules are written out in each
# room's README.md. The file layer's tests keep to that room too.
src=${1:?usage: layers_test.sh SOURCE_DIR}/src
tests=$1/tests

# The rooms a room may include, besides itself. platform/ is the seam
# (platform.h, native.h, reasons.h); its implementations live in posix/ and
# windows/, which nothing but they include, with console_kit/ beneath them.
allowed() {
  case $1 in
    # The program's two faces, the menus and the commands, and what they
    # share.
    app | app/menus)
      echo "app app/menus app/commands config hostfiles screen files util platform" ;;
    # The commands draw nothing: what the steps came to becomes lines for
    # standard error (commands/messages.*), never a screen.
    app/commands) echo "app app/commands config hostfiles files util platform" ;;
    # The record and the host files return what happened and draw nothing:
    # never the screen.
    config) echo "files util platform" ;;
    # The host files take the values they need as plain parameters; the
    # record and the host files never include each other, but for the one
    # list of the program's file names (single_header below).
    hostfiles) echo "files util platform" ;;
    screen) echo "util platform" ;;
    files) echo "util platform" ;;
    util) echo "" ;;
    platform) echo "" ;;
    # What only the platform consoles build on.
    platform/console_kit) echo "util" ;;
    platform/posix | platform/windows) echo "platform platform/console_kit util" ;;
    *) echo "?" ;;
  esac
}

# A header of another room that a room may include without the rest of it.
single_header() {
  [ "$1" = hostfiles ] && [ "$2" = config/program_files.h ]
}

status=0
for file in $(cd "$src" && find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort); do
  room=$(dirname "$file")
  rules=$(allowed "$room")
  if [ "$rules" = "?" ]; then
    echo "$file: $room is no room of the house"
    status=1
    continue
  fi
  for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$src/$file"); do
    to=$(dirname "$header")
    [ "$to" = "$room" ] && continue
    single_header "$room" "$header" && continue
    ok=no
    for r in $rules; do [ "$to" = "$r" ] && ok=yes; done
    if [ $ok = no ]; then
      echo "$file includes $header: $room may include only: ${rules:-nothing}"
      status=1
    fi
  done
done
# tests/files/ tests the file layer alone, on the fakes of support/; a test
# that needs the record, the host files or the program is a whole run's,
# in tests/program/.
for file in $(cd "$tests/files" && find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort); do
  for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$tests/files/$file"); do
    case $(dirname "$header") in
      files | platform | util | support) ;;
      *)
        echo "tests/files/$file includes $header: the file layer's tests may include only files, platform, util and support"
        status=1
        ;;
    esac
  done
done
[ $status = 0 ] && echo "every include runs down the layers"
exit $status
