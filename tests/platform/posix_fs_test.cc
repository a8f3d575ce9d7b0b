// The POSIX file system on real files in a scratch directory: links, the
// attributes a change keeps, locks between processes, other users, and
// a change made at a terminating signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "files/file_ops.h"
#include "files/locked_file.h"
#include "files/rollback.h"
#include "platform/posix/console.h"
#include "platform/posix/fs.h"
#include "support/change_helpers.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::append_text;
using test::replace_file;
using test::ScratchDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Runs `body` in a child process and returns its exit code (or -1 when it
// did not exit). The child never returns into the test framework.
int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real program, run in `dir`.
test::ChildProgram program_in(const ScratchDir& dir) {
  test::ChildProgram c;
  c.binary = TKCFG_BINARY;
  c.cwd = dir.path();
  c.env = test::test_environment("C");
  return c;
}

// Whether this process can take another user's identity in a child.
bool can_switch_user() { return geteuid() == 0; }

bool become_nobody() { return setgid(kNogroup) == 0 && setuid(kNobody) == 0; }

// --- links
// ---------------------------------------------------------------------

TEST(PosixFs, ResolveLinksFollowsAChainAndNamesItsOwners) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("real", "x");
  ASSERT_EQ(mkdir((d + "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../real", (d + "sub/second").c_str()), 0);
  ASSERT_EQ(symlink("sub/second", (d + "first").c_str()), 0);
  PosixFileSystem fs;
  std::string target, err;
  std::vector<LinkStep> links;
  ASSERT_TRUE(fs.resolve_links(d + "first", &target, &links, &err)) << err;
  EXPECT_EQ(target, d + "sub/../real");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].name, d + "first");
  EXPECT_EQ(links[1].name, d + "sub/second");
  EXPECT_EQ(links[0].owner, geteuid());
  EXPECT_EQ(fs.stat(target).id, fs.stat(d + "real").id);
}

TEST(PosixFs, ResolveLinksToAMissingTargetNamesWhereItBelongs) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  ASSERT_EQ(symlink("nowhere/NEW.TXT", (d + "L").c_str()), 0);
  PosixFileSystem fs;
  std::string target, err;
  std::vector<LinkStep> links;
  ASSERT_TRUE(fs.resolve_links(d + "L", &target, &links, &err)) << err;
  EXPECT_EQ(target, d + "nowhere/NEW.TXT");
  EXPECT_EQ(links.size(), 1u);
  EXPECT_EQ(fs.stat(d + "L").kind, FileKind::kMissing);
  // A plain name and a loop.
  ASSERT_TRUE(fs.resolve_links(d + "plain", &target, &links, &err));
  EXPECT_EQ(target, d + "plain");
  EXPECT_TRUE(links.empty());
  ASSERT_EQ(symlink("loop", (d + "loop").c_str()), 0);
  EXPECT_FALSE(fs.resolve_links(d + "loop", &target, &links, &err));
  EXPECT_EQ(err, "Too many levels of symbolic links");
}

TEST(PosixFs, SyncDirOfTheCurrentAndANamedDirectory) {
  ScratchDir dir;
  PosixFileSystem fs;
  std::string err;
  EXPECT_TRUE(fs.sync_dir("", &err)) << err;
  EXPECT_TRUE(fs.sync_dir(dir.path() + "/", &err)) << err;
  EXPECT_FALSE(fs.sync_dir(dir.path() + "/none/", &err));
  EXPECT_EQ(err, "No such file or directory");
}

// --- what a rewrite keeps
// ---------------------------------------------------------

TEST(PosixRewrite, HardLinkAndInodeAreKept) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("F", "old content\r\n");
  ASSERT_EQ(link((d + "F").c_str(), (d + "G").c_str()), 0);
  const ino_t inode = stat_of(d + "F").st_ino;
  PosixFileSystem fs;
  std::string err;
  ASSERT_TRUE(replace_file(fs, d + "F", "new\r\n", &err)) << err;
  EXPECT_EQ(dir.get("F"), "new\r\n");
  EXPECT_EQ(dir.get("G"), "new\r\n");
  EXPECT_EQ(stat_of(d + "F").st_ino, inode);
  EXPECT_EQ(dir.snapshot().size(), 2u);
}

