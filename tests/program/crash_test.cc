// Every change of the program stopped after each single write or sync in
// turn, as a kill leaves the files and as a power cut leaves the disk; the
// next start's settling must then find the directory exactly as it was or
// exactly as the change leaves it, with no rollback file left. A program
// that writes after the cut-off never loses its bytes to the settling.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "config/config_file.h"
#include "config/legacy.h"
#include "files/line_table.h"
#include "files/rollback.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "hostfiles/removal.h"
#include "support/change_helpers.h"
#include "support/command_run.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/hostfiles_test_util.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using Files = std::map<std::string, std::string>;
using test::files_of;

// A list of `n` entries, long enough to be written in several pieces.
// The first and the last entry are the Tavern's, for the removals to name.
std::string module_list(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string program = i == 0 || i == n - 1
                                    ? "VOVIVI.EXE"
                                    : "M" + std::to_string(i) + "\\GAME.EXE";
    s +=
        "C:\\LORD\\" + program + " *\r\n`2Module " + std::to_string(i) + "\r\n";
  }
  return s;
}

std::string record_with(const char* lord_dir) {
  configrec c = test::creation_record();
  set_field_text(c.lord_dir, lord_dir);
  return test::image_of(c);
}

// A record that an installation can go by: the host directory entered,
// the module added or not.
std::string installable_record(int16_t added) {
  configrec c = test::creation_record();
  c.add_path = 1;
  c.added = added;
  return test::image_of(c);
}

struct ChangeCase;

// The change a command line makes.
std::function<void(FakeFileSystem& fs)> command(
    const std::vector<std::string>& words) {
  return [words](FakeFileSystem& fs) { test::run_words(fs, words); };
}

