// Ctrl-C and the end of the keys at every place the program waits for a
// key: the session ends at once, nothing is saved, no file is touched, and
// the terminal is left as it was found. At the pause prompt Ctrl-C is an
// ordinary key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "config/config_file.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::describe_status;
using test::exited_with;
using test::killed_by;
using test::same_modes;

using Files = std::map<std::string, std::string>;

// A scratch copy of the sample game directory, with a stored record.
class GameDir : public test::ScratchDir {
 public:
  GameDir() {
    seed_demo();
    put("TKL-CFG.DAT", test::creation_image());
  }
};

test::ChildProgram tkcfg_in(const GameDir& dir) {
  return test::tkcfg_in(dir, "C.UTF-8");
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() &&
         s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The last ESC [ ... m in `bytes`, or "" when there is none.
std::string last_colour_sequence(const std::string& bytes) {
  std::string last;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < bytes.size() &&
           (bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9')))
      ++end;
    if (end < bytes.size() && bytes[end] == 'm')
      last = bytes.substr(at, end + 1 - at);
  }
  return last;
}

struct KeyRead {
  const char* name;
  std::string keys;  // what brings the program to the read
};

void PrintTo(const KeyRead& r, std::ostream* os) {
  *os << r.name << " (keys " << ::testing::PrintToString(r.keys) << ")";
}

// Every key read but the pause prompt's. The stored record has no host
// directory entered, so A stops at the pause prompt instead.
const KeyRead kReads[] = {
    {"main_menu", ""},
    {"main_menu_after_an_edit", "lnew\r"},
    {"host_directory", "l"},
    {"host_directory_typed", "labc"},
    {"module_directory", "c"},
    {"game_options", "g"},
    {"wizards_rate", "gw"},
    {"interest", "gi"},
    {"fairy_cost", "gf"},
    {"password", "gu"},
    {"hit_point_cost", "gh"},
    {"level_cost", "gl"},
    {"horse_cost", "g!"},
    {"strength_cost", "gs"},
    {"defence_cost", "gd"},
    {"removal_line_number", "u"},
    {"removal_line_number_typed", "u3"},
    {"after_pause", "a "},
};

class BreakAt : public ::testing::TestWithParam<KeyRead> {};

TEST_P(BreakAt, CtrlCEndsAtOnceOnTerminal) {
  GameDir dir;
  const Files before = dir.snapshot();
  test::PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
  // Keys typed ahead wait in the terminal until the program reads them.
  ASSERT_TRUE(pty.send(GetParam().keys + "\x03"));
  const int status = pty.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << describe_status(status);
  termios after;
  ASSERT_TRUE(pty.termios_now(&after));
  EXPECT_TRUE(same_modes(after, pty.termios_at_start()));
  EXPECT_EQ(dir.snapshot(), before);
  // No farewell, but the terminal's own colours are back: the reset is
  // the last thing written.
  EXPECT_EQ(last_colour_sequence(pty.transcript()), "\x1b[0m");
  EXPECT_TRUE(ends_with(pty.transcript(), "\x1b[0m"));
}

// Byte 3 from a pipe is Ctrl-C too, though no terminal turns it into a
// signal.
TEST_P(BreakAt, CtrlCFromAPipeEndsAtOnce) {
  GameDir dir;
  const Files before = dir.snapshot();
  test::PipeResult r =
      test::run_with_pipes(tkcfg_in(dir), GetParam().keys + "\x03q");
  EXPECT_TRUE(killed_by(r.status, SIGINT)) << describe_status(r.status);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(dir.snapshot(), before);
}

TEST_P(BreakAt, EndOfInputSavesNothing) {
  GameDir dir;
  const Files before = dir.snapshot();
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), GetParam().keys);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1)
      << describe_status(r.status);
  EXPECT_EQ(r.err, "tkcfg: end of input; the settings were not saved\n");
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(EveryKeyRead, BreakAt, ::testing::ValuesIn(kReads),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(BreakAtPause, CtrlCIsAnOrdinaryKeyThere) {
  GameDir dir;
  const Files before = dir.snapshot();
  test::PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
  ASSERT_TRUE(pty.send("a"));
  ASSERT_TRUE(pty.read_until("<MoRE>"));
  ASSERT_TRUE(pty.send("\x03"));
  ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
  ASSERT_TRUE(pty.send("\x03"));  // at the menu again it ends the program
  const int status = pty.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << describe_status(status);
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(BreakAtPause, EndOfInputThere) {
  GameDir dir;
  const Files before = dir.snapshot();
  test::PipeResult r = test::run_with_pipes(tkcfg_in(dir), "a");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1);
  EXPECT_EQ(r.err, "tkcfg: end of input; the settings were not saved\n");
  EXPECT_EQ(dir.snapshot(), before);
}

// Every way out of a session on a terminal leaves the terminal's own
// colours after the last screen: Quit, a terminating signal, the keys
// running out (a hangup), a failure.
TEST(TerminalColours, EveryWayOutEndsWithTheReset) {
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    GameDir dir;
    test::PtySession pty;
    ASSERT_TRUE(pty.start(tkcfg_in(dir)));
    ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
    ASSERT_TRUE(pty.kill(sig));
    const int status = pty.wait();
    EXPECT_TRUE(killed_by(status, sig)) << describe_status(status);
    EXPECT_TRUE(ends_with(pty.transcript(), "\x1b[0m"));
  }
  GameDir dir;
  test::PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
  ASSERT_TRUE(pty.send("q"));
  EXPECT_TRUE(exited_with(pty.wait(), 0));
  EXPECT_EQ(last_colour_sequence(pty.transcript()), "\x1b[0m");
}

