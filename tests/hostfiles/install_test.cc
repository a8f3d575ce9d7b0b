// Installing the module: the entry in 3RDPARTY.DAT, the news in LOGNOW.TXT,
// the refresh of BAR.TXT, and every way one of them can fail.
#include "hostfiles/install.h"

#include <gtest/gtest.h>

#include "app/installation.h"
#include "config/config_file.h"
#include "support/hostfiles_test_util.h"
#include "support/menu_steps.h"

namespace tkcfg {
namespace {

using namespace test;
using Op = FakeFileSystem::Op;

// An entry is two lines, the command line and the name shown for the module. The directory in it
// is the one test::creation_record() holds, so tests that set another lord_dir spell their entry
// out.
const char kEntry[] =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
// Two lines, each with its own CRLF, so the news can be compared as old bytes followed by this
// text.
const char kNews[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
// The whole console output of a refused second installation, pause included. Tests that expect it
// queue a key first.
const std::string kAlreadyAdded =
    std::string(
        "\x1b[1;33mTamberlyn Tavern\x1b[1;36m is already added to "
        "3RDPARTY.DAT\r\n") +
    kPause;
// What BAR.TXT holds after an installation that found it missing: no old line to keep, so fourteen
// blank ones stand before the announcement.
const std::string kNewWindow = crlf(Lines(14, "")) + kAnnouncement;

// A configuration ready to install. add_path must be nonzero, or install_module stops before it
// touches a file; the constructor sets it after the record is filled in, and the refusal test
// clears it again.
struct InstallFixture : HostFixture {
  configrec config = test::creation_record();
  InstallFixture() { config.add_path = 1; }
};

TEST_F(InstallFixture, RefusedWithoutHostDirectory) {
  config.add_path = 0;
  fs.put("3RDPARTY.DAT", "x\r\n");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mPlease enther the path to your "
                                 "LORD Directory!\r\n") +
                         kPause);
  // The refusal comes before any file is written: neither LOGNOW.TXT nor BAR.TXT has been created,
  // and the list keeps its bytes.
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "x\r\n");
}

TEST_F(InstallFixture, InstallsIntoAllThreeFiles) {
  // The list ends in the DOS end-of-file mark. The entry takes the mark's place and the mark is
  // not written back, since text behind it would be lost to a program that stops reading there.
  fs.put("3RDPARTY.DAT", "OTHER.EXE *\r\nOther\r\n\x1a");
  fs.put("LOGNOW.TXT", "news\r\n");
  fs.put("BAR.TXT", crlf(numbered("L", 1, 18)));
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"),
            std::string("OTHER.EXE *\r\nOther\r\n") + kEntry);
  EXPECT_EQ(fs.data("LOGNOW.TXT"), std::string("news\r\n") + kNews);
  EXPECT_EQ(fs.data("BAR.TXT"), crlf(numbered("L", 5, 18)) + kAnnouncement);
  // Success is recorded in the caller's record, which install_module gets by pointer.
  EXPECT_EQ(config.added, 1);
  EXPECT_EQ(con.out, "");
}

TEST_F(InstallFixture, MissingFilesAreCreatedWhateverTheFlag) {
  // The flag claims an installation that no file bears out. A missing list holds no entry, so all
  // three files are made anew.
  config.added = 1;
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), kEntry);
  EXPECT_EQ(fs.data("LOGNOW.TXT"), kNews);
  EXPECT_EQ(fs.data("BAR.TXT"), kNewWindow);
  EXPECT_EQ(config.added, 1);
}

TEST_F(InstallFixture, AlreadyAddedWritesNothing) {
  fs.put("3RDPARTY.DAT", "x\r\nC:\\LORD\\VOVIVI.EXE *\r\nT\r\n");
  config.added = 1;
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, kAlreadyAdded);
  // The entry is looked for before anything else is done, so a second run adds no news and no
  // announcement.
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "x\r\nC:\\LORD\\VOVIVI.EXE *\r\nT\r\n");
}

// The flag a run killed before its save left behind: the list holds no
// entry, so the module is installed, as with the flag clear.
TEST_F(InstallFixture, FlagTheListDoesNotBearOutInstalls) {
  fs.put("3RDPARTY.DAT", "x\r\n");
  config.added = 1;
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, "");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"),
            "x\r\nC:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n");
  // All three files are there, so the stale flag held back neither the news nor the conversation.
  EXPECT_EQ(fs.names(), (Lines{"3RDPARTY.DAT", "BAR.TXT", "LOGNOW.TXT"}));
  EXPECT_EQ(config.added, 1);
}

