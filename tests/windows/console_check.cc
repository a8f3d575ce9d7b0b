// Runs a program in this console and writes to REPORT the console's input
// and output modes before and after, and the program's exit status:
//   console_check.exe REPORT PROGRAM [ARGUMENTS...]
// A break typed for the program must not end this process too, so it
// handles Ctrl-C and Ctrl-Break itself (a handler, unlike the ignore flag,
// is not inherited by the program).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL WINAPI keep_running(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

std::string mode_of(const wchar_t* device) {
  HANDLE h = CreateFileW(device, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool ok = h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "0x%04lx", static_cast<unsigned long>(mode));
  return text;
}

std::string modes() {
  return "input " + mode_of(L"CONIN$") + " output " + mode_of(L"CONOUT$");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: console_check REPORT PROGRAM [ARGS...]\n");
    return 2;
  }
  SetConsoleCtrlHandler(keep_running, TRUE);
  std::wstring command;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command += L' ';
    command += L'"';
    command += argv[i];
    command += L'"';
  }
  const std::string before = modes();
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  DWORD status = 0xFFFFFFFF;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  const std::string after = modes();
  FILE* report = _wfopen(argv[1], L"wb");
  if (report == nullptr) return 2;
  std::fprintf(report, "before %s\nstatus 0x%08lx\nafter %s\n", before.c_str(),
               static_cast<unsigned long>(status), after.c_str());
  std::fclose(report);
  return 0;
}
