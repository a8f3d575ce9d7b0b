// Turns the bytes a terminal sends into the key stream a DOS program reads.
//
// DOS getch() gives a plain key as its character and a cursor, editing or
// function key as two bytes: 0, then the PC keyboard scan code. Terminals
// send the same keys as escape sequences that differ from one terminal to
// the next; KeyDecoder folds the common xterm, VT220, Linux console and
// rxvt forms (with any modifier) into the DOS codes. Modifiers are dropped:
// Ctrl-Up is Up, Shift-F1 is F1. Alt with a letter or a digit, which a
// terminal sends as Esc and the key, is DOS's Alt key: 0 and its code.
//
// It knows nothing of file descriptors; bytes come from a KeySource, so the
// same code runs against a real terminal and against a scripted one.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_KEY_DECODER_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_KEY_DECODER_H_

#include <string>

#include "platform/console_kit/dos_keys.h"

namespace tkcfg {

// Where the decoder's bytes come from.
class KeySource {
 public:
  static constexpr int kTimeout = -1;
  static constexpr int kEnd = -2;

  virtual ~KeySource() = default;

  // The next byte (0..255); kTimeout when none arrived within `timeout_ms`;
  // kEnd once input has ended. A negative `timeout_ms` waits as long as it
  // takes and never gives kTimeout.
  virtual int next(int timeout_ms) = 0;
};

struct KeyDecoderOptions {
  // The terminal's erase character (c_cc[VERASE]); it and 0x08 both become
  // DOS backspace 8. -1 when the terminal has none.
  int verase = 0x7F;
  // The terminal sends UTF-8: characters are taken back to CP437, and
  // those CP437 lacks are dropped. Otherwise bytes >= 0x80 pass as sent.
  bool utf8 = false;
  // How long to wait for the rest of an escape sequence. A lone Esc key
  // costs this much delay; a link slow enough to split one sequence across
  // a longer gap makes its tail arrive as ordinary keys.
  int escape_timeout_ms = 40;
};

class KeyDecoder {
 public:
  // `source` must outlive the decoder.
  KeyDecoder(KeySource* source, const KeyDecoderOptions& options);

  // Reads one key and appends its DOS bytes to *out, waiting as long as it
  // takes for the key to begin. A typed NUL (Ctrl-@) is no key and is
  // skipped. Sequences that stand for no DOS key are
  // swallowed and reading goes on. Returns false, appending nothing, once
  // input has ended; a key cut short by the end is delivered first (a
  // pending Esc as 27) and the end is reported on the next call.
  bool decode(std::string* out);

 private:
  int get(int timeout_ms);
  void unget(int byte);
  // Notes the end of input when `byte` says so; true for timeout or end.
  bool missing(int byte);

  void plain(int byte, std::string* out);
  void escape(std::string* out);
  void csi(std::string* out);
  void linux_function_key(std::string* out);
  // Reads the rest of a CSI sequence that starts with byte `b`: its
  // parameter bytes and its final byte. False when it is cut off, too long
  // or malformed, and so no key.
  bool read_csi(int b, std::string* params, int* final_byte);
  void ss3(std::string* out);
  void utf8(int lead, std::string* out);

  KeySource* source_;
  KeyDecoderOptions options_;
  int pushed_back_ = -1;
  bool ended_ = false;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_KEY_DECODER_H_
