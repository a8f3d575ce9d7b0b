#include "platform/console_kit/key_event.h"

#include "platform/console_kit/dos_keys.h"

namespace tkcfg {
namespace {

// The DOS code of an extended key, 0 when the key is none.
unsigned char extended_code(const KeyEvent& e) {
  switch (e.virtual_key) {
    case vk::kPrior:
      return scan::kPgUp;
    case vk::kNext:
      return scan::kPgDn;
    case vk::kEnd:
      return scan::kEnd;
    case vk::kHome:
      return scan::kHome;
    case vk::kLeft:
      return scan::kLeft;
    case vk::kUp:
      return scan::kUp;
    case vk::kRight:
      return scan::kRight;
    case vk::kDown:
      return scan::kDown;
    case vk::kInsert:
      return scan::kIns;
    case vk::kDelete:
      return scan::kDel;
    case vk::kTab:
      return (e.control_state & vk::kShiftPressed) ? scan::kShiftTab : 0;
    default:
      break;
  }
  if (e.virtual_key >= vk::kF1 && e.virtual_key < vk::kF1 + 10) {
    return static_cast<unsigned char>(scan::kF1 + (e.virtual_key - vk::kF1));
  }
  if (e.virtual_key == vk::kF1 + 10) return scan::kF11;
  if (e.virtual_key == vk::kF12) return scan::kF12;
  return 0;
}

bool is_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

void append_key_event(const KeyEvent& e, std::string* out) {
  const bool alt_numpad = !e.key_down && e.virtual_key == vk::kMenu;
  if (!e.key_down && !alt_numpad) return;
  std::string one;
  if (const unsigned char code = e.key_down ? extended_code(e) : 0) {
    append_extended_key(code, &one);
  } else if (e.character == 0 || is_surrogate(e.character)) {
    // No character, the NUL key, or half of one CP437 has no glyph for.
    return;
  } else if (e.character == 0x7F) {
    // Ctrl-Backspace types DEL; it is still the Backspace key.
    one.push_back(kDosBackspace);
  } else {
    append_typed_character(e.character, &one);
  }
  const int repeats = alt_numpad || e.repeat_count == 0 ? 1 : e.repeat_count;
  for (int i = 0; i < repeats; ++i) out->append(one);
}

}  // namespace tkcfg
