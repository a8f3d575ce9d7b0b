// tkbench: runs tkcfg the way an operator does, on a pseudo-terminal, and
// the way a script does, through pipes, and reports how it performs: the
// writes per menu screen, start-up time, memory, the time a session costs
// beyond the waits its typed-out examples prescribe, and the CPU it uses
// while it waits for a key.
//
//   tkbench --tkcfg PATH --tmp DIR [--strace PATH] [--floor PATH] [--runs N]
//           [--sessions N] [--idle-seconds S] [--scale F,F,...]
//           [--scale-runs N] [--floors DIR] [--only WHAT,...]
//
// Prints a Markdown table, then the details behind it. Every run gets a
// fresh directory under DIR. Exit status 0 when anything was measured (a
// missed goal is a figure, not a failure), 2 when nothing could be.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "scale.h"

namespace {

using tkbench::child_env;
using tkbench::default_signals;
using tkbench::Exec;
using tkbench::fmt;
using tkbench::median;
using tkbench::ms;
using tkbench::now_ns;
using tkbench::repeat;
using tkbench::RunDir;
using tkbench::sleep_ns;

// ---------------------------------------------------------------------------
// A child on a pseudo-terminal, with every chunk read timestamped
// ---------------------------------------------------------------------------

class Pty {
 public:
  // Chunks tile the transcript in order: each one covers the bytes from the previous chunk's end
  // up to its own. Reads of 10 and then 5 bytes give ends 10 and 15, so byte 9 belongs to the
  // first and byte 10 to the second.
  struct Chunk {
    size_t end;     // offset just past the chunk in the transcript
    int64_t at_ns;  // when read(2) returned it
  };

  // Callers return early when an answer fails to come, with the child still running, so the
  // destructor kills and reaps it. reaped_ keeps it from signalling a pid that finish() has
  // already waited for, which the system may have given to another process.
  ~Pty() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Starts `e` with the terminal as its controlling terminal and fds 0-2.
  bool start(Exec& e, const std::string& cwd) {
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) return false;
    // Close-on-exec, so that no program started later inherits this master and keeps the terminal
    // open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Done before the clock is read, so that preparing the arguments is not part of the start-up
    // time.
    e.seal();
    fork_ns_ = now_ns();
    pid_ = fork();
    if (pid_ < 0) {
      close(slave);
      return false;
    }
    if (pid_ == 0) {
      close(master_);
      // The order matters: just a session leader without a controlling terminal can take one, so
      // setsid() has to come before TIOCSCTTY.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      // If the slave itself landed on 0, 1 or 2, closing it would take away one of the standard
      // descriptors just set up.
      if (slave > 2) close(slave);
      // main() ignores SIGPIPE, and an ignored signal stays ignored across execve().
      default_signals();
      // _exit() rather than exit(), so that the child does not flush its copy of the bench's stdio
      // buffers. 126 and 127 reach the callers as an exit status that is not 0, which they take as
      // a failed run.
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(e.argv[0], e.argv.data(), e.envp.data());
      _exit(127);
    }
    // The bench must not keep the slave open: the master reports the end once every slave
    // descriptor is closed, and with this one left open finish() would run to its deadline and
    // kill the child.
    close(slave);
    // Non-blocking, so that send() gets EAGAIN when the terminal's input is full and can read
    // output meanwhile, instead of both sides waiting for each other.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  pid_t pid() const { return pid_; }
  int64_t fork_ns() const { return fork_ns_; }
  const std::string& out() const { return out_; }
  size_t consumed() const { return consumed_; }
  const std::vector<Chunk>& chunks() const { return chunks_; }

  // When the byte at `offset` arrived.
  int64_t time_of(size_t offset) const {
    // The first chunk that ends beyond the offset holds it, since the ends increase. -1 stands for
    // a byte that has not arrived yet.
    for (const Chunk& c : chunks_) {
      if (offset < c.end) return c.at_ns;
    }
    return -1;
  }

  // Reads until `needle` appears in the output not yet consumed; consumes
  // through it and gives the time of the read that completed it.
  bool expect(std::string_view needle, int64_t* seen_ns,
              int timeout_ms = 10000) {
    // Widened before multiplying: 10000 ms is 10,000,000,000 ns, more than an int holds.
    const int64_t deadline = now_ns() + int64_t{timeout_ms} * 1000000;
    for (;;) {
      // The search starts again from consumed_ after each read, so a needle split over two reads
      // is still found. Text before consumed_ is out of reach, so a prompt from an earlier screen
      // cannot pass for the answer to a later key.
      const size_t at = out_.find(needle, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + needle.size();
        // The time of the needle's last byte: three bytes found at offset 7 put consumed_ at 10,
        // and the chunk holding byte 9 gives the time.
        if (seen_ns) *seen_ns = time_of(consumed_ - 1);
        return true;
      }
      const int64_t left = deadline - now_ns();
      // Tested after the search, so what the last pump() brought in is still looked at before the
      // end of output or the deadline counts as a failure.
      if (eof_ || left <= 0) return false;
      // Rounded up, so that a remainder under a millisecond still sleeps in poll() instead of
      // spinning with a timeout of 0.
      pump(static_cast<int>(left / 1000000) + 1);
    }
  }

  // Writes the keys; gives the time the write returned.
  int64_t send(std::string_view keys) {
    // A short write goes on with the rest. When the terminal takes no more, pump() drains the
    // child's output so that a child blocked on writing can get back to reading keys. Another
    // error ends the loop with keys unsent and is not reported here; a caller notices when the
    // answer it expects fails to come.
    while (!keys.empty()) {
      const ssize_t n = write(master_, keys.data(), keys.size());
      if (n > 0) {
        keys.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pump(1);
      } else {
        break;
      }
    }
    return now_ns();
  }

  // Reads until the child side closes, then reaps the child. Gives the wait
  // status and usage, and the time wait4 returned; false if it had to be
  // killed.
  bool finish(int* status, struct rusage* ru, int64_t* end_ns,
              int timeout_ms = 10000) {
    // Output is read during the wait as well, because a child blocked on a full terminal would not
    // reach its exit.
    const int64_t deadline = now_ns() + int64_t{timeout_ms} * 1000000;
    while (!eof_ && now_ns() < deadline) pump(10);
    bool killed = false;
    // The deadline passed with the terminal still open. Without the kill, wait4() below could
    // block for as long as the child lives.
    if (!eof_) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    int st = 0;
    struct rusage r = {};
    while (wait4(pid_, &st, 0, &r) < 0 && errno == EINTR) {
    }
    if (end_ns) *end_ns = now_ns();
    reaped_ = true;
    if (status) *status = st;
    if (ru) *ru = r;
    return !killed;
  }

