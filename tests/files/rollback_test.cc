// What the settling makes of each state a file can be found in beside the
// rollback file of a change that did not end.
#include "files/rollback.h"

#include <gtest/gtest.h>

#include "TKCFG/settling.h"
#include "files/checksum.h"
#include "support/change_helpers.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

// The old and new contents produce the rollback file; the found content is then put into F by
// hand. That way a state can be tested without having to stop the change at the exact moment that
// leads to it.
struct StateCase {
  const char* name;
  const char* old_content;
  const char* new_content;
  const char* found;  // the file as the next start finds it
  Settled settled;
  const char* after;  // the file once settled
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Makes the change from old to new and kills it at its first write into
// the file itself, when its rollback file is whole.
FakeFileSystem interrupted(const StateCase& c) {
  FakeFileSystem fs;
  fs.put("F", c.old_content);
  // Each round runs the change on a fresh copy and stops it one step later, until the stop falls
  // on a write into F. Searching for the step keeps the tests right if the number of steps before
  // that write changes.
  for (int step = 1;; ++step) {
    FakeFileSystem trial = fs;
    trial.crash_at = step;
    std::string err;
    try {
      test::replace_file(trial, "F", c.new_content, &err);
      // Reached when the change runs to its end without a crash. Returning here matters, since
      // later steps would not crash either and the loop would go on forever.
      ADD_FAILURE() << "the change never wrote into F";
      return trial;
    } catch (const FakeFileSystem::Crash&) {
    }
    // The write that was stopped is the last entry but one in the log, and the size check keeps
    // the index from wrapping below zero. The blank after F in the compared text keeps writes into
    // F.rollback from matching.
    if (trial.log.size() >= 2 &&
        trial.log[trial.log.size() - 2].rfind("write F ", 0) == 0) {
      trial.kill();
      return trial;
    }
  }
}

class SettleState : public ::testing::TestWithParam<StateCase> {};

TEST_P(SettleState, AsTheFileIsFound) {
  const StateCase& c = GetParam();
  FakeFileSystem fs = interrupted(c);
  ASSERT_TRUE(fs.has("F.rollback"));
  fs.nodes["F"].data = c.found;
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), c.settled) << err;
  EXPECT_EQ(fs.data("F"), c.after);
  // The rollback file stays exactly when someone has to look, because it is then the one copy of
  // the old bytes. In the other outcomes it must go, or the next start would settle the same
  // change again.
  EXPECT_EQ(fs.has("F.rollback"), c.settled == Settled::kNeedsLook);
}

// Old or new content as a whole counts as finished, and a mix the change itself could leave is
// undone. "A\r\nXY" is the old line plus two bytes of the new one, so it is undone; in
// "A\r\nXYG\r\n" a G stands where Z belongs, so another program wrote and nothing is touched. In
// the removals the length can be right while the bytes are not: "A\r\nB\r\n" has the new 6 bytes
// of length but old content.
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
  FakeFileSystem fs = interrupted(c);
  fs.nodes["F"].data = "A\r\nXY";
  // One flipped bit is enough to make the checksum disagree. With an intact rollback file this
  // half-written F would be undone; here the old bytes cannot be relied on, so F keeps what it
  // has.
  fs.nodes["F.rollback"].data[20] ^= 1;
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kFinished) << err;
  EXPECT_EQ(fs.data("F"), "A\r\nXY");
  EXPECT_FALSE(fs.has("F.rollback"));
}

TEST(Settle, MessagesAndWhatCannotBeSettled) {
  StateCase c{"", "A\r\n", "A\r\nXYZ\r\n", "", Settled::kFinished, ""};
  const std::string pause = test::kPause;
  struct {
    const char* found;
    bool busy;
    std::string out;
    bool all;
  } runs[] = {
      {"A\r\nXY", false,
       "\x1b[0;32mAn interrupted change to BAR.TXT was undone.\r\n" + pause,
       true},
      {"A\r\nXYG\r\n", false,
       "\x1b[0;31mBAR.TXT changed after an interrupted change; "
       "BAR.TXT.rollback holds its old bytes. Please take a look at "
       "both.\r\n" +
           pause,
       false},
      {"A\r\nXY", true,
       "\x1b[0;31mCould not settle an interrupted change to BAR.TXT: it is "
       "in use by another program\r\n" +
           pause,
       false},
  };
  for (const auto& run : runs) {
    FakeFileSystem fs = interrupted(c);
    // settle_changes is given no file name, so the interrupted state is moved to BAR.TXT, a name
    // it looks after. F and its rollback file are then erased to leave a single change to settle.
    fs.nodes["BAR.TXT"] = fs.nodes["F"];
    fs.nodes["BAR.TXT"].data = run.found;
    fs.nodes["BAR.TXT.rollback"] = fs.nodes["F.rollback"];
    fs.nodes.erase("F");
    fs.nodes.erase("F.rollback");
    if (run.busy) fs.hold_lock("BAR.TXT");
    FakeConsole con(" ");
    Term t{con};
    settle_changes(t, fs);
    EXPECT_EQ(fs.has("BAR.TXT.rollback"), !run.all);
    EXPECT_EQ(con.out, run.out);
    // The old content returns in the first run alone. When the file is busy or holds foreign
    // bytes, it must stay exactly as it was found.
    EXPECT_EQ(fs.data("BAR.TXT"), run.busy || !run.all ? std::string(run.found)
                                                       : std::string("A\r\n"));
  }
}

// The checksum of a file read in pieces of any size is the checksum of the
// file; any changed byte or length changes it.
TEST(Checksum, TheSameHoweverTheBytesArriveAndNoOtherContent) {
  const std::string bytes = test::pattern(5000);
  Checksum whole;
  whole.add(bytes);
  // The sizes go from single bytes to one piece of 4096 followed by the remaining 904, with 31, 32
  // and 33 close together to catch errors where a piece ends just before, on or just after a
  // boundary.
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
  // A checksum that was fed nothing must differ as well, so that missing content is not taken for
  // the real one.
  EXPECT_NE(Checksum().value(), whole.value());
}

}  // namespace
}  // namespace tkcfg
