// --dry-run: the exact diff and JSON a dry run prints, what its start-up
// says it would do, and the files left as they were. (Every case of the
// commands' table is run with --dry-run too, in commands_test.cc.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/acting_user.h"
#include "app/commands/commands.h"
#include "app/options.h"
#include "support/command_run.h"
#include "support/dry_run_check.h"
#include "support/fake_fs.h"
#include "support/hostfiles_test_util.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::creation_record;
using test::crlf;
using test::Files;
using test::files_of;
using test::image_of;
using Result = test::CommandResult;

// Two CR LF lines that make up one entry. The tests join it to kOther on either side: kEntry +
// kOther puts it first, kOther + kEntry puts it last, where an install appends it.
const std::string kEntry =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
// An entry of another program, in the same two-line form, which must come through an install or a
// removal byte for byte.
const std::string kOther = "OTHER.EXE *\r\nOther\r\n";

// The record of a run that set the host directory.
configrec entered(int16_t added) {
  // Starts from the record as first created and changes two fields only. Without them an install
  // is refused because the host directory is not set, which ARefusalIsTheRunsOwn relies on by
  // using the bare creation_record().
  configrec c = creation_record();
  c.add_path = 1;
  c.added = added;
  return c;
}
// The two images differ in `added` alone, 0 before an install and 1 after it, so a dry run that
// goes from one to the other has exactly the one-line change of kAddedHunk.
const std::string kEntered = image_of(entered(0));
const std::string kAdded = image_of(entered(1));

// The record's lines as `show` prints them, from `added` on, in a hunk.
const char kAddedHunk[] =
    "--- TKL-CFG.DAT\n"
    "+++ TKL-CFG.DAT\n"
    "@@ -1,7 +1,7 @@\n"
    " day=0\n"
    " firstrun=0\n"
    " tot_days=0\n"
    "-added=0\n"
    "+added=1\n"
    " add_path=1\n"
    " old_man_game=2\n"
    " arena_o_power=0\n";

// Sets up the starting files through put(), which must not count in changes_made, since
// expect_untouched later wants that count to be 0.
void put_all(FakeFileSystem& fs, const Files& files) {
  for (const auto& f : files) fs.put(f.first, f.second);
}

// GoogleTest builds a new fixture for each test, so `fs` starts empty every time, while several
// run() calls within one test share it and see what the earlier ones left.
struct DryRunFixture : ::testing::Test {
  FakeFileSystem fs;
  Result run(const std::vector<std::string>& args) {
    return test::run_words(fs, args);
  }
  // Nothing was written, made or removed, and every handle is closed.
  void expect_untouched(const Files& before) const {
    EXPECT_EQ(files_of(fs), before);
    // Equal contents are not enough: a file written and then put back would pass the comparison
    // above, but it would still raise this count.
    EXPECT_EQ(fs.changes_made, 0);
    EXPECT_EQ(fs.open_handles(), 0);
  }
};

