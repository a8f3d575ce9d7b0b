/*
 * Swaps the foreground bits of an attribute word and leaves the rest alone.
 */
#include "platform/console_kit/console_attributes.h"

namespace tkcfg {

uint16_t colour_attributes(uint8_t colour, uint16_t plain) {
  if (colour == 0 || colour > kForegroundAttributes) return plain;
  // Plain 0x17 with colour 14 gives 0x1E.
  return static_cast<uint16_t>((plain & ~kForegroundAttributes) | colour);
}

}  // namespace tkcfg
