/*
 * Converts between UTF-8 bytes and code points one character at a time and keeps nothing between
 * calls. The decoder takes the length from the lead byte, gathers six bits from each byte after it
 * and judges the value last; the encoder picks the length from the value alone.
 */
#include "util/utf8.h"

namespace tkcfg {

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

size_t decode_utf8(std::string_view bytes, char32_t* cp) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const size_t n = utf8_length(lead);
  if (n == 0 || n > bytes.size()) return 0;
  // Indexed by the length, the mask strips the length bits of the lead byte: C3 A4 gives 0xC3 &
  // 0x1F = 3, then 3 * 64 + 0x24 = 0xE4.
  static constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = lead & kLeadBits[n];
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (!utf8_continues(b)) return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 passes the byte tests but gives 0, less than the 0x800 a three-byte form must reach.
  // *cp is not written then.
  if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  *cp = c;
  return n;
}

void append_utf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tkcfg
