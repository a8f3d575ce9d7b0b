#include "scale.h"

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

// The record of a run that has set the LORD directory.
std::string record() {
  std::string r(423, '\0');
  auto put16 = [&](size_t at, int v) {
    r[at] = static_cast<char>(v & 0xff);
    r[at + 1] = static_cast<char>(v >> 8);
  };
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
// holds a big file while it starts a child (see measure()).
bool copy_file(const std::string& from, const std::string& to) {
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
  if (in >= 0) close(in);
  if (out >= 0) ok = close(out) == 0 && ok;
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
         pread(got, &mid[0], mid.size(), static_cast<off_t>(split)) ==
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

// The four files of a run: a record that has the LORD directory set (so A
// installs), the module list and conversation given, a little news.
std::map<std::string, std::string> host_files(std::string list,
                                              std::string chat) {
  return {{"TKL-CFG.DAT", record()},
          {"3RDPARTY.DAT", std::move(list)},
          {"LOGNOW.TXT", "`2Older news\r\n"},
          {"BAR.TXT", std::move(chat)}};
}

// One kind of run: its keys, the big file it works on (compared with cp
// and dd), and what it must leave of the module list. The removal lists
// the whole list, twenty lines to a screen with a pause after each; its
// keys answer every pause (see keys_of).
struct Case {
  std::string name;
  std::string keys;
  std::string file;
  std::map<std::string, std::string> (*files)(int factor);
  Entry removes;  // the entry that goes; kNone: it is appended
  double goal;    // at the top scale, at most this many times dd
};

const Case kCases[] = {
    {"A (install)", "AQ", "3RDPARTY.DAT",
     [](int f) {
       return host_files(module_list(f, Entry::kNone), conversation(20));
     },
     Entry::kNone, 1.0},
    {"U (remove the last entry)", "U", "3RDPARTY.DAT",
     [](int f) {
       return host_files(module_list(f, Entry::kLast), conversation(20));
     },
     Entry::kLast, 1.5},
    {"U (remove the first entry)", "U", "3RDPARTY.DAT",
     [](int f) {
       return host_files(module_list(f, Entry::kFirst), conversation(20));
     },
     Entry::kFirst, 2.5},
    {"Refresh (A, big BAR.TXT)", "AQ", "BAR.TXT",
     [](int f) {
       return host_files(padded("C:\\LORD\\OTHER\\GAME.EXE *", " ") +
                             padded("`2Another module", " "),
                         conversation(kChatLines * f));
     },
     Entry::kNone, 1.0},
};

// The keys of a run: the removal's U, a key for each pause of its listing
// of `lines` lines (at least twenty slots), the entry's line and Enter;
// then Q.
std::string keys_of(const Case& c, size_t lines) {
  if (c.removes == Entry::kNone) return c.keys;
  const size_t slots = std::max<size_t>(20, lines);
  const size_t line = c.removes == Entry::kFirst ? 1 : lines - 1;
  return c.keys + std::string((slots - 1) / 20, ' ') + std::to_string(line) +
         "\rQ";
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
  p->entry_at = files.at("3RDPARTY.DAT").find(kEntry);
}

bool fill(const RunDir& dir, const Prepared& p,
          const std::vector<std::string>& names) {
  if (!dir.ok() || !p.ok) return false;
  for (const std::string& n : names)
    if (!copy_file(p.dir.path() + "/" + n, dir.path() + "/" + n)) return false;
  return true;
}

bool left_expected_files(const Case& c, const Prepared& p,
                         const std::string& dir) {
  const std::string list = dir + "/3RDPARTY.DAT";
  const std::string before = p.dir.path() + "/3RDPARTY.DAT";
  if (c.removes != Entry::kNone)
    return p.entry_at != std::string::npos &&
           spliced(list, before, p.entry_at, "", p.entry_at + strlen(kEntry));
  std::string chat;
  struct stat st;
  return stat(before.c_str(), &st) == 0 &&
         spliced(list, before, static_cast<size_t>(st.st_size), kEntry,
                 static_cast<size_t>(st.st_size)) &&
         read_file(dir + "/BAR.TXT", &chat) && count(chat, "\r\n") == 18 &&
         chat.size() >= strlen(kAnnouncementEnd) &&
         chat.compare(chat.size() - strlen(kAnnouncementEnd), std::string::npos,
                      kAnnouncementEnd) == 0;
}

struct Timing {
  std::vector<double> wall;
  long rss = 0;
  bool ok = true;
};

void add(Timing* t, const PipedRun& r, bool good) {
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
  int factor = 0;
  size_t bytes = 0;
  size_t lines = 0;
  Timing tkcfg, cp, dd, dd512;
  long bench_rss = 0;  // the bench's own resident size when it forked
};

// The bench holds no big file while it forks: a child's ru_maxrss counts
// the pages it had from the bench before its exec.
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
  auto reference = [&](const std::vector<std::string>& args, Timing* t) {
    RunDir dir(o.tmp);
    if (!fill(dir, p, {c.file})) {
      t->ok = false;
      return;
    }
    Exec e;
    e.args = args;
    e.env = child_env(dir.path());
    add(t, run_piped(e, dir.path(), "", 120), true);
  };
  for (int i = 0; i < o.runs; ++i) {
    {
      RunDir dir(o.tmp);
      if (!fill(dir, p, p.names)) {
        res.tkcfg.ok = false;
        break;
      }
      Exec e;
      e.args = {o.tkcfg};
      e.env = child_env(dir.path());
      res.bench_rss = std::max(res.bench_rss, own_rss_kib());
      const PipedRun r = run_piped(e, dir.path(), keys_of(c, p.lines), 120);
      add(&res.tkcfg, r, left_expected_files(c, p, dir.path()));
    }
    reference({cp, c.file, "copy"}, &res.cp);
    reference(
        {dd, "if=" + c.file, "of=copy", "bs=1M", "conv=fsync", "status=none"},
        &res.dd);
    if (factor == o.factors.back() && i == 0)
      reference({dd, "if=" + c.file, "of=copy", "conv=fsync", "status=none"},
                &res.dd512);
  }
  return res;
}

std::string mib(double kib) { return fmt("%.1f MiB", kib / 1024.0); }

std::string mb(size_t bytes) {
  return fmt("%.2f MB", static_cast<double>(bytes) / 1e6);
}

// Peak memory, whatever the size of the files: they are streamed.
constexpr double kMemoryGoalKiB = 8192;
// The last step in scale may cost at most this much more than its size
// ratio: from 10x to 100x, at most 12x.
constexpr double kGrowthSlack = 1.2;

}  // namespace

