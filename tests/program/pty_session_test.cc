// The harness itself, proven on programs whose behaviour is known.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tkcfg {
namespace test {
namespace {

// Starts small child programs, by PtySession on a terminal or by run_with_pipes on pipes, and
// checks the bytes that come back, the terminal modes and the wait status. A test fills in a
// ChildProgram, starts it, reads its output and then checks how it ended. Here the program is a
// shell script: words added to argv after the script become its $0, $1 and so on, and env may be
// replaced before the start. Terminal output shows CR LF where the child wrote LF; piped output
// comes back byte for byte.
ChildProgram shell(const std::string& script) {
  ChildProgram c;
  c.binary = "/bin/sh";
  c.argv = {"sh", "-c", script};
  c.env = test_environment("C");
  return c;
}

TEST(PtySession, CookedTerminalEchoesAndTranslatesNewlines) {
  PtySession pty;
  ChildProgram cat;
  cat.binary = "/bin/cat";
  ASSERT_TRUE(pty.start(cat));
  ASSERT_TRUE(pty.send("hello\n"));
  std::string got;
  // The echo of the typed line, then cat's copy; ONLCR makes both CR LF.
  ASSERT_TRUE(pty.read_until("hello\r\nhello\r\n", &got)) << got;
  EXPECT_EQ(got, "hello\r\nhello\r\n");
  ASSERT_TRUE(pty.send("\x04"));  // end of file on a cooked terminal
  const int status = pty.wait();
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status);
}

TEST(PtySession, ReadUntilStepsThroughTheOutput) {
  PtySession pty;
  ASSERT_TRUE(pty.start(shell("printf 'one;two;three'")));
  std::string got;
  // The text handed back runs up to and including the mark, and the next call goes on right behind
  // it.
  ASSERT_TRUE(pty.read_until(";", &got));
  EXPECT_EQ(got, "one;");
  ASSERT_TRUE(pty.read_until("three", &got));
  EXPECT_EQ(got, "two;three");
  // What never comes: false once the child side closes, with the rest.
  EXPECT_FALSE(pty.read_until("four", &got));
  EXPECT_EQ(got, "");
  // The transcript still holds what the earlier reads have already taken.
  EXPECT_EQ(pty.transcript(), "one;two;three");
  EXPECT_TRUE(exited_with(pty.wait(), 0));
}

TEST(PtySession, ArgvEnvironmentAndDirectory) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/pty_session_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  PtySession pty;
  ChildProgram c =
      shell("printf '%s|%s|%s|%s' \"$0\" \"$1\" \"$LANG\" \"$(pwd)\"");
  c.argv.emplace_back("name");
  // The blank inside shows that argv reaches the child word by word; joined and split again, $1
  // would be "first".
  c.argv.emplace_back("first arg");
  c.env = test_environment("C.UTF-8");
  c.cwd = dir;
  ASSERT_TRUE(pty.start(c));
  EXPECT_EQ(pty.read_to_end(), std::string("name|first arg|C.UTF-8|") + dir);
  EXPECT_TRUE(exited_with(pty.wait(), 0));
  rmdir(dir);
}

