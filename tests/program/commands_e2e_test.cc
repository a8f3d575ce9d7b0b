// The commands through the real binary: the whole scripted set-up of a
// board, the locale's character set on the command line, and a run on a
// terminal that neither reads a key nor draws a screen.
#include <gtest/gtest.h>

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
      {{"check"}, 1},                   // the host directory, the list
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
