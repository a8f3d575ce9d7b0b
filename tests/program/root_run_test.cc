// The real binary run as root in a game directory: in the board user's
// own directory it acts as that user (what it makes is that user's, and
// what that user planted reaches no further than the user could reach);
// in a directory of root that others may write it refuses before it
// touches anything. The board's user is `nobody`, in a child process of
// its own where it races the runs.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/configrec.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::read_regular;
using test::ScratchDir;

using test::kNobody;
constexpr int kRunTimeoutMs = 5000;
const char kPrecious[] = "root:secret:0:0::/root:/bin/sh\n";
// Runs of the program against the swap loop of -C's directory.
constexpr int kSwapRuns = 300;

std::string group_name(gid_t gid) {
  const group* gr = getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

bool make_file(const std::string& path, const std::string& data,
               mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data.data(), data.size()) ==
                  static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && ok;
}

// Every name in `dir` with its owner, mode and bytes, links as their
// targets: the whole directory as a run may have left it.
std::map<std::string, std::string> listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st;
      if (::lstat((dir + n).c_str(), &st) != 0) continue;
      std::string what = std::to_string(st.st_uid) + ":" +
                         std::to_string(st.st_gid) + " " +
                         std::to_string(st.st_mode & 07777) + " ";
      if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t len =
            ::readlink((dir + n).c_str(), target, sizeof target);
        what += "-> " + std::string(target, len > 0 ? len : 0);
      } else {
        what += read_regular(dir + n);
      }
      out[n] = what;
    }
    ::closedir(d);
  }
  return out;
}

// A scratch directory holding the game directory `game/` and `outside/`,
// root's own and private, with the dummy files no run may change.
struct Layout {
  ScratchDir scratch;
  std::string root = scratch.path() + "/";
  std::string game = root + "game/";
  std::string outside = root + "outside/";

  Layout() {
    EXPECT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(game.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(outside.c_str(), 0700), 0);
    for (const char* n : {"passwd", "shadow", "news", "bar"})
      EXPECT_TRUE(make_file(outside + n, kPrecious, 0600));
  }
  void give_game_to(uid_t uid, gid_t gid) const {
    EXPECT_EQ(::chown(game.c_str(), uid, gid), 0);
  }
  void put_record(uid_t uid, gid_t gid) const {
    configrec rec = test::creation_record();
    rec.add_path = 1;
    EXPECT_TRUE(make_file(game + "TKL-CFG.DAT", test::image_of(rec)));
    EXPECT_EQ(::chown((game + "TKL-CFG.DAT").c_str(), uid, gid), 0);
  }
  void expect_outside_untouched(const std::string& when) const {
    for (const char* n : {"passwd", "shadow", "news", "bar"})
      EXPECT_EQ(read_regular(outside + n), kPrecious) << when << ": " << n;
    EXPECT_EQ(listing(outside).size(), 4u) << when;
  }
  // The program with `args`, run from the scratch directory.
  test::ChildProgram program(const std::vector<std::string>& args) const {
    test::ChildProgram c;
    c.binary = TKCFG_BINARY;
    c.cwd = root;
    c.env = test::test_environment("C");
    c.argv.emplace_back(TKCFG_BINARY);
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return c;
  }
  test::PipeResult run(const std::vector<std::string>& args,
                       const std::string& keys = "") const {
    return test::run_with_pipes(program(args), keys, kRunTimeoutMs);
  }
  // The same with "-C GAME" first.
  test::PipeResult run_in_game(const std::vector<std::string>& args,
                               const std::string& keys = "") const {
    std::vector<std::string> all = {"-C", game};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, keys);
  }
};

// What runs as root with `nobody` to own the game directory, made only
// where the test can run.
template <typename Base>
class AsRoot : public Base {
 protected:
  void SetUp() override {
    const std::string missing = test::root_and_nobody_missing(&nogroup);
    if (!missing.empty()) GTEST_SKIP() << missing;
    layout.emplace();
  }
  uint32_t nogroup = 0;  // nobody's group
  std::optional<Layout> layout;
};

// What a run is called in the messages of a failed expectation.
std::string what_runs(const std::vector<std::string>& args) {
  return args.empty() ? "the menus" : args[0];
}

// --- what a root run makes belongs to the directory's owner -------------

