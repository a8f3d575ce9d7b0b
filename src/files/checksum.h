// A 64-bit checksum of a byte stream, the same however the stream is cut
// into pieces: for telling whether a file still holds what it held, and
// whether a rollback file is whole.
#ifndef TKCFG_FILES_CHECKSUM_H_
#define TKCFG_FILES_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tkcfg {

class Checksum {
 public:
  void add(std::string_view bytes);
  // Of every byte added so far, and of their count.
  uint64_t value() const;
  uint64_t length() const { return length_; }

 private:
  void mix(uint64_t word);

  uint64_t h_ = 0x9E3779B97F4A7C15ull;
  uint64_t length_ = 0;
  unsigned char pending_[8] = {};
  size_t pending_count_ = 0;
};

}  // namespace tkcfg

#endif  // TKCFG_FILES_CHECKSUM_H_
