/*
 * Keeps two process-wide flags, for the terminal mode and the colours, that say what a dying
 * process must undo, and one handler that acts on them. Setting either flag installs the handler;
 * clearing one removes it only once both are clear. These changes run with the signals blocked, so
 * the handler finds flags, saved mode and saved actions consistent.
 */
#include "platform/posix/signals.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace tkcfg {

namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                       SIGPIPE};
constexpr size_t kSignalCount =
    sizeof kTerminatingSignals / sizeof kTerminatingSignals[0];

struct termios g_terminal_mode;
volatile sig_atomic_t g_restore_terminal = 0;
volatile sig_atomic_t g_reset_colours = 0;

// Entry i belongs to kTerminatingSignals[i] and is put back only where g_handled[i] is true.
struct sigaction g_old_actions[kSignalCount];
bool g_handled[kSignalCount];
bool g_installed = false;

void put_terminal_back() {
  if (g_restore_terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal_mode);
    g_restore_terminal = 0;
  }
}

void on_terminating_signal(int sig) {
  const int saved_errno = errno;
  if (g_reset_colours) {
    // Whatever colour the screen was left in; a reset costs nothing when
    // it is in its own already.
    constexpr std::string_view kReset = ansi_colour(Colour::kDefault);
    const ssize_t n = write(STDOUT_FILENO, kReset.data(), kReset.size());
    static_cast<void>(n);
  }
  put_terminal_back();
  // Die of the same signal. Buffered output is abandoned: the buffer may
  // be mid-update.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // The default action has to be in place before raise(), or the signal would enter this handler
  // again instead of ending the process.
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // blocked until this handler returns, then fatal
  errno = saved_errno;
}

bool anything_to_undo() {
  return g_restore_terminal != 0 || g_reset_colours != 0;
}

void install_handlers() {
  // A second pass would save this handler itself as the old action, and the invoker's would be
  // lost.
  if (g_installed) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_terminating_signal;
  sigemptyset(&sa.sa_mask);
  // One signal's clean-up is never interrupted by another's.
  for (int sig : kTerminatingSignals) sigaddset(&sa.sa_mask, sig);
  for (size_t i = 0; i < kSignalCount; ++i) {
    g_handled[i] = false;
    if (sigaction(kTerminatingSignals[i], nullptr, &g_old_actions[i]) != 0)
      continue;
    // A signal the invoker chose to ignore (nohup) stays ignored.
    if (g_old_actions[i].sa_handler == SIG_IGN) continue;
    g_handled[i] = sigaction(kTerminatingSignals[i], &sa, nullptr) == 0;
  }
  g_installed = true;
}

void remove_handlers_when_idle() {
  // With a mode set and colours on, clearing the mode leaves g_reset_colours at 1, so the handlers
  // stay; turning the colours off then removes them.
  if (!g_installed || anything_to_undo()) return;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_handled[i])
      sigaction(kTerminatingSignals[i], &g_old_actions[i], nullptr);
    g_handled[i] = false;
  }
  g_installed = false;
}

sigset_t terminating_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminatingSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void set_terminal_to_restore(const struct termios* mode) {
  // When one mode replaces another, a signal during the copy would otherwise put back a
  // half-written one.
  TerminatingSignalsBlocked blocked;
  if (mode) {
    g_terminal_mode = *mode;
    g_restore_terminal = 1;
    install_handlers();
  } else {
    g_restore_terminal = 0;
    remove_handlers_when_idle();
  }
}

void set_colours_to_reset(bool on) {
  TerminatingSignalsBlocked blocked;
  g_reset_colours = on ? 1 : 0;
  if (on)
    install_handlers();
  else
    remove_handlers_when_idle();
}

void restore_terminal_now() {
  if (!g_restore_terminal && !g_installed) return;  // as on a pipe
  TerminatingSignalsBlocked blocked;
  put_terminal_back();
  remove_handlers_when_idle();
}

TerminatingSignalsBlocked::TerminatingSignalsBlocked() {
  sigset_t set = terminating_set();
  sigprocmask(SIG_BLOCK, &set, &old_);
}

TerminatingSignalsBlocked::~TerminatingSignalsBlocked() {
  // Puts back the saved mask rather than unblocking, so an inner object, such as the one in
  // set_colours_to_reset(), leaves an outer one's block in force.
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

void ignore_file_size_signal() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace tkcfg
