#include "scale.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "bench_util.h"

namespace tkbench {

namespace {

// One unit of scale: a module list of 0.5 MB in 10,000 short lines
// (command line and name, 50 bytes each with CR LF) and a conversation of
// 10,000 lines.
constexpr int kListLines = 10000;
constexpr size_t kListLineBytes = 50;
constexpr int kChatLines = 10000;

constexpr char kEntry[] =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
constexpr char kAnnouncementEnd[] =
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n";
constexpr char kOldNews[] = "`2Older news\r\n";
constexpr char kNews[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
constexpr size_t kRecordBytes = 423;
constexpr size_t kAddedAt = 6;  // the record's `added`, 16 bits

std::string padded(std::string line, const char* pad) {
  while (line.size() + strlen(pad) + 2 <= kListLineBytes) line += pad;
  line.resize(kListLineBytes - 2, ' ');
  return line + "\r\n";
}

// Where the module's own entry stands in the list, if at all.
enum class Entry { kNone, kFirst, kLast };

// Other modules' entries, and the module's own pair first or last (the
// size grows by the entry's bytes).
std::string module_list(int factor, Entry entry) {
  std::string s;
  if (entry == Entry::kFirst) s += kEntry;
  for (int i = 0; i < kListLines * factor / 2; ++i) {
    s += padded(fmt("C:\\LORD\\M%07d\\GAME.EXE *", i), " ");
    s += padded(fmt("`2Module `$%07d", i), " ");
  }
  if (entry == Entry::kLast) s += kEntry;
  return s;
}

std::string conversation(int lines) {
  std::string s;
  for (int i = 0; i < lines / 2; ++i) {
    s += fmt("  `%%Guest %d:\r\n", i);
    s += fmt("  `0A word about the woods and the dragon, %d.\r\n", i);
  }
  return s;
}

// The record of a run that has set the LORD directory, with `added` as
// given.
std::string record(int added) {
  std::string r(kRecordBytes, '\0');
  auto put16 = [&](size_t at, int v) {
    r[at] = static_cast<char>(v & 0xff);
    r[at + 1] = static_cast<char>(v >> 8);
  };
  put16(kAddedAt, added);
  put16(8, 1);       // add_path
  put16(10, 2);      // old_man_game
  put16(14, 4);      // interest
  put16(16, 10000);  // fairy_cost (its high half stays 0)
  std::memcpy(&r[20], "C:\\LORD\\", 8);
  std::memcpy(&r[288], "C:\\LORD\\VOVIVI\\", 15);
  std::memcpy(&r[369], "Silver Ravens", 13);
  return r;
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + what.size()))
    ++n;
  return n;
}

// A byte-exact copy made by the kernel, so that the bench itself never
// holds a big file while it starts a child (see measure()); synced, so
// that no run pays for writing back the copy it was given.
bool synced_copy(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out =
      open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  while (ok) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      // No in-kernel copy here: the plain way, in small pieces.
      char buf[65536];
      ssize_t r = 0;
      while (ok && (r = read(in, buf, sizeof buf)) > 0)
        ok = write(out, buf, static_cast<size_t>(r)) == r;
      ok = ok && r == 0;
      break;
    }
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) ok = close(out) == 0 && ok;
  return ok;
}

// Everything of the file system of `dir` written back: the directory's
// new entries, and what earlier runs removed, so that the next run's
// first sync has only its own work to do.
bool sync_dir(const std::string& dir) {
  const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  const bool ok = fsync(d) == 0 && syncfs(d) == 0;
  close(d);
  return ok;
}

long own_rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, 6, "VmRSS:") == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

bool same_range(int a, off_t at_a, int b, off_t at_b, size_t len) {
  char x[65536], y[65536];
  while (len > 0) {
    const size_t n = std::min(len, sizeof x);
    if (pread(a, x, n, at_a) != static_cast<ssize_t>(n) ||
        pread(b, y, n, at_b) != static_cast<ssize_t>(n) ||
        std::memcmp(x, y, n) != 0)
      return false;
    at_a += static_cast<off_t>(n);
    at_b += static_cast<off_t>(n);
    len -= n;
  }
  return true;
}

