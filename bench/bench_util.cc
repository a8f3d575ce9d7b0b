/*
 * Supplies the clocks, text helpers, file helpers and child runs that the measurements are built
 * from. A RunDir owns one run's directory: making the object creates it, and the destructor
 * unlinks the files and removes it. For a piped run the keys are already in the pipe at fork, and
 * wait4 then gives the status and peak memory. The time limit works through g_watched, which
 * run_piped shares with the SIGALRM handler: it names the child to kill, so install_alarm_handler
 * must be called first and just one piped child can be watched at a time.
 */
#include "bench_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tkbench {

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // An even count takes the mean of the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string fmt(const char* f, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, f);
  // Text past 1023 bytes is cut off.
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r.append(s);
  return r;
}

void sleep_ns(int64_t ns) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  // clock_nanosleep returns the error itself and writes the time left into ts, so a signal doesn't
  // lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

RunDir::RunDir(const std::string& root) {
  std::string tmpl = root + "/run.XXXXXX";
  // On failure path_ stays empty: ok() is false and the destructor touches nothing.
  if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

RunDir::~RunDir() {
  if (path_.empty()) return;
  if (DIR* d = opendir(path_.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      unlink((path_ + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(path_.c_str());
}

void Exec::seal() {
  // The pointers lead into args and env, so neither may change between here and execve; clearing
  // first allows a second seal.
  argv.clear();
  envp.clear();
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
}

std::vector<std::string> child_env(const std::string& home) {
  return {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm", "HOME=" + home,
          "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

void default_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {

volatile sig_atomic_t g_watched = -1;

void on_alarm(int) {
  if (g_watched > 0) kill(static_cast<pid_t>(g_watched), SIGKILL);
}

}  // namespace

void install_alarm_handler() {
  struct sigaction sa = {};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: wait4 must return
}

PipedRun run_piped(Exec& e, const std::string& cwd, std::string_view keys,
                   unsigned timeout_s) {
  PipedRun r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  // The keys go into the pipe before the child starts; a pipe holds 64 KiB
  // unless it is made bigger.
  if (keys.size() > 65536)
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(keys.size()));
  const bool sent = write(fds[1], keys.data(), keys.size()) ==
                    static_cast<ssize_t>(keys.size());
  // Closed before fork, so the child holds no write end and meets end of file after the last key.
  close(fds[1]);
  const int null = open("/dev/null", O_RDWR);
  if (!sent || null < 0) {
    close(fds[0]);
    if (null >= 0) close(null);
    return r;
  }
  e.seal();
  const int64_t t0 = now_ns();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(fds[0], 0);
    dup2(null, 1);
    dup2(null, 2);
    close(fds[0]);
    close(null);
    default_signals();
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(e.argv[0], e.argv.data(), e.envp.data());
    _exit(127);
  }
  close(fds[0]);
  close(null);
  if (pid < 0) return r;
  int st = 0;
  struct rusage ru = {};
  g_watched = pid;
  alarm(timeout_s);
  // SIGALRM breaks into the wait with EINTR; the next turn reaps the child the handler has killed.
  while (wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  const int64_t t1 = now_ns();
  alarm(0);
  g_watched = -1;
  // A SIGKILL from any sender counts as a missed time limit.
  r.finished = !(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
  r.status = st;
  r.wall_ms = ms(t1 - t0);
  r.rss_kib = ru.ru_maxrss;
  return r;
}

bool read_file(const std::string& path, std::string* data) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  data->assign(std::istreambuf_iterator<char>(f),
               std::istreambuf_iterator<char>());
  return !f.bad();
}

bool write_file(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f.flush());
}

std::string find_program(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string p = dir + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return std::string();
}

}  // namespace tkbench
