// The DOS key stream: what getch() gives for each key.
//
// A plain key is its character in code page 437; a cursor, editing or
// function key is two bytes, 0 and then the key's code from the PC BIOS
// (the keyboard's scan code, except F11 and F12, which the BIOS renumbers).
// Every console implementation turns its own key reports into these bytes
// through this one table, so that a key reads the same everywhere.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_DOS_KEYS_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_DOS_KEYS_H_

#include <cstddef>
#include <string>

namespace tkcfg {

// The byte after the 0 of each extended key.
namespace scan {
constexpr unsigned char kShiftTab = 0x0F;
constexpr unsigned char kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr unsigned char kF10 = 0x44;
constexpr unsigned char kHome = 0x47;
constexpr unsigned char kUp = 0x48;
constexpr unsigned char kPgUp = 0x49;
constexpr unsigned char kLeft = 0x4B;
constexpr unsigned char kRight = 0x4D;
constexpr unsigned char kEnd = 0x4F;
constexpr unsigned char kDown = 0x50;
constexpr unsigned char kPgDn = 0x51;
constexpr unsigned char kIns = 0x52;
constexpr unsigned char kDel = 0x53;
constexpr unsigned char kF11 = 0x85;
constexpr unsigned char kF12 = 0x86;
}  // namespace scan

// The code DOS gives Alt with a letter or a digit (in any case), 0 for any
// other character.
unsigned char alt_scan_code(char c);

// DOS backspace, whatever the key sends on the console at hand.
constexpr char kDosBackspace = 8;

// Appends the two bytes of an extended key.
void append_extended_key(unsigned char scan_code, std::string* out);

// Appends the CP437 byte of a typed character; a character that code page
// 437 lacks is dropped. Characters below U+0080 are their own byte.
void append_typed_character(char32_t cp, std::string* out);

// Key bytes translated ahead of the program's reads: one key can be two
// bytes, and one read of the device can bring several keys.
class PendingKeys {
 public:
  bool empty() const { return pos_ >= bytes_.size(); }
  // The next byte; only when not empty().
  int take() { return static_cast<unsigned char>(bytes_[pos_++]); }
  // Drops what was read and gives the buffer to translate more keys into.
  std::string* refill() {
    bytes_.erase(0, pos_);
    pos_ = 0;
    return &bytes_;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_DOS_KEYS_H_
