// Colours as text attributes, for a Windows console that does not process
// virtual-terminal sequences (consoles before Windows 10).
//
// A colour change becomes the console's character attributes for what is
// written after it. The module list's lines still carry their colours as
// ANSI "select graphic rendition" sequences among the bytes, which such a
// console would show as text, so those bytes are cut into runs of text
// and colour changes. Both are plain data, tested everywhere.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_CONSOLE_ATTRIBUTES_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_CONSOLE_ATTRIBUTES_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace tkcfg {

// Character attribute bits of the console (FOREGROUND_BLUE ... as
// <windows.h> has them).
namespace attr {
constexpr uint16_t kBlue = 0x1;
constexpr uint16_t kGreen = 0x2;
constexpr uint16_t kRed = 0x4;
constexpr uint16_t kBright = 0x8;
constexpr uint16_t kForeground = 0xF;
constexpr uint16_t kBackground = 0xF0;
}  // namespace attr

// The attributes that show the PC's text colour `colour` (1..15; 0 for
// the console's own, `plain`) on the console's own background. The
// console numbers its colours as the PC did, blue 1, green 2, red 4,
// bright 8.
uint16_t colour_attributes(uint8_t colour, uint16_t plain);

struct OutputRun {
  std::string_view text;  // to write, when not empty
  uint16_t attributes;    // in force for the text, set before it
};

// Cuts `bytes` into runs, starting from `*current` and leaving there the
// attributes in force at the end. `plain` is the console's own colouring,
// which a reset (ESC [ 0 m) goes back to. An escape sequence that is no
// colour change is dropped; one cut off at the end is dropped too.
std::vector<OutputRun> split_colours(std::string_view bytes, uint16_t plain,
                                     uint16_t* current);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_CONSOLE_ATTRIBUTES_H_
