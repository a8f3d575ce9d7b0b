// Runs a program the way an operator does, on a terminal, or the way a
// script does, with pipes, so that tests can drive it and see every byte.
//
// A PtySession gives the child a fresh pseudo-terminal as its controlling
// terminal and stdin, stdout and stderr. The test sends key bytes to it,
// reads what it draws, looks at the terminal modes it left behind and
// collects its wait status. All waits have a generous limit (10 s by
// default) that is there only so a broken program fails the test instead
// of hanging it; nothing here measures time.
//
// The terminal starts in the kernel's ordinary cooked mode, so bytes sent
// before the program has switched to raw mode are echoed and line-edited
// (CR becomes LF). Wait for something the program prints once it is ready
// before sending keys.
#ifndef TKCFG_TESTS_PTY_SESSION_H_
#define TKCFG_TESTS_PTY_SESSION_H_

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tkcfg {
namespace test {

constexpr int kDefaultTimeoutMs = 10000;

// What to run.
struct ChildProgram {
  std::string binary;             // path of the program to exec
  std::vector<std::string> argv;  // argv[0] first; empty means {binary}
  std::string cwd;                // empty: the test's own directory
  // The complete environment, NAME=value each; empty inherits the test's.
  std::vector<std::string> env;
  // Runs in the forked child instead of exec'ing `binary`; its result is
  // the exit code. Lets a test put library code itself on a terminal.
  std::function<int()> body;
};

// A small fixed environment: PATH, TERM=xterm, HOME, and LANG and LC_ALL
// set to `locale` (e.g. "C.UTF-8" or "C").
std::vector<std::string> test_environment(const std::string& locale);

class PtySession {
 public:
  PtySession();
  ~PtySession();  // a child still running is killed and reaped
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Before start(): the window size and the modes the terminal begins with.
  // Without these, 25 rows by 80 columns and the kernel's defaults.
  void set_window_size(unsigned short rows, unsigned short cols);
  void set_initial_termios(const struct termios& modes);

  // Opens the pseudo-terminal and starts the child on it.
  bool start(const ChildProgram& child, std::string* err = nullptr);

  // Sends bytes as typed keys. False if they could not all be sent.
  bool send(std::string_view bytes, int timeout_ms = kDefaultTimeoutMs);

  // Reads until `needle` appears in the output not yet consumed. On success
  // *got (if given) receives that output through the end of the needle,
  // which becomes consumed; bytes after it stay for the next call. On
  // failure (time up, or the child closed the terminal) *got receives all
  // unconsumed output, which stays unconsumed.
  bool read_until(std::string_view needle, std::string* got = nullptr,
                  int timeout_ms = kDefaultTimeoutMs);

  // Reads until the child side of the terminal is closed (the child has
  // exited) and returns, and consumes, all unconsumed output.
  std::string read_to_end(int timeout_ms = kDefaultTimeoutMs);

  // Every byte the child has written so far, consumed or not.
  const std::string& transcript() const { return transcript_; }

  // The terminal's modes as the child would see them now; also works
  // after the child has exited.
  bool termios_now(struct termios* modes) const;
  // The modes the terminal had before the child started.
  const struct termios& termios_at_start() const { return start_modes_; }

  // Waits for the child to end, reading its output meanwhile so it cannot
  // block on a full terminal, and returns its wait status. On time-out the
  // child is killed and -1 returned.
  int wait(int timeout_ms = kDefaultTimeoutMs);

  bool kill(int sig) const;
  pid_t pid() const { return pid_; }
  int master_fd() const { return master_; }

 private:
  // Reads what arrives within `timeout_ms`: the byte count, 0 for none,
  // -1 once the child side is closed.
  int pump_once(int timeout_ms);

  int master_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  bool reaped_ = false;
  int status_ = -1;
  struct winsize size_;
  struct termios start_modes_;
  bool have_initial_modes_ = false;
  struct termios initial_modes_;
  std::string transcript_;
  size_t consumed_ = 0;
};

struct PipeResult {
  std::string out;
  std::string err;
  int status = -1;  // wait status; -1 if the child could not be run
  bool timed_out = false;
};

// Runs the child with stdin, stdout and stderr as pipes: feeds it `input`
// and then end of file, and collects everything it writes. The child gets
// a session of its own and no controlling terminal, so nothing it sends to
// /dev/tty lands on the screen of whoever runs the tests.
PipeResult run_with_pipes(const ChildProgram& child, std::string_view input,
                          int timeout_ms = kDefaultTimeoutMs);

// A wait status in words, for failure messages ("exited 0", "killed by
// signal 2").
std::string describe_status(int status);

bool exited_with(int status, int code);
bool killed_by(int status, int sig);
// The modes that matter to an operator: flags and control characters.
bool same_modes(const struct termios& a, const struct termios& b);

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_PTY_SESSION_H_
