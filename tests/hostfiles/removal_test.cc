// Removing the module entry: the numbered listing, the line number, and the
// module list's bytes before and after.
#include "hostfiles/removal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hostfiles/install.h"
#include "support/hostfiles_test_util.h"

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

const Lines kFour{"OTHER.EXE *", "Other", "C:\\LORD\\VOVIVI.EXE *", "Tavern"};
const Lines kSeven{"1", "2", "3", "4", "5", "6", "7"};

struct RemovalCase {
  const char* name;
  std::string before;  // the file's bytes
  std::string keys;    // a key for each pause, then the line number
  std::string after;   // "=" for untouched
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
  *os << c.name << " keys " << ::testing::PrintToString(c.keys);
}

class RemovalTest : public ::testing::TestWithParam<RemovalCase> {};

// remove_VOVivi works from the list that read_in_3rd filled, so the reading has to come first. It
// returns true even when the number is refused or removes nothing, which is why the "=" cases pass
// here too.
TEST_P(RemovalTest, RewritesList) {
  const RemovalCase& c = GetParam();
  FakeFileSystem fs;
  FakeConsole con(c.keys);
  Term t{con};
  fs.put("3RDPARTY.DAT", c.before);
  ModuleList list;
  EXPECT_EQ(read_in_3rd(t, fs, kModuleListName, &list), 0);
  EXPECT_TRUE(remove_VOVivi(t, fs, list));  // `added` is cleared
  // A key left over would mean fewer pauses than the case counts on, and the number might then
  // have been read in the wrong place.
  EXPECT_EQ(con.next, con.keys.size());     // every key was read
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
        RemovalCase{"name_line_takes_next", crlf(kFour), "2\r",
                    "OTHER.EXE *\r\nTavern\r\n"},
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
        RemovalCase{"twenty_lines_nineteen", crlf(numbered("L", 1, 20)), "19\r",
                    crlf(numbered("L", 1, 18))},
        RemovalCase{"twenty_lines_twenty", crlf(numbered("L", 1, 20)), "20\r",
                    "="},
        // Longer lists: every line can be named; the highest number
        // removes nothing.
        RemovalCase{"nineteen_takes_twentieth", crlf(numbered("L", 1, 22)),
                    "x19\r", crlf(numbered("L", 1, 18)) + "L21\r\nL22\r\n"},
        RemovalCase{"twenty_one_lines_twenty", crlf(numbered("L", 1, 21)),
                    "x20\r", crlf(numbered("L", 1, 19))},
        RemovalCase{"twenty_one_lines_twenty_one", crlf(numbered("L", 1, 21)),
                    "x21\r", "="},
        RemovalCase{"twenty_one_lines_twenty_two", crlf(numbered("L", 1, 21)),
                    "x22\r", "="},
        RemovalCase{"twenty_five_lines_twenty", crlf(numbered("L", 1, 25)),
                    "x20\r",
                    crlf(joined(numbered("L", 1, 19), numbered("L", 22, 25)))},
        RemovalCase{"twenty_five_lines_twenty_four", crlf(numbered("L", 1, 25)),
                    "x24\r", crlf(numbered("L", 1, 23))},
        RemovalCase{"twenty_five_lines_twenty_five", crlf(numbered("L", 1, 25)),
                    "x25\r", "="},
        RemovalCase{"lines_after_twenty_kept_with_empties",
                    crlf(joined(numbered("L", 1, 20), {"", "L22", ""})), "x1\r",
                    crlf(numbered("L", 3, 20)) + "\r\nL22\r\n\r\n"},
        RemovalCase{"highest_drops_only_empties_of_first_twenty",
                    crlf(kTwentyThreeWithEmpties), "x23\r", crlf([] {
                      Lines l = kTwentyThreeWithEmpties;
                      l.erase(l.begin() + 1);
                      return l;
                    }())},
        RemovalCase{
            "hundred_five_lines_three_digits", crlf(numbered("L", 1, 105)),
            "xxxxx101\r",
            crlf(joined(numbered("L", 1, 100), numbered("L", 103, 105)))},
        RemovalCase{
            "hundred_five_lines_fourth_digit_dropped",
            crlf(numbered("L", 1, 105)), "xxxxx1011\r",
            crlf(joined(numbered("L", 1, 100), numbered("L", 103, 105)))},
        RemovalCase{"hundred_five_lines_highest", crlf(numbered("L", 1, 105)),
                    "xxxxx105\r", "="},
        RemovalCase{"hundred_lines_two_pauses_less",
                    crlf(numbered("L", 1, 100)), "xxxx99\r",
                    crlf(numbered("L", 1, 98))},
        // Files as DOS tools and Unix editors leave them.
        RemovalCase{"lf_only", lf(kFour), "3\r", "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"lf_only_first", lf(kFour), "1\r",
                    "C:\\LORD\\VOVIVI.EXE *\r\nTavern\r\n"},
        RemovalCase{"ctrl_z_end", crlf(kFour) + "\x1a", "3\r",
                    "OTHER.EXE *\r\nOther\r\n"},
        RemovalCase{"ctrl_z_end_nothing_removed", crlf(kFour) + "\x1a\x1a",
                    "20\r", crlf(kFour)},
        RemovalCase{"text_after_cr_cr_not_doubled", "A\r\rBC\r\n", "20\r",
                    "A\r\nBC\r\n"},
        RemovalCase{"unterminated_last_line",
                    "OTHER.EXE *\r\nOther\r\nC:\\LORD\\VOVIVI.EXE *\r\nTavern",
                    "1\r", "C:\\LORD\\VOVIVI.EXE *\r\nTavern\r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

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
  const Lines lines = numbered("L", 1, 45);
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.keys = "xx44\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_TRUE(remove_VOVivi(t, fs, list));
  EXPECT_EQ(con.out, listing(lines) + kPrompt + "44\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(numbered("L", 1, 43)));
}

// With a hundred lines or more the prompt takes three digits. The fourth is neither used nor
// shown: 1011 appears as 101.
TEST_F(HostFixture, RemovalOfHundredLinesTakesThreeDigits) {
  const Lines lines = numbered("L", 1, 105);
  fs.put("3RDPARTY.DAT", crlf(lines));
  con.keys = "xxxxx1011\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
  EXPECT_EQ(con.out, listing(lines) + kPrompt + "101\r\n");
}

// An empty file is still a list: twenty blank slots are shown, 1 is accepted, and there is nothing
// to take away.
TEST_F(HostFixture, RemovalOfEmptyFile) {
  fs.put("3RDPARTY.DAT", "");
  con.keys = "1\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_TRUE(remove_VOVivi(t, fs, list));
  EXPECT_EQ(con.out, listing({}) + kPrompt + "1\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "");
}

// Without a file the reading returns -1 and no slots are shown, unlike for an empty file, but the
// number is still asked for. The result is true, so `added` is cleared here as well.
TEST_F(HostFixture, RemovalWithoutListShowsOnlyPrompt) {
  con.keys = "3\r";
  ModuleList list;
  EXPECT_EQ(read_in_3rd(t, fs, kModuleListName, &list), -1);
  EXPECT_TRUE(remove_VOVivi(t, fs, list));
  EXPECT_EQ(con.out, std::string(kPrompt) + "3\r\n");
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "");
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

// The blank answers the pause of the read failure. The failed reading is remembered in the list,
// so remove_VOVivi neither lists nor asks nor tells of it again, and the 3 is not acted on.
TEST_F(HostFixture, RemovalOfUnreadableListReportsAndAsksNothing) {
  fs.put("3RDPARTY.DAT", crlf(kFour));
  fs.fail(Op::kRead, 1, "Input/output error");
  con.keys = " 3\r";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_FALSE(remove_VOVivi(t, fs, list));  // `added` keeps its value
  EXPECT_EQ(con.out, std::string("\x1b[0;31mCould not read 3RDPARTY.DAT: "
                                 "Input/output error\r\n") +
                         kPause);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), crlf(kFour));
}

TEST_F(HostFixture, RemovalReplacementFailureKeepsOldList) {
  fs.put("3rdparty.dat", crlf(kFour), 0600);
  // The entry is the list's end: the change is one cut.
  fs.fail(Op::kTruncate, 1, "Input/output error", "3rdparty.dat");
  // The blank after the number answers the pause of the failure message.
  con.keys = "3\r ";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  EXPECT_FALSE(remove_VOVivi(t, fs, list));  // `added` keeps its value
  EXPECT_EQ(fs.data("3rdparty.dat"), crlf(kFour));
  EXPECT_EQ(fs.names(), Lines{"3rdparty.dat"});
  // The message gives the name as it lies on disk, in lower case, and not the one the program
  // asked for.
  EXPECT_EQ(con.out, listing(kFour) + kPrompt +
                         "3\r\n\x1b[0;31mCould not write 3rdparty.dat: "
                         "Input/output error\r\n" +
                         kPause);
}

}  // namespace
}  // namespace tkcfg
