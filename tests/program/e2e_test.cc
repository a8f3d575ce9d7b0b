// The built binary, run as an operator runs it (on a pseudo-terminal) and
// as a script does (through pipes), in a scratch directory of its own.
// Ctrl-C and the end of input at every key read are in break_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "config/config_file.h"
#include "config/configrec.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::ChildProgram;
using test::creation_image;
using test::creation_record;
using test::describe_status;
using test::exited_with;
using test::image_of;
using test::killed_by;
using test::PtySession;
using test::same_modes;
using test::ScratchDir;
using test::tkcfg_in;

// Runs the built program as a child process and judges it from outside, by its exit status, the
// bytes on its streams and the files it leaves. Pipe tests hand over all keys at once and collect
// the output; terminal tests send keys after read_until has seen the text that shows the program
// is ready, and this prompt is the sign that the menu waits. A ChildProgram is adjusted before it
// runs, either in argv or through a body that changes the process and then executes the binary.
// Expected records start from a known record, change the fields concerned and are compared as
// whole images.
const char kPrompt[] = "Your choice, warrior:";

// --- through pipes ------------------------------------------------------

TEST(PipeSession, QuitWritesRecordAndPlainBytes) {
  ScratchDir dir;
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), "q");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  // The directory started empty, so this record was made by the program and written on quitting.
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), creation_image());
  EXPECT_EQ(r.err, "");
  // A redirected stdout never receives a screen clear.
  EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. No
  // screen clear stands between the two lines, unlike on a terminal.
  EXPECT_EQ(r.out.rfind("Config File Not Found! Creating.... (TKL-CFG.DAT) "
                        "Finished!! \r\n\x1b[1;33mTamberlyn Tavern "
                        "Configuration 3.0\r\n",
                        0),
            0u);
  // The colour reset is 4 bytes long and must be the very last thing sent.
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\x1b[0m");
}

TEST(PipeSession, LowerCaseRecordFileIsUsed) {
  ScratchDir dir;
  configrec rec = creation_record();
  // Differs from the creation value, so a record made afresh in place of the stored one would be
  // noticed.
  rec.hp_cost = 42;
  dir.put("tkl-cfg.dat", image_of(rec));
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), "q");
  EXPECT_TRUE(exited_with(r.status, 0));
  auto files = dir.snapshot();
  // One file means that no upper-case TKL-CFG.DAT was created beside the lower-case one.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files["tkl-cfg.dat"], image_of(rec));
}

// A file-size limit makes writes fail even for root. SIGXFSZ as a shell
// leaves it, killing by default: the program ignores it itself, so that
// the write fails and the change is put back.
ChildProgram with_file_size_limit(ChildProgram c, rlim_t bytes) {
  std::string binary = c.binary;
  c.body = [binary, bytes]() {
    struct rlimit lim = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_DFL);
    execl(binary.c_str(), "tkcfg", static_cast<char*>(nullptr));
    return 127;
  };
  return c;
}

TEST(PipeSession, SaveFailureIsReportedAndOldRecordKept) {
  ScratchDir dir;
  configrec rec = creation_record();
  dir.put("TKL-CFG.DAT", image_of(rec));
  // The keys change the host directory and quit, so there is a new record to save. It does not fit
  // into 100 bytes, and the save fails.
  test::PipeResult r = test::run_with_pipes(
      with_file_size_limit(tkcfg_in(dir), 100), "lz:\\\rq");
  EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
  EXPECT_EQ(r.err,
            "tkcfg: could not save the settings to TKL-CFG.DAT: File too "
            "large\n");
  auto files = dir.snapshot();
  ASSERT_EQ(files.size(), 1u) << "a rollback file was left behind";
  // The old image without the typed directory: a failed save must not leave half of either record.
  EXPECT_EQ(files["TKL-CFG.DAT"], image_of(rec));
}

