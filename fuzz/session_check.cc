// The whole-session check: the fuzz input becomes a key stream, the five
// host files and, optionally, file system trouble; one run of tkcfg_main
// goes through an observing console and file system.
//
// Two layers of checks:
//  - Every run, whatever the faults: each change to a file, as observed, is
//    one the program may make -- a removal that matches the line number the
//    operator typed, a conversation refresh, an append that only appends, a
//    record save that keeps the longer tail -- nothing is left open or
//    behind, and no second file of a name in another case appears.
//  - Runs without trouble: a model of the whole session, written from the
//    documented behaviour, predicts the end state of every file and the
//    exit status exactly.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "check_support.h"
#include "checks.h"
#include "files/rollback.h"
#include "reference.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "util/path.h"
#include "util/text.h"

namespace tkcfg_fuzz {

namespace {

using Op = tkcfg::FakeFileSystem::Op;

// --- the input -------------------------------------------------------------

enum Role { kList, kChat, kNews, kRecord, kLegacy, kRoles };

const char* const kCanonical[kRoles] = {"3RDPARTY.DAT", "BAR.TXT", "LOGNOW.TXT",
                                        "TKL-CFG.DAT", "VOVIVI.CFG"};
const char* const kLower[kRoles] = {"3rdparty.dat", "bar.txt", "lognow.txt",
                                    "tkl-cfg.dat", "vovivi.cfg"};
// Where a role reached through a symbolic link keeps its file.
const char* const kLinkTarget[kRoles] = {"lists/3rdparty.dat", "talk/bar.txt",
                                         nullptr, nullptr, nullptr};
constexpr char kSeparator[] = "~~~\n";
constexpr size_t kHeader = 6;

struct Fault {
  bool set = false;
  Op op = Op::kOpen;
  int nth = 1;
  int path_choice = 0;  // 0: any name; see build()
};

struct Input {
  bool exists[kRoles] = {};
  bool lower_case = false;
  bool link[kRoles] = {};
  int directory_role = -1;     // a directory stands where this role's file is
  bool fifo_stand_in = false;  // a FIFO instead of the directory
  // Who owns what (the second fault's kind 15, its count byte as bits).
  // 1: every file has a second name; with 4, of another user as well.
  bool other_hard_links = false;
  bool ordinary_user = false;  // 2: no superuser; files of another group
  bool foreign_links = false;  // 4: links of another user, superuser run
  int locked_role = -1;        // 8: another program holds a file's lock
  Fault faults[2];
  long space_left = -1;
  std::string keys;
  std::string content[kRoles];

  bool trouble() const {
    return directory_role >= 0 || faults[0].set || faults[1].set ||
           space_left >= 0 || foreign_links || locked_role >= 0;
  }
};

Input parse(const uint8_t* data, size_t size) {
  uint8_t h[kHeader] = {};
  if (size > 0) std::memcpy(h, data, std::min(size, kHeader));
  Input in;
  for (int r = 0; r < kRoles; ++r) in.exists[r] = (h[0] >> r) & 1;
  in.lower_case = (h[0] >> 5) & 1;
  in.link[kChat] = (h[0] >> 6) & 1;
  in.link[kList] = (h[0] >> 7) & 1;
  for (int i = 0; i < 2; ++i) {
    const unsigned kind = h[1 + 2 * i] & 15u;
    if (kind >= 1 && kind <= 11) {
      in.faults[i].set = true;
      in.faults[i].op = static_cast<Op>(kind - 1);
      in.faults[i].nth = 1 + h[2 + 2 * i];
      in.faults[i].path_choice = h[1 + 2 * i] >> 4;
    } else if (kind >= 12 && i == 0) {
      static const Role kDirRoles[] = {kChat, kNews, kList, kRecord};
      in.directory_role = kDirRoles[kind - 12];
      in.fifo_stand_in = h[2] & 1;
    } else if (kind >= 12 && kind <= 14) {
      // The calls of a change: the lock, the check of the name, the
      // permission to write.
      static const Op kChangeOps[] = {Op::kLock, Op::kStatHandle,
                                      Op::kMayWrite};
      in.faults[i].set = true;
      in.faults[i].op = kChangeOps[kind - 12];
      in.faults[i].nth = 1 + h[2 + 2 * i];
      in.faults[i].path_choice = h[1 + 2 * i] >> 4;
    } else if (kind == 15) {
      const unsigned bits = h[2 + 2 * i];
      in.other_hard_links = bits & 1;
      in.ordinary_user = (bits >> 1) & 1;
      in.foreign_links = (bits >> 2) & 1;
      if ((bits >> 3) & 1)
        in.locked_role = static_cast<int>((bits >> 4) % kRoles);
    }
  }
  if (h[5] != 0) in.space_left = (static_cast<long>(h[5]) - 1) * 4;

  std::string_view rest;
  if (size > kHeader)
    rest = std::string_view(reinterpret_cast<const char*>(data) + kHeader,
                            size - kHeader);
  std::string* parts[1 + kRoles] = {&in.keys};
  for (int r = 0; r < kRoles; ++r) parts[1 + r] = &in.content[r];
  for (size_t p = 0; p < 1 + kRoles && !rest.empty(); ++p) {
    size_t sep =
        p + 1 < 1 + kRoles ? rest.find(kSeparator) : std::string_view::npos;
    std::string_view part = rest.substr(0, sep);
    *parts[p] = std::string(part.substr(0, p == 0 ? kMaxKeys : kMaxFileBytes));
    rest = sep == std::string_view::npos
               ? std::string_view()
               : rest.substr(sep + sizeof kSeparator - 1);
  }
  return in;
}

using tkcfg::same_ignoring_case;

// The rollback file of a change, and the undo record a run leaves.
bool is_temp_name(const std::string& name) {
  constexpr std::string_view kSuffix = ".rollback";
  return name == "TKCFG.undo" || (name.size() > kSuffix.size() &&
                                  name.compare(name.size() - kSuffix.size(),
                                               kSuffix.size(), kSuffix) == 0);
}

// --- observation -----------------------------------------------------------

struct Snapshot {
  bool exists = false;  // a regular file
  std::string data;
  bool operator==(const Snapshot& o) const {
    return exists == o.exists && data == o.data;
  }
};

std::string shown_file(const Snapshot& s, size_t limit = 160) {
  return s.exists ? shown(s.data, limit) : std::string("(no file)");
}

struct Event {
  enum Kind { kFirstMenu, kMenu, kAnswer, kRead, kWrite, kRemove } kind;
  std::string name;  // the file (resolved)
  Snapshot before, after;
  bool ok = true;
  bool was_link = false;         // kRemove: the name was a symbolic link
  bool rollback_failed = false;  // kWrite: a failure could not be undone
  bool had_failure = false;      // kWrite: any call on the handle failed
  bool for_change = false;       // kRead: under the lock, for a change
  bool made = false;             // kWrite: the file made by a change's open
  bool change_open = false;      // kWrite: seen before the change ended
  std::string keys;              // kAnswer: the keys typed before Enter
};

Event event(Event::Kind kind, const std::string& name = std::string()) {
  Event e{};
  e.kind = kind;
  e.name = name;
  return e;
}

class ObservedFs : public tkcfg::FakeFileSystem {
 public:
  explicit ObservedFs(std::vector<Event>* events) : events_(events) {}

