// Host files bigger than the pieces they are compared and written in: the
// removal's new list is written as it is made, and a failure in the middle
// of it still puts the old list back whole.
#include <gtest/gtest.h>

#include "../fuzz/reference.h"
#include "files/byte_source.h"
#include "files/line_table.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "hostfiles/removal.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/menu_steps.h"

namespace tkcfg {
namespace {

using Op = FakeFileSystem::Op;

constexpr char kEntry[] = "C:\\LORD\\VOVIVI.EXE *\r\n`2The Tavern\r\n";

// Enough pairs of over a hundred bytes for a list of several pieces.
constexpr int kPairs = static_cast<int>(4 * kPiece / 100);

// Other modules' lines, padded to about 100 bytes: a list of `pairs` pairs
// with the entry at lines 3 and 4. Some lines end in LF alone and one holds
// a NUL, which the rewrite turns into CR LF and cuts.
std::string big_list(int pairs, std::string* after) {
  std::string before, kept;
  for (int i = 0; i < pairs; ++i) {
    if (i == 1) before += kEntry;
    const std::string name = "C:\\LORD\\M" + std::to_string(i) +
                             "\\GAME.EXE *" + std::string(80, ' ') + "/N";
    const std::string title = "`2Module " + std::to_string(i);
    before += name + (i % 7 == 6 ? "\n" : "\r\n");
    kept += name + "\r\n";
    if (i == pairs / 2) {
      before += title + std::string("\0 cut", 5) + "\r\n";
    } else {
      before += title + "\r\n";
    }
    kept += title + "\r\n";
  }
  *after = kept;
  return before;
}

struct BigFiles : ::testing::Test {
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;

  // The keys of U on the list in 3RDPARTY.DAT naming line 3: one for each
  // pause of the listing, one for the pause of a failure.
  std::string keys_for_line_3() const {
    const size_t lines =
        tkcfg_fuzz::ref_cut_lines(fs.data("3RDPARTY.DAT"), 0, true).size();
    const int pauses = (listed_slots(lines) - 1) / kListedLines;
    return std::string(static_cast<size_t>(pauses), ' ') + "3\r ";
  }

  void remove_line_3() {
    con.keys = keys_for_line_3();
    ModuleList list;
    read_in_3rd(t, fs, kModuleListName, &list);
    ASSERT_EQ(list.status, ReadStatus::kOk);
    remove_VOVivi(t, fs, list);
  }
};

TEST_F(BigFiles, RemovalWritesTheWholeListInPieces) {
  std::string after;
  fs.put("3RDPARTY.DAT", big_list(kPairs, &after));
  ASSERT_GT(after.size(), 3u * kPiece);
  remove_line_3();
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), after);
  EXPECT_EQ(fs.names(), std::vector<std::string>{"3RDPARTY.DAT"});
}

TEST_F(BigFiles, RemovalInPlaceFailingMidwayPutsTheOldListBack) {
  std::string after;
  const std::string before = big_list(kPairs, &after);
  fs.put("3RDPARTY.DAT", before);
  fs.fail(Op::kWrite, 3, "Input/output error", "3RDPARTY.DAT");
  remove_line_3();
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), before);
  EXPECT_NE(con.out.find("Could not write 3RDPARTY.DAT"), std::string::npos);
}

TEST_F(BigFiles, RemovalInPlaceOfABigList) {
  std::string after;
  fs.put("3RDPARTY.DAT", big_list(kPairs, &after));
  fs.nodes["3RDPARTY.DAT"].links = 2;
  remove_line_3();
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), after);
}

TEST_F(BigFiles, RemovalOfAListChangedPastThePieces) {
  std::string after;
  const std::string before = big_list(kPairs, &after);
  fs.put("3RDPARTY.DAT", before);
  con.keys = keys_for_line_3();
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  ASSERT_EQ(list.status, ReadStatus::kOk);
  const std::string changed = before + "NEW.EXE *\r\n";
  fs.put("3RDPARTY.DAT", changed);
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome, Removal::kFailed);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), changed);
}

// Whether a line of the list `text` starts the module's entry, read as
// the installation reads the list.
bool lists_module_in(std::string_view text) {
  MemoryBytes bytes(text);
  LineReader lines(bytes);
  bool listed = false;
  std::string err;
  EXPECT_TRUE(lists_module(lines, &listed, &err)) << err;
  return listed;
}

TEST_F(BigFiles, EntryOnTheLastLineOfABigListIsFound) {
  std::string after;
  big_list(kPairs, &after);
  EXPECT_FALSE(lists_module_in(after));
  EXPECT_TRUE(lists_module_in(after + "D:\\DOORS\\LORD\\vovivi.exe *"));
}