TEST_F(InstallFixture, ExistingEntryIsNotDuplicated) {
  // Forms of the command line that all count as the entry: any case, either kind of slash, a
  // directory with a blank in it, a word before the program, a tab, and with or without the star.
  for (const char* line :
       {"C:\\LORD\\VOVIVI.EXE *", "d:\\games\\vovivi.exe", "VOVIVI.EXE",
        "/srv/lord/VoVivi.Exe *", "C:\\MY LORD\\VOVIVI.EXE *",
        "/srv/my lord/vovivi.exe *", "RUN VOVIVI.EXE", "\tVOVIVI.EXE  *"}) {
    // Fresh fakes for each line, so that neither files nor console output carry over from the
    // round before.
    FakeFileSystem files;
    FakeConsole c(" ");
    Term term{c};
    std::string list = std::string("A\r\n") + line + "\r\nName\r\n";
    files.put("3RDPARTY.DAT", list);
    // The record is shared by the rounds and the one before left the flag at 1. Cleared, it shows
    // that the list alone stops the second entry.
    config.added = 0;
    install_module(term, files, &config);
    EXPECT_EQ(files_of(files), (Files{{"3RDPARTY.DAT", list}})) << line;
    // The flag is set although nothing was written: finding the entry brings the record back in
    // step with the list.
    EXPECT_EQ(config.added, 1);
    EXPECT_EQ(c.out, kAlreadyAdded);
  }
}

TEST_F(InstallFixture, OtherLinesMentioningTheModuleDoNotCount) {
  // Each line holds the module's file name only as a piece of a longer one, with letters before it
  // or more text after it. The entry must therefore still be appended.
  const std::string list =
      "NOTVOVIVI.EXE.BAK\r\nRUN VOVIVI.EXEC\r\nVOVIVI.EXE.OLD *\r\n"
      "C:\\LORD\\IGMS\\NOVOVIVI.EXE *\r\n`2Another module\r\n";
  fs.put("3RDPARTY.DAT", list);
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), list + kEntry);
}

// A line and whether it is the module's command line.
struct EntryRuleCase {
  // One line as it would stand in the list, without its line end.
  const char* line;
  bool starts_module;
};

void PrintTo(const EntryRuleCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.line)
      << (c.starts_module ? " is" : " is not") << " the entry";
}

class EntryRuleTest : public ::testing::TestWithParam<EntryRuleCase> {};

// Asks the rule directly, with no file or console between. Installation and the scan tests both
// rest on its answer.
TEST_P(EntryRuleTest, ProgramFileNameIsWholeFileNamePartOfAWord) {
  EXPECT_EQ(line_starts_module(GetParam().line), GetParam().starts_module);
}

// The name may follow the line's start, a blank, a slash of either kind or a colon, and must end
// at a blank or the line's end. So D:VOVIVI.EXE counts, while a dot or letter before the name, a
// longer extension, or the name used as a directory does not. With no name generator given, gtest
// numbers these cases by position.
INSTANTIATE_TEST_SUITE_P(
    Lines, EntryRuleTest,
    ::testing::Values(EntryRuleCase{"VOVIVI.EXE *", true},
                      EntryRuleCase{"VOVIVI.EXE", true},
                      EntryRuleCase{"C:\\LORD\\VOVIVI.EXE *", true},
                      EntryRuleCase{"c:/lord/vovivi.exe", true},
                      EntryRuleCase{"D:VOVIVI.EXE", true},
                      EntryRuleCase{"C:\\MY LORD\\VOVIVI.EXE *", true},
                      EntryRuleCase{"/srv/my lord/VoVivi.Exe *", true},
                      EntryRuleCase{"RUN VOVIVI.EXE", true},
                      EntryRuleCase{"\tvovivi.exe\t*", true},
                      EntryRuleCase{"C:\\LORD\\\\VOVIVI.EXE *", true},
                      EntryRuleCase{"NOVOVIVI.EXE", false},
                      EntryRuleCase{"NOVOVIVI.EXE *", false},
                      EntryRuleCase{"C:\\LORD\\IGMS\\NOVOVIVI.EXE *", false},
                      EntryRuleCase{"C:\\LORD\\XVOVIVI.EXE", false},
                      EntryRuleCase{"C:\\LORD.VOVIVI.EXE *", false},
                      EntryRuleCase{"VOVIVI.EXEX", false},
                      EntryRuleCase{"VOVIVI.EXE.BAK *", false},
                      EntryRuleCase{"C:\\VOVIVI.EXE\\OTHER.EXE *", false},
                      EntryRuleCase{"VOVIVI_EXE *", false},
                      EntryRuleCase{"VOVIVI.EX *", false},
                      EntryRuleCase{"OVIVI.EXE", false},
                      EntryRuleCase{"", false},
                      EntryRuleCase{"`2The `$Tamberlyn`2 Tavern", false}));

