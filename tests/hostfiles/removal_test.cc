// Removing the module entry: the numbered listing, the line number, and the
// module list's bytes before and after.
#include "hostfiles/removal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hostfiles/install.h"
#include "support/hostfiles_test_util.h"
#include "support/menu_steps.h"

namespace tkcfg {
namespace {

using namespace test;
using Op = FakeFileSystem::Op;

// The screen of the listing: every line, at least twenty slots, the pause
// prompt after each twenty when more follow.
std::string listing(const Lines& lines) {
  // A short list is filled up to twenty slots, so four lines show sixteen blank ones; from twenty
  // lines on, the slots are the lines.
  const size_t slots = std::max<size_t>(20, lines.size());
  std::string out;
  for (size_t i = 1; i <= slots; ++i) {
    std::string num = std::to_string(i);
    // One-digit numbers get a blank so that the dots line up; three digits stand as they are and
    // push the dot along.
    if (num.size() < 2) num += " ";
    if (i > lines.size())
      out += "\x1b[1;35m" + num + ".\x1b[0;35m Blank Line \x1b[0;31m=-\r\n";
    else
      out += "\x1b[1;35m" + num + ".\x1b[0;36m " + lines[i - 1] + "\r\n";
    // No pause follows the last slot, as the prompt comes next. Forty-five lines pause after 20
    // and 40, a hundred lines four times and 105 lines five times.
    if (i % 20 == 0 && i < slots) out += kPause;
  }
  return out;
}

const char kPrompt[] =
    "Which Line # is VOVIVI.EXE on? \r\n\x1b[0;35m : \x1b[1;33m";

// A module list line that would retitle the terminal, ring it and clear
// it: a terminal shows those bytes, a redirected output gets them as they
// stand, and the colour code in the line works everywhere.
TEST(RemovalListing, ControlBytesOfLinesAreShownOnATerminal) {
  const std::string line = "\x1b]0;x\x07`4\x1b[2J";
  const struct {
    FakeConsole::Screen screen;
    std::string shown;
  } cases[] = {
      {FakeConsole::Screen::kRedirected, "\x1b]0;x\x07\x1b[0;31m\x1b[2J"},
      {FakeConsole::Screen::kUtf8,
       "\xe2\x86\x90]0;x\xe2\x80\xa2\x1b[0;31m\xe2\x86\x90[2J"},
      {FakeConsole::Screen::kOther, "?]0;x?\x1b[0;31m?[2J"},
  };
  for (const auto& c : cases) {
    FakeFileSystem fs;
    FakeConsole con;
    con.screen = c.screen;
    Term t{con};
    fs.put("3RDPARTY.DAT", line + "\r\n");
    ModuleList list;
    read_in_3rd(t, fs, "3RDPARTY.DAT", &list);
    ASSERT_EQ(list.status, ReadStatus::kOk);
    std::string expected = listing({"@"});
    expected.replace(expected.find('@'), 1, c.shown);
    EXPECT_EQ(con.out, expected) << static_cast<int>(c.screen);
  }
}

const char kCommandLine[] = "C:\\LORD\\VOVIVI.EXE *";
const Lines kFour{"OTHER.EXE *", "Other", kCommandLine, "Tavern"};

// `lines` with the Tavern's command line at line n, for a removal to name.
Lines with_entry(Lines lines, size_t n) {
  lines[n - 1] = kCommandLine;
  return lines;
}

const Lines kSeven = with_entry({"1", "2", "3", "4", "5", "6", "7"}, 5);

struct RemovalCase {
  const char* name;
  std::string before;  // the file's bytes
  std::string keys;    // a key for each pause, then the line number
  std::string after;   // "=" for untouched
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
  *os << c.name << " keys " << ::testing::PrintToString(c.keys);
}

// The module list `before` listed, with `keys` to answer the removal.
struct Listed {
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  ModuleList list;
  Listed(const std::string& before, const std::string& keys) : con(keys) {
    fs.put("3RDPARTY.DAT", before);
    read_in_3rd(t, fs, kModuleListName, &list);
  }
};

class RemovalTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalTest, RewritesList) {
  const RemovalCase& c = GetParam();
  Listed listed(c.before, c.keys);
  FakeFileSystem& fs = listed.fs;
  const FakeConsole& con = listed.con;
  Term& t = listed.t;
  const ModuleList& list = listed.list;
  EXPECT_EQ(list.status, ReadStatus::kOk);
  EXPECT_TRUE(remove_VOVivi(t, fs, list).clears_added());  // `added` is cleared
  EXPECT_EQ(con.next, con.keys.size());                    // every key was read
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), c.after == "=" ? c.before : c.after);
  EXPECT_EQ(fs.names(), Lines{"3RDPARTY.DAT"});
}

