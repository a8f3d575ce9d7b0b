// The Console on a POSIX terminal, or on whatever stdin and stdout are
// redirected to.
//
// fd 0 gives the keys, fd 1 takes the screen. When stdin is a terminal it
// is put in raw mode for the console's lifetime and its bytes go through
// KeyDecoder; a pipe or file is read as it stands. Output is held in an
// OutputBuffer and handed over in one write(2) whenever the program is
// about to wait (for a key, or in a delay). On a UTF-8 terminal CP437 is
// translated to UTF-8; text from the files reaches a terminal with its
// control bytes shown (as glyphs, or '?'), never acted on. With NO_COLOR
// set and not empty, a terminal gets no colour sequence; every way out
// (the end, Ctrl-C, a terminating signal) leaves it in its own colours. A
// redirected stdout gets the program's bytes unchanged and never a
// screen-clearing sequence.
//
// One PosixConsole per process: the terminal state it restores is global,
// because signal handlers must reach it.
#ifndef TKCFG_PLATFORM_POSIX_CONSOLE_H_
#define TKCFG_PLATFORM_POSIX_CONSOLE_H_

#include <time.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/console_kit/colour_filter.h"
#include "platform/console_kit/dos_keys.h"
#include "platform/console_kit/output_buffer.h"
#include "platform/platform.h"

namespace tkcfg {

// Whether the locale the user configured speaks UTF-8.
bool charset_is_utf8();

class PosixConsole : public Console {
 public:
  PosixConsole();
  ~PosixConsole() override;
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  void write(std::string_view bytes) override;
  void write_text(std::string_view bytes) override;
  bool text_as_written() const override { return !out_tty_; }
  void set_colour(Colour c) override;
  int read_key() override;
  bool keys_typed() const override { return tty_input_ != nullptr; }
  void delay(int ms) override;
  void clrscr() override;
  void flush() override;
  bool output_failed(std::string* why) const override;

  // For Ctrl-C at a menu: flushes the output, restores the terminal and
  // ends the process as one killed by SIGINT, so a calling shell script
  // stops too.
  [[noreturn]] static void exit_as_interrupted();

  // Every way out: the terminal's own attributes back after the last
  // screen, when the colours left it in others, and the output flushed.
  void leave_screen();

 private:
  class TtyInput;

  // Hands the bytes to stdout; false with the system's reason.
  bool deliver(std::string_view bytes, std::string* why);

  bool in_tty_ = false;
  bool out_tty_ = false;
  bool utf8_ = false;
  bool translate_ = false;
  bool input_ended_ = false;
  int tty_fd_ = -1;  // /dev/tty, for clearing when stdout is redirected
  bool tty_fd_tried_ = false;

  // The end of the last delay, while no key has been read since.
  bool delay_chain_ = false;
  struct timespec last_due_ = {0, 0};

  // On a terminal: NO_COLOR drops the colours; either way it knows what
  // they leave the terminal in, for the reset on the way out.
  ColourFilter colours_{false};
  OutputBuffer out_;
  PendingKeys keys_;
  std::unique_ptr<TtyInput> tty_input_;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_POSIX_CONSOLE_H_
