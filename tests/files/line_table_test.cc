#include "files/line_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>

#include "support/change_helpers.h"
#include "support/fake_fs.h"

namespace tkcfg {
namespace {

using Lines = std::vector<std::string>;

struct CutCase {
  const char* name;
  std::string block;
  Lines table;       // as the line table cuts it
  Lines whole_file;  // as the host-file rewrites cut it
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.block);
}

// The line table of a file that holds `block`.
Lines table_of(const std::string& block) {
  FakeFileSystem fs;
  fs.put("F", block);
  Lines lines{"stale"};
  EXPECT_EQ(read_line_table(fs, "F", &lines), 0);
  return lines;
}

// Every line of `block`, as the host-file rewrites read them.
Lines whole_file_lines(std::string_view block) {
  MemoryBytes source(block);
  LineReader reader(source);
  Lines lines;
  std::string_view line;
  while (reader.next(&line)) lines.emplace_back(line);
  EXPECT_FALSE(reader.failed());
  return lines;
}

class CutLinesTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLinesTest, LineTable) {
  EXPECT_EQ(table_of(GetParam().block), GetParam().table);
}

TEST_P(CutLinesTest, WholeFile) {
  EXPECT_EQ(whole_file_lines(GetParam().block), GetParam().whole_file);
}

// The same lines when the file comes a byte at a time: every line end,
// pair and end-of-file mark falls on the edge of a read.
TEST_P(CutLinesTest, WholeFileReadAByteAtATime) {
  struct ByteByByte : ByteSource {
    std::string_view bytes;
    int64_t read_at(int64_t offset, char* buf, size_t n,
                    std::string*) override {
      if (n == 0 || offset >= static_cast<int64_t>(bytes.size())) return 0;
      *buf = bytes[static_cast<size_t>(offset)];
      return 1;
    }
  } source;
  source.bytes = GetParam().block;
  LineReader reader(source);
  Lines lines;
  std::string_view line;
  while (reader.next(&line)) lines.emplace_back(line);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(lines, GetParam().whole_file);
}

