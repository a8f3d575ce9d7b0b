// The real binary stopped at every single call through which an operation
// changes a file (program/kill_shim/, preloaded): killed there, or the
// call failing with EIO or ENOSPC. After the next start, which settles
// what an interrupted change left, the game directory must hold exactly
// what it held before the operation or exactly what a whole run of it
// leaves, all its files together, with no rollback file and no file the
// operation made left behind. A run that fails must say so; one that
// reports success must have done the whole operation. The game appends
// its daily line to LOGNOW.TXT whenever no lock holds it, also right
// after a kill; the next start keeps that line, at the end, and settles
// the file all the same.
//
// Every point is tried and every failing one is listed, with how the
// directory differs, so that the whole picture of an operation shows in
// one run. By hand, one point of an operation:
//
//   LD_PRELOAD=build/tests/libtkcfg_kill_shim.so TKSHIM_KILL_AT=12
//     build/tkcfg install
//   printf '        q        ' | build/tkcfg    # the next start
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "config/configrec.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::ScratchDir;
using Files = std::map<std::string, std::string>;

// What the game writes to its daily news once the lock is free.
const char kGameLine[] = "A line the game wrote\r\n";
// Keys for the menus: a space answers each pause that a message makes
// and is ignored at a menu; Quit then saves, and may pause once more.
std::string menu_keys(const std::string& keys) {
  const std::string pauses(8, ' ');
  return keys + pauses + "q" + pauses;
}

std::string record(int16_t added) {
  configrec c = test::creation_record();
  c.add_path = 1;
  c.added = added;
  return test::image_of(c);
}

const char kOtherEntry[] = "C:\\LORD\\OTHER\\GAME.EXE *\r\n`2Other\r\n";
const char kOurEntry[] =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
const char kThirdEntry[] = "C:\\LORD\\THIRD\\X.EXE *\r\n`2Third\r\n";

Files host_files() {
  return {{"3RDPARTY.DAT", kOtherEntry},
          {"LOGNOW.TXT", "Old news\r\n"},
          {"BAR.TXT", "  `%Old Man:\r\n  `0Hello.\r\n"},
          {kConfigFileName, record(0)}};
}

Files installed() {
  return {{"3RDPARTY.DAT", std::string(kOtherEntry) + kOurEntry + kThirdEntry},
          {kConfigFileName, record(1)}};
}

// One operation of the program: a command, or keys for the menus.
struct Operation {
  const char* name;
  Files before;
  std::vector<std::string> args;  // empty: the menus
  std::string keys;
  // The next start takes over what a failed run left waiting (the
  // import), so after it the operation is whole whatever the run did.
  bool redone_by_next_start = false;
  bool changes_news = false;  // the game's line is appended after a kill
  // The menus save the record at Quit, an operation of its own: a run
  // stopped in between leaves the host files new and the record old, and
  // the flag follows the list at the next A or U.
  bool record_saved_apart = false;
};

std::vector<Operation> operations() {
  std::vector<Operation> ops;
  ops.push_back({"install_into_host_files", host_files(), {"install"}, ""});
  ops.back().changes_news = true;
  ops.push_back({"install_making_host_files",
                 {{kConfigFileName, record(0)}},
                 {"install"},
                 ""});
  ops.back().changes_news = true;
  ops.push_back({"remove", installed(), {"remove"}, ""});
  ops.push_back({"set",
                 {{kConfigFileName, record(0)}},
                 {"set", "lord_dir=D:\\GAMES\\", "fairy_cost=20000"},
                 ""});
  ops.push_back({"import",
                 {{kConfigFileName, record(0)},
                  {"VOVIVI.CFG", "1\r\n\r\n1\r\nD:\\LORD\\\r\n"}},
                 {},
                 menu_keys("")});
  ops.back().redone_by_next_start = true;
  ops.push_back({"menu_a", host_files(), {}, menu_keys("a")});
  ops.back().changes_news = true;
  ops.back().record_saved_apart = true;
  ops.push_back({"menu_u", installed(), {}, menu_keys("u3\r")});
  ops.back().record_saved_apart = true;
  return ops;
}

enum class Mode { kKill, kKillThenAppend, kFailIo, kFailNoSpace };

struct SweepCase {
  Operation op;
  Mode mode;
  const char* mode_name;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.op.name << "/" << c.mode_name;
}

std::vector<SweepCase> cases() {
  const std::pair<Mode, const char*> modes[] = {
      {Mode::kKill, "kill"},
      {Mode::kKillThenAppend, "kill_then_game_line"},
      {Mode::kFailIo, "eio"},
      {Mode::kFailNoSpace, "enospc"}};
  std::vector<SweepCase> out;
  for (const Operation& op : operations())
    for (const auto& m : modes)
      if (m.first != Mode::kKillThenAppend || op.changes_news)
        out.push_back({op, m.first, m.second});
  return out;
}

// --- running ------------------------------------------------------------

