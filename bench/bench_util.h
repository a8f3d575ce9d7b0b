// What the bench's measurements share: clocks, formatting, run
// directories, starting a child, and a piped run of tkcfg or a reference.
#ifndef TKCFG_BENCH_BENCH_UTIL_H_
#define TKCFG_BENCH_BENCH_UTIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tkbench {

int64_t now_ns();
double ms(int64_t ns);
double median(std::vector<double> v);
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string repeat(std::string_view s, int n);
void sleep_ns(int64_t ns);

// A fresh, empty directory under the bench's own temporary root, removed
// with whatever the run left in it (tkcfg only ever writes plain files in
// its directory).
class RunDir {
 public:
  explicit RunDir(const std::string& root);
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// argv and envp ready for execve, built before fork.
struct Exec {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv, envp;
  void seal();
};

std::vector<std::string> child_env(const std::string& home);

// Every signal to its default, none blocked: the child starts as from a
// shell.
void default_signals();

// Installs the SIGALRM handler that run_piped's time limit needs.
void install_alarm_handler();

struct PipedRun {
  bool finished = false;  // reaped within the time limit
  int status = 0;         // the wait status
  double wall_ms = 0;     // fork() to wait4()
  long rss_kib = 0;       // ru_maxrss
};

// Runs `e` in `cwd` with `keys` then end of file as standard input,
// standard output and error to /dev/null, in a session of its own (no
// controlling terminal: tkcfg clears /dev/tty when its output is
// redirected, and that must not reach the terminal running the bench). A
// child that outlives `timeout_s` is killed.
PipedRun run_piped(Exec& e, const std::string& cwd, std::string_view keys,
                   unsigned timeout_s);

bool read_file(const std::string& path, std::string* data);
bool write_file(const std::string& path, std::string_view data);

// The absolute path of a program found on PATH; empty when none is.
std::string find_program(const std::string& name);

}  // namespace tkbench

#endif  // TKCFG_BENCH_BENCH_UTIL_H_
