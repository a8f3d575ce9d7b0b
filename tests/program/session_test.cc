// Whole runs of the program through the fake console and file system:
// scripted keys in, every byte of the screen and of the files compared.
#include "app/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "screen/term.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/terminal_keys.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::c0;
using test::c1;
using test::c2;
using test::c3;
using test::c4;
using test::c5;
using test::c7;
using test::cBang;
using test::cDollar;
using test::cHash;
using test::cPct;
using test::creation_image;
using test::creation_record;
using test::image_of;
using test::kPause;
// Plays a string of keys into tkcfg_main through a fake console and file system, then compares the
// screen bytes, the files and the returned Outcome with values put together here. The helpers
// build single screens, prompts and echoes, and a test joins them in the order in which the run
// should draw them. Expected files start from creation_record(), get the changed fields and go
// through image_of(). Files and failures have to be set up before run(), which plays the whole
// session in one call. Two tables drive the edits and length limits of the settings through the
// same checks.
const std::string kCreated =
    "Config File Not Found! Creating.... (TKL-CFG.DAT) Finished!! \r\n";

std::string header() {
  return std::string(kClear) + cDollar +
         "Tamberlyn Tavern Configuration 3.0\r\n" + c1 +
         "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n\r\n";
}

// The echo of a menu key is upper case whichever case was typed, so callers pass the capital:
// key('Q') for a typed q.
std::string key(char k) { return std::string(1, k) + "\r\n"; }

// The defaults are the directories of a first start, so a test names just what it changed;
// main_screen("Z:\\") leaves the second one alone.
std::string main_screen(const std::string& lord = "C:\\LORD\\",
                        const std::string& tk = "C:\\LORD\\VOVIVI\\") {
  return header() + "  " + c2 + "(" + c5 + "A" + c2 + ")dd " + cDollar +
         "Tamberlyn Tavern" + c2 + " to 3RDPARTY.DAT\r\n" + "  " + c2 + "(" +
         c5 + "L" + c2 + ")ord Directory (Currently " + cBang + lord + c2 +
         ")\r\n" + "  " + c2 + "(" + c5 + "C" + c2 +
         ") VOVivi Dir.  (Currently " + cBang + tk + c2 + ")\r\n" + "  " + c2 +
         "(" + c5 + "G" + c2 + ")ame Options\r\n\r\n" + "  " + c2 + "(" + c4 +
         "U" + c2 + ")" + c4 + "nInstall VOVivi " + cPct +
         ":~(  <why?>\r\n\r\n" + "  " + c2 + "(" + c0 + "Q" + c2 +
         ")uit\r\n\r\n" + c0 + "Your choice, warrior:" + cPct + " ";
}

// The values as the options menu prints them on a first start, kept as text because they go
// straight into the screen.
struct OptionValues {
  std::string w = "2", i = "4", f = "10000", a = "0", u = "Silver Ravens",
              h = "0", l = "0", horse = "0", s = "0", d = "0";
};

std::string options_screen(const OptionValues& o) {
  // The key in brackets doubles as the first letter of the label: "W" and "izards Rate". The horse
  // line has "!" as its key, so its label is a full word after a blank.
  auto line = [](const std::string& k, const std::string& label,
                 const std::string& v) {
    return "  " + c2 + "(" + c5 + k + c2 + ")" + label + "(Currently " + cBang +
           v + c2 + ")\r\n";
  };
  return header() + line("W", "izards Rate         ", o.w) +
         line("I", "nterest             ", o.i) +
         line("F", "airy Cost           ", o.f) +
         line("A", "rena of Power Mult  ", o.a) +
         line("U", "nderGround Password ", o.u) +
         line("H", "it point Cost       ", o.h) +
         line("L", "evel Cost           ", o.l) +
         line("!", " Horse Cost         ", o.horse) +
         line("S", "trength Cost        ", o.s) +
         line("D", "efence Cost         ", o.d) + "\r\n" + "  " + c2 + "(" +
         c0 + "Q" + c2 + ")uit back to Main Menu\r\n\r\n" + c0 +
         "Your choice, warrior:" + cPct + " ";
}

