#include "files/checksum.h"

namespace tkcfg {

namespace {

uint64_t load_le64(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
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

void Checksum::mix(uint64_t word) {
  h_ ^= word * 0x87C37B91114253D5ull;
  h_ = (h_ << 31) | (h_ >> 33);
  h_ = h_ * 0x4CF5AD432745937Full + 0x52DCE729ull;
}

void Checksum::add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  length_ += n;
  while (pending_count_ > 0 && pending_count_ < 8 && n > 0) {
    pending_[pending_count_++] = *p++;
    --n;
  }
  if (pending_count_ == 8) {
    mix(load_le64(pending_));
    pending_count_ = 0;
  }
  for (; n >= 8; n -= 8, p += 8) mix(load_le64(p));
  while (n-- > 0) pending_[pending_count_++] = *p++;
}

uint64_t Checksum::value() const {
  Checksum c = *this;
  unsigned char last[8] = {};
  for (size_t i = 0; i < c.pending_count_; ++i) last[i] = c.pending_[i];
  c.mix(load_le64(last));
  c.mix(length_);
  return finish(c.h_);
}

}  // namespace tkcfg
