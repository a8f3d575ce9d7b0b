/*
 * Keeps a whole file system in memory as a map from full path names to nodes, so that tests can
 * script faults, crashes and power cuts. Operations on an open file go from the handle to a file
 * id and from there to its node, which is how a handle outlives a rename or removal of its name.
 * Changing operations log themselves, ask for a planned fault, count one step towards a crash, and
 * then look up and alter the node. Beside the live nodes stand two durable maps, one for names and
 * one for contents. Syncing a file updates the second and syncing a directory the first, and a
 * power cut rebuilds the live nodes from both.
 */
#include "support/fake_fs.h"

#include <algorithm>

namespace tkcfg {

// Putting over a name already there makes a new file with a new id; a handle opened earlier stays
// with the old bytes.
void FakeFileSystem::put(const std::string& name, std::string d,
                         uint32_t mode) {
  Node n;
  n.data = std::move(d);
  n.mode = mode;
  n.id = next_id_++;
  place(name, n);
}

void FakeFileSystem::mkdir(const std::string& name) {
  Node n;
  n.kind = FileKind::kDirectory;
  n.mode = 0755;
  n.id = next_id_++;
  place(name, n);
}

// A node counts as a link when its `link` is not empty. The target is looked up as a whole name,
// not relative to the directory the link stands in.
void FakeFileSystem::symlink(const std::string& name, const std::string& target,
                             uint32_t owner) {
  Node n;
  n.link = target;
  n.uid = owner;
  n.id = next_id_++;
  place(name, n);
}

void FakeFileSystem::mkfifo(const std::string& name) {
  Node n;
  n.kind = FileKind::kOther;
  n.id = next_id_++;
  place(name, n);
}

// Set-up by a test counts as already on the disk: name and node go into the durable maps at once,
// so a power cut brings them back without any sync.
void FakeFileSystem::place(const std::string& name, const Node& n) {
  auto old = nodes.find(name);
  // The old node must be saved before the assignment below overwrites it, or a handle still open
  // on it would find no file.
  if (old != nodes.end()) keep_if_open(old->second);
  nodes[name] = n;
  durable_names_[name] = n.id;
  durable_files_[n.id] = n;
}

// Counts one change and throws when the countdown ends, before the caller has altered anything.
// With crash_at 3, two changes go through and the third is not made. The caller has logged its
// operation by then, so the log ends with that operation followed by the crash entry. Zero means
// no crash is planned.
void FakeFileSystem::changing() {
  ++changes_made;
  if (crash_at > 0 && --crash_at == 0) {
    crashed_ = true;
    log.emplace_back("  (crash)");
    throw Crash{};
  }
}

// The process dies but the system lives on: handles, its own locks and files kept only by handles
// go, while the nodes keep even unsynced writes. Locks held elsewhere stay, as they belong to
// another process.
void FakeFileSystem::kill() {
  handles_.clear();
  handle_ids_.clear();
  locks_.clear();
  unlinked_.clear();
  crashed_ = false;
  crash_at = 0;
}

// Only synced state comes back. A write without a sync returns to the older bytes, a new file
// whose directory was not synced is gone, and one whose directory was synced but not its content
// is there but empty.
void FakeFileSystem::power_cut() {
  kill();
  nodes.clear();
  for (const auto& name : durable_names_) {
    auto file = durable_files_.find(name.second);
    if (file != durable_files_.end()) nodes[name.first] = file->second;
  }
}

// The durable names are left alone, so a rename is undone by a power cut until the directory is
// synced. The node keeps its id, and with it its handles and lock.
void FakeFileSystem::move(const std::string& from, const std::string& to) {
  auto it = nodes.find(from);
  if (it == nodes.end()) return;
  // Copied first, because the erase ends the iterator.
  Node n = it->second;
  nodes.erase(it);
  auto old = nodes.find(to);
  if (old != nodes.end()) keep_if_open(old->second);
  nodes[to] = n;
}

// The lock is held on the id of the file that links lead to, so it follows the file through
// renames. A name that leads to nothing is ignored.
void FakeFileSystem::hold_lock(const std::string& name) {
  const Node* n = follow(name);
  if (n) held_elsewhere_.insert(n->id);
}

void FakeFileSystem::release_lock(const std::string& name) {
  const Node* n = follow(name);
  if (n) held_elsewhere_.erase(n->id);
}

FileInfo FakeFileSystem::info_of(const Node& n) const {
  FileInfo info;
  info.kind = n.kind;
  info.mode = n.mode;
  info.uid = n.uid;
  info.gid = n.gid;
  info.id.index = n.id;
  info.links = n.links;
  info.size = static_cast<int64_t>(n.data.size());
  info.owned_by_user = n.uid == user;
  // Any permission bit for group or others counts: 0644 gives 044 and is open, 0600 gives 0 and is
  // not.
  info.open_to_others = (n.mode & 077) != 0;
  return info;
}

// A missing file gives a marker text instead of an error, so a comparison in a test shows plainly
// what happened.
const std::string& FakeFileSystem::data(const std::string& name) const {
  static const std::string kNone = "<no such file>";
  const Node* n = follow(name);
  return n ? n->data : kNone;
}

std::vector<std::string> FakeFileSystem::names() const {
  std::vector<std::string> out;
  for (const auto& entry : nodes) out.push_back(entry.first);
  return out;
}

// `nth` counts from 1 over the matching calls still to come; an empty path matches every path.
void FakeFileSystem::fail(Op op, int nth, std::string err, std::string path) {
  faults_.push_back(Fault{op, nth, std::move(err), std::move(path)});
}

// Counts down the matching faults in the order they were added, until one reaches zero and fires.
// With nth 2 the first matching call passes and the second fails. A fault fires once and is then
// dropped; faults after it in the list are not counted for that call.
bool FakeFileSystem::faulted(Op op, const std::string& path, std::string* err) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op != op || (!it->path.empty() && it->path != path)) continue;
    if (--it->countdown == 0) {
      *err = it->err;
      faults_.erase(it);
      log.emplace_back("  (failed)");
      return true;
    }
  }
  return false;
}

