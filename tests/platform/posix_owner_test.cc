// The POSIX file system's part in a root run in another user's directory:
// the switch to the owner, for good, and the handing of a file left to
// root back to the owner. As root on the real file system, the switch in
// a child process of its own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "files/run_as_owner.h"
#include "platform/posix/fs.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::ScratchDir;

using test::kNobody;

// A directory of nobody's in a scratch directory, entered by the file
// system; the test process goes back where it was at the end.
struct OwnersDirectory {
  ScratchDir scratch;
  std::string game = scratch.path() + "/game/";
  int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  explicit OwnersDirectory(gid_t group) {
    EXPECT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(game.c_str(), 0755), 0);
    EXPECT_EQ(::chown(game.c_str(), kNobody, group), 0);
  }
  ~OwnersDirectory() {
    EXPECT_EQ(::fchdir(here), 0);
    ::close(here);
  }
  OwnersDirectory(const OwnersDirectory&) = delete;
  OwnersDirectory& operator=(const OwnersDirectory&) = delete;
  void put(const std::string& name, mode_t mode = 0600) const {
    const int fd =
        ::open((game + name).c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "data", 4), 4);
    ::close(fd);
  }
};

// In a child: acts as the owner and reports, as its exit code, the first
// of its checks that failed (0: none).
TEST(PosixBecome, TakesEveryIdOfTheOwnerForGood) {
  uint32_t group = 0;
  const std::string missing = test::root_and_nobody_missing(&group);
  if (!missing.empty()) GTEST_SKIP() << missing;
  OwnersDirectory d(group);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixFileSystem fs;
    std::string err;
    if (!fs.change_dir(d.game, &err)) _exit(20);
    const RunIdentity id = act_as_directory_owner(fs);
    if (id.kind != RunIdentity::Kind::kAsOwner) _exit(21);
    if (id.who.uid != kNobody || id.who.gid != group) _exit(22);
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || ruid != kNobody ||
        euid != kNobody || suid != kNobody)
      _exit(23);
    if (getresgid(&rgid, &egid, &sgid) != 0 || rgid != group || egid != group ||
        sgid != group)
      _exit(24);
    // The supplementary groups are nobody's own, root's are gone.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    if (getgroups(static_cast<int>(groups.size()), groups.data()) < 0)
      _exit(25);
    for (gid_t g : groups)
      if (g == 0) _exit(26);
    if (setuid(0) == 0 || seteuid(0) == 0) _exit(27);
    if (fs.privileged() || fs.user_id() != kNobody) _exit(28);
    // What it makes now is nobody's.
    const int h = fs.open("NEW", OpenMode::kCreateExclusive, 0644, &err);
    if (h < 0) _exit(29);
    FileInfo info;
    if (!fs.stat_handle(h, &info, &err) || info.uid != kNobody ||
        info.gid != group)
      _exit(30);
    fs.close(h, &err);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct GiveCase {
  const char* name;
  // Makes "F" in the game directory (and may make "elsewhere" beside it).
  void (*plant)(const OwnersDirectory& d, gid_t group);
  Mended result;
  std::string err;
  bool nobodys_after;  // F (or what it points to) belongs to nobody
};

void PrintTo(const GiveCase& c, std::ostream* os) { *os << c.name; }

const GiveCase kGiveCases[] = {
    {"roots_file", [](const OwnersDirectory& d, gid_t) { d.put("F"); },
     Mended::kGiven, "", true},
    {"nobodys_file",
     [](const OwnersDirectory& d, gid_t group) {
       d.put("F");
       EXPECT_EQ(::chown((d.game + "F").c_str(), kNobody, group), 0);
     },
     Mended::kLeft, "", true},
    {"second_name_of_roots_file",
     [](const OwnersDirectory& d, gid_t) {
       d.put("F");
       EXPECT_EQ(::link((d.game + "F").c_str(),
                        (d.scratch.path() + "/elsewhere").c_str()),
                 0);
     },
     Mended::kRefused, "it has other hard links", false},
    {"roots_link_to_roots_file",
     [](const OwnersDirectory& d, gid_t) {
       d.scratch.put("elsewhere", "data");
       EXPECT_EQ(::symlink("../elsewhere", (d.game + "F").c_str()), 0);
     },
     Mended::kRefused, "it is a symbolic link", false},
    {"fifo",
     [](const OwnersDirectory& d, gid_t) {
       EXPECT_EQ(::mkfifo((d.game + "F").c_str(), 0600), 0);
     },
     Mended::kFailed, "Not a regular file", false},
    {"missing", [](const OwnersDirectory&, gid_t) {}, Mended::kNotThere,
     "No such file or directory", false},
};

class PosixGiveToOwner : public ::testing::TestWithParam<GiveCase> {};

TEST_P(PosixGiveToOwner, OnlyRootsPlainFileOfOneName) {
  uint32_t group = 0;
  const std::string missing = test::root_and_nobody_missing(&group);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const GiveCase& c = GetParam();
  OwnersDirectory d(group);
  c.plant(d, group);
  PosixFileSystem fs;
  std::string err;
  ASSERT_TRUE(fs.change_dir(d.game, &err)) << err;
  EXPECT_EQ(give_to_owner(fs, "F", &err), c.result);
  EXPECT_EQ(err, c.err);
  struct stat st;
  if (::stat((d.game + "F").c_str(), &st) == 0) {
    EXPECT_EQ(st.st_uid == kNobody, c.nobodys_after);
    if (c.nobodys_after) {
      EXPECT_EQ(st.st_gid, group);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PosixGiveToOwner,
                         ::testing::ValuesIn(kGiveCases), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