  // Reads what arrives within `timeout_ms`.
  void pump(int timeout_ms) {
    // One call takes in at most one successful read, which becomes one chunk with its own time. A
    // timeout or a failed poll() adds nothing, and the callers loop on their own deadlines.
    if (eof_) return;
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    for (;;) {
      char buf[8192];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        out_.append(buf, static_cast<size_t>(n));
        chunks_.push_back({out_.size(), now_ns()});
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing there after all; this is not the end, so eof_ stays false.
      if (n < 0 && errno == EAGAIN) return;
      eof_ = true;  // EIO: every fd of the child side is closed
      // For a program that shows no prompt, pty_start_once() takes this moment as the end of its
      // start.
      eof_ns_ = now_ns();
      return;
    }
  }

  bool eof() const { return eof_; }
  int64_t eof_ns() const { return eof_ns_; }

 private:
  // -1 means not opened or not forked; the destructor relies on it when start() failed or was not
  // called.
  int master_ = -1;
  pid_t pid_ = -1;
  int64_t fork_ns_ = 0;
  int64_t eof_ns_ = 0;
  bool eof_ = false;
  bool reaped_ = false;
  std::string out_;
  // Offset into out_ just past the last needle found. It moves forward alone and stays within
  // out_.
  size_t consumed_ = 0;
  std::vector<Chunk> chunks_;
};

// Both the main menu and the game options end up waiting with this text, so it tells that a screen
// was drawn but not which one; measure_screens() checks further text for that.
const char kPrompt[] = "Your choice, warrior:";
// Step back, overwrite with a blank, step back: what takes one character off the screen. An
// example of n bytes is gone after n of these.
const char kErase[] = "\b \b";

// The time one key costs in the kernel's pty path alone, with no program
// behind it: a byte written to the master, echoed by the line discipline,
// read back. Subtracted once per key from the session figures.
double pty_round_trip_ms() {
  int m = -1, s = -1;
  // With 0 the session figures simply have nothing subtracted.
  if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return 0;
  struct termios t;
  tcgetattr(s, &t);
  // cfmakeraw() turns echo off together with line editing, so ECHO has to be set again after it.
  // The result returns each byte at once, without waiting for a line end.
  cfmakeraw(&t);
  t.c_lflag |= ECHO;
  tcsetattr(s, TCSANOW, &t);
  std::vector<double> v;
  for (int i = 0; i < 300; ++i) {
    const int64_t t0 = now_ns();
    if (write(m, "x", 1) != 1) break;
    struct pollfd p = {m, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char c;
    if (read(m, &c, 1) != 1) break;
    v.push_back(ms(now_ns() - t0));
    // Nobody reads the slave, so the bytes written pile up in its input queue. Dropping them after
    // every 64 (at i = 63, 127, 191, 255) keeps the queue from filling and the echo from stopping.
    if (i % 64 == 63) tcflush(s, TCIFLUSH);
  }
  close(s);
  close(m);
  return median(v);
}

// ---------------------------------------------------------------------------
// The figures
// ---------------------------------------------------------------------------

struct Options {
  std::string tkcfg;
  std::string tmp;
  std::string strace;
  // An empty C++ program linked as tkcfg is: what the C++ runtime alone
  // costs a start.
  std::string floor;
  // Timed runs per start-up figure, to which measure_start() adds its warm-up runs; main() uses
  // the same number for the scale section's usual and first run.
  int runs = 51;
  int sessions = 5;
  double idle_seconds = 3;
  tkbench::ScaleOptions scale;
};

// The cells are printed as they stand in a Markdown table, so a text with a vertical bar would
// break its row.
struct Row {
  std::string what, measured, reference, goal, met;
};

// row() counts toward `measured` whether or not the goal was met, while not_measured() leaves the
// count alone; main() derives the exit status from it.
struct Report {
  std::vector<Row> rows;
  std::vector<std::string> details;
  int measured = 0;
  void row(const std::string& w, const std::string& m, const std::string& r,
           const std::string& g, bool ok) {
    rows.push_back({w, m, r, g, ok ? "yes" : "**no**"});
    ++measured;
  }
  void not_measured(const std::string& w, const std::string& why,
                    const std::string& g) {
    rows.push_back({w, "not measured", why, g, "-"});
  }
  void note(const std::string& s) { details.push_back(s); }
};

// Peak resident sizes (KiB) seen, from wait4.
struct Peaks {
  // Maxima over the runs, so each new value has to be merged with std::max. 0 means that nothing
  // was seen, which report_memory() checks for.
  long tkcfg_pty = 0, tkcfg_pipe = 0, true_pty = 0, true_pipe = 0;
  long hwm_at_menu = 0;  // VmHWM read at the session's last menu
};

// Gives the first number after the field's name, in whatever unit the field has: KiB for VmHWM,
// but a plain count for the context switches that measure_idle() reads. The name has to match from
// the start of the line, so "voluntary_ctxt_switches" does not pick up the
// "nonvoluntary_ctxt_switches" line. -1 when the process is gone or lacks the field.
long read_status_kib(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line)) {
    if (line.compare(0, key.size(), key) == 0) {
      return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
  }
  return -1;
}

// ---- 1. Writes per menu screen -------------------------------------------

struct Event {
  bool is_read;  // a read of fd 0 that returned bytes
  // Left empty for reads, where just the event itself matters as a boundary between screens.
  std::string bytes;
  long ret = 0;
};

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of every quoted string on a strace line (printed with -xx).
std::string quoted_bytes(const std::string& s, size_t from, size_t to) {
  // Walks the range with one flag for being inside quotes; several strings, as writev has, are
  // joined. For example, a call showing "\x41\x42" gives the two bytes 4*16+1 = 65 and 4*16+2 =
  // 66, that is AB.
  std::string r;
  bool in = false;
  for (size_t i = from; i < to; ++i) {
    const char c = s[i];
    if (!in) {
      if (c == '"') in = true;
      continue;
    }
    if (c == '"') {
      in = false;
      continue;
    }
    // Escapes are taken before the next character is looked at, so an escaped quote is added as a
    // byte and does not end the string.
    if (c == '\\' && i + 1 < to) {
      const char n = s[++i];
      if (n == 'x' && i + 2 < to) {
        r.push_back(
            static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2])));
        i += 2;
      } else if (n == 'n') {
        r.push_back('\n');
      } else if (n == 'r') {
        r.push_back('\r');
      } else if (n == 't') {
        r.push_back('\t');
      } else {
        r.push_back(n);
      }
      continue;
    }
    r.push_back(c);
  }
  return r;
}