// Ten lookups at most, so a chain of nine links still reaches its file and a loop ends in null.
// Unlike walk(), it does not look at who owns the links.
const FakeFileSystem::Node* FakeFileSystem::follow(
    const std::string& path) const {
  std::string name = path;
  for (int depth = 0; depth < 10; ++depth) {
    auto it = nodes.find(name);
    if (it == nodes.end()) return nullptr;
    if (it->second.link.empty()) return &it->second;
    name = it->second.link;
  }
  return nullptr;
}

// Follows links to the final name, which need not exist: a dangling link succeeds and gives its
// target, and that lets open() create the file there. On failure `links` keeps the steps taken so
// far.
bool FakeFileSystem::walk(const std::string& path, std::string* name,
                          std::string* err,
                          std::vector<LinkStep>* links) const {
  *name = path;
  if (links) links->clear();
  for (int depth = 0; depth < 10; ++depth) {
    auto it = nodes.find(*name);
    if (it == nodes.end() || it->second.link.empty()) return true;
    // Running as superuser, a link that belongs to another user is refused before it is followed
    // or recorded.
    if (superuser && it->second.uid != user) {
      *err = kForeignLink;
      return false;
    }
    if (links) links->push_back(LinkStep{*name, it->second.uid});
    *name = it->second.link;
  }
  *err = "Too many levels of symbolic links";
  return false;
}

bool FakeFileSystem::list_dir(const std::string& dir,
                              std::vector<std::string>* names,
                              std::string* err) {
  log.push_back(dir.empty() ? "list" : "list " + dir);
  if (faulted(Op::kList, dir, err)) return false;
  names->clear();
  // Names are whole paths here; a directory holds those under its prefix.
  for (const auto& entry : nodes) {
    const std::string& name = entry.first;
    // The directory must carry its slash: "host/" turns "host/a" into "a", and "host/sub/b" is
    // left out because its rest still holds a slash. An empty directory lists the names without
    // any slash.
    if (name.compare(0, dir.size(), dir) != 0) continue;
    std::string rest = name.substr(dir.size());
    // As the seam's listings: no "." or "..".
    if (rest == "." || rest == "..") continue;
    if (!rest.empty() && rest.find('/') == std::string::npos)
      names->push_back(rest);
  }
  return true;
}

FileInfo FakeFileSystem::stat(const std::string& path) {
  FileInfo info;
  if (path == ".") {
    info.kind = dir_kind;
    info.uid = dir_owner;
    info.gid = dir_group;
    info.mode = dir_mode;
    return info;
  }
  std::string name, err;
  if (!walk(path, &name, &err)) {
    // A path whose links cannot be followed is reported as kOther, which keeps it apart from a
    // missing file, left at the defaults below.
    info.kind = FileKind::kOther;
    return info;
  }
  auto it = nodes.find(name);
  return it == nodes.end() ? info : info_of(it->second);
}

