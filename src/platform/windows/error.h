// Windows' texts and names in the program's terms.
#ifndef TKCFG_PLATFORM_WINDOWS_ERROR_H_
#define TKCFG_PLATFORM_WINDOWS_ERROR_H_

#include <windows.h>

#include <string>

namespace tkcfg {

// The system's reason for `code` (FormatMessageW), in CP437 like every
// text of the program: one line, without the closing full stop.
std::string windows_error_text(DWORD code);

// UTF-8 names and the system's UTF-16 ones.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_WINDOWS_ERROR_H_
