/*
 * Checks decode_utf8 on sequences at and just past the limits of UTF-8, and holds utf8_length to
 * the same length for the lead byte of each one accepted.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tkcfg {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  size_t length;  // what decode_utf8 takes; 0: no character
  char32_t cp;    // the character, when there is one
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.bytes);
}

class DecodeUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8, TakesOneWholeCharacterOrNone) {
  const Utf8Case& c = GetParam();
  // No sequence decodes to this value, so a write to cp shows even where the case's own cp is 0.
  char32_t cp = 0xFFFFFFFF;
  EXPECT_EQ(decode_utf8(c.bytes, &cp), c.length);
  if (c.length > 0) {
    EXPECT_EQ(cp, c.cp);
    // The lead byte alone says how long the character is.
    EXPECT_EQ(utf8_length(static_cast<unsigned char>(c.bytes[0])), c.length);
  } else {
    EXPECT_EQ(cp, 0xFFFFFFFF) << "no character, and *cp untouched";
  }
}

// E2 95 94 carries 2, 0x15 and 0x14, so it decodes to 0x2000 + 0x540 + 0x14 = 0x2554. C1 A1 would
// carry 0x61, which fits in one byte, so it is refused as overlong.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeUtf8,
    ::testing::Values(
        Utf8Case{"ascii", "a", 1, U'a'},
        Utf8Case{"nul", std::string(1, '\0'), 1, 0},
        Utf8Case{"two_bytes_lowest", "\xc2\x80", 2, 0x80},
        Utf8Case{"two_bytes", "\xc3\xa9", 2, 0xE9},
        Utf8Case{"two_bytes_highest", "\xdf\xbf", 2, 0x7FF},
        Utf8Case{"three_bytes_lowest", "\xe0\xa0\x80", 3, 0x800},
        Utf8Case{"three_bytes", "\xe2\x95\x94", 3, 0x2554},
        Utf8Case{"before_the_surrogates", "\xed\x9f\xbf", 3, 0xD7FF},
        Utf8Case{"after_the_surrogates", "\xee\x80\x80", 3, 0xE000},
        Utf8Case{"four_bytes_lowest", "\xf0\x90\x80\x80", 4, 0x10000},
        Utf8Case{"four_bytes_highest", "\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
        Utf8Case{"only_the_first_is_taken", "\xc3\xa9z", 2, 0xE9},
        Utf8Case{"empty", "", 0, 0}, Utf8Case{"cut_short", "\xe2\x95", 0, 0},
        Utf8Case{"lead_without_continuation", "\xc3\x28", 0, 0},
        Utf8Case{"continuation_without_lead", "\x80", 0, 0},
        Utf8Case{"overlong_two", "\xc1\xa1", 0, 0},
        Utf8Case{"overlong_three", "\xe0\x80\xa1", 0, 0},
        Utf8Case{"overlong_four", "\xf0\x8f\xbf\xbf", 0, 0},
        Utf8Case{"surrogate", "\xed\xa0\x80", 0, 0},
        Utf8Case{"past_u10ffff", "\xf4\x90\x80\x80", 0, 0},
        Utf8Case{"never_a_lead_f5", "\xf5\x80\x80\x80", 0, 0},
        Utf8Case{"never_a_lead_ff", "\xff", 0, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Utf8Length, BytesNoCharacterBeginsWith) {
  // 80 to BF are continuation bytes, and C0 and C1 could begin only overlong forms of values below
  // 0x80.
  for (int b = 0x80; b <= 0xC1; ++b)
    EXPECT_EQ(utf8_length(static_cast<unsigned char>(b)), 0u) << b;
  // F5 and up would pass U+10FFFF: 5 << 18 is already 0x140000. The counter is an int because an
  // unsigned char could not go past 0xFF to end the loop.
  for (int b = 0xF5; b <= 0xFF; ++b)
    EXPECT_EQ(utf8_length(static_cast<unsigned char>(b)), 0u) << b;
}

}  // namespace
}  // namespace tkcfg
