/*
 * Gathers a byte stream into 32-byte blocks and gives each of four lanes one 8-byte word of every
 * full block; value() then folds the length, the lanes and the leftover bytes into one number. A
 * partial block waits in pending_ for the next add, so the cuts between pieces do not show in the
 * result. value() changes no state, so adding may go on after it. The functions at the end feed a
 * range of a ByteSource through the same sum.
 */
#include "files/checksum.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tkcfg {

namespace {

uint64_t load_le64(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

// Whether the machine keeps its words least significant byte first, so a
// word can be loaded as it stands.
bool little_endian() {
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Both ways give the same number, so sums agree between machines of either byte order; memcpy lets
// `p` be unaligned.
uint64_t load_word(const unsigned char* p, bool as_stored) {
  if (!as_stored) return load_le64(p);
  uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// `r` must be 1 to 63, as a shift by 64 is undefined; value() passes 1, 8, 15 and 22.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t lane(uint64_t h, uint64_t word) {
  h += word * 0xC2B2AE3D27D4EB4Full;
  return rotl(h, 31) * 0x9E3779B185EBCA87ull;
}

uint64_t finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

void Checksum::mix(const unsigned char* block) {
  for (size_t k = 0; k < 4; ++k)
    lanes_[k] = lane(lanes_[k], load_le64(block + 8 * k));
}

void Checksum::add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  length_ += n;
  if (pending_count_ > 0) {
    // With 20 bytes pending and 50 added, 12 fill the block; of the 38 left, 32 are mixed below
    // and 6 become pending.
    const size_t take =
        n < kBlock - pending_count_ ? n : kBlock - pending_count_;
    std::memcpy(pending_ + pending_count_, p, take);
    pending_count_ += take;
    p += take;
    n -= take;
    if (pending_count_ < kBlock) return;
    mix(pending_);
    pending_count_ = 0;
  }
  if (n >= kBlock) {
    // The lanes stay in registers over a run of blocks.
    const bool as_stored = little_endian();
    uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
    for (; n >= kBlock; n -= kBlock, p += kBlock) {
      a = lane(a, load_word(p, as_stored));
      b = lane(b, load_word(p + 8, as_stored));
      c = lane(c, load_word(p + 16, as_stored));
      d = lane(d, load_word(p + 24, as_stored));
    }
    lanes_[0] = a;
    lanes_[1] = b;
    lanes_[2] = c;
    lanes_[3] = d;
  }
  std::memcpy(pending_, p, n);
  pending_count_ = n;
}

uint64_t Checksum::value() const {
  uint64_t h = length_;
  for (int k = 0; k < 4; ++k)
    h = lane(h ^ lanes_[k], rotl(lanes_[k], 7 * k + 1));
  // Zero padding alone would make "a" and "a" plus a NUL alike; the length that `h` started from
  // tells them apart.
  unsigned char last[kBlock] = {};
  std::memcpy(last, pending_, pending_count_);
  for (size_t k = 0; k < kBlock; k += 8) h = lane(h, load_le64(last + k));
  return finish(h);
}

bool add_bytes(ByteSource& src, int64_t from, int64_t to, Checksum* sum,
               std::string* err) {
  PieceBuffer buf;
  for (int64_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(to - at, kPiece));
    char* piece = buf.for_offset(at);
    // On a failed read the pieces before it stay in *sum.
    if (!read_exactly(src, at, piece, want, err)) return false;
    sum->add(std::string_view(piece, want));
    at += static_cast<int64_t>(want);
  }
  return true;
}

bool checksum_of(ByteSource& src, int64_t from, int64_t to, uint64_t* value,
                 std::string* err) {
  Checksum sum;
  if (!add_bytes(src, from, to, &sum, err)) return false;
  *value = sum.value();
  return true;
}

}  // namespace tkcfg
