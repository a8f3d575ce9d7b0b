// tkcfg undo: the last run that changed files taken back, every file of it
// together, and taken back again by a second undo; lines the game appended
// since survive both; a file changed otherwise, or an undo record that is
// not the run's own, makes it refuse and change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/session.h"
#include "config/program_files.h"
#include "support/command_run.h"
#include "support/dry_run_check.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/hostfiles_test_util.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using Files = std::map<std::string, std::string>;
using test::files_of;

// A record the installation can go by, the module added or not.
std::string record(int16_t added) {
  configrec c = test::creation_record();
  c.add_path = 1;
  c.added = added;
  return test::image_of(c) + "TAIL";
}

const char kList[] = "C:\\LORD\\M1\\GAME.EXE *\r\n`2M1\r\n";
const char kListed[] =
    "C:\\LORD\\M1\\GAME.EXE *\r\n`2M1\r\nC:\\LORD\\VOVIVI.EXE *\r\nTavern\r\n";

Files host_files(int16_t added) {
  return {{"TKL-CFG.DAT", record(added)},
          {"3RDPARTY.DAT", added ? kListed : kList},
          {"LOGNOW.TXT", "Old news\r\n"},
          {"BAR.TXT", "talk 1\r\ntalk 2\r\n"}};
}

void put_all(FakeFileSystem& fs, const Files& files) {
  for (const auto& f : files) fs.put(f.first, f.second);
}

// The menus from start to Q, on `keys`.
void menus(FakeFileSystem& fs, const std::string& keys) {
  FakeConsole con(keys);
  tkcfg_main(con, fs);
}

