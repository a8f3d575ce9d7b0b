// The POSIX terminal and file system.
#include "platform/native.h"

#include "platform/posix/console.h"
#include "platform/posix/fs.h"

namespace tkcfg {

std::unique_ptr<Console> make_native_console() {
  return std::make_unique<PosixConsole>();
}

std::unique_ptr<FileSystem> make_native_file_system() {
  return std::make_unique<PosixFileSystem>();
}

bool command_line_is_utf8() { return charset_is_utf8(); }

void exit_as_interrupted() { PosixConsole::exit_as_interrupted(); }

}  // namespace tkcfg
