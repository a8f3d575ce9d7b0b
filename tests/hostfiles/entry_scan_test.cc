// The scan for the module's entry against the list cut line by line and
// each line asked, as the entry used to be looked for: the same lines,
// however the list is made and however it comes in reads.
#include "hostfiles/entry_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "files/byte_source.h"
#include "files/line_table.h"
#include "hostfiles/install.h"
#include "hostfiles/removal.h"
#include "support/dribble.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/menu_steps.h"

namespace tkcfg {
namespace {

using test::Dribble;
using Starts = std::vector<int64_t>;

struct Line {
  int64_t start;
  std::string text;
};

std::vector<Line> lines_of(LineReader& lines) {
  std::vector<Line> all;
  std::string_view text;
  while (lines.next(&text))
    all.push_back({lines.line_start(), std::string(text)});
  EXPECT_FALSE(lines.failed());
  return all;
}

bool operator==(const Line& a, const Line& b) {
  return a.start == b.start && a.text == b.text;
}

void PrintTo(const Line& l, std::ostream* os) {
  *os << l.start << ": " << ::testing::PrintToString(l.text.substr(0, 40));
}

// The reference: every line cut and asked, where each line that starts
// the module starts.
Starts starts_line_by_line(std::string_view list) {
  MemoryBytes bytes(list);
  LineReader lines(bytes);
  Starts starts;
  for (const Line& line : lines_of(lines))
    if (line_starts_module(line.text)) starts.push_back(line.start);
  return starts;
}

// The scan's lines, each checked to be the place a reader goes on from
// as the reader of the whole list does from that line on.
Starts starts_scanned(std::string_view list, const std::vector<size_t>& reads) {
  MemoryBytes bytes(list);
  LineReader whole(bytes);
  const std::vector<Line> all = lines_of(whole);
  Dribble source(list, reads);
  EntryScan scan(source);
  LineReader::Place at;
  Starts starts;
  while (scan.next(&at)) {
    LineReader lines(bytes, at);
    auto from = all.begin();
    while (from != all.end() && from->start != at.start) ++from;
    EXPECT_EQ(lines_of(lines), std::vector<Line>(from, all.end()))
        << "from " << at.start << ", " << at.look;
    starts.push_back(at.start);
  }
  EXPECT_FALSE(scan.failed());
  return starts;
}

bool listed(std::string_view list) {
  MemoryBytes bytes(list);
  bool found = false;
  std::string err;
  EXPECT_TRUE(lists_module(bytes, &found, &err)) << err;
  return found;
}

const std::vector<std::vector<size_t>> kReads = {
    {kPiece}, {1}, {3, 1, 2}, {7, 11}};

void expect_same_as_line_by_line(const std::string& list) {
  const Starts expected = starts_line_by_line(list);
  for (const auto& reads : kReads)
    EXPECT_EQ(starts_scanned(list, reads), expected) << "reads of " << reads[0];
  EXPECT_EQ(listed(list), !expected.empty());
}

std::string random_list(std::mt19937& rng, size_t tokens) {
  static const char* const kTokens[] = {
      "VOVIVI.EXE", "vovivi.exe", "VoViVi.ExE", "XVOVIVI.EXE", "VOVIVI.EXEX",
      "VOVIVI",     ".EXE",       ".",          "EXE",         " ",
      "\t",         "\\",         "/",          ":",           "*",
      "x",          "\r",         "\n",         "\r\n",        "\r\r",
      "\x1a",       "\x1a\x1a"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kTokens));
  std::string list;
  for (size_t i = 0; i < tokens; ++i) {
    const size_t k = pick(rng);
    if (k == std::size(kTokens))
      list.push_back('\0');
    else
      list += kTokens[k];
  }
  return list;
}

TEST(EntryScan, RandomListsAsLineByLine) {
  std::mt19937 rng(1877);
  std::uniform_int_distribution<size_t> tokens(0, 24);
  for (int round = 0; round < 6000; ++round) {
    const std::string list = random_list(rng, tokens(rng));
    expect_same_as_line_by_line(list);
    if (HasFailure()) {
      ADD_FAILURE() << "list " << ::testing::PrintToString(list.substr(0, 200));
      return;
    }
  }
}

// A name across the edge of two pieces, at every cut.
TEST(EntryScan, NameAcrossTheEdgeOfAPiece) {
  for (size_t cut = 0; cut <= 12; ++cut) {
    const std::string before = std::string(kPiece - cut - 3, 'x') + "\r\n ";
    expect_same_as_line_by_line(before + "VOVIVI.EXE *\r\nB\r\n");
    EXPECT_TRUE(listed(before + "VOVIVI.EXE *\r\nB\r\n")) << cut;
    EXPECT_FALSE(listed(before + "VOVIVI.EXEC *\r\nB\r\n")) << cut;
  }
}

struct ListCase {
  const char* name;
  std::string list;
  bool listed;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name << " (" << c.list.size() << " bytes)";
}

class EntryScanCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(EntryScanCases, AsLineByLine) {
  EXPECT_EQ(listed(GetParam().list), GetParam().listed);
  expect_same_as_line_by_line(GetParam().list);
}

std::string run(size_t n, char c) { return std::string(n, c); }

INSTANTIATE_TEST_SUITE_P(
    Boundaries, EntryScanCases,
    ::testing::Values(
        ListCase{"first_line", "VOVIVI.EXE *\r\nName\r\n", true},
        ListCase{"last_line_unterminated", "A\r\nC:\\LORD\\vovivi.exe", true},
        ListCase{"only_in_another_name", "A\r\nC:\\NOVOVIVI.EXE *\r\n", false},
        ListCase{"after_a_line_of_pieces",
                 run(3 * kPiece, 'x') + "\r\nVOVIVI.EXE *\r\n", true},
        ListCase{"far_into_a_line_of_pieces",
                 run(3 * kPiece, 'x') + " VOVIVI.EXE *", true},
        ListCase{"glued_to_a_line_of_pieces",
                 run(3 * kPiece, 'x') + "VOVIVI.EXE *", false},
        // Ctrl-Z bytes right after the name: the end-of-file mark when
        // nothing else follows, else a byte of its word.
        ListCase{"end_marks_after", "A\r\nVOVIVI.EXE\x1a\x1a", true},
        ListCase{"end_marks_of_pieces_after",
                 "A\r\nVOVIVI.EXE" + run(3 * kPiece, '\x1a'), true},
        ListCase{"ctrl_z_of_pieces_then_text",
                 "A\r\nVOVIVI.EXE" + run(3 * kPiece, '\x1a') + "x", false},
        ListCase{"ctrl_z_then_a_second_name",
                 "VOVIVI.EXE" + run(kPiece, '\x1a') + " VOVIVI.EXE\r\n", true},
        ListCase{"ctrl_z_then_line_end", "VOVIVI.EXE\x1a\r\n", false},
        // A CR not followed by LF starts the next line a byte on.
        ListCase{"bare_cr_eats_the_first_byte", "A\rVOVIVI.EXE *\r\n", false},
        ListCase{"bare_cr_eats_a_blank", "A\r VOVIVI.EXE *\r\n", true},
        ListCase{"after_a_nul", std::string("A\0VOVIVI.EXE\r\n", 14), false},
        // After CR CR each line ends before its text, so the next line
        // starts right after a CR, until a NUL or CR LF ends the run.
        ListCase{"run_after_two_crs", "A\r\rB\rVOVIVI.EXE\r\n", true},
        ListCase{"run_over_pieces",
                 "A\r\r" + run(2 * kPiece, 'x') + "\r" + run(kPiece, 'y') +
                     "\rVOVIVI.EXE\r\n",
                 true},
        ListCase{"run_ended_by_crlf", "A\r\rB\r\nC\rVOVIVI.EXE\r\n", false},
        ListCase{"run_ended_by_nul",
                 std::string("A\r\rB\0C\rVOVIVI.EXE\r\n", 18), false},
        ListCase{"text_after_the_nul_ending_a_run",
                 std::string("A\r\rB\0VOVIVI.EXE\r\n", 17), true},
        ListCase{"run_ended_by_crlf_pieces_back",
                 "A\r\rB\r\n" + run(3 * kPiece, 'x') + "\rVOVIVI.EXE\r\n",
                 false},
        ListCase{"run_of_lf_lines_pieces_long",
                 "A\r\r" + run(kPiece, 'x') + "\n" + run(2 * kPiece, 'y') +
                     "\n" + run(kPiece, 'z') + "\rVOVIVI.EXE\r\n",
                 true},
        ListCase{"two_crs_at_the_edge",
                 run(kPiece - 1, 'x') + "\r\rB\rVOVIVI.EXE\r\n", true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The entries the removal takes out, found as they used to be: every line
// cut and asked, each command line taken with the line after it, to the
// next line's start (or the end of the text, less its end mark).
std::vector<std::pair<int64_t, int64_t>> spans_line_by_line(
    std::string_view list) {
  const int64_t text_end = static_cast<int64_t>(
      list.find_last_not_of('\x1a') == std::string_view::npos
          ? 0
          : list.find_last_not_of('\x1a') + 1);
  MemoryBytes bytes(list);
  LineReader lines(bytes);
  std::string_view line;
  std::vector<std::pair<int64_t, int64_t>> spans;
  bool open_span = false, name_line = false;
  while (lines.next(&line)) {
    const int64_t start = lines.line_start();
    if (open_span && !name_line) {
      name_line = true;
      continue;
    }
    if (open_span) {
      spans.back().second = start;
      open_span = false;
    }
    if (line_starts_module(line)) {
      spans.emplace_back(start, text_end);
      open_span = true;
      name_line = false;
    }
  }
  return spans;
}

std::string without(std::string_view list,
                    const std::vector<std::pair<int64_t, int64_t>>& spans) {
  std::string out;
  int64_t at = 0;
  for (const auto& [from, to] : spans) {
    out.append(
        list.substr(static_cast<size_t>(at), static_cast<size_t>(from - at)));
    at = to;
  }
  return out.append(list.substr(static_cast<size_t>(at)));
}

TEST(EntryScan, RemovalTakesOutWhatLineByLineFinds) {
  static const char* const kLines[] = {
      "C:\\LORD\\VOVIVI.EXE *", "vovivi.exe", "`2The Tavern", "OTHER.EXE *",
      "NOVOVIVI.EXE",           "",           "x\0VOVIVI.EXE"};
  static const char* const kEnds[] = {"\r\n", "\r\n", "\n", "\r", "\r\r", ""};
  std::mt19937 rng(99);
  std::uniform_int_distribution<size_t> lines(0, 8);
  std::uniform_int_distribution<size_t> pick_line(0, std::size(kLines) - 1);
  std::uniform_int_distribution<size_t> pick_end(0, std::size(kEnds) - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string list;
    for (size_t n = lines(rng); n > 0; --n)
      list += std::string(kLines[pick_line(rng)]) + kEnds[pick_end(rng)];
    if (round % 5 == 0) list += "\x1a";
    for (const bool keep_first : {false, true}) {
      auto spans = spans_line_by_line(list);
      if (keep_first && !spans.empty()) spans.erase(spans.begin());
      FakeFileSystem fs;
      FakeConsole con;
      Term t{con};
      fs.put("3RDPARTY.DAT", list);
      int removed = 0;
      const RemoveResult result = keep_first
                                      ? remove_later_entries(t, fs, &removed)
                                      : remove_module_entries(t, fs);
      EXPECT_EQ(result, spans.empty() ? RemoveResult::kNoEntry
                                      : RemoveResult::kRemoved);
      EXPECT_EQ(fs.data("3RDPARTY.DAT"), without(list, spans));
      EXPECT_EQ(con.out, "");  // nothing to tell
    }
    if (HasFailure()) {
      ADD_FAILURE() << "list " << ::testing::PrintToString(list);
      return;
    }
  }
}

// A line in parts, cut anywhere, is found to start the module exactly
// when it does whole.
TEST(EntryWatch, LinesInPartsAsWhole) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<size_t> tokens(0, 12);
  EntryWatch watch;
  for (int round = 0; round < 20000; ++round) {
    std::string line = random_list(rng, tokens(rng));
    line.erase(std::remove_if(
                   line.begin(), line.end(),
                   [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
               line.end());
    std::uniform_int_distribution<size_t> cut(0, line.size());
    size_t a = cut(rng), b = cut(rng);
    if (a > b) std::swap(a, b);
    watch.add(std::string_view(line).substr(0, a));
    watch.add(std::string_view(line).substr(a, b - a));
    watch.add(std::string_view(line).substr(b));
    ASSERT_EQ(watch.ends_line(), line_starts_module(line))
        << ::testing::PrintToString(line) << " cut at " << a << ", " << b;
  }
}

}  // namespace
}  // namespace tkcfg
