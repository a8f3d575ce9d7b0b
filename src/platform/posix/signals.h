// What a terminating signal must undo before the process dies of it: the
// terminal's mode, and the colours the screen was left in. A change to a file
// holds the signals off instead (TerminatingSignalsBlocked), so that it ends
// whole first.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE get one handler while
// anything is to be undone (a signal the invoker set to be ignored stays
// ignored). The handler puts the terminal back and ends the process by the
// same signal, so the parent
// sees what really happened. Everything it touches is process-wide state
// set up beforehand, and it makes only async-signal-safe calls.
//
// SIGKILL, a crash or a power cut cannot be held off; the rollback file of
// the change they interrupt lets the next run settle the file.
#ifndef TKCFG_PLATFORM_POSIX_SIGNALS_H_
#define TKCFG_PLATFORM_POSIX_SIGNALS_H_

#include <signal.h>
#include <termios.h>

namespace tkcfg {

// The terminal mode to put back on standard input; nullptr: none. The
// handlers are installed for as long as a mode is set.
void set_terminal_to_restore(const struct termios* mode);
// Puts the terminal back now, when a mode is set, and forgets it.
void restore_terminal_now();
// Whether a terminating signal writes the reset of the colours (ESC [ 0 m)
// to standard output, a terminal, before the process dies. The handlers
// are installed for as long as it is on, too.
void set_colours_to_reset(bool on);

// Ignores SIGXFSZ: a write past the file-size limit (ulimit -f) then fails
// with EFBIG ("File too large"), and the change is put back and reported,
// where the signal's default would kill the process half way.
void ignore_file_size_signal();

// Blocks the terminating signals for the life of the object: one that
// arrives meanwhile takes effect when the object goes.
class TerminatingSignalsBlocked {
 public:
  TerminatingSignalsBlocked();
  ~TerminatingSignalsBlocked();
  TerminatingSignalsBlocked(const TerminatingSignalsBlocked&) = delete;
  TerminatingSignalsBlocked& operator=(const TerminatingSignalsBlocked&) =
      delete;

 private:
  sigset_t old_;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_POSIX_SIGNALS_H_
