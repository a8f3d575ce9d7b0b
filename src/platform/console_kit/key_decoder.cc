#include "platform/console_kit/key_decoder.h"

#include <cstddef>
#include <string_view>

#include "platform/console_kit/dos_keys.h"
#include "util/utf8.h"

namespace tkcfg {
namespace {

constexpr int kEsc = 0x1B;

// A sequence longer than this is no key; giving up on it bounds the time a
// stream of parameter bytes can hold the decoder.
constexpr size_t kMaxSequence = 32;

// Scan code for the number of a VT220-style "ESC [ n ~" key, 0 if none.
unsigned char tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kIns;
    case 3:
      return scan::kDel;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPgUp;
    case 6:
      return scan::kPgDn;
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return static_cast<unsigned char>(scan::kF1 + n - 11);
  if (n >= 17 && n <= 21) {
    return static_cast<unsigned char>(scan::kF1 + 5 + n - 17);
  }
  return 0;
}

// Scan code for the final letter of a CSI or SS3 cursor or F1-F4 key, 0 if
// none. Lower-case a-d are rxvt's modified arrows.
unsigned char letter_key(int final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':
      return scan::kUp;
    case 'B':
    case 'b':
      return scan::kDown;
    case 'C':
    case 'c':
      return scan::kRight;
    case 'D':
    case 'd':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
      return scan::kF1;
    case 'Q':
      return scan::kF1 + 1;
    case 'R':
      return scan::kF1 + 2;
    case 'S':
      return scan::kF1 + 3;
    default:
      return 0;
  }
}

// The first parameter of a CSI sequence, -1 when it has none. Later
// parameters only carry modifiers, which DOS has no room for.
int first_param(std::string_view params) {
  int n = -1;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = (n < 0 ? 0 : n * 10) + (c - '0');
    if (n > 9999) return -1;  // no key has such a number
  }
  return n;
}

// The scan code of a whole CSI sequence, 0 when it is no key.
unsigned char csi_key(std::string_view params, int final_byte) {
  // '<', '=', '>' and '?' open private sequences: mouse reports, terminal
  // answers. None is a key.
  if (!params.empty() && params[0] >= '<') return 0;
  switch (final_byte) {
    case '~':
    case '^':  // rxvt: with Ctrl
    case '@':  // rxvt: with Ctrl and Shift
    case '$':  // rxvt: with Shift
      return tilde_key(first_param(params));
    case 'Z':
      return scan::kShiftTab;
    default:
      return letter_key(final_byte);
  }
}

}  // namespace

KeyDecoder::KeyDecoder(KeySource* source, const KeyDecoderOptions& options)
    : source_(source), options_(options) {}

int KeyDecoder::get(int timeout_ms) {
  if (pushed_back_ >= 0) {
    int b = pushed_back_;
    pushed_back_ = -1;
    return b;
  }
  return source_->next(timeout_ms);
}

// Only one byte is ever pending: whoever pushes one back returns at once,
// and the next read takes it.
void KeyDecoder::unget(int byte) { pushed_back_ = byte; }

bool KeyDecoder::missing(int byte) {
  if (byte == KeySource::kEnd) ended_ = true;
  return byte < 0;
}

bool KeyDecoder::decode(std::string* out) {
  const size_t before = out->size();
  while (out->size() == before) {
    if (ended_) return false;
    int b = get(-1);
    if (b == KeySource::kEnd) {
      ended_ = true;
      return false;
    }
    if (b < 0) continue;
    plain(b, out);
  }
  return true;
}

void KeyDecoder::plain(int byte, std::string* out) {
  if (byte == kEsc) {
    escape(out);
  } else if (byte == 0) {
    // Ctrl-@ / Ctrl-Space: a bare 0 would read as the first half of an
    // extended key, and DOS's own form of it (0, then 3) as a break. The
    // key means nothing to the program, so it is dropped.
  } else if (byte == 0x08 || byte == options_.verase) {
    out->push_back(kDosBackspace);
  } else if (byte >= 0x80 && options_.utf8) {
    utf8(byte, out);
  } else {
    out->push_back(static_cast<char>(byte));
  }
}

void KeyDecoder::escape(std::string* out) {
  const int b = get(options_.escape_timeout_ms);
  if (missing(b)) {
    out->push_back(static_cast<char>(kEsc));
  } else if (b == '[') {
    csi(out);
  } else if (b == 'O') {
    ss3(out);
  } else if (const unsigned char code = alt_scan_code(static_cast<char>(b))) {
    // Alt with a letter or a digit is one key, as DOS has it; as Esc and
    // the letter it would leave an entry and then act at the menu.
    append_extended_key(code, out);
  } else {
    // Alt+key, or Esc typed just before another key: both keys count.
    out->push_back(static_cast<char>(kEsc));
    unget(b);
  }
}