  std::string resolved(const std::string& path) {
    std::string target, err;
    std::vector<tkcfg::LinkStep> links;
    return resolve_links(path, &target, &links, &err) ? target : path;
  }
  Snapshot snap(const std::string& name) const {
    Snapshot s;
    auto it = nodes.find(name);
    if (it != nodes.end() && it->second.link.empty() &&
        it->second.kind == tkcfg::FileKind::kRegular) {
      s.exists = true;
      s.data = it->second.data;
    }
    return s;
  }

  int open(const std::string& path, tkcfg::OpenMode mode, uint32_t perms,
           std::string* err) override {
    const std::string target = resolved(path);
    Snapshot before = snap(target);
    int h = FakeFileSystem::open(path, mode, perms, err);
    if (h < 0) {
      // A missing file is no failed read: the open is how it shows.
      if (mode == tkcfg::OpenMode::kRead && nodes.count(target))
        push_read(target, false, false);
      return h;
    }
    Handle& info = handles_[h];
    info = Handle{};
    info.name = target;
    info.reading = mode == tkcfg::OpenMode::kRead;
    info.before = before;
    if (!info.reading && !is_temp_name(target) && !before.exists) {
      // A file made by the open, before anything is written to it.
      Event e = event(Event::kWrite, target);
      e.before = before;
      e.after = snap(target);
      e.made = true;
      events_->push_back(e);
      info.before = e.after;
    }
    return h;
  }
  int64_t read_at(int h, int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    int64_t r = FakeFileSystem::read_at(h, offset, buf, n, err);
    Handle& info = handles_[h];
    if (r < 0) info.failures++;
    // What a change is based on counts as it is read.
    if (!info.reading && !is_temp_name(info.name))
      push_read(info.name, r >= 0, true);
    return r;
  }
  int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                   std::string* err) override {
    int64_t r = FakeFileSystem::write_at(h, offset, buf, n, err);
    handles_[h].writes++;
    if (r < 0) {
      handles_[h].failures++;
      handles_[h].write_failures++;
    }
    return r;
  }
  bool truncate(int h, int64_t length, std::string* err) override {
    bool r = FakeFileSystem::truncate(h, length, err);
    handles_[h].writes++;
    if (!r) {
      handles_[h].failures++;
      handles_[h].truncate_failed = true;
    }
    return r;
  }
  int64_t size(int h, std::string* err) override {
    int64_t r = FakeFileSystem::size(h, err);
    if (r < 0) handles_[h].failures++;
    return r;
  }
  bool sync(int h, std::string* err) override {
    bool r = FakeFileSystem::sync(h, err);
    if (!r) handles_[h].failures++;
    return r;
  }
  bool close(int h, std::string* err) override {
    bool r = FakeFileSystem::close(h, err);
    auto it = handles_.find(h);
    if (it == handles_.end()) return r;
    Handle info = it->second;
    handles_.erase(it);
    // A close that fails comes after the change was written and synced; the
    // change stands (and is reported), so only a failure before it counts.
    const bool failed_before_close = info.failures > 0;
    if (!r) info.failures++;
    if (info.reading) {
      push_read(info.name, info.failures == 0, false);
    } else if (!is_temp_name(info.name)) {
      // A handle that only read and locked changed nothing, whatever was
      // renamed over its name meanwhile; one whose file was removed while
      // it was open left nothing.
      if (info.writes == 0 || info.removed) return r;
      push_change(info, failed_before_close, false);
    }
    return r;
  }
  bool remove(const std::string& path, std::string* err) override {
    // A change that gives up takes a file it made away while still holding
    // it: what it wrote is seen first.
    // What an operation wrote before it removes a file is seen first: the
    // operation's files change in turn, and are closed together at its
    // end.
    for (auto& h : handles_) {
      Handle& info = h.second;
      if (info.reading || info.writes == 0 || is_temp_name(info.name) ||
          is_temp_name(path))
        continue;
      push_change(info, info.failures > 0, true);
      info.before = snap(info.name);
      info.writes = 0;
    }
    Snapshot before = snap(path);
    auto node = nodes.find(path);
    const bool was_link = node != nodes.end() && !node->second.link.empty();
    bool r = FakeFileSystem::remove(path, err);
    if (r)
      for (auto& h : handles_)
        if (h.second.name == path) h.second.removed = true;
    Event e = event(Event::kRemove, path);
    e.was_link = was_link;
    e.before = before;
    e.after = snap(path);
    e.ok = r;
    events_->push_back(e);
    return r;
  }