// Reads a `strace -f -xx -e trace=read,write,writev` log: reads of fd 0 and
// writes to fd 1, in order.
std::vector<Event> parse_strace(const std::string& path, int* other_writes) {
  std::vector<Event> ev;
  std::ifstream f(path);
  std::string line;
  *other_writes = 0;
  while (std::getline(f, line)) {
    size_t i = 0;
    // With -f each line may begin with the process id, which is skipped to reach the call's name.
    while (i < line.size() &&
           (isdigit(static_cast<unsigned char>(line[i])) || line[i] == ' '))
      ++i;
    const size_t paren = line.find('(', i);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(i, paren - i);
    // Lines for signals and exits, and other calls, are passed over.
    if (name != "read" && name != "write" && name != "writev") continue;
    const size_t comma = line.find(',', paren);
    if (comma == std::string::npos) continue;
    // atoi() stops at the comma after the descriptor: "1, ..." gives 1.
    const int fd = atoi(line.c_str() + paren + 1);
    // The result follows the last " = "; strace pads before it.
    const size_t eq = line.rfind(" = ");
    if (eq == std::string::npos) continue;  // unfinished; not expected here
    const long ret = strtol(line.c_str() + eq + 3, nullptr, 10);
    if (name == "read") {
      // A read that returned 0 or an error brought no key and must not start a new screen, or the
      // segment numbers in measure_screens() would shift.
      if (fd == 0 && ret > 0) ev.push_back({true, "", ret});
      continue;
    }
    if (fd != 1) {
      ++*other_writes;
      continue;
    }
    ev.push_back({false, quoted_bytes(line, comma, eq), ret});
  }
  return ev;
}

// What the program wrote between two keys, put together from its separate write calls.
struct Screen {
  int writes = 0;
  long bytes = 0;
  std::string content;
};

void measure_screens(const Options& o, Report* rep) {
  const std::string what1 = "Writes to the terminal, main menu redraw";
  const std::string what2 = "Writes to the terminal, game options redraw";
  const std::string goal = "1 per screen";
  if (o.strace.empty()) {
    rep->not_measured(what1, "strace not installed", goal);
    rep->not_measured(what2, "strace not installed", goal);
    return;
  }
  RunDir dir(o.tmp);
  const std::string log = o.tmp + "/strace.log";
  Exec e;
  // -xx prints strings in hexadecimal, so no output byte can look like a quote or like the " = "
  // that parse_strace() searches for. The large -s keeps strace from cutting long strings, which
  // it does by default at 32 bytes; a cut screen would lose the texts checked below.
  e.args = {
      o.strace, "-f", "-xx",  "-s", "1000000", "-e", "trace=read,write,writev",
      "-o",     log,  o.tkcfg};
  e.env = child_env(dir.path());
  Pty p;
  int64_t t;
  // Each step sends a key and, through the comma operator, takes the result of expect(); after the
  // first failure the rest are skipped. Waiting for each answer before the next key keeps two keys
  // from arriving in one read, which would merge their segments.
  bool ok = dir.ok() && p.start(e, dir.path()) &&
            p.expect(kPrompt, &t, 20000);  // segment 0: first main menu
  // Each key is read by one read(2) of fd 0; what is written between two
  // such reads is the program's answer to the first of them.
  ok = ok && (p.send("G"), p.expect(kPrompt, &t, 20000));   // 1: game options
  ok = ok && (p.send("I"), p.expect(kErase, &t, 20000));    // 2: the example
  ok = ok && (p.send("4"), p.expect("4", &t, 20000));       // 3: the echo
  ok = ok && (p.send("\r"), p.expect(kPrompt, &t, 20000));  // 4: options again
  ok = ok && (p.send("Q"), p.expect(kPrompt, &t, 20000));   // 5: main again
  if (ok) p.send("Q");                                      // 6: farewell
  int st = 0;
  // Also ends strace, so the log is complete before it is parsed, and nothing writes to it any
  // more when the failure path below removes it.
  p.finish(&st, nullptr, nullptr, 20000);
  if (!ok) {
    rep->not_measured(what1, "scripted session under strace failed", goal);
    rep->not_measured(what2, "scripted session under strace failed", goal);
    unlink(log.c_str());
    return;
  }
  int other = 0;
  const std::vector<Event> ev = parse_strace(log, &other);
  if (!getenv("TKBENCH_KEEP_TRACE")) unlink(log.c_str());
  // Starts with one segment for what is written before the first key; every read of a key then
  // opens the next. Six keys thus make seven segments, 0 to 6, and seg.back() is valid from the
  // start.
  std::vector<Screen> seg(1);
  for (const Event& x : ev) {
    if (x.is_read) {
      seg.emplace_back();
      continue;
    }
    seg.back().writes++;
    seg.back().bytes += x.ret;
    seg.back().content += x.bytes;
  }
  // Confirms by its text that a segment is the screen it is taken for. If the program read its
  // keys in another pattern, the numbers would shift, and the row then says "not measured" instead
  // of counting the wrong screen.
  auto shows = [&](size_t i, const char* a, const char* b) {
    return i < seg.size() && seg[i].content.find(a) != std::string::npos &&
           seg[i].content.find(b) != std::string::npos;
  };
  const bool main_ok = shows(5, kPrompt, "ame Options");
  const bool opts_ok = shows(4, kPrompt, "airy Cost");
  if (main_ok) {
    rep->row(what1, fmt("%d write(2)", seg[5].writes),
             fmt("%ld bytes, so %ld writes byte by byte", seg[5].bytes,
                 seg[5].bytes),
             goal, seg[5].writes == 1);
  } else {
    rep->not_measured(what1, "screen not found in the trace", goal);
  }
  if (opts_ok) {
    rep->row(what2, fmt("%d write(2)", seg[4].writes),
             fmt("%ld bytes, so %ld writes byte by byte", seg[4].bytes,
                 seg[4].bytes),
             goal, seg[4].writes == 1);
  } else {
    rep->not_measured(what2, "screen not found in the trace", goal);
  }
  const char* names[] = {
      "main menu, first", "game options, first", "I: example \"5\"",
      "I: echo of 4",     "game options, again", "main menu, again",
      "farewell"};
  std::string d = "Writes to fd 1 per key, under strace:";
  // Bounded by the seven names as well as by the segments, since extra reads would make more
  // segments than there are names.
  for (size_t i = 0; i < seg.size() && i < 7; ++i) {
    d += fmt(" %s %d (%ld B);", names[i], seg[i].writes, seg[i].bytes);
  }
  if (other > 0) d += fmt(" writes to other fds: %d;", other);
  // Each part added above ends in a semicolon; the last one becomes the full stop.
  d.back() = '.';
  rep->note(d);
}