TEST_F(DryRunFixture, InstallPrintsTheDiffOfEachFileTheRecordLast) {
  const Files before = {{"TKL-CFG.DAT", kEntered},
                        {"3RDPARTY.DAT", kOther},
                        {"LOGNOW.TXT", "old news\r\n"}};
  put_all(fs, before);
  const Result r = run({"install", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The hunk counts follow from the texts: 3RDPARTY.DAT goes from 2 lines to 2 + 2 = 4, LOGNOW.TXT
  // from 1 to 3, and the missing BAR.TXT from 0 to 14 blank lines and 4 of talk, 18. The diff's
  // own lines end in LF while the files' lines keep their CR. The first literal is made a
  // std::string so that + can join the rest.
  EXPECT_EQ(r.out,
            std::string("--- 3RDPARTY.DAT\n"
                        "+++ 3RDPARTY.DAT\n"
                        "@@ -1,2 +1,4 @@\n"
                        " OTHER.EXE *\r\n"
                        " Other\r\n"
                        "+C:\\LORD\\VOVIVI.EXE *\r\n"
                        "+`2The `$Tamberlyn`2 Tavern\r\n"
                        "--- LOGNOW.TXT\n"
                        "+++ LOGNOW.TXT\n"
                        "@@ -1 +1,3 @@\n"
                        " old news\r\n"
                        "+`2       The `%Tamberlyn Tavern`2 is `@Open`2 for "
                        "business!\r\n"
                        "+`.                                "
                        "`2-`0=`2-`0=`2-`0=`2-\r\n"
                        "--- /dev/null\n"
                        "+++ BAR.TXT\n"
                        "@@ -0,0 +1,18 @@\n") +
                "+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n+\r\n"
                "+\r\n+\r\n"
                "+  `%Old Man:\r\n"
                "+  `0I found a new Tavern when I was lost in the woods.\r\n"
                "+  `%Old Lady:\r\n"
                "+  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n" +
                kAddedHunk);
  expect_untouched(before);
}

TEST_F(DryRunFixture, RemoveAsJson) {
  // The entry stands first here, so the removal has to cut it out of the front and keep what
  // follows it.
  const Files before = {{"TKL-CFG.DAT", kAdded},
                        {"3RDPARTY.DAT", kEntry + kOther}};
  put_all(fs, before);
  const Result r = run({"remove", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // nlohmann::json sorts an object's keys when it parses, so the order in which they were printed
  // is lost here and is checked on the raw text further down.
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // An assertion that ends the test, because indexing a const array past its end is undefined.
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0], nlohmann::json({{"file", "3RDPARTY.DAT"},
                                  {"action", "change"},
                                  {"before", kEntry + kOther},
                                  {"after", kOther}}));
  EXPECT_EQ(j[1].at("file"), "TKL-CFG.DAT");
  EXPECT_EQ(j[1].at("action"), "change");
  // The record as `show --json` gives it, before and after.
  nlohmann::json before_record =
      nlohmann::json::parse(test::run_words(fs, {"-q", "show", "--json"}).out);
  EXPECT_EQ(j[1].at("before"), before_record);
  before_record["added"] = 0;
  EXPECT_EQ(j[1].at("after"), before_record);
  // The keys in their order, as one line.
  EXPECT_EQ(r.out.rfind("[{\"file\":\"3RDPARTY.DAT\",\"action\":\"change\","
                        "\"before\":",
                        0),
            0u);
  expect_untouched(before);
}

TEST_F(DryRunFixture, JsonTextsAreUtf8AndAMissingSideIsNull) {
  // The byte 0x84 alone is not valid UTF-8, so it has to be converted before it can stand in JSON.
  // LOGNOW.TXT and BAR.TXT are absent and would be made, which gives four elements with the record
  // last, at index 3.
  put_all(fs, {{"TKL-CFG.DAT", kEntered}, {"3RDPARTY.DAT", "\x84\r\n"}});
  const Result r = run({"install", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].at("before"), "\xc3\xa4\r\n");  // CP437 0x84, a umlaut
  EXPECT_EQ(j[1].at("file"), "LOGNOW.TXT");
  EXPECT_EQ(j[1].at("action"), "create");
  // at() throws when a key is absent, so this proves that "before" is present with the value null
  // and not left out.
  EXPECT_TRUE(j[1].at("before").is_null());
  EXPECT_EQ(j[3].at("after").at("added"), 1);
}

TEST_F(DryRunFixture, NothingToChangeIsNothingPrinted) {
  // The state after an install: `added` is 1 and the entry is in place. LOGNOW.TXT and BAR.TXT are
  // absent, yet neither command may offer to make them.
  const Files installed = {{"TKL-CFG.DAT", kAdded},
                           {"3RDPARTY.DAT", kOther + kEntry}};
  put_all(fs, installed);
  // The first list names its type so that the bare lists after it can be deduced. The value 4 is
  // what `interest` already holds, so setting it changes nothing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"install", "--dry-run"},
        {"set", "--dry-run", "interest=4"},
        {"-q", "check", "--fix", "--dry-run"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
  // With no changes the diff is empty text, but JSON output is still an empty array, so a reader
  // can always parse it.
  EXPECT_EQ(run({"install", "--dry-run", "--json"}).out, "[]\n");
  expect_untouched(installed);
}

TEST_F(DryRunFixture, ARefusalIsTheRunsOwn) {
  put_all(fs, {{"TKL-CFG.DAT", image_of(creation_record())}});
  const Result r = run({"install", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tkcfg: the host directory is not set; run tkcfg set "
            "'lord_dir=C:\\LORD\\'\n");
}

TEST_F(DryRunFixture, AFirstRunSaysTheRecordWouldBeCreated) {
  const Result r = run({"set", "--dry-run", "fairy_cost=5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tkcfg: there is no TKL-CFG.DAT; it would be created\n");
  // rfind() with position 0 can match only at the very start, so a result of 0 means "begins with"
  // and anything else is npos. A record that does not exist yet shows all its 18 lines as added.
  EXPECT_EQ(
      r.out.rfind("--- /dev/null\n+++ TKL-CFG.DAT\n@@ -0,0 +1,18 @@\n+day=0\n",
                  0),
      0u);
  EXPECT_NE(r.out.find("\n+fairy_cost=5\n"), std::string::npos);
  EXPECT_TRUE(fs.names().empty());
  EXPECT_EQ(fs.changes_made, 0);
}

// An old VOVIVI.CFG is taken over first: the diff holds the import and the
// command's own change, as the two operations of a run would leave them.
TEST_F(DryRunFixture, TheImportShowsInTheDiff) {
  // Fourteen lines, the empty ones included, which is the count in the deletion hunk `-1,14 +0,0`
  // looked for at the end.
  const std::string legacy =
      crlf({"0", "", "1", "D:\\GAME\\", "", "", "", "D:\\GAME\\TK\\", "", "",
            "3", "4", "5", "600"});
  const Files before = {{"TKL-CFG.DAT", kEntered}, {"VOVIVI.CFG", legacy}};
  put_all(fs, before);
  const Result dry = run({"set", "--dry-run", "interest=9"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err,
            "tkcfg: VOVIVI.CFG: its settings would be taken over into "
            "TKL-CFG.DAT and VOVIVI.CFG deleted first; the diff shows both\n");
  expect_untouched(before);

  // The same command is run for real on a second file system with the same start, and its result
  // is the measure for the dry run's diff.
  FakeFileSystem real;
  put_all(real, before);
  ASSERT_EQ(test::run_words(real, {"set", "interest=9"}).status, 0);
  Files got;
  std::string record, why;
  // Applies the printed diff to the starting files. The record comes back apart, as text, because
  // the diff holds its lines as `show` prints them and not its bytes.
  ASSERT_TRUE(test::apply_dry_run(before, dry.out, &got, &record, &why))
      << why << dry.out;
  EXPECT_EQ(got, test::host_files(files_of(real)));
  EXPECT_EQ(record, test::shown_record(files_of(real)));
  EXPECT_NE(dry.out.find("--- VOVIVI.CFG\n+++ /dev/null\n@@ -1,14 +0,0 @@\n"),
            std::string::npos);
}

TEST_F(DryRunFixture, AnInterruptedChangeIsNamedNotSettled) {
  const Files before = {{"TKL-CFG.DAT", kEntered},
                        {"BAR.TXT", "x\r\n"},
                        {"BAR.TXT.rollback", "TKRB"},
                        {"TKCFG.rollback", "TKRB"}};
  put_all(fs, before);
  // Rollback files as the program makes them: its user's alone.
  fs.nodes["BAR.TXT.rollback"].mode = 0600;
  fs.nodes["TKCFG.rollback"].mode = 0600;
  const Result r = run({"set", "--dry-run", "interest=5"});
  EXPECT_EQ(r.status, 0);
  // The notes go to standard error and the status stays 0, so standard output holds nothing but
  // the diff.
  EXPECT_EQ(r.err,
            "tkcfg: TKCFG.rollback: an interrupted change to the program's "
            "files would be settled first; the diff shows the files as they "
            "are now\n"
            "tkcfg: BAR.TXT.rollback: an interrupted change to BAR.TXT would "
            "be settled first; the diff shows the files as they are now\n");
  // The change is worked out from the record as it stands, 4 to 5, with neither rollback file
  // applied.
  EXPECT_NE(r.out.find("\n-interest=4\n+interest=5\n"), std::string::npos);
  expect_untouched(before);
  // The rollback files are still there, so it is -q alone that silences the notes.
  EXPECT_EQ(run({"-q", "set", "--dry-run", "interest=5"}).err, "");
}

// A file under the operations' rollback file's name that is not the
// program's is left as it is, and keeps every change from being made: the
// dry run fails as the run does, with its words.
TEST_F(DryRunFixture, ARollbackFileNotOursFailsAsTheRunFails) {
  for (const bool dry : {true, false}) {
    FakeFileSystem files;
    files.put("TKL-CFG.DAT", kEntered);
    // The mode is 0600, as for the rollback files in the test before, so it is the content that
    // gets this file refused.
    files.put("TKCFG.rollback", "garbage", 0600);
    std::vector<std::string> args = {"set", "interest=7"};
    // The two passes differ in this word only, and each has a file system of its own, so the real
    // run cannot affect the other.
    if (dry) args.emplace_back("--dry-run");
    const Result r = test::run_words(files, args);
    EXPECT_EQ(r.status, 1) << dry;
    EXPECT_EQ(r.out, "") << dry;
    EXPECT_EQ(r.err,
              "tkcfg: TKCFG.rollback was left as it is: it is not a rollback "
              "file; TKCFG.rollback is not changed while it is there: look at "
              "it and remove it\n"
              "tkcfg: could not save the settings to TKL-CFG.DAT: "
              "TKCFG.rollback was left as it is: it is not a rollback file\n")
        << dry;
    EXPECT_EQ(files.data("TKL-CFG.DAT"), kEntered);
  }
}

// Standard output on a terminal: the files' control bytes are shown as
// `show` shows them, never sent; elsewhere they are the bytes, for patch.
TEST_F(DryRunFixture, ATerminalIsShownTheBytesNotSentThem) {
  put_all(fs, {{"TKL-CFG.DAT", kEntered},
               {"3RDPARTY.DAT", kOther},
               {"BAR.TXT", "\x1b]0;owned\x07\r\n"}});
  const char* argv[] = {"tkcfg", "install", "--dry-run", nullptr};
  const Options o = parse_options(3, const_cast<char**>(argv));
  CommandIo io;
  // run_command is called directly here so that this can be set before the run.
  io.output_terminal = true;
  ASSERT_EQ(run_command(o, fs, &io), 0) << io.err;
  EXPECT_EQ(io.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(io.out.find('\r'), std::string::npos);
  EXPECT_NE(io.out.find("\n-?]0;owned??\n"), std::string::npos) << io.out;
}

TEST_F(DryRunFixture, CheckFixAsJsonListsTheMendsChanges) {
  // LOGNOW.TXT has one bare LF, after `a`; the line end after `b` is already CR LF and must not
  // gain a second CR.
  const Files before = {{"TKL-CFG.DAT", kAdded},
                        {"3RDPARTY.DAT", kOther + kEntry},
                        {"LOGNOW.TXT", "a\nb\r\n"}};
  put_all(fs, before);
  const Result r = run({"check", "--fix", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 0);
  // The whole text is compared, final newline included. BAR.TXT gets only a warning on standard
  // error and no element, since the mend does not make it.
  EXPECT_EQ(r.out,
            "[{\"file\":\"LOGNOW.TXT\",\"action\":\"change\",\"before\":"
            "\"a\\nb\\r\\n\",\"after\":\"a\\r\\nb\\r\\n\"}]\n");
  EXPECT_EQ(r.err,
            "tkcfg: LOGNOW.TXT: would mend: 1 bare LF line end(s) made CR LF\n"
            "tkcfg: BAR.TXT: warning: is not made yet; the game makes it, and "
            "an installation writes into it\n");
  expect_untouched(before);
}

// A dry run as root in the board's directory gives no file to the owner:
// it says which it would give.
TEST_F(DryRunFixture, CheckFixAsRootSaysWhatItWouldGiveBack) {
  put_all(fs, {{"TKL-CFG.DAT", kAdded}, {"3RDPARTY.DAT", kOther + kEntry}});
  fs.dir_owner = 1000;
  fs.dir_group = 100;
  fs.accounts[1000] = UserAccount{"board", 100};
  // Everything is given to the owner first and the record to root afterwards; the other way round
  // this loop would undo root's ownership and leave nothing to report.
  for (auto& n : fs.nodes) n.second.uid = 1000;
  fs.nodes["TKL-CFG.DAT"].uid = 0;
  const Result r = run({"check", "--fix", "--dry-run"});
  EXPECT_EQ(r.out, "");
  // Only the beginning is compared: the note on the owner has to come first, and whatever follows
  // it is not checked.
  EXPECT_EQ(r.err.rfind("tkcfg: TKL-CFG.DAT belongs to root: it would be "
                        "given to the directory's owner board first, which "
                        "no diff shows\n",
                        0),
            0u)
      << r.err;
  // The owner is looked at by itself, because a change of owner alters no content and the empty
  // diff above could not reveal it.
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].uid, 0u);
  EXPECT_EQ(fs.changes_made, 0);
}

}  // namespace
}  // namespace tkcfg
