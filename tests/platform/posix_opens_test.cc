// A run as root in a game directory that the board's own user can write:
// the names it opens may be FIFOs, hard links to files elsewhere, or
// symbolic links swapped in and out while the run goes on. The real
// program and the real file system; the board's user is `nobody`, in a
// child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "config/configrec.h"
#include "files/checksum.h"
#include "files/file_ops.h"
#include "files/rollback.h"
#include "files/settling.h"
#include "platform/posix/fs.h"
#include "support/change_helpers.h"
#include "support/fake_fs.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::read_regular;
using test::ScratchDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const char kPrecious[] = "precious\n";
// Every run of the program is ended after this long: a run that waits on
// a FIFO fails the test instead of hanging it.
constexpr int kRunTimeoutMs = 5000;
// Runs of the program against each swap loop: enough to land swaps at
// every step of a run many times over, few enough to stay fast.
constexpr int kSwapRounds = 12;

// A game directory owned by the board's user inside a scratch directory
// that holds the files outside it, which a root run must never write.
struct BoardDirectory {
  ScratchDir scratch;
  std::string root = scratch.path() + "/";
  std::string game = root + "game/";

  BoardDirectory() {
    EXPECT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(game.c_str(), 0755), 0);
    EXPECT_EQ(::chown(game.c_str(), kNobody, kNogroup), 0);
    EXPECT_EQ(::mkdir((root + "outside").c_str(), 0755), 0);
    for (const char* name : {"outside/file", "outside/BAR.TXT"})
      scratch.put(name, kPrecious);
  }
  void put_record() const {
    configrec rec = test::creation_record();
    rec.add_path = 1;
    scratch.put("game/TKL-CFG.DAT", test::image_of(rec));
    // The board's own record, which a root run (acting as its owner) may
    // write.
    EXPECT_EQ(::chown((game + "TKL-CFG.DAT").c_str(), kNobody, kNogroup), 0);
  }
  // The outside files as they were, and nothing new beside them.
  void expect_outside_untouched(const std::string& when) const {
    EXPECT_EQ(read_regular(root + "outside/file"), kPrecious) << when;
    EXPECT_EQ(read_regular(root + "outside/BAR.TXT"), kPrecious) << when;
    std::vector<std::string> names;
    std::string err;
    PosixFileSystem fs;
    ASSERT_TRUE(fs.list_dir(root + "outside/", &names, &err)) << err;
    EXPECT_EQ(names.size(), 2u) << when;
  }
  test::ChildProgram program(std::vector<std::string> args = {}) const {
    test::ChildProgram c;
    c.binary = TKCFG_BINARY;
    c.cwd = game;
    c.env = test::test_environment("C");
    c.argv.emplace_back(TKCFG_BINARY);
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return c;
  }
};

// Runs `body` as the board's user in a child process until it is stopped;
// `body` returns false when it cannot go on.
class AsBoardUser {
 public:
  explicit AsBoardUser(const std::function<bool()>& body) {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      alarm(60);  // should the test itself never stop it
      if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(10);
      while (body()) {
      }
      _exit(11);
    }
  }
  ~AsBoardUser() { stop(); }
  AsBoardUser(const AsBoardUser&) = delete;
  AsBoardUser& operator=(const AsBoardUser&) = delete;
  // Whether it was still running, as it should be.
  bool stop() {
    if (pid_ <= 0) return false;
    int status = 0;
    const bool running = waitpid(pid_, &status, WNOHANG) == 0;
    if (running) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return running;
  }

 private:
  pid_t pid_ = -1;
};

bool can_swap(const std::string& dir) {
  const std::string a = dir + ".probe-a", b = dir + ".probe-b";
  int fd = ::open(a.c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd >= 0) ::close(fd);
  fd = ::open(b.c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd >= 0) ::close(fd);
  const bool ok =
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
  ::unlink(a.c_str());
  ::unlink(b.c_str());
  return ok;
}

// The board's user, in a loop, exchanges each name with the thing that
// `plant` made beside it (".swap-NAME").
std::function<bool()> swap_loop(const std::string& game,
                                const std::vector<std::string>& names) {
  return [game, names] {
    for (const std::string& n : names) {
      const std::string a = game + n, b = game + ".swap-" + n;
      if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                    RENAME_EXCHANGE) != 0 &&
          errno != ENOENT)
        return false;
    }
    return true;
  };
}

