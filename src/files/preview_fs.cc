// The laid files are read from memory; every other call goes to the files
// as they are, and a handle of a laid file that is there holds that
// file's own handle, so that its lock is the one a run would take.
#include "files/preview_fs.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "files/file_ops.h"
#include "files/rollback.h"
#include "util/path.h"

namespace tkcfg {

namespace {

// Why a file that an earlier step of the dry run removes cannot be opened.
constexpr char kRemovedHere[] = "an earlier step of this dry run removes it";

// The volume of the ids made up for the files only the laid changes make.
constexpr uint64_t kMadeUpVolume = std::numeric_limits<uint64_t>::max();

}  // namespace

bool PreviewFs::take(Operation& op, const std::string& rollback,
                     std::string* failed, std::string* err) {
  // A rollback file that is not ours, which no settling takes away, keeps
  // every commit from making its own.
  std::string why;
  const RollbackTrust there = rollback_trust(*this, rollback, &why);
  if (!op.empty() && there != RollbackTrust::kMissing &&
      there != RollbackTrust::kOurs && there != RollbackTrust::kUnreadable) {
    *failed = op.changed_files().front();
    *err = untrusted_text(rollback, there);
    return false;
  }
  std::vector<Operation::Preview> changes;
  if (!op.preview(&changes, err)) {
    failed->clear();
    for (const std::string& name : op.changed_files())
      *failed += (failed->empty() ? "" : ", ") + name;
    return false;
  }
  lay(std::move(changes));
  return true;
}

void PreviewFs::lay(std::vector<Operation::Preview> changes) {
  for (Operation::Preview& p : changes) {
    auto [at, first] = laid_.try_emplace(p.file);
    Laid& l = at->second;
    if (first) {
      l.existed = p.action != Operation::Preview::kCreate;
      l.original = std::move(p.before);
      l.number = order_.size() + 1;
      order_.push_back(p.file);
    }
    l.exists = p.action != Operation::Preview::kRemove;
    l.content = l.exists ? std::move(p.after) : std::string();
  }
}

bool PreviewFs::lay_empty_file(const std::string& path, std::string* err) {
  if (stat(path).kind != FileKind::kMissing) {
    *err = kDryRunWritesNothing;
    return false;
  }
  Operation::Preview made;
  made.file = target_of(path);
  made.action = Operation::Preview::kCreate;
  lay({made});
  return true;
}

std::vector<Operation::Preview> PreviewFs::take_changes() {
  std::vector<Operation::Preview> out;
  for (const std::string& name : order_) {
    Laid& l = laid_.at(name);
    if (l.existed == l.exists && (!l.exists || l.original == l.content))
      continue;
    Operation::Preview p;
    p.file = name;
    p.action = !l.existed  ? Operation::Preview::kCreate
               : !l.exists ? Operation::Preview::kRemove
                           : Operation::Preview::kChange;
    p.before = std::move(l.original);
    p.after = std::move(l.content);
    out.push_back(std::move(p));
  }
  laid_.clear();
  order_.clear();
  return out;
}

std::string PreviewFs::target_of(const std::string& path) {
  std::string target, why;
  std::vector<LinkStep> links;
  return files_.resolve_links(path, &target, &links, &why) ? target : path;
}

PreviewFs::Laid* PreviewFs::laid(const std::string& key) {
  const auto at = laid_.find(key);
  return at == laid_.end() ? nullptr : &at->second;
}

FileInfo PreviewFs::info_of(const Laid& l, const FileInfo& there) {
  FileInfo info = there;
  if (info.kind != FileKind::kRegular) {
    // Made by the run: a new file of the user the run acts as.
    info = FileInfo{};
    info.kind = FileKind::kRegular;
    info.mode = 0644;
    info.uid = files_.user_id();
    info.gid = files_.stat(".").gid;
    info.id = FileId{kMadeUpVolume, l.number};
    info.links = 1;
    info.owned_by_user = true;
  }
  info.size = static_cast<int64_t>(l.content.size());
  return info;
}

bool PreviewFs::list_dir(const std::string& dir,
                         std::vector<std::string>* names, std::string* err) {
  if (!files_.list_dir(dir, names, err)) return false;
  for (const std::string& key : order_) {
    if (directory_of(key) != dir) continue;
    const std::string name = key.substr(dir.size());
    const auto at = std::find(names->begin(), names->end(), name);
    const bool listed = at != names->end();
    if (laid_.at(key).exists && !listed) names->push_back(name);
    if (!laid_.at(key).exists && listed) names->erase(at);
  }
  return true;
}

FileInfo PreviewFs::stat(const std::string& path) {
  const Laid* l = laid(target_of(path));
  if (!l) return files_.stat(path);
  if (!l->exists) return FileInfo{};
  return info_of(*l, files_.stat(path));
}

FileInfo PreviewFs::stat_here(const std::string& path) {
  // The name itself: a link in its place is no laid file.
  const FileInfo here = files_.stat_here(path);
  const Laid* l = here.link ? nullptr : laid(path);
  if (!l) return here;
  if (!l->exists) return FileInfo{};
  return info_of(*l, here);
}

PreviewFs::Opened* PreviewFs::handle(int h, std::string* err) {
  const auto at = handles_.find(h);
  if (at != handles_.end()) return &at->second;
  *err = error_text(FileError::kIo);
  return nullptr;
}

bool PreviewFs::stat_handle(int h, FileInfo* info, std::string* err) {
  const Opened* o = handle(h, err);
  if (!o) return false;
  FileInfo there;
  if (o->handle >= 0 && !files_.stat_handle(o->handle, &there, err))
    return false;
  const Laid* l = laid(o->laid);
  *info = l ? info_of(*l, there) : there;
  return true;
}

int PreviewFs::opened(int handle, std::string key) {
  if (handle < 0) return -1;
  const int h = next_handle_++;
  handles_[h] = Opened{handle, std::move(key)};
  return h;
}

int PreviewFs::open(const std::string& path, OpenMode mode, uint32_t perms,
                    std::string* err) {
  const std::string key = target_of(path);
  const Laid* l = laid(key);
  if (mode == OpenMode::kCreateExclusive) {
    *err = kDryRunWritesNothing;
    return -1;
  }
  if (!l) return opened(files_.open(path, mode, perms, err), std::string());
  if (!l->exists) {
    *err = kRemovedHere;
    return -1;
  }
  // A file only the changes make has no handle of its own: nothing else
  // can hold its lock.
  if (files_.stat(key).kind == FileKind::kMissing) {
    handles_[next_handle_] = Opened{-1, key};
    return next_handle_++;
  }
  return opened(files_.open(path, mode, perms, err), key);
}

LockResult PreviewFs::lock(int h, int wait_ms, std::string* err) {
  const Opened* o = handle(h, err);
  if (!o) return LockResult::kError;
  if (o->handle < 0) return LockResult::kLocked;
  return files_.lock(o->handle, wait_ms, err);
}

int64_t PreviewFs::read_at(int h, int64_t offset, char* buf, size_t n,
                           std::string* err) {
  const Opened* o = handle(h, err);
  if (!o) return -1;
  const Laid* l = laid(o->laid);
  if (!l) return files_.read_at(o->handle, offset, buf, n, err);
  const auto at = static_cast<size_t>(std::max<int64_t>(0, offset));
  if (at >= l->content.size()) return 0;
  const size_t got = std::min(n, l->content.size() - at);
  return static_cast<int64_t>(l->content.copy(buf, got, at));
}

int64_t PreviewFs::write_at(int, int64_t, const char*, size_t,
                            std::string* err) {
  *err = kDryRunWritesNothing;
  return -1;
}

int64_t PreviewFs::size(int h, std::string* err) {
  const Opened* o = handle(h, err);
  if (!o) return -1;
  const Laid* l = laid(o->laid);
  if (!l) return files_.size(o->handle, err);
  return static_cast<int64_t>(l->content.size());
}

bool PreviewFs::truncate(int, int64_t, std::string* err) {
  *err = kDryRunWritesNothing;
  return false;
}

// Nothing was written through it, so there is nothing to sync.
bool PreviewFs::sync(int h, std::string* err) {
  return handle(h, err) != nullptr;
}

bool PreviewFs::sync_dir(const std::string&, std::string*) { return true; }

bool PreviewFs::close(int h, std::string* err) {
  const Opened* o = handle(h, err);
  if (!o) return false;
  const int own = o->handle;
  handles_.erase(h);
  return own < 0 || files_.close(own, err);
}

bool PreviewFs::remove(const std::string& path, std::string* err) {
  const std::string key = target_of(path);
  Operation::Preview removal;
  removal.file = key;
  removal.action = Operation::Preview::kRemove;
  if (const Laid* l = laid(key)) {
    if (!l->exists) {
      *err = kRemovedHere;
      return false;
    }
    removal.before = l->content;
  } else if (read_file(files_, key, 0, &removal.before, err) !=
             ReadStatus::kOk) {
    return false;
  }
  lay({removal});
  return true;
}

// Only a commit renames, keeping its rollback file as the undo record: a
// dry run commits nothing.
bool PreviewFs::rename(const std::string&, const std::string&,
                       std::string* err) {
  *err = kDryRunWritesNothing;
  return false;
}

SwitchResult PreviewFs::become(const Identity&, std::string* err) {
  *err = kDryRunWritesNothing;
  return SwitchResult::kFailed;
}

int PreviewFs::open_unfollowed(const std::string& name, FileInfo* info,
                               std::string* err) {
  // Only the switch to the directory's owner asks for it, before any
  // change; a laid file is not what it looks for.
  return opened(files_.open_unfollowed(name, info, err), std::string());
}

bool PreviewFs::change_owner(int, uint32_t, uint32_t, std::string* err) {
  *err = kDryRunWritesNothing;
  return false;
}

bool PreviewFs::change_dir(const std::string&, std::string* err) {
  *err = kDryRunWritesNothing;
  return false;
}

}  // namespace tkcfg