// A line of many pieces, "ab`2" over and over, and the module's entry.
std::string long_line_list(std::string* shown) {
  std::string line;
  *shown = "\x1b[1;35m1 .\x1b[0;36m ";
  while (line.size() < 3 * kPiece) {
    line += "ab`2";
    *shown += "ab\x1b[0;32m";
  }
  *shown += "\r\n\x1b[1;35m2 .\x1b[0;36m C:\\LORD\\VOVIVI.EXE *\r\n";
  for (int i = 3; i <= 20; ++i)
    *shown += "\x1b[1;35m" + std::to_string(i) + (i < 10 ? " " : "") +
              ".\x1b[0;35m Blank Line \x1b[0;31m=-\r\n";
  return line + "\r\nC:\\LORD\\VOVIVI.EXE *\r\n";
}

// The listing shows a long line whole, its colour codes working across
// the parts it is read in, on a screen and on output that is none.
TEST_F(BigFiles, ListingShowsALineOfPiecesWhole) {
  std::string shown;
  const std::string list = long_line_list(&shown);
  for (const bool as_written : {false, true}) {
    FakeConsole out;
    out.as_written = as_written;
    Term term{out};
    fs.put("3RDPARTY.DAT", list);
    ModuleList listed;
    read_in_3rd(term, fs, kModuleListName, &listed);
    EXPECT_EQ(out.out, shown) << as_written;
    EXPECT_EQ(listed.line_count, 2u);
    EXPECT_EQ(listed.entry_lines, std::vector<size_t>{2});
    EXPECT_EQ(listed.size, static_cast<int64_t>(list.size()));
  }
}

// The lines as the listing hands them over: never more than a bounded part
// of a line at once, however long the line, and the entry found in a line
// that only its parts hold.
TEST_F(BigFiles, ListingHandsALongLineOverInParts) {
  struct Parts : ListingVisitor {
    std::vector<std::string> lines;
    size_t longest = 0;
    void slot(const ListedLine& line) override {
      if (!line.blank) take(line.text, true);
    }
    void more_text(std::string_view part, bool) override { take(part, false); }
    void more_follow(int) override {}
    void take(std::string_view part, bool first) {
      if (first) lines.emplace_back();
      lines.back().append(part.data(), part.size());
      longest = std::max(longest, part.size());
    }
  } parts;
  const std::string line =
      std::string(5 * kPiece, 'x') + " C:\\LORD\\VOVIVI.EXE *";
  fs.put("3RDPARTY.DAT", "A\r\n" + line + "\r\nB");
  ModuleList listed;
  read_in_3rd(fs, kModuleListName, &listed, parts);
  EXPECT_EQ(parts.lines, (std::vector<std::string>{"A", line, "B"}));
  EXPECT_LE(parts.longest, 2 * kPiece);
  EXPECT_EQ(listed.entry_lines, std::vector<size_t>{2});
}

// A read that fails in the middle of a long line: what was shown of it is
// ended, and the failure told.
TEST_F(BigFiles, ListingFailingInALongLineEndsItAndTellsWhy) {
  fs.put("3RDPARTY.DAT", std::string(5 * kPiece, 'x') + "\r\n");
  fs.fail(Op::kRead, 3, "Input/output error", "3RDPARTY.DAT");
  con.keys = " ";
  ModuleList listed;
  read_in_3rd(t, fs, kModuleListName, &listed);
  EXPECT_EQ(listed.status, ReadStatus::kError);
  const std::string shown = "\x1b[1;35m1 .\x1b[0;36m ";
  const std::string told =
      "\r\n\x1b[0;31mCould not read 3RDPARTY.DAT: Input/output error\r\n"
      "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b";
  ASSERT_GT(con.out.size(), shown.size() + told.size());
  EXPECT_EQ(con.out.substr(0, shown.size()), shown);
  EXPECT_EQ(con.out.substr(con.out.size() - told.size()), told);
  EXPECT_EQ(con.out.find_first_not_of('x', shown.size()),
            con.out.size() - told.size());
}

TEST_F(BigFiles, RemoveTakesOutAnEntryOfLinesOfPieces) {
  fs.put("3RDPARTY.DAT", "A\r\n" + std::string(3 * kPiece, 'x') +
                             " VOVIVI.EXE *\r\n" +
                             std::string(2 * kPiece, 'n') + "\r\nB\r\n");
  EXPECT_EQ(remove_module_entries(t, fs), RemoveResult::kRemoved);
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "A\r\nB\r\n");
}

TEST_F(BigFiles, RefreshOfALongConversationKeepsItsLastTalk) {
  std::string talk, last;
  for (int i = 1; i <= 100000; ++i) {
    const std::string line = "  `0Line " + std::to_string(i) + "\r\n";
    talk += line;
    if (i > 100000 - 14) last += line;
  }
  fs.put("BAR.TXT", talk);
  EXPECT_TRUE(chat(t, fs));
  EXPECT_EQ(fs.data("BAR.TXT"),
            last +
                "  `%Old Man:\r\n"
                "  `0I found a new Tavern when I was lost in the woods.\r\n"
                "  `%Old Lady:\r\n"
                "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n");
}

}  // namespace
}  // namespace tkcfg
