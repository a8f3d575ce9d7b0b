/*
 * Runs the conversation refresh, the module installation and the module removal on a fake file
 * system with a scripted console, and compares files and console output byte for byte. A test puts
 * files in place, queues the keys the code will ask for, may arm a failure, makes the call and
 * inspects what is left. Installation ends with the refresh, so its expected BAR.TXT follows the
 * window rule of the conversation tests. Removal takes two calls sharing a ModuleList: one reads
 * the list, the next asks for a line number and rewrites the file.
 */
#include <gtest/gtest.h>

#include "config/config_file.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "hostfiles/line_table.h"
#include "hostfiles/removal.h"
#include "fake_console.h"
#include "fake_fs.h"

namespace tkcfg {
namespace {

using Op = FakeFileSystem::Op;
using Lines = std::vector<std::string>;

// The prompt is six characters long and six groups of backspace, space, backspace follow, so it
// wipes itself off the line. Tests that expect this text queue a key to answer it.
const char kPause[] = "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b";
const char kAnnouncement[] =
    "  `%Old Man:\r\n"
    "  `0I found a new Tavern when I was lost in the woods.\r\n"
    "  `%Old Lady:\r\n"
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n";

// Every line gets its own terminator, so an empty string becomes a bare CR LF while an empty list
// becomes an empty string.
std::string crlf(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Both ends are included: 5 to 18 yields fourteen lines.
Lines numbered(const char* prefix, int from, int to) {
  Lines out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Members are initialised in declaration order, so con has to stand before t, which is built on
// it.
struct HostFixture : ::testing::Test {
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;
};

// --- conversation refresh -------------------------------------------------

struct ChatCase {
  const char* name;
  Lines old;
  Lines kept;  // the fourteen lines before the announcement
};

class RefreshTest : public ::testing::TestWithParam<ChatCase> {};

TEST_P(RefreshTest, Window) {
  EXPECT_EQ(refreshed_conversation(GetParam().old),
            crlf(GetParam().kept) + kAnnouncement);
}

// The cases share one rule: drop the first four lines, or more if over fourteen would remain, then
// pad with empty lines to fourteen. Eighteen lines lose 4, thirty lose 16, ten keep L5 to L10 plus
// eight blanks, and three lose everything.
INSTANTIATE_TEST_SUITE_P(
    Conversation, RefreshTest,
    ::testing::Values(
        ChatCase{"eighteen_lines", numbered("L", 1, 18), numbered("L", 5, 18)},
        ChatCase{"three_lines", numbered("L", 1, 3), Lines(14, "")},
        ChatCase{"empty", {}, Lines(14, "")},
        ChatCase{"ten_lines", numbered("L", 1, 10),
                 [] {
                   Lines l = numbered("L", 5, 10);
                   l.resize(14);
                   return l;
                 }()},
        ChatCase{"empty_lines_stay",
                 {"1", "2", "3", "4", "", "6", "", "8"},
                 [] {
                   // Empty lines count as lines: the first four of eight go, and the blanks around
                   // 6 keep their places.
                   Lines l{"", "6", "", "8"};
                   l.resize(14);
                   return l;
                 }()},
        ChatCase{"longer_keeps_latest", numbered("L", 1, 30),
                 numbered("L", 17, 30)}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The file is stored in lower case and must keep that name, with no second BAR.TXT beside it. Of
// its eighteen lines, L5 to L17 and the 200-character one survive, and the last gains the
// terminator it lacked.
TEST_F(HostFixture, ChatRewritesFileKeepingLongLinesAndTail) {
  std::string longline(200, 'x');
  Lines old = numbered("L", 1, 17);
  fs.put("bar.txt", crlf(old) + longline);  // line 18 unterminated
  EXPECT_TRUE(chat(t, fs));
  Lines kept = numbered("L", 5, 17);
  kept.push_back(longline);
  EXPECT_EQ(fs.data("bar.txt"), crlf(kept) + kAnnouncement);
  EXPECT_EQ(fs.names(), Lines{"bar.txt"});
  EXPECT_EQ(con.out, "");
}

// The second run drops the four oldest lines of the first result. That leaves L9 to L18 at indexes
// 0 to 9, the older announcement at 10 to 13 and the newer at 14 to 17.
TEST_F(HostFixture, ChatTwiceStacksAnnouncements) {
  fs.put("BAR.TXT", crlf(numbered("L", 1, 18)));
  chat(t, fs);
  chat(t, fs);
  Lines lines = cut_lines(fs.data("BAR.TXT"), 0, true);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(crlf(Lines(lines.begin() + 10, lines.begin() + 14)), kAnnouncement);
  EXPECT_EQ(crlf(Lines(lines.begin() + 14, lines.end())), kAnnouncement);
}

TEST_F(HostFixture, ChatOnMissingFileWritesEmptyWindow) {
  EXPECT_TRUE(chat(t, fs));
  EXPECT_EQ(fs.data("BAR.TXT"), crlf(Lines(14, "")) + kAnnouncement);
}

// A failed read must not pass for an empty file, or the conversation would be overwritten with
// fourteen blank lines. Compare the missing file above, which does count as empty.
TEST_F(HostFixture, ChatLeavesUnreadableFileAndReports) {
  fs.put("BAR.TXT", "keep\r\n");
  fs.fail(Op::kRead, 1, "Input/output error");
  con.keys = "x";
  EXPECT_FALSE(chat(t, fs));
  EXPECT_EQ(fs.data("BAR.TXT"), "keep\r\n");
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not read BAR.TXT: "
                                 "Input/output error\r\n") + kPause);
}

// When the final rename fails, the old text must still be there and no temporary file may remain
// beside it.
TEST_F(HostFixture, ChatReportsFailedReplacement) {
  fs.put("BAR.TXT", "keep\r\n");
  fs.fail(Op::kRename, 1, "Read-only file system");
  con.keys = "x";
  EXPECT_FALSE(chat(t, fs));
  EXPECT_EQ(fs.data("BAR.TXT"), "keep\r\n");
  EXPECT_EQ(fs.names(), Lines{"BAR.TXT"});
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not write BAR.TXT: "
                                 "Read-only file system\r\n") + kPause);
}

// --- installation ---------------------------------------------------------

const char kEntry[] = "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
const char kNews[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";

struct InstallFixture : HostFixture {
  configrec config{};
  InstallFixture() {
    set_creation_values(&config);
    config.add_path = 1;
  }
};

TEST_F(InstallFixture, RefusedWithoutHostDirectory) {
  config.add_path = 0;
  fs.put("3RDPARTY.DAT", "x\r\n");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mPlease enther the path to your "
                                 "LORD Directory!\r\n") + kPause);
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "x\r\n");
}

