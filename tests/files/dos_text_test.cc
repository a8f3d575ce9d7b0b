#include "files/dos_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tkcfg {
namespace {

struct EndCase {
  const char* name;
  std::string bytes;
  size_t text_end;       // where the text ends
  std::string appended;  // what an append keeps
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.bytes);
}

class DosTextEnd : public ::testing::TestWithParam<EndCase> {};

// Only the marks at the very end end the text; one inside is text. An
// append writes over one final mark, never over more.
TEST_P(DosTextEnd, EndsBeforeTheFinalMarks) {
  const EndCase& c = GetParam();
  EXPECT_EQ(text_end(c.bytes), c.text_end);
  EXPECT_EQ(std::string(kept_by_append(c.bytes)), c.appended);
  // Read from the end a piece at a time, the same.
  MemoryBytes src(c.bytes);
  int64_t end = -1;
  std::string err;
  ASSERT_TRUE(
      text_end_of(src, static_cast<int64_t>(c.bytes.size()), &end, &err))
      << err;
  EXPECT_EQ(end, static_cast<int64_t>(c.text_end));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosTextEnd,
    ::testing::Values(EndCase{"empty", "", 0, ""},
                      EndCase{"no_mark", "a\r\n", 3, "a\r\n"},
                      EndCase{"one_mark", "a\r\n\x1a", 3, "a\r\n"},
                      EndCase{"two_marks", "a\r\n\x1a\x1a", 3, "a\r\n\x1a"},
                      EndCase{"mark_inside",
                              "a\x1a"
                              "b\r\n",
                              5,
                              "a\x1a"
                              "b\r\n"},
                      EndCase{"only_marks", "\x1a\x1a", 0, "\x1a"}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return i.param.name; });

// A content longer than a piece, its marks across the cut between two
// pieces.
TEST(DosTextEnd, MarksAcrossPieces) {
  const std::string bytes =
      std::string(kPiece, 'x') + std::string(kPiece + 3, kCtrlZ);
  MemoryBytes src(bytes);
  int64_t end = -1;
  std::string err;
  ASSERT_TRUE(text_end_of(src, static_cast<int64_t>(bytes.size()), &end, &err))
      << err;
  EXPECT_EQ(end, static_cast<int64_t>(kPiece));
}

}  // namespace
}  // namespace tkcfg
