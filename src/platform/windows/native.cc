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
#include <cwchar>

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
  DWORD mode = 0;
  return CommandLineText{
      true, GetConsoleOutputCP() == CP_UTF8,
      GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0};
}

const char* help_switch() { return "/?"; }

// A console that only this process uses was made for it, and closes with
// it: the Explorer's double-click, a shortcut. Standard input and output
// redirected mean a caller that reads them, never a window left to close.
// The key is read with the line input and echo turned off for it, and the
// console's mode put back after.
void hold_window_before_exit() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD in_mode = 0, out_mode = 0;
  if (!GetConsoleMode(in, &in_mode) || !GetConsoleMode(out, &out_mode)) return;
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  static const wchar_t kPrompt[] = L"\r\nPress any key to close this window.";
  DWORD done = 0;
  WriteConsoleW(out, kPrompt, static_cast<DWORD>(wcslen(kPrompt)), &done,
                nullptr);
  SetConsoleMode(
      in, in_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(in);  // keys typed ahead are not the answer
  for (;;) {
    INPUT_RECORD r;
    DWORD n = 0;
    if (!ReadConsoleInputW(in, &r, 1, &n) || n == 0) break;
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) break;
  }
  SetConsoleMode(in, in_mode);
}

void exit_as_interrupted() { WinConsole::exit_as_interrupted(); }

}  // namespace tkcfg