struct ChangeCase {
  const char* name;
  Files before;
  std::function<void(FakeFileSystem& fs)> change;
  const char* changed;  // the file another program appends to afterwards
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

// The removal of the entry at `line` of a list of `lines` lines: a key for
// each pause of the listing, then the number.
void remove_entry(FakeFileSystem& fs, int lines, const std::string& line) {
  FakeConsole con(std::string(static_cast<size_t>((lines - 1) / 20), ' ') +
                  line + "\r");
  Term t{con};
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  remove_VOVivi(t, fs, list);
}

std::vector<ChangeCase> cases() {
  std::vector<ChangeCase> out;
  const std::string list = module_list(3000);  // some 110 KB
  out.push_back({"record_save",
                 {{"TKL-CFG.DAT", record_with("C:\\LORD\\") + "TAIL"}},
                 [](FakeFileSystem& fs) {
                   configrec c = test::creation_record();
                   RecordBaseline loaded;
                   std::string err;
                   load_record(fs, &c, &loaded, &err);
                   set_field_text(c.lord_dir, "D:\\GAMES\\LORD\\");
                   save_config(fs, c, &loaded, &err);
                 },
                 "TKL-CFG.DAT"});
  out.push_back({"removal_of_the_first_entry",
                 {{"3RDPARTY.DAT", list}},
                 [](FakeFileSystem& fs) { remove_entry(fs, 6000, "1"); },
                 "3RDPARTY.DAT"});
  out.push_back({"removal_of_the_last_entry",
                 {{"3RDPARTY.DAT", list}},
                 [](FakeFileSystem& fs) { remove_entry(fs, 6000, "5999"); },
                 "3RDPARTY.DAT"});
  out.push_back({"refresh",
                 {{"BAR.TXT", module_list(40)}},
                 [](FakeFileSystem& fs) {
                   FakeConsole con;
                   Term t{con};
                   chat(t, fs);
                 },
                 "BAR.TXT"});
  out.push_back({"refresh_of_a_new_file",
                 {},
                 [](FakeFileSystem& fs) {
                   FakeConsole con;
                   Term t{con};
                   chat(t, fs);
                 },
                 "BAR.TXT"});
  out.push_back({"append_of_the_entry",
                 {{"3RDPARTY.DAT", module_list(2) + "\x1a"}},
                 [](FakeFileSystem& fs) {
                   std::string err;
                   test::add_lines(fs, "3RDPARTY.DAT",
                                   {"C:\\LORD\\VOVIVI.EXE *", "Tavern"}, &err);
                 },
                 "3RDPARTY.DAT"});
  out.push_back(
      {"append_of_the_news",
       {{"LOGNOW.TXT", "Old news\r\n"}},
       [](FakeFileSystem& fs) {
         std::string err;
         test::add_lines(fs, "LOGNOW.TXT", {"News one", "News two"}, &err);
       },
       "LOGNOW.TXT"});
  out.push_back(
      {"append_to_a_new_file",
       {},
       [](FakeFileSystem& fs) {
         std::string err;
         test::add_lines(fs, "LOGNOW.TXT", {"News one", "News two"}, &err);
       },
       "LOGNOW.TXT"});
  const std::string legacy = "1\r\n\r\n1\r\nD:\\LORD\\\r\n";
  configrec imported = test::creation_record();
  imported.added = 1;
  imported.add_path = 1;
  set_field_text(imported.lord_dir, "D:\\LORD\\");
  set_field_text(imported.tk_dir, "");
  imported.old_man_game = 0;
  imported.interest = 0;
  imported.fairy_cost = 0;
  out.push_back(
      {"import",
       {{"TKL-CFG.DAT", record_with("C:\\LORD\\")}, {"VOVIVI.CFG", legacy}},
       [](FakeFileSystem& fs) {
         FakeConsole con;
         Term t{con};
         configrec c{};
         read_in_cfg(t, fs, kLegacyFileName, &c);
       },
       "TKL-CFG.DAT"});
  // Whole operations of several files, as the commands and the menus make
  // them: every file of each together old or new.
  const std::string ready = installable_record(0);
  const Files host = {
      {"3RDPARTY.DAT", "C:\\LORD\\M1\\GAME.EXE *\r\n`2M1\r\n\x1a"},
      {"LOGNOW.TXT", "Old news\r\n"},
      {"BAR.TXT", module_list(12)}};
  Files all = host;
  all["TKL-CFG.DAT"] = ready;
  out.push_back({"install_command", all, command({"install"}), "LOGNOW.TXT"});
  out.push_back({"install_into_a_directory_without_host_files",
                 {{"TKL-CFG.DAT", ready}},
                 command({"install"}),
                 "LOGNOW.TXT"});
  Files menus = host;
  menus["TKL-CFG.DAT"] = ready;
  out.push_back({"install_from_the_menus", menus,
                 [](FakeFileSystem& fs) {
                   FakeConsole con(std::string(8, ' '));
                   Term t{con};
                   configrec c = test::creation_record();
                   c.add_path = 1;
                   install_module(t, fs, &c);
                 },
                 "BAR.TXT"});
  out.push_back({"remove_command",
                 {{"TKL-CFG.DAT", installable_record(1)},
                  {"3RDPARTY.DAT", module_list(40)}},
                 command({"remove"}),
                 "TKL-CFG.DAT"});
  out.push_back({"set_command",
                 {{"TKL-CFG.DAT", ready + "TAIL"}},
                 command({"set", "interest=7"}),
                 "TKL-CFG.DAT"});
  out.push_back({"check_fix_of_a_second_entry",
                 {{"TKL-CFG.DAT", installable_record(1)},
                  {"3RDPARTY.DAT", module_list(40) + module_list(3)},
                  {"LOGNOW.TXT", "Old news\r\n"},
                  {"BAR.TXT", module_list(12)}},
                 command({"check", "--fix"}),
                 "3RDPARTY.DAT"});
  // The last run taken back, and taken back again.
  Files undone = all;
  {
    FakeFileSystem fs;
    for (const auto& f : all) fs.put(f.first, f.second);
    test::run_words(fs, {"install"});
    for (const auto& node : fs.nodes) undone[node.first] = node.second.data;
  }
  out.push_back({"undo", undone, command({"undo"}), "LOGNOW.TXT"});
  return out;
}

// The files in place; the undo record as the program leaves it, readable
// by its owner only.
FakeFileSystem set_up(const ChangeCase& c) {
  FakeFileSystem fs;
  for (const auto& f : c.before)
    fs.put(f.first, f.second, test::is_undo_record(f.first) ? 0600 : 0644);
  return fs;
}

void settle(FakeFileSystem& fs) {
  FakeConsole con(std::string(8, ' '));
  Term t{con};
  settle_changes(t, fs);
}

// The change run whole: how many writes and syncs it makes, and the
// directory it leaves.
struct CleanRun {
  int steps = 0;
  Files after;
};

CleanRun run_clean(const ChangeCase& c) {
  FakeFileSystem clean = set_up(c);
  const int before = clean.changes_made;
  c.change(clean);
  return {clean.changes_made - before, files_of(clean)};
}

// The files of a process that died, as a kill or a power cut leaves them,
// after the next start: old or new.
void expect_settled(FakeFileSystem& fs, bool power_cut, const Files& old_files,
                    const Files& new_files) {
  if (power_cut)
    fs.power_cut();
  else
    fs.kill();
  settle(fs);
  const Files now = files_of(fs);
  EXPECT_TRUE(now == old_files || now == new_files)
      << ::testing::PrintToString(now).substr(0, 600);
}

class CrashAtEveryStep : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CrashAtEveryStep, LeavesTheDirectoryOldOrNew) {
  const ChangeCase& c = GetParam();
  const CleanRun clean = run_clean(c);
  const int steps = clean.steps;
  const Files old_files = files_of(set_up(c));
  const Files new_files = clean.after;
  ASSERT_NE(old_files, new_files);
  ASSERT_GT(steps, 4);
  for (int step = 1; step <= steps; ++step) {
    FakeFileSystem fs = set_up(c);
    fs.crash_at = step;
    EXPECT_THROW(c.change(fs), FakeFileSystem::Crash) << "step " << step;
    for (bool power_cut : {false, true}) {
      SCOPED_TRACE(std::string(power_cut ? "power cut" : "kill") + " at step " +
                   std::to_string(step) + " of " + std::to_string(steps));
      FakeFileSystem after = fs;
      expect_settled(after, power_cut, old_files, new_files);
      EXPECT_EQ(after.open_handles(), 0);
    }
  }
}