struct UndoCase {
  const char* name;
  Files before;
  std::function<void(FakeFileSystem&)> run;
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

std::function<void(FakeFileSystem&)> command(
    const std::vector<std::string>& words) {
  return [words](FakeFileSystem& fs) {
    ASSERT_EQ(test::run_words(fs, words).status, 0);
  };
}

std::vector<UndoCase> undo_cases() {
  return {
      {"set", {{"TKL-CFG.DAT", record(0)}}, command({"set", "interest=9"})},
      {"install", host_files(0), command({"install"})},
      {"install_into_a_directory_without_host_files",
       {{"TKL-CFG.DAT", record(0)}},
       command({"install"})},
      {"remove", host_files(1), command({"remove"})},
      {"check_fix",
       {{"TKL-CFG.DAT", record(1)},
        {"3RDPARTY.DAT",
         std::string(kListed) + "C:\\LORD\\VOVIVI.EXE *\r\nT\r\n"},
        {"LOGNOW.TXT", "Old news\n"},
        {"BAR.TXT", "talk\r\n"}},
       command({"check", "--fix"})},
      // Two operations in one run: the import at its start, then the save.
      {"import_and_set",
       {{"TKL-CFG.DAT", record(0)},
        {"VOVIVI.CFG", "1\r\n\r\n1\r\nD:\\LORD\\\r\n"}},
       command({"set", "interest=9"})},
      // A, then the removal of the entry A made (line 3), then Q: one run.
      {"menu_session", host_files(0),
       [](FakeFileSystem& fs) {
         menus(fs, std::string("a") + std::string(8, ' ') + "u3\r" +
                       std::string(8, ' ') + "q" + std::string(8, ' '));
       }},
  };
}

class UndoRun : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoRun, GivesBackTheOldDirectoryAndASecondUndoTheNewOne) {
  const UndoCase& c = GetParam();
  FakeFileSystem fs;
  put_all(fs, c.before);
  c.run(fs);
  const Files after = files_of(fs);
  ASSERT_NE(after, c.before);
  ASSERT_TRUE(fs.has(kUndoFileName));
  test::CommandResult r = test::run_words(fs, {"undo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_of(fs), c.before);
  r = test::run_words(fs, {"undo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_of(fs), after);
  EXPECT_FALSE(fs.has(kRollbackFileName));
  EXPECT_EQ(fs.open_handles(), 0);
}

// The game's lines appended after the run, and after the undo, stay at
// the end of their files through both.
TEST_P(UndoRun, KeepsLinesTheGameAppendedSince) {
  const UndoCase& c = GetParam();
  FakeFileSystem fs;
  put_all(fs, c.before);
  c.run(fs);
  Files before = c.before, after = files_of(fs);
  const std::string line = "A line the game wrote\r\n";
  if (!fs.has("LOGNOW.TXT")) return;  // a run that leaves no news
  fs.nodes["LOGNOW.TXT"].data += line;
  before["LOGNOW.TXT"] += line;
  after["LOGNOW.TXT"] += line;
  ASSERT_EQ(test::run_words(fs, {"undo"}).status, 0);
  EXPECT_EQ(files_of(fs), before);
  fs.nodes["LOGNOW.TXT"].data += line;
  after["LOGNOW.TXT"] += line;
  ASSERT_EQ(test::run_words(fs, {"undo"}).status, 0);
  EXPECT_EQ(files_of(fs), after);
}

// undo --dry-run: nothing written, the record kept, and the diff it prints
// makes of the files what undo would.
TEST_P(UndoRun, DryRunPrintsWhatItWouldPutBack) {
  const UndoCase& c = GetParam();
  FakeFileSystem fs;
  put_all(fs, c.before);
  c.run(fs);
  const Files after = files_of(fs);
  const std::string record_of_run = fs.data(kUndoFileName);
  const int changes = fs.changes_made;
  const test::CommandResult r = test::run_words(fs, {"undo", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_of(fs), after);
  EXPECT_EQ(fs.data(kUndoFileName), record_of_run);
  EXPECT_EQ(fs.changes_made, changes);
  EXPECT_EQ(fs.open_handles(), 0);
  Files got;
  std::string shown, why;
  ASSERT_TRUE(test::apply_dry_run(after, r.out, &got, &shown, &why))
      << why << r.out;
  EXPECT_EQ(got, test::host_files(c.before)) << r.out;
  EXPECT_EQ(shown, test::shown_record(c.before)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, UndoRun, ::testing::ValuesIn(undo_cases()),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// An installation to take back, as the start of each refusal.
FakeFileSystem installed() {
  FakeFileSystem fs;
  put_all(fs, host_files(0));
  EXPECT_EQ(test::run_words(fs, {"install"}).status, 0);
  return fs;
}

TEST(Undo, RefusesWhenAFileChangedOtherwiseAndChangesNothing) {
  FakeFileSystem fs = installed();
  std::string& list = fs.nodes["3RDPARTY.DAT"].data;
  list[list.find("VOVIVI")] = 'W';  // the entry the run wrote is not there
  const auto nodes = fs.nodes;
  const test::CommandResult r = test::run_words(fs, {"undo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tkcfg: 3RDPARTY.DAT changed since the run that undo would take "
            "back; nothing was changed\n");
  for (const auto& n : nodes) EXPECT_EQ(fs.data(n.first), n.second.data);
  EXPECT_EQ(fs.names().size(), nodes.size());
}

TEST(Undo, WithoutAnUndoRecordThereIsNothingToUndo) {
  FakeFileSystem fs;
  put_all(fs, host_files(0));
  const test::CommandResult r = test::run_words(fs, {"undo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tkcfg: there is nothing to undo: no run that changed files left "
            "TKCFG.undo\n");
  EXPECT_EQ(files_of(fs), host_files(0));
}

// A run that changes nothing leaves the record of the last one that did.
TEST(Undo, ARunThatChangesNothingLeavesTheRecord) {
  FakeFileSystem fs = installed();
  const std::string kept = fs.data(kUndoFileName);
  EXPECT_EQ(test::run_words(fs, {"set", "interest=4"}).status, 0);
  menus(fs, "q" + std::string(8, ' '));
  EXPECT_EQ(fs.data(kUndoFileName), kept);
  EXPECT_EQ(test::run_words(fs, {"undo"}).status, 0);
  EXPECT_EQ(files_of(fs), host_files(0));
}

// A run that changed a file without a rollback file cannot be taken back:
// no record is left, not even the one of the run before.
TEST(Undo, ARunWithoutARollbackFileLeavesNoRecord) {
  FakeFileSystem fs = installed();
  fs.fail(FakeFileSystem::Op::kOpen, 1, "No space left on device",
          kRollbackFileName);
  EXPECT_EQ(test::run_words(fs, {"set", "interest=9"}).status, 0);
  EXPECT_FALSE(fs.has(kUndoFileName));
  EXPECT_EQ(test::run_words(fs, {"undo"}).status, 1);
}

// What others may leave under the undo record's name is never applied.
struct PlantedUndo {
  const char* name;
  void (*plant)(FakeFileSystem& fs);
  const char* reason;
};

void PrintTo(const PlantedUndo& c, std::ostream* os) { *os << c.name; }

const PlantedUndo kPlanted[] = {
    {"another_users",
     [](FakeFileSystem& fs) { fs.nodes[kUndoFileName].uid = 65534; },
     "it belongs to another user"},
    {"readable_by_others",
     [](FakeFileSystem& fs) { fs.nodes[kUndoFileName].mode = 0644; },
     "other users have permissions on it"},
    {"two_links", [](FakeFileSystem& fs) { fs.nodes[kUndoFileName].links = 2; },
     "it has more than one link"},
    {"a_link",
     [](FakeFileSystem& fs) {
       fs.move(kUndoFileName, "elsewhere");
       fs.symlink(kUndoFileName, "elsewhere");
     },
     "it is a symbolic link"},
    {"not_a_record",
     [](FakeFileSystem& fs) { fs.nodes[kUndoFileName].data = "notes\r\n"; },
     "it is not a rollback file"},
};

class UndoUntrusted : public ::testing::TestWithParam<PlantedUndo> {};

TEST_P(UndoUntrusted, IsNeverApplied) {
  FakeFileSystem fs = installed();
  GetParam().plant(fs);
  const Files files = files_of(fs);
  const test::CommandResult r = test::run_words(fs, {"undo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("tkcfg: TKCFG.undo was left as it is: ") +
                       GetParam().reason +
                       "; it is never applied: look at it and remove it\n");
  EXPECT_EQ(files_of(fs), files);
}

INSTANTIATE_TEST_SUITE_P(Planted, UndoUntrusted, ::testing::ValuesIn(kPlanted),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// check names an undo record that is not ours (an error) and one whose
// files changed since (a note, no problem).
TEST(UndoCheck, NamesARecordNotOursAndOneOfNoUseAnyMore) {
  FakeFileSystem fs = installed();
  test::CommandResult r = test::run_words(fs, {"check"});
  EXPECT_EQ(r.out.find("TKCFG.undo"), std::string::npos) << r.out;
  std::string& list = fs.nodes["3RDPARTY.DAT"].data;
  list[list.find("VOVIVI")] = 'W';
  r = test::run_words(fs, {"check"});
  EXPECT_NE(r.out.find("TKCFG.undo: note: 3RDPARTY.DAT changed since the last "
                       "run that changed files: `tkcfg undo` would refuse to "
                       "take that run back\n"),
            std::string::npos)
      << r.out;
  fs.nodes[kUndoFileName].uid = 65534;
  r = test::run_words(fs, {"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("TKCFG.undo: error: it belongs to another user, so it "
                       "is not this program's: `tkcfg undo` never applies "
                       "it; look at it and remove it\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace tkcfg
