// The console and file system of the machine the program was built for.
//
// Each platform implements these in a file of its own (posix_native.cc,
// win_native.cc); the build compiles the one that fits, so the entry point
// names no platform.
#ifndef TKCFG_PLATFORM_NATIVE_H_
#define TKCFG_PLATFORM_NATIVE_H_

#include <memory>

#include "platform/platform.h"

namespace tkcfg {

// One each per process, made before the program runs and kept until it
// ends; the console puts the terminal back when it goes.
std::unique_ptr<Console> make_native_console();
std::unique_ptr<FileSystem> make_native_file_system();

// Whether the command line and the standard streams carry UTF-8: a UTF-8
// locale on POSIX, the UTF-8 code page in the Windows console. Otherwise
// texts pass as the bytes they are.
bool command_line_is_utf8();

// For Ctrl-C at a menu: flushes the output, puts the console back and ends
// the process the way the system's own break handling would, so that a
// calling script stops too.
[[noreturn]] void exit_as_interrupted();

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_NATIVE_H_
