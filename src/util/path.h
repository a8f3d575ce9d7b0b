// File paths as the program forms them: '/'-separated, relative to the
// current directory unless they start with '/'; and the one naming rule
// for temporary files.
#ifndef TKCFG_UTIL_PATH_H_
#define TKCFG_UTIL_PATH_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tkcfg {

// "dir/sub/" of "dir/sub/NAME"; empty for a plain name.
std::string directory_of(std::string_view path);
// "NAME" of "dir/sub/NAME".
std::string base_of(std::string_view path);

// The temporary file number `n` for a rewrite of `target`: beside it, so
// that the rename never crosses file systems, hidden, and recognisable as
// this program's: "dir/.NAME.tkcfg-N".
std::string temporary_name(std::string_view target, uint64_t n);
// True when `path` is a temporary_name() of `target`, any number.
bool is_temporary_for(std::string_view path, std::string_view target);

}  // namespace tkcfg

#endif  // TKCFG_UTIL_PATH_H_
