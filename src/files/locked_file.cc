// Every change under the file's lock, made in place from the first byte
// that differs, with a rollback file (or, where none can be made, the old
// bytes in memory) to put the file back.
#include "files/locked_file.h"

#include <algorithm>
#include <vector>

#include "files/checksum.h"
#include "files/dos_text.h"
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
  close(err);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    bool replaced = false;
    if (open_once(path, &replaced, err)) return true;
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

bool LockedFile::open_once(const std::string& path, bool* replaced,
                           std::string* err) {
  return resolve(path, err) && open_handle(err) && check_rights(err) &&
         lock_handle(err) && still_named(path, replaced, err);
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

bool LockedFile::open_handle(std::string* err) {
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

namespace {

// Keeps a terminating signal from ending the process in the middle of a
// change: it takes effect once the file is whole and its rollback file
// gone.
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

// A source that keeps the reason of its first failed read, for a producer
// that only says that it failed.
class Noted : public ByteSource {
 public:
  explicit Noted(ByteSource& src) : src_(src) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    const int64_t r = src_.read_at(offset, buf, n, err);
    if (r < 0 && why_.empty()) why_ = *err;
    return r;
  }
  const std::string& why() const { return why_; }

 private:
  ByteSource& src_;
  std::string why_;
};

// The old content while a change is written: the file itself before the
// first change, the saved old bytes from there on.
class OldContent : public ByteSource {
 public:
  OldContent(ByteSource& file, ByteSource& saved, int64_t first)
      : file_(file), saved_(saved), first_(first) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    if (offset >= first_) return saved_.read_at(offset, buf, n, err);
    n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(n), first_ - offset));
    return file_.read_at(offset, buf, n, err);
  }

 private:
  ByteSource& file_;
  ByteSource& saved_;
  int64_t first_;
};

// What a change will do, found before anything is written.
struct Plan {
  RollbackRecord record;
  bool differs = false;
  int64_t produced_end = 0;   // where the producer's bytes end
  uint64_t produced_sum = 0;  // of its bytes from the first change on
  std::string growth;         // its bytes past the old end
};

bool produce_failed(FileSystem& fs, bool produced, const Noted& old,
                    std::string* err) {
  if (produced) return false;
  if (!old.why().empty())
    *err = old.why();
  else if (err->empty())
    *err = fs.error_text(FileError::kIo);
  return true;
}

// Runs the producer against the file as it is, to find the first byte that
// differs and what the change leaves from there.
bool plan_change(FileSystem& fs, ByteSource& file, int64_t old_length,
                 int64_t from, const ContentProducer& produce, bool keep_tail,
                 Plan* plan, std::string* err) {
  int64_t pos = from;
  bool found = false;
  int64_t first = 0;
  Checksum sum;
  std::vector<char> cmp(kPiece);
  bool failed = false;
  const ContentWriter measure = [&](std::string_view piece) {
    size_t i = 0;
    while (!found && i < piece.size()) {
      const size_t want = std::min(piece.size() - i, kPiece);
      const int64_t at = pos + static_cast<int64_t>(i);
      const int64_t got =
          at < old_length ? read_upto(file, at, cmp.data(), want, err) : 0;
      if (got < 0) {
        failed = true;
        return false;
      }
      const size_t n = static_cast<size_t>(got);
      const auto parted =
          std::mismatch(cmp.data(), cmp.data() + n, piece.data() + i);
      i += static_cast<size_t>(parted.first - cmp.data());
      if (parted.first != cmp.data() + n || n < want) {
        found = true;
        first = pos + static_cast<int64_t>(i);
      }
    }
    if (found) {
      const std::string_view rest = piece.substr(i);
      const int64_t rest_at = pos + static_cast<int64_t>(i);
      sum.add(rest);
      const int64_t past =
          std::max<int64_t>(0, old_length - rest_at);  // bytes before the end
      if (static_cast<int64_t>(rest.size()) > past)
        plan->growth.append(rest.substr(static_cast<size_t>(past)));
    }
    pos += static_cast<int64_t>(piece.size());
    return true;
  };
  Noted old(file);
  if (produce_failed(fs, produce(old, measure), old, err) || failed)
    return false;
  plan->produced_end = pos;
  plan->produced_sum = sum.value();
  int64_t new_length = keep_tail ? std::max(pos, old_length) : pos;
  if (!found && new_length != old_length) {
    found = true;
    first = pos;  // the same up to a cut
  }
  if (!found) return true;
  // The kept tail is part of what the change leaves.
  if (keep_tail && !add_bytes(file, pos, old_length, &sum, err)) return false;
  plan->differs = true;
  plan->record.old_length = old_length;
  plan->record.first_change = first;
  plan->record.new_length = new_length;
  plan->record.new_checksum = sum.value();
  return true;
}

