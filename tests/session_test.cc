// Whole runs of the program through the fake console and file system:
// scripted keys in, every byte of the screen and of the files compared.
#include <gtest/gtest.h>

#include "TKCFG/tkcfg.h"
#include "config/config_file.h"
#include "fake_console.h"
#include "fake_fs.h"
#include "test_util.h"

namespace tkcfg {
namespace {

using test::creation_record;
using test::image_of;

using Lines = std::vector<std::string>;

// Colour sequences, named by their codes.
const std::string c0 = "\x1b[1;32m", c1 = "\x1b[0;34m", c2 = "\x1b[0;32m",
                  c3 = "\x1b[0;36m", c4 = "\x1b[0;31m", c5 = "\x1b[0;35m",
                  c7 = "\x1b[0;37m", cBang = "\x1b[1;36m", cHash = "\x1b[1;35m",
                  cDollar = "\x1b[1;33m", cPct = "\x1b[1;37m";
// Six backspace-space-backspace groups wipe the six characters of <MoRE>, so the next output
// starts where the prompt stood.
const std::string kPause = c2 + "<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b";
// Printed before the first screen clear when a run starts with neither TKL-CFG.DAT nor VOVIVI.CFG.
// Tests that put one of these files leave it out, even when TKL-CFG.DAT is empty.
const std::string kCreated =
    "Config File Not Found! Creating.... (TKL-CFG.DAT) Finished!! \r\n";

std::string header() {
  return std::string(kClear) + cDollar + "Tamberlyn Tavern Configuration 3.0\r\n" +
         c1 + "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n\r\n";
}

// The echo of a menu key. Letters come back as capitals, so a typed q is expected as key('Q').
std::string key(char k) { return std::string(1, k) + "\r\n"; }

// The defaults are the directories of a fresh record. A test passes others when the stored record
// or an edit holds different ones.
std::string main_screen(const std::string& lord = "C:\\LORD\\",
                        const std::string& tk = "C:\\LORD\\VOVIVI\\") {
  return header() +
         "  " + c2 + "(" + c5 + "A" + c2 + ")dd " + cDollar + "Tamberlyn Tavern" +
         c2 + " to 3RDPARTY.DAT\r\n" +
         "  " + c2 + "(" + c5 + "L" + c2 + ")ord Directory (Currently " + cBang +
         lord + c2 + ")\r\n" +
         "  " + c2 + "(" + c5 + "C" + c2 + ") VOVivi Dir.  (Currently " + cBang +
         tk + c2 + ")\r\n" +
         "  " + c2 + "(" + c5 + "G" + c2 + ")ame Options\r\n\r\n" +
         "  " + c2 + "(" + c4 + "U" + c2 + ")" + c4 + "nInstall VOVivi " + cPct +
         ":~(  <why?>\r\n\r\n" +
         "  " + c2 + "(" + c0 + "Q" + c2 + ")uit\r\n\r\n" +
         c0 + "Your choice, warrior:" + cPct + " ";
}

// Values as the screen shows them, so they are text and not numbers. The defaults match a fresh
// record; a test changes one field after an edit and builds the next expected screen from the same
// object.
struct Options {
  std::string w = "2", i = "4", f = "10000", a = "0", u = "Silver Ravens",
              h = "0", l = "0", horse = "0", s = "0", d = "0";
};

// The key letter doubles as the first letter of its label, except for the horse line, whose label
// therefore starts with a space after the "!".
std::string options_screen(const Options& o) {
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
         line("D", "efence Cost         ", o.d) + "\r\n" +
         "  " + c2 + "(" + c0 + "Q" + c2 + ")uit back to Main Menu\r\n\r\n" +
         c0 + "Your choice, warrior:" + cPct + " ";
}

// One group steps back, overwrites with a space and steps back again, which takes one character
// off the screen; n is the length of the text to wipe.
std::string erase(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// The prompt mark, the typed-out example and the typed value's echo.
std::string entry(const std::string& sample, const std::string& echo) {
  // entry("5", "7") gives the mark, then 5, one erase group, 7 and the line end. The echo is
  // passed as the program shows it: in capitals and already cut to the length the field accepts.
  return " " + cHash + ": " + cPct + sample + erase(sample.size()) + echo + "\r\n";
}

// The promotion lines go through the program's own pl() into a separate console, so their colour
// codes are expanded the same way as in the run. The list ends with a null pointer. The final
// colour reset is the last thing a normal run writes.
std::string farewell_screen() {
  FakeConsole promo;
  Term t{promo};
  for (const char* const* line = kPromotion; *line; ++line) pl(t, *line);
  return std::string(kClear) + c2 + "Thanks for using " + cDollar +
         "Tamberlyn Tavern" + c4 + "!!!" + c7 + "\r\n\r\n" + promo.out + "\x1b[0m";
}



// Googletest builds a new fixture for each test, so the files and the console start empty. run()
// replaces the script but does not rewind con.next or clear con.out, so a test calls it once.
struct SessionFixture : ::testing::Test {
  FakeFileSystem fs;
  FakeConsole con;
  Outcome run(const std::string& keys) {
    con.keys = keys;
    return tkcfg_main(con, fs);
  }
};

TEST_F(SessionFixture, FirstStartQuit) {
  Outcome out = run("q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('Q') + farewell_screen());
  // Quitting without an edit still saves: the file now holds the creation values.
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(creation_record()));
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_FALSE(out.interrupted);
  EXPECT_EQ(out.error, "");
}

// The keys x, z, 1 and space leave no echo and cause no second main_screen(); the output is the
// same as for a lone q.
TEST_F(SessionFixture, UnknownKeysAreIgnoredWithoutRedraw) {
  run("xz1 Q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, EditBothDirectories) {
  run("lc:\\games\\lord\\\rCd:\\x\\\rq");
  EXPECT_EQ(con.out,
            kCreated + main_screen() + key('L') + c0 + "Enter the path to the " +
                cPct + "LORD" + c0 + " files " + c2 + "(MUST have a trailing " +
                c4 + "\\" + c2 + "!)\r\n" + entry("C:\\LORD\\", "C:\\GAMES\\LORD\\") +
                main_screen("C:\\GAMES\\LORD\\") + key('C') + c0 +
                "Enter the path to the " + cPct + "VOVivi" + c0 + " files " + c2 +
                "(MUST have a trailing " + c4 + "\\" + c2 + "!)\r\n" +
                entry("C:\\LORD\\VOVIVI\\", "D:\\X\\") +
                main_screen("C:\\GAMES\\LORD\\", "D:\\X\\") + key('Q') +
                farewell_screen());
  // Typed paths are stored in capitals. Changing the LORD directory also sets add_path, which the
  // install command needs.
  configrec expected = creation_record();
  set_field_text(expected.lord_dir, "C:\\GAMES\\LORD\\");
  set_field_text(expected.tk_dir, "D:\\X\\");
  expected.add_path = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  // Two typed-out examples: 60 ms before each byte and after the last, then
  // a second.
  std::vector<int> waits(9, 60);
  waits.push_back(1000);
  waits.insert(waits.end(), 16, 60);
  waits.push_back(1000);
  EXPECT_EQ(con.delays, waits);
}

// Enter on an empty line stores an empty path and does not keep the old one, and add_path is set
// all the same.
TEST_F(SessionFixture, EmptyHostDirectoryStillSetsFlag) {
  run("l\rq");
  configrec expected = creation_record();
  set_field_text(expected.lord_dir, "");
  expected.add_path = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
}

// Of 80 typed characters the first 75 are kept. They fill indexes 0 to 74 and the NUL goes to 75,
// so index 76 is the first byte the edit leaves alone.
TEST_F(SessionFixture, DirectoryLimitIsSeventyFive) {
  std::string typed(80, 'a');
  run("l" + typed + "\rq");
  configrec saved{};
  decode_record_prefix(&saved, fs.data("TKL-CFG.DAT").data(), 423);
  EXPECT_EQ(field_text(saved.lord_dir), std::string(75, 'A'));
  // The old value's bytes after the new NUL are kept as they stood.
  EXPECT_EQ(saved.lord_dir[76], '\0');
}

// The limit of 75 belongs to typing, not to display: a stored path of 80 characters, with its NUL
// at index 80, is shown uncut.
TEST_F(SessionFixture, LongDirectoryShownWhole) {
  configrec stored = creation_record();
  std::string dir(80, 'Q');
  std::memcpy(stored.lord_dir, dir.data(), 80);
  stored.lord_dir[80] = '\0';
  fs.put("TKL-CFG.DAT", image_of(stored));
  run("q");
  EXPECT_EQ(con.out, main_screen(dir) + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, ExtendedKeyRedrawsAndItsScanCodeIsNextKey) {
  // The length is given because a plain C string would end at the zero byte. The zero is echoed as
  // it is and the menu is drawn again; then the Q is read as an ordinary key and quits.
  run(std::string("\0Q", 2));  // Page Down: 0, then 0x51 'Q'
  EXPECT_EQ(con.out, kCreated + main_screen() + std::string("\0\r\n", 3) +
                         main_screen() + key('Q') + farewell_screen());
}

// A fresh record has add_path at 0, so the install is refused. The space ends the pause and is
// used up by it; the q then reaches the menu.
TEST_F(SessionFixture, InstallRefusedBeforeHostDirectory) {
  run("a q");
  EXPECT_EQ(con.out, kCreated + main_screen() + key('A') + c4 +
                         "Please enther the path to your LORD Directory!\r\n" +
                         kPause + main_screen() + key('Q') + farewell_screen());
}

TEST_F(SessionFixture, GameOptionsScreenAndEveryEdit) {
  Outcome out = run(
      "g"
      "w7\r"
      "i-9\r"
      "f12345\r"
      "usecret pass\r"
      "h123456\r"
      "l12345678\r"
      "!5\r"
      "sabc\r"
      "d-4444\r"
      "a"  // no key for the Arena line
      "qq");
  EXPECT_EQ(out.exit_status, 0);
  Options o;
  std::string expected = kCreated + main_screen() + key('G') + options_screen(o);
  // The typed-out example is part of the prompt and not the current value: here 5 is typed out
  // while the rate stands at 2.
  expected += key('W') + c0 +
              "How many times more will the Wizard give when a player\r\n" + c0 +
              "wins at his game?  (example: 2 would give the player (2 X the "
              "BET)\r\n" + entry("5", "7");
  o.w = "7";
  expected += options_screen(o) + key('I') + c0 +
              "How much Interest on coins will the player get?\r\n" +
              entry("5", "-9");
  o.i = "-9";
  expected += options_screen(o) + key('F') + c0 +
              "How much will each Fairy cost?\r\n" + entry("10000", "12345");
  o.f = "12345";
  expected += options_screen(o) + key('U') + c0 +
              "Enter the NEW UnderGround Password\r\n" +
              entry("Silver Ravens", "SECRET PASS");
  o.u = "SECRET PASS";
  expected += options_screen(o) + key('H') + c0 +
              "How much will each Hit Point cost?\r\n" + entry("10000", "123456");
  o.h = "123456";
  // Eight digits are typed and seven are kept, so 12345678 becomes 1234567 both in the echo and in
  // the record.
  expected += options_screen(o) + key('L') + c0 +
              "How much will each level cost?\r\n" + entry("100000", "1234567");
  o.l = "1234567";
  expected += options_screen(o) + key('!') + c0 +
              "How much will a horse cost?\r\n" + entry("10000", "5");
  o.horse = "5";
  // Letters are accepted and echoed in a number field, but text that is not a number is stored as
  // 0.
  expected += options_screen(o) + key('S') + c0 +
              "How much will each Strength Point cost?\r\n" + entry("10000", "ABC");
  o.s = "0";
  expected += options_screen(o) + key('D') + c0 +
              "How much will each Defence Point cost?\r\n" + entry("10000", "-4444");
  o.d = "-4444";
  // The a typed before the two q's has no trace here, because the options menu ignores it. The
  // first q returns to the main menu and the second ends the run.
  expected += options_screen(o) + key('Q') + main_screen() + key('Q') +
              farewell_screen();
  EXPECT_EQ(con.out, expected);

  configrec rec = creation_record();
  rec.old_man_game = 7;
  rec.interest = -9;
  rec.fairy_cost = 12345;
  set_field_text(rec.under_pass, "SECRET PASS");
  rec.hp_cost = 123456;
  rec.level_cost = 1234567;
  rec.horse_cost = 5;
  rec.str_cost = 0;
  rec.def_cost = -4444;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(rec));
}

// A letter typed as the rate is stored as 0. Of the 31 password characters 29 are kept, in
// capitals.
TEST_F(SessionFixture, OneCharacterRateAndTwentyNinePasswordCharacters) {
  run("gwx\ru" + std::string(31, 'p') + "\rqq");
  configrec saved{};
  decode_record_prefix(&saved, fs.data("TKL-CFG.DAT").data(), 423);
  EXPECT_EQ(saved.old_man_game, 0);
  EXPECT_EQ(field_text(saved.under_pass), std::string(29, 'P'));
}

// Both menus work on the same record in memory. If the options menu loaded the file again, the new
// LORD directory or the first visit's fairy cost would be lost.
TEST_F(SessionFixture, GameOptionsKeepMainMenuEdits) {
  configrec stored = creation_record();
  stored.hp_cost = 77;
  fs.put("TKL-CFG.DAT", image_of(stored));
  run("lx:\\\rgf5\rqgqq");  // L, then options twice
  configrec expected = stored;
  set_field_text(expected.lord_dir, "X:\\");
  expected.add_path = 1;
  expected.fairy_cost = 5;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  // The second visit shows the changed fairy cost, not the stored one.
  Options o;
  o.f = "5";
  o.h = "77";
  std::string tail = options_screen(o) + key('Q') + main_screen("X:\\") +
                     key('Q') + farewell_screen();
  // Without this check a short output would make the start position below wrap round to a huge
  // number, and substr() would throw instead of failing the test plainly.
  ASSERT_GE(con.out.size(), tail.size());
  EXPECT_EQ(con.out.substr(con.out.size() - tail.size()), tail);
}

// An empty file counts as existing, so the creation message is absent, yet it has no record to
// load and gets the creation values on quitting.
TEST_F(SessionFixture, EmptyRecordFileGetsCreationValues) {
  fs.put("TKL-CFG.DAT", "");
  run("q");
  EXPECT_EQ(con.out, main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(creation_record()));
}

TEST_F(SessionFixture, StoredFieldsPassThroughAndTailIsKept) {
  // The mask keeps the pattern below 0x80: index 1 gives 14 and index 10 gives 131, which becomes
  // 3. The fields thus hold values no menu would produce, and a save without edits must write them
  // back unchanged, with the four bytes after the record.
  std::string bytes(423, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 13 + 1) & 0x7F);
  bytes[20 + 80] = '\0';   // lord_dir ends inside its field
  bytes[288 + 80] = '\0';  // tk_dir too
  bytes[369 + 29] = '\0';  // and the password
  fs.put("TKL-CFG.DAT", bytes + "TAIL");
  run("q");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), bytes + "TAIL");
}

// The directory edit before the break lives in memory alone, so the stored record stays as it was.
TEST_F(SessionFixture, BreakAtMenuSavesNothing) {
  fs.put("TKL-CFG.DAT", image_of(creation_record()));
  Outcome out = run("lz:\\\r\x03");
  EXPECT_TRUE(out.interrupted);
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(creation_record()));
  // No farewell, no colour reset.
  EXPECT_EQ(con.out.find("\x1b[0m"), std::string::npos);
}