// ---- 2 and 3. Start-up on a terminal, a session through pipes -------------

// fork to the prompt on the reader's side of the pty; for /bin/true, fork
// to the reader seeing the terminal close. The child then finishes (not
// timed) and its peak memory is taken.
bool pty_start_once(const Options& o, const std::string& binary, bool real,
                    const std::string&, double* out_ms, long* rss) {
  // Every call has a directory of its own, also for the other binaries. The unnamed string
  // parameter is there so that the signature matches pipe_once() and both fit Kind::once.
  RunDir dir(o.tmp);
  if (!dir.ok()) return false;
  Exec e;
  e.args = {binary};
  e.env = child_env(dir.path());
  Pty p;
  if (!p.start(e, dir.path())) return false;
  int64_t seen = 0;
  if (real) {
    if (!p.expect(kPrompt, &seen)) return false;
    p.send("q");
  }
  int st;
  struct rusage ru;
  if (!p.finish(&st, &ru, nullptr)) return false;
  // Known after finish() has read to the end of the output, hence set here and not beside the
  // prompt's time.
  if (!real) seen = p.eof_ns();
  *out_ms = ms(seen - p.fork_ns());
  *rss = ru.ru_maxrss;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// `printf q | tkcfg >/dev/null`: fork to wait4. In a fresh directory (the
// first run, which creates TKL-CFG.DAT) unless `dir` names one that already
// holds the record (the usual run).
bool pipe_once(const Options& o, const std::string& binary, bool real,
               const std::string& dir, double* out_ms, long* rss) {
  RunDir fresh(o.tmp);
  const std::string& cwd = dir.empty() ? fresh.path() : dir;
  if (cwd.empty()) return false;
  Exec e;
  e.args = {binary};
  e.env = child_env(cwd);
  const tkbench::PipedRun r = tkbench::run_piped(e, cwd, "q", 10);
  *out_ms = r.wall_ms;
  *rss = r.rss_kib;
  // Just tkcfg has to leave a record; /bin/true and the empty program write none. The size is the
  // same as kRecordBytes in bench/scale.cc, so a change of the record's layout touches both
  // places.
  if (real) {
    struct stat sb;
    if (stat((cwd + "/TKL-CFG.DAT").c_str(), &sb) != 0 || sb.st_size != 423)
      return false;
  }
  return r.finished && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

// What a save left of the record: its bytes, and the identity and times
// that any write or replacement would change.
struct RecordState {
  std::string bytes;
  struct stat st = {};
};

// False when the record is missing or unreadable. The read may move the access time, which is why
// the comparison later uses the modification and change times.
bool record_state(const std::string& dir, RecordState* r) {
  const std::string path = dir + "/TKL-CFG.DAT";
  return stat(path.c_str(), &r->st) == 0 && tkbench::read_file(path, &r->bytes);
}

bool same_times(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void measure_start(const Options& o, Report* rep, Peaks* peaks) {
  const std::string kTrue = "/bin/true";
  // The usual run: one directory whose record a first run made; every
  // timed run then finds it present and leaves it unchanged.
  RunDir usual(o.tmp);
  RecordState seeded, after;
  double ignored_ms = 0;
  long ignored_rss = 0;
  // This untimed first run makes the record in `usual`; its time and memory are thrown away. The
  // state stored here is what the note at the end of the function compares with.
  const bool usual_ok =
      usual.ok() &&
      pipe_once(o, o.tkcfg, true, usual.path(), &ignored_ms, &ignored_rss) &&
      record_state(usual.path(), &seeded);
  // One row of the report: how to run once, where ("" for a fresh directory each time), the ratio
  // allowed against /bin/true, and where the peak memory goes. The two pipe rows share their
  // peaks.
  struct Kind {
    const char* what;
    bool (*once)(const Options&, const std::string&, bool, const std::string&,
                 double*, long*);
    std::string dir;
    std::string goal;
    double limit;
    long* rss_real;
    long* rss_true;
  } kinds[] = {
      {"Start-up to the first menu, pty (median)", pty_start_once, "",
       "at most 1.3x", 1.3, &peaks->tkcfg_pty, &peaks->true_pty},
      {"Q-only session through pipes, first run (median)", pipe_once, "",
       "at most 2x", 2.0, &peaks->tkcfg_pipe, &peaks->true_pipe},
      {"Q-only session through pipes, record present and unchanged (the "
       "usual run, median)",
       pipe_once, usual.path(), "at most 1.5x", 1.5, &peaks->tkcfg_pipe,
       &peaks->true_pipe},
  };
  for (const Kind& k : kinds) {
    // Just the third row needs the seeded directory, so the other two are still measured when the
    // seeding failed.
    if (&k == &kinds[2] && !usual_ok) {
      rep->not_measured(k.what, "the first run in its directory failed",
                        k.goal);
      continue;
    }
    std::vector<double> a, b, c;
    bool failed = false;
    // Five warm-up rounds come first and are left out of the times: with 51 runs the loop goes
    // round 56 times. They must still succeed, and their memory counts toward the peaks.
    const int warm = 5;
    const bool floor = !o.floor.empty();
    for (int i = 0; i < o.runs + warm && !failed; ++i) {
      double x = 0, y = 0, z = 0;
      long ra = 0, rb = 0, rc = 0;
      // Alternate which goes first, so that drift hits both alike.
      bool okx, oky, okz = true;
      if (i % 2) {
        okx = k.once(o, o.tkcfg, true, k.dir, &x, &ra);
        oky = k.once(o, kTrue, false, k.dir, &y, &rb);
        if (floor) okz = k.once(o, o.floor, false, k.dir, &z, &rc);
      } else {
        if (floor) okz = k.once(o, o.floor, false, k.dir, &z, &rc);
        oky = k.once(o, kTrue, false, k.dir, &y, &rb);
        okx = k.once(o, o.tkcfg, true, k.dir, &x, &ra);
      }
      // One failed run gives up the whole row, so that no median is taken over a partial set. okz
      // stays true when there is no floor program.
      if (!okx || !oky || !okz) {
        failed = true;
        break;
      }
      *k.rss_real = std::max(*k.rss_real, ra);
      *k.rss_true = std::max(*k.rss_true, rb);
      if (i < warm) continue;
      a.push_back(x);
      b.push_back(y);
      if (floor) c.push_back(z);
    }
    if (failed) {
      rep->not_measured(k.what, "a run failed", k.goal);
      continue;
    }
    const double ma = median(a), mb = median(b);
    const double ratio = mb > 0 ? ma / mb : 0;
    rep->row(k.what, fmt("%.2f ms = %.2fx", ma, ratio),
             fmt("/bin/true the same way: %.2f ms", mb), k.goal,
             ratio <= k.limit);
    // Sorted for the minimum and maximum in the note, which front() and back() then give.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    rep->note(
        fmt("%s: %zu runs each; tkcfg min %.2f / max %.2f ms, "
            "/bin/true min %.2f / max %.2f ms.",
            k.what, a.size(), a.front(), a.back(), b.front(), b.back()));
    if (floor && mb > 0)
      rep->note(
          fmt("%s: an empty C++ program linked as tkcfg is, the same "
              "way: %.2f ms = %.2fx /bin/true (the share of the C++ "
              "runtime's loading).",
              k.what, median(c), median(c) / mb));
  }
  // The three checks tell different cases apart: a write in place keeps the inode but moves the
  // times, and a replacement by rename gives another inode even if the bytes are equal.
  if (usual_ok && record_state(usual.path(), &after)) {
    const bool same_bytes = after.bytes == seeded.bytes;
    const bool same_file = after.st.st_ino == seeded.st.st_ino;
    const bool untouched = same_times(after.st.st_mtim, seeded.st.st_mtim) &&
                           same_times(after.st.st_ctim, seeded.st.st_ctim);
    rep->note(
        fmt("The usual run's TKL-CFG.DAT after %d runs: bytes %s, "
            "%s, %s.",
            o.runs + 5, same_bytes ? "unchanged" : "**changed**",
            same_file ? "the same file (inode)"
                      : "replaced by another file (a rename)",
            untouched ? "never written (modification and change "
                        "times as after the first run)"
                      : "written (its times changed)"));
  }
}

// ---- 4. A scripted session with typed-out examples ------------------------

struct Step {
  // Keys sent in one go, and the text that shows they were answered. label and example are filled
  // in just for a key that makes the program type out a value.
  std::string keys;
  std::string expect;
  std::string label;
  std::string example;  // the value the key types out, if it starts one
};

// For such a key the script waits for the complete erasure, so the step spans the whole typed-out
// example: "10000" has 5 bytes and is over after 5 erase sequences, 15 bytes. Typed values wait
// for their echo, which for "pass" comes in capitals. The example texts must equal what the
// program shows, and the last step's empty `expect` is what run_session() ends on.
std::vector<Step> session_script() {
  auto erase = [](const std::string& v) {
    return repeat(kErase, static_cast<int>(v.size()));
  };
  const std::string lord = "C:\\LORD\\", vovivi = "C:\\LORD\\VOVIVI\\",
                    fairy = "10000", pass = "Silver Ravens";
  return {
      {"L", erase(lord), "L (host directory)", lord},
      {"D:\\GAMES\\LORD\\", "D:\\GAMES\\LORD\\", "", ""},
      {"\r", kPrompt, "", ""},
      {"C", erase(vovivi), "C (module directory)", vovivi},
      {"D:\\GAMES\\VOVIVI\\", "D:\\GAMES\\VOVIVI\\", "", ""},
      {"\r", kPrompt, "", ""},
      {"G", kPrompt, "", ""},
      {"F", erase(fairy), "F (fairy cost)", fairy},
      {"123", "123", "", ""},
      {"\r", kPrompt, "", ""},
      {"U", erase(pass), "U (password)", pass},
      {"pass", "PASS", "", ""},
      {"\r", kPrompt, "", ""},
      {"Q", kPrompt, "", ""},
      {"Q", "", "", ""},  // the farewell; then the program ends
  };
}

// 60 ms for each byte and once more, then a second: "10000" gives 60 * 6 + 1000 = 1360 ms, and
// "Silver Ravens", 13 bytes, 60 * 14 + 1000 = 1840 ms. The four examples of the script, of 8, 15,
// 5 and 13 bytes, add up to 6700 ms.
int prescribed_ms(const std::string& value) {
  return 60 * (static_cast<int>(value.size()) + 1) + 1000;
}

struct SessionResult {
  double wall = 0, prescribed = 0, think = 0, overhead = 0, startup = 0;
  std::vector<double> example_ms;      // key sent to erase seen, less rtt
  std::vector<double> first_to_erase;  // first byte seen to erase seen
  int main_redraw_chunks = 0;
  double keys = 0;  // keys that start no example: sent to answer seen
  double exit = 0;  // the last Q sent to the child reaped
  long rss = 0, hwm = 0;
};

// False as soon as an answer is missing or the exit status is not 0; *r is then partly filled and
// the caller drops it.
bool run_session(const Options& o, double rtt, SessionResult* r) {
  RunDir dir(o.tmp);
  if (!dir.ok()) return false;
  Exec e;
  e.args = {o.tkcfg};
  e.env = child_env(dir.path());
  Pty p;
  if (!p.start(e, dir.path())) return false;
  int64_t seen = 0;
  if (!p.expect(kPrompt, &seen)) return false;
  r->startup = ms(seen - p.fork_ns());
  int64_t think = 0;
  int sends = 0;
  int64_t last_sent = 0;
  for (const Step& s : session_script()) {
    // Read before the last Q goes out, while the child still waits at the menu; after its exit
    // /proc would no longer have the figure.
    if (s.keys == "Q" && s.expect.empty()) {
      r->hwm = read_status_kib(p.pid(), "VmHWM");
    }
    // Marks taken before sending, so that the searches and counts below see just what this key
    // brought.
    const size_t before = p.out().size();
    const size_t chunks_before = p.chunks().size();
    const int64_t sent = p.send(s.keys);
    last_sent = sent;
    // From the last answer seen to the key written is the bench's own time and is later taken off
    // the overhead. For the first key it runs from the first menu.
    think += sent - seen;
    ++sends;
    if (s.expect.empty()) break;
    if (!p.expect(s.expect, &seen)) return false;
    if (s.example.empty()) r->keys += ms(seen - sent) - rtt;
    if (!s.example.empty()) {
      r->example_ms.push_back(ms(seen - sent) - rtt);
      r->prescribed += prescribed_ms(s.example);
      // Finds where the typed-out value begins, to time it from its first byte. It has to lie
      // within what expect() consumed, that is before the end of the erasure; otherwise the output
      // was not the example the script supposes and the session is void.
      const size_t at = p.out().find(s.example, before);
      if (at == std::string::npos || at >= p.consumed()) return false;
      r->first_to_erase.push_back(ms(seen - p.time_of(at)));
    }
    // Reached just by the Q that leaves the game options, as the last one has left the loop above.
    if (s.keys == "Q") {
      r->main_redraw_chunks =
          static_cast<int>(p.chunks().size() - chunks_before);
    }
  }
  int st = 0;
  struct rusage ru;
  int64_t end = 0;
  if (!p.finish(&st, &ru, &end)) return false;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
  r->wall = ms(end - p.fork_ns());
  r->exit = ms(end - last_sent) - rtt;
  r->think = ms(think);
  // The script sends 15 times, so 15 round trips come off. With a wall time of 6720 ms, 6700
  // prescribed, 0.5 of think time and a round trip of 0.1, the overhead is 6720 - 6700 - 0.5 - 1.5
  // = 18 ms. Start-up and exit stay in it.
  r->overhead = r->wall - r->prescribed - r->think - sends * rtt;
  r->rss = ru.ru_maxrss;
  return true;
}

void measure_session(const Options& o, double rtt, Report* rep, Peaks* peaks) {
  const std::string what1 = "Session overhead beyond the prescribed waits";
  const std::string what2 = "Typed-out example, worst deviation";
  std::vector<SessionResult> runs;
  for (int i = 0; i < o.sessions; ++i) {
    SessionResult r;
    // The first failure ends the series, but sessions completed before it are still reported; the
    // row gives their number.
    if (!run_session(o, rtt, &r)) break;
    runs.push_back(r);
  }
  if (runs.empty()) {
    rep->not_measured(what1, "scripted session failed", "under 10 ms");
    rep->not_measured(what2, "scripted session failed", "within 5 ms");
    return;
  }
  std::vector<double> over, wall;
  double worst = 0;
  // labels and values are gathered in script order, the order in which run_session() fills
  // example_ms and first_to_erase, so one index k means the same example in all of them.
  const std::vector<Step> script = session_script();
  std::vector<std::string> labels, values;
  for (const Step& s : script) {
    if (!s.example.empty()) {
      labels.push_back(s.label);
      values.push_back(s.example);
    }
  }
  std::vector<int> pres;
  pres.reserve(values.size());
  for (const std::string& v : values) pres.push_back(prescribed_ms(v));
  std::vector<std::vector<double>> dev(labels.size()), f2e(labels.size());
  for (const SessionResult& r : runs) {
    over.push_back(r.overhead);
    wall.push_back(r.wall);
    peaks->tkcfg_pty = std::max(peaks->tkcfg_pty, r.rss);
    peaks->hwm_at_menu = std::max(peaks->hwm_at_menu, r.hwm);
    for (size_t k = 0; k < r.example_ms.size() && k < labels.size(); ++k) {
      const double d = r.example_ms[k] - prescribed_ms(values[k]);
      dev[k].push_back(d);
      // The first byte is taken as due 60 ms after the key, so that much less remains from it to
      // the erasure: 1300 instead of 1360 ms for "10000".
      f2e[k].push_back(r.first_to_erase[k] - (prescribed_ms(values[k]) - 60));
      // Compared by size but kept with its sign, so -3 replaces +2 and the row shows whether the
      // example ran short or long.
      if (std::abs(d) > std::abs(worst)) worst = d;
    }
  }
  // Start-up, think time and the chunk count in the notes come from the first session alone; the
  // other figures are medians over the sessions.
  const SessionResult& r0 = runs.front();
  const double mo = median(over);
  rep->row(
      what1, fmt("%.2f ms (median of %zu)", mo, runs.size()),
      fmt("%.0f ms prescribed of %.1f ms wall", r0.prescribed, median(wall)),
      "under 10 ms", mo < 10.0);
  rep->row(what2, fmt("%+.2f ms", worst),
           fmt("prescribed %d to %d ms; %zu examples x %zu sessions",
               *std::min_element(pres.begin(), pres.end()),
               *std::max_element(pres.begin(), pres.end()), labels.size(),
               runs.size()),
           "within 5 ms", std::abs(worst) <= 5.0);
  std::string d =
      "Session: L, new dir, Enter; C, new dir, Enter; G; F, 123, "
      "Enter; U, pass, Enter; Q; Q. ";
  d +=
      fmt("Per session: start-up %.2f ms, bench think time %.3f ms, "
          "%zu keys x pty round trip %.3f ms subtracted.",
          r0.startup, r0.think, script.size(), rtt);
  // How far the four examples of a session ran past their prescribed time, added up with their
  // signs, so a short one offsets a long one.
  std::vector<double> excess;
  for (const SessionResult& r : runs) {
    double x = 0;
    for (size_t k = 0; k < r.example_ms.size() && k < values.size(); ++k) {
      x += r.example_ms[k] - prescribed_ms(values[k]);
    }
    excess.push_back(x);
  }
  std::vector<double> keys, exits;
  for (const SessionResult& r : runs) {
    keys.push_back(r.keys);
    exits.push_back(r.exit);
  }
  // The other keys are those that start no example, less the last Q, which has its own figure: 15
  // - 1 - 4 = 10.
  d +=
      fmt(" Of the overhead (medians): the examples running past what "
          "they prescribe %.2f ms; start-up %.2f ms; the %zu other keys, "
          "sent to answer seen, %.2f ms together; the last Q to the child "
          "reaped (farewell, save, exit) %.2f ms.",
          median(excess), r0.startup, script.size() - 1 - labels.size(),
          median(keys), median(exits));
  rep->note(d);
  std::string e =
      "Examples (key sent to erase seen, minus the pty round "
      "trip, against 60 ms x (bytes + 1) + 1000 ms; medians):";
  for (size_t k = 0; k < labels.size(); ++k) {
    e += fmt(" %s, %zu B, %d ms: %+.2f ms (first byte to erase %+.2f ms);",
             labels[k].c_str(), values[k].size(), prescribed_ms(values[k]),
             median(dev[k]), median(f2e[k]));
  }
  e.back() = '.';
  rep->note(e);
  rep->note(
      fmt("Main menu redraw after Q from game options arrived in %d "
          "chunk(s) at the pty reader (without strace).",
          r0.main_redraw_chunks));
}

// ---- 5. CPU while waiting for a key ---------------------------------------

bool read_schedstat_ns(pid_t pid, int64_t* ns) {
  // The first number in schedstat is the time spent on the CPU, in nanoseconds. *ns is left alone
  // when it cannot be read.
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  long long v = 0;
  if (!(f >> v)) return false;
  *ns = v;
  return true;
}

bool read_stat_ticks(pid_t pid, long* ticks) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)),
                  std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself contain blanks or
  // parentheses, so counting starts after the last closing one. Skipping ") " lands on the state,
  // field 3; fields 14 and 15 are the user and system time in clock ticks.
  const size_t close_paren = all.rfind(')');
  if (close_paren == std::string::npos) return false;
  std::istringstream in(all.substr(close_paren + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      *ticks = utime + stime;
      return true;
    }
  }
  return false;
}