std::string measure_scale(const ScaleOptions& o, bool* measured) {
  *measured = false;
  const std::string cp = find_program("cp"), dd = find_program("dd");
  if (cp.empty() || dd.empty() || o.factors.empty())
    return "Not measured: cp or dd not found.\n";
  std::vector<Result> results;
  for (int factor : o.factors) {
    std::fprintf(stderr, "tkbench: host files at %dx...\n", factor);
    for (const Case& c : kCases)
      results.push_back(measure(o, c, factor, cp, dd));
  }

  const int top = o.factors.back();
  std::string out;
  out +=
      fmt("Module list: %d lines of %zu bytes (0.5 MB) per 1x; conversation: "
          "%d lines per 1x. Median of %d runs each, fork() to wait4(), through "
          "pipes. Goals: at %dx at most `dd bs=1M conv=fsync` of the same file "
          "for A and the refresh, 1.5x for U of the last entry, 2.5x for U of "
          "the first; peak memory at most %.0f MiB whatever the size; time "
          "growing linearly.\n\n",
          kListLines, kListLineBytes, kChatLines, o.runs, top,
          kMemoryGoalKiB / 1024);
  out +=
      "| Run | Scale | File | tkcfg | cp | dd bs=1M conv=fsync | tkcfg / dd "
      "| Peak memory | Met |\n|---|---|---|---|---|---|---|---|---|\n";
  std::vector<std::string> notes;
  for (size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    const Case& c = kCases[i % (sizeof kCases / sizeof kCases[0])];
    const double file_kib = static_cast<double>(r.bytes) / 1024.0;
    if (!r.tkcfg.ok || !r.cp.ok || !r.dd.ok || r.tkcfg.wall.empty()) {
      out +=
          fmt("| %s | %dx | %s, %zu lines | not measured (%s) | | | | | - |\n",
              r.name.c_str(), r.factor, mb(r.bytes).c_str(), r.lines,
              !r.tkcfg.ok ? "a run failed or left the wrong files"
                          : "a reference run failed");
      continue;
    }
    *measured = true;
    const double t = median(r.tkcfg.wall), tc = median(r.cp.wall),
                 td = median(r.dd.wall);
    const double ratio = td > 0 ? t / td : 0;
    const double over = static_cast<double>(r.tkcfg.rss) - file_kib;
    const bool mem_ok = static_cast<double>(r.tkcfg.rss) <= kMemoryGoalKiB;
    std::string met = mem_ok ? "memory yes" : "memory **no**";
    if (r.factor == top)
      met = fmt("time %s (goal %.1fx), ", ratio <= c.goal ? "yes" : "**no**",
                c.goal) +
            met;
    out +=
        fmt("| %s | %dx | %s, %zu lines | %.1f ms | %.1f ms | %.1f ms | "
            "%.2fx | %s = file %+.1f MiB | %s |\n",
            r.name.c_str(), r.factor, mb(r.bytes).c_str(), r.lines, t, tc, td,
            ratio, mib(static_cast<double>(r.tkcfg.rss)).c_str(), over / 1024.0,
            met.c_str());
    if (!r.dd512.wall.empty())
      notes.push_back(
          fmt("%s at %dx: `dd conv=fsync` with its default "
              "512-byte blocks takes %.1f ms (tkcfg %.2fx of it).",
              r.name.c_str(), r.factor, r.dd512.wall[0], t / r.dd512.wall[0]));
  }

  out +=
      "\nTime growth (median wall time; linear growth is 10x per step, "
      "less where the start-up still counts):\n\n| Run |";
  for (size_t i = 1; i < o.factors.size(); ++i)
    out += fmt(" %dx to %dx |", o.factors[i - 1], o.factors[i]);
  out += " ms per MB at each scale | Met |\n|---|";
  for (size_t i = 0; i <= o.factors.size(); ++i) out += "---|";
  out += "\n";
  const size_t kinds = results.size() / o.factors.size();
  for (size_t k = 0; k < kinds; ++k) {
    out += "| " + results[k].name + " |";
    bool all = true;
    double last_step = 0, last_ratio = 1;
    std::string per_mb;
    for (size_t i = 0; i < o.factors.size(); ++i) {
      const Result& r = results[i * kinds + k];
      if (!r.tkcfg.ok || r.tkcfg.wall.empty()) {
        all = false;
        continue;
      }
      const double mb = static_cast<double>(r.bytes) / 1e6;
      per_mb +=
          fmt("%s%.1f", per_mb.empty() ? "" : " / ", median(r.tkcfg.wall) / mb);
      if (i == 0) continue;
      const Result& p = results[(i - 1) * kinds + k];
      if (!p.tkcfg.ok || p.tkcfg.wall.empty()) continue;
      last_step = median(r.tkcfg.wall) / median(p.tkcfg.wall);
      last_ratio = static_cast<double>(r.factor) / p.factor;
      out += fmt(" %.1fx |", last_step);
    }
    if (!all) {
      out += " not measured | - |\n";
      continue;
    }
    out += " " + per_mb + " | " +
           (last_step <= kGrowthSlack * last_ratio ? "yes" : "**no**") + " |\n";
  }
  long bench_rss = 0;
  for (const Result& r : results) bench_rss = std::max(bench_rss, r.bench_rss);
  notes.push_back(
      fmt("Peak memory is ru_maxrss from wait4(), which counts "
          "what the forked child had of the bench before its "
          "exec: the bench's own resident size was at most %.1f "
          "MiB whenever it started tkcfg.",
          static_cast<double>(bench_rss) / 1024.0));
  out += "\n";
  for (const std::string& n : notes) out += "- " + n + "\n";
  return out;
}

}  // namespace tkbench
