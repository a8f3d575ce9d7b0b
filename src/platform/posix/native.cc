// The POSIX terminal and file system.
#include "platform/native.h"

#include <unistd.h>

#include "platform/posix/console.h"
#include "platform/posix/fs.h"
#include "platform/posix/signals.h"

namespace tkcfg {

std::unique_ptr<Console> make_native_console() {
  return std::make_unique<PosixConsole>();
}

std::unique_ptr<FileSystem> make_native_file_system() {
  // Must come before the first write through the file system; the setting is process-wide and
  // outlasts the object returned.
  ignore_file_size_signal();
  return std::make_unique<PosixFileSystem>();
}

std::vector<std::string> command_line_arguments(int argc, char* argv[]) {
  // The range stops before the null pointer that ends argv, so an argc of 0 gives an empty list.
  return std::vector<std::string>(argv, argv + argc);
}

CommandLineText command_line_text() {
  const bool utf8 = charset_is_utf8();
  return CommandLineText{utf8, utf8, isatty(STDOUT_FILENO) == 1};
}

const char* help_switch() { return ""; }

void hold_window_before_exit() {}

void exit_as_interrupted() { PosixConsole::exit_as_interrupted(); }

}  // namespace tkcfg