TEST(PipeSession, FullDiskDuringInstallKeepsEveryFileWhole) {
  ScratchDir dir;
  configrec rec = creation_record();
  // Entering a host directory sets this field, as the round trip below shows. Set here beforehand,
  // it lets "a" get as far as writing files.
  rec.add_path = 1;
  dir.put("TKL-CFG.DAT", image_of(rec));
  // 92 bytes long, so 8 more fit under the limit. The entry is longer than that, and the write
  // fails with part of the list's growth possibly done.
  const std::string list = std::string(90, 'x') + "\r\n";
  const std::string bar = "  `%Someone:\r\n  `0Hello.\r\n";
  dir.put("3RDPARTY.DAT", list);
  dir.put("BAR.TXT", bar);
  // 100 bytes: the module list cannot take the entry.
  test::PipeResult r =
      test::run_with_pipes(with_file_size_limit(tkcfg_in(dir), 100), "a q");
  EXPECT_NE(r.out.find("Could not write 3RDPARTY.DAT: File too large"),
            std::string::npos);
  auto files = dir.snapshot();
  EXPECT_EQ(files["3RDPARTY.DAT"], list);
  EXPECT_EQ(files["BAR.TXT"], bar);
  // The module list failed first, so the news file must not even be created.
  EXPECT_EQ(files.count("LOGNOW.TXT"), 0u);
  // The record, the module list and the bar file, with no rollback file beside them.
  EXPECT_EQ(files.size(), 3u);
}

// The sample game directory of `make run`, driven through a whole round:
// install, refused second install, removal, install again, quit.
TEST(PipeSession, DemoDirectoryRoundTrip) {
  ScratchDir dir;
  dir.seed_demo();
  auto before = dir.snapshot();
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir),
                                            "l/srv/lord/\r"
                                            "a"
                                            "a "
                                            "u3\r"
                                            "a"
                                            "q");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;

  // Typed in lower case and stored in upper case. Two installs and one removal leave this entry in
  // the list once.
  const std::string entry =
      "/SRV/LORD/VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
  // Unlike the list entry, the news is not taken back by the removal, so it is expected twice.
  const std::string news =
      "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
      "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
  const std::string announcement =
      "  `%Old Man:\r\n"
      "  `0I found a new Tavern when I was lost in the woods.\r\n"
      "  `%Old Lady:\r\n"
      "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n";
  // Two refreshes: old lines 9 to 18, then the first announcement, then
  // the second.
  std::string bar;
  {
    // getline cuts at the line feed and keeps the carriage return, so adding "\n" restores the
    // line as it was.
    std::istringstream old(before["BAR.TXT"]);
    std::string line;
    for (int i = 1; std::getline(old, line); ++i)
      if (i >= 9) bar += line + "\n";
  }
  // Each announcement has 4 lines. The two refreshes drop the 8 oldest of 18 lines and add 8, so
  // the file keeps its length.
  bar += announcement + announcement;

  configrec rec = creation_record();
  set_field_text(rec.lord_dir, "/SRV/LORD/");
  // Not typed by anyone: entering the host directory sets add_path, and the last install sets
  // added.
  rec.add_path = 1;
  rec.added = 1;

  auto after = dir.snapshot();
  EXPECT_EQ(after["3RDPARTY.DAT"], before["3RDPARTY.DAT"] + entry);
  EXPECT_EQ(after["LOGNOW.TXT"], before["LOGNOW.TXT"] + news + news);
  EXPECT_EQ(after["BAR.TXT"], bar);
  EXPECT_EQ(after["TKL-CFG.DAT"], image_of(rec));
  // The three sample files and the record; a leftover temporary file would make it five.
  EXPECT_EQ(after.size(), 4u);
}