TEST(PosixRewrite, ReadOnlyFileIsLeftAsItIs) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("F", "old\r\n");
  ASSERT_EQ(chmod((d + "F").c_str(), 0444), 0);
  PosixFileSystem fs;
  std::string err;
  EXPECT_FALSE(replace_file(fs, d + "F", "new\r\n", &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_FALSE(append_text(fs, d + "F", "X\r\n", &err));
  EXPECT_EQ(dir.get("F"), "old\r\n");
  EXPECT_EQ(stat_of(d + "F").st_mode & 07777, 0444u);
}

TEST(PosixRewrite, RollbackFileIsPrivateWhileTheChangeIsMade) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("F", "old\r\n");
  // Seen from inside the change: the first write into F itself.
  struct Watching : PosixFileSystem {
    std::string rollback;
    int mode = -1;
    int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                     std::string* err) override {
      struct stat st;
      if (mode < 0 && ::stat(rollback.c_str(), &st) == 0 && n == 5)
        mode = static_cast<int>(st.st_mode & 07777);
      return PosixFileSystem::write_at(h, offset, buf, n, err);
    }
  } fs;
  fs.rollback = d + "F.rollback";
  std::string err;
  ASSERT_TRUE(replace_file(fs, d + "F", "new\r\n", &err)) << err;
  EXPECT_EQ(fs.mode, 0600);
  EXPECT_EQ(dir.snapshot(),
            (std::map<std::string, std::string>{{"F", "new\r\n"}}));
}

TEST(PosixRewrite, SuperuserNeverWritesThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is for runs as root";
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("system-file", "precious\n");
  ASSERT_EQ(symlink("system-file", (d + "BAR.TXT").c_str()), 0);
  ASSERT_EQ(lchown((d + "BAR.TXT").c_str(), kNobody, kNogroup), 0);
  PosixFileSystem fs;
  std::string err;
  EXPECT_FALSE(replace_file(fs, d + "BAR.TXT", "talk\r\n", &err));
  EXPECT_EQ(err, "it is a symbolic link owned by another user");
  EXPECT_FALSE(append_text(fs, d + "BAR.TXT", "talk\r\n", &err));
  EXPECT_EQ(dir.get("system-file"), "precious\n");
  // Root's own link is followed.
  ASSERT_EQ(lchown((d + "BAR.TXT").c_str(), 0, 0), 0);
  ASSERT_TRUE(replace_file(fs, d + "BAR.TXT", "talk\r\n", &err)) << err;
  EXPECT_EQ(dir.get("system-file"), "talk\r\n");
  EXPECT_TRUE(S_ISLNK(stat_of(d + "BAR.TXT").st_mode));
}

// The other user's link may sit in a directory on the way: BAR.TXT is
// root's own link, but it leads through `d2`, which another user made and
// can point anywhere.
TEST(PosixRewrite, SuperuserNeverWritesThroughAnotherUsersDirectoryLink) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is for runs as root";
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  ASSERT_EQ(mkdir((d + "system").c_str(), 0755), 0);
  dir.put("system/file", "precious\n");
  ASSERT_EQ(symlink("system", (d + "d2").c_str()), 0);
  ASSERT_EQ(lchown((d + "d2").c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(symlink("d2/file", (d + "BAR.TXT").c_str()), 0);
  PosixFileSystem fs;
  std::string err;
  EXPECT_FALSE(replace_file(fs, d + "BAR.TXT", "talk\r\n", &err));
  EXPECT_EQ(err, "it is a symbolic link owned by another user");
  EXPECT_FALSE(append_text(fs, d + "BAR.TXT", "talk\r\n", &err));
  EXPECT_EQ(dir.get("system/file"), "precious\n");
  // Once the directory link is root's too, the way is followed.
  ASSERT_EQ(lchown((d + "d2").c_str(), 0, 0), 0);
  ASSERT_TRUE(replace_file(fs, d + "BAR.TXT", "talk\r\n", &err)) << err;
  EXPECT_EQ(dir.get("system/file"), "talk\r\n");
}

// A terminating signal that arrives while a rewrite in place holds it off
// ends the process only when it is let go, after the file is whole.
TEST(PosixSignal, HeldTerminationWaitsUntilLetGo) {
  ScratchDir dir;
  const std::string marker = dir.path() + "/written";
  const int code = in_child([&] {
    PosixFileSystem fs;
    fs.hold_termination(true);
    raise(SIGTERM);
    FILE* f = std::fopen(marker.c_str(), "w");
    if (f) std::fclose(f);
    fs.hold_termination(false);
    return 0;
  });
  EXPECT_EQ(code, -1) << "the signal must end the child once let go";
  EXPECT_EQ(dir.get("written"), "");
}

// An ordinary user rewriting a file whose group it is not in, in a
// directory where it cannot create files: in place, everything kept.
TEST(PosixRewrite, OrdinaryUserKeepsOwnerAndGroupAndNeedsNoNewFile) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root to switch to nobody";
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // nobody may pass
  ASSERT_EQ(mkdir((d + "game").c_str(), 0755), 0);
  const std::string game = d + "game/";
  for (const char* name : {"BAR.TXT", "TKL-CFG.DAT"}) {
    dir.put(std::string("game/") + name, "old content\r\n");
    ASSERT_EQ(chown((game + name).c_str(), kNobody, 0), 0);
    ASSERT_EQ(chmod((game + name).c_str(), 0664), 0);
  }
  ASSERT_EQ(chown((d + "game").c_str(), kNobody, kNogroup), 0);
  const ino_t inode = stat_of(game + "BAR.TXT").st_ino;
  // First a directory nobody may write in, then one where the group of
  // the file cannot be given.
  for (mode_t dir_mode : {0555, 0755}) {
    ASSERT_EQ(chmod((d + "game").c_str(), dir_mode), 0);
    int code = in_child([&] {
      if (!become_nobody()) return 10;
      PosixFileSystem fs;
      std::string err;
      if (!replace_file(fs, game + "BAR.TXT", "new\r\n", &err)) return 11;
      LockedFile f(fs);
      if (!f.open(game + "TKL-CFG.DAT", &err) ||
          !f.overwrite_start("NEW", &err) || !f.close(&err))
        return 12;
      return 0;
    });
    ASSERT_EQ(code, 0) << "directory mode " << std::oct << dir_mode;
    EXPECT_EQ(dir.get("game/BAR.TXT"), "new\r\n");
    EXPECT_EQ(dir.get("game/TKL-CFG.DAT"), "NEW content\r\n");
    struct stat st = stat_of(game + "BAR.TXT");
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    std::vector<std::string> names;
    std::string err;
    ASSERT_TRUE(PosixFileSystem().list_dir(game, &names, &err)) << err;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BAR.TXT", "TKL-CFG.DAT"}));
    dir.put("game/TKL-CFG.DAT", "old content\r\n");
  }
}