off_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Whether `path` holds exactly the bytes of `source` before `split`, then
// `middle`, then the bytes of `source` from `resume` on; read in pieces.
bool spliced(const std::string& path, const std::string& source, size_t split,
             std::string_view middle, size_t resume) {
  const int got = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int src = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat sg, ss;
  bool ok =
      got >= 0 && src >= 0 && fstat(got, &sg) == 0 && fstat(src, &ss) == 0 &&
      static_cast<size_t>(ss.st_size) >= resume &&
      static_cast<size_t>(sg.st_size) ==
          split + middle.size() + (static_cast<size_t>(ss.st_size) - resume);
  if (ok) {
    std::string mid(middle.size(), '\0');
    ok = same_range(got, 0, src, 0, split) &&
         pread(got, mid.data(), mid.size(), static_cast<off_t>(split)) ==
             static_cast<ssize_t>(mid.size()) &&
         mid == middle &&
         same_range(got, static_cast<off_t>(split + middle.size()), src,
                    static_cast<off_t>(resume),
                    static_cast<size_t>(ss.st_size) - resume);
  }
  if (got >= 0) close(got);
  if (src >= 0) close(src);
  return ok;
}

// Whether two files hold the same bytes; read in pieces.
bool same_file(const std::string& a, const std::string& b) {
  const off_t n = size_of(a);
  return n >= 0 && n == size_of(b) &&
         spliced(a, b, static_cast<size_t>(n), "", static_cast<size_t>(n));
}

// The names in `dir`, but the undo record tkcfg keeps of its run (its
// rollback file renamed, which the floors leave out: it costs a rename).
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "TKCFG.undo")
        names.insert(name);
    }
    closedir(d);
  }
  return names;
}

// The four files of a run: a record that has the LORD directory set (so A
// installs; `added` as given), the module list and conversation given, a
// little news.
std::map<std::string, std::string> host_files(std::string list,
                                              std::string chat, int added = 0) {
  return {{"TKL-CFG.DAT", record(added)},
          {"3RDPARTY.DAT", std::move(list)},
          {"LOGNOW.TXT", kOldNews},
          {"BAR.TXT", std::move(chat)}};
}

std::map<std::string, std::string> short_chat(int factor, Entry entry,
                                              int added) {
  return host_files(module_list(factor, entry), conversation(20), added);
}

// What a job does, and so what it must leave.
enum class Job {
  kInstall,        // keys A, Q: the entry, the news, the conversation
  kRemoveCommand,  // `tkcfg remove`: the entry out, `added` 0 saved
  kUnlist,         // keys U, a key per pause, the entry's line, Enter, Q
  kListOnly,       // keys u, Enter (no line), Enter, q: nothing changes
};

// One of the bench's jobs: tkcfg's keys or command, the big file it works
// on, the files it starts from, and its floor (beside tkcfg).
struct Case {
  std::string name;
  Job job;
  std::string file;
  std::map<std::string, std::string> (*files)(int factor);
  Entry entry;  // where the entry stands in the list
  std::string floor;
};

const Case kCases[] = {
    {"A (install)", Job::kInstall, "3RDPARTY.DAT",
     [](int f) { return short_chat(f, Entry::kNone, 0); }, Entry::kNone,
     "tkbench_floor_install"},
    {"Refresh (A, big BAR.TXT)", Job::kInstall, "BAR.TXT",
     [](int f) {
       return host_files(padded("C:\\LORD\\OTHER\\GAME.EXE *", " ") +
                             padded("`2Another module", " "),
                         conversation(kChatLines * f));
     },
     Entry::kNone, "tkbench_floor_install"},
    {"`remove`, the last entry", Job::kRemoveCommand, "3RDPARTY.DAT",
     [](int f) { return short_chat(f, Entry::kLast, 1); }, Entry::kLast,
     "tkbench_floor_remove"},
    {"`remove`, the first entry", Job::kRemoveCommand, "3RDPARTY.DAT",
     [](int f) { return short_chat(f, Entry::kFirst, 1); }, Entry::kFirst,
     "tkbench_floor_remove"},
    {"U (listing with its pauses), the last entry", Job::kUnlist,
     "3RDPARTY.DAT", [](int f) { return short_chat(f, Entry::kLast, 0); },
     Entry::kLast, "tkbench_floor_unlist"},
    {"U (listing with its pauses), the first entry", Job::kUnlist,
     "3RDPARTY.DAT", [](int f) { return short_chat(f, Entry::kFirst, 0); },
     Entry::kFirst, "tkbench_floor_unlist"},
    {"U on a list of one line (`u`, Enter, Enter, `q`)", Job::kListOnly,
     "3RDPARTY.DAT",
     [](int f) {
       return host_files(
           std::string(static_cast<size_t>(kListLines) * kListLineBytes *
                           static_cast<size_t>(f),
                       'x'),
           conversation(20));
     },
     Entry::kNone, "tkbench_floor_unlist"},
};

