// Turns the keyboard events of the Windows console into the DOS key stream.
//
// The console reports each key press and release with its virtual-key code,
// the scan code, the modifier state and the character it typed (UTF-16).
// The translation is plain data in and bytes out, so it is built and tested
// on every platform, not only where the console exists.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_KEY_EVENT_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_KEY_EVENT_H_

#include <cstdint>
#include <string>

namespace tkcfg {

// The fields of a KEY_EVENT_RECORD that matter here.
struct KeyEvent {
  bool key_down = true;
  uint16_t repeat_count = 1;
  uint16_t virtual_key = 0;
  char16_t character = 0;      // 0 when the key types none
  uint32_t control_state = 0;  // dwControlKeyState
};

// Virtual-key codes and modifier bits of the console, as <windows.h> has
// them; repeated so that the translation needs no Windows header.
namespace vk {
constexpr uint16_t kTab = 0x09;
constexpr uint16_t kMenu = 0x12;  // Alt
constexpr uint16_t kPrior = 0x21;
constexpr uint16_t kNext = 0x22;
constexpr uint16_t kEnd = 0x23;
constexpr uint16_t kHome = 0x24;
constexpr uint16_t kLeft = 0x25;
constexpr uint16_t kUp = 0x26;
constexpr uint16_t kRight = 0x27;
constexpr uint16_t kDown = 0x28;
constexpr uint16_t kInsert = 0x2D;
constexpr uint16_t kDelete = 0x2E;
constexpr uint16_t kF1 = 0x70;  // F1..F12 are 0x70..0x7B
constexpr uint16_t kF12 = 0x7B;
constexpr uint32_t kShiftPressed = 0x0010;
}  // namespace vk

// Appends the DOS bytes of one console key event: nothing for a release,
// a lone modifier, a key without a character and the NUL character; the
// extended keys as 0 and their code; characters as their CP437 byte, those
// CP437 lacks dropped. A held key's repeats count as that many keys.
// A character typed on the keypad with Alt held arrives with the release of
// Alt, and is taken there.
void append_key_event(const KeyEvent& event, std::string* out);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_KEY_EVENT_H_
