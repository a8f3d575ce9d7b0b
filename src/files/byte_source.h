// Bytes read by offset, a piece at a time: a file's content is streamed
// through a buffer of fixed size, whatever the file's size.
#ifndef TKCFG_FILES_BYTE_SOURCE_H_
#define TKCFG_FILES_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

// The size of the pieces that files are streamed in.
constexpr size_t kPiece = 262144;

// Where bytes read from a file go in a buffer, so that they are copied in
// at full speed: some processors copy many times slower when the
// destination stands a few bytes past the source within a page (the two
// addresses alias), and a file's bytes come from the system's pages at the
// file's offsets. A byte placed at an address as far past a kReadAlign
// boundary as its offset is past a multiple of kReadAlign never is.
constexpr size_t kReadAlign = 64;

// The index of `buf` at which byte `at` of a content goes by that rule: less
// than kReadAlign, so a buffer of kReadAlign bytes more than it holds has
// room for it.
inline size_t read_aligned(const char* buf, int64_t at) {
  return static_cast<size_t>(
      (static_cast<uint64_t>(at) - reinterpret_cast<uintptr_t>(buf)) %
      kReadAlign);
}

// One piece of room to read a file into, each read put by read_aligned.
class PieceBuffer {
 public:
  PieceBuffer() : bytes_(kPiece + kReadAlign) {}
  // Room for a piece of bytes read from offset `at`.
  char* for_offset(int64_t at) {
    return bytes_.data() + read_aligned(bytes_.data(), at);
  }

 private:
  std::vector<char> bytes_;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes from `offset`: their count, 0 at the end, -1 with the
  // reason in *err.
  virtual int64_t read_at(int64_t offset, char* buf, size_t n,
                          std::string* err) = 0;
};

// An open file of the seam.
class FileBytes : public ByteSource {
 public:
  FileBytes(FileSystem& fs, int h) : fs_(fs), h_(h) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    return fs_.read_at(h_, offset, buf, n, err);
  }

 private:
  FileSystem& fs_;
  int h_;
};

// Bytes in memory, standing at offset `base` of the content.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes, int64_t base = 0)
      : bytes_(bytes), base_(base) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override;

 private:
  std::string_view bytes_;
  int64_t base_;
};

// Reads up to `n` bytes from `offset`, fewer only where the content ends:
// the count, or -1.
int64_t read_upto(ByteSource& src, int64_t offset, char* buf, size_t n,
                  std::string* err);

// Reads exactly `n` bytes from `offset`, as many reads as it takes; false
// otherwise, with the reason, kChangedMeanwhile when the content ends
// first (the file was cut short while it was read).
bool read_exactly(ByteSource& src, int64_t offset, char* buf, size_t n,
                  std::string* err);

// Whether `a` from `a_offset` and `b` from `b_offset` hold the same `n`
// bytes: *same.
bool same_bytes(ByteSource& a, int64_t a_offset, ByteSource& b,
                int64_t b_offset, int64_t n, bool* same, std::string* err);

// Writes all of `data` at `offset` of the open file `h`, as many writes as
// it takes (a write that takes no byte fails as FileError::kNoSpace). *done
// (when given) gets the count written, also on failure.
bool write_fully(FileSystem& fs, int h, int64_t offset, std::string_view data,
                 std::string* err, size_t* done = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_FILES_BYTE_SOURCE_H_