// The host game appends its line once the killed run's lock is gone: the
// settling keeps it, after the file's old or new content, and puts the
// other files of the operation back with it.
TEST_P(CrashAtEveryStep, KeepsWhatAnotherProgramWroteAfterwards) {
  const ChangeCase& c = GetParam();
  const CleanRun clean = run_clean(c);
  const int steps = clean.steps;
  const std::string line = "A line the game wrote\r\n";
  Files old_files = files_of(set_up(c)), new_files = clean.after;
  old_files[c.changed] += line;
  new_files[c.changed] += line;
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("kill at step " + std::to_string(step));
    FakeFileSystem fs = set_up(c);
    fs.crash_at = step;
    EXPECT_THROW(c.change(fs), FakeFileSystem::Crash);
    fs.kill();
    if (!fs.has(c.changed)) continue;  // nothing there to append to yet
    fs.nodes[c.changed].data += line;
    settle(fs);
    const Files now = files_of(fs);
    EXPECT_TRUE(now == old_files || now == new_files)
        << ::testing::PrintToString(now).substr(0, 600);
  }
}

// The settling itself stopped after each of its own writes and syncs: the
// start after it still finds the directory old or new.
TEST_P(CrashAtEveryStep, SettlesWhenTheSettlingIsInterruptedToo) {
  const ChangeCase& c = GetParam();
  const CleanRun clean = run_clean(c);
  const int steps = clean.steps;
  const Files old_files = files_of(set_up(c));
  const Files new_files = clean.after;
  for (int step = 1; step <= steps; ++step) {
    FakeFileSystem fs = set_up(c);
    fs.crash_at = step;
    EXPECT_THROW(c.change(fs), FakeFileSystem::Crash);
    fs.kill();
    FakeFileSystem counted = fs;
    const int settle_before = counted.changes_made;
    settle(counted);
    const int settle_steps = counted.changes_made - settle_before;
    for (int again = 1; again < settle_steps; ++again) {
      for (bool power_cut : {false, true}) {
        SCOPED_TRACE("step " + std::to_string(step) + ", settling stopped at " +
                     std::to_string(again) +
                     (power_cut ? " by a power cut" : ""));
        FakeFileSystem after = fs;
        after.crash_at = again;
        EXPECT_THROW(settle(after), FakeFileSystem::Crash);
        expect_settled(after, power_cut, old_files, new_files);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, CrashAtEveryStep,
                         ::testing::ValuesIn(cases()), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
