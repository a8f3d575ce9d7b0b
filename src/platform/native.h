// The console and file system of the machine the program was built for.
//
// Each platform implements these in a file of its own (posix/native.cc,
// windows/native.cc); the build compiles the one that fits, so the entry
// point names no platform.
#ifndef TKCFG_PLATFORM_NATIVE_H_
#define TKCFG_PLATFORM_NATIVE_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

// One each per process, made before the program runs and kept until it
// ends; the console puts the terminal back when it goes.
std::unique_ptr<Console> make_native_console();
std::unique_ptr<FileSystem> make_native_file_system();

// The program's arguments, argv[0] first. On POSIX as they are; on
// Windows taken from the wide command line as UTF-8, so that names and
// values outside the ANSI code page arrive whole.
std::vector<std::string> command_line_arguments(int argc, char* argv[]);

// Which texts of a command carry UTF-8. Otherwise they pass as the bytes
// they are.
struct CommandLineText {
  bool arguments_utf8 = false;  // a UTF-8 locale; always on Windows
  bool output_utf8 = false;     // a UTF-8 locale; the console's code page
                                // 65001 on Windows
  // Standard output is a terminal (a console window on Windows), which
  // acts on the control bytes it is sent.
  bool output_terminal = false;
};
CommandLineText command_line_text();

// The platform's own word for asking a program for its help, besides -h
// and --help: "/?" on Windows; empty elsewhere.
const char* help_switch();

// Called last, on every way out: on Windows, when the program is the only
// process of its console window (started from the Explorer, say), it asks
// for a key before the window closes, so that its last screen or message
// can be read. Elsewhere, and in a window that a shell keeps open, nothing.
void hold_window_before_exit();

// For Ctrl-C at a menu: flushes the output, puts the console back and ends
// the process the way the system's own break handling would, so that a
// calling script stops too.
[[noreturn]] void exit_as_interrupted();

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_NATIVE_H_