// The keys of a run: for the removal U, a key for each pause of its
// listing of `lines` lines (a pause after each twenty when more follow),
// the entry's line and Enter; then Q.
std::string keys_of(const Case& c, size_t lines) {
  switch (c.job) {
    case Job::kInstall:
      return "AQ";
    case Job::kRemoveCommand:
      return "";
    case Job::kListOnly:
      return "u\r\rq";
    case Job::kUnlist:
      break;
  }
  const size_t line = c.entry == Entry::kFirst ? 1 : lines - 1;
  return "U" + std::string(lines > 0 ? (lines - 1) / 20 : 0, ' ') +
         std::to_string(line) + "\rQ";
}

// A case's files at one scale, written once; every run starts from copies.
struct Prepared {
  explicit Prepared(const std::string& tmp) : dir(tmp) {}
  RunDir dir;
  std::vector<std::string> names;
  size_t bytes = 0, lines = 0;
  size_t entry_at = std::string::npos;  // in the module list
  bool ok = false;
};

void prepare(const Case& c, int factor, Prepared* p) {
  const std::map<std::string, std::string> files = c.files(factor);
  p->ok = p->dir.ok();
  for (const auto& f : files) {
    p->names.push_back(f.first);
    p->ok = p->ok && write_file(p->dir.path() + "/" + f.first, f.second);
  }
  const std::string& big = files.at(c.file);
  p->bytes = big.size();
  p->lines = static_cast<size_t>(count(big, "\r\n"));
  if (!big.empty() && big.back() != '\n') ++p->lines;  // one unterminated
  p->entry_at = files.at("3RDPARTY.DAT").find(kEntry);
}

// A fresh directory with synced copies of the case's files.
bool fill(const RunDir& dir, const Prepared& p,
          const std::vector<std::string>& names) {
  if (!dir.ok() || !p.ok) return false;
  for (const std::string& n : names)
    if (!synced_copy(p.dir.path() + "/" + n, dir.path() + "/" + n))
      return false;
  return sync_dir(dir.path());
}

// Whether the record in `dir` is the bench's with `added` as given.
bool record_is(const std::string& dir, int added) {
  std::string r;
  return read_file(dir + "/TKL-CFG.DAT", &r) && r == record(added);
}

// What the job must leave: checked piecewise against the files it started
// from, and nothing else in the directory (no rollback file).
bool left_expected_files(const Case& c, const Prepared& p,
                         const std::string& dir) {
  const std::string list = dir + "/3RDPARTY.DAT";
  const std::string before = p.dir.path() + "/3RDPARTY.DAT";
  const std::set<std::string> names(p.names.begin(), p.names.end());
  if (listing(dir) != names) return false;
  const size_t old_size =
      static_cast<size_t>(std::max<off_t>(0, size_of(before)));
  switch (c.job) {
    case Job::kRemoveCommand:
    case Job::kUnlist:
      return p.entry_at != std::string::npos &&
             spliced(list, before, p.entry_at, "",
                     p.entry_at + strlen(kEntry)) &&
             record_is(dir, 0);
    case Job::kListOnly:
      return spliced(list, before, old_size, "", old_size) && record_is(dir, 0);
    case Job::kInstall:
      break;
  }
  std::string chat, news;
  return spliced(list, before, old_size, kEntry, old_size) &&
         read_file(dir + "/BAR.TXT", &chat) && count(chat, "\r\n") == 18 &&
         chat.size() >= strlen(kAnnouncementEnd) &&
         chat.compare(chat.size() - strlen(kAnnouncementEnd), std::string::npos,
                      kAnnouncementEnd) == 0 &&
         read_file(dir + "/LOGNOW.TXT", &news) &&
         news == std::string(kOldNews) + kNews && record_is(dir, 1);
}

// Whether two runs left the same files, byte for byte.
bool same_files(const std::string& a, const std::string& b) {
  const std::set<std::string> names = listing(a);
  if (names != listing(b)) return false;
  for (const std::string& n : names)
    if (!same_file(a + "/" + n, b + "/" + n)) return false;
  return true;
}

struct Timing {
  std::vector<double> wall;
  long rss = 0;
  bool ok = true;
  bool ran = false;
};

