#include "util/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "util/utf8.h"

namespace tkcfg {
namespace {

// Glyphs of bytes 0x80..0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Glyphs of bytes 0x00..0x1F (0x00 itself stays 0).
constexpr char16_t kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

constexpr char32_t kHouse = 0x2302;  // byte 0x7F

// (code point, byte) for 0x7F..0xFF, sorted by code point, built once.
using ReverseTable = std::array<std::pair<char32_t, unsigned char>, 129>;

const ReverseTable& reverse_table() {
  // A function-local static is built on the first call, and the language makes that safe when
  // threads race to it.
  static const ReverseTable table = [] {
    ReverseTable t{};
    t[0] = {kHouse, 0x7F};
    for (size_t i = 0; i < 128; ++i) {
      t[i + 1] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
    }
    // The glyphs stand in byte order, not code point order (0x80 is U+00C7, 0x82 is U+00E9, 0x83
    // is U+00E2), and the binary search in unicode_to_cp437 needs them ascending.
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return kHouse;
  return kHigh[byte - 0x80];
}

char32_t cp437_glyph(unsigned char byte) {
  if (byte < 0x20) return kLow[byte];
  return cp437_to_unicode(byte);
}

std::string cp437_text_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // 0x7F is left out of the plain range because its glyph is the house, U+2302.
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      append_utf8(&out, cp437_glyph(b));
    }
  }
  return out;
}

// The result stays in code page 437 and keeps its length, one '?' for each control byte.
std::string cp437_text_masked(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (is_control_byte(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  // Box drawing, the bulk of a screen, takes three bytes a glyph.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Unlike cp437_text_to_utf8, control bytes pass through, so ESC sequences and line ends keep
    // working.
    if (b < 0x7F) {
      out.push_back(c);
    } else {
      append_utf8(&out, cp437_to_unicode(b));
    }
  }
  return out;
}

// Returns -1 for a code point without a byte. That includes U+007F, whose byte stands for the
// house, and the glyphs of bytes 0x01 to 0x1F, which are not in the table.
int unicode_to_cp437(char32_t cp) {
  if (cp < 0x7F) return static_cast<int>(cp);
  const ReverseTable& t = reverse_table();
  auto it = std::lower_bound(t.begin(), t.end(), cp,
                             [](const std::pair<char32_t, unsigned char>& e,
                                char32_t c) { return e.first < c; });
  // lower_bound gives the first entry not below cp, which may be a different character.
  if (it == t.end() || it->first != cp) return -1;
  return it->second;
}

bool utf8_to_cp437(std::string_view utf8, std::string* out) {
  out->clear();
  while (!utf8.empty()) {
    char32_t cp;
    const size_t n = decode_utf8(utf8, &cp);
    if (n == 0) return false;
    const int byte = unicode_to_cp437(cp);
    if (byte < 0) return false;
    out->push_back(static_cast<char>(byte));
    utf8.remove_prefix(n);
  }
  return true;
}

}  // namespace tkcfg
