// The line reader against the cutting rule said as plainly as it can be,
// on any bytes, however they come in reads, whole lines and lines in
// parts, and on lines far longer than the pieces it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "files/byte_source.h"
#include "files/line_table.h"
#include "support/cut_reference.h"
#include "support/dribble.h"

namespace tkcfg {
namespace {

using Lines = std::vector<std::string>;

using test::Dribble;
using test::rule_lines;

Lines whole_lines(LineReader& reader, bool keep_unterminated) {
  Lines lines;
  std::string_view line;
  while (reader.next(&line, keep_unterminated)) lines.emplace_back(line);
  EXPECT_FALSE(reader.failed());
  return lines;
}

// The lines as next_part() gives them, each put together from its parts;
// *longest: the longest part.
Lines part_lines(ByteSource& source, size_t* longest) {
  LineReader reader(source);
  Lines lines;
  std::string_view part;
  bool within = false;  // a line's parts are coming
  *longest = 0;
  while (reader.next_part(&part)) {
    if (!within) lines.emplace_back();
    lines.back().append(part.data(), part.size());
    *longest = std::max(*longest, part.size());
    within = reader.part_continues();
  }
  EXPECT_FALSE(within) << "the last line's parts stopped half-way";
  EXPECT_FALSE(reader.failed());
  return lines;
}

// The lines of `block` read in every way the reader offers, against the
// rule.
void expect_rule_kept(const std::string& block,
                      const std::vector<size_t>& sizes) {
  const Lines all = rule_lines(block, true);
  {
    Dribble source(block, sizes);
    LineReader reader(source);
    EXPECT_EQ(whole_lines(reader, true), all);
  }
  {
    Dribble source(block, sizes);
    LineReader reader(source);
    EXPECT_EQ(whole_lines(reader, false), rule_lines(block, false));
  }
  Dribble source(block, sizes);
  size_t longest = 0;
  EXPECT_EQ(part_lines(source, &longest), all);
  // A part is at most the buffer's two pieces, however long the line.
  EXPECT_LE(longest, 2 * kPiece);
}

std::string random_block(std::mt19937& rng, size_t size) {
  static constexpr char kBytes[] = {'a',  'b',  ' ',  '.',    '\r',   '\r',
                                    '\n', '\n', '\0', '\x1a', '\x1a', 'x'};
  std::uniform_int_distribution<size_t> pick(0, sizeof kBytes - 1);
  std::string block;
  for (size_t i = 0; i < size; ++i) block.push_back(kBytes[pick(rng)]);
  return block;
}

TEST(LineReaderRule, RandomBytesInAnyReads) {
  std::mt19937 rng(20240615);
  std::uniform_int_distribution<size_t> length(0, 48);
  const std::vector<std::vector<size_t>> reads = {
      {kPiece}, {1}, {2, 1, 3}, {5, 7, 1}};
  for (int round = 0; round < 4000; ++round) {
    const std::string block = random_block(rng, length(rng));
    for (const auto& sizes : reads) expect_rule_kept(block, sizes);
    if (HasFailure()) {
      ADD_FAILURE() << "block " << ::testing::PrintToString(block);
      return;
    }
  }
}

// A reader made at the place of another between any two lines, or moved
// there, gives the other's lines from there on.
TEST(LineReaderRule, RandomBytesFromEveryPlace) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    const std::string block = random_block(rng, length(rng));
    const Lines all = rule_lines(block, true);
    MemoryBytes bytes(block);
    LineReader whole(bytes);
    LineReader moved(bytes);
    std::string_view line;
    for (size_t done = 0;; ++done) {
      const Lines rest(
          all.begin() + static_cast<std::ptrdiff_t>(std::min(done, all.size())),
          all.end());
      Dribble dribble(block, {1});
      LineReader made(dribble, whole.place());
      EXPECT_EQ(whole_lines(made, true), rest) << "after line " << done;
      moved.go_to(whole.place());
      EXPECT_EQ(whole_lines(moved, true), rest) << "after line " << done;
      if (!whole.next(&line)) break;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "block " << ::testing::PrintToString(block);
      return;
    }
  }
}

struct LongCase {
  const char* name;
  std::string block;
};

void PrintTo(const LongCase& c, std::ostream* os) {
  *os << c.name << " (" << c.block.size() << " bytes)";
}

class LongLines : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongLines, CutByTheRuleInWholeReads) {
  expect_rule_kept(GetParam().block, {kPiece});
}

TEST_P(LongLines, CutByTheRuleInOddReads) {
  expect_rule_kept(GetParam().block, {4093, 1, 65537});
}

std::string run(size_t n, char c) { return std::string(n, c); }

INSTANTIATE_TEST_SUITE_P(
    Pieces, LongLines,
    ::testing::Values(
        LongCase{"one_line", run(3 * kPiece + 5, 'x')},
        LongCase{"long_line_between_short_ones",
                 "A\r\n" + run(5 * kPiece, 'x') + "\r\nB\r\n"},
        LongCase{"long_lines_of_lf",
                 run(kPiece, 'x') + "\n" + run(2 * kPiece + 1, 'y') + "\nZ"},
        // Ctrl-Z bytes inside a line are text, however many of them come
        // before the text goes on; at the very end they are the mark.
        LongCase{"ctrl_z_run_inside",
                 run(kPiece, 'x') + run(3 * kPiece + 7, '\x1a') + "y\r\n"},
        LongCase{"ctrl_z_run_before_line_end",
                 run(kPiece - 1, 'x') + run(2 * kPiece, '\x1a') + "\r\nB"},
        LongCase{"ctrl_z_run_at_end",
                 run(2 * kPiece + 3, 'x') + run(3 * kPiece, '\x1a')},
        LongCase{"ctrl_z_only_line_at_end", "A\r\n" + run(3 * kPiece, '\x1a')},
        LongCase{"ctrl_z_run_then_text_at_end",
                 "A\r\n" + run(3 * kPiece, '\x1a') + "z"},
        // A NUL ends the text; what stands before the line end is none.
        LongCase{"nul_then_long_rest",
                 std::string("AB\0", 3) + run(3 * kPiece, 'x') + "\r\nC"},
        LongCase{"nul_then_long_rest_to_the_end",
                 std::string("AB\0", 3) + run(3 * kPiece, 'x')},
        LongCase{"long_text_then_nul",
                 run(2 * kPiece, 'x') + std::string("\0tail\r\n", 7)},
        // After CR CR the line runs on past the second CR.
        LongCase{"long_line_after_two_crs",
                 "A\r\r" + run(3 * kPiece, 'x') + "\r\nB"},
        LongCase{"long_lines_after_two_crs", "A\r\r" + run(kPiece + 3, 'x') +
                                                 "\r" + run(kPiece, 'y') +
                                                 "\r" + run(2 * kPiece, 'z')},
        LongCase{"long_run_of_crs", "A" + run(2 * kPiece + 1, '\r') + "B"},
        LongCase{"long_run_of_lfs", run(2 * kPiece + 1, '\n') + "B"},
        LongCase{"long_run_of_nuls", run(3 * kPiece, '\0') + "\r\nB"}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tkcfg
