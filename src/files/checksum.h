// A 64-bit checksum of a byte stream, the same however the stream is cut
// into pieces: for telling whether a file still holds what it held, and
// whether a rollback file is whole. Four lanes of 8 bytes each, so that a
// big file is checksummed at the speed it is read.
#ifndef TKCFG_FILES_CHECKSUM_H_
#define TKCFG_FILES_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/byte_source.h"

namespace tkcfg {

class Checksum {
 public:
  void add(std::string_view bytes);
  // Of every byte added so far, and of their count.
  uint64_t value() const;
  uint64_t length() const { return length_; }

 private:
  static constexpr size_t kBlock = 32;
  void mix(const unsigned char* block);

  uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                        0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
  uint64_t length_ = 0;
  unsigned char pending_[kBlock] = {};
  size_t pending_count_ = 0;
};

// Adds the bytes of `src` from `from` to `to` to *sum.
bool add_bytes(ByteSource& src, int64_t from, int64_t to, Checksum* sum,
               std::string* err);
// The checksum of `src` from `from` to `to`: *value.
bool checksum_of(ByteSource& src, int64_t from, int64_t to, uint64_t* value,
                 std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_CHECKSUM_H_