void add(Timing* t, const PipedRun& r, bool good) {
  t->ran = true;
  if (!r.finished || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 ||
      !good) {
    t->ok = false;
    return;
  }
  t->wall.push_back(r.wall_ms);
  t->rss = std::max(t->rss, r.rss_kib);
}

struct Result {
  std::string name;
  int factor = 0;  // 0: a run that does not scale
  size_t bytes = 0;
  size_t lines = 0;
  Timing tkcfg, floor, cp, dd;
  double goal = 1.2;
  bool have_floor = false;
  bool same = true;    // tkcfg and the floor left the same files
  long bench_rss = 0;  // the bench's own resident size when it forked
};

// One timed run of `args` with `keys` in `dir`, after everything is
// written back.
PipedRun run_in(const std::string& dir, const std::vector<std::string>& args,
                const std::string& keys) {
  Exec e;
  e.args = args;
  e.env = child_env(dir);
  sync_dir(dir);
  return run_piped(e, dir, keys, 120);
}

std::vector<std::string> tkcfg_args(const ScaleOptions& o, const Case& c) {
  if (c.job == Job::kRemoveCommand) return {o.tkcfg, "remove"};
  return {o.tkcfg};
}

std::string floor_path(const ScaleOptions& o, const std::string& name) {
  const std::string path = o.floors + "/" + name;
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// tkcfg and the floor, alternating which goes first, each on a fresh
// synced directory; the first pair's directories are compared. The bench
// holds no big file while it forks: a child's ru_maxrss counts the pages
// it had from the bench before its exec.
Result measure(const ScaleOptions& o, const Case& c, int factor,
               const std::string& cp, const std::string& dd) {
  Result res;
  res.name = c.name;
  res.factor = factor;
  Prepared p(o.tmp);
  prepare(c, factor, &p);
  malloc_trim(0);  // the generated files' memory goes back to the system
  res.bytes = p.bytes;
  res.lines = p.lines;
  const std::string floor = floor_path(o, c.floor);
  res.have_floor = !floor.empty();
  const std::string keys = keys_of(c, p.lines);
  for (int i = 0; i < o.runs; ++i) {
    RunDir a(o.tmp), b(o.tmp);
    auto one = [&](bool real) {
      const RunDir& dir = real ? a : b;
      Timing* t = real ? &res.tkcfg : &res.floor;
      if (!fill(dir, p, p.names)) {
        t->ok = false;
        return;
      }
      res.bench_rss = std::max(res.bench_rss, own_rss_kib());
      const PipedRun r = run_in(
          dir.path(), real ? tkcfg_args(o, c) : std::vector<std::string>{floor},
          keys);
      add(t, r, left_expected_files(c, p, dir.path()));
    };
    for (int k = 0; k < 2; ++k) {
      const bool real = (i + k) % 2 == 0;
      if (real || res.have_floor) one(real);
    }
    if (i == 0 && res.have_floor) res.same = same_files(a.path(), b.path());
  }
  auto reference = [&](const std::vector<std::string>& args, Timing* t) {
    RunDir dir(o.tmp);
    if (!fill(dir, p, {c.file})) {
      t->ok = false;
      return;
    }
    add(t, run_in(dir.path(), args, ""), true);
  };
  if (factor == o.factors.back() && !cp.empty() && !dd.empty()) {
    for (int i = 0; i < std::min(o.runs, 5); ++i) {
      reference({cp, c.file, "copy"}, &res.cp);
      reference(
          {dd, "if=" + c.file, "of=copy", "bs=1M", "conv=fsync", "status=none"},
          &res.dd);
    }
  }
  return res;
}

// The two runs that do not scale: Q alone in a directory whose record is
// there and unchanged (the usual run; its floor the empty C++ program),
// and in an empty one, where the record is made (the first run).
Result measure_fixed(const ScaleOptions& o, bool first) {
  Result res;
  res.name = first ? "The first run (Q only, the record made)"
                   : "The usual run (Q only, the record there)";
  res.goal = 1.1;
  const std::string floor =
      floor_path(o, first ? "tkbench_floor_first_run" : "tkbench_floor");
  res.have_floor = !floor.empty();
  RunDir usual(o.tmp);
  std::string made;  // the record the first run makes
  if (!first) {
    const PipedRun r = run_in(usual.path(), {o.tkcfg}, "q");
    if (!r.finished || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 ||
        !read_file(usual.path() + "/TKL-CFG.DAT", &made)) {
      res.tkcfg.ok = false;
      return res;
    }
  }
  const std::set<std::string> record_only = {"TKL-CFG.DAT"};
  for (int i = 0; i < o.fixed_runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool real = (i + k) % 2 == 0;
      if (!real && !res.have_floor) continue;
      RunDir fresh(o.tmp);
      const std::string& dir = first ? fresh.path() : usual.path();
      const PipedRun r = run_in(dir, {real ? o.tkcfg : floor}, real ? "q" : "");
      std::string rec;
      const bool whole =
          listing(dir) == record_only && read_file(dir + "/TKL-CFG.DAT", &rec);
      if (whole && made.empty()) made = rec;
      if (real) {
        add(&res.tkcfg, r, whole && rec == made);
      } else {
        // A floor that makes another record is timed, and said to differ.
        if (whole && rec != made) res.same = false;
        add(&res.floor, r, whole);
      }
    }
  }
  return res;
}

