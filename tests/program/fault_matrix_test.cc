// Every write path of the program, with each file operation failing in
// turn and the disk filling up at every byte: no file may end up other than
// as it was or as a run without faults leaves it (once the next start has
// settled what a fault left), nothing may be left behind, and every
// failure that changes the outcome must be reported.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/options.h"
#include "app/session.h"
#include "config/config_file.h"
#include "files/rollback.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using Op = FakeFileSystem::Op;
using Files = std::map<std::string, std::string>;

std::string record(int16_t add_path, int16_t added) {
  configrec c = test::creation_record();
  c.add_path = add_path;
  c.added = added;
  c.hp_cost = 500;
  return test::image_of(c);
}

const std::string kList = "OTHER.EXE *\r\nOther\r\n\x1a";
const std::string kNews = "Old news\r\n";
const std::string kBar =
    "  `%A:\r\n  `0One.\r\n  `%B:\r\n  `0Two.\r\n  `%C:\r\n";

struct Scenario {
  const char* name;
  Files files;
  // Keys; the spaces answer pause prompts that failures bring up and are
  // ignored by the main menu otherwise.
  std::string keys;
  // Names another user planted for a superuser's run, which even the run
  // without faults refuses (and reports).
  std::function<void(FakeFileSystem&)> plant = nullptr;
  // When given, the command line of a command for scripts, run instead of
  // the menus.
  std::vector<std::string> command = {};
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name << " (keys " << ::testing::PrintToString(s.keys) << ")";
}

const Scenario kScenarios[] = {
    {"record_save", {{"TKL-CFG.DAT", record(0, 0) + "TAIL"}}, "gf5\rqq"},
    {"record_created", {}, "q"},
    {"install",
     {{"TKL-CFG.DAT", record(1, 0)},
      {"3RDPARTY.DAT", kList},
      {"LOGNOW.TXT", kNews},
      {"BAR.TXT", kBar}},
     "a     q    "},
    {"install_new_files", {{"TKL-CFG.DAT", record(1, 0)}}, "a     q    "},
    {"removal",
     {{"TKL-CFG.DAT", record(1, 1)},
      {"3RDPARTY.DAT", "A\r\nB\r\nC:\\LORD\\VOVIVI.EXE *\r\nName\r\nZ\r\n"}},
     "u3\r    q    "},
    {"import",
     {{"TKL-CFG.DAT", record(0, 0)},
      {"VOVIVI.CFG", "1\r\n\r\n1\r\nD:\\LORD\\\r\n\r\n\r\n\r\nD:\\T\\\r\n"}},
     "    q    "},
    {"import_without_record",
     {{"VOVIVI.CFG", "0\r\n\r\n1\r\nD:\\LORD\\\r\n"}},
     "    q    "},
    {"install_past_planted_names",
     {{"TKL-CFG.DAT", record(1, 0)},
      {"3RDPARTY.DAT", kList},
      {"outside/news", "not the game's\n"}},
     "a     q    ",
     [](FakeFileSystem& fs) {
       fs.symlink("LOGNOW.TXT", "outside/news", 1000);
       fs.mkfifo("BAR.TXT");
     }},
    {"command_set",
     {{"TKL-CFG.DAT", record(0, 0) + "TAIL"}},
     "",
     nullptr,
     {"set", "fairy_cost=5", "lord_dir=d:\\"}},
    {"command_set_without_record", {}, "", nullptr, {"set", "interest=9"}},
    {"command_install",
     {{"TKL-CFG.DAT", record(1, 0)},
      {"3RDPARTY.DAT", kList},
      {"LOGNOW.TXT", kNews},
      {"BAR.TXT", kBar}},
     "",
     nullptr,
     {"install"}},
    {"command_remove",
     {{"TKL-CFG.DAT", record(1, 1)},
      {"3RDPARTY.DAT",
       "A\r\nC:\\LORD\\VOVIVI.EXE *\r\nName\r\nZ\nc:\\vovivi.exe *\r\n"}},
     "",
     nullptr,
     {"remove"}},
};

struct RunResult {
  Files files;
  std::string out;
  Outcome outcome;
  bool faulted = false;
  int open_handles = 0;
};

// The undo record a run leaves behind is its own tests' (undo_test.cc).
Files snapshot(const FakeFileSystem& fs) {
  Files files;
  for (const auto& n : fs.nodes)
    if (!test::is_undo_record(n.first)) files[n.first] = n.second.data;
  return files;
}

