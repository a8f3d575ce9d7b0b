#include "screen/term.h"

#include <algorithm>

namespace tkcfg {

namespace {

constexpr char kBacktick = '`';
constexpr char kLineEnd[] = "\r\n";
constexpr char kErase[] = "\b \b";
// The colour of a code number: 0 to 9 are the codes '0' to '9', 11 to 15
// the codes '!' to '%'; number 10 has no code character and selects
// nothing, as code 0 selects light green, the PC's colour 10.
bool code_colour(int n, Colour* c) {
  if (n < 0 || n > 15 || n == 10) return false;
  *c = static_cast<Colour>(n == 0 ? 10 : n);
  return true;
}

// Colour number of a code character, or -1 for a character that selects
// nothing.
int colour_number(char code) {
  if (code >= '0' && code <= '9') return code - '0';
  switch (code) {
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
      return 15;
    default:
      return -1;
  }
}

void echo(Term& t, char c) { t.con.write(std::string_view(&c, 1)); }

}  // namespace

namespace {

// The colour-code rule over `s`: what stands between the codes goes to
// `text` in pieces, not a byte at a time, so a long listing is written at
// the speed of the device; each code's colour goes to `code`. *pending is 1
// while a code character is awaited, before and after.
template <typename Text, typename Code>
void walk_coded(int* pending, std::string_view s, Text text, Code code) {
  while (!s.empty()) {
    if (*pending == 1) {
      *pending = 0;
      const int n = colour_number(s.front());
      if (n >= 0) code(n);
      s.remove_prefix(1);
      continue;
    }
    const size_t tick = std::min(s.find(kBacktick), s.size());
    if (tick > 0) text(s.substr(0, tick));
    s.remove_prefix(tick);
    if (!s.empty()) {
      *pending = 1;  // the backtick: a colour code follows
      s.remove_prefix(1);
    }
  }
}

}  // namespace

void outchr(Term& t, char c) { outstr(t, std::string_view(&c, 1)); }

void outstr(Term& t, std::string_view s) {
  walk_coded(
      &t.change_color, s, [&t](std::string_view piece) { t.con.write(piece); },
      [&t](int n) { ansic(t, n); });
}

void outtext(Term& t, std::string_view s) {
  walk_coded(
      &t.change_color, s,
      [&t](std::string_view piece) { t.con.write_text(piece); },
      [&t](int n) { ansic(t, n); });
}

void pl(Term& t, std::string_view s) {
  outstr(t, s);
  nl(t);
}

void nl(Term& t) { outstr(t, kLineEnd); }

void backspace(Term& t) { outstr(t, kErase); }

void reset_colors(Term& t) {
  t.change_color = 0;
  t.con.set_colour(Colour::kDefault);
}

void ansic(Term& t, int n) {
  Colour c;
  if (code_colour(n, &c)) t.con.set_colour(c);
}

namespace {

void code_into(int* pending, std::string_view s, std::string* out) {
  walk_coded(
      pending, s, [out](std::string_view piece) { out->append(piece); },
      [out](int n) {
        Colour c;
        if (code_colour(n, &c)) out->append(ansi_colour(c));
      });
}

}  // namespace

std::string coded_bytes(std::string_view s) {
  std::string out;
  int pending = 0;
  code_into(&pending, s, &out);
  return out;
}

void coded_into(Term& t, std::string_view s, std::string* out) {
  code_into(&t.change_color, s, out);
}

void pausescr(Term& t) {
  static constexpr std::string_view kPrompt = "<MoRE>";
  ansic(t, 2);
  outstr(t, kPrompt);
  getch(t);
  for (size_t i = 0; i < kPrompt.size(); ++i) backspace(t);
}

void example(Term& t, std::string_view s) {
  for (char c : s) {
    t.con.delay(60);
    outtext(t, std::string_view(&c, 1));
  }
  t.con.delay(60);  // the terminating NUL writes nothing but still waits
  t.con.delay(1000);
  for (size_t i = 0; i < s.size(); ++i) backspace(t);
}

namespace {

// One key. From a keyboard, an extended key is read whole, both its bytes,
// and given as its first, 0: the scan code after it was never meant as a
// character, and from a keyboard a 0 starts nothing else.
int read_one(Term& t) {
  const int k = t.con.read_key();
  if (k == kEndOfInput) throw SessionEnded{SessionEnded::kInputEnded};
  if (k == 0 && t.con.keys_typed() && t.con.read_key() == kEndOfInput)
    throw SessionEnded{SessionEnded::kInputEnded};
  return k;
}

}  // namespace

unsigned char getkey(Term& t) {
  for (;;) {
    const int k = read_one(t);
    if (k == 3) throw SessionEnded{SessionEnded::kBreak};
    // A keyboard's cursor, editing and function keys do nothing at a menu
    // or in the editor.
    if (k == 0 && t.con.keys_typed()) continue;
    return static_cast<unsigned char>(k);
  }
}

unsigned char getch(Term& t) { return static_cast<unsigned char>(read_one(t)); }

char upcase(char ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 0x20);
  return ch;
}

char onek(Term& t, std::string_view keys) {
  for (;;) {
    char ch = upcase(static_cast<char>(getkey(t)));
    // The terminating NUL belongs to every key set, so the first byte of
    // an extended key is always accepted.
    if (ch != '\0' && keys.find(ch) == std::string_view::npos) continue;
    echo(t, ch);
    nl(t);
    return ch;
  }
}

namespace {

constexpr unsigned char kEscKey = 27;

// The line editor of input() and inputl(); with lc false the letters a to
// z are upper-cased. False when Esc left the entry: the bytes it may have
// stored into are then put back as they were.
bool input1(Term& t, char* s, int maxlen, bool lc) {
  const std::string before(s, static_cast<size_t>(maxlen) + 1);
  int curpos = 0;
  for (;;) {
    unsigned char key = getkey(t);
    if (key >= 0x20) {
      if (curpos < maxlen) {
        char c = static_cast<char>(key);
        if (!lc) c = upcase(c);
        s[curpos++] = c;
        echo(t, c);
      }
    } else if (key == 8) {
      if (curpos > 0) {
        --curpos;
        backspace(t);
      }
    } else if (key == 13 || key == 14) {
      s[curpos] = '\0';
      nl(t);
      return true;
    } else if (key == 24 || (key == kEscKey && t.con.keys_typed())) {
      while (curpos > 0) {
        --curpos;
        backspace(t);
      }
      if (key == kEscKey) {
        before.copy(s, before.size());
        nl(t);
        return false;
      }
    }
  }
}

bool edited_text(Term& t, int len, bool lc, std::string* typed) {
  std::string s(static_cast<size_t>(len) + 1, '\0');
  const bool entered = input1(t, s.data(), len, lc);
  s.resize(s.find('\0'));
  *typed = entered ? s : std::string();
  return entered;
}

}  // namespace

bool input(Term& t, char* s, int len) { return input1(t, s, len, false); }

bool inputl(Term& t, char* s, int len) { return input1(t, s, len, true); }

bool input(Term& t, int len, std::string* typed) {
  return edited_text(t, len, false, typed);
}

bool inputl(Term& t, int len, std::string* typed) {
  return edited_text(t, len, true, typed);
}

void alert(Term& t, std::string_view message) {
  pl(t, "`4" + std::string(message));
  pausescr(t);
}

}  // namespace tkcfg