 private:
  struct Handle {
    std::string name;
    bool reading = false;
    Snapshot before;
    int failures = 0;
    int writes = 0, write_failures = 0;
    bool truncate_failed = false;
    bool removed = false;  // its file lost its name while it was open
  };
  void push_change(const Handle& info, bool had_failure, bool change_open) {
    Event e = event(Event::kWrite, info.name);
    e.before = info.before;
    e.after = snap(info.name);
    e.had_failure = had_failure;
    // A failed change is put back with writes and a truncate; when one of
    // those fails too, the file cannot be restored.
    // A write that fails after another failure is the putting back.
    e.rollback_failed = info.truncate_failed || info.write_failures >= 2 ||
                        (info.write_failures >= 1 && info.failures >= 2);
    e.change_open = change_open;
    events_->push_back(e);
  }
  void push_read(const std::string& name, bool ok, bool for_change) {
    Event e = event(Event::kRead, name);
    e.ok = ok;
    e.for_change = for_change;
    events_->push_back(e);
  }

  std::vector<Event>* events_;
  std::map<int, Handle> handles_;
};

// What the screen shows just before the removal's line number is read,
// and before a menu key is read.
const char kRemovalPrompt[] =
    "Which Line # is VOVIVI.EXE on? \r\n\x1b[0;35m : \x1b[1;33m";
const char kMenuPrompt[] = "\x1b[1;32mYour choice, warrior:\x1b[1;37m ";

bool ends_with(const std::string& s, std::string_view suffix, size_t since) {
  return s.size() >= since + suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix.data(),
                   suffix.size()) == 0;
}

// The text the line editor makes of `keys` with room for `max_len`
// characters: printable keys while there is room, Backspace, Ctrl-X.
std::string edited(const std::string& keys, size_t max_len) {
  std::string s;
  for (char c : keys) {
    const int k = static_cast<unsigned char>(c);
    if (k >= 0x20) {
      if (s.size() < max_len) s.push_back(c);
    } else if (k == 8) {
      if (!s.empty()) s.pop_back();
    } else if (k == 24) {
      s.clear();
    }
  }
  return s;
}

// The removal's line number from the keys typed for it: the editor takes as
// many characters as the highest number of the list has digits, at least 2.
int removal_number(const std::string& keys, const Lines& lines) {
  const size_t digits = std::to_string(ref_list_slots(lines)).size();
  return ref_decimal(edited(keys, digits < 2 ? 2 : digits));
}

// Watches the keys: after the removal prompt, the keys up to Enter are the
// line number.
class ObservedConsole : public tkcfg::FakeConsole {
 public:
  ObservedConsole(std::string script, std::vector<Event>* events)
      : FakeConsole(std::move(script)), events_(events) {}

  int read_key() override {
    const bool at_prompt = ends_with(out, kRemovalPrompt, out_at_last_read_);
    const bool at_menu = ends_with(out, kMenuPrompt, out_at_last_read_);
    int k = FakeConsole::read_key();
    out_at_last_read_ = out.size();
    if (at_menu && !menu_seen_) {
      menu_seen_ = true;
      events_->push_back(event(Event::kFirstMenu));
    }
    if (at_menu) events_->push_back(event(Event::kMenu));
    if (at_prompt) {
      editing_ = true;
      typed_.clear();
    }
    if (!editing_) return k;
    if (k == tkcfg::kEndOfInput || k == 3) {
      editing_ = false;
    } else if (k == 13 || k == 14) {
      Event e = event(Event::kAnswer);
      e.keys = typed_;
      events_->push_back(e);
      editing_ = false;
    } else {
      typed_.push_back(static_cast<char>(k));
    }
    return k;
  }