template <typename Arrange>
RunResult run(const Scenario& s, Arrange&& arrange) {
  FakeFileSystem fs;
  for (const auto& f : s.files) fs.put(f.first, f.second);
  if (s.plant) s.plant(fs);
  arrange(fs);
  FakeConsole con(s.keys);
  RunResult r;
  if (s.command.empty()) {
    r.outcome = tkcfg_main(con, fs);
    r.out = con.out;
  } else {
    std::vector<std::string> words = {"tkcfg"};
    words.insert(words.end(), s.command.begin(), s.command.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    CommandIo io;
    r.outcome.exit_status = run_command(
        parse_options(static_cast<int>(words.size()), argv.data()), fs, &io);
    r.out = io.err + io.out;
    if (r.outcome.exit_status != 0) r.outcome.error = io.err;
  }
  r.open_handles = fs.open_handles();
  for (const std::string& line : fs.log)
    if (line == "  (failed)") r.faulted = true;
  // The files as the next start leaves them: a rollback file that a fault
  // kept from going is settled there.
  FakeConsole next(" ");
  Term t{next};
  settle_changes(t, fs);
  r.files = snapshot(fs);
  return r;
}

// The same run as if there were no old settings file to take over.
RunResult run_without_legacy(const Scenario& s) {
  Scenario plain = s;
  plain.files.erase("VOVIVI.CFG");
  return run(plain, [](FakeFileSystem&) {});
}

bool reported(const RunResult& r) {
  return r.out.find("Could not ") != std::string::npos ||
         r.out.find("Cannot write ") != std::string::npos ||
         r.out.find("Config File Not Found!") != std::string::npos ||
         !r.outcome.error.empty();
}

void check(const Scenario& s, const RunResult& clean,
           const RunResult& without_legacy, const RunResult& r,
           const std::string& what) {
  SCOPED_TRACE(std::string(s.name) + ", " + what);
  EXPECT_EQ(r.open_handles, 0);
  bool all_new = true;
  for (const auto& f : r.files) {
    auto before = s.files.find(f.first);
    auto after = clean.files.find(f.first);
    bool is_old = before != s.files.end() && before->second == f.second;
    bool is_new = after != clean.files.end() && after->second == f.second;
    // The start-up creates a missing record file empty; a failed save then
    // leaves it so, as a run broken off before Quit does.
    if (f.first == "TKL-CFG.DAT" && before == s.files.end() && f.second.empty())
      is_old = true;
    if (f.first == "TKL-CFG.DAT" &&
        f.second == without_legacy.files.at(f.first))
      is_old = true;
    EXPECT_TRUE(is_old || is_new) << f.first
                                  << " is neither as it was nor as "
                                     "it should be: "
                                  << ::testing::PrintToString(f.second);
    if (!is_new) all_new = false;
  }
  for (const auto& f : clean.files)
    if (!r.files.count(f.first)) all_new = false;
  for (const auto& f : s.files)
    if (!r.files.count(f.first) && clean.files.count(f.first))
      ADD_FAILURE() << f.first << " was lost";
  // An old settings file that could not be read or taken over stays where
  // it is and is taken over at the next start; the record meanwhile holds
  // what a run without it leaves.
  auto legacy = s.files.find("VOVIVI.CFG");
  bool legacy_kept = legacy != s.files.end() && r.files.count("VOVIVI.CFG") &&
                     r.files.at("VOVIVI.CFG") == legacy->second;
  if (!all_new && !legacy_kept) {
    EXPECT_TRUE(reported(r)) << "a failure went unreported";
    // A command that did not do all of its work says so by its status.
    if (!s.command.empty()) {
      EXPECT_NE(r.outcome.exit_status, 0) << r.out;
    }
  }
}

class FaultMatrix : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrix, EachOperationFailingInTurn) {
  const Scenario& s = GetParam();
  RunResult clean = run(s, [](FakeFileSystem&) {});
  RunResult without_legacy = run_without_legacy(s);
  ASSERT_EQ(clean.out.find("Could not ") != std::string::npos,
            static_cast<bool>(s.plant));
  const std::pair<Op, const char*> ops[] = {
      {Op::kOpen, "open"},         {Op::kRead, "read"},
      {Op::kWrite, "write"},       {Op::kSize, "size"},
      {Op::kSync, "sync"},         {Op::kSyncDir, "sync_dir"},
      {Op::kClose, "close"},       {Op::kRemove, "delete"},
      {Op::kTruncate, "truncate"}, {Op::kList, "list"},
      {Op::kLock, "lock"},         {Op::kStatHandle, "fstat"},
      {Op::kMayWrite, "read-only"}};
  int runs = 0;
  for (const auto& op : ops) {
    for (int nth = 1; nth < 100; ++nth) {
      RunResult r = run(s, [&](FakeFileSystem& fs) { fs.fail(op.first, nth); });
      if (!r.faulted) break;
      ++runs;
      check(s, clean, without_legacy, r,
            std::string(op.second) + " #" + std::to_string(nth));
    }
  }
  EXPECT_GT(runs, 0);
  RecordProperty("faulted_runs", runs);  // for the figures in fuzz/README.md
}

TEST_P(FaultMatrix, DiskFullAtEveryByte) {
  const Scenario& s = GetParam();
  RunResult clean = run(s, [](FakeFileSystem&) {});
  RunResult without_legacy = run_without_legacy(s);
  long space = 0;
  for (;; ++space) {
    RunResult r = run(s, [&](FakeFileSystem& fs) { fs.space_left = space; });
    if (r.files == clean.files && r.out == clean.out) break;  // enough room
    check(s, clean, without_legacy, r, "space " + std::to_string(space));
    ASSERT_LT(space, 10000);
  }
  // The runs that ran short of space, for the figures in fuzz/README.md.
  RecordProperty("disk_full_runs", static_cast<int>(space));
}

INSTANTIATE_TEST_SUITE_P(WritePaths, FaultMatrix,
                         ::testing::ValuesIn(kScenarios), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