TEST_F(SessionFixture, BreakInLineEditorSavesNothing) {
  Outcome out = run("gfab\x03");
  EXPECT_TRUE(out.interrupted);
  // An empty string means that the file exists without content, since data() answers "<no such
  // file>" for a missing one. Start-up created it and the break came before the save.
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
}

// The pause takes the byte as the key it waits for, whereas the menu and the line editor treat it
// as a break.
TEST_F(SessionFixture, CtrlCAtPauseIsAnOrdinaryKey) {
  Outcome out = run("a\x03q");
  EXPECT_FALSE(out.interrupted);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(creation_record()));
}

// The script runs out in the middle of a path. This ends the run with status 1 and a message, and
// is not reported as an interruption.
TEST_F(SessionFixture, EndOfInputSavesNothing) {
  Outcome out = run("lab");
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_FALSE(out.interrupted);
  EXPECT_EQ(out.error, "tkcfg: end of input; the settings were not saved");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
  EXPECT_GE(con.flushes, 1);
}

TEST_F(SessionFixture, SaveFailureIsReportedAfterFarewell) {
  // Creating the file at start-up writes no bytes to it, so the first write to this name is the
  // save at the end.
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

// The run goes on with creation values after the failed read. Saving them would replace the stored
// hp_cost of 1234, so the save is withheld and the exit status tells of it.
TEST_F(SessionFixture, UnreadableRecordIsNeverSavedOver) {
  configrec stored = creation_record();
  stored.hp_cost = 1234;
  fs.put("TKL-CFG.DAT", image_of(stored));
  fs.fail(FakeFileSystem::Op::kRead, 1, "Input/output error");
  // Told at start-up, with a pause, that nothing will be saved.
  Outcome out = run(" q");
  EXPECT_EQ(con.out, c4 + "Could not read TKL-CFG.DAT: Input/output error\r\n" +
                         c4 + "The settings of this run will not be saved.\r\n" +
                         kPause + main_screen() + key('Q') + farewell_screen());
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.error,
            "tkcfg: could not save the settings to TKL-CFG.DAT: it could not be "
            "read at start-up (Input/output error), so it was left as it was");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(stored));
}

