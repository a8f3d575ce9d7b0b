// The line-end rule of the game's text files: what it finds and the mended
// bytes, whole and in pieces split at every byte (a CR at the end of one
// piece and its LF at the start of the next, a Ctrl-Z run across two).
#include "hostfiles/line_ends.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tkcfg {
namespace {

struct LineEndCase {
  const char* name;
  std::string in;
  int64_t bare_lf;
  bool unterminated;
  int64_t ctrl_z_inside;
  std::string mended;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

const LineEndCase kLineEndCases[] = {
    {"empty", "", 0, false, -1, ""},
    {"crlf_lines", "a\r\nb\r\n", 0, false, -1, "a\r\nb\r\n"},
    {"bare_lf_lines", "a\nb\n", 2, false, -1, "a\r\nb\r\n"},
    {"unterminated", "a\r\nb", 0, true, -1, "a\r\nb\r\n"},
    {"bare_cr_ends_a_line", "a\rb\r", 0, false, -1, "a\rb\r"},
    {"end_marks_stay_last", "a\nb\x1a\x1a", 1, true, -1, "a\r\nb\r\n\x1a\x1a"},
    {"only_end_marks", "\x1a", 0, false, -1, "\x1a"},
    {"ctrl_z_inside_stays", "a\x1a\x1a\nb\r\n", 1, false, 1,
     "a\x1a\x1a\r\nb\r\n"},
    {"lf_after_a_crlf", "a\r\n\nb\r\n", 1, false, -1, "a\r\n\r\nb\r\n"},
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, FoundAndMendedInAnyPieces) {
  const LineEndCase& c = GetParam();
  for (size_t split = 0; split <= c.in.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    LineEndPass pass;
    std::string out;
    pass.feed(std::string_view(c.in).substr(0, split), &out);
    pass.feed(std::string_view(c.in).substr(split), &out);
    pass.finish(&out);
    EXPECT_EQ(out, c.mended);
    EXPECT_EQ(pass.found().bare_lf, c.bare_lf);
    EXPECT_EQ(pass.found().unterminated, c.unterminated);
    EXPECT_EQ(pass.found().ctrl_z_inside, c.ctrl_z_inside);
  }
  // The mended bytes need no mend.
  LineEndPass again;
  again.feed(c.mended);
  again.finish();
  EXPECT_EQ(again.found().bare_lf, 0);
  EXPECT_FALSE(again.found().unterminated);
}

INSTANTIATE_TEST_SUITE_P(EveryShape, LineEnds,
                         ::testing::ValuesIn(kLineEndCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