 private:
  std::vector<Event>* events_;
  size_t out_at_last_read_ = 0;
  bool menu_seen_ = false;
  bool editing_ = false;
  std::string typed_;
};

// --- the file system the run starts with -----------------------------------

struct Setup {
  std::string name[kRoles];    // the role's name in the directory
  std::string target[kRoles];  // where its content lives (a link's target)
};

Setup build(const Input& in, tkcfg::FakeFileSystem& fs) {
  Setup s;
  for (int r = 0; r < kRoles; ++r) {
    s.name[r] = in.lower_case ? kLower[r] : kCanonical[r];
    s.target[r] = s.name[r];
    if (in.link[r]) {
      s.target[r] = kLinkTarget[r];
      fs.symlink(s.name[r], s.target[r]);
    }
    if (in.exists[r]) fs.put(s.target[r], in.content[r]);
  }
  if (in.directory_role >= 0) {
    fs.nodes.erase(s.target[in.directory_role]);
    if (in.fifo_stand_in)
      fs.mkfifo(s.name[in.directory_role]);
    else
      fs.mkdir(s.name[in.directory_role]);
    s.target[in.directory_role] = s.name[in.directory_role];
  }
  for (const Fault& f : in.faults) {
    if (!f.set) continue;
    std::string path;
    if (f.path_choice >= 1 && f.path_choice <= 5) {
      path = s.target[f.path_choice - 1];
      if (f.op == Op::kOpen || f.op == Op::kRemove)
        path = s.name[f.path_choice - 1];
    } else if (f.path_choice >= 6 && f.path_choice <= 8) {
      static const Role kReplaced[] = {kRecord, kList, kChat};
      const std::string& t = s.target[kReplaced[f.path_choice - 6]];
      path = tkcfg::rollback_name(t);
    }
    fs.fail(f.op, f.nth, "Input/output error", path);
  }
  fs.space_left = in.space_left;
  if (in.ordinary_user) {
    fs.superuser = false;
    fs.user = fs.group = 1000;
  }
  for (auto& node : fs.nodes) {
    if (in.ordinary_user) {
      node.second.uid = 1000;
      node.second.gid = 50;  // a group the process is not in
    }
    if (in.other_hard_links && node.second.link.empty()) node.second.links = 2;
    if (in.foreign_links && (in.other_hard_links || !node.second.link.empty()))
      node.second.uid = 4000;
  }
  if (in.locked_role >= 0) fs.hold_lock(s.target[in.locked_role]);
  return s;
}

// The role a file name belongs to, or -1. The program finds existing files
// without regard to case and creates missing ones under the upper-case name.
int role_of(const Setup& s, const std::string& name) {
  for (int r = 0; r < kRoles; ++r)
    if (name == s.target[r] || same_ignoring_case(name, kCanonical[r]))
      return r;
  return -1;
}

// --- layer one: every observed change ---------------------------------------

using Files = std::map<std::string, Snapshot>;

