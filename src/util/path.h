// File paths as the program forms them: '/'-separated, relative to the
// current directory unless they start with '/'.
#ifndef TKCFG_UTIL_PATH_H_
#define TKCFG_UTIL_PATH_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tkcfg {

// "dir/sub/" of "dir/sub/NAME"; empty for a plain name.
std::string directory_of(std::string_view path);

}  // namespace tkcfg

#endif  // TKCFG_UTIL_PATH_H_