// Each character takes a backspace, a blank over it and another backspace, so erase(2) is six
// bytes and leaves the cursor where the text began.
std::string erase(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// The prompt mark and the typed-out example, before any key is typed.
std::string entry_start(const std::string& sample) {
  return " " + cHash + ": " + cPct + sample + erase(sample.size());
}

// The same with the typed value's echo and the line end.
std::string entry(const std::string& sample, const std::string& echo) {
  return entry_start(sample) + echo + "\r\n";
}

// The prompt of L (`what` "LORD") and C ("VOVivi").
std::string directory_prompt(const std::string& what) {
  return c0 + "Enter the path to the " + cPct + what + c0 + " files " + c2 +
         "(MUST have a trailing " + c4 + "\\" + c2 + "!)\r\n";
}

std::string farewell_screen() {
  return std::string(kClear) + c2 + "Thanks for using " + cDollar +
         "Tamberlyn Tavern" + c4 + "!!!" + c7 + "\r\n\r\n" + c3 +
         "The Tamberlyn Tavern is an add-on for LORD, the bulletin-board "
         "door\r\n" +
         c3 +
         "game. Your players will find it in the woods, as the Old Man "
         "did.\r\n" +
         "\r\n" + c2 +
         "More add-ons, IGMs and utilities for LORD are found in the file\r\n" +
         c2 + "areas of the support boards and in the usual BBS archives.\r\n" +
         "\r\n" + c2 +
         "Keep 3RDPARTY.DAT, LOGNOW.TXT and BAR.TXT in the game's "
         "directory;\r\n" +
         c2 + "this utility installs and removes its entry there for you.\r\n" +
         "\r\n" + c5 +
         "Questions, ideas or bug reports are welcome on the support "
         "boards.\r\n" +
         "\r\n" + c0 + "Good gaming, warrior!\r\n" + "\x1b[0m";
}

// One whole run on a fake console and file system.
struct SessionRun {
  FakeFileSystem fs;
  FakeConsole con;
  Outcome run(const std::string& keys) {
    con.keys = keys;
    return tkcfg_main(con, fs);
  }
};

// googletest makes a new fixture object for each test, so no file, key or output carries over from
// one to the next.
struct SessionFixture : ::testing::Test, SessionRun {};

TEST_F(SessionFixture, FirstStartQuit) {
  Outcome out = run("q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_FALSE(out.interrupted);
  EXPECT_EQ(out.error, "");
}

TEST_F(SessionFixture, UnknownKeysAreIgnoredWithoutRedraw) {
  // None of x, z, 1 and blank is a main menu key. The expected output has a single menu, so they
  // must neither echo nor redraw it.
  run("xz1 Q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, EditBothDirectories) {
  // \r is Enter and ends each entry. The capital C opens its editor just as the small l does, and
  // typed letters are echoed and stored in upper case.
  run("lc:\\games\\lord\\\rCd:\\x\\\rq");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('L') +
                         directory_prompt("LORD") +
                         entry("C:\\LORD\\", "C:\\GAMES\\LORD\\") +
                         main_screen("C:\\GAMES\\LORD\\") + key('C') +
                         directory_prompt("VOVivi") +
                         entry("C:\\LORD\\VOVIVI\\", "D:\\X\\") +
                         main_screen("C:\\GAMES\\LORD\\", "D:\\X\\") +
                         key('Q') + farewell_screen());
  configrec expected = creation_record();
  set_field_text(expected.lord_dir, "C:\\GAMES\\LORD\\");
  set_field_text(expected.tk_dir, "D:\\X\\");
  // This comes from the L edit; an edit by C alone leaves add_path as it was.
  expected.add_path = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  // Two typed-out examples: 60 ms before each byte and after the last, then
  // a second.
  std::vector<int> waits(9, 60);
  // "C:\LORD\" has 8 characters, which makes 8 + 1 = 9 short waits; the 15 of "C:\LORD\VOVIVI\"
  // make the 16 below.
  waits.push_back(1000);
  waits.insert(waits.end(), 16, 60);
  waits.push_back(1000);
  EXPECT_EQ(con.delays, waits);
}

TEST_F(SessionFixture, EmptyHostDirectoryStillSetsFlag) {
  // Enter alone stores an empty directory instead of keeping the old one, and it still counts as
  // having set it.
  run("l\rq");
  configrec expected = creation_record();
  set_field_text(expected.lord_dir, "");
  expected.add_path = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
}

TEST_F(SessionFixture, DirectoryLimitIsSeventyFive) {
  std::string typed(80, 'a');
  run("l" + typed + "\rq");
  configrec saved{};
  decode_record_prefix(&saved, fs.data("TKL-CFG.DAT").data(), 423);
  EXPECT_EQ(field_text(saved.lord_dir), std::string(75, 'A'));
  // The old value's bytes after the new NUL are kept as they stood.
  EXPECT_EQ(saved.lord_dir[76], '\0');
}

TEST_F(SessionFixture, LongDirectoryShownWhole) {
  configrec stored = creation_record();
  std::string dir(80, 'Q');
  // 80 characters are more than the editor accepts (75), but a stored record can hold them, with
  // the NUL at index 80.
  std::memcpy(stored.lord_dir, dir.data(), 80);
  stored.lord_dir[80] = '\0';
  fs.put("TKL-CFG.DAT", image_of(stored));
  run("q");
  // The record file is there already, so the output starts with the menu and not with the creation
  // message.
  EXPECT_EQ(con.out, main_screen(dir) + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, ExtendedKeyRedrawsAndItsScanCodeIsNextKey) {
  run(std::string("\0Q", 2));  // Page Down: 0, then 0x51 'Q'
  // The 0 is echoed like a menu key and brings a second menu, where the Q that follows quits. The
  // length 3 is needed because the string starts with a NUL.
  EXPECT_EQ(con.out, kCreated + main_screen() + std::string("\0\r\n", 3) +
                         main_screen() + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, InstallRefusedBeforeHostDirectory) {
  // The blank answers the pause after the refusal. A stays refused until add_path is set, which
  // InstallRemoveInstall does in its stored record.
  run("a q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('A') + c4 +
                         "Please enther the path to your LORD Directory!\r\n" +
                         kPause + main_screen() + key('Q') + farewell_screen());
}

// The record of a first start with one setting changed as the keys
// `opener` (e.g. "gw": the game options menu, W) and then `value` change
// it; `value` as stored, a number in decimal.
configrec with_setting(const std::string& opener, const std::string& value) {
  configrec r = creation_record();
  // A function rather than a value, so that the conversion runs just in the number branches;
  // std::stoi would throw on a directory or password.
  const auto number = [&value] { return std::stoi(value); };
  if (opener == "l") {
    set_field_text(r.lord_dir, value);
    r.add_path = 1;
  } else if (opener == "c") {
    set_field_text(r.tk_dir, value);
  } else if (opener == "gw") {
    // The wizard's rate and the interest are 16-bit fields, hence the casts; the costs below take
    // the number as it is.
    r.old_man_game = static_cast<int16_t>(number());
  } else if (opener == "gi") {
    r.interest = static_cast<int16_t>(number());
  } else if (opener == "gf") {
    r.fairy_cost = number();
  } else if (opener == "gu") {
    set_field_text(r.under_pass, value);
  } else if (opener == "gh") {
    r.hp_cost = number();
  } else if (opener == "gl") {
    r.level_cost = number();
  } else if (opener == "g!") {
    r.horse_cost = number();
  } else if (opener == "gs") {
    r.str_cost = number();
  } else if (opener == "gd") {
    r.def_cost = number();
  } else {
    // This marks the test as failed without stopping it; the unchanged record is then returned and
    // compared as usual.
    ADD_FAILURE() << "no setting is opened by " << opener;
  }
  return r;
}

// The keys that end a run from the editor `opener` has opened: back to
// the main menu from the game options, then Quit.
std::string quit_after(const std::string& opener) {
  // The first q leaves the options menu for the main menu and the second one quits. The first
  // letter is enough to tell, as the openers of game options start with g.
  return opener[0] == 'g' ? "qq" : "q";
}

// One edit of the game options menu on a first start: the keys that open
// its editor, its prompt, the typed-out sample, what is typed and echoed,
// and the value then shown (and stored).
struct OptionEdit {
  // Becomes part of the test's name, where googletest allows just letters, digits and underscores.
  const char* name;
  // Two keys: g for the menu, then the option's own key, whose capital the test expects as the
  // echo.
  std::string opener;
  std::string prompt;  // its lines, each shown in colour 0, joined by \n
  std::string sample;
  // These differ where the editor changes or drops something: "abc" is echoed as "ABC", and
  // "12345678" as "1234567" at a limit of 7.
  std::string typed, echo;
  // Picks the one line of the options screen that the edit should change; the other lines keep
  // their first-start values.
  std::string OptionValues::*shown;
  // Also handed to with_setting(), so for a number it has to be something std::stoi can read.
  std::string value;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionEdit; without it a failure would show the raw bytes of the struct.
void PrintTo(const OptionEdit& e, std::ostream* os) {
  *os << e.name << " (keys " << e.opener << ", typed "
      << ::testing::PrintToString(e.typed) << ")";
}

// The rows also cover the edge cases: negative numbers, a digit past the limit, and text in a
// number field, which is stored as 0.
const OptionEdit kOptionEdits[] = {
    {"wizards_rate", "gw",
     "How many times more will the Wizard give when a player\n"
     "wins at his game?  (example: 2 would give the player (2 X the BET)",
     "5", "7", "7", &OptionValues::w, "7"},
    {"interest", "gi", "How much Interest on coins will the player get?", "5",
     "-9", "-9", &OptionValues::i, "-9"},
    {"fairy_cost", "gf", "How much will each Fairy cost?", "10000", "12345",
     "12345", &OptionValues::f, "12345"},
    {"password", "gu", "Enter the NEW UnderGround Password", "Silver Ravens",
     "secret pass", "SECRET PASS", &OptionValues::u, "SECRET PASS"},
    {"hit_point_cost", "gh", "How much will each Hit Point cost?", "10000",
     "123456", "123456", &OptionValues::h, "123456"},
    {"level_cost", "gl", "How much will each level cost?", "100000", "12345678",
     "1234567", &OptionValues::l, "1234567"},
    {"horse_cost", "g!", "How much will a horse cost?", "10000", "5", "5",
     &OptionValues::horse, "5"},
    {"strength_cost_not_a_number", "gs",
     "How much will each Strength Point cost?", "10000", "abc", "ABC",
     &OptionValues::s, "0"},
    {"defence_cost", "gd", "How much will each Defence Point cost?", "10000",
     "-4444", "-4444", &OptionValues::d, "-4444"},
};

class GameOptionEdit : public ::testing::TestWithParam<OptionEdit>,
                       public SessionRun {};

// The whole screen of the visit, the edit on it, and the record saved at
// Quit: the edit changes its own field and nothing else.
TEST_P(GameOptionEdit, ScreenPromptAndStoredRecord) {
  const OptionEdit& e = GetParam();
  // For the first row this is "gw7\rqq": open the menu and the editor, type 7, Enter, back to the
  // main menu, Quit.
  Outcome out = run(e.opener + e.typed + "\r" + quit_after(e.opener));
  EXPECT_EQ(out.exit_status, 0);
  OptionValues after;
  after.*e.shown = e.value;
  std::string prompt;
  std::istringstream lines(e.prompt);
  // The wizard's prompt has two lines, and each gets its own colour code and CR LF, as on the
  // screen.
  for (std::string line; std::getline(lines, line);)
    prompt += c0 + line + "\r\n";
  EXPECT_EQ(con.out,
            kCreated + main_screen() + key('G') +
                options_screen(OptionValues{}) + key(upcase(e.opener[1])) +
                prompt + entry(e.sample, e.echo) + options_screen(after) +
                key('Q') + main_screen() + key('Q') + farewell_screen());
  // Compares the whole file, so a change to a neighbouring field would fail here even if the
  // screen looked right.
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(with_setting(e.opener, e.value)));
}

INSTANTIATE_TEST_SUITE_P(EveryOption, GameOptionEdit,
                         ::testing::ValuesIn(kOptionEdits), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST_F(SessionFixture, ArenaLineHasNoKey) {
  run("gaqq");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('G') +
                         options_screen(OptionValues{}) + key('Q') +
                         main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
}

// The line editor's limit of each setting: one character past it is
// ignored, and the record keeps exactly the first `limit` characters.
struct EditorLimit {
  const char* name;
  std::string opener;  // the keys that start the editor
  int limit;
  // Decides what is typed: digits, so that the number fields get a value they can hold, or
  // letters, which also show the change to upper case.
  bool text;  // letters (stored upper-cased); otherwise digits
};

void PrintTo(const EditorLimit& e, std::ostream* os) {
  *os << e.name << " (keys " << e.opener << ", limit " << e.limit << ")";
}

const EditorLimit kEditorLimits[] = {
    {"wizards_rate", "gw", 1, false},    {"interest", "gi", 2, false},
    {"fairy_cost", "gf", 5, false},      {"password", "gu", 29, true},
    {"hit_point_cost", "gh", 6, false},  {"level_cost", "gl", 7, false},
    {"horse_cost", "g!", 5, false},      {"strength_cost", "gs", 5, false},
    {"defence_cost", "gd", 5, false},    {"lord_directory", "l", 75, true},
    {"module_directory", "c", 75, true},
};

class EditorLimitOf : public ::testing::TestWithParam<EditorLimit>,
                      public SessionRun {};

TEST_P(EditorLimitOf, OneCharacterPastItIsIgnored) {
  const EditorLimit& e = GetParam();
  // Digits 1, 2, ... 9, 0, 1, ... or letters a, b, ... z, a, ...
  std::string typed;
  // The loop runs up to and including the limit, so it types one character too many: at a limit of
  // 5 that is 123456, of which 12345 is kept.
  for (int n = 0; n <= e.limit; ++n)
    typed += e.text ? static_cast<char>('a' + n % 26)
                    : static_cast<char>('0' + (n + 1) % 10);
  run(e.opener + typed + "\r" + quit_after(e.opener));
  std::string kept = typed.substr(0, static_cast<size_t>(e.limit));
  // with_setting() wants the value as stored, so letters are raised here; digits stay as they are.
  for (char& c : kept) c = upcase(c);
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(with_setting(e.opener, kept)));
}

INSTANTIATE_TEST_SUITE_P(EverySetting, EditorLimitOf,
                         ::testing::ValuesIn(kEditorLimits),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST_F(SessionFixture, OneCharacterRateAndTwentyNinePasswordCharacters) {
  // After Enter the run is back in the options menu, so u opens the password without another g.
  // The x fills the one-character rate and is stored as 0; of the 31 letters 29 are kept.
  run("gwx\ru" + std::string(31, 'p') + "\rqq");
  configrec saved{};
  decode_record_prefix(&saved, fs.data("TKL-CFG.DAT").data(), 423);
  EXPECT_EQ(saved.old_man_game, 0);
  EXPECT_EQ(field_text(saved.under_pass), std::string(29, 'P'));
}

TEST_F(SessionFixture, GameOptionsKeepMainMenuEdits) {
  configrec stored = creation_record();
  // Differs from the creation value, so both the saved file and the second visit show whether the
  // stored record is really the one in use.
  stored.hp_cost = 77;
  fs.put("TKL-CFG.DAT", image_of(stored));
  // In turn: L with X:\, the options with fairy cost 5, back to the main menu, the options again,
  // back, and Quit.
  run("lx:\\\rgf5\rqgqq");  // L, then options twice
  configrec expected = stored;
  set_field_text(expected.lord_dir, "X:\\");
  expected.add_path = 1;
  expected.fairy_cost = 5;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  // The second visit shows the changed fairy cost, not the stored one.
  OptionValues o;
  o.f = "5";
  o.h = "77";
  std::string tail = options_screen(o) + key('Q') + main_screen("X:\\") +
                     key('Q') + farewell_screen();
  // Has to stop the test: with shorter output the subtraction below would wrap round and substr
  // would throw.
  ASSERT_GE(con.out.size(), tail.size());
  EXPECT_EQ(con.out.substr(con.out.size() - tail.size()), tail);
}

TEST_F(SessionFixture, EmptyRecordFileGetsCreationValues) {
  fs.put("TKL-CFG.DAT", "");
  run("q");
  EXPECT_EQ(con.out, main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
}

TEST_F(SessionFixture, StoredFieldsPassThroughAndTailIsKept) {
  std::string bytes(423, '\0');
  // Gives 1, 14, 27 and so on, cut to seven bits. Neighbouring bytes differ, so a field that is
  // shifted, cleared or rewritten shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 13 + 1) & 0x7F);
  bytes[20 + 80] = '\0';   // lord_dir ends inside its field
  bytes[288 + 80] = '\0';  // tk_dir too
  bytes[369 + 29] = '\0';  // and the password
  // The four bytes after the 423 of the record have to come back as well, so saving must not cut
  // the file to the record's length.
  fs.put("TKL-CFG.DAT", bytes + "TAIL");
  run("q");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), bytes + "TAIL");
}

// The usual run: the directory is listed once for both start-up files,
// the record read once, whether it may be written asked once, and nothing
// written at Quit.
TEST_F(SessionFixture, UsualRunListsOnceAndReadsTheRecordOnce) {
  fs.put("TKL-CFG.DAT", image_of(creation_record()));
  run("q");
  EXPECT_EQ(fs.log, (std::vector<std::string>{
                        "list", "open TKL-CFG.DAT r", "read TKL-CFG.DAT",
                        "close TKL-CFG.DAT", "may_write TKL-CFG.DAT"}));
}

TEST_F(SessionFixture, BreakAtMenuSavesNothing) {
  fs.put("TKL-CFG.DAT", creation_image());
  Outcome out = run("lz:\\\r\x03");
  EXPECT_TRUE(out.interrupted);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
  // No farewell, no colour reset.
  EXPECT_EQ(con.out, main_screen() + key('L') + directory_prompt("LORD") +
                         entry("C:\\LORD\\", "Z:\\") + main_screen("Z:\\"));
  EXPECT_EQ(con.out.find("\x1b[0m"), std::string::npos);
}

TEST_F(SessionFixture, BreakInLineEditorSavesNothing) {
  Outcome out = run("gfab\x03");
  EXPECT_TRUE(out.interrupted);
  // The record is written at Quit, so after a first start that breaks off the file has no bytes,
  // although the creation message has been shown.
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
  // entry_start() and not entry(), because the line was never finished: the two echoed letters are
  // the last output, with no line end.
  EXPECT_EQ(con.out, kCreated + main_screen() + key('G') +
                         options_screen(OptionValues{}) + key('F') + c0 +
                         "How much will each Fairy cost?\r\n" +
                         entry_start("10000") + "AB");
}

TEST_F(SessionFixture, CtrlCAtPauseIsAnOrdinaryKey) {
  Outcome out = run("a\x03q");
  EXPECT_FALSE(out.interrupted);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
  EXPECT_EQ(con.out, kCreated + main_screen() + key('A') + c4 +
                         "Please enther the path to your LORD Directory!\r\n" +
                         kPause + main_screen() + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, EndOfInputSavesNothing) {
  // The keys run out in the middle of a directory. This is an error with exit status 1, not an
  // interruption, and the half-typed value is dropped.
  Outcome out = run("lab");
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_FALSE(out.interrupted);
  EXPECT_EQ(out.error, "tkcfg: end of input; the settings were not saved");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('L') +
                         directory_prompt("LORD") + entry_start("C:\\LORD\\") +
                         "AB");
  EXPECT_GE(con.flushes, 1);
}

TEST_F(SessionFixture, SaveFailureIsReportedAfterFarewell) {
  // Makes the first write to the record fail. The run still ends with its full farewell; the
  // failure is told through the Outcome and not on the screen.
  fs.fail(FakeFileSystem::Op::kWrite, 1, "No space left on device",
          "TKL-CFG.DAT");
  Outcome out = run("q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.error,
            "tkcfg: could not save the settings to TKL-CFG.DAT: No space left "
            "on device");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
}

TEST_F(SessionFixture, UnreadableRecordIsNeverSavedOver) {
  configrec stored = creation_record();
  // Unlike the value of a new record, so writing default settings over the file would be noticed
  // at the end.
  stored.hp_cost = 1234;
  fs.put("TKL-CFG.DAT", image_of(stored));
  // No file is named, so this hits the first read of the run, which is that of the record.
  fs.fail(FakeFileSystem::Op::kRead, 1, "Input/output error");
  // Told at start-up, with a pause, that nothing will be saved.
  Outcome out = run(" q");
  EXPECT_EQ(con.out, c4 + "Could not read TKL-CFG.DAT: Input/output error\r\n" +
                         c4 +
                         "The settings of this run will not be saved.\r\n" +
                         kPause + main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(
      out.error,
      "tkcfg: could not save the settings to TKL-CFG.DAT: it could not be "
      "read at start-up (Input/output error), so it was left as it was");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(stored));
}

// A record this run may not write (no write bit: read-only for the
// superuser too) is said before the main menu, as an unreadable one is,
// not after a session of edits at Quit.
TEST_F(SessionFixture, UnwritableRecordIsSaidAtStartUp) {
  fs.put("TKL-CFG.DAT", image_of(creation_record()), 0444);
  Outcome out = run(" q");
  EXPECT_EQ(con.out, c4 + "Cannot write TKL-CFG.DAT: Permission denied\r\n" +
                         c4 + "The settings of this run cannot be saved.\r\n" +
                         kPause + main_screen() + key('Q') + farewell_screen());
  // Nothing was changed, so nothing needed saving.
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(creation_record()));
}

// A writable record is not announced: the usual start goes straight to
// the menu, and so does a first start that creates the record.
TEST_F(SessionFixture, WritableRecordIsNotAnnounced) {
  fs.put("TKL-CFG.DAT", image_of(creation_record()), 0200);
  run("q");
  EXPECT_EQ(con.out, main_screen() + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, LegacyImportAtStartUp) {
  fs.put(
      "VOVIVI.CFG",
      "0\r\n\r\n1\r\nE:\\LORD\\\r\n\r\n\r\n\r\nE:\\TK\\\r\n\r\n\r\n3\r\n2\r\n"
      "5\r\n20000\r\n");
  // The old file is read by line position: its fourth line is the LORD directory and its eighth
  // the other one, as the menu then shows.
  run("q");
  EXPECT_EQ(con.out, main_screen("E:\\LORD\\", "E:\\TK\\") + key('Q') +
                         farewell_screen());
  // The old file is gone after the import, so a later start can't import it again over newer
  // settings.
  EXPECT_FALSE(fs.has("VOVIVI.CFG"));
}

// With no record stored, the old file makes the whole record: what it
// does not say is zero, the password aside -- no byte of the values a new
// record would get stays behind a short directory.
TEST_F(SessionFixture, LegacyImportWithoutRecordStartsFromZero) {
  fs.put("VOVIVI.CFG", "1 and no line end");
  run("q");
  configrec expected{};
  set_field_text(expected.under_pass, "Silver Ravens");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  EXPECT_EQ(con.out, main_screen("", "") + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, LegacyImportOverEmptyRecordFileStartsFromZero) {
  fs.put("TKL-CFG.DAT", "");
  fs.put("VOVIVI.CFG", "7\r\n\r\n\r\nE:\\\r\n");
  run("q");
  configrec expected{};
  expected.added = 7;
  set_field_text(expected.lord_dir, "E:\\");
  set_field_text(expected.under_pass, "Silver Ravens");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
}

// The directories and the password come from the record: on a terminal
// their control bytes are shown, never sent, the example's included.
TEST_F(SessionFixture, StoredControlBytesAreShownOnATerminal) {
  configrec stored = creation_record();
  set_field_text(stored.lord_dir, "\x1b[2J");
  set_field_text(stored.tk_dir, "\x07\b");
  set_field_text(stored.under_pass, "\x1b]0;x\x07");
  fs.put("TKL-CFG.DAT", image_of(stored));
  con.screen = FakeConsole::Screen::kOther;
  run("l\rgqq");
  OptionValues shown;
  shown.u = "?]0;x?";
  EXPECT_EQ(con.out, main_screen("?[2J", "??") + key('L') +
                         directory_prompt("LORD") + entry("?[2J", "") +
                         main_screen("", "??") + key('G') +
                         options_screen(shown) + key('Q') +
                         main_screen("", "??") + key('Q') + farewell_screen());
}

// Each editor writes into its field as the keys come: bytes typed and
// erased again stay after the NUL, in place of the old value's.
struct InPlaceEdit {
  const char* name;
  std::string keys;
  size_t offset;      // of the field in the record
  std::string field;  // its bytes afterwards, up to the end of the old value
};

void PrintTo(const InPlaceEdit& e, std::ostream* os) {
  *os << e.name << " (keys " << ::testing::PrintToString(e.keys) << ")";
}

class EditorInPlace : public ::testing::TestWithParam<InPlaceEdit>,
                      public SessionRun {};

TEST_P(EditorInPlace, ErasedKeysStayBehindTheNul) {
  const InPlaceEdit& e = GetParam();
  fs.put("TKL-CFG.DAT", image_of(creation_record()));
  run(e.keys);
  const std::string saved = fs.data("TKL-CFG.DAT");
  std::string expected = image_of(creation_record());
  expected.replace(e.offset, e.field.size(), e.field);
  if (e.offset == 20) expected[8] = 1;  // L sets add_path
  EXPECT_EQ(saved, expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryTextField, EditorInPlace,
    ::testing::Values(InPlaceEdit{"module_dir_backspace", "cABCD\b\b\rq", 288,
                                  std::string("AB\0DORD\\VOVIVI\\\0", 16)},
                      InPlaceEdit{"module_dir_ctrl_x",
                                  "cABCD\x18"
                                  "AB\rq",
                                  288, std::string("AB\0DORD\\VOVIVI\\\0", 16)},
                      InPlaceEdit{"lord_dir_backspace", "lxyz\b\rq", 20,
                                  std::string("XY\0LORD\\\0", 9)},
                      InPlaceEdit{"password_backspace", "guabcdefg\b\b\b\rqq",
                                  369, std::string("ABCD\0FGRavens\0", 14)}),
    [](const auto& tp) { return std::string(tp.param.name); });

const char kEntry[] =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";

TEST_F(SessionFixture, InstallRemoveInstall) {
  configrec stored = creation_record();
  // Without this flag the first A would be refused, as in InstallRefusedBeforeHostDirectory.
  stored.add_path = 1;
  fs.put("TKL-CFG.DAT", image_of(stored));
  fs.put("3RDPARTY.DAT", "OTHER.EXE *\r\nOther\r\n");
  // A installs; A again is refused; U removes line 3; A installs again.
  run("a"
      "a "
      "u3\r"
      "a"
      "q");
  // One copy at the end shows that the refused A added nothing and that U took out both lines of
  // the entry, not just the line it was given.
  EXPECT_EQ(fs.data("3RDPARTY.DAT"),
            std::string("OTHER.EXE *\r\nOther\r\n") + kEntry);
  stored.added = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(stored));
  const std::string news =
      "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
      "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
  // One notice for each of the two installs that succeeded; neither the refusal nor the removal
  // writes one.
  EXPECT_EQ(fs.data("LOGNOW.TXT"), news + news);
}

// A removal that may have left the entry standing leaves `added` as it was.
TEST_F(SessionFixture, FailedRemovalKeepsAddedFlag) {
  for (FakeFileSystem::Op op :
       {FakeFileSystem::Op::kRead, FakeFileSystem::Op::kTruncate}) {
    // Each pass needs untouched files and its own failure, so it builds its own pair of fakes and
    // leaves the fixture's unused.
    FakeFileSystem files;
    configrec stored = creation_record();
    stored.added = 1;
    files.put("TKL-CFG.DAT", image_of(stored));
    files.put("3RDPARTY.DAT", std::string("OTHER.EXE *\r\nOther\r\n") + kEntry);
    // The read of the record comes first; the list's is the second.
    files.fail(op, op == FakeFileSystem::Op::kRead ? 2 : 1,
               "Input/output error");
    FakeConsole c("u3\r q");
    tkcfg_main(c, files);
    EXPECT_EQ(files.data("TKL-CFG.DAT"), image_of(stored))
        << (op == FakeFileSystem::Op::kRead ? "read" : "truncate");
  }
}

TEST_F(SessionFixture, LostScreenOutputIsReportedAtTheEnd) {
  // Set before the run, so the output fails from the start; the keys still have to be carried out
  // and the edit saved.
  con.output_error = "No space left on device";
  Outcome out = run("lD:\\\rq");
  // The status is 1 even though the settings reached the file: lost output counts as a failure of
  // the run by itself.
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.error,
            "tkcfg: the screen output was lost: No space left on device");
  configrec saved = creation_record();
  set_field_text(saved.lord_dir, "D:\\");
  saved.add_path = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(saved));  // the run went on
}

// --- keys from a keyboard ---------------------------------------------------

// A cursor, editing or function key as a terminal sends it.
struct KeyboardKey {
  const char* name;
  std::string sent;
};

void PrintTo(const KeyboardKey& k, std::ostream* os) {
  *os << k.name << " " << ::testing::PrintToString(k.sent);
}

const KeyboardKey kKeyboardKeys[] = {
    {"up", "\x1b[A"},
    {"down_ss3", "\x1bOB"},
    {"ctrl_right", "\x1b[1;5C"},
    {"left", "\x1b[D"},
    {"rxvt_ctrl_up", "\x1bOa"},
    {"home", "\x1b[H"},
    {"home_vt220", "\x1b[1~"},
    {"home_ss3", "\x1bOH"},
    {"end", "\x1b[F"},
    {"end_vt220", "\x1b[4~"},
    {"page_up", "\x1b[5~"},
    {"page_down", "\x1b[6~"},
    {"insert", "\x1b[2~"},
    {"delete", "\x1b[3~"},
    {"rxvt_shift_delete", "\x1b[3$"},
    {"f1", "\x1bOP"},
    {"f1_linux", "\x1b[[A"},
    {"f1_vt220", "\x1b[11~"},
    {"f5", "\x1b[15~"},
    {"f10", "\x1b[21~"},
    {"f11", "\x1b[23~"},
    {"f12", "\x1b[24~"},
    {"shift_f12", "\x1b[24;2~"},
    {"shift_tab", "\x1b[Z"},
    {"alt_a",
     "\x1b"
     "a"},
    {"alt_q", "\x1bQ"},
    {"alt_7",
     "\x1b"
     "7"},
};

class KeyboardKeyAnywhere : public ::testing::TestWithParam<KeyboardKey>,
                            public SessionRun {
 protected:
  // A run with the keys as a terminal sends them, `key` at each '@'.
  Outcome typed(std::string keys) {
    for (size_t at; (at = keys.find('@')) != std::string::npos;)
      keys.replace(at, 1, GetParam().sent);
    con.typed = true;
    return run(test::terminal_keys(keys));
  }
};

// The key is no menu letter and stores nothing in an entry: every run is
// the run without it, screen and record alike.
TEST_P(KeyboardKeyAnywhere, DoesNothing) {
  {
    SCOPED_TRACE("main menu");
    typed("@q");
    EXPECT_EQ(con.out, kCreated + main_screen() + key('Q') + farewell_screen());
    EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
  }
  {
    SCOPED_TRACE("game options");
    SessionRun r;
    r.con.typed = true;
    r.run(test::terminal_keys("g" + GetParam().sent + "qq"));
    EXPECT_EQ(r.con.out, kCreated + main_screen() + key('G') +
                             options_screen(OptionValues{}) + key('Q') +
                             main_screen() + key('Q') + farewell_screen());
    EXPECT_EQ(r.fs.data("TKL-CFG.DAT"), creation_image());
  }
  const struct {
    const char* where;
    std::string keys, screen;
    configrec record;
  } edits[] = {
      {"host directory", "l@c:\\@x@\r@q",
       main_screen() + key('L') + directory_prompt("LORD") +
           entry("C:\\LORD\\", "C:\\X") + main_screen("C:\\X"),
       [] {
         configrec r = creation_record();
         std::memcpy(r.lord_dir, "C:\\X\0RD\\", 8);
         r.add_path = 1;
         return r;
       }()},
      {"module directory", "cd:@\\y\r@q",
       main_screen() + key('C') + directory_prompt("VOVivi") +
           entry("C:\\LORD\\VOVIVI\\", "D:\\Y") +
           main_screen("C:\\LORD\\", "D:\\Y"),
       [] {
         configrec r = creation_record();
         std::memcpy(r.tk_dir, "D:\\Y\0RD\\VOVIVI\\", 15);
         return r;
       }()},
      {"fairy cost", "gf1@2\r@qq",
       main_screen() + key('G') + options_screen(OptionValues{}) + key('F') +
           c0 + "How much will each Fairy cost?\r\n" + entry("10000", "12") +
           [] {
             OptionValues o;
             o.f = "12";
             return options_screen(o);
           }() +
           key('Q') + main_screen(),
       with_setting("gf", "12")},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.where);
    SessionRun r;
    r.con.typed = true;
    std::string keys = e.keys;
    for (size_t at; (at = keys.find('@')) != std::string::npos;)
      keys.replace(at, 1, GetParam().sent);
    r.run(test::terminal_keys(keys));
    EXPECT_EQ(r.con.out, kCreated + e.screen + key('Q') + farewell_screen());
    EXPECT_EQ(r.fs.data("TKL-CFG.DAT"), image_of(e.record));
  }
}

INSTANTIATE_TEST_SUITE_P(Keyboard, KeyboardKeyAnywhere,
                         ::testing::ValuesIn(kKeyboardKeys),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

class EscLeavesTheOption : public ::testing::TestWithParam<OptionEdit>,
                           public SessionRun {};

// Esc from a keyboard ends the entry at once: what was typed is erased,
// and the record is saved as it was, byte for byte.
TEST_P(EscLeavesTheOption, Unchanged) {
  const OptionEdit& e = GetParam();
  con.typed = true;
  // The lone Esc, as the decoder gives it once no sequence follows.
  Outcome out = run(test::terminal_keys(e.opener + e.typed) + "\x1b" +
                    quit_after(e.opener));
  EXPECT_EQ(out.exit_status, 0);
  std::string prompt;
  std::istringstream lines(e.prompt);
  for (std::string line; std::getline(lines, line);)
    prompt += c0 + line + "\r\n";
  EXPECT_EQ(con.out, kCreated + main_screen() + key('G') +
                         options_screen(OptionValues{}) +
                         key(upcase(e.opener[1])) + prompt +
                         entry_start(e.sample) + e.echo + erase(e.echo.size()) +
                         "\r\n" + options_screen(OptionValues{}) + key('Q') +
                         main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
}

INSTANTIATE_TEST_SUITE_P(EveryOption, EscLeavesTheOption,
                         ::testing::ValuesIn(kOptionEdits), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// Esc in L or C: the directory keeps every byte, and L's cancelled entry
// does not count as the host directory entered.
TEST_F(SessionFixture, EscLeavesTheDirectories) {
  con.typed = true;
  run(test::terminal_keys("ld:\\games") + "\x1b" + "cxyz" + "\x1b" + "q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('L') +
                         directory_prompt("LORD") + entry_start("C:\\LORD\\") +
                         "D:\\GAMES" + erase(8) + "\r\n" + main_screen() +
                         key('C') + directory_prompt("VOVivi") +
                         entry_start("C:\\LORD\\VOVIVI\\") + "XYZ" + erase(3) +
                         "\r\n" + main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), creation_image());
}

// From a pipe, Esc is a control key the editor ignores, as it always was.
TEST_F(SessionFixture, EscFromAPipeIsIgnored) {
  run("ld:\x1b\\\rq");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(with_setting("l", "D:\\")));
}

// A line of the list that is not the Tavern's command line: the menu says
// so and shows it, with the pause; nothing is removed, `added` stays.
TEST_F(SessionFixture, RemovalOfAnotherModulesLineRemovesNothing) {
  for (bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "pipe");
    SessionRun r;
    configrec stored = creation_record();
    stored.added = 1;
    stored.add_path = 1;
    const std::string list =
        std::string("SEAPORT.EXE *\r\n`2The Sea Port\r\n") + kEntry;
    r.fs.put("TKL-CFG.DAT", image_of(stored));
    r.fs.put("3RDPARTY.DAT", list);
    r.con.typed = keyboard;
    r.run("u1\r q");
    std::string listing;
    const char* shown[] = {
        "SEAPORT.EXE *", "\x1b[0;32mThe Sea Port", "C:\\LORD\\VOVIVI.EXE *",
        "\x1b[0;32mThe \x1b[1;33mTamberlyn\x1b[0;32m Tavern"};
    for (int i = 1; i <= 20; ++i) {
      const std::string n = std::to_string(i) + (i < 10 ? " " : "");
      listing +=
          cHash + n + "." +
          (i <= 4 ? c3 + " " + shown[i - 1] : c5 + " Blank Line " + c4 + "=-") +
          "\r\n";
    }
    EXPECT_EQ(r.con.out,
              main_screen() + key('U') + listing +
                  "Which Line # is VOVIVI.EXE on? \r\n" + c5 + " : " + cDollar +
                  "1\r\n" + c4 +
                  "Line 1 is not the Tamberlyn Tavern's entry: SEAPORT.EXE *; "
                  "nothing was removed.\r\n" +
                  kPause + main_screen() + key('Q') + farewell_screen());
    EXPECT_EQ(r.fs.data("3RDPARTY.DAT"), list);
    EXPECT_EQ(r.fs.data("TKL-CFG.DAT"), image_of(stored));
  }
}

}  // namespace
}  // namespace tkcfg