TEST(TerminalColours, SaveFailureEndsWithTheReset) {
  GameDir dir;
  dir.put("TKL-CFG.DAT", "");
  test::PtySession pty;
  ASSERT_TRUE(pty.start(tkcfg_in(dir)));
  ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
  // The record is taken away while the menu waits: Quit cannot save it.
  ASSERT_EQ(std::remove((dir.path() + "/TKL-CFG.DAT").c_str()), 0);
  ASSERT_EQ(mkdir((dir.path() + "/TKL-CFG.DAT").c_str(), 0700), 0);
  ASSERT_TRUE(pty.send("q"));
  EXPECT_TRUE(exited_with(pty.wait(), 1));
  EXPECT_EQ(last_colour_sequence(pty.transcript()), "\x1b[0m");
}

// NO_COLOR set and not empty: no colour sequence reaches the terminal,
// not even the reset; an empty NO_COLOR is not set.
TEST(TerminalColours, NoColorOnATerminal) {
  for (const char* value : {"1", ""}) {
    SCOPED_TRACE(std::string("NO_COLOR=") + value);
    GameDir dir;
    test::ChildProgram child = tkcfg_in(dir);
    child.env.push_back(std::string("NO_COLOR=") + value);
    test::PtySession pty;
    ASSERT_TRUE(pty.start(child));
    ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
    ASSERT_TRUE(pty.send("g"));
    ASSERT_TRUE(pty.read_until("Your choice, warrior:"));
    ASSERT_TRUE(pty.send("qq"));
    EXPECT_TRUE(exited_with(pty.wait(), 0));
    const std::string& screen = pty.transcript();
    EXPECT_NE(screen.find("Tamberlyn Tavern Configuration 3.0"),
              std::string::npos);
    EXPECT_NE(screen.find("\x1b[H\x1b[2J"), std::string::npos);
    if (*value)
      EXPECT_EQ(last_colour_sequence(screen), "") << screen;
    else
      EXPECT_EQ(last_colour_sequence(screen), "\x1b[0m");
  }
}

// Output that is no terminal gets the program's bytes whatever NO_COLOR
// says: the screens a script captured stay as they were.
TEST(TerminalColours, NoColorLeavesAPipeAlone) {
  GameDir plain_dir, no_color_dir;
  const test::PipeResult plain =
      test::run_with_pipes(tkcfg_in(plain_dir), "gqq");
  test::ChildProgram child = tkcfg_in(no_color_dir);
  child.env.emplace_back("NO_COLOR=1");
  const test::PipeResult no_color = test::run_with_pipes(child, "gqq");
  EXPECT_TRUE(exited_with(no_color.status, 0));
  EXPECT_NE(plain.out.find("\x1b[1;33m"), std::string::npos);
  EXPECT_EQ(no_color.out, plain.out);
}

}  // namespace
}  // namespace tkcfg
