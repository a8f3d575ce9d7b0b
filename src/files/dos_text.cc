/*
 * Finds where the closing Ctrl-Z bytes begin, in memory or reading backwards from the end, and
 * what an append keeps.
 */
#include "files/dos_text.h"

#include <algorithm>
#include <vector>

namespace tkcfg {

size_t text_end(std::string_view bytes) {
  const size_t last = bytes.find_last_not_of(kCtrlZ);
  return last == std::string_view::npos ? 0 : last + 1;
}

bool text_end_of(ByteSource& src, int64_t size, int64_t* end,
                 std::string* err) {
  PieceBuffer buf;
  *end = size;
  while (*end > 0) {
    const int64_t from =
        std::max<int64_t>(0, *end - static_cast<int64_t>(kPiece));
    char* to = buf.for_offset(from);
    const int64_t n =
        src.read_at(from, to, static_cast<size_t>(*end - from), err);
    if (n < 0) return false;
    // Without this return, a read that gives nothing would leave *end as it is and loop forever.
    if (n == 0) return true;
    const std::string_view piece(to, static_cast<size_t>(n));
    const size_t kept = text_end(piece);
    *end -= static_cast<int64_t>(piece.size() - kept);
    if (kept > 0) return true;
  }
  return true;
}

// Of "ab" and two marks, three bytes stay, where text_end gives 2.
std::string_view kept_by_append(std::string_view old) {
  if (!old.empty() && old.back() == kCtrlZ) old.remove_suffix(1);
  return old;
}

}  // namespace tkcfg
