#include "platform/posix/console.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_kit/key_decoder.h"
#include "platform/posix/clock.h"
#include "platform/posix/signals.h"
#include "util/cp437.h"

namespace tkcfg {

// ===========================================================================
// Terminal
//
// Raw mode, and putting the terminal back. The signals that must put it
// back are handled in signals.*.
//
// What this cannot cover: SIGKILL, a crash (SIGSEGV, SIGABRT) and a stop
// from outside (SIGSTOP, or SIGTSTP sent by kill; the Ctrl-Z key is only a
// byte here) leave the terminal raw until `stty sane` or `reset`.
// ===========================================================================
namespace {

struct termios g_saved_termios;

PosixConsole* g_active = nullptr;  // for the flush at exit()

// Raw mode as a DOS program expects the keyboard: every key at once, no
// echo, no signals from Ctrl-C (the program reads it as byte 3), no flow
// control stealing Ctrl-S and Ctrl-Q, and no CR/LF rewriting either way:
// the program writes CR LF itself. TCSANOW rather than TCSAFLUSH so that
// keys typed ahead are kept.
bool enter_raw_mode() {
  if (tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return false;
  struct termios raw = g_saved_termios;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK |
                                        ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Before the switch: a signal in between restores harmlessly.
  set_terminal_to_restore(&g_saved_termios);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    set_terminal_to_restore(nullptr);
    return false;
  }
  return true;
}

// The erase character the terminal was set up with; the Backspace key
// sends it. 0x7F when it is disabled, since that is what the key sends on
// nearly every terminal.
int saved_erase_char() {
  const cc_t erase = g_saved_termios.c_cc[VERASE];
  if (erase == _POSIX_VDISABLE) return 0x7F;
  return erase;
}

// The locale the user configured for the character set, as setlocale()
// would choose it: LC_ALL, then LC_CTYPE, then LANG.
const char* ctype_locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

void flush_at_exit() {
  if (g_active != nullptr) g_active->leave_screen();
  restore_terminal_now();
}

// One wait for `fd` to be ready for `events` (POLLIN or POLLOUT): > 0 when
// it is, 0 on timeout, < 0 with errno. macOS's poll() does not work on
// terminal devices; select() does, there and everywhere.
int wait_once(int fd, short events, int timeout_ms) {
#if defined(TKCFG_WAIT_WITH_SELECT)
  if (fd >= FD_SETSIZE) {
    errno = EBADF;
    return -1;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return select(fd + 1, events == POLLIN ? &set : nullptr,
                events == POLLIN ? nullptr : &set, nullptr,
                timeout_ms < 0 ? nullptr : &tv);
#else
  struct pollfd p = {fd, events, 0};
  return poll(&p, 1, timeout_ms);
#endif
}

// Waits until `fd` is ready for `events`; `timeout_ms` < 0 waits forever.
// False on timeout. Restarts after signals with the time that is left.
bool wait_for(int fd, short events, int timeout_ms) {
  const int64_t deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
  int left = timeout_ms;
  for (;;) {
    const int r = wait_once(fd, events, left);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // let the read or write report it
    if (timeout_ms >= 0) {
      const int64_t remaining = deadline - now_ms();
      if (remaining <= 0) return false;
      left = static_cast<int>(remaining);
    }
  }
}

// Sleeps until `due` on the monotonic clock, signals or not.
void sleep_until(const struct timespec& due) {
#if defined(TKCFG_HAVE_CLOCK_NANOSLEEP)
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) ==
         EINTR) {
  }
#else
  // No absolute sleep (macOS): relative sleeps toward the same deadline,
  // measured again after each wake-up.
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec left = {due.tv_sec - now.tv_sec, due.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000000000L;
    }
    if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0)) return;
    nanosleep(&left, nullptr);
  }
#endif
}

}  // namespace

// Whether the terminal speaks UTF-8. A locale name that says its character
// set (language_TERRITORY.codeset@modifier, as nearly all do) answers
// without loading the locale; only a name without one (an alias, say) is
// asked of the locale itself. The program's own locale is left as it was,
// so that the ctype functions keep treating bytes >= 0x80 the way the rest
// of the code expects.
bool charset_is_utf8() {
  const std::string name = ctype_locale_name();
  if (name == "C" || name == "POSIX") return false;
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const std::string codeset =
        name.substr(dot + 1, name.find('@', dot) - dot - 1);
    return strcasecmp(codeset.c_str(), "UTF-8") == 0 ||
           strcasecmp(codeset.c_str(), "UTF8") == 0;
  }
  const char* current = setlocale(LC_CTYPE, nullptr);
  const std::string previous = current ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 ||
                                  strcasecmp(codeset, "UTF8") == 0);
  }
  setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

// Bytes from the terminal for the decoder. It reads whatever has arrived
// in one go, so a burst of input (a pasted line, a whole escape sequence)
// costs one read(2), and only polls when the decoder asks for a timeout:
// a wait for a key is a plain blocking read that uses no CPU.
class PosixConsole::TtyInput final : public KeySource {
 public:
  explicit TtyInput(const KeyDecoderOptions& options)
      : decoder_(this, options) {}

  KeyDecoder& decoder() { return decoder_; }

