#include "files/locked_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/read_all.h"
#include "util/path.h"

namespace tkcfg {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr uint32_t kNewFilePerms = 0666;  // less the umask, as for any tool
// Readable by nobody else until it has the final attributes.
constexpr uint32_t kTemporaryPerms = 0600;
// A name that keeps being replaced between open and lock (a busy copy
// saving again and again) is given up after this many tries.
constexpr int kOpenAttempts = 20;
constexpr char kInUse[] = "it is in use by another program";
constexpr char kNoWriteRight[] = "Permission denied";

// *done (when given) gets the count of bytes written, also on failure.
bool write_all(FileSystem& fs, int h, int64_t offset, std::string_view data,
               std::string* err, size_t* done_out = nullptr) {
  size_t done = 0;
  auto report = [&](bool ok) {
    if (done_out) *done_out = done;
    return ok;
  };
  while (done < data.size()) {
    int64_t n = fs.write_at(h, offset + static_cast<int64_t>(done),
                            data.data() + done, data.size() - done, err);
    if (n < 0) return report(false);
    if (n == 0) {
      *err = "No space left on device";
      return report(false);
    }
    done += static_cast<size_t>(n);
  }
  return report(true);
}

// Keeps a signal from ending the process while a file is rewritten in
// place, where it would leave the new bytes over only part of the old.
class TerminationHeld {
 public:
  explicit TerminationHeld(FileSystem& fs) : fs_(fs) {
    fs_.hold_termination(true);
  }
  ~TerminationHeld() { fs_.hold_termination(false); }
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  FileSystem& fs_;
};

bool same_attributes(const FileInfo& a, const FileInfo& b) {
  return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode;
}

}  // namespace

bool is_foreign_hard_link(FileSystem& fs, const FileInfo& info) {
  return fs.privileged() && info.links > 1 && info.uid != fs.user_id() &&
         info.uid != fs.stat(".").uid;
}

LockedFile::~LockedFile() {
  std::string ignored;
  close(&ignored);
}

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
  old_loaded_ = false;
  old_.clear();
  // Whether this open makes the file decides whether a failure may take it
  // away again: a file another copy made at the same moment must stay.
  // The file is opened as it is or made anew, never looked at first: what
  // a name is can change between a look and an open.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    existed_ = true;
    h_ = fs_.open(target_, OpenMode::kWriteExisting, 0, err);
    if (h_ >= 0) return true;
    const FileKind kind = fs_.stat(target_).kind;
    if (kind != FileKind::kMissing) {
      // Refused for want of the right: said the same way everywhere.
      if (kind == FileKind::kRegular && !fs_.may_write(target_))
        *err = kNoWriteRight;
      return false;
    }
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
  if (!fs_.may_write(target_)) {
    *err = kNoWriteRight;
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
  if (fs_.resolve_links(path, &now, &links, &why) && now == target_ &&
      fs_.stat(target_).id == info_.id)
    return true;
  std::string ignored;
  fs_.close(h_, &ignored);
  h_ = -1;
  *replaced = true;
  return false;
}

bool LockedFile::load_old(std::string* err) {
  if (old_loaded_) return true;
  if (!read_all(fs_, h_, info_.size, 0, &old_, err)) return false;
  old_loaded_ = true;
  return true;
}

bool LockedFile::read(std::string_view* data, std::string* err) {
  if (!load_old(err)) return give_up();
  *data = old_;
  return true;
}

