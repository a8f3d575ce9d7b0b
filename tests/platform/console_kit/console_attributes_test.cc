#include "platform/console_kit/console_attributes.h"

#include <gtest/gtest.h>

namespace tkcfg {
namespace {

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

}  // namespace

}  // namespace tkcfg