TEST(PipeSession, LegacyFileIsImportedOnce) {
  ScratchDir dir;
  dir.seed_demo();
  configrec stored = creation_record();
  // The import has no counterpart for this field, so its survival shows that the old file is
  // merged into the stored record and does not start a new one.
  set_field_text(stored.under_pass, "KEEP ME");
  dir.put("TKL-CFG.DAT", image_of(stored));
  dir.put("vovivi.cfg",
          "1\r\nx\r\n1\r\nC:\\GAME\\\r\n\r\n\r\n\r\nC:\\GAME\\TT\\\r\n\r\n"
          "\r\n3\r\n2\r\n5\r\n20000\r\n");
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), "q");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  configrec expected = stored;
  expected.added = 1;
  expected.add_path = 1;
  set_field_text(expected.lord_dir, "C:\\GAME\\");
  set_field_text(expected.tk_dir, "C:\\GAME\\TT\\");
  expected.old_man_game = 3;
  expected.arena_o_power = 2;
  expected.interest = 5;
  expected.fairy_cost = 20000;
  auto files = dir.snapshot();
  // The imported file has to go, or the next start would import it again over later changes.
  EXPECT_EQ(files.count("vovivi.cfg"), 0u);
  EXPECT_EQ(files["TKL-CFG.DAT"], image_of(expected));
  // The next start finds nothing to import and keeps the record.
  r = test::run_with_pipes(tkcfg_in(dir), "q");
  EXPECT_TRUE(exited_with(r.status, 0));
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), image_of(expected));
}

// --- the command line -----------------------------------------------------

// The binary with these arguments after argv[0].
ChildProgram with_args(ChildProgram c, std::vector<std::string> args) {
  // argv[0] comes first, because the parser takes arguments from index 1 on.
  c.argv = {"tkcfg"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  return c;
}

// What parse_options answers for these arguments, as the tests of the
// parser pin it.
Options parsed(std::vector<std::string> args) {
  // The vector is this function's own copy, and argv points into its strings. The insertion must
  // come before the pointers are taken, since it moves the strings.
  args.insert(args.begin(), "tkcfg");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  // main's argv ends with a null pointer that argc does not count, and the parser is given the
  // same shape.
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(args.size()), argv.data());
}

struct AnsweredCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const AnsweredCase& c, std::ostream* os) {
  *os << c.name << ":";
  for (const std::string& a : c.args) *os << " " << ::testing::PrintToString(a);
}

// Command lines the program answers without a session: the reply goes to
// its stream, the other stream stays empty, no key is read and no file is
// touched.
const AnsweredCase kAnswered[] = {
    {"help", {"--help"}},
    {"short_help", {"-h"}},
    {"help_command", {"help"}},
    {"help_of_a_command", {"help", "set"}},
    {"command_help", {"-q", "show", "--help"}},
    {"version", {"--version"}},
    {"unknown_option", {"--bogus"}},
    {"operand", {"x"}},
    {"help_and_operand", {"--help", "x"}},
    {"missing_directory_argument", {"-C"}},
};

// Needs no state of its own; it only gives the parameterized tests their parameter.
class CommandLine : public ::testing::TestWithParam<AnsweredCase> {};