TEST(PtySession, ModesBeforeStartAndAfterExit) {
  PtySession pty;
  ASSERT_TRUE(pty.start(shell("stty -echo -icanon min 1 time 0")));
  const int status = pty.wait();
  ASSERT_TRUE(exited_with(status, 0)) << describe_status(status);
  const struct termios& before = pty.termios_at_start();
  // Both flags must be on at the start, or finding them off afterwards would prove nothing.
  EXPECT_EQ(before.c_lflag & (ECHO | ICANON),
            static_cast<tcflag_t>(ECHO | ICANON));
  struct termios after;
  ASSERT_TRUE(pty.termios_now(&after));
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(PtySession, InitialModesAndWindowSize) {
  struct termios modes;
  {
    // A throwaway session supplies a complete set of modes, so the second one differs from it in
    // ECHO alone.
    PtySession probe;
    ASSERT_TRUE(probe.start(shell("true")));
    modes = probe.termios_at_start();
    probe.wait();
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  PtySession pty;
  pty.set_initial_termios(modes);
  pty.set_window_size(30, 100);
  // The -- keeps grep from taking the pattern for an option, and the blank at its end keeps out
  // names such as -echok.
  ASSERT_TRUE(pty.start(shell("stty size; stty -a | grep -o -- '-echo '")));
  EXPECT_EQ(pty.read_to_end(), "30 100\r\n-echo \r\n");
  EXPECT_EQ(pty.termios_at_start().c_lflag & ECHO, 0u);
  EXPECT_TRUE(exited_with(pty.wait(), 0));
}

TEST(PtySession, WaitStatus) {
  struct Case {
    std::string script;
    int code;  // exit code, or -signal
  };
  // $$ is the shell's own pid, so those scripts end the shell itself by signal; 127 is the shell's
  // status for a command it can't find.
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -TERM $$", -SIGTERM},
      {"kill -INT $$", -SIGINT},
      {"/no/such/program", 127},
  };
  for (const Case& c : cases) {
    PtySession pty;
    ASSERT_TRUE(pty.start(shell(c.script)));
    const int status = pty.wait();
    // Zero is an exit code, so it belongs here; a negative code is turned back into its signal
    // number below, -15 into 15 for SIGTERM.
    if (c.code >= 0) {
      EXPECT_TRUE(exited_with(status, c.code))
          << c.script << ": " << describe_status(status);
    } else {
      EXPECT_TRUE(killed_by(status, -c.code))
          << c.script << ": " << describe_status(status);
    }
  }
}

TEST(PtySession, KillAndCleanUp) {
  PtySession pty;
  ChildProgram cat;
  cat.binary = "/bin/cat";
  ASSERT_TRUE(pty.start(cat));
  ASSERT_TRUE(pty.kill(SIGKILL));
  EXPECT_TRUE(killed_by(pty.wait(), SIGKILL));
  EXPECT_FALSE(pty.kill(SIGKILL));  // reaped: no stray signal to a reused pid
}

TEST(PtySession, MissingBinaryIsReported) {
  PtySession pty;
  ChildProgram c;
  c.binary = "/no/such/binary";
  // The start succeeds even so: the failure shows up in the child, as a message on the terminal
  // and exit code 127.
  ASSERT_TRUE(pty.start(c));
  EXPECT_EQ(pty.read_to_end(),
            "child: /no/such/binary: No such file or directory\r\n");
  EXPECT_TRUE(exited_with(pty.wait(), 127));
}

TEST(PtySession, BodyRunsOnTheTerminal) {
  PtySession pty;
  ChildProgram c;
  // This list is the whole environment, not an addition to the test's own, which is why PATH is
  // gone.
  c.env = {"ONLY=this"};
  c.body = [] {
    struct winsize ws;
    ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
    std::printf("%d%d%d %dx%d %s %s", isatty(0), isatty(1), isatty(2),
                ws.ws_row, ws.ws_col, getenv("ONLY"),
                getenv("PATH") == nullptr ? "no-path" : "path");
    return 7;
  };
  ASSERT_TRUE(pty.start(c));
  EXPECT_EQ(pty.read_to_end(), "111 25x80 this no-path");
  EXPECT_TRUE(exited_with(pty.wait(), 7));
}

TEST(RunWithPipes, BytesGoThroughUnchanged) {
  ChildProgram cat;
  cat.binary = "/bin/cat";
  // The length is given because the text holds a NUL; without it the string would end after "a".
  const std::string input("a\0b\r\n\x1b[A\xff", 9);
  const PipeResult r = run_with_pipes(cat, input);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(exited_with(r.status, 0)) << describe_status(r.status);
  EXPECT_FALSE(r.timed_out);
}

TEST(RunWithPipes, LargeInputAndOutputDoNotDeadlock) {
  ChildProgram cat;
  cat.binary = "/bin/cat";
  std::string input;
  // About 1 MiB, far more than a pipe holds: writing it all before reading would leave both sides
  // blocked, each on a full pipe.
  for (int i = 0; input.size() < (1u << 20); ++i) {
    input += std::to_string(i) + "\n";
  }
  const PipeResult r = run_with_pipes(cat, input);
  // Compared as a truth value so that a failure prints two sizes rather than a megabyte of digits.
  EXPECT_TRUE(r.out == input)
      << "got " << r.out.size() << " bytes of " << input.size();
  EXPECT_TRUE(exited_with(r.status, 0));
}

TEST(RunWithPipes, StderrStatusAndEnvironment) {
  ChildProgram c = shell("cat; printf oops >&2; printf '%s' \"$FOO\"; exit 4");
  c.env = {"FOO=bar"};
  const PipeResult r = run_with_pipes(c, "in");
  EXPECT_EQ(r.out, "inbar");
  EXPECT_EQ(r.err, "oops");
  EXPECT_TRUE(exited_with(r.status, 4)) << describe_status(r.status);
}

TEST(RunWithPipes, NoControllingTerminal) {
  // Opening /dev/tty fails without a controlling terminal. The parentheses matter: a failed
  // redirection on the built-in ":" may end the shell, and here that is just the subshell.
  static const char kProbe[] =
      "if (: >/dev/tty) 2>/dev/null; then echo tty; else echo none; fi";
  // From a process that has a terminal, so that the probe can tell.
  PtySession pty;
  ChildProgram c;
  c.body = [] {
    const PipeResult r = run_with_pipes(shell(kProbe), "");
    std::fflush(stdout);
    // This shell writes straight to the terminal while the printf below waits in the buffer, so
    // "tty" comes first.
    const int direct = std::system(kProbe);
    std::printf("piped %s", r.out.c_str());
    return direct;
  };
  ASSERT_TRUE(pty.start(c));
  EXPECT_EQ(pty.read_to_end(), "tty\r\npiped none\r\n");
  EXPECT_TRUE(exited_with(pty.wait(), 0));
}

// What the test process holds in its stdio buffers (gtest's progress
// lines, when its stdout is a file) is its own, never the child's output.
TEST(PtySession, BufferedTestOutputStaysOutOfTheChild) {
  ChildProgram c;
  c.body = [] {
    std::printf("child");
    return 0;
  };
  // No line end, so it stays in the buffer on a terminal too.
  std::printf("[buffered before the terminal session] ");
  PtySession pty;
  ASSERT_TRUE(pty.start(c));
  EXPECT_EQ(pty.read_to_end(), "child");
  EXPECT_TRUE(exited_with(pty.wait(), 0));

  std::printf("[buffered before the piped run] ");
  const PipeResult r = run_with_pipes(c, "");
  EXPECT_EQ(r.out, "child");
  EXPECT_EQ(r.err, "");
  std::printf("\n");
}

TEST(RunWithPipes, ChildStartsWithDefaultSignals) {
  struct sigaction ignore, old;
  ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // An ignored signal stays ignored across fork and exec, so without a reset in the child the
  // shell would live on and print "survived".
  sigaction(SIGINT, &ignore, &old);
  const PipeResult r = run_with_pipes(shell("kill -INT $$; echo survived"), "");
  sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(killed_by(r.status, SIGINT)) << describe_status(r.status);
}

TEST(RunWithPipes, ChildThatStopsReadingDoesNotKillTheTest) {
  // The input is larger than a pipe holds, so writing meets a closed read end; the SIGPIPE from
  // that would by default end the test process.
  const PipeResult r =
      run_with_pipes(shell("exit 0"), std::string(1 << 20, 'x'));
  EXPECT_TRUE(exited_with(r.status, 0));
}

TEST(RunWithPipes, HungChildIsKilledAtTheLimit) {
  // The limit is short only because the child is meant to hit it.
  const PipeResult r = run_with_pipes(shell("printf start; sleep 60"), "", 300);
  EXPECT_TRUE(r.timed_out);
  // What the child wrote before it was killed is still returned.
  EXPECT_EQ(r.out, "start");
  EXPECT_TRUE(killed_by(r.status, SIGKILL)) << describe_status(r.status);
}

}  // namespace
}  // namespace test
}  // namespace tkcfg