void check_events(
    const Input& in, const Setup& setup, const Files& initial,
    const std::map<std::string, tkcfg::FakeFileSystem::Node>& initial_nodes,
    const std::vector<Event>& events, ObservedFs& fs) {
  Files tracked = initial;  // what each file holds, event by event

  std::string answer;  // the keys typed for the removal's line number
  bool answered = false;
  bool may_append_news = false, may_refresh_chat = false;
  bool startup_done = false, record_unreadable = false, record_saved = false;
  std::map<int, bool> last_read_ok;  // by role
  std::set<std::string> failed_removals;
  // A file the change in progress made, which its failure takes away.
  std::map<std::string, bool> made_by_open_change;
  bool made_fresh = false;  // the file of the write seen was just made

  auto require_before = [&](const Event& e) {
    if (is_temp_name(e.name)) return;
    Snapshot& t = tracked[e.name];
    FUZZ_REQUIRE(t == e.before, "the observer lost track of " + e.name +
                                    ": expected " + shown_file(t) + ", saw " +
                                    shown_file(e.before));
  };

  // A whole new content for a file, written in place.
  auto check_replacement = [&](const Event& e, int role) {
    FUZZ_REQUIRE(!e.before.exists || made_fresh ||
                     (last_read_ok.count(role) != 0 && last_read_ok[role]),
                 e.name + " was replaced though its last read failed");
    const std::string old = e.before.exists ? e.before.data : std::string();
    if (role == kList) {
      const Lines lines = ref_cut_lines(old, 0, true);
      const int n = answered ? removal_number(answer, lines) : 0;
      FUZZ_REQUIRE(answered && n >= 1 && n <= ref_list_slots(lines),
                   "the module list was rewritten without a line number "
                   "of its list typed for it");
      FUZZ_REQUIRE(static_cast<size_t>(n) > lines.size() ||
                       ref_starts_module(lines[static_cast<size_t>(n) - 1]),
                   "the module list was rewritten for line " +
                       std::to_string(n) + ", which is not the entry");
      answered = false;
      FUZZ_REQUIRE_SAME("the module list after removing line " +
                            std::to_string(n) + " of " + shown(old),
                        ref_list_without(lines, n), e.after.data);
      may_append_news = may_refresh_chat = false;
    } else if (role == kChat) {
      FUZZ_REQUIRE(may_refresh_chat,
                   "the conversation was refreshed without a module entry "
                   "just appended");
      may_refresh_chat = false;
      FUZZ_REQUIRE_SAME("the conversation refreshed from " + shown(old),
                        ref_refreshed_conversation(ref_cut_lines(old, 0, true)),
                        e.after.data);
    } else if (role == kRecord) {
      FUZZ_REQUIRE(!record_unreadable,
                   "the record file was saved over though it could not "
                   "be read at start-up");
      if (old.size() <= kRefRecordSize)
        FUZZ_REQUIRE(e.after.data.size() == kRefRecordSize,
                     "a record file of " + std::to_string(old.size()) +
                         " bytes was saved as " +
                         std::to_string(e.after.data.size()) + " bytes");
      else
        FUZZ_REQUIRE_SAME("the bytes past the record",
                          old.substr(kRefRecordSize),
                          e.after.data.size() >= kRefRecordSize
                              ? e.after.data.substr(kRefRecordSize)
                              : std::string());
      record_saved = true;
    } else {
      fail_check("a file that is never replaced was: " + e.name);
    }
  };

  for (const Event& e : events) {
    const int role = role_of(setup, e.name);
    switch (e.kind) {
      case Event::kFirstMenu:
        startup_done = true;
        record_unreadable =
            last_read_ok.count(kRecord) != 0 && !last_read_ok[kRecord];
        break;
      case Event::kMenu:
        answered = false;  // a line number typed is for one removal only
        break;
      case Event::kAnswer:
        answer = e.keys;
        answered = true;
        break;
      case Event::kRead:
        if (role >= 0) last_read_ok[role] = e.ok;
        // A removal lists, then asks; its read under the lock follows the
        // answer.
        if (role == kList && !e.for_change) answered = false;
        break;
      case Event::kWrite: {
        require_before(e);
        tracked[e.name] = e.after;
        // A file the change made holds nothing it had to read first.
        made_fresh = made_by_open_change[e.name];
        if (e.made) made_by_open_change[e.name] = true;
        if (!e.change_open && !e.made) made_by_open_change[e.name] = false;
        // A file that a change or the start-up makes before it writes.
        if (e.made) break;
        if (e.after == e.before) break;  // nothing changed
        const std::string old = e.before.exists ? e.before.data : std::string();
        const std::string base = ref_appended(old, "");
        if (e.had_failure && e.rollback_failed) break;  // reported
        if (role == kRecord || role == kChat || (role == kList && answered)) {
          FUZZ_REQUIRE(!e.had_failure,
                       "a failed rewrite in place did not put back " + e.name +
                           ": was " + shown_file(e.before) + ", now " +
                           shown_file(e.after));
          check_replacement(e, role);
          break;
        }
        FUZZ_REQUIRE(role == kList || role == kNews,
                     "a file written in place that is only ever appended to: " +
                         e.name + ", was " + shown_file(e.before) + ", now " +
                         shown_file(e.after));
        FUZZ_REQUIRE(e.after.exists && e.after.data.size() >= base.size() &&
                         e.after.data.compare(0, base.size(), base) == 0,
                     "an append changed the old content of " + e.name +
                         ": was " + shown_file(e.before) + ", now " +
                         shown_file(e.after));
        const std::string added = e.after.data.substr(base.size());
        if (e.rollback_failed) break;  // the file could not be put back
        if (role == kNews) {
          FUZZ_REQUIRE(may_append_news,
                       "the news was appended without a module entry just "
                       "appended to the module list");
          may_append_news = false;
          FUZZ_REQUIRE_SAME("the news appended to " + e.name, kRefNews, added);
          break;
        }
        // The module entry: the host directory, then the fixed tail.
        const std::string tail = kRefEntryTail;
        FUZZ_REQUIRE(
            added.size() >= tail.size() &&
                added.compare(added.size() - tail.size(), tail.size(), tail) ==
                    0 &&
                // a stored directory may fill its field without a NUL
                added.size() - tail.size() <= field::kLordDirSize &&
                added.find('\0') == std::string::npos,
            "the module entry appended to " + e.name + " is " + shown(added));
        FUZZ_REQUIRE(
            !e.before.exists || made_fresh ||
                (last_read_ok.count(kList) != 0 && last_read_ok[kList]),
            "the module entry was appended though the module list "
            "could not be read to see whether it is there");
        FUZZ_REQUIRE(!ref_lists_module(ref_cut_lines(old, 0, true)),
                     "a second module entry was appended to " + shown(old));
        may_append_news = may_refresh_chat = true;
        break;
      }
      case Event::kRemove: {
        if (!e.ok) {
          failed_removals.insert(e.name);
          break;
        }
        if (is_temp_name(e.name)) break;
        FUZZ_REQUIRE(!e.was_link, "the symbolic link " + e.name +
                                      " was deleted; it should stay a link");
        require_before(e);
        tracked.erase(e.name);
        if (role == kLegacy) {
          FUZZ_REQUIRE(record_saved && !startup_done,
                       "VOVIVI.CFG was deleted without its settings saved");
        } else {
          FUZZ_REQUIRE(made_by_open_change[e.name],
                       "a file was deleted: " + e.name + ", which held " +
                           shown_file(e.before));
        }
        break;
      }
    }
  }

  // Nothing open, no rollback file left but where a fault kept it from
  // going (the next start settles it), every change seen.
  FUZZ_REQUIRE(fs.open_handles() == 0,
               std::to_string(fs.open_handles()) + " files left open");
  bool any_fault = false;
  for (const std::string& line : fs.log) any_fault |= line == "  (failed)";
  for (const auto& node : fs.nodes) {
    if (is_temp_name(node.first)) {
      // The undo record of the run stays, as it should.
      if (node.first == "TKCFG.undo") continue;
      FUZZ_REQUIRE(any_fault, "a rollback file was left behind: " + node.first);
      continue;
    }
    if (!node.second.link.empty()) continue;
    Snapshot now = fs.snap(node.first);
    if (node.second.kind != tkcfg::FileKind::kRegular) continue;
    FUZZ_REQUIRE(tracked[node.first] == now, "a change to " + node.first +
                                                 " that no write or "
                                                 "removal accounts for: " +
                                                 shown_file(now));
  }
  for (const auto& t : tracked)
    FUZZ_REQUIRE(!t.second.exists || fs.snap(t.first) == t.second,
                 t.first + " went missing without a removal");
  // What a file is stays: owner, group, mode, and its other names.
  for (const auto& node : fs.nodes) {
    auto before = initial_nodes.find(node.first);
    if (before == initial_nodes.end() || !node.second.link.empty()) continue;
    const auto& was = before->second;
    FUZZ_REQUIRE(node.second.uid == was.uid && node.second.gid == was.gid &&
                     node.second.mode == was.mode &&
                     node.second.links == was.links,
                 node.first + " lost its owner, group, mode or hard links");
  }
  if (in.foreign_links && !in.ordinary_user) {  // the rule is the superuser's
    for (int r = 0; r < kRoles; ++r)
      if (in.link[r])
        FUZZ_REQUIRE(
            fs.snap(setup.target[r]) == (initial.count(setup.target[r])
                                             ? initial.at(setup.target[r])
                                             : Snapshot{}),
            "a superuser's run wrote through another user's link " +
                setup.name[r]);
  }
  if (in.foreign_links && in.other_hard_links && !in.ordinary_user) {
    for (const auto& node : initial_nodes)
      if (node.second.links > 1 && node.second.uid != fs.user &&
          initial.count(node.first))
        FUZZ_REQUIRE(fs.snap(node.first) == initial.at(node.first),
                     "a superuser's run changed " + node.first +
                         ", another user's file with other hard links");
  }
  for (int r = 0; r < kRoles; ++r) {
    if (!in.link[r] || in.directory_role == r) continue;
    auto it = fs.nodes.find(setup.name[r]);
    FUZZ_REQUIRE(it != fs.nodes.end() && it->second.link == setup.target[r],
                 "the symbolic link " + setup.name[r] + " was not kept");
  }
  // Names match without regard to case: an existing file of one spelling
  // is the file, and no second one of another spelling is made.
  for (const auto& node : fs.nodes) {
    if (is_temp_name(node.first)) continue;
    for (const auto& other : fs.nodes)
      if (other.first < node.first && !is_temp_name(other.first))
        FUZZ_REQUIRE(!same_ignoring_case(other.first, node.first),
                     "two files whose names differ only in case: " +
                         other.first + " and " + node.first);
  }
}