TEST_P(CommandLine, AnsweredWithoutASession) {
  ScratchDir dir;
  // A record is put there so that the snapshot would show a change to it as well as a new file.
  dir.put("TKL-CFG.DAT", creation_image());
  const auto before = dir.snapshot();
  // The expectation comes from the parser itself, so this test covers how the binary delivers the
  // answer; the texts are pinned separately in HelpAndVersionTexts.
  const Options want = parsed(GetParam().args);
  // Guards the table: a command line that starts a session does not belong in it.
  ASSERT_FALSE(want.run);
  // The "q" is there to go unread. A session started by mistake would take it and show its screen
  // in the output.
  test::PipeResult r =
      test::run_with_pipes(with_args(tkcfg_in(dir), GetParam().args), "q");
  EXPECT_TRUE(exited_with(r.status, want.exit_status))
      << describe_status(r.status);
  // Exactly one stream carries the reply and the other must be empty, so both are checked for
  // every case.
  EXPECT_EQ(r.out, want.reply_is_error ? "" : want.reply);
  EXPECT_EQ(r.err, want.reply_is_error ? want.reply : "");
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Binary, CommandLine, ::testing::ValuesIn(kAnswered),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(CommandLineBinary, HelpAndVersionTexts) {
  ScratchDir dir;
  test::PipeResult r =
      test::run_with_pipes(with_args(tkcfg_in(dir), {"--version"}), "");
  EXPECT_EQ(r.out, "tkcfg 3.0\n");
  r = test::run_with_pipes(with_args(tkcfg_in(dir), {"--bogus"}), "");
  EXPECT_EQ(r.err,
            "tkcfg: unknown option '--bogus'; usage: tkcfg [-C DIR] [-q] [-h] "
            "[--version] [COMMAND [ARG...]]\n");
  r = test::run_with_pipes(with_args(tkcfg_in(dir), {"--help"}), "");
  EXPECT_EQ(r.out.rfind("usage: tkcfg [-C DIR] [-q] [-h] [--version] "
                        "[COMMAND [ARG...]]\n",
                        0),
            0u);
  r = test::run_with_pipes(with_args(tkcfg_in(dir), {"install", "-h"}), "");
  EXPECT_EQ(r.out.rfind(
                "usage: tkcfg [-C DIR] [-q] install [--dry-run [--json]]\n", 0),
            0u);
  EXPECT_TRUE(exited_with(r.status, 0));
}

TEST(CommandLineBinary, DirectoryOptionWorksThere) {
  ScratchDir dir;
  ScratchDir game;
  // In the third case the second -C is relative to the first: a game path such as /tmp/x is passed
  // as "/" and then "tmp/x", which leads back to /tmp/x.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", game.path()},
        {"--directory=" + game.path()},
        {"-C", "/", "-C", game.path().substr(1)},
        {"--"}}) {
    SCOPED_TRACE(args.front());
    // Both records are removed so that no round passes on a file from the round before. Nothing is
    // there in the first round, and that failure does not matter.
    std::remove((game.path() + "/TKL-CFG.DAT").c_str());
    std::remove((dir.path() + "/TKL-CFG.DAT").c_str());
    test::PipeResult r =
        test::run_with_pipes(with_args(tkcfg_in(dir), args), "q");
    EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
    EXPECT_EQ(r.err, "");
    // "--" alone runs in the current directory, as no arguments do.
    const ScratchDir& where = args.front() == "--" ? dir : game;
    const ScratchDir& other = args.front() == "--" ? game : dir;
    EXPECT_EQ(where.get("TKL-CFG.DAT"), creation_image());
    // The directory that was not chosen must stay empty, or the program wrote before changing
    // directory.
    EXPECT_TRUE(other.snapshot().empty());
  }
}

TEST(CommandLineBinary, DirectoryThatCannotBeEntered) {
  ScratchDir dir;
  // A plain file to be given as the directory, for the second case below.
  dir.put("BAR.TXT", "bar\r\n");
  const auto before = dir.snapshot();
  struct {
    std::string arg, reason;
  } const cases[] = {
      {"nowhere", "No such file or directory"},
      {"BAR.TXT", "Not a directory"},
  };
  for (const auto& c : cases) {
    test::PipeResult r =
        test::run_with_pipes(with_args(tkcfg_in(dir), {"-C", c.arg}), "q");
    EXPECT_TRUE(exited_with(r.status, 2)) << describe_status(r.status);
    // Nothing is drawn, so the directory is entered before the session begins; with the wrong one
    // it must not run at all.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tkcfg: cannot change to directory '" + c.arg +
                         "': " + c.reason + "\n");
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// U naming another module's line, keys from a pipe: the message on the
// screen output, nothing removed, the record as it was.
TEST(PipedSession, RemovalOfAnotherModulesLineRemovesNothing) {
  ScratchDir dir;
  configrec rec = creation_record();
  rec.add_path = 1;
  rec.added = 1;
  const std::string list =
      "C:\\LORD\\IGMS\\NOVOVIVI.EXE *\r\n`2Sea Port\r\n"
      "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
  dir.put("TKL-CFG.DAT", image_of(rec));
  dir.put("3RDPARTY.DAT", list);
  const auto before = dir.snapshot();
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), "u1\r q");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  EXPECT_NE(r.out.find("1\r\n\x1b[0;31mLine 1 is not the Tamberlyn Tavern's "
                       "entry: C:\\LORD\\IGMS\\NOVOVIVI.EXE *; nothing was "
                       "removed.\r\n\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b "
                       "\b\b \b\x1b[1;33mTamberlyn Tavern Configuration"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dir.snapshot(), before);
}

// --- on a terminal ------------------------------------------------------