// Describes the name itself, without following it if it is a link. A name with no node goes to
// stat(), which also answers for ".".
FileInfo FakeFileSystem::stat_here(const std::string& path) {
  auto it = nodes.find(path);
  if (it == nodes.end()) return stat(path);
  FileInfo info = info_of(it->second);
  info.link = !it->second.link.empty();
  if (info.link) info.kind = FileKind::kOther;
  return info;
}

bool FakeFileSystem::stat_handle(int h, FileInfo* info, std::string* err) {
  log.push_back("fstat " + handles_[h]);
  if (faulted(Op::kStatHandle, handles_[h], err)) return false;
  Node* node = writable(h, err);
  if (!node) return false;
  *info = info_of(*node);
  return true;
}

// Any write bit is enough, whoever it is for: 0444 is refused, 0644 is not. A missing file counts
// as writable, and a planned fault shows only as false, its text dropped.
bool FakeFileSystem::may_write(const std::string& path) {
  log.push_back("may_write " + path);
  std::string ignored;
  if (faulted(Op::kMayWrite, path, &ignored)) return false;
  if (path == ".") return (dir_mode & 0222) != 0;
  std::string name;
  if (!walk(path, &name, &ignored)) return false;
  auto it = nodes.find(name);
  return it == nodes.end() || (it->second.mode & 0222) != 0;
}

// Locks are kept by file id, so two handles on one file compete even when opened through different
// names, while the holder may lock again. A busy lock is answered at once: the wait is recorded,
// not spent.
LockResult FakeFileSystem::lock(int h, int wait_ms, std::string* err) {
  log.push_back("lock " + handles_[h]);
  last_lock_wait_ms = wait_ms;
  if (faulted(Op::kLock, handles_[h], err)) return LockResult::kError;
  auto id = handle_ids_.find(h);
  if (id == handle_ids_.end()) {
    *err = "Bad file descriptor";
    return LockResult::kError;
  }
  auto holder = locks_.find(id->second);
  if (held_elsewhere_.count(id->second) ||
      (holder != locks_.end() && holder->second != h))
    return LockResult::kBusy;
  locks_[id->second] = h;
  // Called once the lock is entered, so the hook runs with the lock held.
  if (on_lock) on_lock(handles_[h]);
  return LockResult::kLocked;
}

bool FakeFileSystem::resolve_links(const std::string& path, std::string* target,
                                   std::vector<LinkStep>* links,
                                   std::string* err) {
  // The hook runs before the links are read, so a test can change them at that moment.
  if (on_resolve) on_resolve(path);
  return walk(path, target, err, links);
}

int FakeFileSystem::open(const std::string& path, OpenMode mode, uint32_t perms,
                         std::string* err) {
  // Indexed by the value of the mode, so these must stay in the order of OpenMode.
  static const char* const kModes[] = {"r", "w", "new", "r-nolink"};
  log.push_back("open " + path + " " + kModes[static_cast<int>(mode)]);
  // Runs before any check, so whatever the hook does to the path is what this open then finds.
  if (on_open) on_open(path);
  if (crashed_) return -1;
  if (faulted(Op::kOpen, path, err)) return -1;
  const bool exclusive = mode == OpenMode::kCreateExclusive;
  // An exclusive create never follows a link, not even a dangling one.
  if (exclusive && nodes.count(path)) {
    *err = "File exists";
    return -1;
  }
  if (mode == OpenMode::kReadNoLink && nodes.count(path) &&
      !nodes[path].link.empty()) {
    *err = "Too many levels of symbolic links";  // O_NOFOLLOW's answer
    return -1;
  }
  std::string target;
  // From here on the target counts, not the path asked for. The handle keeps the target's name, so
  // later log entries and faults for reads and writes go by it, while the open itself is logged
  // and faulted by the given path.
  if (!walk(path, &target, err)) return -1;
  auto it = nodes.find(target);
  if (it != nodes.end() && it->second.kind != FileKind::kRegular) {
    *err = it->second.kind == FileKind::kDirectory ? "Is a directory"
                                                   : kNotRegularFile;
    return -1;
  }
  if (it == nodes.end()) {
    if (mode == OpenMode::kRead || mode == OpenMode::kWriteExisting ||
        mode == OpenMode::kReadNoLink) {
      *err = "No such file or directory";
      return -1;
    }
    // A crash here leaves no file at all, since the node is made after it.
    changing();
    Node n;
    // 0666 becomes 0644; 0600 stays as it is.
    n.mode = perms & 0777 & ~022u;  // as under the usual umask
    n.uid = user;
    n.gid = group;
    n.id = next_id_++;
    it = nodes.emplace(target, n).first;
    // Only the content is durable so far. The name is entered by sync_dir(), and until then a
    // power cut loses the file.
    durable_files_[n.id] = n;  // empty until synced
  }
  int h = next_handle_++;
  handles_[h] = target;
  handle_ids_[h] = it->second.id;
  return h;
}

