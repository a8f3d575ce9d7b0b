/*
 * Runs a child program on a pseudo-terminal or on three pipes and collects what it writes. Both
 * ways build the exec arguments and flush stdio before the fork, and then share the child's start
 * in become_child(). A PtySession appends what it reads to one transcript, and a consumed offset
 * marks how far read_until() and read_to_end() have handed it out. send() and wait() read output
 * too while they wait, so the child can't block on a full terminal. Time limits become deadlines
 * on the monotonic clock, and reap() kills a child that outlives its deadline.
 */
#include "support/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// openpty() and login_tty(): <pty.h> and <utmp.h> in glibc, <util.h> on
// macOS and the other BSDs, <libutil.h> on FreeBSD.
#if __has_include(<pty.h>)
#include <pty.h>
#include <utmp.h>
#elif __has_include(<libutil.h>)
#include <libutil.h>
#else
#include <util.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tkcfg {
namespace test {
namespace {

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Stops at 0, because poll() takes a negative timeout as "wait for ever".
int remaining_ms(int64_t deadline) {
  const int64_t left = deadline - now_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// argv and envp as exec wants them, built before fork so the child only
// has to look at them.
struct ExecArgs {
  std::vector<std::string> argv_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The pointers go into a->argv_strings and child.env, so both must outlive the exec. argv_strings
// is complete before any address is taken, since growing it later would move the strings. With no
// child.env, envp stays empty and become_child() uses environ instead.
void build_exec_args(const ChildProgram& child, ExecArgs* a) {
  a->argv_strings = child.argv;
  if (a->argv_strings.empty()) a->argv_strings.push_back(child.binary);
  for (std::string& s : a->argv_strings) a->argv.push_back(s.data());
  a->argv.push_back(nullptr);
  if (!child.env.empty()) {
    for (const std::string& s : child.env) {
      a->envp.push_back(const_cast<char*>(s.c_str()));
    }
    a->envp.push_back(nullptr);
  }
}

void child_fail(const char* what) {
  // errno is read first, before building the message can change it.
  const char* reason = strerror(errno);
  std::string msg = std::string("child: ") + what + ": " + reason + "\n";
  if (::write(STDERR_FILENO, msg.data(), msg.size()) < 0) {
  }
}

// The test process may have signals ignored or blocked (a test of SIGPIPE
// handling, say); the program under test must start with the defaults,
// which exec alone would not give it for ignored signals.
void reset_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    // The system lets no process change how these two are handled.
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    signal(sig, SIG_DFL);
  }
  // The signal mask survives both fork and exec, so it has to be emptied separately from the
  // handlers.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A child gets a copy of the test's stdio buffers and flushes them on its
// own output when it exits, so whatever the test has buffered (gtest's
// progress lines, when stdout is a file) must be out before the fork.
void flush_before_fork() {
  std::fflush(stdout);
  std::fflush(stderr);
}

// In the forked child, with stdin, stdout and stderr in place.
[[noreturn]] void become_child(const ChildProgram& child,
                               const ExecArgs& args) {
  reset_signals();
  // Comes before the exec, so a relative binary path is looked up from the new directory.
  if (!child.cwd.empty() && chdir(child.cwd.c_str()) != 0) {
    child_fail("chdir");
    _exit(127);
  }
  if (child.body) {
    if (!child.env.empty()) {
      // No exec replaces the environment for a body, so it is swapped by hand. putenv() keeps the
      // pointer it is given; the strings stay alive until _exit().
      clearenv();
      for (char* const* e = args.envp.data(); *e != nullptr; ++e) putenv(*e);
    }
    const int code = child.body();
    // _exit() skips the stdio flush, so output the body left in buffers would be lost without
    // this.
    std::fflush(nullptr);
    _exit(code);
  }
  execve(child.binary.c_str(), args.argv.data(),
         child.env.empty() ? environ : args.envp.data());
  // Reached only when execve() failed. 127 is also what a shell returns for a command it can't
  // find.
  child_fail(child.binary.c_str());
  _exit(127);
}

// Reaps `pid`, killing it if it has not ended by `deadline`. Returns the
// wait status and whether it had to be killed.
int reap(pid_t pid, int64_t deadline, bool* killed) {
  *killed = false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // Tested before the deadline, so a child that has already ended keeps its own status even when
    // time is up.
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) {
      ::kill(pid, SIGKILL);
      *killed = true;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    // With no descriptors poll() is just a 5 ms sleep between two looks at the child.
    poll(nullptr, 0, 5);
  }
}

}  // namespace

std::vector<std::string> test_environment(const std::string& locale) {
  const char* home = getenv("HOME");
  return {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "TERM=xterm",
      std::string("HOME=") + (home != nullptr ? home : "/tmp"),
      "LANG=" + locale,
      "LC_ALL=" + locale,
  };
}

std::string describe_status(int status) {
  // -1 is this code's own mark, not a status from waitpid(), so it must be caught before the W
  // macros take it apart.
  if (status == -1) return "not run, or killed after the time limit";
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           (name != nullptr ? name : "?") + ")";
  }
  return "wait status " + std::to_string(status);
}