TEST(TerminalSession, EraseKeyAndArrowKeyInTheEditor) {
  ScratchDir dir;
  PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  std::string got;
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  ASSERT_TRUE(pty.send("l"));
  ASSERT_TRUE(pty.read_until("\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b", &got));
  // DEL is the erase key; the cursor and editing keys do nothing, so
  // Left Left Home Delete leave "c:\lord" as typed, and Backspace takes
  // its last letter.
  ASSERT_TRUE(pty.send(std::string("c:\\lord") + "\x1b[D\x1b[D" + "\x1b[H" +
                       "\x1b[3~" + "\x7f" + "\r"));
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  EXPECT_EQ(got.find("C:\\LORD\b \b\r\n"), 0u) << got;
  EXPECT_NE(got.find("(Currently \x1b[1;36mC:\\LOR\x1b[0;32m)"),
            std::string::npos);
  ASSERT_TRUE(pty.send("q"));
  int status = pty.wait();
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
  configrec rec = creation_record();
  // The editor stores each key where it is typed, over the old value,
  // whose last backslash stays behind the NUL.
  std::memcpy(rec.lord_dir, "C:\\LOR\0\\", 8);
  rec.add_path = 1;
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), image_of(rec));
}

// At a menu on a terminal, a cursor or function key is no menu letter:
// Page Down is not Q, Home not G; F10 and the arrows do nothing either.
// Esc leaves an entry with the value as it was.
TEST(TerminalSession, CursorKeysDoNothingAndEscLeavesAnEntry) {
  ScratchDir dir;
  PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  std::string got;
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  ASSERT_TRUE(pty.send("\x1b[6~\x1b[H\x1bOH\x1b[21~\x1b[A\x1b[2~g"));
  ASSERT_TRUE(pty.read_until("uit back to Main Menu", &got)) << got;
  EXPECT_EQ(got.find("Thanks for using"), std::string::npos) << got;
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  // Up and Delete in the game options are not H and S; W then takes 7,
  // Esc in F's entry keeps its value.
  ASSERT_TRUE(pty.send("\x1b[A\x1b[3~\x1b[24~\x1bOPw"));
  ASSERT_TRUE(pty.read_until("wins at his game?", &got)) << got;
  EXPECT_EQ(got.find("Hit Point cost?"), std::string::npos) << got;
  EXPECT_EQ(got.find("Strength Point cost?"), std::string::npos) << got;
  ASSERT_TRUE(pty.read_until("\b \b", &got)) << got;  // the example
  ASSERT_TRUE(pty.send("\x1b[D7\r"));
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  ASSERT_TRUE(pty.send("f"));
  ASSERT_TRUE(pty.read_until("\b \b\b \b\b \b\b \b\b \b", &got)) << got;
  ASSERT_TRUE(pty.send("99"));
  // A lone Esc is told from a sequence by the pause after it.
  ASSERT_TRUE(pty.read_until("99", &got)) << got;
  ASSERT_TRUE(pty.send("\x1b"));
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  EXPECT_NE(got.find("(Currently \x1b[1;36m10000\x1b[0;32m)"),
            std::string::npos)
      << got;
  ASSERT_TRUE(pty.send("qq"));
  int status = pty.wait();
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
  configrec rec = creation_record();
  rec.old_man_game = 7;
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), image_of(rec));
}