TEST_F(InstallFixture, InstallsIntoAllThreeFiles) {
  // The list ends in Ctrl-Z, the DOS end-of-text mark. The new entry has to replace it, since DOS
  // programs stop reading there and would miss anything placed after it.
  fs.put("3RDPARTY.DAT", "OTHER.EXE *\r\nOther\r\n\x1a");
  fs.put("LOGNOW.TXT", "news\r\n");
  fs.put("BAR.TXT", crlf(numbered("L", 1, 18)));
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), std::string("OTHER.EXE *\r\nOther\r\n") + kEntry);
  EXPECT_EQ(fs.data("LOGNOW.TXT"), std::string("news\r\n") + kNews);
  EXPECT_EQ(fs.data("BAR.TXT"), crlf(numbered("L", 5, 18)) + kAnnouncement);
  EXPECT_EQ(config.added, 1);
  EXPECT_EQ(con.out, "");
}

// The added flag alone does not block installation: with no module list on disk, the entry is
// written even though the flag is 1.
TEST_F(InstallFixture, MissingFilesAreCreatedWhateverTheFlag) {
  config.added = 1;
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), kEntry);
  EXPECT_EQ(fs.data("LOGNOW.TXT"), kNews);
  EXPECT_EQ(fs.data("BAR.TXT"), crlf(Lines(14, "")) + kAnnouncement);
  EXPECT_EQ(config.added, 1);
}

// Once the list exists, the flag is enough to stop the installation, even though this list holds
// no entry for the module.
TEST_F(InstallFixture, AlreadyAddedWritesNothing) {
  fs.put("3RDPARTY.DAT", "x\r\n");
  config.added = 1;
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[1;33mTamberlyn Tavern\x1b[1;36m is "
                                 "already added to 3RDPARTY.DAT\r\n") + kPause);
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
}

// The list is searched as well as the flag. The name matches in either case, at the start of a
// line or after a slash, backslash, space or tab, and may be followed by blanks and arguments.
// Finding it sets the flag without touching the news.
TEST_F(InstallFixture, ExistingEntryIsNotDuplicated) {
  for (const char* line :
       {"C:\\LORD\\VOVIVI.EXE *", "d:\\games\\vovivi.exe", "VOVIVI.EXE",
        "/srv/lord/VoVivi.Exe *", "C:\\MY LORD\\VOVIVI.EXE *",
        "/srv/my lord/vovivi.exe *", "RUN VOVIVI.EXE", "\tVOVIVI.EXE  *"}) {
    FakeFileSystem files;
    FakeConsole c(" ");
    Term term{c};
    std::string list = std::string("A\r\n") + line + "\r\nName\r\n";
    files.put("3RDPARTY.DAT", list);
    // The previous round left the flag at 1. Without this reset the flag would stop the
    // installation and the search would go untested.
    config.added = 0;
    install_module(term, files, &config);
    EXPECT_EQ(files.data("3RDPARTY.DAT"), list) << line;
    EXPECT_FALSE(files.has("LOGNOW.TXT"));
    EXPECT_EQ(config.added, 1);
    EXPECT_EQ(c.out, std::string("\x1b[1;33mTamberlyn Tavern\x1b[1;36m is "
                                 "already added to 3RDPARTY.DAT\r\n") + kPause);
  }
}