// A break after an installation leaves `added` 0 on disk; the list itself
// must then stop a second entry, whatever blanks the host directory has.
TEST_F(InstallFixture, HostDirectoryWithBlankRecognisedAfterBreak) {
  set_field_text(config.lord_dir, "C:\\MY LORD\\");
  install_module(t, fs, &config);
  const std::string list =
      "C:\\MY LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
  // Asserted, not just expected: the second half means nothing unless the first installation wrote
  // this entry.
  ASSERT_EQ(fs.data("3RDPARTY.DAT"), list);
  // Stands for the record read back from disk after the break.
  config.added = 0;
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), list);
  // The news stands there once; a second installation would have added it again.
  EXPECT_EQ(fs.data("LOGNOW.TXT"), kNews);
  EXPECT_EQ(con.out, kAlreadyAdded);
  EXPECT_EQ(config.added, 1);
}

// The module list and the news as they lie on disk before an installation,
// and after it.
struct LineEndCase {
  const char* name;
  // Whole file contents, so the cases settle line ends and end marks byte by byte.
  std::string list_before, list_after;
  std::string news_before, news_after;
};

void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << c.name << " list " << ::testing::PrintToString(c.list_before)
      << " news " << ::testing::PrintToString(c.news_before);
}

class InstallLineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(InstallLineEndTest, AppendsOnWholeLines) {
  const LineEndCase& c = GetParam();
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  // This class does not derive from InstallFixture, so the record and its add_path are set up
  // here.
  configrec config = test::creation_record();
  config.add_path = 1;
  fs.put("3RDPARTY.DAT", c.list_before);
  fs.put("LOGNOW.TXT", c.news_before);
  install_module(t, fs, &config);
  // No case puts a BAR.TXT, so each one ends with the window of blanks.
  EXPECT_EQ(files_of(fs), (Files{{"3RDPARTY.DAT", c.list_after},
                                 {"LOGNOW.TXT", c.news_after},
                                 {"BAR.TXT", kNewWindow}}));
  EXPECT_EQ(con.out, "");
  EXPECT_EQ(config.added, 1);
}

