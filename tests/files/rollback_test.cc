// What the settling makes of each state a file can be found in beside the
// rollback file of a change that did not end.
#include "files/rollback.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "files/checksum.h"
#include "files/settling.h"
#include "support/change_helpers.h"
#include "support/fake_fs.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

struct StateCase {
  const char* name;
  const char* old_content;
  const char* new_content;
  std::string found;  // the file as the next start finds it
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
    // The game's line after the interrupted append stays, after the old
    // content or after the new.
    {"game_line_after_half_an_append", "A\r\n", "A\r\nXYZ\r\n", "A\r\nXYG\r\n",
     Settled::kUndone, "A\r\nG\r\n"},
    {"game_line_after_an_append", "A\r\n", "A\r\nXYZ\r\n", "A\r\nXYZ\r\nG\r\n",
     Settled::kFinished, "A\r\nXYZ\r\nG\r\n"},
    {"append_reached_the_disk_as_zeros", "A\r\n", "A\r\nXYZ\r\n",
     std::string("A\r\nX\0\0\0\0", 8), Settled::kUndone, "A\r\n"},
    {"shorter_than_any_state_of_the_append", "A\r\n", "A\r\nXYZ\r\n", "A\r",
     Settled::kNeedsLook, "A\r"},
    // A removal of the first line: the rest moves back, then the cut.
    {"removal_moved_back_not_cut", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\nC\r\nC\r\n", Settled::kUndone, "A\r\nB\r\nC\r\n"},
    {"removal_half_moved_back", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\nB\r\nC\r\n", Settled::kUndone, "A\r\nB\r\nC\r\n"},
    {"removal_cut_with_bytes_lost", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "A\r\nB\r\n", Settled::kUndone, "A\r\nB\r\nC\r\n"},
    {"removal_done", "A\r\nB\r\nC\r\n", "B\r\nC\r\n", "B\r\nC\r\n",
     Settled::kFinished, "B\r\nC\r\n"},
    // The game's line after the removal, and after the old end of a
    // removal that did not reach its cut: it stays.
    {"game_line_after_a_removal", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\nC\r\nG\r\n", Settled::kFinished, "B\r\nC\r\nG\r\n"},
    {"game_line_after_a_removal_past_the_old_end", "A\r\nB\r\nC\r\n",
     "B\r\nC\r\n", "B\r\nC\r\nC\r\nG\r\n", Settled::kUndone,
     "A\r\nB\r\nC\r\nG\r\n"},
    {"shorter_than_any_state_of_the_removal", "A\r\nB\r\nC\r\n", "B\r\nC\r\n",
     "B\r\n", Settled::kNeedsLook, "B\r\n"},
};

INSTANTIATE_TEST_SUITE_P(States, SettleState, ::testing::ValuesIn(kStates),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(Settle, ARollbackFileThatIsNotWholeGoesAndTheFileStays) {
  StateCase c{"", "A\r\n", "A\r\nXYZ\r\n", "", Settled::kFinished, ""};
  FakeFileSystem fs = test::interrupted_replace(c.old_content, c.new_content);
  fs.nodes["F"].data = "A\r\nXY";
  std::string& rollback = fs.nodes["F.rollback"].data;
  rollback[rollback.size() - 9] ^= 1;  // an old byte, before the checksum
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kFinished) << err;
  EXPECT_EQ(fs.data("F"), "A\r\nXY");
  EXPECT_FALSE(fs.has("F.rollback"));
}

// What others may leave under a rollback file's name. None of it is
// applied or removed, each is named with its reason, and no change is made
// to the file while it is there.
struct TrustCase {
  const char* name;
  void (*plant)(FakeFileSystem& fs);  // turns a whole one of ours into it
  const char* reason;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

void put_le64(std::string* bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

const TrustCase kUntrusted[] = {
    {"another_users",
     [](FakeFileSystem& fs) { fs.nodes["F.rollback"].uid = 65534; },
     "it belongs to another user"},
    {"readable_by_others",
     [](FakeFileSystem& fs) { fs.nodes["F.rollback"].mode = 0644; },
     "other users have permissions on it"},
    {"writable_by_the_group",
     [](FakeFileSystem& fs) { fs.nodes["F.rollback"].mode = 0620; },
     "other users have permissions on it"},
    {"two_links", [](FakeFileSystem& fs) { fs.nodes["F.rollback"].links = 2; },
     "it has more than one link"},
    {"a_link_of_the_users_own",
     [](FakeFileSystem& fs) {
       fs.move("F.rollback", "elsewhere");
       fs.symlink("F.rollback", "elsewhere");
     },
     "it is a symbolic link"},
    {"a_link_of_another_user",
     [](FakeFileSystem& fs) {
       fs.move("F.rollback", "elsewhere");
       fs.symlink("F.rollback", "elsewhere", 65534);
     },
     "it is a symbolic link"},
    {"a_link_that_leads_nowhere",
     [](FakeFileSystem& fs) {
       fs.nodes.erase("F.rollback");
       fs.symlink("F.rollback", "nowhere");
     },
     "it is a symbolic link"},
    {"a_fifo", [](FakeFileSystem& fs) { fs.mkfifo("F.rollback"); },
     "it is not a regular file"},
    {"a_directory", [](FakeFileSystem& fs) { fs.mkdir("F.rollback"); },
     "it is not a regular file"},
    {"lengths_near_2_63",
     [](FakeFileSystem& fs) {
       std::string& b = fs.nodes["F.rollback"].data;
       put_le64(&b, 16, 0x7FFFFFFFFFFFFFFFull);
       put_le64(&b, 24, 0);
       put_le64(&b, 32, 0x7FFFFFFFFFFFFFF0ull);
     },
     "it is not a rollback file"},
    {"old_bytes_near_2_63_added_near_2_63",
     [](FakeFileSystem& fs) {
       std::string& b = fs.nodes["F.rollback"].data;
       put_le64(&b, 16, 0x4000000000000000ull);
       put_le64(&b, 24, 0);
       put_le64(&b, 32, 0x7FFFFFFFFFFFFFFFull);
     },
     "it is not a rollback file"},
    {"lengths_past_the_sign",
     [](FakeFileSystem& fs) {
       put_le64(&fs.nodes["F.rollback"].data, 16, 0x8000000000000003ull);
     },
     "it is not a rollback file"},
    {"more_than_its_header_says",
     [](FakeFileSystem& fs) { fs.nodes["F.rollback"].data += "extra"; },
     "it is not a rollback file"},
    {"no_rollback_mark",
     [](FakeFileSystem& fs) {
       fs.nodes["F.rollback"].data = "notes the sysop keeps\r\n";
     },
     "it is not a rollback file"},
    {"a_mark_of_another_version",
     [](FakeFileSystem& fs) { fs.nodes["F.rollback"].data[4] = 9; },
     "it is not a rollback file"},
};

// F half way through an append, beside the whole rollback file that puts
// it back.
FakeFileSystem half_appended() {
  FakeFileSystem fs = test::interrupted_replace("A\r\n", "A\r\nXYZ\r\n");
  fs.nodes["F"].data = "A\r\nXY";
  return fs;
}

class SettleUntrusted : public ::testing::TestWithParam<TrustCase> {};

TEST_P(SettleUntrusted, NeitherAppliedNorRemovedAndTheChangeRefused) {
  const TrustCase& c = GetParam();
  FakeFileSystem fs = half_appended();
  c.plant(fs);
  const auto planted = fs.nodes;
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kUntrusted);
  EXPECT_EQ(err, c.reason);
  ASSERT_EQ(fs.nodes.size(), planted.size());
  for (const auto& n : planted) {
    EXPECT_EQ(fs.nodes[n.first].data, n.second.data) << n.first;
    EXPECT_EQ(fs.nodes[n.first].kind, n.second.kind) << n.first;
  }

  EXPECT_FALSE(test::replace_file(fs, "F", "B\r\n", &err));
  EXPECT_EQ(err, std::string("F.rollback was left as it is: ") + c.reason);
  EXPECT_EQ(fs.data("F"), "A\r\nXY");
  EXPECT_EQ(fs.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Planted, SettleUntrusted,
                         ::testing::ValuesIn(kUntrusted), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// The rollback file is the one beside the file that was opened and locked,
// never one found by another look at the name: here another user
// exchanges the name with the run's own link to a file elsewhere between
// the two looks the name gets.
TEST(SettleUntrusted, TheRollbackFileIsTheOneBesideTheLockedFile) {
  FakeFileSystem fs = half_appended();
  fs.put("elsewhere", "A\r\nXY");  // what the rollback file would undo
  fs.symlink("L", "elsewhere");
  int looks = 0;
  fs.on_resolve = [&](const std::string& name) {
    if (name == "F" && ++looks == 2) std::swap(fs.nodes["F"], fs.nodes["L"]);
  };
  std::string err;
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kNotSettled) << err;
  EXPECT_EQ(err, kChangedMeanwhile);
  EXPECT_EQ(fs.data("elsewhere"), "A\r\nXY");
  EXPECT_TRUE(fs.has("F.rollback"));
  EXPECT_FALSE(fs.has("elsewhere.rollback"));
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