const Lines kTwentyThreeWithEmpties = [] {
  Lines l = numbered("L", 1, 23);
  l[1] = "";
  l[21] = "";
  return l;
}();

INSTANTIATE_TEST_SUITE_P(
    Removal, RemovalTest,
    ::testing::Values(
        RemovalCase{"entry_at_3", crlf(kFour), "3\r",
                    "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"twenty_drops_only_empty_lines", crlf({"a", "", "b", ""}),
                    "20\r", "a\r\nb\r\n"},
        RemovalCase{"blank_slot_removes_nothing", crlf(kFour), "9\r",
                    crlf(kFour)},
        RemovalCase{"zero", crlf(kFour), "0\r", "="},
        RemovalCase{"minus_one", crlf(kFour), "-1\r", "="},
        RemovalCase{"twenty_one", crlf(kFour), "21\r", "="},
        RemovalCase{"ninety_nine", crlf(kFour), "99\r", "="},
        RemovalCase{"letters", crlf(kFour), "ab\r", "="},
        RemovalCase{"empty_entry", crlf(kFour), "\r", "="},
        RemovalCase{"blank_then_digit", crlf(kSeven), " 5\r",
                    "1\r\n2\r\n3\r\n4\r\n7\r\n"},
        RemovalCase{"digit_then_letter", crlf(kSeven), "5x\r",
                    "1\r\n2\r\n3\r\n4\r\n7\r\n"},
        // Twenty lines: 19 takes the last two, 20 removes nothing.
        RemovalCase{"twenty_lines_nineteen",
                    crlf(with_entry(numbered("L", 1, 20), 19)), "19\r",
                    crlf(numbered("L", 1, 18))},
        RemovalCase{"twenty_lines_twenty",
                    crlf(with_entry(numbered("L", 1, 20), 20)), "20\r", "="},
        // Longer lists: every line can be named; the highest number
        // removes nothing.
        RemovalCase{"nineteen_takes_twentieth",
                    crlf(with_entry(numbered("L", 1, 22), 19)), "x19\r",
                    crlf(numbered("L", 1, 18)) + "L21\r\nL22\r\n"},
        RemovalCase{"twenty_one_lines_twenty",
                    crlf(with_entry(numbered("L", 1, 21), 20)), "x20\r",
                    crlf(numbered("L", 1, 19))},
        RemovalCase{"twenty_one_lines_twenty_one",
                    crlf(with_entry(numbered("L", 1, 21), 21)), "x21\r", "="},
        RemovalCase{"twenty_one_lines_twenty_two", crlf(numbered("L", 1, 21)),
                    "x22\r", "="},
        RemovalCase{"twenty_five_lines_twenty",
                    crlf(with_entry(numbered("L", 1, 25), 20)), "x20\r",
                    crlf(joined(numbered("L", 1, 19), numbered("L", 22, 25)))},
        RemovalCase{"twenty_five_lines_twenty_four",
                    crlf(with_entry(numbered("L", 1, 25), 24)), "x24\r",
                    crlf(numbered("L", 1, 23))},
        RemovalCase{"twenty_five_lines_twenty_five",
                    crlf(with_entry(numbered("L", 1, 25), 25)), "x25\r", "="},
        RemovalCase{
            "lines_after_twenty_kept_with_empties",
            crlf(with_entry(joined(numbered("L", 1, 20), {"", "L22", ""}), 1)),
            "x1\r", crlf(numbered("L", 3, 20)) + "\r\nL22\r\n\r\n"},
        RemovalCase{"highest_drops_only_empties_of_first_twenty",
                    crlf(with_entry(kTwentyThreeWithEmpties, 23)), "x23\r",
                    crlf([] {
                      Lines l = with_entry(kTwentyThreeWithEmpties, 23);
                      l.erase(l.begin() + 1);
                      return l;
                    }())},
        RemovalCase{
            "hundred_five_lines_three_digits",
            crlf(with_entry(numbered("L", 1, 105), 101)), "xxxxx101\r",
            crlf(joined(numbered("L", 1, 100), numbered("L", 103, 105)))},
        RemovalCase{
            "hundred_five_lines_fourth_digit_dropped",
            crlf(with_entry(numbered("L", 1, 105), 101)), "xxxxx1011\r",
            crlf(joined(numbered("L", 1, 100), numbered("L", 103, 105)))},
        RemovalCase{"hundred_five_lines_highest",
                    crlf(with_entry(numbered("L", 1, 105), 105)), "xxxxx105\r",
                    "="},
        RemovalCase{"hundred_lines_two_pauses_less",
                    crlf(with_entry(numbered("L", 1, 100), 99)), "xxxx99\r",
                    crlf(numbered("L", 1, 98))},
        // Files as DOS tools and Unix editors leave them.
        RemovalCase{"lf_only", lf(kFour), "3\r", "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"lf_only_first",
                    lf({kCommandLine, "Tavern", "OTHER.EXE *", "Other"}), "1\r",
                    "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"ctrl_z_end", crlf(kFour) + "\x1a", "3\r",
                    "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"ctrl_z_end_nothing_removed", crlf(kFour) + "\x1a\x1a",
                    "20\r", crlf(kFour)},
        RemovalCase{"text_after_cr_cr_not_doubled", "A\r\rBC\r\n", "20\r",
                    "A\r\nBC\r\n"},
        RemovalCase{"unterminated_last_line",
                    "C:\\LORD\\VOVIVI.EXE *\r\nTavern\r\nOTHER.EXE *\r\nOther",
                    "1\r", "OTHER.EXE *\r\nOther\r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A number that names a line of the list other than the Tavern's command
// line: nothing is touched, and the line named is handed back to be shown.
// A list that holds no entry of the module at all makes the flag follow
// it: the module is no longer counted as added.
struct OtherLineCase {
  const char* name;
  std::string before;  // the file's bytes
  std::string keys;    // a key for each pause, then the line number
  int number;
  std::string line;       // the line named, as the file has it
  bool no_entry = false;  // the list holds no entry of the module
};

void PrintTo(const OtherLineCase& c, std::ostream* os) {
  *os << c.name << " keys " << ::testing::PrintToString(c.keys);
}

class RemovalOfOtherLine : public ::testing::TestWithParam<OtherLineCase> {};

TEST_P(RemovalOfOtherLine, RemovesNothing) {
  const OtherLineCase& c = GetParam();
  Listed l(c.before, c.keys);
  const size_t shown = l.con.out.size();
  const Removal r = remove_VOVivi(l.t, l.fs, l.list);
  EXPECT_EQ(r.outcome, Removal::kNotTheEntry);
  EXPECT_EQ(r.clears_added(), c.no_entry);
  EXPECT_EQ(r.number, c.number);
  EXPECT_EQ(r.line, c.line);
  // The menu says so; the removal itself shows only its prompt.
  EXPECT_EQ(l.con.out.substr(shown),
            kPrompt + c.keys.substr(c.keys.find_first_not_of('x')) + "\n");
  EXPECT_EQ(files_of(l.fs), (Files{{"3RDPARTY.DAT", c.before}}));
}

const std::string kOtherFirst = crlf(
    {"C:\\LORD\\IGMS\\NOVOVIVI.EXE *", "`2Sea Port", kCommandLine, "Tavern"});

INSTANTIATE_TEST_SUITE_P(
    Removal, RemovalOfOtherLine,
    ::testing::Values(
        OtherLineCase{
            "other_module",
            crlf({"SEAPORT.EXE *", "`2The Sea Port", kCommandLine, "Tavern"}),
            "1\r", 1, "SEAPORT.EXE *"},
        OtherLineCase{"program_ending_in_the_name", kOtherFirst, "1\r", 1,
                      "C:\\LORD\\IGMS\\NOVOVIVI.EXE *"},
        OtherLineCase{"name_line", crlf(kFour), "4\r", 4, "Tavern"},
        OtherLineCase{"name_line_of_other", kOtherFirst, "2\r", 2,
                      "`2Sea Port"},
        OtherLineCase{"empty_line", crlf({"A", "", kCommandLine, "T"}), "2\r",
                      2, ""},
        OtherLineCase{"lf_only", lf(kFour), "2\r", 2, "Other"},
        OtherLineCase{"control_bytes", crlf({"\x1b[2J\x07X", "T"}), "1\r", 1,
                      "\x1b[2J\x07X", true},
        OtherLineCase{"highest_of_a_long_list", crlf(numbered("L", 1, 25)),
                      "x25\r", 25, "L25", true},
        OtherLineCase{"unterminated_last", "A\r\nB\r\nC", "3\r", 3, "C", true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(HostFixture, RemovalLeftWithEscOnAKeyboard) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  con.typed = true;
  con.keys = "3\x1b";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome, Removal::kCancelled);
  EXPECT_EQ(con.out, listing(kFour) + kPrompt + "3\b \b\r\n");
  EXPECT_EQ(files_of(fs), (Files{{"3RDPARTY.DAT", crlf(kFour)}}));
}

TEST_F(HostFixture, RemovalIgnoresEscFromAPipe) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  con.keys =
      "\x1b"
      "3\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome, Removal::kRemoved);
  EXPECT_EQ(files_of(fs),
            (Files{{"3RDPARTY.DAT", crlf({"OTHER.EXE *", "Other"})}}));
}

TEST_F(HostFixture, RemoveCommandLeavesOtherModulesEndingInTheName) {
  const std::string list = crlf({"C:\\LORD\\IGMS\\NOVOVIVI.EXE *", "`2Sea Port",
                                 "X:VOVIVI.EXE.BAK", "Y"});
  fs.put("3RDPARTY.DAT", list);
  EXPECT_EQ(remove_module_entries(t, fs), RemoveResult::kNoEntry);
  EXPECT_EQ(files_of(fs), (Files{{"3RDPARTY.DAT", list}}));
}

// Colour codes in a title are turned into screen colours. The empty second line is shown as a line
// with no text, not as a blank slot, since it is part of the list. The 0 is refused, so this run
// is about the screen.
TEST_F(HostFixture, RemovalListsFirstTwentyLines) {
  Lines lines{"OTHER.EXE *", "", "`2The `$Tamberlyn`2 Tavern"};
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.keys = "0\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out, listing({"OTHER.EXE *", "",
                              "\x1b[0;32mThe \x1b[1;33mTamberlyn"
                              "\x1b[0;32m Tavern"}) +
                         kPrompt + "0\r\n");
}