// The open and the look at what it opened are one step, as on the
// systems: a fault of the look fails the open.
int FakeFileSystem::open_and_stat(const std::string& path, OpenMode mode,
                                  uint32_t perms, FileInfo* info,
                                  std::string* err) {
  const int h = open(path, mode, perms, err);
  if (h < 0) return -1;
  Node* node = nullptr;
  if (!faulted(Op::kStatHandle, handles_[h], err)) node = writable(h, err);
  if (node) {
    *info = info_of(*node);
    return h;
  }
  // The handle is dropped without close(), so no close is logged and no close fault is used up. A
  // file the open created stays.
  handles_.erase(h);
  handle_ids_.erase(h);
  return -1;
}

// Finds the node behind a handle, for reads as well as writes: first under the name it was opened
// by, then under any name with the same id, last among the files removed while open.
FakeFileSystem::Node* FakeFileSystem::writable(int h, std::string* err) {
  auto it = handles_.find(h);
  if (it == handles_.end()) {
    *err = "Bad file descriptor";
    return nullptr;
  }
  // A handle stays with its file when another is renamed over its name.
  auto node = nodes.find(it->second);
  // The id must match too. After B is renamed over A, a handle opened on A finds B's node under
  // that name and must not touch it.
  if (node != nodes.end() && node->second.id == handle_ids_[h])
    return &node->second;
  for (auto& entry : nodes)
    if (entry.second.id == handle_ids_[h]) return &entry.second;
  auto gone = unlinked_.find(handle_ids_[h]);
  if (gone != unlinked_.end()) return &gone->second;
  *err = "Stale file handle";  // removed while open; tests never need this
  return nullptr;
}

int64_t FakeFileSystem::read_at(int h, int64_t offset, char* buf, size_t n,
                                std::string* err) {
  log.push_back("read " + handles_[h]);
  if (faulted(Op::kRead, handles_[h], err)) return -1;
  Node* node = writable(h, err);
  if (!node) return -1;
  if (node->kind == FileKind::kDirectory) {
    *err = "Is a directory";
    return -1;
  }
  size_t off = static_cast<size_t>(offset);
  // At or past the end is zero bytes, not an error; a read across the end is cut short.
  if (off >= node->data.size()) return 0;
  size_t count = std::min(n, node->data.size() - off);
  node->data.copy(buf, count, off);
  return static_cast<int64_t>(count);
}

int64_t FakeFileSystem::write_at(int h, int64_t offset, const char* buf,
                                 size_t n, std::string* err) {
  log.push_back("write " + handles_[h] + " " + std::to_string(n));
  if (faulted(Op::kWrite, handles_[h], err)) return -1;
  changing();
  Node* node = writable(h, err);
  if (!node) return -1;
  size_t off = static_cast<size_t>(offset);
  size_t end = off + n;
  // A negative space_left means no limit, and bytes written over old ones cost nothing. With 10
  // bytes in the file, 8 written at 6 would end at 14 and grow it by 4; with 3 left, 7 bytes are
  // written, the end is 13 and 7 is returned. When growth is needed and nothing is left, the whole
  // write fails.
  if (space_left >= 0 && end > node->data.size()) {
    size_t growth = end - std::max(off, node->data.size());
    size_t allowed = std::min(growth, static_cast<size_t>(space_left));
    if (allowed == 0) {
      *err = "No space left on device";
      return -1;
    }
    n -= growth - allowed;
    end = off + n;
    space_left -= static_cast<long>(allowed);
  }
  // A write that starts past the end fills the gap with zero bytes.
  if (node->data.size() < end) node->data.resize(end, '\0');
  node->data.replace(off, n, buf, n);
  return static_cast<int64_t>(n);
}

