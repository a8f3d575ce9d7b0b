// PosixConsole on a real pseudo-terminal and on pipes. Each case runs the
// console in a forked child, so raw mode, signals and exit codes are the
// child's and the test process keeps its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "platform/posix/console.h"
#include "platform/posix/signals.h"
#include "support/pty_session.h"

namespace tkcfg {
namespace {

using test::ChildProgram;
using test::describe_status;
using test::exited_with;
using test::killed_by;
using test::PipeResult;
using test::PtySession;
using test::same_modes;

constexpr const char* kUtf8 = "C.UTF-8";
constexpr const char* kPlain = "C";

ChildProgram console_child(const std::string& locale,
                           std::function<int()> body) {
  ChildProgram c;
  c.env = test::test_environment(locale);
  c.body = std::move(body);
  return c;
}

// An extended key comes from read_key as two values, so Up shows as "00 48 ". The trailing space
// marks where one value ends, which read_until(" ") depends on.
std::string hex(int key) {
  if (key == kEndOfInput) return "end ";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x ", key);
  return buf;
}

// Echoes every key as hex until 'q' or the end of input.
int echo_keys() {
  PosixConsole con;
  // Not flushed here: read_key delivers it before it waits. A test that has seen "ready" thus
  // knows the constructor is done and the modes are set.
  con.write("ready");
  for (;;) {
    const int k = con.read_key();
    if (k == 'q') break;
    con.write(hex(k));
    // The end is echoed before the loop stops, while 'q' leaves without a trace, so the expected
    // strings hold no 71.
    if (k == kEndOfInput) break;
  }
  return 0;
}

void expect_modes_restored(const PtySession& pty) {
  struct termios now;
  ASSERT_TRUE(pty.termios_now(&now));
  EXPECT_TRUE(same_modes(now, pty.termios_at_start()));
}

TEST(PosixConsoleTerminal, RawModeWhileOpenAndRestoredAfter) {
  PtySession pty;
  ASSERT_TRUE(pty.start(console_child(kUtf8, echo_keys)));
  ASSERT_TRUE(pty.read_until("ready"));
  struct termios raw;
  ASSERT_TRUE(pty.termios_now(&raw));
  // With ISIG off Ctrl-C arrives as byte 3 and raises no signal; with ICANON off a key is there
  // without Enter.
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  // ICRNL would turn Enter's 0x0d into 0x0a, and IXON would swallow Ctrl-S and Ctrl-Q.
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  ASSERT_TRUE(pty.send("q"));
  EXPECT_EQ(pty.read_to_end(), "");
  const int status = pty.wait();
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
  expect_modes_restored(pty);
}

TEST(PosixConsoleTerminal, RestoreTerminalCanBeCalledAgainAndAgain) {
  PtySession pty;
  ASSERT_TRUE(pty.start(console_child(kPlain, [] {
    PosixConsole con;
    con.write("ready");
    con.read_key();
    restore_terminal_now();
    restore_terminal_now();
    con.write("cooked");
    con.read_key();  // a whole line now, as the terminal is cooked again
    restore_terminal_now();
    return 0;
  })));
  ASSERT_TRUE(pty.read_until("ready"));
  ASSERT_TRUE(pty.send("k"));
  ASSERT_TRUE(pty.read_until("cooked"));
  // The child delivers "cooked" after both restores and then waits in read_key, so its console is
  // still open when the modes are compared.
  expect_modes_restored(pty);
  // The newline is needed, as a cooked terminal hands over whole lines; its echo as \r\n shows
  // that output processing is back too.
  ASSERT_TRUE(pty.send("x\n"));
  // The echo of the line: proof that echo is back on.
  EXPECT_EQ(pty.read_to_end(), "x\r\n");
  EXPECT_TRUE(exited_with(pty.wait(), 0));
  expect_modes_restored(pty);
}

TEST(PosixConsoleTerminal, KeysFromTheTerminal) {
  struct Case {
    const char* locale;
    std::string want;
  };
  // Ctrl-F5 gives 00 3f with the Ctrl dropped, and both Backspace bytes give 08. The last two
  // characters become the CP437 bytes 82 and b0 under UTF-8 but stay five raw bytes under C.
  const Case cases[] = {
      {kUtf8, "00 48 00 3f 00 3b 78 08 08 0d 03 82 b0 "},
      {kPlain, "00 48 00 3f 00 3b 78 08 08 0d 03 c3 a9 e2 96 91 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    PtySession pty;
    ASSERT_TRUE(pty.start(console_child(c.locale, echo_keys)));
    ASSERT_TRUE(pty.read_until("ready"));
    // Up, Ctrl-F5, F1, x, Backspace as DEL and as ^H, Enter, Ctrl-C, é, ░.
    ASSERT_TRUE(
        pty.send("\x1b[A\x1b[15;5~\x1bOPx\x7f\x08\r\x03\xc3\xa9"
                 "\xe2\x96\x91q"));
    EXPECT_EQ(pty.read_to_end(), c.want);
    EXPECT_TRUE(exited_with(pty.wait(), 0));
  }
}

TEST(PosixConsoleTerminal, LoneEscapeIsAKeyOfItsOwn) {
  PtySession pty;
  ASSERT_TRUE(pty.start(console_child(kUtf8, echo_keys)));
  ASSERT_TRUE(pty.read_until("ready"));
  ASSERT_TRUE(pty.send("\x1b"));
  std::string got;
  // Comes only once the decoder has given up waiting for more.
  ASSERT_TRUE(pty.read_until(" ", &got));
  EXPECT_EQ(got, "1b ");
  // Sent only after the Escape was reported, so these are two plain keys, 5b and 41. Together with
  // the Escape they would have been Up, 00 48.
  ASSERT_TRUE(pty.send("[A"));
  EXPECT_TRUE(pty.read_until("41 ", &got));
  EXPECT_EQ(got, "5b 41 ");
  ASSERT_TRUE(pty.send("q"));
  EXPECT_TRUE(exited_with(pty.wait(), 0));
}

TEST(PosixConsoleTerminal, ScreenOutput) {
  struct Case {
    const char* locale;
    std::string want;
  };
  // 0xc9 goes out as U+2554 in UTF-8 and as itself under C. 0x7f is translated too, to U+2302,
  // although it is below 0x80.
  const Case cases[] = {
      {kUtf8, "x\x1b[H\x1b[2J\u2554\u2550\u2557\u2591\u2588 A\u2302\r\n"},
      {kPlain, "x\x1b[H\x1b[2J\xc9\xcd\xbb\xb0\xdb A\x7f\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    PtySession pty;
    ASSERT_TRUE(pty.start(console_child(c.locale, [] {
      PosixConsole con;
      con.write("x");
      con.clrscr();
      con.write("\xc9\xcd\xbb\xb0\xdb A\x7f\r\n");
      return 0;  // the destructor delivers it
    })));
    EXPECT_EQ(pty.read_to_end(), c.want);
    EXPECT_TRUE(exited_with(pty.wait(), 0));
  }
}

TEST(PosixConsoleTerminal, RedirectedStdoutGetsNoClearAndNoTranslation) {
  char path[] = "/tmp/posix_console_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  PtySession pty;
  ASSERT_TRUE(pty.start(console_child(kUtf8, [fd] {
    // Must come before the console is made, so that it finds a file as its stdout from the start.
    dup2(fd, STDOUT_FILENO);
    PosixConsole con;
    con.write("A\xb0");
    con.clrscr();
    con.write("B\r\n");
    con.flush();
    con.clrscr();
    return 0;
  })));
  // The terminal still gets the clears, through /dev/tty.
  EXPECT_EQ(pty.read_to_end(), "\x1b[H\x1b[2J\x1b[H\x1b[2J");
  EXPECT_TRUE(exited_with(pty.wait(), 0));
  std::string file;
  char buf[256];
  for (;;) {
    // The child's stdout is a duplicate of this descriptor and shares its offset, which stands at
    // the end after the writes. pread takes its own offset, file.size(), and so starts at 0.
    const ssize_t n =
        pread(fd, buf, sizeof buf, static_cast<off_t>(file.size()));
    if (n <= 0) break;
    file.append(buf, static_cast<size_t>(n));
  }
  // Two literals, because in one the B after \xb0 would be read as another hex digit.
  EXPECT_EQ(file,
            "A\xb0"
            "B\r\n");
  close(fd);
  unlink(path);
}

// Every colour change as the terminal gets it, each after a letter so
// that the stream shows their order; the last leaves the terminal in a
// colour, so the console puts the terminal's own back on its way out.
constexpr Colour kEveryColour[] = {
    Colour::kBlue,         Colour::kGreen,     Colour::kCyan,
    Colour::kRed,          Colour::kMagenta,   Colour::kBrown,
    Colour::kLightGrey,    Colour::kDarkGrey,  Colour::kLightBlue,
    Colour::kLightGreen,   Colour::kLightCyan, Colour::kLightRed,
    Colour::kLightMagenta, Colour::kYellow,    Colour::kWhite,
    Colour::kDefault,      Colour::kRed,
};

int write_every_colour() {
  PosixConsole con;
  for (Colour c : kEveryColour) {
    con.write("x");
    con.set_colour(c);
  }
  con.write("end");
  return 0;
}

// The ANSI numbers do not follow the order of the colours above: kBlue is 34, kRed 31. The bright
// half has 1 in place of 0, so kRed is 0;31 and kLightRed 1;31.
constexpr char kEveryColourBytes[] =
    "x\x1b[0;34mx\x1b[0;32mx\x1b[0;36mx\x1b[0;31mx\x1b[0;35mx\x1b[0;33m"
    "x\x1b[0;37mx\x1b[1;30mx\x1b[1;34mx\x1b[1;32mx\x1b[1;36mx\x1b[1;31m"
    "x\x1b[1;35mx\x1b[1;33mx\x1b[1;37mx\x1b[0mx\x1b[0;31mend";

struct ColourCase {
  // Also the test's name in gtest, so it may hold only letters, digits and underscores and must
  // differ from the others.
  const char* name;
  const char* no_color;  // NO_COLOR's value; nullptr: not set
  std::string want;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class PosixConsoleColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PosixConsoleColours, OnTheTerminal) {
  ChildProgram child = console_child(kUtf8, write_every_colour);
  // Keeps unset and empty apart: null adds no entry, while "" adds "NO_COLOR=", which must still
  // leave colours on.
  if (GetParam().no_color != nullptr)
    child.env.push_back(std::string("NO_COLOR=") + GetParam().no_color);
  PtySession pty;
  ASSERT_TRUE(pty.start(child));
  EXPECT_EQ(pty.read_to_end(), GetParam().want);
  EXPECT_TRUE(exited_with(pty.wait(), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PosixConsoleColours,
    ::testing::Values(
        ColourCase{"each_as_its_sequence_and_the_reset_at_the_end", nullptr,
                   std::string(kEveryColourBytes) + "\x1b[0m"},
        ColourCase{"empty_no_color_is_not_set", "",
                   std::string(kEveryColourBytes) + "\x1b[0m"},
        ColourCase{"no_color_none_and_no_reset", "1", "xxxxxxxxxxxxxxxxxend"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(PosixConsolePipes, ColoursAsTheirSequencesWhateverNoColor) {
  ChildProgram child = console_child(kUtf8, write_every_colour);
  child.env.emplace_back("NO_COLOR=1");
  const PipeResult r = test::run_with_pipes(child, "");
  // No reset of its own: a file gets the program's bytes and no more.
  EXPECT_EQ(r.out, kEveryColourBytes);
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
}

TEST(PosixConsoleTerminal, FatalSignalRestoresTheTerminal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    PtySession pty;
    ASSERT_TRUE(pty.start(console_child(kPlain, [] {
      // SIGQUIT's default action dumps core; a limit of 0 keeps the file from being left behind.
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      PosixConsole con;
      con.write("ready");
      con.read_key();
      return 0;
    })));
    ASSERT_TRUE(pty.read_until("ready"));
    ASSERT_TRUE(pty.kill(sig));
    const int status = pty.wait();
    // The child must die of the signal itself, not exit with a code, so that its parent can see
    // what ended it.
    EXPECT_TRUE(killed_by(status, sig)) << describe_status(status);
    expect_modes_restored(pty);
  }
}

TEST(PosixConsoleTerminal, CtrlCEndsAsInterrupted) {
  PtySession pty;
  ASSERT_TRUE(pty.start(console_child(kPlain, [] {
    PosixConsole con;
    con.write("ready");
    if (con.read_key() == 3) {
      // Not flushed by the program: exit_as_interrupted must deliver it before the process ends.
      con.write("bye");
      PosixConsole::exit_as_interrupted();
    }
    // Reached on a wrong key or if exit_as_interrupted came back; the test then sees an exit and
    // not SIGINT.
    return 1;
  })));
  ASSERT_TRUE(pty.read_until("ready"));
  ASSERT_TRUE(pty.send("\x03"));
  EXPECT_EQ(pty.read_to_end(), "bye");
  const int status = pty.wait();
  EXPECT_TRUE(killed_by(status, SIGINT)) << describe_status(status);
  expect_modes_restored(pty);
}

TEST(PosixConsolePipes, KeysAndOutputAsTheyStand) {
  const PipeResult r = test::run_with_pipes(
      console_child(kUtf8,
                    [] {
                      PosixConsole con;
                      con.write("\xb0");
                      con.clrscr();
                      for (;;) {
                        const int k = con.read_key();
                        con.write(hex(k));
                        if (k == kEndOfInput) break;
                      }
                      con.write(hex(con.read_key()));  // the end stays the end
                      return 0;
                    }),
      "ab\x1b[A\x7f\r\x03\xc3\xa9");
  // Nothing is decoded from a pipe, even in a UTF-8 locale: ESC [ A stays three bytes, 7f does not
  // become 08, and c3 a9 stays as it is. clrscr leaves nothing in the output.
  EXPECT_EQ(r.out,
            "\xb0"
            "61 62 1b 5b 41 7f 0d 03 c3 a9 end end ");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
}

// Each write(2) to a packet socket arrives as one packet, so the packets
// show how the output was cut up.
TEST(PosixConsolePipes, OneWritePerScreen) {
  const PipeResult r = test::run_with_pipes(
      console_child(
          kPlain,
          [] {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return 2;
            // Kept so that the report can go to the test's pipe once the socket has taken stdout's
            // place.
            const int real_stdout = dup(STDOUT_FILENO);
            dup2(sv[0], STDOUT_FILENO);
            {
              // Lives in a block of its own, so its destructor sends "!" while stdout is still the
              // socket.
              PosixConsole con;
              con.clrscr();
              con.write("Menu\r\n");
              con.write("1. One\r\n");
              con.write("Choice: ");
              con.read_key();
              con.write("Next");
              con.write(" screen");
              // delay delivers what is held, just as read_key does above, so the two writes before
              // it make one packet.
              con.delay(1);
              con.write("Bye");
              con.flush();
              con.flush();
              con.write("!");
            }
            dup2(real_stdout, STDOUT_FILENO);
            close(sv[0]);
            std::string report;
            char buf[4096];
            ssize_t n;
            // MSG_DONTWAIT keeps recv from blocking when no packet is left; 0 or -1 ends the loop.
            while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) {
              report += "[" + std::string(buf, static_cast<size_t>(n)) + "]";
            }
            std::fputs(report.c_str(), stdout);
            return 0;
          }),
      "k");
  EXPECT_EQ(r.out, "[Menu\r\n1. One\r\nChoice: ][Next screen][Bye][!]");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
}

TEST(PosixConsolePipes, OutputSurvivesExit) {
  const PipeResult r = test::run_with_pipes(
      console_child(kPlain,
                    [] {
                      auto* con = new PosixConsole;  // never destroyed
                      con->write("still here");
                      // The console is on the heap and std::exit does not delete it, so the held
                      // bytes must go out by way of something that runs at exit.
                      std::exit(0);
                      return 1;
                    }),
      "");
  EXPECT_EQ(r.out, "still here");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
}

}  // namespace
}  // namespace tkcfg
