// Colours as text attributes, for a Windows console that does not process
// virtual-terminal sequences (consoles before Windows 10): a colour change
// becomes the console's character attributes for what is written after
// it. Plain data, tested everywhere.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_CONSOLE_ATTRIBUTES_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_CONSOLE_ATTRIBUTES_H_

#include <cstdint>

namespace tkcfg {

// The foreground bits of the console's character attributes.
constexpr uint16_t kForegroundAttributes = 0xF;

// The attributes that show the PC's text colour `colour` (1..15; 0 for
// the console's own, `plain`) on the console's own background. The
// console numbers its colours as the PC did, blue 1, green 2, red 4,
// bright 8.
uint16_t colour_attributes(uint8_t colour, uint16_t plain);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_CONSOLE_ATTRIBUTES_H_
