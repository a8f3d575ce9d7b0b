// Giving a file an earlier root run left to root back to the game
// directory's owner: only a plain file with one name, reached without a
// link, changed on the handle it was checked on.
#include "files/run_as_owner.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_fs.h"

namespace tkcfg {
namespace {

// One starting state for the same BAR.TXT and how the call must end. Cases that expect success or
// no change leave err empty, because the test compares the text exactly.
struct MendCase {
  const char* name;
  std::function<void(FakeFileSystem&)> setup;
  Mended result;
  std::string err;
  // Compared only while the name still holds a regular file that is no link, so the 0 in the link,
  // fifo and missing cases is never checked.
  uint32_t uid_after;  // of BAR.TXT, when it is there
};

void PrintTo(const MendCase& c, std::ostream* os) { *os << c.name; }

const MendCase kMendCases[] = {
    {"roots_file", [](FakeFileSystem&) {}, Mended::kGiven, "", 1000},
    {"the_owners_already",
     [](FakeFileSystem& fs) { fs.nodes["BAR.TXT"].uid = 1000; }, Mended::kLeft,
     "", 1000},
    {"another_users", [](FakeFileSystem& fs) { fs.nodes["BAR.TXT"].uid = 77; },
     Mended::kLeft, "", 77},
    {"other_hard_links",
     [](FakeFileSystem& fs) { fs.nodes["BAR.TXT"].links = 2; },
     Mended::kRefused, "it has other hard links", 0},
    {"roots_own_link",
     [](FakeFileSystem& fs) {
       // The content moves to talk.txt and BAR.TXT becomes a link to it, so following the link
       // would reach a file that could otherwise be given away.
       fs.move("BAR.TXT", "talk.txt");
       fs.symlink("BAR.TXT", "talk.txt");
     },
     Mended::kRefused, "it is a symbolic link", 0},
    {"another_users_link",
     [](FakeFileSystem& fs) {
       fs.move("BAR.TXT", "talk.txt");
       // The link's owner is the directory's owner here, 1000, and the refusal is the same as for
       // root's own link.
       fs.symlink("BAR.TXT", "talk.txt", 1000);
     },
     Mended::kRefused, "it is a symbolic link", 0},
    {"fifo",
     [](FakeFileSystem& fs) {
       fs.nodes.erase("BAR.TXT");
       fs.mkfifo("BAR.TXT");
     },
     Mended::kFailed, "Not a regular file", 0},
    {"missing", [](FakeFileSystem& fs) { fs.nodes.erase("BAR.TXT"); },
     Mended::kNotThere, "No such file or directory", 0},
    {"chown_fails",
     [](FakeFileSystem& fs) {
       // The first change of owner fails, so the file must keep uid 0 and gid 0, and the handle
       // must still be closed.
       fs.fail(FakeFileSystem::Op::kChangeOwner, 1, "Read-only file system");
     },
     Mended::kFailed, "Read-only file system", 0},
    {"roots_own_directory", [](FakeFileSystem& fs) { fs.dir_owner = 0; },
     Mended::kRefused,
     "only a superuser's run in another user's directory gives its files to "
     "the owner",
     0},
    {"not_the_superuser",
     [](FakeFileSystem& fs) {
       fs.superuser = false;
       fs.user = 1000;
     },
     Mended::kRefused,
     "only a superuser's run in another user's directory gives its files to "
     "the owner",
     0},
};

class GiveToOwner : public ::testing::TestWithParam<MendCase> {};

// The closing loop over the log accepts only the unfollowed open, the chown and the close of
// BAR.TXT, so a look at any other name fails the case.
TEST_P(GiveToOwner, OnlyAPlainFileOfOneNameOnItsOwnHandle) {
  const MendCase& c = GetParam();
  FakeFileSystem fs;
  fs.dir_owner = 1000;
  fs.dir_group = 50;
  // The account's group, 100, differs from the directory's group, 50, so the gid check below shows
  // which of them the file gets.
  fs.accounts[1000] = UserAccount{"board", 100};
  fs.put("BAR.TXT", "talk\r\n", 0600);
  // Runs after the defaults are set, so a case can override them, as roots_own_directory does with
  // dir_owner.
  c.setup(fs);
  std::string err;
  EXPECT_EQ(give_to_owner(fs, "BAR.TXT", &err), c.result);
  EXPECT_EQ(err, c.err);
  EXPECT_EQ(fs.open_handles(), 0);
  // Looked up with find, since indexing would add an entry for the missing case.
  auto it = fs.nodes.find("BAR.TXT");
  if (it != fs.nodes.end() && it->second.kind == FileKind::kRegular &&
      it->second.link.empty()) {
    EXPECT_EQ(it->second.uid, c.uid_after);
    EXPECT_EQ(it->second.gid, c.result == Mended::kGiven ? 100u : 0u);
    EXPECT_EQ(it->second.data, "talk\r\n");
    EXPECT_EQ(it->second.mode, 0600u);
  }
  // A refused link must leave its target with root as well.
  if (c.result == Mended::kRefused && fs.has("talk.txt")) {
    EXPECT_EQ(fs.nodes["talk.txt"].uid, 0u);
  }
  // Whatever it did, it did on the handle of the name as it stands.
  for (const std::string& line : fs.log)
    EXPECT_TRUE(line.rfind("open_unfollowed BAR.TXT", 0) == 0 ||
                line.rfind("chown BAR.TXT ", 0) == 0 ||
                line == "close BAR.TXT" || line == "  (failed)")
        << line;
}

INSTANTIATE_TEST_SUITE_P(Files, GiveToOwner, ::testing::ValuesIn(kMendCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