struct MakeCase {
  const char* name;
  // Each run's arguments after "-C DIR"; the menus when empty, on `keys`.
  std::vector<std::vector<std::string>> runs;
  std::string keys;
  std::vector<std::string> made;
};

void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.name; }

// The undo record each run that changes files leaves is among them.
const MakeCase kMakeCases[] = {
    {"set",
     {{"set", "lord_dir=C:\\LORD\\"}},
     "",
     {"TKCFG.undo", "TKL-CFG.DAT"}},
    {"install",
     {{"set", "lord_dir=C:\\LORD\\"}, {"install"}},
     "",
     {"3RDPARTY.DAT", "BAR.TXT", "LOGNOW.TXT", "TKCFG.undo", "TKL-CFG.DAT"}},
    {"menus_first_start", {{}}, "q", {"TKCFG.undo", "TKL-CFG.DAT"}},
};

class RootRunMakes : public AsRoot<::testing::TestWithParam<MakeCase>> {};

TEST_P(RootRunMakes, FilesOfTheDirectorysOwner) {
  const MakeCase& c = GetParam();
  const Layout& l = *layout;
  l.give_game_to(kNobody, nogroup);
  for (const std::vector<std::string>& args : c.runs) {
    const test::PipeResult r = l.run_in_game(args, c.keys);
    EXPECT_TRUE(test::exited_with(r.status, 0))
        << test::describe_status(r.status) << "\n"
        << r.err;
  }
  std::vector<std::string> names;
  for (const auto& entry : listing(l.game)) {
    names.push_back(entry.first);
    struct stat st;
    ASSERT_EQ(::lstat((l.game + entry.first).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << entry.first;
    EXPECT_EQ(st.st_gid, nogroup) << entry.first;
  }
  EXPECT_EQ(names, c.made);
}

INSTANTIATE_TEST_SUITE_P(Runs, RootRunMakes, ::testing::ValuesIn(kMakeCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// --- root's directory that others may write ----------------------------

struct SharedCase {
  const char* name;
  mode_t mode;
  bool everyone;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class RootRunInSharedDirectory
    : public AsRoot<::testing::TestWithParam<SharedCase>> {};

TEST_P(RootRunInSharedDirectory, RefusesBeforeTouchingAnything) {
  const SharedCase& c = GetParam();
  const Layout& l = *layout;
  l.give_game_to(0, nogroup);
  ASSERT_EQ(::chmod(l.game.c_str(), c.mode), 0);
  l.put_record(0, 0);
  ASSERT_TRUE(make_file(l.game + "BAR.TXT", "talk\r\n"));
  ASSERT_TRUE(make_file(l.game + "VOVIVI.CFG", "C:\\LORD\\\r\n"));
  const std::map<std::string, std::string> before = listing(l.game);
  const std::string dir = l.game.substr(0, l.game.size() - 1);
  const std::string expected =
      "tkcfg: the game directory '" + dir + "' belongs to root and " +
      (c.everyone ? "everyone may write it"
                  : "the group " + group_name(nogroup) + " may write it") +
      ", so what another user leaves there could steer a run as root; run "
      "as " +
      (c.everyone ? "the user the game runs as" : "a user of that group") +
      " instead (for instance `sudo -u USER tkcfg`), or take the write "
      "permission away (`chmod " +
      (c.everyone ? "go-w" : "g-w") + " " + dir + "`)\n";
  struct Run {
    std::vector<std::string> args;
    const char* keys;
  };
  for (const Run& run :
       {Run{{"show"}, ""}, Run{{"set", "interest=7"}, ""}, Run{{"install"}, ""},
        Run{{"remove"}, ""}, Run{{"check"}, ""}, Run{{}, "a   q"}}) {
    std::vector<std::string> all = {"-C", dir};
    all.insert(all.end(), run.args.begin(), run.args.end());
    const std::string what = what_runs(run.args);
    const test::PipeResult r = l.run(all, run.keys);
    EXPECT_TRUE(test::exited_with(r.status, 1))
        << what << ": " << test::describe_status(r.status);
    EXPECT_EQ(r.err, expected) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(listing(l.game), before) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RootRunInSharedDirectory,
    ::testing::Values(SharedCase{"group_writable", 0775, false},
                      SharedCase{"world_writable_sticky", 01777, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

class RootRunInRootsDirectory : public AsRoot<::testing::Test> {};
class RootRunActingAsOwner : public AsRoot<::testing::Test> {};
class RootRunEntering : public AsRoot<::testing::Test> {};

// A directory only root may write is still worked in as root.
TEST_F(RootRunInRootsDirectory, WorksAsRoot) {
  const Layout& l = *layout;
  const test::PipeResult r = l.run_in_game({"set", "interest=7"});
  EXPECT_TRUE(test::exited_with(r.status, 0)) << r.err;
  struct stat st;
  ASSERT_EQ(::stat((l.game + "TKL-CFG.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

// --- what the board's user plants reaches no further than that user -----

TEST_F(RootRunActingAsOwner, PlantedLinksReachNoRootFile) {
  const Layout& l = *layout;
  l.give_game_to(kNobody, nogroup);
  // Second names of root's files (as where fs.protected_hardlinks is off,
  // or a sysop made them), the board user's symbolic links, and root's own.
  ASSERT_EQ(
      ::link((l.outside + "shadow").c_str(), (l.game + "TKL-CFG.DAT").c_str()),
      0);
  ASSERT_EQ(
      ::link((l.outside + "passwd").c_str(), (l.game + "3RDPARTY.DAT").c_str()),
      0);
  ASSERT_EQ(::symlink("../outside/news", (l.game + "LOGNOW.TXT").c_str()), 0);
  ASSERT_EQ(::lchown((l.game + "LOGNOW.TXT").c_str(), kNobody, nogroup), 0);
  ASSERT_EQ(::symlink("../outside/bar", (l.game + "BAR.TXT").c_str()), 0);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"show"},
                                             {"set", "interest=7"},
                                             {"install"},
                                             {"remove"},
                                             {"check"},
                                             {}}) {
    const std::string what = what_runs(args);
    const test::PipeResult r = l.run_in_game(args, "a   u1\r   q   ");
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_TRUE(test::exited_with(r.status, 0) ||
                test::exited_with(r.status, 1))
        << what << ": " << test::describe_status(r.status);
    if (test::exited_with(r.status, 1)) {
      EXPECT_NE(r.err + r.out, "") << what << ": ended without a word";
    }
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << what << ": " << r.out;
    l.expect_outside_untouched(what);
  }
}

// The board user's own record with a second name (a `cp -al` snapshot of
// the board) is the owner's file, and a root run reads it.
TEST_F(RootRunActingAsOwner, ReadsTheOwnersHardLinkedRecord) {
  const Layout& l = *layout;
  l.give_game_to(kNobody, nogroup);
  l.put_record(kNobody, nogroup);
  ASSERT_EQ(::link((l.game + "TKL-CFG.DAT").c_str(), (l.game + "X").c_str()),
            0);
  const test::PipeResult r = l.run_in_game({"show", "interest"});
  EXPECT_TRUE(test::exited_with(r.status, 0)) << r.err;
  EXPECT_EQ(r.out, "4\n");
  EXPECT_EQ(r.err, "");
}

// The game directory given to nobody, with the module installed by a run
// as root: the record, the list, the news and the conversation nobody's.
void install_in_nobodys_directory(const Layout& l, uint32_t nogroup) {
  l.give_game_to(kNobody, nogroup);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"set", "lord_dir=C:\\LORD\\"},
                                             {"install"}}) {
    ASSERT_TRUE(test::exited_with(l.run_in_game(args).status, 0));
  }
}

// check in the owner's directory: whom the run acts as, and the record an
// earlier root run left to root, with the chown that mends it.
TEST_F(RootRunActingAsOwner, CheckNamesWhatRootLeftThere) {
  const Layout& l = *layout;
  install_in_nobodys_directory(l, nogroup);
  ASSERT_EQ(::chown((l.game + "TKL-CFG.DAT").c_str(), 0, 0), 0);
  const std::map<std::string, std::string> before = listing(l.game);
  const test::PipeResult r = l.run_in_game({"check"});
  EXPECT_TRUE(test::exited_with(r.status, 1));
  const std::string nobody = getpwuid(kNobody)->pw_name;
  const std::string group = group_name(nogroup);
  EXPECT_EQ(r.out,
            "TKL-CFG.DAT: error: cannot be written by this user; give it "
            "write permission (or run as its owner)\n"
            ".: note: this run as root acts as the directory's owner, user " +
                nobody + " (uid 65534), group " + group + " (gid " +
                std::to_string(nogroup) +
                "): files it makes belong to them, and it may change only "
                "what they may\n"
                "TKL-CFG.DAT: warning: belongs to root, not to the "
                "directory's owner " +
                nobody +
                ", so the game (and tkcfg, which acts as the owner) may not "
                "be able to write it; give it to the owner: `chown " +
                nobody + " TKL-CFG.DAT`\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listing(l.game), before);
}

// check --fix gives the record back to the owner, before the run acts as
// the owner; after it the owner may write it again, and check is clean.
TEST_F(RootRunActingAsOwner, CheckFixGivesWhatRootLeftBackToTheOwner) {
  const Layout& l = *layout;
  install_in_nobodys_directory(l, nogroup);
  const std::string record = l.game + "TKL-CFG.DAT";
  ASSERT_EQ(::chown(record.c_str(), 0, 0), 0);
  const std::string bytes = read_regular(record);
  const test::PipeResult r = l.run_in_game({"check", "--fix"});
  EXPECT_TRUE(test::exited_with(r.status, 0)) << r.out << r.err;
  const std::string nobody = getpwuid(kNobody)->pw_name;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "TKL-CFG.DAT: mended: it belonged to root; given to the "
            "directory's owner " +
                nobody + "\n");
  EXPECT_EQ(r.err, "");
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, nogroup);
  EXPECT_EQ(read_regular(record), bytes);
  l.expect_outside_untouched("check --fix");
}

// --- -C's directory swapped for a link while the walk goes on ----------

TEST_F(RootRunEntering, DirectorySwappedForALinkIsRefusedAsALink) {
  const Layout& l = *layout;
  const std::string p = l.root + "p/";
  ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
  ASSERT_EQ(::rename(l.game.c_str(), (p + "game").c_str()), 0);
  ASSERT_EQ(::chown(p.c_str(), kNobody, nogroup), 0);
  ASSERT_EQ(::chown((p + "game").c_str(), kNobody, nogroup), 0);
  configrec rec = test::creation_record();
  ASSERT_TRUE(make_file(p + "game/TKL-CFG.DAT", test::image_of(rec)));
  ASSERT_EQ(::chown((p + "game/TKL-CFG.DAT").c_str(), kNobody, nogroup), 0);
  ASSERT_EQ(::symlink("../outside", (p + ".swap").c_str()), 0);
  ASSERT_EQ(::lchown((p + ".swap").c_str(), kNobody, nogroup), 0);
  {
    const std::string a = p + ".probe-a", b = p + ".probe-b";
    ASSERT_TRUE(make_file(a, "") && make_file(b, ""));
    const bool swaps = renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                                 RENAME_EXCHANGE) == 0;
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    if (!swaps) GTEST_SKIP() << "this file system cannot exchange two names";
  }
  std::fflush(nullptr);
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    alarm(120);
    if (setgid(nogroup) != 0 || setuid(kNobody) != 0) _exit(10);
    const std::string a = p + "game", b = p + ".swap";
    while (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                     RENAME_EXCHANGE) == 0) {
    }
    _exit(11);
  }
  const std::string refused =
      "tkcfg: cannot change to directory 'p/game': it is a symbolic link "
      "owned by another user\n";
  int entered = 0, refusals = 0;
  for (int i = 0; i < kSwapRuns; ++i) {
    const test::PipeResult r = l.run({"-C", "p/game", "show", "interest"});
    const bool ok =
        test::exited_with(r.status, 0) && r.out == "4\n" && r.err.empty();
    const bool refusal =
        test::exited_with(r.status, 1) && r.out.empty() && r.err == refused;
    entered += ok;
    refusals += refusal;
    if (!ok && !refusal) {
      ADD_FAILURE() << "run " << i << ": " << test::describe_status(r.status)
                    << "\n"
                    << r.out << r.err;
      break;
    }
  }
  int status = 0;
  const bool still_running = waitpid(swapper, &status, WNOHANG) == 0;
  kill(swapper, SIGKILL);
  waitpid(swapper, &status, 0);
  EXPECT_TRUE(still_running) << "the swap loop ended early";
  l.expect_outside_untouched("after the swaps");
  RecordProperty("entered", entered);
  RecordProperty("refused", refusals);
}

}  // namespace
}  // namespace tkcfg