// The name must stand as a whole word: here it is preceded by NOT or followed by C, .BAK or .OLD,
// so the entry is still added.
TEST_F(InstallFixture, OtherLinesMentioningTheModuleDoNotCount) {
  const std::string list =
      "NOTVOVIVI.EXE.BAK\r\nRUN VOVIVI.EXEC\r\nVOVIVI.EXE.OLD *\r\n";
  fs.put("3RDPARTY.DAT", list);
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), list + kEntry);
}

TEST_F(InstallFixture, LongHostDirectoryWrittenWhole) {
  std::string dir = std::string(74, 'D') + "\\";
  set_field_text(config.lord_dir, dir);
  install_module(t, fs, &config);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"),
            dir + "VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n");
}

// Directory and program name are joined as they stand, so the separator has to be part of
// lord_dir.
TEST_F(InstallFixture, NoSeparatorAddedToDirectory) {
  set_field_text(config.lord_dir, "C:\\LORD");
  EXPECT_EQ(module_command_line(config), "C:\\LORDVOVIVI.EXE *");
}

// The module list is written first. If that fails, no news or conversation may announce a module
// that is not installed, and the flag stays 0 so that a later attempt can go ahead.
TEST_F(InstallFixture, ModuleListFailureStopsEverything) {
  fs.put("3RDPARTY.DAT", "A\r\n");
  fs.fail(Op::kWrite, 1, "No space left on device");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not write 3RDPARTY.DAT: No "
                                 "space left on device\r\n") + kPause);
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "A\r\n");
  EXPECT_EQ(config.added, 0);
}

TEST_F(InstallFixture, UnreadableModuleListIsReportedAndLeft) {
  fs.put("3RDPARTY.DAT", "A\r\n");
  fs.fail(Op::kRead, 1, "Input/output error");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not read 3RDPARTY.DAT: "
                                 "Input/output error\r\n") + kPause);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "A\r\n");
  EXPECT_EQ(config.added, 0);
}

// The failure is tied to LOGNOW.TXT by name, so the list before it and the conversation after it
// go through. A lost news item does not undo the installation.
TEST_F(InstallFixture, NewsFailureIsReportedAndRefreshStillRuns) {
  fs.fail(Op::kOpen, 1, "Permission denied", "LOGNOW.TXT");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not write LOGNOW.TXT: "
                                 "Permission denied\r\n") + kPause);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), kEntry);
  EXPECT_FALSE(fs.has("LOGNOW.TXT"));
  EXPECT_TRUE(fs.has("BAR.TXT"));
  EXPECT_EQ(config.added, 1);
}

TEST_F(InstallFixture, RefreshFailureIsReportedEntryStays) {
  fs.put("BAR.TXT", "talk\r\n");
  fs.fail(Op::kRename, 1, "Read-only file system");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not write BAR.TXT: "
                                 "Read-only file system\r\n") + kPause);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), kEntry);
  EXPECT_EQ(fs.data("BAR.TXT"), "talk\r\n");
  EXPECT_EQ(config.added, 1);
}

// --- removal --------------------------------------------------------------

std::string listing(const Lines& lines) {
  std::string out;
  // There are twenty rows whatever the file holds. An empty line in the file shows its number with
  // nothing after it, while a slot past the end says Blank Line.
  for (size_t i = 1; i <= 20; ++i) {
    std::string num = std::to_string(i);
    // Pads single digits so the dots line up: 9 becomes "9 ." above "10.".
    if (num.size() < 2) num += " ";
    if (i > lines.size())
      out += "\x1b[1;35m" + num + ".\x1b[0;35m Blank Line \x1b[0;31m=-\r\n";
    else
      out += "\x1b[1;35m" + num + ".\x1b[0;36m " + lines[i - 1] + "\r\n";
  }
  return out;
}

const char kPrompt[] = "Which Line # is VOVIVI.EXE on? \r\n\x1b[0;35m : \x1b[1;33m";

struct RemovalCase {
  const char* name;
  Lines before;
  std::string keys;
  std::string after;  // "=" for untouched
};

class RemovalTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalTest, RewritesList) {
  const RemovalCase& c = GetParam();
  FakeFileSystem fs;
  FakeConsole con(c.keys);
  Term t{con};
  std::string before = crlf(c.before);
  fs.put("3RDPARTY.DAT", before);
  ModuleList list;
  EXPECT_EQ(read_in_3rd(t, fs, kModuleListName, &list), 0);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), c.after == "=" ? before : c.after);
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
}

