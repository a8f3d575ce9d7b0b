/*
 * Turns single reads and writes, which may move fewer bytes than asked, into whole ones. read_upto
 * repeats a source's read_at, read_exactly makes a short count an error, and same_bytes compares
 * two contents through it; write_fully is the matching loop for writing.
 */
#include "files/byte_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tkcfg {

int64_t MemoryBytes::read_at(int64_t offset, char* buf, size_t n,
                             std::string*) {
  // Tested before the subtraction, whose negative result would become a huge size_t. With base_
  // 100 and 10 bytes held, offset 99 gives 0 and offset 105 at most 5 bytes.
  if (offset < base_) return 0;
  const size_t at = static_cast<size_t>(offset - base_);
  if (at >= bytes_.size()) return 0;
  const size_t count = std::min(n, bytes_.size() - at);
  std::memcpy(buf, bytes_.data() + at, count);
  return static_cast<int64_t>(count);
}

int64_t read_upto(ByteSource& src, int64_t offset, char* buf, size_t n,
                  std::string* err) {
  size_t got = 0;
  while (got < n) {
    const int64_t r = src.read_at(offset + static_cast<int64_t>(got), buf + got,
                                  n - got, err);
    // A failure after earlier reads succeeded gives -1 too: the count so far is dropped, though
    // buf already holds those bytes.
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

bool read_exactly(ByteSource& src, int64_t offset, char* buf, size_t n,
                  std::string* err) {
  const int64_t got = read_upto(src, offset, buf, n, err);
  if (got < 0) return false;
  if (static_cast<size_t>(got) < n) {
    *err = kChangedMeanwhile;  // cut short by another program
    return false;
  }
  return true;
}

bool same_bytes(ByteSource& a, int64_t a_offset, ByteSource& b,
                int64_t b_offset, int64_t n, bool* same, std::string* err) {
  PieceBuffer x, y;
  *same = true;
  for (int64_t done = 0; done < n;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(n - done, kPiece));
    char* from_a = x.for_offset(a_offset + done);
    char* from_b = y.for_offset(b_offset + done);
    if (!read_exactly(a, a_offset + done, from_a, want, err) ||
        !read_exactly(b, b_offset + done, from_b, want, err))
      return false;
    if (std::memcmp(from_a, from_b, want) != 0) {
      *same = false;
      // A difference is a successful answer; false means a failed read, and *same is then still
      // true and tells nothing.
      return true;
    }
    done += static_cast<int64_t>(want);
  }
  return true;
}

bool write_fully(FileSystem& fs, int h, int64_t offset, std::string_view data,
                 std::string* err, size_t* done_out) {
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    const int64_t n = fs.write_at(h, offset + static_cast<int64_t>(done),
                                  data.data() + done, data.size() - done, err);
    // A count of 0 must end the loop too, or it would retry at the same offset forever.
    if (n <= 0) {
      if (n == 0) *err = fs.error_text(FileError::kNoSpace);
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (done_out) *done_out = done;
  return ok;
}

}  // namespace tkcfg