void measure_idle(const Options& o, Report* rep, Peaks* peaks) {
  const std::string what = fmt(
      "CPU while waiting %.0f s for a key at the main menu", o.idle_seconds);
  const std::string goal = "under 1 ms";
  RunDir dir(o.tmp);
  Exec e;
  e.args = {o.tkcfg};
  e.env = child_env(dir.path());
  Pty p;
  int64_t seen;
  if (!dir.ok() || !p.start(e, dir.path()) || !p.expect(kPrompt, &seen)) {
    rep->not_measured(what, "could not reach the menu", goal);
    return;
  }
  sleep_ns(int64_t{50} * 1000000);  // let the write that drew the menu finish
  int64_t c0 = 0, c1 = 0;
  long k0 = 0, k1 = 0;
  // Both sources are read before and after the sleep, and the differences are what the wait cost.
  // The key that ends the program is sent after the second reading, so its work is not counted.
  const bool have_sched = read_schedstat_ns(p.pid(), &c0);
  const bool have_ticks = read_stat_ticks(p.pid(), &k0);
  const long v0 = read_status_kib(p.pid(), "voluntary_ctxt_switches");
  const long n0 = read_status_kib(p.pid(), "nonvoluntary_ctxt_switches");
  sleep_ns(static_cast<int64_t>(o.idle_seconds * 1e9));
  read_schedstat_ns(p.pid(), &c1);
  read_stat_ticks(p.pid(), &k1);
  const long v1 = read_status_kib(p.pid(), "voluntary_ctxt_switches");
  const long n1 = read_status_kib(p.pid(), "nonvoluntary_ctxt_switches");
  p.send("q");
  int st;
  struct rusage ru;
  p.finish(&st, &ru, nullptr);
  peaks->tkcfg_pty = std::max(peaks->tkcfg_pty, ru.ru_maxrss);
  const long hz = sysconf(_SC_CLK_TCK);
  // The scheduler's figure is preferred because ticks are too coarse for a goal of 1 ms: at 100
  // ticks a second a single one already reads as 10 ms and misses it.
  if (have_sched) {
    const double cpu = ms(c1 - c0);
    rep->row(what,
             fmt("%.3f ms (%lld ns)", cpu, static_cast<long long>(c1 - c0)),
             fmt("%ld wake-ups (context switches)", (v1 - v0) + (n1 - n0)),
             goal, cpu < 1.0);
  } else if (have_ticks) {
    const double cpu =
        1000.0 * static_cast<double>(k1 - k0) / static_cast<double>(hz);
    rep->row(what, fmt("%.0f ms (1/%ld s ticks)", cpu, hz),
             fmt("%ld wake-ups (context switches)", (v1 - v0) + (n1 - n0)),
             goal, cpu < 1.0);
  } else {
    rep->not_measured(what, "no /proc/PID/schedstat or stat", goal);
    return;
  }
  rep->note(
      fmt("Idle: CPU from /proc/PID/schedstat (on-CPU ns)%s; "
          "utime+stime ticks changed by %ld (1 tick = %.0f ms).",
          have_sched ? "" : " unavailable", k1 - k0,
          1000.0 / static_cast<double>(hz)));
}