// U naming another module's line on a terminal: the message, the pause,
// and nothing removed.
TEST(TerminalSession, RemovalOfAnotherModulesLineRemovesNothing) {
  ScratchDir dir;
  configrec rec = creation_record();
  rec.add_path = 1;
  rec.added = 1;
  dir.put("TKL-CFG.DAT", image_of(rec));
  dir.put("3RDPARTY.DAT",
          "SEAPORT.EXE *\r\n`2Sea Port\r\n"
          "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n");
  const auto before = dir.snapshot();
  PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  std::string got;
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  ASSERT_TRUE(pty.send("u1\r"));
  ASSERT_TRUE(pty.read_until("<MoRE>", &got)) << got;
  EXPECT_NE(got.find("1\r\n\x1b[0;31mLine 1 is not the Tamberlyn Tavern's "
                     "entry: SEAPORT.EXE *; nothing was removed.\r\n"),
            std::string::npos)
      << got;
  ASSERT_TRUE(pty.send(" "));
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  ASSERT_TRUE(pty.send("q"));
  int status = pty.wait();
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(TerminalSession, ScreenIsClearedAndRawModeUndone) {
  ScratchDir dir;
  PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  std::string got;
  ASSERT_TRUE(pty.read_until(kPrompt, &got));
  // On a terminal the clear sequence stands between the creation message and the title, where the
  // pipe test finds nothing.
  EXPECT_NE(got.find("Finished!! \r\n\x1b[H\x1b[2J\x1b[1;33mTamberlyn"),
            std::string::npos);
  termios during;
  ASSERT_TRUE(pty.termios_now(&during));
  // With ISIG off Ctrl-C reaches the program as byte 3, and with ECHO and ICANON off each key
  // arrives at once and unechoed.
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  ASSERT_TRUE(pty.send("q"));
  EXPECT_TRUE(exited_with(pty.wait(), 0));
  termios after;
  ASSERT_TRUE(pty.termios_now(&after));
  // Compared with the modes before the start, not with fixed values, so the result does not depend
  // on the system's defaults.
  EXPECT_TRUE(same_modes(after, pty.termios_at_start()));
}

TEST(TerminalSession, TermSignalRestoresTerminalAndSavesNothing) {
  ScratchDir dir;
  PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  ASSERT_TRUE(pty.read_until(kPrompt));
  ASSERT_TRUE(pty.kill(SIGTERM));
  int status = pty.wait();
  // Restoring the terminal must not swallow the signal: the parent still has to see a death by
  // SIGTERM, not an ordinary exit.
  EXPECT_TRUE(killed_by(status, SIGTERM)) << describe_status(status);
  termios after;
  ASSERT_TRUE(pty.termios_now(&after));
  EXPECT_TRUE(same_modes(after, pty.termios_at_start()));
  // The start-up text speaks of creating the record, but without a regular quit nothing of it is
  // stored.
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), "");
}

TEST(TerminalSession, CodePage437OnAUtf8Terminal) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    ScratchDir dir;
    configrec rec = creation_record();
    // Three code page 437 bytes, which take 2, 3 and 3 bytes in UTF-8. A mix-up of bytes and
    // characters would therefore show.
    set_field_text(rec.tk_dir, "\x82\xb0\xdb");
    dir.put("TKL-CFG.DAT", image_of(rec));
    PtySession pty;
    ASSERT_TRUE(pty.start(tkcfg_in(dir, locale)));
    std::string got;
    ASSERT_TRUE(pty.read_until(kPrompt, &got));
    const bool utf8 = std::strcmp(locale, "C.UTF-8") == 0;
    const std::string shown = utf8 ? "\xc3\xa9\xe2\x96\x91\xe2\x96\x88"  // é░█
                                   : "\x82\xb0\xdb";
    EXPECT_NE(got.find("(Currently \x1b[1;36m" + shown + "\x1b[0;32m)"),
              std::string::npos)
        << locale;
    // Typed: é arrives as 0x82 on UTF-8 and € (not in the code page) is
    // dropped; elsewhere bytes are taken as they come.
    ASSERT_TRUE(pty.send("c"));
    // Three wipes for three characters in both locales. Counting UTF-8 bytes would give eight and
    // eat into the text before the field.
    ASSERT_TRUE(pty.read_until("\b \b\b \b\b \b", &got));
    // The literals are split because "a" is a hexadecimal digit and would otherwise be read as
    // part of the escape before it.
    ASSERT_TRUE(pty.send(utf8 ? "\xc3\xa9\xe2\x82\xac"
                                "a\r"
                              : "\x82"
                                "a\r"));
    ASSERT_TRUE(pty.read_until(kPrompt, &got));
    ASSERT_TRUE(pty.send("q"));
    EXPECT_TRUE(exited_with(pty.wait(), 0));
    // The typed "a" is stored in upper case while 0x82 stays as it is. The same record is expected
    // from both locales.
    set_field_text(rec.tk_dir,
                   "\x82"
                   "A");
    EXPECT_EQ(dir.get("TKL-CFG.DAT"), image_of(rec)) << locale;
  }
}

