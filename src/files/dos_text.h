// The end of a DOS text file: a file may be closed by Ctrl-Z bytes, the
// end-of-file mark, and what follows the text's last byte before them is
// no text. The one rule for where the text ends, and for where an append
// begins.
#ifndef TKCFG_FILES_DOS_TEXT_H_
#define TKCFG_FILES_DOS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/byte_source.h"

namespace tkcfg {

// Ctrl-Z: DOS's end-of-file mark.
constexpr char kCtrlZ = 0x1A;

// Where the text of `bytes` ends: before the Ctrl-Z marks at their very
// end.
size_t text_end(std::string_view bytes);

// The same for a content of `size` bytes, read from its end a piece at a
// time: *end.
bool text_end_of(ByteSource& src, int64_t size, int64_t* end, std::string* err);

// What an append keeps of the content ending in `old`: it writes over one
// final Ctrl-Z, so that the mark does not stand before the new lines.
std::string_view kept_by_append(std::string_view old);

}  // namespace tkcfg

#endif  // TKCFG_FILES_DOS_TEXT_H_
