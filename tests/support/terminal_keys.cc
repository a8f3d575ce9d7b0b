/*
 * Feeds a string of terminal bytes to KeyDecoder from memory, so no read waits, and collects its
 * keys until decode() returns false.
 */
#include "support/terminal_keys.h"

#include "platform/console_kit/key_decoder.h"

namespace tkcfg {
namespace test {

namespace {

class Burst : public KeySource {
 public:
  explicit Burst(std::string_view bytes) : bytes_(bytes) {}
  int next(int) override {
    if (pos_ >= bytes_.size()) return kEnd;
    // Bytes from 0x80 up stay positive where char is signed: 0xE9 gives 233, not -23.
    return static_cast<unsigned char>(bytes_[pos_++]);
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::string terminal_keys(std::string_view sent) {
  Burst burst(sent);
  KeyDecoder decoder(&burst, KeyDecoderOptions{});
  std::string keys;
  while (decoder.decode(&keys)) {
  }
  return keys;
}

}  // namespace test
}  // namespace tkcfg
