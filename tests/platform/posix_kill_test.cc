// Changes on the real file system killed at random points, and a program
// that waits on the lock of a file while it is changed: after the next
// start's settling every file is exactly old or exactly new, no rollback
// file is left, and the waiting program's line is in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "files/locked_file.h"
#include "files/rollback.h"
#include "files/settling.h"
#include "hostfiles/chat.h"
#include "hostfiles/removal.h"
#include "platform/posix/fs.h"
#include "support/fake_console.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::ScratchDir;

void sleep_us(long us) {
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int64_t now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Every write slowed down, so that a kill can land anywhere in a change.
class SlowFileSystem : public PosixFileSystem {
 public:
  int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                   std::string* err) override {
    sleep_us(1500);
    return PosixFileSystem::write_at(h, offset, buf, n, err);
  }
};

// The first entry is the Tavern's, for the removal to name.
std::string big_list(int entries) {
  std::string s;
  for (int i = 0; i < entries; ++i) {
    const std::string program =
        i == 0 ? "VOVIVI.EXE" : "M" + std::to_string(i) + "\\GAME.EXE";
    s +=
        "C:\\LORD\\" + program + " *\r\n`2Module " + std::to_string(i) + "\r\n";
  }
  return s;
}

constexpr int kEntries = 20000;  // some 700 KB: a dozen pieces
const int kLines = 2 * kEntries;

// The removal of the first entry, as the operator makes it in the game
// directory `dir` (where the file system is made, as a run makes it).
void remove_first_entry(const std::string& dir) {
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  SlowFileSystem fs;
  FakeConsole con(std::string((kLines - 1) / 20, ' ') + "1\r");
  Term t{con};
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
}

// The next start's settling in `dir`: how it went for the module list.
Settled settle_in(const std::string& dir, std::string* err) {
  char here[4096];
  if (!::getcwd(here, sizeof here) || ::chdir(dir.c_str()) != 0)
    return Settled::kNotSettled;
  Settled settled = Settled::kNothing;
  {
    PosixFileSystem fs;
    for (const SettleOutcome& o : settle_all(
             fs, DirSnapshot::take(fs), kRollbackFileName, {kModuleListName})) {
      settled = o.result;
      *err = o.err;
    }
  }
  return ::chdir(here) == 0 ? settled : Settled::kNotSettled;
}

pid_t start(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  return pid;
}

struct Layout {
  const char* name;
  // Makes 3RDPARTY.DAT in `dir` holding `content`; returns the names
  // whose content must come out old or new.
  std::vector<std::string> (*make)(const ScratchDir& dir,
                                   const std::string& content);
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

const Layout kLayouts[] = {
    {"plain",
     [](const ScratchDir& dir, const std::string& content) {
       dir.put("3RDPARTY.DAT", content);
       return std::vector<std::string>{"3RDPARTY.DAT"};
     }},
    {"hard_linked",
     [](const ScratchDir& dir, const std::string& content) {
       dir.put("3RDPARTY.DAT", content);
       const std::string d = dir.path() + "/";
       EXPECT_EQ(link((d + "3RDPARTY.DAT").c_str(), (d + "OTHER").c_str()), 0);
       return std::vector<std::string>{"3RDPARTY.DAT", "OTHER"};
     }},
    {"through_a_link",
     [](const ScratchDir& dir, const std::string& content) {
       dir.put("real.dat", content);
       const std::string d = dir.path() + "/";
       EXPECT_EQ(symlink("real.dat", (d + "3RDPARTY.DAT").c_str()), 0);
       return std::vector<std::string>{"3RDPARTY.DAT", "real.dat"};
     }},
};

class KilledChange : public ::testing::TestWithParam<Layout> {};

TEST_P(KilledChange, IsOldOrNewAfterTheNextStart) {
  const std::string old_list = big_list(kEntries);
  const std::string new_list = old_list.substr(old_list.find("`2Module 0\r\n") +
                                               sizeof "`2Module 0\r\n" - 1);
  std::mt19937 random(12345);
  int64_t duration_us = 0;
  {
    ScratchDir dir;
    GetParam().make(dir, old_list);
    const int64_t t0 = now_us();
    const pid_t pid = start([&] { remove_first_entry(dir.path()); });
    waitpid(pid, nullptr, 0);
    duration_us = now_us() - t0;
    ASSERT_EQ(dir.get("3RDPARTY.DAT"), new_list);
  }
  int undone = 0;
  for (int round = 0; round < 10; ++round) {
    ScratchDir dir;
    const std::vector<std::string> names = GetParam().make(dir, old_list);
    const pid_t pid = start([&] { remove_first_entry(dir.path()); });
    sleep_us(std::uniform_int_distribution<long>(0, duration_us)(random));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string err;
    const Settled settled = settle_in(dir.path(), &err);
    ASSERT_NE(settled, Settled::kNotSettled) << err;
    ASSERT_NE(settled, Settled::kNeedsLook);
    undone += settled == Settled::kUndone;
    const std::string now = dir.get("3RDPARTY.DAT");
    EXPECT_TRUE(now == old_list || now == new_list)
        << "round " << round << ": " << now.size() << " bytes";
    for (const std::string& name : names) EXPECT_EQ(dir.get(name), now);
    for (const auto& file : dir.snapshot())
      EXPECT_EQ(file.first.find(".rollback"), std::string::npos)
          << file.first << " left in round " << round;
  }
  RecordProperty("undone", undone);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KilledChange, ::testing::ValuesIn(kLayouts),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// The host game has the file open and waits on its lock while the file is
// changed, then appends its line: it writes into the changed file, and the
// line stays.
TEST(WaitingWriter, LosesNothing) {
  const std::string line = "A line the game wrote\r\n";
  for (const char* file : {"3RDPARTY.DAT", "BAR.TXT"}) {
    SCOPED_TRACE(file);
    ScratchDir dir;
    const std::string old_content = big_list(kEntries);
    dir.put(file, old_content);
    const std::string path = dir.path() + "/" + file;
    const std::string rollback = dir.path() + "/" + kRollbackFileName;
    const pid_t changer = start([&] {
      if (std::string(file) != "BAR.TXT") return remove_first_entry(dir.path());
      // The file system works in the directory it was made in.
      ASSERT_EQ(::chdir(dir.path().c_str()), 0);
      SlowFileSystem fs;
      FakeConsole con;
      Term t{con};
      chat(t, fs);
    });
    struct stat st;
    for (int i = 0; i < 5000 && ::stat(rollback.c_str(), &st) != 0; ++i)
      sleep_us(200);
    const pid_t writer = start([&] {
      PosixFileSystem fs;
      std::string err;
      const int h = fs.open(path, OpenMode::kWriteExisting, 0666, &err);
      if (h < 0 || fs.lock(h, 30000, &err) != LockResult::kLocked) _exit(2);
      const int64_t end = fs.size(h, &err);
      if (fs.write_at(h, end, line.data(), line.size(), &err) !=
          static_cast<int64_t>(line.size()))
        _exit(3);
      fs.close(h, &err);
    });
    int status = 0;
    waitpid(changer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string now = dir.get(file);
    ASSERT_GE(now.size(), line.size());
    EXPECT_EQ(now.substr(now.size() - line.size()), line);
    EXPECT_NE(now.substr(0, now.size() - line.size()), old_content);
    EXPECT_EQ(dir.snapshot().size(), 1u);
  }
}

}  // namespace
}  // namespace tkcfg
