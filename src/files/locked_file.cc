#include "files/locked_file.h"

#include <algorithm>
#include <vector>

namespace tkcfg {

namespace {

constexpr uint32_t kNewFilePerms = 0666;  // less the umask, as for any tool
// A name that keeps being replaced between open and lock (a busy copy
// saving again and again) is given up after this many tries.
constexpr int kOpenAttempts = 20;

}  // namespace

bool is_foreign_hard_link(FileSystem& fs, const FileInfo& info) {
  return fs.privileged() && info.links > 1 && info.uid != fs.user_id() &&
         info.uid != fs.stat(".").uid;
}

// Left without close(): the change did not happen, and a file this open
// made goes again.
LockedFile::~LockedFile() { give_up(); }

bool LockedFile::open(const std::string& path, std::string* err) {
  close(err);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool replaced = false;
    if (open_once(path, &replaced, err)) return true;
    if (!replaced) return false;
  }
  *err = kInUse;
  return false;
}

bool LockedFile::open_once(const std::string& path, bool* replaced,
                           std::string* err) {
  return resolve(path, err) && open_handle(err) && check_rights(err) &&
         lock_handle(err) && still_named(path, replaced, err);
}

bool LockedFile::resolve(const std::string& path, std::string* err) {
  // The file system follows only the links this run may follow, and
  // refuses the rest.
  std::vector<LinkStep> links;
  return fs_.resolve_links(path, &target_, &links, err);
}

bool LockedFile::open_handle(std::string* err) {
  // Whether this open makes the file decides whether a failure may take it
  // away again: a file another copy made at the same moment must stay.
  // The file is opened as it is or made anew, never looked at first: what
  // a name is can change between a look and an open.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    existed_ = true;
    h_ = fs_.open(target_, OpenMode::kWriteExisting, 0, err);
    if (h_ >= 0) return true;
    // Refused as the system says (no right, a read-only file system).
    if (fs_.stat(target_).kind != FileKind::kMissing) return false;
    existed_ = false;
    h_ = fs_.open(target_, OpenMode::kCreateExclusive, kNewFilePerms, err);
    if (h_ >= 0) return true;
    // Made by another copy at the same moment: opened as it is, next time.
    if (fs_.stat(target_).kind == FileKind::kMissing) return false;
  }
  *err = kInUse;
  return false;
}

bool LockedFile::check_rights(std::string* err) {
  if (!fs_.stat_handle(h_, &info_, err)) return give_up();
  // The open for writing passed the system's own check; a file without any
  // write bit is read-only all the same, also to the superuser. Judged on
  // what was opened: the name may lead elsewhere by now.
  if ((info_.mode & 0222) == 0) {
    *err = fs_.error_text(FileError::kAccessDenied);
    return give_up();
  }
  if (is_foreign_hard_link(fs_, info_)) {
    *err = kForeignHardLink;
    return give_up();
  }
  return true;
}

bool LockedFile::lock_handle(std::string* err) {
  const LockResult locked = fs_.lock(h_, kLockWaitMs, err);
  if (locked == LockResult::kLocked) return true;
  // A file that another program holds locked is its to use, even one this
  // open made just now: it stays.
  if (locked == LockResult::kBusy) {
    *err = kInUse;
    existed_ = true;
  }
  return give_up();
}

bool LockedFile::still_named(const std::string& path, bool* replaced,
                             std::string* err) {
  // Another copy may have renamed a new file over the name while this one
  // waited, or another user swapped the name for something else: then the
  // lock is on a file that the name no longer leads to. The name is looked
  // at as the open walked it, never through a link the run may not follow.
  if (!fs_.stat_handle(h_, &info_, err)) return give_up();
  std::string now;
  std::vector<LinkStep> links;
  std::string why;
  // The end of the links is looked at as it stands: a link there now was
  // swapped in after the walk, and what the open reached through it is
  // not the file at `target_`.
  if (fs_.resolve_links(path, &now, &links, &why) && now == target_) {
    const FileInfo here = fs_.stat_here(target_);
    length_ = info_.size;
    if (!here.link && here.id == info_.id) return true;
  }
  std::string ignored;
  fs_.close(h_, &ignored);
  h_ = -1;
  *replaced = true;
  return false;
}

int64_t LockedFile::size(std::string* err) {
  // Asked of the system all the same: a file cut short meanwhile is that
  // much shorter, and one that cannot be looked at fails here.
  const int64_t now = fs_.size(h_, err);
  if (now < 0) return -1;
  return length_ = std::min(now, length_);
}

bool LockedFile::read_end(size_t n, std::string* end, std::string* err) {
  const int64_t size = this->size(err);
  if (size < 0) return give_up();
  const int64_t from =
      size - static_cast<int64_t>(std::min(n, static_cast<size_t>(size)));
  end->assign(static_cast<size_t>(size - from), '\0');
  // Fewer bytes where the file got shorter meanwhile.
  const int64_t got = read_upto(content_, from, end->data(), end->size(), err);
  if (got < 0) return give_up();
  end->resize(static_cast<size_t>(got));
  return true;
}

bool LockedFile::give_up() {
  std::string ignored;
  // Removed before the close, while still locked: a copy waiting for the
  // lock then finds the name gone and starts again.
  if (!existed_ && h_ >= 0) fs_.remove(target_, &ignored);
  if (h_ >= 0) {
    fs_.close(h_, &ignored);
    h_ = -1;
  }
  return false;
}

void LockedFile::tell_unprotected(const std::string& name,
                                  const FailureReport& report) const {
  if (!unprotected_.empty())
    report({FileFailure::kUnprotected, name, unprotected_});
}

bool LockedFile::close(std::string* err) {
  if (h_ < 0) return true;
  int h = h_;
  h_ = -1;
  return fs_.close(h, err);
}

}  // namespace tkcfg
