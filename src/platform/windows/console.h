// The Console on the Windows console, or on whatever standard input and
// output are redirected to.
//
// Keys are the console's raw key events (no line input, no echo, Ctrl-C
// arriving as a key), translated to the DOS key stream; redirected input is
// read as it stands. Output is held in an OutputBuffer and handed over in
// one write whenever the program is about to wait. On the console, CP437 is
// shown as its glyphs through the UTF-16 interface, and colours go out as
// virtual-terminal sequences where the console processes them, as character
// attributes where it does not; text from the files is shown with its
// control bytes as their glyphs, never acted on (the console shows '?' for
// a glyph its font lacks). With NO_COLOR set and not empty the console
// gets no colour; every way out leaves it in its own colours. A redirected
// standard output gets the
// program's bytes unchanged; the screen clear then goes to the console, if
// there is one, never into the file.
//
// One WinConsole per process: the console modes it restores are global,
// because the console control handler must reach them.
#ifndef TKCFG_PLATFORM_WINDOWS_CONSOLE_H_
#define TKCFG_PLATFORM_WINDOWS_CONSOLE_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_kit/colour_filter.h"
#include "platform/console_kit/dos_keys.h"
#include "platform/console_kit/output_buffer.h"
#include "platform/platform.h"

namespace tkcfg {

class WinConsole : public Console {
 public:
  WinConsole();
  ~WinConsole() override;
  WinConsole(const WinConsole&) = delete;
  WinConsole& operator=(const WinConsole&) = delete;

  void write(std::string_view bytes) override;
  void write_text(std::string_view bytes) override;
  void set_colour(Colour c) override;
  int read_key() override;
  bool keys_typed() const override { return in_console_; }
  void delay(int ms) override;
  void clrscr() override;
  void flush() override;
  bool output_failed(std::string* why) const override;

  // Puts the console's modes back the way the console found them, and its
  // own colours. Safe to call any number of times, from any thread.
  static void restore_console();

  // While the console's keys are read raw, Ctrl-C is a key, and a console
  // sends no Ctrl-C event for it. Wine's console sends the event instead of
  // the key; this puts the key into the input where it belongs, and is true
  // when it did (false: not reading raw, the event is a break).
  static bool ctrl_c_event_as_key();

  // For Ctrl-C at a menu: flushes the output, restores the console and ends
  // the process with STATUS_CONTROL_C_EXIT, as the system's own Ctrl-C
  // handling would, so a calling batch file sees the break.
  [[noreturn]] static void exit_as_interrupted();

  // Every way out: the console's own colours back after the last screen,
  // when the program's left it in others, and the output flushed.
  void leave_screen();

 private:
  // Hands the bytes to standard output; false with the system's reason.
  bool deliver(std::string_view bytes, std::string* why);
  void clear_console(HANDLE h);
  int read_console_key();
  int read_redirected_key();

  HANDLE stdin_ = INVALID_HANDLE_VALUE;
  HANDLE stdout_ = INVALID_HANDLE_VALUE;
  bool in_console_ = false;
  bool out_console_ = false;
  bool vt_ = false;
  bool input_ended_ = false;
  uint16_t plain_attributes_ = 0x07;
  HANDLE conout_ = INVALID_HANDLE_VALUE;  // for clearing when redirected
  bool conout_tried_ = false;

  HANDLE timer_ = nullptr;
  // The end of the last delay (performance-counter ticks), while no key has
  // been read since.
  bool delay_chain_ = false;
  int64_t last_due_ = 0;

  // On the console: NO_COLOR drops the colours; either way it knows what
  // they leave the console in.
  ColourFilter colours_{false};
  OutputBuffer out_;
  PendingKeys keys_;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_WINDOWS_CONSOLE_H_