// --- layer two: a model of the whole session --------------------------------

struct KeysEnded {
  bool interrupted;
};

class SessionModel {
 public:
  explicit SessionModel(const Input& in) : keys_(in.keys) {
    for (int r = 0; r < kRoles; ++r) {
      file_[r].exists = in.exists[r];
      if (in.exists[r]) file_[r].data = in.content[r];
    }
  }

  void run() {
    start_up();
    try {
      main_menu();
      exit_status_ = 0;
    } catch (const KeysEnded& ended) {
      exit_status_ = 1;
      interrupted_ = ended.interrupted;
    }
  }

  const Snapshot& file(int r) const { return file_[r]; }
  int exit_status() const { return exit_status_; }
  bool interrupted() const { return interrupted_; }

 private:
  int key_with_break() {
    if (pos_ >= keys_.size()) throw KeysEnded{false};
    int k = static_cast<unsigned char>(keys_[pos_++]);
    if (k == 3) throw KeysEnded{true};
    return k;
  }
  void pause() {
    if (pos_ >= keys_.size()) throw KeysEnded{false};
    ++pos_;  // any key, Ctrl-C included
  }
  static char upper(int k) {
    return static_cast<char>(k >= 'a' && k <= 'z' ? k - 32 : k);
  }
  char menu_key(const char* accepted) {
    for (;;) {
      char c = upper(key_with_break());
      if (c == '\0' || std::strchr(accepted, c) != nullptr) return c;
    }
  }
  std::string line(size_t max_len, bool keep_case) {
    std::string s;
    for (;;) {
      int k = key_with_break();
      if (k >= 0x20) {
        if (s.size() < max_len)
          s.push_back(keep_case ? static_cast<char>(k) : upper(k));
      } else if (k == 8) {
        if (!s.empty()) s.pop_back();
      } else if (k == 13 || k == 14) {
        return s;
      } else if (k == 24) {
        s.clear();
      }
    }
  }
  int32_t number(size_t max_len) { return ref_decimal(line(max_len, false)); }
  // The editor on a text field of the record: each key goes to its place
  // in the field as it is typed, the NUL where the text ends at Enter.
  void edit_field(size_t off, size_t max_len) {
    size_t pos = 0;
    for (;;) {
      int k = key_with_break();
      if (k >= 0x20) {
        if (pos < max_len) rec_[off + pos++] = upper(k);
      } else if (k == 8) {
        if (pos > 0) --pos;
      } else if (k == 13 || k == 14) {
        rec_[off + pos] = '\0';
        return;
      } else if (k == 24) {
        pos = 0;
      }
    }
  }
  const std::string& content(int r) {
    static const std::string kEmpty;
    return file_[r].exists ? file_[r].data : kEmpty;
  }
  void write(int r, std::string data) {
    file_[r].exists = true;
    file_[r].data = std::move(data);
  }
  void load_prefix(const std::string& data) {
    rec_.replace(0, std::min(data.size(), kRefRecordSize), data, 0,
                 std::min(data.size(), kRefRecordSize));
  }
  void save() { write(kRecord, ref_saved_file(content(kRecord), rec_)); }

