/*
 * Drives the terminal layer's output, key reading and line editing through a scripted console and
 * compares the resulting bytes exactly. Keys wait in `con.keys`, with `con.next` counting those
 * taken; output gathers in `con.out` and waits in `con.delays`. `con.typed` decides whether the
 * keys come from a pipe or a keyboard, which changes what Esc and a leading 0 byte mean, and
 * `con.screen` decides how control bytes in shown text appear. A backtick left pending by one call
 * acts on the next, so the cases start from a new console and `Term`.
 */
#include "screen/term.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/fake_console.h"
#include "support/test_util.h"
#include "util/text.h"

namespace tkcfg {
namespace {

struct TermFixture : ::testing::Test {
  // Declared before `t`, which is built on it. Tests set `con.keys` and `con.typed` afterwards and
  // `t` sees the change.
  FakeConsole con;
  Term t{con};
};

struct OutCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Has to stay in the namespace of `OutCase`, where gtest looks it up by argument type.
// `PrintToString` escapes control bytes, so a failed case does not send them raw to the screen.
void PrintTo(const OutCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.text);
}

class OutstrTest : public ::testing::TestWithParam<OutCase> {};

TEST_P(OutstrTest, WritesExactBytes) {
  FakeConsole con;
  Term t{con};
  outstr(t, GetParam().text);
  EXPECT_EQ(con.out, GetParam().expected);
}

// A backtick takes exactly one byte after it, known code or not. In "```2x" the second backtick is
// that byte and writes nothing, so the third starts a new code: `2 gives green, then x.
INSTANTIATE_TEST_SUITE_P(
    ColourCodes, OutstrTest,
    ::testing::Values(
        OutCase{"plain", "abc\r\n", "abc\r\n"},
        OutCase{"every_code", "`0`1`2`3`4`5`6`7`8`9`!`@`#`$`%",
                "\x1b[1;32m\x1b[0;34m\x1b[0;32m\x1b[0;36m\x1b[0;31m\x1b[0;35m"
                "\x1b[0;33m\x1b[0;37m\x1b[1;30m\x1b[1;34m\x1b[1;36m\x1b[1;31m"
                "\x1b[1;35m\x1b[1;33m\x1b[1;37m"},
        OutCase{"unknown_code_swallowed", "a`xb`.c", "abc"},
        OutCase{"double_backtick_writes_nothing", "a``b", "ab"},
        OutCase{"backtick_then_code_after_double", "```2x", "\x1b[0;32mx"},
        OutCase{"percent_is_ordinary", "100%", "100%"},
        OutCase{"high_bytes_and_controls_pass",
                std::string("\x82\xb0\x1b\b\x7f", 5),
                std::string("\x82\xb0\x1b\b\x7f", 5)}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The pending backtick outlives the call: it eats the CR that `pl` adds, leaving only LF. In the
// second half it eats the first byte of "\b \b", leaving " \b".
TEST_F(TermFixture, TrailingBacktickSwallowsNextByteAcrossCalls) {
  pl(t, "abc`");
  EXPECT_EQ(con.out, "abc\n");  // the CR of the line end was taken as code
  con.out.clear();
  outstr(t, "`");
  backspace(t);
  EXPECT_EQ(con.out, " \b");
}

// The output is not cleared after the loop, so the one sequence expected from `ansic(t, 0)` also
// proves that the four numbers before it wrote nothing.
TEST_F(TermFixture, AnsicWritesNothingOutsideTable) {
  for (int n : {10, 16, -1, 100}) ansic(t, n);
  ansic(t, 0);
  EXPECT_EQ(con.out, "\x1b[1;32m");
}

TEST_F(TermFixture, FixedSequences) {
  nl(t);
  backspace(t);
  reset_colors(t);
  EXPECT_EQ(con.out, "\r\n\b \b\x1b[0m");
}

// At a pause Ctrl-C is a key like another, while `getkey` ends the session on it.
TEST_F(TermFixture, PausescrTakesAnyKeyIncludingCtrlC) {
  con.keys = "\x03";
  pausescr(t);
  EXPECT_EQ(con.out, test::kPause);
  EXPECT_EQ(con.next, 1u);
}

// From a pipe the 0 byte alone satisfies the pause and Q stays to be read as a key of its own. The
// explicit length keeps the leading NUL from ending the string.
TEST_F(TermFixture, PausescrLeavesScanCodeForNextRead) {
  con.keys = std::string("\0Q", 2);
  pausescr(t);
  EXPECT_EQ(getkey(t), 'Q');
}

// From a keyboard 0 and Q are one key, so the pause takes both and the next read gets q.
TEST_F(TermFixture, PausescrTakesAKeyboardsExtendedKeyWhole) {
  con.typed = true;
  con.keys = std::string("\0Qq", 3);
  pausescr(t);
  EXPECT_EQ(con.out, test::kPause);
  EXPECT_EQ(getkey(t), 'q');
}

TEST_F(TermFixture, PausescrEndOfInputEndsSession) {
  try {
    pausescr(t);
    // Reached only if nothing was thrown; without it a `pausescr` that returned at end of input
    // would pass.
    FAIL();
  } catch (const SessionEnded& e) {
    EXPECT_EQ(e.reason, SessionEnded::kInputEnded);
  }
}

TEST_F(TermFixture, GetkeyBreakOnCtrlC) {
  con.keys = "\x03";
  try {
    getkey(t);
    FAIL();
  } catch (const SessionEnded& e) {
    EXPECT_EQ(e.reason, SessionEnded::kBreak);
  }
}

// '{' follows 'z' and '`' precedes 'a', so both ends of the letter range are checked for being off
// by one.
TEST_F(TermFixture, UpcaseOnlyAsciiLetters) {
  EXPECT_EQ(upcase('a'), 'A');
  EXPECT_EQ(upcase('z'), 'Z');
  EXPECT_EQ(upcase('A'), 'A');
  EXPECT_EQ(upcase('{'), '{');
  EXPECT_EQ(upcase('`'), '`');
  EXPECT_EQ(upcase('\x82'), '\x82');
}

// Keys outside the set are dropped without an echo: x and z leave no trace, and q matches as Q.
TEST_F(TermFixture, OnekIgnoresOthersEchoesUppercase) {
  con.keys = "xzq";
  EXPECT_EQ(onek(t, "QW"), 'Q');
  EXPECT_EQ(con.out, "Q\r\n");
}

// From a pipe, 0 is returned and echoed even though "AB" does not contain it, so callers must
// expect a result outside their set.
TEST_F(TermFixture, OnekAcceptsExtendedKeyZero) {
  con.keys = std::string("\0Q", 2);
  EXPECT_EQ(onek(t, "AB"), '\0');
  EXPECT_EQ(con.out, std::string("\0\r\n", 3));
  EXPECT_EQ(onek(t, "Q"), 'Q');  // Page Down's scan code reads as Q
}

// From a keyboard the 0 of an extended key is no key of any set, and its
// scan code no letter: Page Down is not Q, Home not G.
TEST_F(TermFixture, OnekSkipsAKeyboardsExtendedKeys) {
  con.typed = true;
  // Four pairs of 0 and scan code, then the a that counts: 9 bytes. The literal is split because
  // "\x86a" would read the a as another hex digit.
  con.keys = std::string(
      "\0Q\0G\0\x44\0\x86"
      "a",
      9);
  EXPECT_EQ(onek(t, "AGQ"), 'A');
  EXPECT_EQ(con.out, "A\r\n");
}

// Leaving with Esc empties the caller's string, here "x" before the call, and wipes the echo with
// one "\b \b" for each of the two characters before ending the line.
TEST_F(TermFixture, EscOnAKeyboardLeavesAnEntryForAConversion) {
  con.typed = true;
  con.keys = "12\x1b";
  std::string typed = "x";
  EXPECT_FALSE(input(t, 5, &typed));
  EXPECT_EQ(typed, "");
  EXPECT_EQ(con.out, "12\b \b\b \b\r\n");
}

struct EditCase {
  const char* name;
  std::string keys;
  int maxlen;
  // True picks `inputl`, which keeps case; false picks `input`, which upper-cases.
  bool lc;
  std::string result;
  std::string echo;
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name << ": keys " << ::testing::PrintToString(c.keys) << ", limit "
      << c.maxlen << (c.lc ? ", keeps case" : ", upper-cases");
}

class InputTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(InputTest, StoresAndEchoes) {
  const EditCase& c = GetParam();
  FakeConsole con(c.keys);
  Term t{con};
  std::string typed;
  // These keys come from a pipe, where Esc is ignored, so the entry ends as entered and the result
  // is true.
  EXPECT_TRUE(c.lc ? inputl(t, c.maxlen, &typed) : input(t, c.maxlen, &typed));
  EXPECT_EQ(typed, c.result);
  EXPECT_EQ(con.out, c.echo);
}

// Keys past the limit are neither stored nor echoed: "123" with limit 1 gives "1". Ctrl-X sends
// one "\b \b" per character, five for ABCDE. The echoed backtick does not swallow the CR after it,
// so the echo does not pass through the colour codes.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, InputTest,
    ::testing::Values(
        EditCase{"enter_alone", "\r", 5, false, "", "\r\n"},
        EditCase{"ctrl_n_ends", "ab\x0e", 5, false, "AB", "AB\r\n"},
        EditCase{"upcases", "c:\\lord\\\r", 75, false, "C:\\LORD\\",
                 "C:\\LORD\\\r\n"},
        EditCase{"keeps_case", "aB\r", 5, true, "aB", "aB\r\n"},
        EditCase{"backspace_on_empty", "\b\r", 5, false, "", "\r\n"},
        EditCase{"backspace", "ab\bc\r", 5, false, "AC", "AB\b \bC\r\n"},
        EditCase{"ctrl_x_erases_all", "abcde\x18z\r", 9, false, "Z",
                 "ABCDE\b \b\b \b\b \b\b \b\b \bZ\r\n"},
        EditCase{"full_line_drops_keys", "123\r", 1, false, "1", "1\r\n"},
        EditCase{"left_arrow_stores_scan_code", std::string("\0K\r", 3), 5,
                 false, "K", "K\r\n"},
        EditCase{"controls_ignored", "\t\x1b\x01x\r", 5, false, "X", "X\r\n"},
        EditCase{"high_bytes_unchanged", "\x82\x7f`\r", 5, false, "\x82\x7f`",
                 "\x82\x7f`\r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The editor works on the field itself: each key lands at its place as it
// is typed, and Enter puts the NUL where the text ends, so characters typed
// and erased again stay behind it, and so does the old value's tail.
// From a keyboard, Esc leaves the entry and puts every byte back.
struct InPlaceCase {
  const char* name;
  std::string keys;
  std::string field;  // the whole buffer afterwards
  bool keyboard = false;
  bool entered = true;  // the result: false when Esc left the entry
};

void PrintTo(const InPlaceCase& c, std::ostream* os) {
  *os << c.name << ": keys " << ::testing::PrintToString(c.keys)
      << (c.keyboard ? " from a keyboard" : " from a pipe");
}

class InputInPlace : public ::testing::TestWithParam<InPlaceCase> {};

// The old value fills 15 bytes, the limit given to `input`, and the buffer has 17, so a NUL after
// a full entry lands at index 15. The whole buffer is compared, including what lies behind the
// NUL.
TEST_P(InputInPlace, StoresEachKeyWhereItIsTyped) {
  const InPlaceCase& c = GetParam();
  FakeConsole con(c.keys);
  Term t{con};
  con.typed = c.keyboard;
  char field[17] = "C:\\LORD\\VOVIVI\\";
  EXPECT_EQ(input(t, field, 15), c.entered);
  EXPECT_EQ(std::string(field, sizeof field), c.field);
  // Keys dropped by a full field are still consumed and do not leak into the next read.
  EXPECT_EQ(con.next, c.keys.size());
}

// For "abcd\b\b\r", A to D land at 0 to 3, the backspaces step back to 2 and Enter writes its NUL
// there. D at 3 and the old "ORD\VOVIVI\" from 4 on survive.
INSTANTIATE_TEST_SUITE_P(
    LineEditor, InputInPlace,
    ::testing::Values(
        InPlaceCase{"backspaced_keys_stay", "abcd\b\b\r",
                    std::string("AB\0DORD\\VOVIVI\\\0\0", 17)},
        InPlaceCase{"ctrl_x_then_typed_again",
                    "abcd\x18"
                    "ab\r",
                    std::string("AB\0DORD\\VOVIVI\\\0\0", 17)},
        InPlaceCase{"enter_alone", "\r",
                    std::string("\0:\\LORD\\VOVIVI\\\0\0", 17)},
        InPlaceCase{"full_field", "0123456789abcdefgh\r",
                    std::string("0123456789ABCDE\0\0", 17)},
        InPlaceCase{"esc_from_a_pipe_ignored",
                    "ab\x1b"
                    "c\r",
                    std::string("ABC\0ORD\\VOVIVI\\\0\0", 17)},
        InPlaceCase{"esc_on_a_keyboard", "abcd\b\x1b",
                    std::string("C:\\LORD\\VOVIVI\\\0\0", 17), true, false},
        InPlaceCase{"esc_on_a_full_field", "0123456789abcdefgh\x1b",
                    std::string("C:\\LORD\\VOVIVI\\\0\0", 17), true, false},
        InPlaceCase{"extended_keys_on_a_keyboard",
                    std::string("ab\0K\0S\0\x86"
                                "c\r",
                                10),
                    std::string("ABC\0ORD\\VOVIVI\\\0\0", 17), true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(TermFixture, ExampleTypesOutWaitsAndErases) {
  example(t, "C:\\LORD\\");
  std::string erase;
  for (int i = 0; i < 8; ++i) erase += "\b \b";
  EXPECT_EQ(con.out, "C:\\LORD\\" + erase);
  // One wait of 60 for each of the 8 characters and one more, then 1000. An empty value therefore
  // still waits 60 and 1000.
  std::vector<int> waits(9, 60);
  waits.push_back(1000);
  EXPECT_EQ(con.delays, waits);
}

TEST_F(TermFixture, ExampleOfEmptyValue) {
  example(t, "");
  EXPECT_EQ(con.out, "");
  EXPECT_EQ(con.delays, (std::vector<int>{60, 1000}));
}

// The erasing goes by bytes of the value, not by columns: "a`2" shows one character but gets three
// "\b \b".
TEST_F(TermFixture, ExampleWithColourCodeCountsItsBytes) {
  example(t, "a`2");
  EXPECT_EQ(con.out, "a\x1b[0;32m\b \b\b \b\b \b");
}

// Two bytes give two erasures, but the pending backtick eats the first "\b", so " \b" and then a
// whole "\b \b" come out.
TEST_F(TermFixture, ExampleEndingInBacktickSwallowsFirstBackspace) {
  example(t, "a`");
  EXPECT_EQ(con.out, "a \b\b \b");
}

// Text from the files on each kind of screen: a terminal shows its control
// bytes and never acts on them; colour codes work as in any text; what the
// program writes itself, and a redirected output, keep their bytes.
struct ShownTextCase {
  const char* name;
  FakeConsole::Screen screen;
  std::string out;
};

void PrintTo(const ShownTextCase& c, std::ostream* os) { *os << c.name; }

class ShownText : public ::testing::TestWithParam<ShownTextCase> {};

TEST_P(ShownText, ControlBytesOfTextAreShownNotSent) {
  FakeConsole con;
  con.screen = GetParam().screen;
  Term t{con};
  outtext(t, "\x1b]0;x\x07`2\b\x01\x1f\x7f\x82 ");
  // Goes through `outstr`, so its CR and LF must arrive as they are on all three screens, unlike
  // the control bytes given to `outtext`.
  outstr(t, "\r\n");
  EXPECT_EQ(con.out, GetParam().out);
}

// The colour code becomes an escape sequence on each screen, even a redirected one. Byte 0x82 is
// converted only for UTF-8; the other terminal gets it unchanged, with ? for each control byte.
INSTANTIATE_TEST_SUITE_P(
    EveryScreen, ShownText,
    ::testing::Values(
        ShownTextCase{"redirected", FakeConsole::Screen::kRedirected,
                      "\x1b]0;x\x07\x1b[0;32m\b\x01\x1f\x7f\x82 \r\n"},
        // ← ] 0 ; x •, green, ◘ ☺ ▼ ⌂ é
        ShownTextCase{"utf8_terminal", FakeConsole::Screen::kUtf8,
                      "\xe2\x86\x90]0;x\xe2\x80\xa2\x1b[0;32m\xe2\x97\x98"
                      "\xe2\x98\xba\xe2\x96\xbc\xe2\x8c\x82\xc3\xa9 \r\n"},
        ShownTextCase{"other_terminal", FakeConsole::Screen::kOther,
                      "?]0;x?\x1b[0;32m????\x82 \r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The stored ESC becomes one ?, so erasing by bytes still matches what is on the screen.
TEST(ShownText, ExampleOfAStoredValueShowsItsControlBytes) {
  FakeConsole con;
  con.screen = FakeConsole::Screen::kOther;
  Term t{con};
  example(t, "a\x1b");
  EXPECT_EQ(con.out, "a?\b \b\b \b");
}

// The same byte 0x7f that `outtext` turns into ? on this screen is echoed raw when typed.
TEST(ShownText, EchoOfTypedKeysIsUnchanged) {
  FakeConsole con("\x7f\r");
  con.screen = FakeConsole::Screen::kOther;
  Term t{con};
  std::string typed;
  EXPECT_TRUE(inputl(t, 5, &typed));
  EXPECT_EQ(typed, "\x7f");
  EXPECT_EQ(con.out, "\x7f\r\n");
}

// The result is 85 characters long, and "%-2d" pads 7 to "7 " before the dot.
TEST(Strprintf, FormatsBeyondEightyCharacters) {
  std::string dir(80, 'D');
  EXPECT_EQ(strprintf("x%sy%-2d.", dir.c_str(), 7), "x" + dir + "y7 .");
}

}  // namespace
}  // namespace tkcfg
