/*
 * Keeps a small file system in a map from names to nodes, so tests can set up files, make calls
 * fail and inspect the result in memory. A handle stands for a name, not a node: open stores the
 * name found at the end of any links, and later calls on the handle log, match faults and look up
 * the node by that name. Calls that can fail on demand write their log line first and consult
 * faulted next, before they change any node, so a planned failure leaves the files as they were.
 */
#include "fake_fs.h"

#include <algorithm>

namespace tkcfg {

// Replaces the whole node, so an earlier kind, link or owner under this name is gone and uid and
// gid are 0 again.
void FakeFileSystem::put(const std::string& name, std::string d, uint32_t mode) {
  Node n;
  n.data = std::move(d);
  n.mode = mode;
  nodes[name] = n;
}

void FakeFileSystem::mkdir(const std::string& name) {
  Node n;
  n.kind = FileKind::kDirectory;
  n.mode = 0755;
  nodes[name] = n;
}

// The target is not looked up, which lets a test build a dangling link or a loop.
void FakeFileSystem::symlink(const std::string& name, const std::string& target) {
  Node n;
  n.link = target;
  nodes[name] = n;
}

const std::string& FakeFileSystem::data(const std::string& name) const {
  // Static because the caller gets a reference that must outlive the call; the text also tells a
  // missing file from an empty one.
  static const std::string kNone = "<no such file>";
  const Node* n = follow(name);
  return n ? n->data : kNone;
}

std::vector<std::string> FakeFileSystem::names() const {
  std::vector<std::string> out;
  for (const auto& entry : nodes) out.push_back(entry.first);
  return out;
}

void FakeFileSystem::fail(Op op, int nth, std::string err, std::string path) {
  faults_.push_back(Fault{op, nth, std::move(err), std::move(path)});
}

// Counts this call against each matching fault in the order they were added, until one reaches
// zero. That one fires once and is dropped; faults after it do not count this call. With nth = 2
// the first matching call brings the countdown to 1 and passes, and the second brings it to 0 and
// fails.
bool FakeFileSystem::faulted(Op op, const std::string& path, std::string* err) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->op != op || (!it->path.empty() && it->path != path)) continue;
    if (--it->countdown == 0) {
      *err = it->err;
      // The erase invalidates the iterator, so the error text is copied out before it and the loop
      // is left right after.
      faults_.erase(it);
      log.push_back("  (failed)");
      return true;
    }
  }
  return false;
}

// Looks up at most ten names, so a loop of links ends in nullptr, the same answer as for a missing
// name.
const FakeFileSystem::Node* FakeFileSystem::follow(const std::string& path) const {
  std::string name = path;
  for (int depth = 0; depth < 10; ++depth) {
    auto it = nodes.find(name);
    if (it == nodes.end()) return nullptr;
    if (it->second.link.empty()) return &it->second;
    name = it->second.link;
  }
  return nullptr;
}

bool FakeFileSystem::list_dir(std::vector<std::string>* out, std::string* err) {
  log.push_back("list");
  // The path given here is empty, so only a fault set without a path can make a listing fail.
  if (faulted(Op::kList, "", err)) return false;
  *out = names();
  return true;
}

// Neither logged nor open to faults. Links are followed, so a dangling link gives the same default
// FileInfo as a missing name.
FileInfo FakeFileSystem::stat(const std::string& path) {
  FileInfo info;
  const Node* n = follow(path);
  if (!n) return info;
  info.kind = n->kind;
  info.mode = n->mode;
  info.uid = n->uid;
  info.gid = n->gid;
  return info;
}

// Unlike follow, a name that does not exist counts as success: open needs it to create the file a
// dangling link points to.
bool FakeFileSystem::resolve_links(const std::string& path, std::string* target,
                                   std::string* err) {
  std::string name = path;
  for (int depth = 0; depth < 10; ++depth) {
    auto it = nodes.find(name);
    if (it == nodes.end() || it->second.link.empty()) {
      *target = name;
      return true;
    }
    name = it->second.link;
  }
  *err = "Too many levels of symbolic links";
  return false;
}