  int next(int timeout_ms) override {
    if (pos_ < len_) return buf_[pos_++];
    if (ended_) return kEnd;
    if (timeout_ms >= 0 && !wait_for(STDIN_FILENO, POLLIN, timeout_ms)) {
      return kTimeout;
    }
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buf_, sizeof buf_);
      if (n > 0) {
        len_ = static_cast<size_t>(n);
        pos_ = 1;
        return buf_[0];
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Someone made the shared terminal non-blocking.
        if (!wait_for(STDIN_FILENO, POLLIN, timeout_ms)) return kTimeout;
        continue;
      }
      ended_ = true;  // hangup or end of file
      return kEnd;
    }
  }

 private:
  unsigned char buf_[256];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
  KeyDecoder decoder_;
};

void PosixConsole::exit_as_interrupted() {
  if (g_active != nullptr) g_active->leave_screen();
  restore_terminal_now();
  signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGINT);
  _exit(128 + SIGINT);  // only if SIGINT somehow did not end us
}

// ===========================================================================
// The console
// ===========================================================================
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// Writes all of it unless the device fails; output that cannot be
// delivered is dropped rather than retried forever, and errno says why.
bool write_out(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(fd, POLLOUT, -1);
    } else {
      if (n == 0) errno = EIO;  // no progress and no reason given
      return false;
    }
  }
  return true;
}

}  // namespace

PosixConsole::PosixConsole()
    : out_([this](std::string_view bytes, std::string* why) {
        return deliver(bytes, why);
      }) {
  in_tty_ = isatty(STDIN_FILENO) == 1;
  out_tty_ = isatty(STDOUT_FILENO) == 1;
  out_.set_to_screen(out_tty_);
  // https://no-color.org: set and not empty.
  const char* no_color = std::getenv("NO_COLOR");
  const bool colours = no_color == nullptr || *no_color == '\0';
  colours_ = ColourFilter(out_tty_ && !colours);
  set_colours_to_reset(out_tty_ && colours);
  // Only a terminal cares for its character set.
  utf8_ = (in_tty_ || out_tty_) && charset_is_utf8();
  translate_ = out_tty_ && utf8_;
  if (in_tty_) {
    KeyDecoderOptions options;
    options.verase = enter_raw_mode() ? saved_erase_char() : 0x7F;
    options.utf8 = utf8_;
    tty_input_ = std::make_unique<TtyInput>(options);
  }
  g_active = this;
  static bool hooked = false;
  if (!hooked) {
    hooked = std::atexit(flush_at_exit) == 0;
  }
}

PosixConsole::~PosixConsole() {
  leave_screen();
  set_colours_to_reset(false);
  restore_terminal_now();
  if (tty_fd_ >= 0) close(tty_fd_);
  if (g_active == this) g_active = nullptr;
}

void PosixConsole::write(std::string_view bytes) {
  if (!out_tty_) {
    out_.append(bytes);
    return;
  }
  if (translate_) {
    out_.append(cp437_to_utf8(bytes));
  } else {
    out_.append(bytes);
  }
}

void PosixConsole::set_colour(Colour c) {
  if (out_tty_ && !colours_.change(c == Colour::kDefault)) return;
  out_.append(ansi_colour(c));
}

void PosixConsole::leave_screen() {
  if (out_tty_ && !colours_.at_default()) set_colour(Colour::kDefault);
  flush();
}

void PosixConsole::write_text(std::string_view bytes) {
  if (!out_tty_) {
    out_.append(bytes);
  } else if (utf8_) {
    out_.append(cp437_text_to_utf8(bytes));
  } else {
    out_.append(cp437_text_masked(bytes));
  }
}

bool PosixConsole::deliver(std::string_view bytes, std::string* why) {
  // A reader that went away ends the run by SIGPIPE before this sees
  // EPIPE; only when SIGPIPE is ignored does that count as lost output too.
  if (write_out(STDOUT_FILENO, bytes.data(), bytes.size())) return true;
  *why = std::strerror(errno);
  return false;
}

void PosixConsole::flush() { out_.flush(); }

bool PosixConsole::output_failed(std::string* why) const {
  return out_.failed(why);
}

void PosixConsole::clrscr() {
  if (out_tty_) {
    out_.append(kClearScreen);
    return;
  }
  // The operator still watches the terminal while output goes to a file;
  // the file itself gets no control sequences.
  if (!tty_fd_tried_) {
    tty_fd_tried_ = true;
    tty_fd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (tty_fd_ >= 0) {
    write_out(tty_fd_, kClearScreen.data(), kClearScreen.size());
  }
}

// Delays that follow one another with no key read between them (the typed
// example's) are timed from where the previous one was due to end, so the
// few hundred microseconds each wake-up runs late do not add up over a
// long value.
void PosixConsole::delay(int ms) {
  flush();
  if (ms <= 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  struct timespec due = delay_chain_ ? last_due_ : now;
  due.tv_sec += ms / 1000;
  due.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (due.tv_nsec >= 1000000000L) {
    due.tv_sec += 1;
    due.tv_nsec -= 1000000000L;
  }
  sleep_until(due);
  last_due_ = due;
  delay_chain_ = true;
}

int PosixConsole::read_key() {
  flush();
  delay_chain_ = false;
  if (!keys_.empty()) return keys_.take();
  if (input_ended_) return kEndOfInput;
  if (tty_input_) {
    if (!tty_input_->decoder().decode(keys_.refill())) {
      input_ended_ = true;
      return kEndOfInput;
    }
    return keys_.take();
  }
  // A pipe or file is read a byte at a time, so that whatever follows the
  // program's last key stays there for whoever reads the input next.
  for (;;) {
    unsigned char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(STDIN_FILENO, POLLIN, -1);
      continue;
    }
    input_ended_ = true;
    return kEndOfInput;
  }
}

}  // namespace tkcfg
