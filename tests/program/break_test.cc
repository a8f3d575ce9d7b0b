// Ctrl-C and the end of the keys at every place the program waits for a
// key: the session ends at once, nothing is saved, no file is touched, and
// the terminal is left as it was found. At the pause prompt Ctrl-C is an
// ordinary key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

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
  // No farewell, so no colour reset either.
  EXPECT_EQ(pty.transcript().find("\x1b[0m"), std::string::npos);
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

}  // namespace
}  // namespace tkcfg