// Takes the larger of the terminal and pipe peaks. It adds exactly one row on either path, which
// main() relies on when it moves the last row.
void report_memory(const Peaks& pk, Report* rep) {
  const std::string what = "Peak resident memory of a session";
  const long peak = std::max(pk.tkcfg_pty, pk.tkcfg_pipe);
  if (peak <= 0) {
    rep->not_measured(what, "no session completed", "at most 4 MiB");
    return;
  }
  rep->row(what,
           fmt("%.2f MiB (%ld KiB)", static_cast<double>(peak) / 1024.0, peak),
           fmt("/bin/true the same way: %ld KiB",
               std::max(pk.true_pty, pk.true_pipe)),
           "at most 4 MiB", peak <= 4096);
  rep->note(fmt(
      "Memory (ru_maxrss from wait4, KiB): tkcfg on a pty %ld, "
      "through pipes %ld; /bin/true on a pty %ld, through pipes "
      "%ld; VmHWM at the session's last menu %ld.",
      pk.tkcfg_pty, pk.tkcfg_pipe, pk.true_pty, pk.true_pipe, pk.hwm_at_menu));
}

void usage() {
  std::fprintf(
      stderr,
      "usage: tkbench --tkcfg PATH --tmp DIR [--strace PATH] [--floor PATH] "
      "[--runs N] [--sessions N] [--idle-seconds S]\n"
      "               [--scale F,F,...] [--scale-runs N] [--floors DIR] "
      "[--only screens,start,session,idle,scale]\n");
}