PtySession::PtySession() {
  memset(&size_, 0, sizeof size_);
  size_.ws_row = 25;
  size_.ws_col = 80;
  memset(&start_modes_, 0, sizeof start_modes_);
  memset(&initial_modes_, 0, sizeof initial_modes_);
}

PtySession::~PtySession() {
  // Once reaped, the number may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
}

void PtySession::set_window_size(unsigned short rows, unsigned short cols) {
  size_.ws_row = rows;
  size_.ws_col = cols;
}

void PtySession::set_initial_termios(const struct termios& modes) {
  initial_modes_ = modes;
  have_initial_modes_ = true;
}

bool PtySession::start(const ChildProgram& child, std::string* err) {
  // pid_ stays set after the child has ended, so a session runs one child only.
  if (pid_ > 0) {
    if (err != nullptr) *err = "already started";
    return false;
  }
  int slave = -1;
  // Size and modes are set as the terminal is created, so the child finds them in place from its
  // first instruction.
  if (openpty(&master_, &slave, nullptr,
              have_initial_modes_ ? &initial_modes_ : nullptr, &size_) != 0) {
    if (err != nullptr) *err = std::string("openpty: ") + strerror(errno);
    master_ = -1;
    return false;
  }
  // Keeps the master out of other programs the test starts while this session is open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave, &start_modes_);
  ExecArgs args;
  build_exec_args(child, &args);
  flush_before_fork();
  pid_ = fork();
  if (pid_ < 0) {
    if (err != nullptr) *err = std::string("fork: ") + strerror(errno);
    close(slave);
    return false;
  }
  if (pid_ == 0) {
    close(master_);
    // Starts a new session with the slave as controlling terminal and as descriptors 0, 1 and 2.
    // Exit code 126 tells a failure here from the 127 of become_child().
    if (login_tty(slave) != 0) {
      child_fail("login_tty");
      _exit(126);
    }
    become_child(child, args);
  }
  // While the parent held the slave open, the master would not report the end of the child's
  // output.
  close(slave);
  // Lets send() get EAGAIN on a full terminal and read the child's output, where a blocking write
  // could leave both sides stuck.
  set_nonblocking(master_);
  return true;
}

int PtySession::pump_once(int timeout_ms) {
  if (eof_ || master_ < 0) return -1;
  struct pollfd p = {master_, POLLIN, 0};
  const int r = poll(&p, 1, timeout_ms);
  if (r == 0) return 0;
  // An interrupted wait counts as "nothing arrived"; the callers check their own deadlines and try
  // again.
  if (r < 0) return errno == EINTR ? 0 : -1;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n > 0) {
    transcript_.append(buf, static_cast<size_t>(n));
    return static_cast<int>(n);
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  // Linux reports EIO once every descriptor of the child side is closed.
  eof_ = true;
  return -1;
}

bool PtySession::send(std::string_view bytes, int timeout_ms) {
  if (master_ < 0) return false;
  const int64_t deadline = now_ms() + timeout_ms;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    // Checked only after a write that sent nothing, so even a timeout of 0 gets one attempt.
    if (remaining_ms(deadline) == 0) return false;
    // The child may be stuck writing rather than reading; keep its output
    // moving while waiting for room.
    struct pollfd p = {master_, POLLOUT | POLLIN, 0};
    if (poll(&p, 1, remaining_ms(deadline)) > 0 && (p.revents & POLLIN)) {
      pump_once(0);
    }
  }
  return true;
}

bool PtySession::read_until(std::string_view needle, std::string* got,
                            int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    // Searches from consumed_ again after each read, so a needle split over two reads is still
    // found. With "one two three", consumed_ at 4 and the needle "two", at is 4 and end is 7: *got
    // is "two" and " three" stays for the next call.
    const size_t at = transcript_.find(needle, consumed_);
    if (at != std::string::npos) {
      const size_t end = at + needle.size();
      if (got != nullptr) *got = transcript_.substr(consumed_, end - consumed_);
      consumed_ = end;
      return true;
    }
    if (eof_ || remaining_ms(deadline) == 0) break;
    pump_once(remaining_ms(deadline));
  }
  if (got != nullptr) *got = transcript_.substr(consumed_);
  return false;
}

std::string PtySession::read_to_end(int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  while (!eof_ && remaining_ms(deadline) > 0) {
    pump_once(remaining_ms(deadline));
  }
  // After a time-out this is whatever has arrived so far, and it is consumed just the same.
  std::string rest = transcript_.substr(consumed_);
  consumed_ = transcript_.size();
  return rest;
}