test::PipeResult run(const ScratchDir& dir, const Operation& op,
                     const std::vector<std::string>& shim_env) {
  test::ChildProgram c = test::tkcfg_in(dir);
  c.argv = {c.binary};
  c.argv.insert(c.argv.end(), op.args.begin(), op.args.end());
  if (!shim_env.empty()) c.env.emplace_back("LD_PRELOAD=" TKCFG_KILL_SHIM);
  c.env.insert(c.env.end(), shim_env.begin(), shim_env.end());
  return test::run_with_pipes(c, op.keys);
}

// The next start: the menus' start-up, and Quit, which writes nothing
// with the record unchanged.
test::PipeResult next_start(const ScratchDir& dir) {
  Operation start{"next start", {}, {}, menu_keys("")};
  return run(dir, start, {});
}

void lay_out(const ScratchDir& dir, const Files& files) {
  for (const auto& f : files) dir.put(f.first, f.second);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The calls of a whole run, as the shim logged them: "pwrite LOGNOW.TXT",
// the directory's own sync as "fsync .".
std::vector<std::string> call_names(const std::string& log,
                                    const std::string& dir) {
  std::vector<std::string> names;
  std::istringstream in(log);
  std::string number, call, what;
  while (in >> number >> call) {
    std::getline(in, what);
    if (!what.empty() && what[0] == ' ') what.erase(0, 1);
    if (what == dir)
      what = ".";
    else if (what.rfind(dir + "/", 0) == 0)
      what.erase(0, dir.size() + 1);
    names.push_back(call + " " + what);
  }
  return names;
}

// --- judging ------------------------------------------------------------

// How `now` differs from `expected`, a file a clause: "BAR.TXT missing",
// "LOGNOW.TXT.rollback left behind", "3RDPARTY.DAT (85 bytes, not 35)",
// "TKL-CFG.DAT (from byte 6)".
std::string differences(const Files& now, const Files& expected) {
  std::string out;
  auto add = [&out](const std::string& clause) {
    out += (out.empty() ? "" : ", ") + clause;
  };
  for (const auto& f : expected) {
    const auto it = now.find(f.first);
    if (it == now.end()) {
      add(f.first + " missing");
    } else if (it->second.size() != f.second.size()) {
      add(f.first + " (" + std::to_string(it->second.size()) + " bytes, not " +
          std::to_string(f.second.size()) + ")");
    } else if (it->second != f.second) {
      size_t at = 0;
      while (it->second[at] == f.second[at]) ++at;
      add(f.first + " (from byte " + std::to_string(at) + ")");
    }
  }
  for (const auto& f : now)
    if (expected.count(f.first) == 0) add(f.first + " left behind");
  return out;
}

// "old", "new", or "neither" and how it differs from each, as allowed.
struct Verdict {
  bool ok;
  std::string words;
};

Verdict judge(const Files& now, const Files& old_files, const Files& new_files,
              bool old_allowed, bool new_allowed) {
  if (now == old_files)
    return {old_allowed, old_allowed ? "old" : "old, where new was due"};
  if (now == new_files)
    return {new_allowed, new_allowed ? "new" : "new, where old was due"};
  return {false, "neither: old but " + differences(now, old_files) +
                     "; new but " + differences(now, new_files)};
}

// The same files with the game's line appended to the news, as the game
// appends it (making the file when there is none).
Files with_game_line(Files files) {
  files["LOGNOW.TXT"] += kGameLine;
  return files;
}

bool has_rollback_file(const Files& files) {
  for (const auto& f : files)
    if (f.first.size() > 9 &&
        f.first.compare(f.first.size() - 9, 9, ".rollback") == 0)
      return true;
  return false;
}

// --- the sweep ------------------------------------------------------------

class KillSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
#if defined(TKCFG_SANITIZED)
    GTEST_SKIP() << "a sanitized binary takes no preloaded library before "
                    "its own run-time";
#elif !defined(__linux__)
    GTEST_SKIP() << "the shim is built for Linux's LD_PRELOAD only";
#endif
  }

  // The checks of one point; empty when it passed.
  std::string point(const Operation& op, Mode mode, int at) const;

  Files old_files_, new_files_;
};

