// The Windows console and file system, and the console control handler.
#include "platform/native.h"

// windows.h first: shellapi.h needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/windows/console.h"
#include "platform/windows/error.h"
#include "platform/windows/fs.h"

namespace tkcfg {
namespace {

// Ctrl-Break, and Ctrl-C while the console is not being read raw (input
// redirected), end the program as the system's break would; so do closing
// the window, logging off and shutting down. The handler runs on a thread
// of its own: it waits for a change to a file in progress to end, puts the
// console back, and ends the process.
BOOL WINAPI on_console_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      if (WinConsole::ctrl_c_event_as_key()) return TRUE;
      [[fallthrough]];
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      WinFileSystem::wait_for_change();
      WinConsole::restore_console();
      ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    default:
      return FALSE;
  }
}

// What the program prints through the C library (the help, the version,
// the one-line messages on standard error) goes out as it is, lines ended
// by LF as on every other system, not translated to CR LF. Set before main
// runs, since options are answered before anything else is made.
const bool g_binary_standard_streams = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

std::unique_ptr<Console> make_native_console() {
  SetConsoleCtrlHandler(on_console_control, TRUE);
  return std::make_unique<WinConsole>();
}

std::unique_ptr<FileSystem> make_native_file_system() {
  return std::make_unique<WinFileSystem>();
}

std::vector<std::string> command_line_arguments(int argc, char* argv[]) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

CommandLineText command_line_text() {
  return CommandLineText{true, GetConsoleOutputCP() == CP_UTF8};
}

void exit_as_interrupted() { WinConsole::exit_as_interrupted(); }

}  // namespace tkcfg
