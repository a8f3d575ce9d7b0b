// Small text helpers that every layer uses.
#ifndef TKCFG_UTIL_TEXT_H_
#define TKCFG_UTIL_TEXT_H_

#include <string>
#include <string_view>

namespace tkcfg {

// printf-style formatting into a string of any length.
std::string strprintf(const char* fmt, ...)
    __attribute__((format(printf, 1, 2)));

// Compares as DOS compares file names: ASCII letters without regard to
// case, every other byte as it is.
bool same_ignoring_case(std::string_view a, std::string_view b);

}  // namespace tkcfg

#endif  // TKCFG_UTIL_TEXT_H_
