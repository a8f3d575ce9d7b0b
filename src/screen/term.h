// Colour-coded console output and keyboard input.
//
// Screen texts carry the host game's colour codes: a backtick and one code
// character, given to the console as a colour change on the way out. Keys are
// read one byte at a time; an extended key is two reads, 0 and its scan code.
#ifndef TKCFG_SCREEN_TERM_H_
#define TKCFG_SCREEN_TERM_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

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

// --- Output. Colour codes go through outchr, so a code split across two
// calls still works; no call adds a line end unless it says so.

// One byte: a backtick starts a colour code and the byte after it selects
// the colour (both are swallowed); any other byte is written as it is.
void outchr(Term& t, char c);
// A text: what stands between colour codes is written in one piece, the
// codes go through outchr; no line end.
void outstr(Term& t, std::string_view s);
// Text that was read from a file or the record (a line of the module
// list, a directory, the password): written as outstr writes, colour codes
// included, but a screen shows its control bytes instead of acting on them.
void outtext(Term& t, std::string_view s);
// A text and a line end: the usual way to write a screen line.
void pl(Term& t, std::string_view s);
// A line end, CR LF.
void nl(Term& t);
// The erase sequence (backspace, space, backspace): removes the character
// left of the cursor.
void backspace(Term& t);
// Back to the screen's own colours; once, at the end. A code pending is
// dropped.
void reset_colors(Term& t);
// The colour of code number `n` (0..15; 10 and numbers outside that range
// select nothing), set directly, never taken as a code.
void ansic(Term& t, int n);
// The bytes outstr writes for `s` to output that is no screen (a console
// whose text_as_written()), each colour as its ANSI sequence, when no
// colour code is pending before it (`s` ends no code half-way): for a
// piece written many times over. A screen takes colours only as changes.
std::string coded_bytes(std::string_view s);
// The bytes outstr would write for `s` now, appended to *out instead, the
// colour code pending at its end carried over as outstr carries it.
void coded_into(Term& t, std::string_view s, std::string* out);
// The pause prompt: "<MoRE>" in green, one key (Ctrl-C included, with no
// break check), then the prompt erased again.
void pausescr(Term& t);
// The typed-out example: `s` written one byte every 60 ms (as text from
// the record, outtext), left on screen for a second, then erased. Keys
// typed meanwhile wait for the editor.
void example(Term& t, std::string_view s);

// --- Input. Keys are single bytes, read without echo.

// One key, with the break check: Ctrl-C throws SessionEnded(kBreak), the
// end of the keys SessionEnded(kInputEnded). From a keyboard
// (Console::keys_typed()) a cursor, editing or function key is read whole
// and skipped; from a pipe or a file its 0 and scan code come as two keys.
unsigned char getkey(Term& t);
// One key without the break check, as the pause prompt reads it; the end
// of the keys still ends the session. From a keyboard an extended key is
// read whole and given as 0.
unsigned char getch(Term& t);
// a to z to upper case; every other byte, 0x80 to 0xFF included, as is.
char upcase(char ch);
// Waits for a key of `keys` (upper-case letters; other keys are skipped),
// echoes it upper-cased and ends the line. From a pipe, the byte 0 that
// starts an extended key belongs to every key set, so a menu sees it and
// then reads the scan code as the next key.
char onek(Term& t, std::string_view keys);

// The line editor, on a buffer of at least `len` + 1 bytes: each
// character is stored at its place in `s` as it is typed, so a character
// erased again stays behind the text; Enter or Ctrl-N stores the NUL after
// the last one kept and ends the line, on screen too, and gives true. At
// most `len` characters; further ones are ignored. Backspace erases one,
// Ctrl-X all; other control keys are ignored. From a keyboard, Esc leaves
// the entry at once: `s` gets back every byte it held before, and the
// result is false. input() upper-cases the letters a to z, for settings;
// inputl() keeps the case.
bool input(Term& t, char* s, int len);
bool inputl(Term& t, char* s, int len);
// The same into *typed, for an entry that is converted (a number): the
// text up to the NUL; empty when Esc left the entry.
bool input(Term& t, int len, std::string* typed);
bool inputl(Term& t, int len, std::string* typed);

// A message the operator must read: a red line, then the pause prompt.
void alert(Term& t, std::string_view message);

}  // namespace tkcfg

#endif  // TKCFG_SCREEN_TERM_H_
