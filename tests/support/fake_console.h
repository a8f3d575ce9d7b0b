// A console for tests: keys come from a script, every byte written is kept,
// and every delay is recorded instead of slept. A colour change is kept as
// its ANSI sequence, through write() (the seam's own set_colour), as
// output that is no screen gets it.
#ifndef TKCFG_TESTS_FAKE_CONSOLE_H_
#define TKCFG_TESTS_FAKE_CONSOLE_H_

#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/cp437.h"

namespace tkcfg {

// What a terminal receives for a screen clear; recorded in the output so a
// test sees the screens in order.
constexpr char kClear[] = "\x1b[H\x1b[2J";

class FakeConsole : public Console {
 public:
  explicit FakeConsole(std::string script = "") : keys(std::move(script)) {}

  // What the screen gets: the bytes as they are (standard output
  // redirected, the default), a UTF-8 terminal's or another terminal's.
  enum class Screen { kRedirected, kUtf8, kOther };

  void write(std::string_view bytes) override {
    out.append(screen == Screen::kUtf8 ? cp437_to_utf8(bytes)
                                       : std::string(bytes));
  }
  void write_text(std::string_view bytes) override {
    switch (screen) {
      case Screen::kRedirected:
        out.append(bytes);
        break;
      case Screen::kUtf8:
        out.append(cp437_text_to_utf8(bytes));
        break;
      case Screen::kOther:
        out.append(cp437_text_masked(bytes));
        break;
    }
  }
  int read_key() override {
    ++reads;
    if (next >= keys.size()) return kEndOfInput;
    return static_cast<unsigned char>(keys[next++]);
  }
  bool keys_typed() const override { return typed; }
  bool text_as_written() const override {
    return as_written && screen == Screen::kRedirected;
  }
  void delay(int ms) override {
    delays.push_back(ms);
    elapsed_ms += ms;
  }
  void clrscr() override {
    ++clears;
    out += kClear;
  }
  void flush() override { ++flushes; }
  bool output_failed(std::string* why) const override {
    if (output_error.empty()) return false;
    *why = output_error;
    return true;
  }

  Screen screen = Screen::kRedirected;
  // Redirected output that says it takes text as written: the program may
  // then make the bytes of colours and text itself.
  bool as_written = false;
  // The keys come from a keyboard (a terminal) rather than a pipe.
  bool typed = false;
  std::string keys;
  size_t next = 0;
  std::string out;
  std::vector<int> delays;
  long elapsed_ms = 0;
  int reads = 0;
  int clears = 0;
  int flushes = 0;
  std::string output_error;  // set: the screen output counts as lost
};

}  // namespace tkcfg

#endif  // TKCFG_TESTS_FAKE_CONSOLE_H_