int64_t FakeFileSystem::size(int h, std::string* err) {
  log.push_back("size " + handles_[h]);
  if (faulted(Op::kSize, handles_[h], err)) return -1;
  Node* node = writable(h, err);
  return node ? static_cast<int64_t>(node->data.size()) : -1;
}

bool FakeFileSystem::truncate(int h, int64_t length, std::string* err) {
  log.push_back("truncate " + handles_[h] + " " + std::to_string(length));
  if (faulted(Op::kTruncate, handles_[h], err)) return false;
  changing();
  Node* node = writable(h, err);
  if (!node) return false;
  // A greater length pads with zero bytes. space_left does not change either way.
  node->data.resize(static_cast<size_t>(length), '\0');
  return true;
}

bool FakeFileSystem::sync(int h, std::string* err) {
  log.push_back("sync " + handles_[h]);
  if (faulted(Op::kSync, handles_[h], err)) return false;
  changing();
  Node* node = writable(h, err);
  if (!node) return false;
  // The whole node is copied, mode and owner included, but not its name: a new or renamed file
  // also needs sync_dir().
  durable_files_[node->id] = *node;
  return true;
}

// Makes the names of one directory durable, removals as well as additions, and leaves contents as
// last synced. After a rename over F, a power cut before this call brings the old F back; after
// it, F is the new file with whatever content was synced.
bool FakeFileSystem::sync_dir(const std::string& dir, std::string* err) {
  log.push_back(dir.empty() ? "sync_dir" : "sync_dir " + dir);
  if (faulted(Op::kSyncDir, dir, err)) return false;
  changing();
  // As in list_dir(), the directory is a prefix with its slash, and names deeper down are left
  // out.
  auto in_dir = [&](const std::string& name) {
    return name.compare(0, dir.size(), dir) == 0 &&
           name.find('/', dir.size()) == std::string::npos;
  };
  for (auto it = durable_names_.begin(); it != durable_names_.end();)
    it = in_dir(it->first) && !nodes.count(it->first) ? durable_names_.erase(it)
                                                      : std::next(it);
  for (const auto& entry : nodes)
    if (in_dir(entry.first)) durable_names_[entry.first] = entry.second.id;
  return true;
}

bool FakeFileSystem::close(int h, std::string* err) {
  auto it = handles_.find(h);
  if (it == handles_.end()) {
    *err = "Bad file descriptor";
    return false;
  }
  // Copied because the erase below ends the iterator, and the name is still needed for the log and
  // the fault.
  std::string name = it->second;
  if (crashed_) return true;  // a dead process closes nothing
  handles_.erase(it);         // released even when the close reports an error
  auto lock = locks_.find(handle_ids_[h]);  // a close releases the lock
  // Only the handle that holds the lock gives it up; closing another handle on the same file
  // leaves it.
  if (lock != locks_.end() && lock->second == h) locks_.erase(lock);
  const uint64_t id = handle_ids_[h];
  handle_ids_.erase(h);
  // A removed file lives until its last handle is closed, so its node is dropped only when no
  // other handle has the id.
  bool still_open = false;
  for (const auto& other : handle_ids_) still_open |= other.second == id;
  if (!still_open) unlinked_.erase(id);
  log.push_back("close " + name);
  return !faulted(Op::kClose, name, err);
}

// Acts on the name itself, so a link is removed and its target stays. The durable name remains
// until sync_dir(), and a power cut before that brings the file back.
bool FakeFileSystem::remove(const std::string& path, std::string* err) {
  log.push_back("remove " + path);
  if (faulted(Op::kRemove, path, err)) return false;
  // Counted as a step even when the name turns out to be missing.
  changing();
  auto it = nodes.find(path);
  if (it == nodes.end()) {
    *err = "No such file or directory";
    return false;
  }
  if (it->second.kind == FileKind::kDirectory) {
    *err = "Is a directory";  // as unlink(2) answers
    return false;
  }
  keep_if_open(it->second);
  nodes.erase(it);
  return true;
}

bool FakeFileSystem::rename(const std::string& from, const std::string& to,
                            std::string* err) {
  log.push_back("rename " + from + " " + to);
  // Faults are matched against the old name only.
  if (faulted(Op::kRename, from, err)) return false;
  changing();
  if (!nodes.count(from)) {
    *err = "No such file or directory";
    return false;
  }
  move(from, to);
  return true;
}

