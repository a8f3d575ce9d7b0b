#include "util/cp437.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace tkcfg {
namespace {

// A string literal with every byte, NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

struct GlyphCase {
  unsigned char byte;
  char32_t cp;
};

// Well-known glyphs from every part of the table; the loop tests below
// cover the rest.
constexpr GlyphCase kGlyphs[] = {
    {0x7F, 0x2302},  // house
    {0x80, 0x00C7},  // C cedilla
    {0x82, 0x00E9},  // e acute
    {0x9E, 0x20A7},  // peseta
    {0x9F, 0x0192},  // florin
    {0xA9, 0x2310},  // reversed not
    {0xB0, 0x2591},  // light shade
    {0xB3, 0x2502},  // box vertical
    {0xC4, 0x2500},  // box horizontal
    {0xC9, 0x2554},  // double down and right
    {0xCD, 0x2550},  // double horizontal
    {0xDB, 0x2588},  // full block
    {0xE1, 0x00DF},  // sharp s
    {0xE6, 0x00B5},  // micro
    {0xF9, 0x2219},  // bullet operator
    {0xFA, 0x00B7},  // middle dot
    {0xFE, 0x25A0},  // black square
    {0xFF, 0x00A0},  // no-break space
};

TEST(Cp437Table, KnownGlyphsBothWays) {
  for (const GlyphCase& c : kGlyphs) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
    EXPECT_EQ(cp437_to_unicode(c.byte), c.cp);
    EXPECT_EQ(unicode_to_cp437(c.cp), c.byte);
  }
}

// Every glyph leads back to its own byte, so no two bytes share a glyph
// and the reverse lookup misses none.
TEST(Cp437Table, EveryGlyphRoundTrips) {
  for (int b = 0; b <= 0xFF; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(byte)), b) << "byte " << b;
  }
}

TEST(Cp437ToUtf8, TranslatesOnlyFrom0x7FUp) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"Plain text\r\n", "Plain text\r\n"},
      // Controls and escape sequences pass as they are.
      {bytes("\x1b[H\x1b[2J\a\b\t\0\x1f~"),
       bytes("\x1b[H\x1b[2J\a\b\t\0\x1f~")},
      {"\x7f", "\u2302"},
      {"\xc9\xcd\xcd\xbb", "\u2554\u2550\u2550\u2557"},
      {"\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
      {"Caf\x82 \x9c"
       "5",
       "Caf\u00e9 \u00a35"},
      {"\x1b[1m\xfe\x1b[0m\xff", "\x1b[1m\u25a0\x1b[0m\u00a0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_utf8(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(UnicodeToCp437, CharactersCp437Lacks) {
  const char32_t missing[] = {
      0x007F,    // DEL: byte 0x7F draws a house instead
      0x20AC,    // euro
      0x00A4,    // currency sign
      0x03B2,    // Greek beta, though 0xE1 looks like one
      0x0153,    // oe ligature
      0xFFFD,    // replacement character
      0x1F600,   // an emoji
      0x10FFFF,  // the last code point
      0x110000,  // beyond Unicode
  };
  for (char32_t cp : missing) {
    EXPECT_EQ(unicode_to_cp437(cp), -1) << "U+" << std::hex << unsigned{cp};
  }
}

TEST(UnicodeToCp437, AsciiMapsToItself) {
  for (char32_t cp = 0; cp < 0x7F; ++cp) {
    EXPECT_EQ(unicode_to_cp437(cp), static_cast<int>(cp));
  }
}

TEST(AppendUtf8, EncodingLengthBoundaries) {
  struct Case {
    char32_t cp;
    std::string want;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_utf8(&out, c.cp);
    EXPECT_EQ(out, "x" + c.want) << "U+" << std::hex << unsigned{c.cp};
  }
}

}  // namespace
}  // namespace tkcfg

namespace tkcfg {
namespace {

// UTF-8 from a command line back to code page 437: every glyph comes back
// as its byte, and what is no UTF-8, or no character CP437 shows, fails.
TEST(Utf8ToCp437, EveryGlyphComesBack) {
  std::string all, back;
  for (int b = 0x20; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  ASSERT_TRUE(utf8_to_cp437(cp437_to_utf8(all), &back));
  EXPECT_EQ(back, all);
}

TEST(Utf8ToCp437, RefusesWhatIsNoCp437Text) {
  const char* const refused[] = {
      "\xe2\x82\xac",      // the euro sign: no CP437 glyph
      "\xc3",              // cut short
      "\xc3\x28",          // a lead byte without its continuation
      "\x80",              // a continuation without a lead byte
      "\xc1\xa1",          // an overlong 'a'
      "\xe0\x80\xa1",      // an overlong 'a' in three bytes
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xff",              // never in UTF-8
  };
  for (const char* s : refused) {
    std::string out;
    EXPECT_FALSE(utf8_to_cp437(s, &out)) << ::testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace tkcfg
