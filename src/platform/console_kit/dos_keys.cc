/*
 * Builds the bytes of the key stream: an extended key as a pair, a typed character as one CP437
 * byte, with Alt codes worked out from a key's place in its keyboard row.
 */
#include "platform/console_kit/dos_keys.h"

#include <string_view>

#include "util/cp437.h"

namespace tkcfg {

void append_extended_key(unsigned char scan_code, std::string* out) {
  out->push_back('\0');
  out->push_back(static_cast<char>(scan_code));
}

unsigned char alt_scan_code(char c) {
  // The letters by the rows of the PC keyboard, each row's codes in a run.
  static constexpr struct {
    // The order matters, as a key's position is added to `first`: '0' stands last, so it gets 0x78
    // + 9 = 0x81.
    std::string_view keys;
    unsigned char first;
  } kRows[] = {{"qwertyuiop", 0x10},
               {"asdfghjkl", 0x1E},
               {"zxcvbnm", 0x2C},
               {"1234567890", 0x78}};
  const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  for (const auto& row : kRows) {
    const size_t at = row.keys.find(lower);
    // 'D' is looked up as 'd', at 2 in its row: 0x1E + 2 = 0x20.
    if (at != std::string_view::npos)
      return static_cast<unsigned char>(row.first + at);
  }
  return 0;
}

void append_typed_character(char32_t cp, std::string* out) {
  const int c = unicode_to_cp437(cp);
  if (c >= 0) out->push_back(static_cast<char>(c));
}

}  // namespace tkcfg