void KeyDecoder::csi(std::string* out) {
  const int b = get(options_.escape_timeout_ms);
  if (missing(b)) {
    // Nothing came after "ESC [": that was Alt-[, not a sequence.
    out->push_back(static_cast<char>(kEsc));
    out->push_back('[');
    return;
  }
  if (b == '[') {
    linux_function_key(out);
    return;
  }
  std::string params;
  int final_byte = 0;
  if (!read_csi(b, &params, &final_byte)) return;
  if (const unsigned char code = csi_key(params, final_byte))
    append_extended_key(code, out);
}

void KeyDecoder::linux_function_key(std::string* out) {
  // The Linux console's F1-F5: ESC [ [ A..E.
  const int b = get(options_.escape_timeout_ms);
  if (missing(b)) return;
  if (b >= 'A' && b <= 'E') {
    append_extended_key(static_cast<unsigned char>(scan::kF1 + b - 'A'), out);
  } else if (b < 0x40 || b > 0x7E) {
    unget(b);
  }
}

bool KeyDecoder::read_csi(int b, std::string* params, int* final_byte) {
  bool intermediates = false;
  for (size_t n = 1;; ++n) {
    if (b >= 0x30 && b <= 0x3F) {
      if (params->size() < kMaxSequence)
        params->push_back(static_cast<char>(b));
    } else if ((b >= 0x40 && b <= 0x7E) ||
               (b == '$' && !intermediates && !params->empty() &&
                params->find_first_not_of("0123456789") == std::string::npos)) {
      // rxvt ends a shifted editing key with '$' (ESC [ 3 $ is Shift-Del),
      // where the standard grammar would wait for a final byte.
      *final_byte = b;
      break;
    } else if (b >= 0x20 && b <= 0x2F) {
      intermediates = true;
    } else {
      // A control or 8-bit byte cuts the sequence off; it is a key of its
      // own (another ESC starts the next sequence).
      unget(b);
      return false;
    }
    if (n >= kMaxSequence) return false;
    b = get(options_.escape_timeout_ms);
    if (missing(b)) return false;
  }
  // No key uses intermediate bytes; a parameter after one is malformed.
  return !intermediates;
}

void KeyDecoder::ss3(std::string* out) {
  const int timeout = options_.escape_timeout_ms;
  int b = get(timeout);
  if (missing(b)) {
    // Alt-O, not a sequence.
    out->push_back(static_cast<char>(kEsc));
    out->push_back('O');
    return;
  }
  // Older xterms put the modifier between O and the letter: ESC O 5 A.
  for (size_t n = 1; b >= 0x30 && b <= 0x3F; ++n) {
    if (n >= kMaxSequence) return;
    b = get(timeout);
    if (missing(b)) return;
  }
  if (b < 0x40 || b > 0x7E) {
    unget(b);
    return;
  }
  if (unsigned char code = letter_key(b)) {
    append_extended_key(code, out);
    return;
  }
  // A terminal left in keypad application mode sends the keypad's keys as
  // SS3 sequences; they still mean their characters.
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (b >= 'j' && b <= 'y') {
    out->push_back(kKeypad[static_cast<size_t>(b - 'j')]);
  } else if (b == 'M') {
    out->push_back('\r');
  } else if (b == 'X') {
    out->push_back('=');
  } else if (b == 'I') {
    out->push_back('\t');
  }
}

// The character's bytes are gathered as they arrive; what they stand for
// is the one decoder's to say.
void KeyDecoder::utf8(int lead, std::string* out) {
  const size_t length = utf8_length(static_cast<unsigned char>(lead));
  if (length < 2) return;  // a stray continuation byte, or one UTF-8 never uses
  std::string bytes(1, static_cast<char>(lead));
  while (bytes.size() < length) {
    const int b = get(options_.escape_timeout_ms);
    if (missing(b)) return;
    if (!utf8_continues(static_cast<unsigned char>(b))) {
      unget(b);  // the character is cut short; this byte starts the next
      return;
    }
    bytes.push_back(static_cast<char>(b));
  }
  char32_t cp;
  if (decode_utf8(bytes, &cp) == length) append_typed_character(cp, out);
}

}  // namespace tkcfg