// A reader started from the place of another between any two lines gives
// the same lines as the other from there on: CR CR, lone LFs, NULs and
// end-of-file marks included.
TEST_P(CutLinesTest, WholeFileGoesOnFromEveryPlace) {
  const std::string& block = GetParam().block;
  MemoryBytes bytes(block);
  LineReader whole(bytes);
  std::string_view line;
  for (size_t done = 0;; ++done) {
    LineReader rest(bytes, whole.place());
    Lines lines;
    while (rest.next(&line)) lines.emplace_back(line);
    const Lines& all = GetParam().whole_file;
    EXPECT_EQ(lines, Lines(all.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(done, all.size())),
                           all.end()))
        << "after line " << done;
    if (!whole.next(&line)) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CutLinesTest,
    ::testing::Values(
        CutCase{
            "unterminated_tail", "A\r\nB\r\nZ", {"A", "B"}, {"A", "B", "Z"}},
        CutCase{"terminated", "A\r\nB\r\n", {"A", "B"}, {"A", "B"}},
        CutCase{"no_cr", "ABC", {}, {"ABC"}}, CutCase{"empty", "", {}, {}},
        CutCase{"empty_line_keeps_number",
                "A\r\n\r\nB\r\n",
                {"A", "", "B"},
                {"A", "", "B"}},
        CutCase{"nul_ends_text",
                std::string("AB\0C\r\nD\r\n", 8),
                {"AB", "D"},
                {"AB", "D"}},
        CutCase{"bare_cr_loses_next_byte",
                "A\rBZ\rD\r\n",
                {"A", "Z", ""},
                {"A", "Z", ""}},
        // Every CR ends a line, one right after a CR too.
        CutCase{"two_crs", "A\r\rB\r\n", {"A", "B", ""}, {"A", "B", ""}},
        CutCase{"line_at_end_of_block", "AB\r\r", {"AB", ""}, {"AB", ""}},
        CutCase{"text_after_double_cr", "A\r\rBZ", {"A", "BZ"}, {"A", "BZ"}},
        CutCase{"number_after_double_cr",
                "5\r\r20000",
                {"5", "20000"},
                {"5", "20000"}},
        CutCase{"cr_cr_lf", "A\r\r\nB\r\n", {"A", "", "B"}, {"A", "", "B"}},
        // The line after CR CR runs on past the second CR; no text is read
        // twice.
        CutCase{"text_after_double_cr_then_line_end",
                "A\r\rBC\r\n",
                {"A", "BC", ""},
                {"A", "BC", ""}},
        CutCase{"crs_in_a_row",
                "A\r\r\r\rB\r\n",
                {"A", "", "", "B", ""},
                {"A", "", "", "B", ""}},
        // A LF without a CR before it ends a line too.
        CutCase{"lf_only", "A\nB\n", {"A", "B"}, {"A", "B"}},
        CutCase{"lf_only_unterminated", "A\nB", {"A"}, {"A", "B"}},
        CutCase{"lf_only_empty_lines", "\n\nA\n", {"", "", "A"}, {"", "", "A"}},
        CutCase{"mixed_line_ends",
                "A\r\nB\nC\r\n",
                {"A", "B", "C"},
                {"A", "B", "C"}},
        CutCase{"cr_at_last_byte", "A\r", {"A"}, {"A"}},
        // Ctrl-Z at the very end is the end-of-file mark, not text.
        CutCase{"ctrl_z_end", "A\r\nB\r\n\x1a", {"A", "B"}, {"A", "B"}},
        CutCase{"two_ctrl_z_after_unterminated",
                "A\r\nB\x1a\x1a",
                {"A"},
                {"A", "B"}},
        CutCase{"only_ctrl_z", "\x1a", {}, {}},
        CutCase{"ctrl_z_inside_is_text",
                "A\x1a\r\nB\r\n",
                {"A\x1a", "B"},
                {"A\x1a", "B"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(CutLines, LineTableKeepsFiftyLines) {
  std::string block;
  for (int i = 1; i <= 60; ++i) block += std::to_string(i) + "\r\n";
  Lines lines = table_of(block);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.back(), "50");
  EXPECT_EQ(whole_file_lines(block).size(), 60u);
}

TEST(ReadLineTable, SeesOnlyTheFirst1024Bytes) {
  FakeFileSystem fs;
  // 1022 bytes of a first line, then CR LF at 1022, then a line cut by the
  // block boundary.
  std::string data = std::string(1022, 'x') + "\r\nsecond line\r\n";
  data += std::string(3000 - data.size(), 'y');
  fs.put("F", data);
  Lines lines;
  EXPECT_EQ(read_line_table(fs, "F", &lines), 0);
  EXPECT_EQ(lines, Lines{std::string(1022, 'x')});
}

TEST(ReadLineTable, MissingFileLeavesLinesAlone) {
  FakeFileSystem fs;
  Lines lines{"keep"};
  EXPECT_EQ(read_line_table(fs, "F", &lines), -1);
  EXPECT_EQ(lines, Lines{"keep"});
}

TEST(ReadLineTable, UnreadableFileIsLikeMissing) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n");
  fs.fail(FakeFileSystem::Op::kRead);
  Lines lines;
  EXPECT_EQ(read_line_table(fs, "F", &lines), -1);
}

TEST(TableLine, MissingLinesReadEmpty) {
  Lines lines{"a", "b"};
  EXPECT_EQ(table_line(lines, 1), "a");
  EXPECT_EQ(table_line(lines, 3), "");
  EXPECT_EQ(table_line(lines, 0), "");
}

struct AppendCase {
  const char* name;
  bool exists;
  std::string before;
  std::string after;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
  *os << c.name << ": "
      << (c.exists ? ::testing::PrintToString(c.before) : "no file");
}

class AddLineTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AddLineTest, Appends) {
  FakeFileSystem fs;
  if (GetParam().exists) fs.put("F", GetParam().before);
  std::string err;
  EXPECT_TRUE(test::add_lines(fs, "F", {"X"}, &err)) << err;
  EXPECT_EQ(fs.data("F"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Appending, AddLineTest,
    ::testing::Values(
        AppendCase{"missing_file", false, "", "X\r\n"},
        AppendCase{"empty_file", true, "", "X\r\n"},
        AppendCase{"after_line", true, "A\r\n", "A\r\nX\r\n"},
        AppendCase{"over_ctrl_z", true, "A\r\n\x1a", "A\r\nX\r\n"},
        AppendCase{"only_last_ctrl_z", true, "A\r\n\x1a\x1a",
                   "A\r\n\x1a\r\nX\r\n"},
        AppendCase{"only_ctrl_z", true, "\x1a", "X\r\n"},
        // The new line never glues onto an unterminated last line.
        AppendCase{"unterminated_line_ended_first", true, "A", "A\r\nX\r\n"},
        AppendCase{"unterminated_before_ctrl_z", true, "A\x1a", "A\r\nX\r\n"},
        AppendCase{"ctrl_z_before_final_ctrl_z", true, "A\x1a\x1a",
                   "A\x1a\r\nX\r\n"},
        AppendCase{"after_lf", true, "A\n", "A\nX\r\n"},
        AppendCase{"after_bare_cr", true, "A\r", "A\rX\r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(AddLine, LongTextWrittenWhole) {
  FakeFileSystem fs;
  std::string text(200, 'L');
  std::string err;
  EXPECT_TRUE(test::add_lines(fs, "F", {text}, &err));
  EXPECT_EQ(fs.data("F"), text + "\r\n");
}

TEST(AddLines, SeveralLinesInOneWrite) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n");
  std::string err;
  EXPECT_TRUE(test::add_lines(fs, "F", {"B", "C"}, &err));
  EXPECT_EQ(fs.data("F"), "A\r\nB\r\nC\r\n");
}

}  // namespace
}  // namespace tkcfg