// A module list line and a directory holding escape sequences, a bell and
// a backspace reach the terminal as glyphs (UTF-8) or '?' (elsewhere), so
// whoever can write those files cannot retitle, clear or reprogram it.
TEST(TerminalSession, ControlBytesFromFilesAreShownNotSent) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    ScratchDir dir;
    configrec rec = creation_record();
    // Escape, "[2J" and a backspace: sent raw, it would clear the screen in the middle of the
    // menu.
    set_field_text(rec.tk_dir, "\x1b[2J\b");
    dir.put("TKL-CFG.DAT", image_of(rec));
    dir.put("3RDPARTY.DAT", "\x1b]0;owned\x07\r\n");
    PtySession pty;
    ASSERT_TRUE(pty.start(tkcfg_in(dir, locale)));
    std::string menu, list;
    ASSERT_TRUE(pty.read_until(kPrompt, &menu));
    // Asking for a removal is what brings the module list, and so the hostile line, onto the
    // screen.
    ASSERT_TRUE(pty.send("u"));
    ASSERT_TRUE(pty.read_until("Which Line #", &list));
    // Return without a number leaves the list alone, and "q" then quits from the menu.
    ASSERT_TRUE(pty.send("\rq"));
    EXPECT_TRUE(exited_with(pty.wait(), 0));
    const bool utf8 = std::strcmp(locale, "C.UTF-8") == 0;
    const std::string dir_shown =
        utf8 ? "\xe2\x86\x90[2J\xe2\x97\x98" : "?[2J?";  // ←[2J◘
    const std::string line_shown =
        utf8 ? "\xe2\x86\x90]0;owned\xe2\x80\xa2" : "?]0;owned?";  // ←…•
    EXPECT_NE(menu.find("(Currently \x1b[1;36m" + dir_shown + "\x1b[0;32m)"),
              std::string::npos)
        << locale << ": " << ::testing::PrintToString(menu);
    EXPECT_NE(list.find("1 .\x1b[0;36m " + line_shown + "\r\n"),
              std::string::npos)
        << locale << ": " << ::testing::PrintToString(list);
    // The program's own sequences begin with escape and "[", so an escape followed by "]" could
    // only have come from the file. "\x1b[2J" could not be searched for this way, because the
    // program clears the terminal with it.
    EXPECT_EQ(pty.transcript().find("\x1b]"), std::string::npos) << locale;
    EXPECT_EQ(pty.transcript().find('\x07'), std::string::npos) << locale;
  }
}

// Standard output on a full device: the session still does its work, and
// the loss is told on standard error with status 1.
TEST(PipeSession, LostScreenOutputIsReported) {
  ScratchDir dir;
  ChildProgram c = tkcfg_in(dir);
  const std::string binary = c.binary;
  c.body = [binary]() {
    // Opening /dev/full succeeds, but every write to it fails with "No space left on device".
    int fd = open("/dev/full", O_WRONLY);
    // 126 and 127 stand for a set-up that failed, so neither can be mistaken for the status 1 the
    // test expects.
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 126;
    execl(binary.c_str(), "tkcfg", static_cast<char*>(nullptr));
    return 127;
  };
  test::PipeResult r = test::run_with_pipes(c, "lD:\\\rq");
  EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
  EXPECT_EQ(r.err,
            "tkcfg: the screen output was lost: No space left on device\n");
  configrec saved = creation_record();
  set_field_text(saved.lord_dir, "D:\\");
  saved.add_path = 1;
  // The typed directory is saved although nothing could be shown: lost output changes the exit
  // status, not the work.
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), image_of(saved));
}

// The help and the version on a full device: told on standard error as
// lost output is, status 1.
TEST(PipeSession, LostReplyIsReported) {
  for (const char* option : {"--help", "--version"}) {
    ScratchDir dir;
    ChildProgram c = tkcfg_in(dir);
    const std::string binary = c.binary;
    // option is captured as a pointer, which is enough because it points to a string literal.
    c.body = [binary, option]() {
      int fd = open("/dev/full", O_WRONLY);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 126;
      execl(binary.c_str(), "tkcfg", option, static_cast<char*>(nullptr));
      return 127;
    };
    test::PipeResult r = test::run_with_pipes(c, "");
    EXPECT_TRUE(exited_with(r.status, 1))
        << option << describe_status(r.status);
    EXPECT_EQ(r.err,
              "tkcfg: the screen output was lost: No space left on device\n")
        << option;
    // Neither option starts a session, so no record may be created even when the reply is lost.
    EXPECT_EQ(dir.snapshot().size(), 0u) << option;
  }
}