// Sorted because measure_scale() takes the last factor as the largest and compares neighbours:
// "100,1,10" becomes 1, 10, 100. Entries that are not a positive number are dropped, so "1,x,10"
// gives 1 and 10, and duplicates stay. An empty result makes the scale section say that no scale
// was given.
std::vector<int> factors(const std::string& list) {
  std::vector<int> f;
  size_t at = 0;
  while (at < list.size()) {
    const int n = atoi(list.c_str() + at);
    if (n > 0) f.push_back(n);
    const size_t comma = list.find(',', at);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::sort(f.begin(), f.end());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Kept with a comma at both ends, so that wanted() can look for ",start," and match whole names,
  // not parts of them.
  std::string only = ",screens,start,session,idle,scale,";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option takes a value, so an argument in last place has none and ends in the usage
    // text.
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--tkcfg")
      o.tkcfg = v;
    else if (a == "--tmp")
      o.tmp = v;
    else if (a == "--floor")
      o.floor = v;
    else if (a == "--strace")
      o.strace = v;
    else if (a == "--runs")
      o.runs = std::max(1, atoi(v.c_str()));
    else if (a == "--sessions")
      o.sessions = std::max(1, atoi(v.c_str()));
    else if (a == "--idle-seconds")
      o.idle_seconds = atof(v.c_str());
    else if (a == "--scale")
      o.scale.factors = factors(v);
    else if (a == "--scale-runs")
      o.scale.runs = std::max(1, atoi(v.c_str()));
    else if (a == "--floors")
      o.scale.floors = v;
    else if (a == "--only")
      only = "," + v + ",";
    else {
      usage();
      return 2;
    }
  }
  if (o.tkcfg.empty() || o.tmp.empty() || access(o.tkcfg.c_str(), X_OK) != 0) {
    usage();
    return 2;
  }
  // Every child starts in a directory of its own.
  for (std::string* path : {&o.tkcfg, &o.floor}) {
    if (path->empty()) continue;
    // The children change directory before execve(), where a relative path would no longer lead to
    // the program. If it cannot be resolved, the path stays as given.
    if (char* abs = realpath(path->c_str(), nullptr)) {
      *path = abs;
      // With a null buffer realpath() allocates the result, which the caller has to free.
      free(abs);
    }
  }
  // A child may exit before it has read its keys; the write then fails with EPIPE instead of
  // ending the bench.
  signal(SIGPIPE, SIG_IGN);
  tkbench::install_alarm_handler();

  Report rep;
  Peaks peaks;
  auto wanted = [&](const char* what) {
    return only.find(std::string(",") + what + ",") != std::string::npos;
  };
  const double rtt = pty_round_trip_ms();
  if (wanted("screens")) {
    std::fprintf(stderr, "tkbench: writes per screen (strace)...\n");
    measure_screens(o, &rep);
  }
  if (wanted("start")) {
    std::fprintf(stderr, "tkbench: start-up and pipe sessions...\n");
    measure_start(o, &rep, &peaks);
  }
  // The place just after the start-up rows, where the memory row is moved once it is known. With 2
  // screen and 3 start-up rows this is 5; the session adds 2 rows and the idle figure 1, memory
  // comes last at 8, and the rotation puts it at 5 and shifts the others down by one.
  const size_t memory_row = rep.rows.size();
  if (wanted("session")) {
    std::fprintf(stderr, "tkbench: scripted sessions...\n");
    measure_session(o, rtt, &rep, &peaks);
  }
  if (wanted("idle")) {
    std::fprintf(stderr, "tkbench: idle CPU...\n");
    measure_idle(o, &rep, &peaks);
  }
  if (wanted("start") || wanted("session") || wanted("idle")) {
    report_memory(peaks, &rep);
    // The memory figure comes from every session, but belongs beside the
    // start-up figures.
    std::rotate(rep.rows.begin() + static_cast<long>(memory_row),
                rep.rows.end() - 1, rep.rows.end());
  }
  std::string scale;
  bool scale_measured = false;
  if (wanted("scale")) {
    o.scale.tkcfg = o.tkcfg;
    o.scale.tmp = o.tmp;
    // So --runs sets the runs that do not scale, and --scale-runs those on the big files.
    o.scale.fixed_runs = o.runs;
    // The floors are built beside the empty one, or else beside tkcfg.
    const std::string& beside = o.floor.empty() ? o.tkcfg : o.floor;
    // The directory part of the path: "/build/bin/tkcfg" gives "/build/bin". Used just when
    // --floors was not given.
    if (o.scale.floors.empty())
      o.scale.floors = beside.substr(0, beside.rfind('/'));
    scale = tkbench::measure_scale(o.scale, &scale_measured);
  }

  // With the scale section alone there are no rows, and no empty table is printed.
  if (!rep.rows.empty()) {
    std::printf("| Figure | Measured | Reference | Goal | Met |\n");
    std::printf("|---|---|---|---|---|\n");
  }
  for (const Row& r : rep.rows) {
    std::printf("| %s | %s | %s | %s | %s |\n", r.what.c_str(),
                r.measured.c_str(), r.reference.c_str(), r.goal.c_str(),
                r.met.c_str());
  }
  if (!rep.rows.empty()) std::printf("\n");
  for (const std::string& d : rep.details) {
    std::printf("- %s\n", d.c_str());
  }
  if (!scale.empty()) {
    std::printf("\n## The host files at scale\n\n%s", scale.c_str());
  }
  // The scale section keeps its own count, so either part having a figure is enough for 0.
  return rep.measured > 0 || scale_measured ? 0 : 2;
}