// --- locks between processes
// ---------------------------------------------------------

TEST(PosixLock, HeldByAnotherProcessUntilItEnds) {
  ScratchDir dir;
  const std::string path = dir.path() + "/F";
  dir.put("F", "x");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    PosixFileSystem fs;
    std::string err;
    int h = fs.open(path, OpenMode::kWriteExisting, 0666, &err);
    char c = fs.lock(h, 0, &err) == LockResult::kLocked ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(release[0], &c, 1) < 0) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  PosixFileSystem fs;
  std::string err;
  int h = fs.open(path, OpenMode::kWriteExisting, 0666, &err);
  ASSERT_GE(h, 0) << err;
  EXPECT_EQ(fs.lock(h, 0, &err), LockResult::kBusy);
  EXPECT_EQ(fs.lock(h, 100, &err), LockResult::kBusy);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(fs.lock(h, 0, &err), LockResult::kLocked);
  // A second handle of the same process does not share the lock.
  int h2 = fs.open(path, OpenMode::kWriteExisting, 0666, &err);
  EXPECT_EQ(fs.lock(h2, 0, &err), LockResult::kBusy);
  fs.close(h2, &err);
  EXPECT_EQ(fs.lock(h, 0, &err), LockResult::kLocked);  // still held
  fs.close(h, &err);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// The real program as a second copy: it waits, then reports the list as in