bool PtySession::termios_now(struct termios* modes) const {
  // On Linux the master reports the modes of the child side, and keeps
  // them after the child side is closed.
  return master_ >= 0 && tcgetattr(master_, modes) == 0;
}

int PtySession::wait(int timeout_ms) {
  // A child can be reaped only once, so later calls get the stored result, including the -1 of a
  // time-out.
  if (reaped_) return status_;
  if (pid_ <= 0) return -1;
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      // Output written just before the exit may still sit in the terminal; it is drained so the
      // transcript has it.
      while (pump_once(0) > 0) {
      }
      return status_;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (remaining_ms(deadline) == 0) {
      bool killed;
      // A deadline of 0 has long passed, so reap() looks once more and then kills. A child that
      // ended in between still returns its real status.
      const int last = reap(pid_, 0, &killed);
      reaped_ = true;
      status_ = killed ? -1 : last;
      return status_;
    }
    if (eof_) {
      // After end of file pump_once() returns at once, and without this sleep the loop would spin.
      poll(nullptr, 0, 5);
    } else {
      pump_once(5);
    }
  }
}

bool PtySession::kill(int sig) const {
  // The pid_ > 0 test matters: kill() with -1 would signal every process the user may signal.
  return pid_ > 0 && !reaped_ && ::kill(pid_, sig) == 0;
}

namespace {

// pipe2(O_CLOEXEC) where it exists is the same; macOS has no pipe2.
int cloexec_pipe(int fds[2]) {
  if (pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      close(fds[0]);
      close(fds[1]);
      return -1;
    }
  }
  return 0;
}

}  // namespace

PipeResult run_with_pipes(const ChildProgram& child, std::string_view input,
                          int timeout_ms) {
  PipeResult result;
  int in[2], out[2], errp[2];
  // Returns before the fork leave result.status at -1, the mark for a child that did not run.
  if (cloexec_pipe(in) != 0) return result;
  if (cloexec_pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return result;
  }
  if (cloexec_pipe(errp) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return result;
  }
  ExecArgs args;
  build_exec_args(child, &args);

  // A child that stops reading must not kill the test with SIGPIPE.
  struct sigaction ignore, old_pipe;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Applies to the whole test process until it is restored below. The child inherits it, but
  // reset_signals() undoes it there.
  sigaction(SIGPIPE, &ignore, &old_pipe);

  const int64_t deadline = now_ms() + timeout_ms;
  flush_before_fork();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // dup2() copies don't carry close-on-exec, so these three stay open in the program.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(errp[1], STDERR_FILENO);
    // Closed by hand because a body does no exec. A child keeping its own copy of in[1] would wait
    // for ever for the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], errp[0], errp[1]}) close(fd);
    become_child(child, args);
  }
  // The parent drops the child's ends, or its reads would not see end of file when the child
  // closes its outputs.
  close(in[0]);
  close(out[1]);
  close(errp[1]);
  if (pid < 0) {
    for (int fd : {in[1], out[0], errp[0]}) close(fd);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    return result;
  }

  int to_child = in[1];
  // A blocking write of a long input could hang while the child itself waits for its output to be
  // read.
  set_nonblocking(to_child);
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_out = out[0];
  int from_err = errp[0];
  // Runs until both outputs are closed; input the child has not taken by then is dropped.
  while ((from_out >= 0 || from_err >= 0) && remaining_ms(deadline) > 0) {
    struct pollfd p[3] = {
        {to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}};
    // poll() skips entries with a negative descriptor and clears their revents, so closed pipes
    // can keep their places in the array.
    if (poll(p, 3, remaining_ms(deadline)) < 0 && errno != EINTR) break;
    if (to_child >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(to_child, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      // A write error such as EPIPE means the child stopped reading; feeding ends, but its output
      // is still collected.
      if (input.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        close(to_child);  // end of file for the child
        to_child = -1;
      }
    }
    int* const fds[2] = {&from_out, &from_err};
    std::string* const sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // A hang-up must lead to a read as well: data may remain, and the read of 0 bytes is what
      // closes the pipe here.
      if (*fds[i] < 0 || !(p[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(*fds[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(*fds[i]);
        *fds[i] = -1;
      }
    }
  }
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) close(fd);
  }
  // Uses the same deadline, so a child that closed its outputs but runs on gets only the time
  // left. If it is killed, status holds the signal and timed_out is set.
  result.status = reap(pid, deadline, &result.timed_out);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  return result;
}

bool exited_with(int status, int code) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool killed_by(int status, int sig) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

bool same_modes(const struct termios& a, const struct termios& b) {
  // Compares field by field, which leaves out line speeds and any padding that a memcmp of the
  // whole struct would include.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace test
}  // namespace tkcfg