// The fourth line of the old file supplies the LORD directory and the eighth the VOVivi one. The
// file is gone after the import.
TEST_F(SessionFixture, LegacyImportAtStartUp) {
  fs.put("VOVIVI.CFG",
         "0\r\n\r\n1\r\nE:\\LORD\\\r\n\r\n\r\n\r\nE:\\TK\\\r\n\r\n\r\n3\r\n2\r\n"
         "5\r\n20000\r\n");
  run("q");
  EXPECT_EQ(con.out, main_screen("E:\\LORD\\", "E:\\TK\\") + key('Q') +
                         farewell_screen());
  EXPECT_FALSE(fs.has("VOVIVI.CFG"));
}

const char kEntry[] = "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";

TEST_F(SessionFixture, InstallRemoveInstall) {
  configrec stored = creation_record();
  stored.add_path = 1;
  fs.put("TKL-CFG.DAT", image_of(stored));
  fs.put("3RDPARTY.DAT", "OTHER.EXE *\r\nOther\r\n");
  // A installs; A again is refused; U removes line 3; A installs again.
  run("a" "a " "u3\r" "a" "q");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), std::string("OTHER.EXE *\r\nOther\r\n") + kEntry);
  stored.added = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(stored));
  // Two copies are expected, one for each install that succeeded. The refused install adds none,
  // and the removal does not take the first one back.
  const std::string news =
      "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
      "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
  EXPECT_EQ(fs.data("LOGNOW.TXT"), news + news);
}

// A removal that may have left the entry standing leaves `added` as it was.
TEST_F(SessionFixture, FailedRemovalKeepsAddedFlag) {
  for (FakeFileSystem::Op op :
       {FakeFileSystem::Op::kRead, FakeFileSystem::Op::kRename}) {
    // Each round has its own files and console, so nothing from the read case reaches the rename
    // case.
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
    // Both rounds would fail at this same statement; the added word tells which one did.
    EXPECT_EQ(files.data("TKL-CFG.DAT"), image_of(stored))
        << (op == FakeFileSystem::Op::kRead ? "read" : "rename");
  }
}

// The error is set before the run starts, but it is reported at the end and does not stop the edit
// or the save.
TEST_F(SessionFixture, LostScreenOutputIsReportedAtTheEnd) {
  con.output_error = "No space left on device";
  Outcome out = run("lD:\\\rq");
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.error,
            "tkcfg: the screen output was lost: No space left on device");
  configrec saved = creation_record();
  set_field_text(saved.lord_dir, "D:\\");
  saved.add_path = 1;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(saved));  // the run went on
}

}  // namespace
}  // namespace tkcfg