// use and leaves it alone.
TEST(PosixLock, SecondCopyWaitsThenGivesUp) {
  ScratchDir dir;
  configrec rec = test::creation_record();
  rec.add_path = 1;
  dir.put("TKL-CFG.DAT", test::image_of(rec));
  dir.put("3RDPARTY.DAT", "OTHER.EXE *\r\nOther\r\n");
  PosixFileSystem fs;
  std::string err;
  int h = fs.open(dir.path() + "/3RDPARTY.DAT", OpenMode::kWriteExisting, 0666,
                  &err);
  ASSERT_EQ(fs.lock(h, 0, &err), LockResult::kLocked) << err;
  const test::ChildProgram c = program_in(dir);
  test::PipeResult r = test::run_with_pipes(c, "a q", 30000);
  fs.close(h, &err);
  EXPECT_TRUE(test::exited_with(r.status, 0))
      << test::describe_status(r.status);
  EXPECT_NE(r.out.find("\x1b[0;31mCould not write 3RDPARTY.DAT: it is in use "
                       "by another program\r\n\x1b[0;32m<MoRE>"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dir.get("3RDPARTY.DAT"), "OTHER.EXE *\r\nOther\r\n");
  EXPECT_EQ(dir.get("LOGNOW.TXT"), "<missing>");
}

// The real program after a killed run: a rollback file that never became
// whole goes silently, one of a change cut off puts the file back.
TEST(PosixRewrite, ProgramSettlesWhatAKilledRunLeft) {
  ScratchDir dir;
  configrec rec = test::creation_record();
  rec.add_path = 1;
  dir.put("TKL-CFG.DAT", test::image_of(rec));
  dir.put("BAR.TXT", "talk\r\n");
  // The start of one, cut short before its header was whole.
  dir.put("BAR.TXT.rollback", std::string("TKRB\1\0\0\0", 8));
  ASSERT_EQ(::chmod((dir.path() + "/BAR.TXT.rollback").c_str(), 0600), 0);
  const test::ChildProgram c = program_in(dir);
  test::PipeResult r = test::run_with_pipes(c, "q");
  EXPECT_TRUE(test::exited_with(r.status, 0))
      << test::describe_status(r.status);
  auto files = dir.snapshot();
  EXPECT_EQ(files.count("BAR.TXT.rollback"), 0u);
  EXPECT_EQ(files.at("BAR.TXT"), "talk\r\n");
}

// --- a signal during a change
// --------------------------------------------------------

// Writes the file itself one byte at a time, slowly, so that a signal
// lands mid-change; the rollback file goes at full speed.
class SlowFileSystem : public PosixFileSystem {
 public:
  int open(const std::string& path, OpenMode mode, uint32_t perms,
           std::string* err) override {
    const int h = PosixFileSystem::open(path, mode, perms, err);
    if (h >= 0 && path.size() > 9 &&
        path.compare(path.size() - 9, 9, ".rollback") == 0)
      fast_ = h;
    return h;
  }
  int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                   std::string* err) override {
    if (h == fast_) return PosixFileSystem::write_at(h, offset, buf, n, err);
    sleep_ms(1);
    return PosixFileSystem::write_at(h, offset, buf, n > 0 ? 1 : 0, err);
  }

 private:
  int fast_ = -1;
};

bool rollback_exists(const ScratchDir& dir) {
  return dir.snapshot().count("F.rollback") != 0;
}

const std::string kSlowNew(300, 'n');

int rewrite_body(const std::string& path) {
  SlowFileSystem fs;
  std::string err;
  replace_file(fs, path, kSlowNew, &err);
  return 3;  // should not get here: the signal ends it first
}

class PosixSignalInPipeMode : public ::testing::TestWithParam<int> {};

// The signal waits for the change: the file is new, the rollback file gone.
TEST_P(PosixSignalInPipeMode, MidChangeEndsTheChangeFirst) {
  const int sig = GetParam();
  ScratchDir dir;
  dir.put("F", "old\r\n");
  const std::string path = dir.path() + "/F";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    struct rlimit no_core = {0, 0};  // SIGQUIT would leave one behind
    setrlimit(RLIMIT_CORE, &no_core);
    PosixConsole console;  // stdin is no terminal: no raw mode
    _exit(rewrite_body(path));
  }
  for (int i = 0; i < 500 && !rollback_exists(dir); ++i) sleep_ms(2);
  ASSERT_TRUE(rollback_exists(dir));
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(test::killed_by(status, sig)) << test::describe_status(status);
  EXPECT_EQ(dir.snapshot(),
            (std::map<std::string, std::string>{{"F", kSlowNew}}));
}

INSTANTIATE_TEST_SUITE_P(Signals, PosixSignalInPipeMode,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& tp) {
                           return std::string(sigabbrev_np(tp.param));
                         });

TEST(PosixSignal, TermDuringAChangeOnATerminalEndsItAndRestoresTheTerminal) {
  ScratchDir dir;
  dir.put("F", "old\r\n");
  const std::string path = dir.path() + "/F";
  test::PtySession pty;
  test::ChildProgram c;
  c.env = test::test_environment("C");
  c.body = [path] {
    PosixConsole console;
    console.write("ready");
    console.flush();
    return rewrite_body(path);
  };
  std::string err;
  ASSERT_TRUE(pty.start(c, &err)) << err;
  ASSERT_TRUE(pty.read_until("ready"));
  for (int i = 0; i < 500 && !rollback_exists(dir); ++i) sleep_ms(2);
  ASSERT_TRUE(rollback_exists(dir));
  pty.kill(SIGTERM);
  int status = pty.wait();
  EXPECT_TRUE(test::killed_by(status, SIGTERM))
      << test::describe_status(status);
  struct termios now;
  ASSERT_TRUE(pty.termios_now(&now));
  EXPECT_TRUE(test::same_modes(now, pty.termios_at_start()));
  EXPECT_EQ(dir.snapshot(),
            (std::map<std::string, std::string>{{"F", kSlowNew}}));
}

}  // namespace
}  // namespace tkcfg
