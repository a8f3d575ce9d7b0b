/*
 * Converts names between UTF-8 and UTF-16 and turns a Windows error code into one line of CP437
 * text, keeping no state between calls.
 */
#include "platform/windows/error.h"

#include "util/cp437.h"

namespace tkcfg {

std::wstring widen(const std::string& utf8) {
  // The conversion call fails on a length of zero, so empty input returns early.
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  // The explicit input length means n counts no terminator: the two bytes of U+00E9 give n = 1.
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      w.data(), n);
  return w;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      s.data(), n, nullptr, nullptr);
  return s;
}

std::string windows_error_text(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, hence LocalFree below; inserts such as %1 stay unexpanded
  // because no arguments are passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  for (DWORD i = 0; i < n; ++i) {
    const int c = unicode_to_cp437(text[i]);
    out.push_back(c >= 0 ? static_cast<char>(c) : '?');
  }
  if (text != nullptr) LocalFree(text);
  // One line in the program's style: no line end, no closing full stop.
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' ||
                          out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  // With no system message n is 0, the loop adds nothing, and the number is reported instead.
  if (out.empty()) out = "Windows error " + std::to_string(code);
  return out;
}

}  // namespace tkcfg