std::string KillSweep::point(const Operation& op, Mode mode, int at) const {
  ScratchDir dir;
  lay_out(dir, op.before);
  const bool kill = mode == Mode::kKill || mode == Mode::kKillThenAppend;
  const int code = mode == Mode::kFailNoSpace ? ENOSPC : EIO;
  std::vector<std::string> env;
  if (kill) {
    env = {"TKSHIM_KILL_AT=" + std::to_string(at)};
  } else {
    env = {"TKSHIM_FAIL_AT=" + std::to_string(at),
           "TKSHIM_ERRNO=" + std::to_string(code)};
  }
  const test::PipeResult r = run(dir, op, env);
  std::string how;    // what the run came to, for a failing point
  std::string wrong;  // what is wrong with the point
  bool old_allowed = true, new_allowed = true;
  if (kill) {
    if (!test::killed_by(r.status, SIGKILL))
      return "not reached: " + test::describe_status(r.status);
  } else if (WIFSIGNALED(r.status) || r.status == -1) {
    return "the run died: " + test::describe_status(r.status);
  } else {
    // A command tells a failure by its status and on standard error; the
    // menus on the screen, as "Could not ..." (their status is that of the
    // save at Quit). A change made without a rollback file names the
    // reason too, and is no failure.
    const std::string reason = std::strerror(code);
    const bool menus = op.args.empty();
    const std::string told = menus ? r.out + r.err : r.err;
    const bool said = told.find(reason) != std::string::npos;
    const bool failed =
        !test::exited_with(r.status, 0) ||
        (menus && r.out.find("Could not ") != std::string::npos);
    if (failed && !said)
      wrong += test::describe_status(r.status) + " without saying \"" + reason +
               "\"; ";
    // After a failure the operation did not happen, unless the next start
    // takes over what the run left waiting.
    old_allowed = failed && !op.redone_by_next_start;
    new_allowed = !failed || op.redone_by_next_start;
    how = failed ? "said it failed, " : "reported success, ";
  }
  Files old_files = old_files_, new_files = new_files_;
  bool appended = false;
  if (mode == Mode::kKillThenAppend && dir.get("LOGNOW.TXT") != "<missing>") {
    dir.put("LOGNOW.TXT", dir.get("LOGNOW.TXT") + kGameLine);
    old_files = with_game_line(old_files);
    new_files = with_game_line(new_files);
    appended = true;
  }
  const test::PipeResult next = next_start(dir);
  const Files now = dir.snapshot();
  if (!test::exited_with(next.status, 0))
    wrong += "next start " + test::describe_status(next.status) + ": " +
             next.err + "; ";
  if (appended) {
    const std::string news = dir.get("LOGNOW.TXT");
    const std::string line = kGameLine;
    if (news.size() < line.size() ||
        news.compare(news.size() - line.size(), line.size(), line) != 0)
      wrong += "the game's line is not at the end of LOGNOW.TXT; ";
    if (has_rollback_file(now))
      wrong += "the next start refused to settle (a rollback file stays); ";
  }
  Files between = new_files;
  if (op.record_saved_apart)
    between[kConfigFileName] = old_files[kConfigFileName];
  const Verdict v =
      op.record_saved_apart && now == between
          ? Verdict{true, "new, the record old"}
          : judge(now, old_files, new_files, old_allowed, new_allowed);
  if (v.ok && wrong.empty()) return "";
  return how + wrong + v.words;
}

TEST_P(KillSweep, EveryPointLeavesTheDirectoryOldOrNew) {
  const Operation& op = GetParam().op;
  const Mode mode = GetParam().mode;
  const char* mode_name = GetParam().mode_name;
  old_files_ = op.before;

  // A whole run without the shim gives the new state.
  {
    ScratchDir clean;
    lay_out(clean, op.before);
    const test::PipeResult r = run(clean, op, {});
    ASSERT_TRUE(test::exited_with(r.status, 0))
        << test::describe_status(r.status) << r.err;
    new_files_ = clean.snapshot();
  }
  ASSERT_NE(new_files_, old_files_) << "the operation changes nothing";

  // A whole run with the shim, counting: the same state, and the number
  // of points.
  ScratchDir counted, shim_files;
  lay_out(counted, op.before);
  const std::string count_file = shim_files.path() + "/count";
  const std::string log_file = shim_files.path() + "/log";
  const test::PipeResult r =
      run(counted, op,
          {"TKSHIM_COUNT_FILE=" + count_file, "TKSHIM_LOG_FILE=" + log_file});
  const std::string count = file_text(count_file);
  if (count.empty())
    GTEST_SKIP() << "the shim was not loaded (a static binary?)";
  ASSERT_TRUE(test::exited_with(r.status, 0))
      << test::describe_status(r.status) << r.err;
  ASSERT_EQ(counted.snapshot(), new_files_) << "the shim changed the run";
  const int points = std::stoi(count);
  const std::vector<std::string> calls =
      call_names(file_text(log_file), counted.path());
  ASSERT_EQ(calls.size(), static_cast<size_t>(points));

  std::string failures;
  int failed = 0;
  for (int at = 1; at <= points; ++at) {
    const std::string wrong = point(op, mode, at);
    if (wrong.empty()) continue;
    ++failed;
    failures += "  point " + std::to_string(at) + " (" +
                calls[static_cast<size_t>(at - 1)] + "): " + wrong + "\n";
  }
  const std::string summary = std::string(op.name) + ", " + mode_name + ": " +
                              std::to_string(points) + " points, " +
                              std::to_string(failed) + " failing";
  if (failed == 0) std::cout << summary << "\n";
  EXPECT_EQ(failed, 0) << summary << ":\n" << failures;
}

INSTANTIATE_TEST_SUITE_P(Operations, KillSweep, ::testing::ValuesIn(cases()),
                         [](const auto& tp) {
                           return std::string(tp.param.op.name) + "_" +
                                  tp.param.mode_name;
                         });

}  // namespace
}  // namespace tkcfg