// A command's result on a full device: told on standard error with the
// reason, status 1.
TEST(PipeSession, LostCommandOutputIsReported) {
  ScratchDir dir;
  // Without a record "show" ends with status 1 for that reason alone, so one has to be there for
  // the output to be what fails.
  dir.put("TKL-CFG.DAT", image_of(creation_record()));
  ChildProgram c = tkcfg_in(dir);
  const std::string binary = c.binary;
  c.body = [binary]() {
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 126;
    execl(binary.c_str(), "tkcfg", "show", static_cast<char*>(nullptr));
    return 127;
  };
  test::PipeResult r = test::run_with_pipes(c, "");
  EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
  // Worded differently from the lost screen of a session, so the two reports must not be merged in
  // this check.
  EXPECT_EQ(r.err,
            "tkcfg: the output could not be written: No space left on "
            "device\n");
}

// Ctrl-@ (a NUL byte from the terminal) is no key: neither an extended key
// nor, through its DOS scan code 3, a break.
TEST(TerminalSession, TypedNulIsIgnored) {
  ScratchDir dir;
  PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  std::string got;
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  // The length is given because a string built from the literal alone would end at the NUL and
  // send nothing.
  ASSERT_TRUE(pty.send(std::string("\0", 1)));
  // Taken for the start of an extended key, the NUL would swallow this "l" and the editor would
  // never open.
  ASSERT_TRUE(pty.send("l"));
  ASSERT_TRUE(pty.read_until("\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b", &got));
  // Five bytes: d, colon, NUL, backslash and Return. The NUL in the middle must leave no trace in
  // the stored "D:\".
  ASSERT_TRUE(pty.send(std::string("d:\0\\\r", 5)));
  ASSERT_TRUE(pty.read_until(kPrompt, &got)) << got;
  ASSERT_TRUE(pty.send("q"));
  int status = pty.wait();
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
  configrec saved = creation_record();
  set_field_text(saved.lord_dir, "D:\\");
  saved.add_path = 1;
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), image_of(saved));
}

// A record file that cannot be read (here a directory in its place): the
// operator is told before the menu, the run goes on, and nothing is saved.
TEST(PipeSession, UnreadableRecordIsReportedAtStartUp) {
  ScratchDir dir;
  // A directory cannot be read as a file even by root, whereas taking away permissions would not
  // stop root.
  ASSERT_EQ(mkdir((dir.path() + "/TKL-CFG.DAT").c_str(), 0755), 0);
  // The leading space answers the pause after the warning. The edit that follows gives the run
  // something it would otherwise save.
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), " lD:\\\rq");
  EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
  // <MoRE> has 6 characters and is wiped by 6 erasures before the title appears, so the warning is
  // acknowledged before the menu is drawn.
  EXPECT_EQ(r.out.rfind("\x1b[0;31mCould not read TKL-CFG.DAT: Is a directory"
                        "\r\n\x1b[0;31mThe settings of this run will not be "
                        "saved.\r\n\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b"
                        "\b \b\x1b[1;33mTamberlyn Tavern Configuration 3.0\r\n",
                        0),
            0u);
  // The reason found at start-up is repeated at the end, where the operator learns that the edit
  // was not kept.
  EXPECT_EQ(r.err,
            "tkcfg: could not save the settings to TKL-CFG.DAT: it could not "
            "be read at start-up (Is a directory), so it was left as it was\n");
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/TKL-CFG.DAT").c_str(), &st), 0);
  // Still a directory, so the failed run neither removed nor replaced what stood under the
  // record's name.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(dir.snapshot().size(), 1u);  // the directory, no file made
}

}  // namespace
}  // namespace tkcfg