TEST_F(HostFixture, RemovalListsLongListTwentyAtATime) {
  const Lines lines = with_entry(numbered("L", 1, 45), 44);
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.keys = "xx44\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_TRUE(remove_VOVivi(t, fs, list).clears_added());
  EXPECT_EQ(con.out, listing(lines) + kPrompt + "44\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(numbered("L", 1, 43)));
}

// Output that takes text as written gets each page made whole: the same
// bytes, pauses, colours and empty slots included.
TEST_F(HostFixture, RemovalListsPagesWholeToOutputAsWritten) {
  Lines lines = with_entry(numbered("L", 1, 45), 44);
  lines[2] = "`2The `$Tamberlyn`2 Tavern";
  lines[20] = "";
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.as_written = true;
  con.keys = "xx0\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  lines[2] = "\x1b[0;32mThe \x1b[1;33mTamberlyn\x1b[0;32m Tavern";
  EXPECT_EQ(con.out, listing(lines) + kPrompt + "0\r\n");
}

TEST_F(HostFixture, RemovalOfHundredLinesTakesThreeDigits) {
  const Lines lines = with_entry(numbered("L", 1, 105), 101);
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.keys = "xxxxx1011\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out, listing(lines) + kPrompt + "101\r\n");
}

TEST_F(HostFixture, RemovalOfEmptyFile) {
  fs.put("3RDPARTY.DAT", "");
  con.keys = "1\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_TRUE(remove_VOVivi(t, fs, list).clears_added());
  EXPECT_EQ(con.out, listing({}) + kPrompt + "1\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "");
}

TEST_F(HostFixture, RemovalWithoutListShowsOnlyPrompt) {
  con.keys = "3\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_EQ(list.status, ReadStatus::kMissing);
  EXPECT_TRUE(remove_VOVivi(t, fs, list).clears_added());
  EXPECT_EQ(con.out, std::string(kPrompt) + "3\r\n");
  // A list that would stay empty is not made.
  EXPECT_FALSE(fs.has("3RDPARTY.DAT"));
}

// With fewer than a hundred lines the prompt takes two digits. If it stopped at the first, the 3
// would remove the entry.
TEST_F(HostFixture, RemovalPromptTakesTwoCharacters) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  con.keys = "345\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(kFour));  // 34 is out of range
}

TEST_F(HostFixture, RemovalOfUnreadableListReportsAndAsksNothing) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  fs.fail(Op::kRead, 1, "Input/output error");
  con.keys = " 3\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome,
            Removal::kFailed);  // `added` keeps its value
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not read 3RDPARTY.DAT: "
                                 "Input/output error\r\n") +
                         kPause);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(kFour));
}

TEST_F(HostFixture, RemovalReplacementFailureKeepsOldList) {
  fs.put("3rdparty.dat", crlf(kFour), 0600);
  // The entry is the list's end: the change is one cut.
  fs.fail(Op::kTruncate, 1, "Input/output error", "3rdparty.dat");
  con.keys = "3\r ";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome,
            Removal::kFailed);  // `added` keeps its value
  EXPECT_EQ(fs.data("3rdparty.dat"), crlf(kFour));
  EXPECT_EQ(fs.names(), Lines{"3rdparty.dat"});
  EXPECT_EQ(con.out, listing(kFour) + kPrompt +
                         "3\r\n\x1b[0;31mCould not write 3rdparty.dat: "
                         "Input/output error\r\n" +
                         kPause);
}

}  // namespace
}  // namespace tkcfg
