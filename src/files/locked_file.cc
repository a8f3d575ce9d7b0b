// Every change under the file's lock, made in place from the first byte
// that differs, with a rollback file (or, where none can be made, the old
// bytes in memory) to put the file back.
#include "files/locked_file.h"

#include <algorithm>
#include <vector>

#include "files/dos_text.h"
#include "files/operation.h"
#include "files/rollback.h"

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
  return open_loop(path, true, err);
}

bool LockedFile::open_loop(const std::string& path, bool make,
                           std::string* err) {
  close(err);
  absent_ = false;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool replaced = false;
    if (open_once(path, make, &replaced, err)) return true;
    if (!replaced) return false;
  }
  *err = kInUse;
  return false;
}

LockedFile::Probe LockedFile::probe(const std::string& path, std::string* err) {
  close(err);
  existed_ = true;
  if (!resolve(path, err)) return Probe::kRefused;
  h_ = fs_.open_and_stat(target_, OpenMode::kWriteExisting, 0, &info_, err);
  if (h_ < 0 || !check_rights(err))
    return *err == fs_.error_text(FileError::kAccessDenied) ? Probe::kReadOnly
                                                            : Probe::kRefused;
  const LockResult locked = fs_.lock(h_, 0, err);
  give_up();
  if (locked == LockResult::kBusy) return Probe::kBusy;
  return locked == LockResult::kLocked ? Probe::kChangeable : Probe::kRefused;
}

bool LockedFile::open_once(const std::string& path, bool make, bool* replaced,
                           std::string* err) {
  if (!resolve(path, err) || !open_handle(make, err)) return false;
  // Held without being made: there is nothing to lock yet.
  if (absent_) return true;
  return check_rights(err) && lock_handle(err) &&
         still_named(path, replaced, err);
}

bool LockedFile::resolve(const std::string& path, std::string* err) {
  // The file system follows only the links this run may follow, and
  // refuses the rest.
  std::vector<LinkStep> links;
  if (!fs_.resolve_links(path, &target_, &links, err)) return false;
  // A plain name that is no link needs no second walk to be found again.
  walked_ = !links.empty() || path.find('/') != std::string::npos;
  return true;
}

bool LockedFile::open_handle(bool make, std::string* err) {
  // Whether this open makes the file decides whether a failure may take it
  // away again: a file another copy made at the same moment must stay.
  // The file is opened as it is or made anew, never looked at first: what
  // a name is can change between a look and an open.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    existed_ = true;
    h_ = fs_.open_and_stat(target_, OpenMode::kWriteExisting, 0, &info_, err);
    if (h_ >= 0) return true;
    // Refused as the system says (no right, a read-only file system).
    if (fs_.stat(target_).kind != FileKind::kMissing) return false;
    existed_ = false;
    if (!make) {
      absent_ = true;
      length_ = 0;
      return true;
    }
    h_ = fs_.open_and_stat(target_, OpenMode::kCreateExclusive, kNewFilePerms,
                           &info_, err);
    if (h_ >= 0) return true;
    // Made by another copy at the same moment: opened as it is, next time.
    if (fs_.stat(target_).kind == FileKind::kMissing) return false;
  }
  *err = kInUse;
  return false;
}

bool LockedFile::check_rights(std::string* err) {
  // Judged on what the open found (info_): the open for writing passed the
  // system's own check; a file without any write bit is read-only all the same,
  // also to the superuser. Judged on what was opened: the name may lead
  // elsewhere by now.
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
  // The file is looked at once more, under the lock: its length now is
  // the one a change starts from.
  if (!fs_.stat_handle(h_, &info_, err)) return give_up();
  // The end of the links is looked at as it stands: a link there now was
  // swapped in after the walk, and what the open reached through it is
  // not the file at `target_`.
  if (!walked_ || leads_to_target(path)) {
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

bool LockedFile::leads_to_target(const std::string& path) {
  std::string now;
  std::vector<LinkStep> links;
  std::string why;
  return fs_.resolve_links(path, &now, &links, &why) && now == target_;
}

int64_t LockedFile::size(std::string* err) {
  if (absent_) return 0;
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

bool LockedFile::close(std::string* err) {
  if (h_ < 0) return true;
  int h = h_;
  h_ = -1;
  return fs_.close(h, err);
}

bool LockedFile::hold(const std::string& path, std::string* err) {
  return open_loop(path, false, err);
}

bool LockedFile::make_now(std::string* err) {
  if (!absent_) return true;
  h_ = fs_.open_and_stat(target_, OpenMode::kCreateExclusive, kNewFilePerms,
                         &info_, err);
  if (h_ < 0) {
    if (fs_.stat(target_).kind != FileKind::kMissing) *err = kChangedMeanwhile;
    return false;
  }
  absent_ = false;
  existed_ = false;
  length_ = 0;
  if (!check_rights(err) || !lock_handle(err)) return false;
  // Another program that opened it between the creation and the lock may
  // have written to it: then it is that program's.
  const int64_t now = fs_.size(h_, err);
  if (now == 0) return true;
  if (now > 0) {
    *err = kChangedMeanwhile;
    existed_ = true;
  }
  return give_up();
}

bool LockedFile::change(int64_t from, const ContentProducer& produce,
                        bool keep_tail, std::string* err) {
  const int64_t old_length = size(err);
  if (old_length < 0) return give_up();
  ChangePlan plan;
  if (!plan_change(fs_, content_, old_length, from, produce, keep_tail, &plan,
                   err))
    return give_up();
  if (!plan.differs) return true;
  plan.record.file_made = !existed_;
  if (op_) return op_->stage(this, std::move(plan), produce, err);
  // A change of its own: an operation of one file, with its rollback file
  // beside the file.
  Operation op(fs_, rollback_name(target_));
  op.adopt(this);
  std::string failed;
  if (!op.stage(this, std::move(plan), produce, err) ||
      !op.commit(&failed, err))
    return give_up();
  return true;
}

bool LockedFile::remove_at_commit(std::string* err) {
  if (!op_) {
    *err = "only a file held for an operation is removed with it";
    return false;
  }
  return op_->stage_removal(this, err);
}

bool LockedFile::append(std::string_view text, std::string* err) {
  const int64_t size = this->size(err);
  if (size < 0) return give_up();
  int64_t pos = size;
  if (size > 0) {
    char last = 0;
    if (fs_.read_at(h_, size - 1, &last, 1, err) != 1) {
      if (err->empty()) *err = fs_.error_text(FileError::kIo);
      return give_up();
    }
    pos = size - 1 + static_cast<int64_t>(kept_by_append({&last, 1}).size());
  }
  // The producer may run after this call: it holds its own copy.
  return change(
      pos,
      [text = std::string(text)](ByteSource&, const ContentWriter& write) {
        return write(text);
      },
      false, err);
}

bool LockedFile::replace(std::string_view content, std::string* err) {
  return change(
      0,
      [content = std::string(content)](
          ByteSource&, const ContentWriter& write) { return write(content); },
      false, err);
}

bool LockedFile::overwrite_start(std::string_view bytes, std::string* err) {
  return change(
      0,
      [bytes = std::string(bytes)](ByteSource&, const ContentWriter& write) {
        return write(bytes);
      },
      true, err);
}

}  // namespace tkcfg