int FakeFileSystem::open(const std::string& path, OpenMode mode, uint32_t perms,
                         std::string* err) {
  static const char* const kModes[] = {"r", "rw", "new"};
  log.push_back("open " + path + " " + kModes[static_cast<int>(mode)]);
  // Faults on open match the name as the caller gave it, while those on an open handle match the
  // resolved name.
  if (faulted(Op::kOpen, path, err)) return -1;
  std::string target;
  if (!resolve_links(path, &target, err)) return -1;
  auto it = nodes.find(target);
  if (it != nodes.end() && it->second.kind == FileKind::kDirectory &&
      mode != OpenMode::kRead) {
    *err = "Is a directory";
    return -1;
  }
  // Tests the given name and not the target, so even a dangling link makes an exclusive create
  // fail.
  if (mode == OpenMode::kCreateExclusive && nodes.count(path)) {
    *err = "File exists";
    return -1;
  }
  if (it == nodes.end()) {
    if (mode == OpenMode::kRead) {
      *err = "No such file or directory";
      return -1;
    }
    Node n;
    // For example, 0666 becomes 0644.
    n.mode = perms & 0777 & ~022u;  // as under the usual umask
    it = nodes.emplace(target, n).first;
  }
  int h = next_handle_++;
  handles_[h] = target;
  return h;
}

// Finds the node behind a handle for reading calls as well as writing ones; no permission is
// checked.
FakeFileSystem::Node* FakeFileSystem::writable(int h, std::string* err) {
  auto it = handles_.find(h);
  if (it == handles_.end()) {
    *err = "Bad file descriptor";
    return nullptr;
  }
  auto node = nodes.find(it->second);
  if (node == nodes.end()) {
    *err = "Stale file handle";  // removed while open; tests never need this
    return nullptr;
  }
  return &node->second;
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
  if (off >= node->data.size()) return 0;
  size_t count = std::min(n, node->data.size() - off);
  node->data.copy(buf, count, off);
  return static_cast<int64_t>(count);
}

int64_t FakeFileSystem::write_at(int h, int64_t offset, const char* buf,
                                 size_t n, std::string* err) {
  log.push_back("write " + handles_[h] + " " + std::to_string(n));
  if (faulted(Op::kWrite, handles_[h], err)) return -1;
  Node* node = writable(h, err);
  if (!node) return -1;
  size_t off = static_cast<size_t>(offset);
  size_t end = off + n;
  // Only bytes beyond the present end use up space; overwriting is free. Example: size 4, offset
  // 3, n 5 and space_left 2 give end 8 and growth 4, of which 2 are allowed. So n drops to 3, end
  // to 6, and the caller sees a short write. The next write past the end then finds no space and
  // fails.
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
  Node* node = writable(h, err);
  if (!node) return false;
  // Leaves space_left alone: cutting a file gives no space back.
  node->data.resize(static_cast<size_t>(length), '\0');
  return true;
}

bool FakeFileSystem::copy_attributes(int h, const FileInfo& like,
                                     std::string* err) {
  log.push_back("attributes " + handles_[h]);
  if (faulted(Op::kAttributes, handles_[h], err)) return false;
  Node* node = writable(h, err);
  if (!node) return false;
  node->mode = like.mode;
  node->uid = like.uid;
  node->gid = like.gid;
  return true;
}

bool FakeFileSystem::sync(int h, std::string* err) {
  log.push_back("sync " + handles_[h]);
  return !faulted(Op::kSync, handles_[h], err);
}

bool FakeFileSystem::close(int h, std::string* err) {
  auto it = handles_.find(h);
  if (it == handles_.end()) {
    *err = "Bad file descriptor";
    return false;
  }
  // Copied because the erase destroys the string that the log line and the fault check still need.
  std::string name = it->second;
  handles_.erase(it);  // released even when the close reports an error
  log.push_back("close " + name);
  return !faulted(Op::kClose, name, err);
}

bool FakeFileSystem::rename(const std::string& from, const std::string& to,
                            std::string* err) {
  log.push_back("rename " + from + " " + to);
  if (faulted(Op::kRename, from, err)) return false;
  auto it = nodes.find(from);
  if (it == nodes.end()) {
    *err = "No such file or directory";
    return false;
  }
  // Copied before the erase, which destroys the node. An existing node under the new name is
  // replaced, and a link is moved itself, not its target.
  Node n = it->second;
  nodes.erase(it);
  nodes[to] = n;
  return true;
}

bool FakeFileSystem::remove(const std::string& path, std::string* err) {
  log.push_back("remove " + path);
  if (faulted(Op::kRemove, path, err)) return false;
  // Erases the name itself, so removing a link leaves its target in place.
  if (!nodes.erase(path)) {
    *err = "No such file or directory";
    return false;
  }
  return true;
}

// The fake has one directory level: entering a directory is logged and
// checked, and the names stay as they are.
bool FakeFileSystem::change_dir(const std::string& path, std::string* err) {
  log.push_back("chdir " + path);
  if (faulted(Op::kChangeDir, path, err)) return false;
  const Node* node = follow(path);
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