bool unchanged_length(FileSystem& fs, int h, int64_t length, std::string* err) {
  const int64_t now = fs.size(h, err);
  if (now < 0) return false;
  if (now == length) return true;
  *err = kChangedMeanwhile;
  return false;
}

// What the second run of the producer reached.
struct WritePass {
  // Where the writes reached: only that much needs putting back (a write
  // past a file-size limit fails even inside the old length).
  int64_t written_to = 0;
  bool cut = false;  // the file was cut to its new length
};

// The file cut to the new length of `r` and synced, once its new bytes
// are written.
bool end_write(FileSystem& fs, int h, const RollbackRecord& r, bool journaled,
               bool* cut, std::string* err) {
  const bool shrinks = r.new_length < r.old_length;
  bool ok = true;
  // Without a rollback file, the new bytes are synced before the cut: a
  // sync that fails then leaves the old length, which needs no new space
  // to put back on a full disk.
  if (!journaled && shrinks) ok = fs.sync(h, err);
  // A program that writes without the lock may have added bytes past the
  // old end meanwhile: the cut would take them, so the change gives way.
  if (ok && shrinks) ok = unchanged_length(fs, h, r.old_length, err);
  if (ok && shrinks) ok = *cut = fs.truncate(h, r.new_length, err);
  return ok && fs.sync(h, err);
}

// Runs the producer again, writing its bytes from the first change on over
// the file open as `h`; the old content it reads comes from `saved` from
// there on.
bool write_pass(FileSystem& fs, int h, ByteSource& file, ByteSource& saved,
                int64_t from, const ContentProducer& produce, const Plan& plan,
                bool journaled, WritePass* pass, std::string* err) {
  const RollbackRecord& r = plan.record;
  OldContent old_content(file, saved, r.first_change);
  Noted old(old_content);
  int64_t pos = from;
  Checksum sum;
  pass->written_to = r.first_change;
  const ContentWriter write = [&](std::string_view piece) {
    const int64_t at = pos;
    pos += static_cast<int64_t>(piece.size());
    if (pos <= r.first_change) return true;
    const size_t skip =
        static_cast<size_t>(std::max<int64_t>(0, r.first_change - at));
    piece.remove_prefix(skip);
    sum.add(piece);
    size_t done = 0;
    const int64_t start = at + static_cast<int64_t>(skip);
    const bool wrote = write_fully(fs, h, start, piece, err, &done);
    pass->written_to = start + static_cast<int64_t>(done);
    return wrote;
  };
  // Bytes appended without the lock since would be written over.
  bool ok = r.new_length <= r.old_length ||
            unchanged_length(fs, h, r.old_length, err);
  const bool produced = ok && produce(old, write);
  ok = ok && !produce_failed(fs, produced, old, err);
  if (ok && (pos != plan.produced_end || sum.value() != plan.produced_sum)) {
    *err = "the new content came out differently the second time";
    ok = false;
  }
  return ok && end_write(fs, h, r, journaled, &pass->cut, err);
}

}  // namespace