bool LockedFile::read_end(size_t n, std::string* end, std::string* err) {
  if (old_loaded_) {
    *end = old_.substr(old_.size() - std::min(n, old_.size()));
    return true;
  }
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

bool LockedFile::holds(std::string_view expected, bool* same,
                       std::string* err) {
  if (old_loaded_) {
    *same = old_ == expected;
    return true;
  }
  char buf[65536];
  size_t at = 0;
  for (;;) {
    const int64_t n =
        fs_.read_at(h_, static_cast<int64_t>(at), buf, sizeof buf, err);
    if (n < 0) return give_up();
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    if (got > expected.size() - at ||
        std::memcmp(buf, expected.data() + at, got) != 0) {
      *same = false;  // the rest cannot make it the same again
      return true;
    }
    at += got;
  }
  *same = at == expected.size();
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

bool LockedFile::append(std::string_view text, std::string* err) {
  int64_t size = fs_.size(h_, err);
  if (size < 0) return give_up();
  int64_t pos = size;
  if (size > 0) {
    char last = 0;
    if (fs_.read_at(h_, size - 1, &last, 1, err) != 1) {
      if (err->empty()) *err = "Input/output error";
      return give_up();
    }
    if (last == kCtrlZ) pos = size - 1;
  }
  if (!write_all(fs_, h_, pos, text, err)) {
    // Put the file back: cut it to its old length, then restore the Ctrl-Z
    // in place, which needs no new space on a full disk.
    std::string ignored;
    fs_.truncate(h_, size, &ignored);
    if (pos < size) fs_.write_at(h_, pos, &kCtrlZ, 1, &ignored);
    return give_up();
  }
  return true;
}

bool LockedFile::write_in_place(const ContentProducer& produce, bool keep_tail,
                                std::string* err) {
  if (!load_old(err)) return give_up();
  const TerminationHeld held(fs_);
  size_t written = 0;
  const bool produced = produce([&](std::string_view piece) {
    size_t done = 0;
    const bool ok =
        write_all(fs_, h_, static_cast<int64_t>(written), piece, err, &done);
    written += done;
    return ok;
  });
  const bool cut = !keep_tail && written < old_.size();
  bool ok = produced;
  bool cut_done = false;
  if (ok && cut)
    ok = cut_done = fs_.truncate(h_, static_cast<int64_t>(written), err);
  if (ok && fs_.sync(h_, err)) return true;
  // The old bytes go back over what was written; they fit, since they were
  // there. So does the old length, when it changed.
  std::string why;
  // After a cut, everything from the new length on is gone as well.
  const std::string_view old = std::string_view(old_).substr(
      0, cut_done ? old_.size() : std::min(written, old_.size()));
  const bool length_changed = cut_done || written > old_.size();
  if (!write_all(fs_, h_, 0, old, &why) ||
      (length_changed &&
       !fs_.truncate(h_, static_cast<int64_t>(old_.size()), &why)) ||
      !fs_.sync(h_, &why))
    *err += "; the old content could not be put back: " + why;
  return give_up();
}

bool LockedFile::overwrite_start(std::string_view bytes, std::string* err) {
  return write_in_place(
      [&](const ContentWriter& write) { return write(bytes); }, true, err);
}

void LockedFile::remove_stale_temporaries() {
  // Every run that makes a temporary file for this one holds its lock
  // meanwhile; under the lock, any such file is a dead run's.
  const std::string dir = directory_of(target_);
  std::vector<std::string> names;
  std::string ignored;
  if (!fs_.list_dir(dir, &names, &ignored)) return;
  for (const std::string& name : names)
    if (is_temporary_for(dir + name, target_)) fs_.remove(dir + name, &ignored);
}

int LockedFile::make_temporary(std::string* tmp, std::string* err) {
  if (info_.links > 1) return -1;  // a rename would cut the other names off
  remove_stale_temporaries();
  int h = -1;
  for (uint64_t n = 0; h < 0; ++n) {
    *tmp = temporary_name(target_, n);
    h = fs_.open(*tmp, OpenMode::kCreateTemporary, kTemporaryPerms, err);
    // A name that is taken is tried no further; any other refusal means no
    // new file can be made here.
    if (h < 0 && fs_.stat(*tmp).kind == FileKind::kMissing) return -1;
  }
  // The final attributes before any data; when they cannot all be given,
  // the file is rewritten in place instead.
  FileInfo got;
  std::string ignored;
  if (fs_.copy_attributes(h, info_, &ignored) &&
      fs_.stat_handle(h, &got, &ignored) && same_attributes(got, info_))
    return h;
  fs_.close(h, &ignored);
  fs_.remove(*tmp, &ignored);
  return -1;
}

bool LockedFile::replace(std::string_view content, std::string* err) {
  return replace_with(
      [&](const ContentWriter& write) { return write(content); }, err);
}

bool LockedFile::replace_with(const ContentProducer& produce,
                              std::string* err) {
  std::string tmp, why;
  int t = make_temporary(&tmp, &why);
  if (t < 0) return write_in_place(produce, false, err);
  std::string ignored;
  size_t written = 0;
  bool ok = produce([&](std::string_view piece) {
              size_t done = 0;
              const bool wrote = write_all(
                  fs_, t, static_cast<int64_t>(written), piece, err, &done);
              written += done;
              return wrote;
            }) &&
            fs_.sync(t, err);
  if (!fs_.close(t, ok ? err : &ignored)) ok = false;
  // The rename happens under the lock of the old file, so a copy waiting
  // for it finds the new one when it gets the lock.
  if (ok && fs_.rename(tmp, target_, err)) return true;
  fs_.remove(tmp, &ignored);
  return give_up();
}

bool LockedFile::close(std::string* err) {
  if (h_ < 0) return true;
  int h = h_;
  h_ = -1;
  return fs_.close(h, err);
}

}  // namespace tkcfg
