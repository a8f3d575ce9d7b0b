#include "files/locked_file.h"

#include <algorithm>
#include <vector>

namespace tkcfg {

namespace {

constexpr uint32_t kNewFilePerms = 0666;  // less the umask, as for any tool
// A name that keeps being replaced between open and lock (a busy copy
// saving again and again) is given up after this many tries.
constexpr int kOpenAttempts = 20;
constexpr char kInUse[] = "it is in use by another program";

}  // namespace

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
  std::vector<LinkStep> links;
  if (!fs_.resolve_links(path, &target_, &links, err)) return false;
  if (fs_.privileged()) {
    for (const LinkStep& link : links) {
      if (link.owner != fs_.user_id()) {
        *err = "it is a symbolic link owned by another user";
        return false;
      }
    }
  }
  const FileInfo before = fs_.stat(target_);
  if (before.kind == FileKind::kDirectory) {
    *err = "Is a directory";
    return false;
  }
  if (before.kind == FileKind::kOther) {
    *err = "Not a regular file";
    return false;
  }
  if (!fs_.may_write(target_)) {
    *err = "Permission denied";
    return false;
  }
  journaled_ = false;
  // Whether this open makes the file decides whether a failure may take it
  // away again: a file another copy made at the same moment must stay.
  existed_ = true;
  if (before.kind == FileKind::kMissing) {
    h_ = fs_.open(target_, OpenMode::kCreateExclusive, kNewFilePerms, err);
    existed_ = h_ < 0;
    if (h_ < 0 && fs_.stat(target_).kind == FileKind::kMissing) return false;
  }
  if (h_ < 0) h_ = fs_.open(target_, OpenMode::kReadWrite, kNewFilePerms, err);
  if (h_ < 0) return false;
  const LockResult locked = fs_.lock(h_, kLockWaitMs, err);
  if (locked != LockResult::kLocked) {
    // A file that another program holds locked is its to use, even one
    // this open made just now: it stays.
    if (locked == LockResult::kBusy) {
      *err = kInUse;
      existed_ = true;
    }
    give_up();
    return false;
  }
  // Another copy may have renamed a new file over the name while this one
  // waited: then the lock is on a file that is no longer there.
  if (!fs_.stat_handle(h_, &info_, err)) {
    give_up();
    return false;
  }
  if (fs_.stat(target_).id != info_.id) {
    std::string ignored;
    fs_.close(h_, &ignored);
    h_ = -1;
    *replaced = true;
    return false;
  }
  return true;
}

int64_t LockedFile::size(std::string* err) { return fs_.size(h_, err); }

bool LockedFile::read_end(size_t n, std::string* end, std::string* err) {
  const int64_t size = fs_.size(h_, err);
  if (size < 0) return give_up();
  const int64_t from =
      size - static_cast<int64_t>(std::min(n, static_cast<size_t>(size)));
  end->assign(static_cast<size_t>(size - from), '\0');
  size_t got = 0;
  while (got < end->size()) {
    const int64_t r = fs_.read_at(h_, from + static_cast<int64_t>(got),
                                  &(*end)[got], end->size() - got, err);
    if (r < 0) return give_up();
    if (r == 0) break;  // it got shorter meanwhile
    got += static_cast<size_t>(r);
  }
  end->resize(got);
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

bool LockedFile::close(std::string* err) {
  if (h_ < 0) return true;
  int h = h_;
  h_ = -1;
  return fs_.close(h, err);
}

}  // namespace tkcfg