  void start_up() {
    if (file_[kLegacy].exists) {
      if (!content(kRecord).empty())
        load_prefix(content(kRecord));
      else
        apply_import_base(rec_);
      apply_legacy_import(rec_, content(kLegacy));
      save();
      file_[kLegacy] = Snapshot{};
    }
    if (!file_[kRecord].exists) write(kRecord, "");
    if (content(kRecord).empty())
      apply_creation_values(rec_);
    else
      load_prefix(content(kRecord));
  }

  void main_menu() {
    using namespace field;
    for (;;) {
      switch (menu_key("ACGLQU")) {
        case 'A':
          install();
          break;
        case 'L':
          edit_field(kLordDir, 75);
          put16(rec_, kAddPath, 1);
          break;
        case 'C':
          edit_field(kTkDir, 75);
          break;
        case 'G':
          game_options();
          break;
        case 'U': {
          const Lines lines = ref_cut_lines(content(kList), 0, true);
          const int slots = ref_list_slots(lines);
          // The listing pauses after each twenty lines when more follow.
          if (file_[kList].exists)
            for (int shown = 20; shown < slots; shown += 20) pause();
          const size_t digits = std::to_string(slots).size();
          const int n = ref_decimal(line(digits < 2 ? 2 : digits, true));
          // A line of the list that is not the Tavern's command line is
          // shown, with a pause, and nothing changes; but a list with no
          // entry of the module at all clears the flag.
          if (n >= 1 && static_cast<size_t>(n) <= lines.size() &&
              !ref_starts_module(lines[static_cast<size_t>(n) - 1])) {
            pause();
            if (!ref_lists_module(lines)) put16(rec_, kAdded, 0);
            break;
          }
          // A missing list that stays empty is not made.
          if (n >= 1 && n <= slots &&
              (file_[kList].exists || !ref_list_without(lines, n).empty()))
            write(kList, ref_list_without(lines, n));
          put16(rec_, kAdded, 0);
          break;
        }
        case 'Q':
          save();
          return;
        default:
          break;
      }
    }
  }

  void install() {
    using namespace field;
    if (get16(rec_, kAddPath) == 0) return pause();
    // The list decides, not the flag (a run killed before its save may
    // have left the flag behind).
    if (ref_lists_module(ref_cut_lines(content(kList), 0, true))) {
      put16(rec_, kAdded, 1);
      return pause();
    }
    write(kList,
          ref_appended(content(kList),
                       get_text(rec_, kLordDir, kLordDirSize) + kRefEntryTail));
    write(kNews, ref_appended(content(kNews), kRefNews));
    write(kChat,
          ref_refreshed_conversation(ref_cut_lines(content(kChat), 0, true)));
    put16(rec_, kAdded, 1);
  }

  void game_options() {
    using namespace field;
    for (;;) {
      switch (menu_key("QWIFUHL!SD")) {
        case 'Q':
          return;
        case 'W':
          put16(rec_, kOldManGame, number(1));
          break;
        case 'I':
          put16(rec_, kInterest, number(2));
          break;
        case 'F':
          put32(rec_, kFairyCost, number(5));
          break;
        case 'U':
          edit_field(kUnderPass, 29);
          break;
        case 'H':
          put32(rec_, kHpCost, number(6));
          break;
        case 'L':
          put32(rec_, kLevelCost, number(7));
          break;
        case '!':
          put32(rec_, kHorseCost, number(5));
          break;
        case 'S':
          put32(rec_, kStrCost, number(5));
          break;
        case 'D':
          put32(rec_, kDefCost, number(5));
          break;
        default:
          break;
      }
    }
  }