// Must run before the node is erased or overwritten, since it saves a copy. One copy under the id
// serves all handles on the file, so the first match ends the search.
void FakeFileSystem::keep_if_open(const Node& n) {
  for (const auto& h : handle_ids_)
    if (h.second == n.id) {
      unlinked_[n.id] = n;
      // A look through the handle can tell from the zero links that the file has lost its name.
      unlinked_[n.id].links = 0;
      return;
    }
}

std::string FakeFileSystem::error_text(FileError e) {
  switch (e) {
    case FileError::kIo:
      return "Input/output error";
    case FileError::kNoSpace:
      return "No space left on device";
    case FileError::kNotPermitted:
      return "Operation not permitted";
    case FileError::kTooLarge:
      return "File too large";
    case FileError::kQuota:
      return "Disk quota exceeded";
    case FileError::kAccessDenied:
      break;
  }
  return "Permission denied";
}

// The fake has one directory level: entering a directory is logged and
// checked, and the names stay as they are.
bool FakeFileSystem::change_dir(const std::string& path, std::string* err) {
  log.push_back("chdir " + path);
  if (faulted(Op::kChangeDir, path, err)) return false;
  std::string name;
  // A link to a directory is accepted, under the same ownership rule for the superuser as in the
  // other calls that follow links.
  if (!walk(path, &name, err)) return false;
  auto it = nodes.find(name);
  const Node* node = it == nodes.end() ? nullptr : &it->second;
  if (node == nullptr) {
    *err = "No such file or directory";
    return false;
  }
  if (node->kind != FileKind::kDirectory) {
    *err = "Not a directory";
    return false;
  }
  return true;
}

}  // namespace tkcfg

namespace tkcfg {

bool FakeFileSystem::find_user(uint32_t uid, UserAccount* account) {
  auto it = accounts.find(uid);
  if (it == accounts.end()) return false;
  *account = it->second;
  return true;
}

bool FakeFileSystem::find_group(uint32_t gid, std::string* name) {
  auto it = group_names.find(gid);
  if (it == group_names.end()) return false;
  *name = it->second;
  return true;
}

// Switches the user for what follows: new files get this owner and group, and ownership is judged
// by it.
SwitchResult FakeFileSystem::become(const Identity& who, std::string* err) {
  log.push_back("become " + std::to_string(who.uid) + ":" +
                std::to_string(who.gid) + " groups of '" + who.account + "'");
  if (faulted(Op::kBecome, "", err)) return SwitchResult::kFailed;
  if (!superuser) {
    *err = "Operation not permitted";
    return SwitchResult::kFailed;
  }
  user = who.uid;
  group = who.gid;
  // Becoming any user but 0 gives up the right to switch again, so a second call then fails.
  superuser = who.uid == 0;
  groups_of = who.account;
  became = true;
  return SwitchResult::kSwitched;
}

int FakeFileSystem::open_unfollowed(const std::string& name, FileInfo* info,
                                    std::string* err) {
  log.push_back("open_unfollowed " + name);
  // Shares the open faults with open(), so both calls count down the same fault.
  if (faulted(Op::kOpen, name, err)) return -1;
  // The name is looked up as it stands and nothing is created; a link is refused even when its
  // target is a regular file.
  auto it = nodes.find(name);
  if (it == nodes.end()) {
    *err = "No such file or directory";
    return -1;
  }
  if (!it->second.link.empty()) {
    *err = "Too many levels of symbolic links";
    return -1;
  }
  if (it->second.kind != FileKind::kRegular) {
    *err = it->second.kind == FileKind::kDirectory ? "Is a directory"
                                                   : kNotRegularFile;
    return -1;
  }
  const int h = next_handle_++;
  handles_[h] = name;
  handle_ids_[h] = it->second.id;
  *info = info_of(it->second);
  return h;
}

bool FakeFileSystem::change_owner(int h, uint32_t uid, uint32_t gid,
                                  std::string* err) {
  log.push_back("chown " + handles_[h] + " " + std::to_string(uid) + ":" +
                std::to_string(gid));
  if (faulted(Op::kChangeOwner, handles_[h], err)) return false;
  // The step is counted before the right to change owners is checked, so a refused change can also
  // be where a crash falls.
  changing();
  Node* node = writable(h, err);
  if (!node) return false;
  if (!superuser) {
    *err = "Operation not permitted";
    return false;
  }
  // Only the live node changes; the durable copy keeps the old owner until the file is synced.
  node->uid = uid;
  node->gid = gid;
  return true;
}

}  // namespace tkcfg
