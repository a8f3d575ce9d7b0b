#include "platform/console_kit/console_attributes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tkcfg {
namespace {

// Runs as "<attribute in hex>:text|..." for whole-stream comparison.
std::string runs_of(std::string_view bytes, uint16_t plain, uint16_t* current) {
  std::string out;
  for (const OutputRun& r : split_colours(bytes, plain, current)) {
    char a[8];
    std::snprintf(a, sizeof a, "%02x:", r.attributes);
    out += a;
    out += std::string(r.text);
    out += '|';
  }
  return out;
}

TEST(ConsoleAttributes, EveryColourOfTheProgram) {
  // The sequences the colour codes give, and the console attribute each
  // must become, starting from white on blue.
  const struct {
    const char* sgr;
    uint16_t want;
  } cases[] = {
      {"\x1b[0;30m", 0x10},  {"\x1b[0;34m", 0x11}, {"\x1b[0;32m", 0x12},
      {"\x1b[0;36m", 0x13},  {"\x1b[0;31m", 0x14}, {"\x1b[0;35m", 0x15},
      {"\x1b[0;33m", 0x16},  {"\x1b[0;37m", 0x17}, {"\x1b[1;30m", 0x18},
      {"\x1b[1;34m", 0x19},  {"\x1b[1;32m", 0x1A}, {"\x1b[1;36m", 0x1B},
      {"\x1b[1;31m", 0x1C},  {"\x1b[1;35m", 0x1D}, {"\x1b[1;33m", 0x1E},
      {"\x1b[1;37m", 0x1F},  {"\x1b[0m", 0x17},    {"\x1b[m", 0x17},
      {"\x1b[44;93m", 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.sgr)));
    uint16_t current = 0x14;  // red on blue was in force before
    EXPECT_EQ(runs_of(c.sgr, 0x17, &current), "");
    EXPECT_EQ(current, c.want);
  }
}

TEST(ConsoleAttributes, EveryColourChange) {
  // Colour number i (the console's own for 0) on white-on-blue and on a
  // console whose own foreground is bright: the background stays, the
  // foreground is the colour's, bright or not as the colour is.
  const uint16_t on_blue[16] = {0x17, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  const uint16_t on_black_bright[16] = {0x0F, 0x01, 0x02, 0x03, 0x04, 0x05,
                                        0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                        0x0C, 0x0D, 0x0E, 0x0F};
  for (uint8_t colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(static_cast<int>(colour));
    EXPECT_EQ(colour_attributes(colour, 0x17), on_blue[colour]);
    EXPECT_EQ(colour_attributes(colour, 0x0F), on_black_bright[colour]);
  }
  // A console's other attribute bits (grid lines, reverse video) stay.
  EXPECT_EQ(colour_attributes(4, 0x4007), 0x4004);
}

TEST(ConsoleAttributes, TextBetweenSequences) {
  uint16_t current = 0x07;
  EXPECT_EQ(
      runs_of("A\x1b[1;33mTavern\x1b[0;32m (\x1b[0;35mQ\x1b[0;32m)uit\r\n",
              0x07, &current),
      "07:A|0e:Tavern|02: (|05:Q|02:)uit\r\n|");
  EXPECT_EQ(current, 0x02);
  // The colour carries over to the next piece of output.
  EXPECT_EQ(runs_of("more", 0x07, &current), "02:more|");
}

TEST(ConsoleAttributes, OtherAndCutOffSequencesAreDropped) {
  uint16_t current = 0x07;
  EXPECT_EQ(runs_of("a\x1b[H\x1b[2Jb\x1b"
                    "7c\x1b[1;3",
                    0x07, &current),
            "07:a|07:b|07:c|");
  EXPECT_EQ(current, 0x07);
}

}  // namespace

}  // namespace tkcfg