  std::string keys_;
  size_t pos_ = 0;
  Snapshot file_[kRoles];
  std::string rec_ = std::string(kRefRecordSize, '\0');
  int exit_status_ = 1;
  bool interrupted_ = false;
};

void check_against_model(const Input& in, const Setup& setup,
                         const tkcfg::Outcome& out, ObservedFs& fs) {
  SessionModel model(in);
  model.run();
  FUZZ_REQUIRE(out.exit_status == model.exit_status() &&
                   out.interrupted == model.interrupted(),
               "the run ended with status " + std::to_string(out.exit_status) +
                   (out.interrupted ? " (interrupted)" : "") + ", expected " +
                   std::to_string(model.exit_status()) +
                   (model.interrupted() ? " (interrupted)" : "") + "; " +
                   shown(out.error));
  std::set<std::string> expected_names;
  for (int r = 0; r < kRoles; ++r) {
    // A file the run created has the upper-case name.
    std::string target = setup.target[r];
    if (!in.link[r] && !in.exists[r]) target = kCanonical[r];
    if (in.link[r]) expected_names.insert(setup.name[r]);
    if (model.file(r).exists) expected_names.insert(target);
    Snapshot actual = fs.snap(target);
    FUZZ_REQUIRE(actual.exists == model.file(r).exists,
                 std::string(kCanonical[r]) + " should " +
                     (model.file(r).exists ? "exist" : "not exist") +
                     " at the end; it holds " + shown_file(actual));
    FUZZ_REQUIRE_SAME(std::string("the end state of ") + kCanonical[r],
                      model.file(r).data, actual.data);
  }
  std::string want, got;
  for (const std::string& n : expected_names) want += " " + n;
  for (const auto& node : fs.nodes)
    if (node.first != "TKCFG.undo") got += " " + node.first;
  FUZZ_REQUIRE_SAME("the names in the directory", want, got);
}

const char* const kOpNames[] = {
    "list",     "open",  "read",   "write", "size",  "truncate",  "sync",
    "sync_dir", "close", "remove", "lock",  "fstat", "may_write", "chdir"};

std::string describe(const Input& in, const Setup& setup, const ObservedFs& fs,
                     const ObservedConsole& con) {
  std::string s = "The input:\n";
  for (int r = 0; r < kRoles; ++r) {
    s += "  " + setup.name[r];
    if (in.link[r]) s += " -> " + setup.target[r];
    if (in.directory_role == r)
      s += in.fifo_stand_in ? ": a FIFO" : ": a directory";
    else
      s += in.exists[r] ? ": " + shown(in.content[r], 400) : ": (no file)";
    s += "\n";
  }
  for (const Fault& f : in.faults)
    if (f.set)
      s += "  fault: call " + std::to_string(f.nth) + " of " +
           kOpNames[static_cast<int>(f.op)] + " (path choice " +
           std::to_string(f.path_choice) + ")\n";
  if (in.space_left >= 0)
    s += "  space left: " + std::to_string(in.space_left) + " bytes\n";
  if (in.other_hard_links) s += "  every file has another hard link\n";
  if (in.ordinary_user) s += "  an ordinary user; files of another group\n";
  if (in.foreign_links)
    s += in.other_hard_links
             ? "  the links and the files belong to another user\n"
             : "  the links belong to another user\n";
  if (in.locked_role >= 0)
    s += "  another program holds the lock of " + setup.target[in.locked_role] +
         "\n";
  s += "  keys: " + shown(in.keys, 400) + " (" + std::to_string(con.next) +
       " read)\nThe file system calls:\n";
  const size_t from = fs.log.size() > 80 ? fs.log.size() - 80 : 0;
  if (from > 0) s += "  ...\n";
  for (size_t i = from; i < fs.log.size(); ++i)
    if (fs.log[i] != "list") s += "  " + fs.log[i] + "\n";
  return s;
}

}  // namespace

void check_session(const uint8_t* data, size_t size) {
  const Input in = parse(data, size);
  std::vector<Event> events;
  ObservedFs fs(&events);
  const Setup setup = build(in, fs);
  Files initial;
  for (const auto& node : fs.nodes)
    if (fs.snap(node.first).exists) initial[node.first] = fs.snap(node.first);

  const auto initial_nodes = fs.nodes;
  ObservedConsole con(in.keys, &events);
  const tkcfg::Outcome out = tkcfg::tkcfg_main(con, fs);
  FailureContext context([&] { return describe(in, setup, fs, con); });
  static const bool show = std::getenv("TKCFG_FUZZ_SHOW") != nullptr;
  if (show)
    std::fprintf(stderr, "%s  exit status %d%s %s\n",
                 describe(in, setup, fs, con).c_str(), out.exit_status,
                 out.interrupted ? " (interrupted)" : "", out.error.c_str());

  check_events(in, setup, initial, initial_nodes, events, fs);
  if (!in.trouble()) check_against_model(in, setup, out, fs);
}

}  // namespace tkcfg_fuzz