std::string mib(long kib) {
  return fmt("%.1f MiB", static_cast<double>(kib) / 1024.0);
}

std::string mb(size_t bytes) {
  return fmt("%.2f MB", static_cast<double>(bytes) / 1e6);
}

// Peak memory, whatever the size of the files: they are streamed.
constexpr double kMemoryGoalKiB = 8192;
// The last step in scale may cost at most this much more than its size
// ratio: from 10x to 100x, at most 12x.
constexpr double kGrowthSlack = 1.2;

bool timed(const Timing& t) { return t.ok && !t.wall.empty(); }

// A row of the table: tkcfg / floor.
std::string row(const Result& r, int top, std::vector<std::string>* notes) {
  const std::string scale = r.factor > 0 ? fmt("%dx", r.factor) : "-";
  const std::string file =
      r.factor > 0 ? fmt("%s, %zu lines", mb(r.bytes).c_str(), r.lines) : "-";
  if (!timed(r.tkcfg))
    return fmt("| %s | %s | %s | not measured (%s) | | | | | - |\n",
               r.name.c_str(), scale.c_str(), file.c_str(),
               r.tkcfg.ran ? "a run failed or left the wrong files"
                           : "the files could not be made");
  const double t = median(r.tkcfg.wall);
  const bool mem_ok = static_cast<double>(r.tkcfg.rss) <= kMemoryGoalKiB;
  std::string floor = "no floor", ratio = "-", memory = mib(r.tkcfg.rss);
  std::string met = mem_ok ? "memory yes" : "memory **no**";
  if (r.have_floor && timed(r.floor)) {
    const double f = median(r.floor.wall);
    floor = fmt("%.2f ms", f);
    const double q = f > 0 ? t / f : 0;
    ratio = fmt("%.2fx", q);
    memory += " / " + mib(r.floor.rss);
    if (r.factor == 0 || r.factor == top)
      met = fmt("time %s (goal %.1fx), ", q <= r.goal ? "yes" : "**no**",
                r.goal) +
            met;
  } else if (r.have_floor) {
    floor = "not measured (a run failed or left the wrong files)";
  }
  if (!r.same) {
    met += ", **the floor's files differ from tkcfg's**";
    notes->push_back(r.name + " at " + scale +
                     ": the floor left other files than tkcfg did.");
  }
  return fmt("| %s | %s | %s | %.2f ms | %s | %s | %s | %s |\n", r.name.c_str(),
             scale.c_str(), file.c_str(), t, floor.c_str(), ratio.c_str(),
             memory.c_str(), met.c_str());
}

// The time growth of one job over the scales.
std::string growth_row(const std::vector<const Result*>& rs) {
  std::string out = "| " + rs.front()->name + " |";
  bool all = true;
  double last_step = 0, last_ratio = 1;
  std::string per_mb, floor_per_mb;
  for (size_t i = 0; i < rs.size(); ++i) {
    const Result& r = *rs[i];
    if (!timed(r.tkcfg)) {
      all = false;
      continue;
    }
    const double size_mb = static_cast<double>(r.bytes) / 1e6;
    per_mb += fmt("%s%.1f", per_mb.empty() ? "" : " / ",
                  median(r.tkcfg.wall) / size_mb);
    if (timed(r.floor))
      floor_per_mb += fmt("%s%.1f", floor_per_mb.empty() ? "" : " / ",
                          median(r.floor.wall) / size_mb);
    if (i == 0) continue;
    const Result& p = *rs[i - 1];
    if (!timed(p.tkcfg)) continue;
    last_step = median(r.tkcfg.wall) / median(p.tkcfg.wall);
    last_ratio = static_cast<double>(r.factor) / p.factor;
    out += fmt(" %.1fx |", last_step);
  }
  if (!all) return out + " not measured | | - |\n";
  return out + " " + per_mb + " | " +
         (floor_per_mb.empty() ? "-" : floor_per_mb) + " | " +
         (last_step <= kGrowthSlack * last_ratio ? "yes" : "**no**") + " |\n";
}

}  // namespace

