// The commands through the real binary: the whole scripted set-up of a
// board, the locale's character set on the command line, and a run on a
// terminal that neither reads a key nor draws a screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::describe_status;
using test::exited_with;
using test::PipeResult;
using test::ScratchDir;
using test::tkcfg_in;

PipeResult tkcfg(const ScratchDir& dir, std::vector<std::string> args,
                 const std::string& locale = "C") {
  test::ChildProgram child = tkcfg_in(dir, locale);
  if (child.argv.empty()) child.argv = {child.binary};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  return test::run_with_pipes(child, "");
}

// A board installer's whole set-up, read back, checked, and undone.
TEST(CommandsBinary, ScriptedSetUpOfABoard) {
  ScratchDir dir;
  dir.seed_demo();
  const std::string list_before = dir.get("3RDPARTY.DAT");

  PipeResult r = tkcfg(dir, {"set", "lord_dir=C:\\LORD\\", "fairy_cost=20000"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  r = tkcfg(dir, {"install"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      dir.get("3RDPARTY.DAT"),
      list_before + "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n");
  r = tkcfg(dir, {"check"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.out;
  EXPECT_EQ(r.out + r.err, "");

  r = tkcfg(dir, {"show", "lord_dir"});
  EXPECT_EQ(r.out, "C:\\LORD\\\n");
  r = tkcfg(dir, {"show", "--json"});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("fairy_cost"), 20000);
  EXPECT_EQ(j.at("added"), 1);
  EXPECT_EQ(j.at("add_path"), 1);

  r = tkcfg(dir, {"remove"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  EXPECT_EQ(dir.get("3RDPARTY.DAT"), list_before);
  r = tkcfg(dir, {"remove"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_EQ(r.err,
            "tkcfg: 3RDPARTY.DAT holds no entry of Tamberlyn Tavern; nothing "
            "to remove\n");
  // A deliberate removal leaves a warning, not a failure: `remove &&
  // check` succeeds, and --strict tells it.
  r = tkcfg(dir, {"check"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.out;
  EXPECT_EQ(r.out,
            "3RDPARTY.DAT: warning: holds no entry of Tamberlyn Tavern: the "
            "module is not installed; `tkcfg install` installs it\n");
  r = tkcfg(dir, {"check", "--strict"});
  EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
}

// check --fix on the real files: the module list's bare LF lines and a
// second entry mended in place, a second check clean.
TEST(CommandsBinary, CheckFixMendsTheModuleList) {
  ScratchDir dir;
  PipeResult r = tkcfg(dir, {"set", "lord_dir=C:\\LORD\\"});
  ASSERT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  r = tkcfg(dir, {"install"});
  ASSERT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  const std::string entry =
      "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
  dir.put("3RDPARTY.DAT", "OTHER.EXE\nOther\n" + entry + entry);
  r = tkcfg(dir, {"check"});
  EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
  r = tkcfg(dir, {"check", "--fix"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.out;
  EXPECT_EQ(r.out,
            "3RDPARTY.DAT: mended: 2 bare LF line end(s) made CR LF\n"
            "3RDPARTY.DAT: mended: 1 later entry of Tamberlyn Tavern removed "
            "(two lines each); the first stays\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.get("3RDPARTY.DAT"), "OTHER.EXE\r\nOther\r\n" + entry);
  EXPECT_EQ(dir.get("3RDPARTY.DAT.rollback"), "<missing>");
  EXPECT_EQ(dir.get("TKCFG.rollback"), "<missing>");
  r = tkcfg(dir, {"check"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.out;
  EXPECT_EQ(r.out, "");
}

// Another program appends to the module list without its lock, as fast as
// it can, while `remove` takes the entry out of a big list: the removal
// either completes or is refused, and not one appended byte is lost.
TEST(CommandsBinary, RemoveBesideAnAppenderWithoutTheLock) {
  const std::string entry =
      "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
  std::string others;
  for (int i = 0; others.size() < (8u << 20); ++i)
    others += "OTHER" + std::to_string(i) + ".EXE *\r\nOther\r\n";
  constexpr int kChunks = 20000;
  auto chunk = [](int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "X%08d.EXE *\r\nX\r\n", i);
    return std::string(buf);
  };
  std::string appended;
  for (int i = 0; i < kChunks; ++i) appended += chunk(i);
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    dir.seed_demo();
    dir.put("3RDPARTY.DAT", entry + others);
    const std::string list = dir.path() + "/3RDPARTY.DAT";
    std::fflush(nullptr);
    const pid_t appender = fork();
    if (appender == 0) {
      const int fd = ::open(list.c_str(), O_WRONLY | O_APPEND);
      for (int i = 0; fd >= 0 && i < kChunks; ++i) {
        const std::string c = chunk(i);
        if (::write(fd, c.data(), c.size()) != static_cast<ssize_t>(c.size()))
          _exit(1);
      }
      _exit(fd >= 0 ? 0 : 2);
    }
    ASSERT_GT(appender, 0);
    const PipeResult r = tkcfg(dir, {"remove"});
    int status = 0;
    ASSERT_EQ(waitpid(appender, &status, 0), appender);
    ASSERT_TRUE(exited_with(status, 0));
    EXPECT_TRUE(exited_with(r.status, 0) || exited_with(r.status, 1))
        << describe_status(r.status) << r.err;
    const std::string after = dir.get("3RDPARTY.DAT");
    const bool removed = after == others + appended;
    EXPECT_TRUE(removed || after == entry + others + appended)
        << "round " << round << ": " << after.size() << " bytes; " << r.err;
    EXPECT_EQ(removed, exited_with(r.status, 0)) << r.err;
    EXPECT_EQ(dir.get("3RDPARTY.DAT.rollback"), "<missing>");
    EXPECT_EQ(dir.get("TKCFG.rollback"), "<missing>");
  }
}

// A link loop, or a chain longer than the system follows, is no missing
// file: nothing claims to make one.
// What a script reads on standard error: nothing but the notes it must
// know on a fresh directory, and one line for a record that is a directory.
TEST(CommandsBinary, StandardErrorOfAFirstRunAndOfARecordThatIsADirectory) {
  ScratchDir fresh;
  PipeResult r = tkcfg(fresh, {"set", "interest=7"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_EQ(r.err, "tkcfg: there was no TKL-CFG.DAT; it was created\n");
  r = tkcfg(fresh, {"-q", "set", "interest=8"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_EQ(r.err, "");

  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir.path() + "/TKL-CFG.DAT").c_str(), 0755), 0);
  for (const char* command : {"set", "install", "remove"}) {
    r = command == std::string("set") ? tkcfg(dir, {"set", "interest=7"})
                                      : tkcfg(dir, {command});
    EXPECT_TRUE(exited_with(r.status, 1)) << command;
    EXPECT_EQ(r.err,
              "tkcfg: cannot read TKL-CFG.DAT: Is a directory; nothing was "
              "changed; make it readable, or move it away and set the "
              "settings again\n")
        << command;
  }
}

TEST(CommandsBinary, ALinkLoopIsALinkLoop) {
  for (const int chain : {0, 41}) {
    ScratchDir dir;
    std::string last = "TKL-CFG.DAT";
    if (chain > 0) {
      dir.put("real", "");
      last = "real";
      for (int i = 1; i <= chain; ++i) {
        const std::string name = "l" + std::to_string(i);
        ASSERT_EQ(::symlink(last.c_str(), (dir.path() + "/" + name).c_str()),
                  0);
        last = name;
      }
    }
    ASSERT_EQ(::symlink(last.c_str(), (dir.path() + "/TKL-CFG.DAT").c_str()),
              0);
    PipeResult r = tkcfg(dir, {"show"});
    EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
    EXPECT_EQ(r.err,
              "tkcfg: could not read TKL-CFG.DAT: Too many levels of symbolic "
              "links\n");
    r = tkcfg(dir, {"set", "interest=7"});
    EXPECT_TRUE(exited_with(r.status, 1)) << describe_status(r.status);
    EXPECT_EQ(r.err,
              "tkcfg: cannot read TKL-CFG.DAT: Too many levels of symbolic "
              "links; nothing was changed; make it readable, or move it away "
              "and set the settings again\n");
  }
}

TEST(CommandsBinary, ExitStatuses) {
  ScratchDir dir;
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"show"}, 1},                    // no record yet
      {{"install"}, 1},                 // no host directory entered
      {{"set", "interest=1x"}, 2},      // not a number
      {{"show", "nope"}, 2},            // no such field
      {{"frobnicate"}, 2},              // no such command
      {{"set", "tk_dir=D:\\TK\\"}, 0},  // a value taken
      {{"check"}, 0},                   // warnings: host directory, list
      {{"check", "--strict"}, 1},       // which fail it here
      {{"set", "tk_dir=D:\\TK"}, 2},    // no final backslash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const PipeResult r = tkcfg(dir, c.args);
    EXPECT_TRUE(exited_with(r.status, c.status)) << describe_status(r.status);
  }
}

// --quiet, before or after the command: the notes of a run that did its
// work stay out, its errors do not.
TEST(CommandsBinary, QuietLeavesOnlyTheErrors) {
  ScratchDir dir;
  PipeResult r = tkcfg(dir, {"-q", "set", "lord_dir=C:\\LORD\\"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_EQ(r.err, "");  // no word of the record it created
  r = tkcfg(dir, {"remove", "--quiet"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_EQ(r.err, "");
  r = tkcfg(dir, {"remove"});
  EXPECT_EQ(r.err, "tkcfg: there is no 3RDPARTY.DAT; nothing to remove\n");
  r = tkcfg(dir, {"--quiet", "set", "interest=x"});
  EXPECT_TRUE(exited_with(r.status, 2)) << describe_status(r.status);
  EXPECT_NE(r.err, "");
}

// Code page 437 in the files, UTF-8 on the command line of a UTF-8
// locale, the bytes as they are in the C locale.
TEST(CommandsBinary, TextFollowsTheLocale) {
  ScratchDir dir;
  PipeResult r = tkcfg(
      dir, {"set", "under_pass=gr\xc3\xbc\xc3\x9f \xe2\x96\x91"}, "C.UTF-8");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  r = tkcfg(dir, {"show", "under_pass"}, "C");
  EXPECT_EQ(r.out, "GR\x81\xe1 \xb0\n");
  r = tkcfg(dir, {"show", "under_pass"}, "C.UTF-8");
  EXPECT_EQ(r.out, "GR\xc3\xbc\xc3\x9f \xe2\x96\x91\n");
  r = tkcfg(dir, {"show", "--json", "under_pass"}, "C");
  EXPECT_EQ(r.out, "{\"under_pass\":\"GR\xc3\xbc\xc3\x9f \xe2\x96\x91\"}\n");
  r = tkcfg(dir, {"set", "under_pass=\xe2\x82\xac"}, "C.UTF-8");
  EXPECT_TRUE(exited_with(r.status, 2)) << describe_status(r.status);
}

// On a terminal a command reads no key, puts the terminal in no mode and
// clears no screen: it ends by itself, and only its lines come out.
TEST(CommandsBinary, OnATerminalNothingWaitsOrIsDrawn) {
  ScratchDir dir;
  ASSERT_TRUE(exited_with(tkcfg(dir, {"set", "interest=7"}).status, 0));
  test::ChildProgram child = tkcfg_in(dir);
  if (child.argv.empty()) child.argv = {child.binary};
  child.argv.insert(child.argv.end(), {"show", "interest"});
  test::PtySession pty;
  ASSERT_TRUE(pty.start(child));
  const int status = pty.wait(5000);
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
  EXPECT_EQ(pty.transcript(), "7\r\n");
}

// A host directory that another program wrote with a window title, a
// screen clear and a forged line in it: shown on a terminal, not obeyed.
TEST(CommandsBinary, ShowSendsNoControlByteToATerminal) {
  ScratchDir dir;
  std::string record = test::creation_image();
  const std::string forged = "C:\\\x1b]2;x\x07\x1b[2J\r\nFAKE=line";
  record.replace(20, forged.size() + 1, forged + '\0');
  dir.put("TKL-CFG.DAT", record);

  const PipeResult r = tkcfg(dir, {"show", "lord_dir", "interest"});
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_EQ(r.out, "lord_dir=C:\\?]2;x??[2J??FAKE=line\ninterest=4\n");
  EXPECT_EQ(r.err,
            "tkcfg: lord_dir holds control bytes, printed as '?'; `tkcfg show "
            "--json` gives them exactly\n");

  test::ChildProgram child = tkcfg_in(dir);
  if (child.argv.empty()) child.argv = {child.binary};
  child.argv.insert(child.argv.end(), {"show"});
  test::PtySession pty;
  ASSERT_TRUE(pty.start(child));
  EXPECT_TRUE(exited_with(pty.wait(5000), 0));
  // Only the terminal's own line ends: CR LF after each line.
  for (const char c : pty.transcript()) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r' || b == '\n') continue;
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << static_cast<int>(b);
  }
  EXPECT_NE(pty.transcript().find("lord_dir=C:\\?]2;x??[2J??FAKE=line\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tkcfg
