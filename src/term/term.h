// Colour-coded console output and keyboard input.
//
// Screen texts carry the host game's colour codes: a backtick and one code
// character, turned into ANSI colour sequences on the way out. Keys are read
// one byte at a time; an extended key is two reads, 0 and its scan code.
#ifndef TKCFG_TERM_TERM_H_
#define TKCFG_TERM_TERM_H_

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/text.h"

namespace tkcfg {

// The output state that lives across calls: a text that ends in a backtick
// leaves change_color at 1, and the next byte written is taken as the code.
struct Term {
  Console& con;
  int change_color = 0;
};

// Thrown by the key readers when the session must end at once: the operator
// pressed Ctrl-C at a menu or in the line editor, or the keys ran out.
struct SessionEnded {
  enum Reason { kBreak, kInputEnded } reason;
};

void outchr(Term& t, char c);
void outstr(Term& t, std::string_view s);
void prt(Term& t, std::string_view s);
void pl(Term& t, std::string_view s);
void nl(Term& t);
void backspace(Term& t);
void reset_colors(Term& t);
void ansic(Term& t, int n);
void pausescr(Term& t);
void example(Term& t, std::string_view s);

// Key read with break check: Ctrl-C ends the session.
unsigned char getkey(Term& t);
// Key read without break check, as the pause prompt uses.
unsigned char getch(Term& t);
char upcase(char ch);
char onek(Term& t, std::string_view keys);

// The line editor: returns the typed text, at most `maxlen` characters.
// With lc false the letters a to z are upper-cased; with crend true the
// line is ended on screen when Enter is pressed.
std::string input1(Term& t, int maxlen, bool lc, bool crend);
std::string input(Term& t, int len);
std::string inputl(Term& t, int len);

// A message the operator must read: a red line, then the pause prompt.
void alert(Term& t, std::string_view message);

}  // namespace tkcfg

#endif  // TKCFG_TERM_TERM_H_
