// What a terminating signal must undo before the process dies of it: the
// terminal's mode and the temporary file of a rewrite in progress.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE get one handler while
// anything is to be undone (a signal the invoker set to be ignored stays
// ignored). The handler puts the terminal back, removes the registered
// temporary files, and ends the process by the same signal, so the parent
// sees what really happened. Everything it touches is process-wide state
// set up beforehand, and it makes only async-signal-safe calls.
//
// SIGKILL, a crash or a power cut cannot be covered; the next rewrite of
// the same file removes what they leave behind.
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

// Blocks the terminating signals for the life of the object, so that a
// temporary file and its registration appear and go together.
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

// A temporary file the handler removes. False when every slot is taken or
// the path is too long (the caller then does without the file).
bool register_temporary(const char* path);
// After the file is renamed or removed; a path never registered is ignored.
void unregister_temporary(const char* path);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_POSIX_SIGNALS_H_
