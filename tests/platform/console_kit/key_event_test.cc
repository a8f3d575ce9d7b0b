/*
 * Checks that a key pressed in the Windows console gives the same DOS bytes as that key typed on a
 * terminal. Each table row is run twice, its terminal bytes through a KeyDecoder and its KeyEvent
 * through append_key_event, and both results are held against one expected string. The other tests
 * take the console way alone, for events that must give nothing and for repeats and Alt codes. All
 * input is built in memory, so no console or terminal is needed.
 */
#include "platform/console_kit/key_event.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_kit/key_decoder.h"

namespace tkcfg {
namespace {

// An extended key is two bytes, a NUL and a scan code. The brace list keeps both; a string made
// from a C literal would end at the NUL.
std::string ext(unsigned char code) {
  return std::string{'\0', static_cast<char>(code)};
}

// A UTF-8 terminal's bytes, all at once, then the end.
class TerminalBytes : public KeySource {
 public:
  explicit TerminalBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  // The cast keeps bytes above 0x7f positive: 0xc3 comes back as 195, not as -61 where char is
  // signed. Once the bytes run out, every further call gives kEnd.
  int next(int) override {
    if (pos_ >= bytes_.size()) return kEnd;
    return static_cast<unsigned char>(bytes_[pos_++]);
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

std::string from_terminal(const std::string& bytes) {
  TerminalBytes source(bytes);
  KeyDecoderOptions options;
  options.utf8 = true;
  KeyDecoder decoder(&source, options);
  std::string out;
  while (decoder.decode(&out)) {
  }
  return out;
}

// Leaves key_down and repeat_count at KeyEvent's defaults, which the tests take to mean one press.
KeyEvent press(uint16_t virtual_key, char16_t character,
               uint32_t control_state = 0) {
  KeyEvent e;
  e.virtual_key = virtual_key;
  e.character = character;
  e.control_state = control_state;
  return e;
}

std::string from_console(const KeyEvent& e) {
  std::string out;
  append_key_event(e, &out);
  return out;
}

constexpr uint32_t kLeftCtrl = 0x0008;

// The same key on a terminal and in the Windows console, and the DOS bytes
// both must give.
struct SameKey {
  const char* name;
  std::string terminal;
  KeyEvent console;
  std::string dos;
};

TEST(KeyEvent, ConsoleKeysReadAsTheTerminalBuildReadsThem) {
  // Modifiers do not always change the result: Ctrl-Up gives the bytes of Up. Characters end up in
  // CP437, so U+00E9 becomes 0x82, and one with no place there, such as the euro sign, gives
  // nothing.
  const SameKey cases[] = {
      {"Up", "\x1b[A", press(vk::kUp, 0), ext(scan::kUp)},
      {"Down", "\x1b[B", press(vk::kDown, 0), ext(scan::kDown)},
      {"Left", "\x1b[D", press(vk::kLeft, 0), ext(scan::kLeft)},
      {"Right", "\x1b[C", press(vk::kRight, 0), ext(scan::kRight)},
      {"Home", "\x1b[H", press(vk::kHome, 0), ext(scan::kHome)},
      {"End", "\x1b[F", press(vk::kEnd, 0), ext(scan::kEnd)},
      {"PgUp", "\x1b[5~", press(vk::kPrior, 0), ext(scan::kPgUp)},
      {"PgDn", "\x1b[6~", press(vk::kNext, 0), ext(scan::kPgDn)},
      {"Ins", "\x1b[2~", press(vk::kInsert, 0), ext(scan::kIns)},
      {"Del", "\x1b[3~", press(vk::kDelete, 0), ext(scan::kDel)},
      {"F1", "\x1bOP", press(vk::kF1, 0), ext(scan::kF1)},
      {"F5", "\x1b[15~", press(vk::kF1 + 4, 0), ext(scan::kF1 + 4)},
      {"F10", "\x1b[21~", press(vk::kF1 + 9, 0), ext(scan::kF10)},
      {"F11", "\x1b[23~", press(vk::kF1 + 10, 0), ext(scan::kF11)},
      {"F12", "\x1b[24~", press(vk::kF12, 0), ext(scan::kF12)},
      {"Ctrl-Up", "\x1b[1;5A", press(vk::kUp, 0, kLeftCtrl), ext(scan::kUp)},
      {"Shift-Tab", "\x1b[Z", press(vk::kTab, u'\t', vk::kShiftPressed),
       ext(scan::kShiftTab)},
      {"Tab", "\t", press(vk::kTab, u'\t'), "\t"},
      {"Enter", "\r", press(0x0D, u'\r'), "\r"},
      {"Backspace", "\x7f", press(0x08, u'\b'), "\b"},
      {"Ctrl-Backspace", "\x08", press(0x08, 0x7F, kLeftCtrl), "\b"},
      {"Ctrl-C", "\x03", press('C', 0x03, kLeftCtrl), "\x03"},
      {"letter", "q", press('Q', u'q'), "q"},
      {"e acute", "\xc3\xa9", press(0xDE, 0x00E9), "\x82"},
      {"light shade", "\xe2\x96\x91", press(0, 0x2591), "\xb0"},
      {"euro sign, not in CP437", "\xe2\x82\xac", press('E', 0x20AC), ""},
      {"Ctrl-Space, the NUL key", std::string(1, '\0'),
       press(' ', 0, kLeftCtrl), ""},
  };
  for (const SameKey& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_terminal(c.terminal), c.dos);
    EXPECT_EQ(from_console(c.console), c.dos);
  }
}

TEST(KeyEvent, EventsThatAreNoKey) {
  KeyEvent release = press('Q', u'q');
  release.key_down = false;
  // Has a virtual key but no character, while the release above has both, so neither may give
  // bytes once key_down is false.
  KeyEvent up_release = press(vk::kUp, 0);
  up_release.key_down = false;
  const struct {
    const char* name;
    KeyEvent event;
  } cases[] = {
      {"release", release},
      {"release of an extended key", up_release},
      {"Shift alone", press(0x10, 0, vk::kShiftPressed)},
      {"Ctrl alone", press(0x11, 0, kLeftCtrl)},
      {"Caps Lock", press(0x14, 0)},
      {"Alt pressed", press(vk::kMenu, 0)},
      {"half of a surrogate pair", press(0, 0xD83D)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_console(c.event), "");
  }
}

TEST(KeyEvent, RepeatsAndAltNumpadTyping) {
  KeyEvent held = press(vk::kDown, 0);
  held.repeat_count = 3;
  EXPECT_EQ(from_console(held),
            ext(scan::kDown) + ext(scan::kDown) + ext(scan::kDown));
  KeyEvent held_letter = press('A', u'a');
  held_letter.repeat_count = 2;
  EXPECT_EQ(from_console(held_letter), "aa");

  // Alt+1,7,6 on the keypad: the character comes with Alt's release.
  KeyEvent alt_release = press(vk::kMenu, 0x2591);
  // Alt's release is the one release here that gives a byte, as it carries a character: U+2591 is
  // 0xb0 in CP437.
  alt_release.key_down = false;
  EXPECT_EQ(from_console(alt_release), "\xb0");
}

}  // namespace
}  // namespace tkcfg