const Lines kFour{"OTHER.EXE *", "Other", "C:\\LORD\\VOVIVI.EXE *", "Tavern"};

// An entry is two lines, so a number n up to 19 removes lines n and n + 1, whatever they hold.
// Leading blanks and trailing letters are ignored; 0, -1, 21 and plain text leave the file alone.
// A rewrite also drops empty lines among the first twenty, but keeps those further down.
INSTANTIATE_TEST_SUITE_P(
    Removal, RemovalTest,
    ::testing::Values(
        RemovalCase{"entry_at_3", kFour, "3\r", "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"name_line_takes_next", kFour, "2\r",
                    "OTHER.EXE *\r\nTavern\r\n"},
        RemovalCase{"twenty_drops_only_empty_lines",
                    {"a", "", "b", ""}, "20\r", "a\r\nb\r\n"},
        RemovalCase{"blank_slot_removes_nothing", kFour, "9\r",
                    crlf(kFour)},
        RemovalCase{"zero", kFour, "0\r", "="},
        RemovalCase{"minus_one", kFour, "-1\r", "="},
        RemovalCase{"twenty_one", kFour, "21\r", "="},
        RemovalCase{"ninety_nine", kFour, "99\r", "="},
        RemovalCase{"letters", kFour, "ab\r", "="},
        RemovalCase{"empty_entry", kFour, "\r", "="},
        RemovalCase{"blank_then_digit", {"1", "2", "3", "4", "5", "6", "7"},
                    " 5\r", "1\r\n2\r\n3\r\n4\r\n7\r\n"},
        RemovalCase{"digit_then_letter", {"1", "2", "3", "4", "5", "6", "7"},
                    "5x\r", "1\r\n2\r\n3\r\n4\r\n7\r\n"},
        RemovalCase{"nineteen_takes_twentieth", numbered("L", 1, 22), "19\r",
                    crlf(numbered("L", 1, 18)) + "L21\r\nL22\r\n"},
        RemovalCase{"lines_after_twenty_kept_with_empties",
                    [] {
                      Lines l = numbered("L", 1, 20);
                      l.insert(l.end(), {"", "L22", ""});
                      return l;
                    }(),
                    "1\r", crlf(numbered("L", 3, 20)) + "\r\nL22\r\n\r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(HostFixture, RemovalListsFirstTwentyLines) {
  Lines lines{"OTHER.EXE *", "", "`2The `$Tamberlyn`2 Tavern"};
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.keys = "0\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out,
            listing({"OTHER.EXE *", "", "\x1b[0;32mThe \x1b[1;33mTamberlyn"
                     "\x1b[0;32m Tavern"}) + kPrompt + "0\r\n");
}

TEST_F(HostFixture, RemovalOfEmptyFile) {
  fs.put("3RDPARTY.DAT", "");
  con.keys = "1\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out, listing({}) + kPrompt + "1\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "");
}

// A missing file makes the read return -1 and no rows are shown, unlike an empty file, which gets
// all twenty blank slots.
TEST_F(HostFixture, RemovalWithoutListShowsOnlyPrompt) {
  con.keys = "3\r";
  ModuleList list;
  EXPECT_EQ(read_in_3rd(t, fs, kModuleListName, &list), -1);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out, std::string(kPrompt) + "3\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "");
}

TEST_F(HostFixture, RemovalPromptTakesTwoCharacters) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  con.keys = "345\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(kFour));  // 34 is out of range
}

// The space answers the pause. The 3 left in the queue would remove the entry if the question were
// asked after all.
TEST_F(HostFixture, RemovalOfUnreadableListReportsAndAsksNothing) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  fs.fail(Op::kRead, 1, "Input/output error");
  con.keys = " 3\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not read 3RDPARTY.DAT: "
                                 "Input/output error\r\n") + kPause);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(kFour));
}

TEST_F(HostFixture, RemovalReplacementFailureKeepsOldList) {
  fs.put("3rdparty.dat", crlf(kFour), 0600);
  // The shortened list needs 20 bytes, so the write runs out of space partway and the old list has
  // to survive.
  fs.space_left = 3;
  con.keys = "3\r ";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(fs.data("3rdparty.dat"), crlf(kFour));
  EXPECT_EQ(fs.names(), Lines{"3rdparty.dat"});
  std::string tail = std::string("3\r\n\x1b[0;31mCould not write 3rdparty.dat: "
                                 "No space left on device\r\n") + kPause;
  EXPECT_EQ(con.out.substr(con.out.size() - tail.size()), tail);
}

}  // namespace
}  // namespace tkcfg