bool LockedFile::change(int64_t from, const ContentProducer& produce,
                        bool keep_tail, std::string* err) {
  const int64_t old_length = size(err);
  if (old_length < 0) return give_up();
  Plan plan;
  if (!plan_change(fs_, content_, old_length, from, produce, keep_tail, &plan,
                   err))
    return give_up();
  if (!plan.differs) return true;
  plan.record.file_made = !existed_;
  const RollbackRecord& r = plan.record;

  const TerminationHeld held(fs_);
  Rollback rollback(fs_);
  OldBytesKept kept(r.first_change);
  if (!keep_old_bytes(r, plan.growth, &rollback, &kept, err)) return give_up();
  WritePass pass;
  if (write_pass(fs_, h_, content_, *kept.bytes, from, produce, plan,
                 kept.journaled, &pass, err)) {
    // The change stands once the file is synced; a rollback file that
    // cannot be removed now is settled by the next run.
    std::string why;
    if (kept.journaled) rollback.remove(&why);
    length_ = r.new_length;
    return true;
  }
  // After a cut, everything from the new length on is to be put back too.
  std::string why;
  if (!put_back(r, *kept.bytes, pass.cut ? r.old_length : pass.written_to,
                pass.written_to, &why)) {
    *err += "; the old content could not be put back: " + why;
    if (kept.journaled) *err += " (the next start puts it back)";
    existed_ = true;  // what is left of it stays for the next start
  } else if (kept.journaled) {
    rollback.remove(&why);
  }
  return give_up();
}

bool LockedFile::keep_old_bytes(const RollbackRecord& r,
                                std::string_view growth, Rollback* rollback,
                                OldBytesKept* kept, std::string* err) {
  std::string why;
  const Rollback::Made made =
      rollback->create(target_, r, content_, growth, &why);
  // One there already says what it is.
  if (made == Rollback::Made::kThere || made == Rollback::Made::kUnreadable ||
      made == Rollback::Made::kFailed) {
    *err = why;
    return false;
  }
  kept->journaled = made == Rollback::Made::kMade;
  unprotected_ = kept->journaled ? std::string() : why;
  if (kept->journaled) {
    kept->bytes = &rollback->old_bytes();
    return true;
  }
  // No rollback file can be made here: the change is made all the same,
  // with the old bytes held to be put back should a write fail.
  kept->in_memory.resize(static_cast<size_t>(r.old_length - r.first_change));
  if (!read_exactly(content_, r.first_change, kept->in_memory.data(),
                    kept->in_memory.size(), err))
    return false;
  kept->memory = MemoryBytes(kept->in_memory, r.first_change);
  kept->bytes = &kept->memory;
  return true;
}

bool LockedFile::put_back(const RollbackRecord& change, ByteSource& saved,
                          int64_t upto, int64_t added_to, std::string* err) {
  std::vector<char> buf(kPiece);
  const int64_t end = std::min(upto, change.old_length);
  for (int64_t at = change.first_change; at < end;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(end - at, kPiece));
    if (!read_exactly(saved, at, buf.data(), want, err) ||
        !write_fully(fs_, h_, at, std::string_view(buf.data(), want), err))
      return false;
    at += static_cast<int64_t>(want);
  }
  const int64_t length = fs_.size(h_, err);
  if (length < 0) return false;
  const bool cut = length != change.old_length &&
                   length <= std::max(added_to, change.old_length);
  return (!cut || fs_.truncate(h_, change.old_length, err)) &&
         fs_.sync(h_, err);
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
  return change(
      pos, [&](ByteSource&, const ContentWriter& write) { return write(text); },
      false, err);
}

bool LockedFile::replace(std::string_view content, std::string* err) {
  return change(
      0,
      [&](ByteSource&, const ContentWriter& write) { return write(content); },
      false, err);
}

bool LockedFile::overwrite_start(std::string_view bytes, std::string* err) {
  return change(
      0, [&](ByteSource&, const ContentWriter& write) { return write(bytes); },
      true, err);
}

}  // namespace tkcfg
