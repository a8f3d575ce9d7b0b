// What the settling makes of each state a file can be found in beside the
// rollback file of a change that did not end.
#include "files/rollback.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "files/checksum.h"
#include "support/change_helpers.h"
#include "support/fake_fs.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

struct StateCase {
  const char* name;
  const char* old_content;
  const char* new_content;
  const char* found;  // the file as the next start finds it
  Settled settled;
  const char* after;  // the file once settled
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class SettleState : public ::testing::TestWithParam<StateCase> {};

TEST_P(SettleState, AsTheFileIsFound) {
  const StateCase& c = GetParam();
  FakeFileSystem fs = test::interrupted_replace(c.old_content, c.new_content);
  ASSERT_TRUE(fs.has("F.rollback"));
  fs.nodes["F"].data = c.found;
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), c.settled) << err;
  EXPECT_EQ(fs.data("F"), c.after);
  EXPECT_EQ(fs.has("F.rollback"), c.settled == Settled::kNeedsLook);
}

const StateCase kStates[] = {
    // An append.
    {"append_not_begun", "A\r\n", "A\r\nXYZ\r\n", "A\r\n", Settled::kFinished,
     "A\r\n"},
    {"append_half_written", "A\r\n", "A\r\nXYZ\r\n", "A\r\nXY",
     Settled::kUndone, "A\r\n"},
    {"append_written", "A\r\n", "A\r\nXYZ\r\n", "A\r\nXYZ\r\n",
     Settled::kFinished, "A\r\nXYZ\r\n"},
    {"game_line_after_half_an_append", "A\r\n", "A\r\nXYZ\r\n", "A\r\nXYG\r\n",
     Settled::kNeedsLook, "A\r\nXYG\r\n"},
    {"game_line_after_an_append", "A\r\n", "A\r\nXYZ\r\n", "A\r\nXYZ\r\nG\r\n",
     Settled::kNeedsLook, "A\r\nXYZ\r\nG\r\n"},
    // A removal of the first line: the rest moves back, then the cut.
    {"removal_moved_back_not_cut", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\nC\r\nC\r\n", Settled::kUndone, "A\r\nB\r\nC\r\n"},
    {"removal_half_moved_back", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\nB\r\nC\r\n", Settled::kUndone, "A\r\nB\r\nC\r\n"},
    {"removal_cut_with_bytes_lost", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "A\r\nB\r\n", Settled::kUndone, "A\r\nB\r\nC\r\n"},
    {"removal_done", "A\r\nB\r\nC\r\n", "B\r\nC\r\n", "B\r\nC\r\n",
     Settled::kFinished, "B\r\nC\r\n"},
    {"game_line_after_a_removal", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\nC\r\nG\r\n", Settled::kNeedsLook, "B\r\nC\r\nG\r\n"},
    {"game_line_after_a_removal_past_the_old_end", "A\r\nB\r\nC\r\n",
     "B\r\nC\r\n", "B\r\nC\r\nC\r\nG\r\n", Settled::kNeedsLook,
     "B\r\nC\r\nC\r\nG\r\n"},
};

INSTANTIATE_TEST_SUITE_P(States, SettleState, ::testing::ValuesIn(kStates),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(Settle, ARollbackFileThatIsNotWholeGoesAndTheFileStays) {
  StateCase c{"", "A\r\n", "A\r\nXYZ\r\n", "", Settled::kFinished, ""};
  FakeFileSystem fs = test::interrupted_replace(c.old_content, c.new_content);
  fs.nodes["F"].data = "A\r\nXY";
  fs.nodes["F.rollback"].data[20] ^= 1;
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kFinished) << err;
  EXPECT_EQ(fs.data("F"), "A\r\nXY");
  EXPECT_FALSE(fs.has("F.rollback"));
}

// The checksum of a file read in pieces of any size is the checksum of the
// file; any changed byte or length changes it.
TEST(Checksum, TheSameHoweverTheBytesArriveAndNoOtherContent) {
  const std::string bytes = test::pattern(5000);
  Checksum whole;
  whole.add(bytes);
  for (size_t piece : {1u, 7u, 31u, 32u, 33u, 4096u}) {
    Checksum pieces;
    for (size_t at = 0; at < bytes.size(); at += piece)
      pieces.add(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(pieces.value(), whole.value()) << piece;
  }
  std::string changed = bytes;
  changed[4321] ^= 1;
  Checksum other, shorter;
  other.add(changed);
  shorter.add(std::string_view(bytes).substr(0, bytes.size() - 1));
  EXPECT_NE(other.value(), whole.value());
  EXPECT_NE(shorter.value(), whole.value());
  EXPECT_NE(Checksum().value(), whole.value());
}

}  // namespace
}  // namespace tkcfg