// An unterminated last line gets a CRLF before the new text, and an end mark goes. LF line ends
// already there stay as they are, unlike in BAR.TXT, which is rewritten with CRLF throughout; only
// the added lines bring their own. An empty file gets no blank line in front.
INSTANTIATE_TEST_SUITE_P(
    Install, InstallLineEndTest,
    ::testing::Values(
        LineEndCase{"crlf", "OTHER.EXE *\r\nOther\r\n",
                    std::string("OTHER.EXE *\r\nOther\r\n") + kEntry,
                    "news\r\n", std::string("news\r\n") + kNews},
        // The entry's command line is never glued onto the last module's
        // name line, nor the news onto the last news line.
        LineEndCase{"unterminated_last_line", "OTHER.EXE *\r\nOther",
                    std::string("OTHER.EXE *\r\nOther\r\n") + kEntry, "news",
                    std::string("news\r\n") + kNews},
        LineEndCase{"unterminated_before_ctrl_z", "OTHER.EXE *\r\nOther\x1a",
                    std::string("OTHER.EXE *\r\nOther\r\n") + kEntry,
                    "news\x1a", std::string("news\r\n") + kNews},
        LineEndCase{"lf_only", "OTHER.EXE *\nOther\n",
                    std::string("OTHER.EXE *\nOther\n") + kEntry, "news\n",
                    std::string("news\n") + kNews},
        LineEndCase{"empty_files", "", kEntry, "", kNews}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(InstallFixture, EntryInLfOnlyListIsFound) {
  // The entry's line ends in a bare LF. Were the list cut at CRLF only, it would be one long line.
  const std::string list = "OTHER.EXE *\nOther\nC:\\LORD\\VOVIVI.EXE *\nT\n";
  fs.put("3RDPARTY.DAT", list);
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(files_of(fs), (Files{{"3RDPARTY.DAT", list}}));
  EXPECT_EQ(con.out, kAlreadyAdded);
  EXPECT_EQ(config.added, 1);
}

TEST_F(InstallFixture, LongHostDirectoryWrittenWhole) {
  // 75 characters of directory and the 12 of the program name, blank and star make a line of 87,
  // wider than an 80-column screen, and none may be cut.
  std::string dir = std::string(74, 'D') + "\\";
  set_field_text(config.lord_dir, dir);
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"),
            dir + "VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n");
}

// The directory is joined to the program name just as the field holds it, so a closing backslash
// has to be in the field already.
TEST_F(InstallFixture, NoSeparatorAddedToDirectory) {
  set_field_text(config.lord_dir, "C:\\LORD");
  EXPECT_EQ(module_command_line(field_text(config.lord_dir)),
            "C:\\LORDVOVIVI.EXE *");
}

// One failing step of an installation: what the operator is told, what the
// files hold afterwards, and whether the module then counts as added.
struct FailureCase {
  const char* name;
  // The kind of file call that fails, once, at its first use on the path below.
  Op op;
  std::string err;
  std::string path;  // "" for the first such call on any file
  // The files put in place first; one not named here does not exist when the installation starts.
  Files before;
  std::string message;
  // Every file expected afterwards, so a file the installation created and should have taken back
  // must be absent.
  Files after;
  int added;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name << " (" << c.err << (c.path.empty() ? "" : " on " + c.path)
      << ")";
}

class InstallFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InstallFailureTest, ReportsAndKeepsFilesWhole) {
  const FailureCase& c = GetParam();
  FakeFileSystem fs;
  FakeConsole con(" ");
  Term t{con};
  configrec config = test::creation_record();
  config.add_path = 1;
  for (const auto& f : c.before) fs.put(f.first, f.second);
  fs.fail(c.op, 1, c.err, c.path);
  install_module(t, fs, &config);
  // Exactly one message and one pause, even where the installation goes on to the next file after
  // the failure.
  EXPECT_EQ(con.out, "\x1b[0;31m" + c.message + "\r\n" + kPause);
  // Contents are compared first, then the number of names.
  EXPECT_EQ(files_of(fs), c.after);
  EXPECT_EQ(fs.names().size(), c.after.size());  // nothing else was left
  EXPECT_EQ(config.added, c.added);
}

// The read case names no path, so its message also shows that the list is the first file read.
// Compare the last two cases: a refused open of the news still leaves the entry and the new window
// and sets the flag, while a failed sync of BAR.TXT, the last file, also takes back the list and
// the news, which did not exist before, and leaves the flag at 0.
INSTANTIATE_TEST_SUITE_P(
    Install, InstallFailureTest,
    ::testing::Values(
        // The module list is the first file; its failure stops everything.
        FailureCase{"module_list_write",
                    Op::kWrite,
                    "No space left on device",
                    "3RDPARTY.DAT",
                    {{"3RDPARTY.DAT", "A\r\n"}},
                    "Could not write 3RDPARTY.DAT: No space left on device",
                    {{"3RDPARTY.DAT", "A\r\n"}},
                    0},
        FailureCase{"module_list_read",
                    Op::kRead,
                    "Input/output error",
                    "",
                    {{"3RDPARTY.DAT", "A\r\n"}},
                    "Could not read 3RDPARTY.DAT: Input/output error",
                    {{"3RDPARTY.DAT", "A\r\n"}},
                    0},
        // A file that cannot be held leaves the rest to run, and the module
        // counts as added.
        FailureCase{"news_open",
                    Op::kOpen,
                    "Permission denied",
                    "LOGNOW.TXT",
                    {{"LOGNOW.TXT", "Old news\r\n"}},
                    "Could not write LOGNOW.TXT: Permission denied",
                    {{"3RDPARTY.DAT", kEntry},
                     {"BAR.TXT", kNewWindow},
                     {"LOGNOW.TXT", "Old news\r\n"}},
                    1},
        // A write that fails puts every file of the installation back.
        FailureCase{"refresh_sync",
                    Op::kSync,
                    "Input/output error",
                    "BAR.TXT",
                    {{"BAR.TXT", "talk\r\n"}},
                    "Could not write BAR.TXT: Input/output error",
                    {{"BAR.TXT", "talk\r\n"}},
                    0}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tkcfg