std::string measure_scale(const ScaleOptions& o, bool* measured) {
  *measured = false;
  if (o.factors.empty()) return "Not measured: no scale given.\n";
  const std::string cp = find_program("cp"), dd = find_program("dd");
  std::vector<Result> results;
  for (int factor : o.factors) {
    std::fprintf(stderr, "tkbench: host files at %dx...\n", factor);
    for (const Case& c : kCases)
      results.push_back(measure(o, c, factor, cp, dd));
  }
  std::fprintf(stderr, "tkbench: the usual run and the first run...\n");
  const Result fixed[] = {measure_fixed(o, false), measure_fixed(o, true)};

  const int top = o.factors.back();
  std::string out;
  out += fmt(
      "Module list: %d lines of %zu bytes (0.5 MB) per 1x; conversation: "
      "%d lines per 1x. tkcfg and its floor (a program that does only the "
      "durable work of the job, bench/floors/) alternating, each run on a "
      "fresh copy of the files synced before the clock starts; median of %d "
      "runs each (the usual and the first run: %d), fork() to wait4(), "
      "through pipes. Goals: at %dx every job at most 1.2x its floor, the "
      "usual and the first run at most 1.1x; tkcfg's peak memory at most "
      "%.0f MiB whatever the size; time growing linearly.\n\n",
      kListLines, kListLineBytes, kChatLines, o.runs, o.fixed_runs, top,
      kMemoryGoalKiB / 1024);
  out +=
      "| Job | Scale | File | tkcfg | floor | tkcfg / floor | Peak memory "
      "(tkcfg / floor) | Met |\n|---|---|---|---|---|---|---|---|\n";
  std::vector<std::string> notes;
  for (const Result& r : results) {
    out += row(r, top, &notes);
    *measured = *measured || timed(r.tkcfg);
  }
  for (const Result& r : fixed) {
    out += row(r, top, &notes);
    *measured = *measured || timed(r.tkcfg);
  }

  out +=
      "\nTime growth (median wall time; linear growth is 10x per step, "
      "less where the start-up still counts):\n\n| Job |";
  for (size_t i = 1; i < o.factors.size(); ++i)
    out += fmt(" %dx to %dx |", o.factors[i - 1], o.factors[i]);
  out += " tkcfg ms per MB at each scale | floor ms per MB | Met |\n|---|";
  for (size_t i = 0; i < o.factors.size() + 2; ++i) out += "---|";
  out += "\n";
  const size_t kinds = sizeof kCases / sizeof kCases[0];
  for (size_t k = 0; k < kinds; ++k) {
    std::vector<const Result*> rs;
    for (size_t i = 0; i < o.factors.size(); ++i)
      rs.push_back(&results[i * kinds + k]);
    out += growth_row(rs);
  }

  for (size_t k = 0; k < kinds; ++k) {
    const Result& r = results[(o.factors.size() - 1) * kinds + k];
    if (!timed(r.tkcfg) || !timed(r.cp) || !timed(r.dd)) continue;
    const double t = median(r.tkcfg.wall), td = median(r.dd.wall);
    notes.push_back(fmt(
        "%s at %dx, beside copies of the same file (a detail: they swing "
        "with the disk): `cp` %.1f ms, `dd bs=1M conv=fsync` %.1f ms "
        "(tkcfg %.2fx of it).",
        r.name.c_str(), r.factor, median(r.cp.wall), td, td > 0 ? t / td : 0));
  }
  long bench_rss = 0;
  for (const Result& r : results) bench_rss = std::max(bench_rss, r.bench_rss);
  notes.push_back(
      fmt("Peak memory is ru_maxrss from wait4(), which counts "
          "what the forked child had of the bench before its "
          "exec: the bench's own resident size was at most %.1f "
          "MiB whenever it started a run.",
          static_cast<double>(bench_rss) / 1024.0));
  out += "\n";
  for (const std::string& n : notes) out += "- " + n + "\n";
  return out;
}

}  // namespace tkbench