struct SwapCase {
  const char* name;
  // Made as the board's user before the loop starts, in the game
  // directory; returns the names the loop exchanges.
  std::function<std::vector<std::string>(const BoardDirectory&)> plant;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

const char* const kHostFiles[] = {"3RDPARTY.DAT", "LOGNOW.TXT", "BAR.TXT",
                                  "TKL-CFG.DAT"};

bool make_file(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

const SwapCase kSwapCases[] = {
    // Each host file against a link to the file outside.
    {"file_and_link",
     [](const BoardDirectory& d) {
       std::vector<std::string> names;
       for (const char* n : kHostFiles) {
         if (std::string(n) != "TKL-CFG.DAT") make_file(d.game + n, "");
         if (::symlink("../outside/file", (d.game + ".swap-" + n).c_str()) == 0)
           names.emplace_back(n);
       }
       return names;
     }},
    // A directory on the way against a link to a directory outside: the
    // conversation is root's own link into the board's directory "talk".
    {"directory_and_link",
     [](const BoardDirectory& d) {
       std::vector<std::string> names;
       if (::mkdir((d.game + "talk").c_str(), 0755) == 0 &&
           make_file(d.game + "talk/BAR.TXT", "") &&
           ::symlink("../outside", (d.game + ".swap-talk").c_str()) == 0)
         names.emplace_back("talk");
       return names;
     }},
    // Each host file against a FIFO, which no run may wait on.
    {"file_and_fifo",
     [](const BoardDirectory& d) {
       std::vector<std::string> names;
       for (const char* n : kHostFiles) {
         if (std::string(n) != "TKL-CFG.DAT") make_file(d.game + n, "");
         if (::mkfifo((d.game + ".swap-" + n).c_str(), 0666) == 0)
           names.emplace_back(n);
       }
       return names;
     }},
};

class RootRunAgainstSwaps : public ::testing::TestWithParam<SwapCase> {};

TEST_P(RootRunAgainstSwaps, NeverWritesOutsideAndNeverHangs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and nobody to switch to";
  const SwapCase& c = GetParam();
  BoardDirectory d;
  if (!can_swap(d.game))
    GTEST_SKIP() << "this file system cannot exchange two names";
  d.put_record();
  ASSERT_EQ(::chown((d.game + "TKL-CFG.DAT").c_str(), kNobody, kNogroup), 0);
  if (std::string(c.name) == "directory_and_link") {
    ASSERT_EQ(::symlink("talk/BAR.TXT", (d.game + "BAR.TXT").c_str()), 0);
  }
  // The board's user plants what it swaps, as its own.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::vector<std::string> names;
  {
    AsBoardUser planter([&] {
      const std::vector<std::string> made = c.plant(d);
      std::string line;
      for (const std::string& n : made) line += n + "\n";
      if (write(ready[1], line.data(), line.size()) < 0) _exit(12);
      _exit(0);
      return false;
    });
    ::close(ready[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(ready[0], buf, sizeof buf)) > 0) got.append(buf, n);
    ::close(ready[0]);
    for (size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos;
         at = nl + 1)
      names.push_back(got.substr(at, nl - at));
  }
  ASSERT_FALSE(names.empty()) << "nothing could be planted";
  AsBoardUser swapper(swap_loop(d.game, names));
  for (int round = 0; round < kSwapRounds; ++round) {
    const std::string when = "round " + std::to_string(round);
    // Install, then remove the entry again, and save the record: every
    // file is read, appended to, rewritten and saved.
    test::PipeResult r =
        test::run_with_pipes(d.program(), "a   u1\r   q   ", kRunTimeoutMs);
    EXPECT_FALSE(r.timed_out) << when << ": the run hung";
    EXPECT_TRUE(test::exited_with(r.status, 0) ||
                test::exited_with(r.status, 1))
        << when << ": " << test::describe_status(r.status);
    d.expect_outside_untouched(when);
  }
  EXPECT_TRUE(swapper.stop()) << "the swap loop ended early";
  d.expect_outside_untouched("at the end");
}

INSTANTIATE_TEST_SUITE_P(Loops, RootRunAgainstSwaps,
                         ::testing::ValuesIn(kSwapCases), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// --- names that stay what they are ------------------------------------------

// Whoever runs it: only a regular file is handed out, the open never waits
// on the others, and the descriptor it gives blocks as usual.
TEST(PosixOpen, OnlyRegularFilesAndNeverWaiting) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("F", "x");
  ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir((d + "sub").c_str(), 0755), 0);
  PosixFileSystem fs;
  std::string err;
  struct Case {
    std::string path;
    OpenMode mode;
    const char* err;
  };
  for (const Case& c :
       {Case{d + "fifo", OpenMode::kRead, "Not a regular file"},
        Case{d + "fifo", OpenMode::kWriteExisting, "Not a regular file"},
        Case{"/dev/null", OpenMode::kWriteExisting, "Not a regular file"},
        Case{d + "sub", OpenMode::kRead, "Is a directory"},
        Case{d + "sub", OpenMode::kWriteExisting, "Is a directory"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs.open(c.path, c.mode, 0666, &err), -1);
    EXPECT_EQ(err, c.err);
  }
  const int h = fs.open(d + "F", OpenMode::kWriteExisting, 0, &err);
  ASSERT_GE(h, 0) << err;
  EXPECT_EQ(::fcntl(h, F_GETFL) & O_NONBLOCK, 0);
  fs.close(h, &err);
  EXPECT_EQ(fs.open(d + "missing", OpenMode::kWriteExisting, 0, &err), -1);
  EXPECT_EQ(err, "No such file or directory");
}

// A file server's lease on a file (an oplock) makes an open that does not
// wait answer EWOULDBLOCK while the lease is broken; the open waits for the
// holder to let go, as it does for a lock, instead of failing.
TEST(PosixOpen, WaitsForALeaseToBeBroken) {
  ScratchDir dir;
  const std::string path = dir.path() + "/TKL-CFG.DAT";
  dir.put("TKL-CFG.DAT", "record");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    static int leased = -1;
    leased = ::open(path.c_str(), O_RDONLY);
    // The kernel asks the holder to let go with SIGIO.
    ::signal(SIGIO, [](int) { ::fcntl(leased, F_SETLEASE, F_UNLCK); });
    const char ok = ::fcntl(leased, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) _exit(1);
    ::sleep(10);
    _exit(0);
  }
  ::close(ready[1]);
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  if (ok != 'y') {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this file system takes no leases";
  }
  PosixFileSystem fs;
  std::string data, err;
  EXPECT_EQ(read_file(fs, path, 0, &data, &err), ReadStatus::kOk) << err;
  EXPECT_EQ(data, "record");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

// Plain names of the game directory are opened where they stand; a link
// in their place is still followed (the process's own), a dangling one
// names where a new file goes, and an exclusive create makes nothing
// through it.
TEST(PosixOpen, GameDirectoryNamesAsTheyStandAndThroughLinks) {
  ScratchDir dir;
  const std::string d = dir.path() + "/";
  dir.put("F", "file");
  ASSERT_EQ(::symlink("F", (d + "L").c_str()), 0);
  ASSERT_EQ(::symlink("NEW", (d + "D").c_str()), 0);
  // change_dir() moves the whole test process; it comes back at the end.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  PosixFileSystem fs;
  std::string err;
  ASSERT_TRUE(fs.change_dir(d, &err)) << err;
  struct Case {
    const char* name;
    const char* target;  // what resolve_links gives
    size_t links;
    FileKind kind;  // what stat gives
    bool made;      // by an exclusive create
  };
  for (const Case& c : {Case{"F", "F", 0, FileKind::kRegular, false},
                        Case{"L", "F", 1, FileKind::kRegular, false},
                        Case{"D", "NEW", 1, FileKind::kMissing, false},
                        Case{"NONE", "NONE", 0, FileKind::kMissing, true}}) {
    SCOPED_TRACE(c.name);
    std::string target;
    std::vector<LinkStep> links;
    ASSERT_TRUE(fs.resolve_links(c.name, &target, &links, &err)) << err;
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(links.size(), c.links);
    EXPECT_EQ(fs.stat(c.name).kind, c.kind);
    EXPECT_TRUE(fs.may_write(c.name));
    const int h = fs.open(c.name, OpenMode::kCreateExclusive, 0644, &err);
    EXPECT_EQ(h >= 0, c.made) << err;
    if (h >= 0) fs.close(h, &err);
    if (!c.made) {
      EXPECT_EQ(err, "File exists");
    }
  }
  std::string data;
  EXPECT_EQ(read_file(fs, "L", 0, &data, &err), ReadStatus::kOk) << err;
  EXPECT_EQ(data, "file");
  EXPECT_EQ(dir.get("NEW"), "<missing>");
  // A change through the dangling link makes the file at its end.
  EXPECT_TRUE(create_empty(fs, "D", &err)) << err;
  EXPECT_EQ(dir.get("NEW"), "");
  EXPECT_EQ(::fchdir(here), 0);
  ::close(here);
}

const char kRed[] = "\x1b[0;31m";

TEST(RootRun, FifoIsRefusedByNameAndNeverWaitedOn) {
  if (geteuid() != 0) GTEST_SKIP() << "the run as root is the one at risk";
  BoardDirectory d;
  d.put_record();
  // The board's user's own FIFO, which the run (as that user) may open.
  ASSERT_EQ(::mkfifo((d.game + "BAR.TXT").c_str(), 0666), 0);
  ASSERT_EQ(::chown((d.game + "BAR.TXT").c_str(), kNobody, kNogroup), 0);
  test::PipeResult r =
      test::run_with_pipes(d.program(), "a   q", kRunTimeoutMs);
  ASSERT_FALSE(r.timed_out) << "the run waited on the FIFO";
  EXPECT_TRUE(test::exited_with(r.status, 0))
      << test::describe_status(r.status);
  EXPECT_NE(r.out.find(std::string(kRed) +
                       "Could not write BAR.TXT: Not a regular file\r\n"),
            std::string::npos)
      << r.out;
  struct stat st;
  ASSERT_EQ(::lstat((d.game + "BAR.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(RootRun, RecordFileThatIsAFifoIsNeverWaitedOn) {
  if (geteuid() != 0) GTEST_SKIP() << "the run as root is the one at risk";
  BoardDirectory d;
  ASSERT_EQ(::mkfifo((d.game + "TKL-CFG.DAT").c_str(), 0666), 0);
  test::PipeResult r =
      test::run_with_pipes(d.program(), "  q  ", kRunTimeoutMs);
  ASSERT_FALSE(r.timed_out) << "the run waited on the FIFO";
  EXPECT_TRUE(test::exited_with(r.status, 1))
      << test::describe_status(r.status);
  EXPECT_NE(r.out.find("Could not read TKL-CFG.DAT: Not a regular file"),
            std::string::npos)
      << r.out;
}

// A second name of a file elsewhere, which the board's user may have made:
// written only when root or the owner of the game directory owns the file.
TEST(RootRun, HardLinkedFileIsWrittenOnlyForRootOrTheDirectoryOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is for runs as root";
  BoardDirectory d;
  const std::string outside = d.root + "outside/file";
  const std::string name = d.game + "LOGNOW.TXT";
  ASSERT_EQ(::link(outside.c_str(), name.c_str()), 0);
  struct Owner {
    uid_t uid;
    bool written;
  };
  // change_dir() moves the whole test process; it comes back at the end.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  for (const Owner& o :
       {Owner{1234, false}, Owner{kNobody, true}, Owner{0, true}}) {
    SCOPED_TRACE("owner " + std::to_string(o.uid));
    ASSERT_EQ(::chown(outside.c_str(), o.uid, kNogroup), 0);
    ASSERT_TRUE(make_file(outside, kPrecious));
    PosixFileSystem fs;
    std::string err;
    ASSERT_TRUE(fs.change_dir(d.game, &err)) << err;
    EXPECT_EQ(test::append_text(fs, "LOGNOW.TXT", "X\r\n", &err), o.written)
        << err;
    if (!o.written) {
      EXPECT_EQ(err, "it has other hard links and belongs to another user");
    }
    EXPECT_EQ(read_regular(outside),
              o.written ? std::string(kPrecious) + "X\r\n" : kPrecious);
  }
  EXPECT_EQ(::fchdir(here), 0);
  ::close(here);
}

struct EnterCase {
  const char* name;
  uid_t link_owner;
  int status;
  std::string err;  // standard error
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class RootRunEnters : public ::testing::TestWithParam<EnterCase> {};

// -C through a link: root's own is followed, the board user's is refused
// before any file is touched.
TEST_P(RootRunEnters, DirectoryThroughALink) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is for runs as root";
  const EnterCase& c = GetParam();
  BoardDirectory d;
  d.put_record();
  const std::string link = d.root + "lord";
  ASSERT_EQ(::symlink("game", link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), c.link_owner, kNogroup), 0);
  test::ChildProgram p = d.program({"-C", link});
  p.cwd = d.root;
  test::PipeResult r = test::run_with_pipes(p, "q", kRunTimeoutMs);
  EXPECT_TRUE(test::exited_with(r.status, c.status))
      << test::describe_status(r.status);
  if (!c.err.empty()) {
    EXPECT_EQ(r.err, "tkcfg: cannot change to directory '" + link +
                         "': " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_regular(d.game + "TKL-CFG.DAT").size(), 423u);
  d.expect_outside_untouched("after the run");
}

INSTANTIATE_TEST_SUITE_P(
    Links, RootRunEnters,
    ::testing::Values(EnterCase{"roots_own", 0, 0, ""},
                      EnterCase{"the_board_users", kNobody, 1,
                                "it is a symbolic link owned by another user"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- rollback files that others leave

// The rollback file of an append of "XYZ\r\n" to "A\r\n", whole, as the
// program writes it; beside "A\r\nXY" it puts "A\r\n" back.
std::string whole_rollback_bytes() {
  FakeFileSystem fs;
  fs.put("BAR.TXT", "A\r\n");
  RollbackRecord r;
  r.file = "BAR.TXT";
  r.old_length = 3;
  r.first_change = 3;
  r.kept_end = 3;
  r.new_length = 8;
  Checksum sum;
  sum.add("XYZ\r\n");
  r.new_checksum = sum.value();
  Rollback rollback(fs);
  MemoryBytes old("A\r\n");
  std::string err;
  EXPECT_EQ(rollback.create("BAR.TXT.rollback", {{r, &old, "XYZ\r\n"}}, &err),
            Rollback::Made::kMade)
      << err;
  return fs.data("BAR.TXT.rollback");
}

// Runs `body` as the board's user and waits for it; false when it failed.
bool as_board_user(const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(10);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool write_file(const std::string& path, const std::string& data, mode_t mode) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data.data(), data.size()) ==
                  static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && ok && ::chmod(path.c_str(), mode) == 0;
}

struct PlantedRollback {
  const char* name;
  // Puts it at `rb` (in the game directory `game`) from `bytes`.
  bool (*plant)(const std::string& game, const std::string& rb,
                const std::string& bytes);
  const char* reason;  // empty: one of the run's own, settled
};

void PrintTo(const PlantedRollback& c, std::ostream* os) { *os << c.name; }

const PlantedRollback kPlantedRollbacks[] = {
    {"roots_own",
     [](const std::string&, const std::string& rb, const std::string& bytes) {
       return write_file(rb, bytes, 0600);
     },
     ""},
    {"the_board_users",
     [](const std::string&, const std::string& rb, const std::string& bytes) {
       return as_board_user([&] { return write_file(rb, bytes, 0600); });
     },
     "it belongs to another user"},
    {"mode_0644",
     [](const std::string&, const std::string& rb, const std::string& bytes) {
       return write_file(rb, bytes, 0644);
     },
     "other users have permissions on it"},
    {"two_links",
     [](const std::string& game, const std::string& rb,
        const std::string& bytes) {
       return write_file(rb, bytes, 0600) &&
              ::link(rb.c_str(), (game + "other").c_str()) == 0;
     },
     "it has more than one link"},
    {"a_link_of_roots_own",
     [](const std::string& game, const std::string& rb,
        const std::string& bytes) {
       return write_file(game + "elsewhere", bytes, 0600) &&
              ::symlink("elsewhere", rb.c_str()) == 0;
     },
     "it is a symbolic link"},
    {"a_fifo",
     [](const std::string&, const std::string& rb, const std::string&) {
       return ::mkfifo(rb.c_str(), 0600) == 0;
     },
     "it is not a regular file"},
    {"a_directory",
     [](const std::string&, const std::string& rb, const std::string&) {
       return ::mkdir(rb.c_str(), 0700) == 0;
     },
     "it is not a regular file"},
    {"a_socket",
     [](const std::string&, const std::string& rb, const std::string&) {
       const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un a;
       std::memset(&a, 0, sizeof a);
       a.sun_family = AF_UNIX;
       if (s < 0 || rb.size() >= sizeof a.sun_path) return false;
       std::memcpy(a.sun_path, rb.c_str(), rb.size());
       const bool ok =
           ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
       ::close(s);
       return ok;
     },
     "it is not a regular file"},
    {"not_a_rollback_file",
     [](const std::string&, const std::string& rb, const std::string&) {
       return write_file(rb, "the sysop's notes\n", 0600);
     },
     "it is not a rollback file"},
};

class RootSettles : public ::testing::TestWithParam<PlantedRollback> {};

TEST_P(RootSettles, OnlyARollbackFileOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and nobody to switch to";
  const PlantedRollback& c = GetParam();
  BoardDirectory d;
  const std::string rb = d.game + "BAR.TXT.rollback";
  d.scratch.put("game/BAR.TXT", "A\r\nXY");
  const std::string bytes = whole_rollback_bytes();
  ASSERT_TRUE(c.plant(d.game, rb, bytes)) << std::strerror(errno);
  struct stat before;
  ASSERT_EQ(::lstat(rb.c_str(), &before), 0);
  PosixFileSystem fs;
  std::string err;
  ASSERT_TRUE(fs.change_dir(d.game, &err)) << err;
  const Settled settled = settle_file(fs, "BAR.TXT", &err);
  if (*c.reason == '\0') {
    EXPECT_EQ(settled, Settled::kUndone) << err;
    EXPECT_EQ(read_regular(d.game + "BAR.TXT"), "A\r\n");
    EXPECT_NE(::lstat(rb.c_str(), &before), 0);
    return;
  }
  EXPECT_EQ(settled, Settled::kUntrusted);
  EXPECT_EQ(err, c.reason);
  EXPECT_EQ(read_regular(d.game + "BAR.TXT"), "A\r\nXY");
  struct stat after;
  ASSERT_EQ(::lstat(rb.c_str(), &after), 0) << "removed";
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  // And no change is made to the file while it is there.
  EXPECT_FALSE(test::replace_file(fs, "BAR.TXT", "B\r\n", &err));
  EXPECT_EQ(err,
            "BAR.TXT.rollback was left as it is: " + std::string(c.reason));
  EXPECT_EQ(read_regular(d.game + "BAR.TXT"), "A\r\nXY");
  d.expect_outside_untouched("after the settling");
}

INSTANTIATE_TEST_SUITE_P(Planted, RootSettles,
                         ::testing::ValuesIn(kPlantedRollbacks),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// The board's user exchanges BAR.TXT with root's link to a file elsewhere,
// in a loop, while root settles BAR.TXT by root's own rollback file: the
// rollback file is applied to the file it lies beside, or to none.
TEST(RootSettles, ANameExchangedMeanwhileSteersNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and nobody to switch to";
  BoardDirectory d;
  if (!can_swap(d.game))
    GTEST_SKIP() << "this file system cannot exchange two names";
  const std::string outside = d.root + "outside/BAR.TXT";
  const std::string rb = d.game + "BAR.TXT.rollback";
  // What the rollback file would undo, outside as in the directory.
  ASSERT_EQ(::unlink(outside.c_str()), 0);
  d.scratch.put("outside/BAR.TXT", "A\r\nXY");
  ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
  d.scratch.put("game/BAR.TXT", "A\r\nXY");
  ASSERT_EQ(::chown((d.game + "BAR.TXT").c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (d.game + ".swap-BAR.TXT").c_str()), 0);
  const std::string bytes = whole_rollback_bytes();
  AsBoardUser swapper(swap_loop(d.game, {"BAR.TXT"}));
  PosixFileSystem fs;
  std::string err;
  ASSERT_TRUE(fs.change_dir(d.game, &err)) << err;
  for (int round = 0; round < 300; ++round) {
    struct stat st;
    if (::lstat(rb.c_str(), &st) != 0) {
      ASSERT_TRUE(write_file(rb, bytes, 0600));
    }
    const Settled s = settle_file(fs, "BAR.TXT", &err);
    // Undone, or found undone (a reset below missed by an exchange), or
    // the file kept being exchanged while it was opened.
    EXPECT_TRUE(s == Settled::kUndone || s == Settled::kFinished ||
                s == Settled::kNothing || s == Settled::kNotSettled)
        << static_cast<int>(s) << " " << err;
    ASSERT_EQ(read_regular(outside), "A\r\nXY") << "round " << round;
    // The file in the directory goes back to what the rollback file
    // undoes, never written through the link.
    for (const char* n : {"BAR.TXT", ".swap-BAR.TXT"}) {
      const Fd fd(::open((d.game + n).c_str(),
                         O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
      if (fd.get() >= 0) {
        ASSERT_EQ(::write(fd.get(), "A\r\nXY", 5), 5);
      }
    }
  }
  EXPECT_TRUE(swapper.stop()) << "the exchanges stopped";
  std::vector<std::string> names;
  ASSERT_TRUE(fs.list_dir(d.root + "outside/", &names, &err)) << err;
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace
}  // namespace tkcfg
