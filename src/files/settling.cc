// Settling what an interrupted operation left: each file is found in the
// state the operation left it in, against the rollback file, and the
// operation let stand or every file put back, under the files' locks.
#include "files/settling.h"

#include <memory>
#include <utility>
#include <vector>

#include "files/checksum.h"
#include "files/file_ops.h"
#include "files/handle.h"
#include "files/locked_file.h"
#include "files/rollback.h"
#include "util/path.h"

namespace tkcfg {

namespace {

enum class State { kNew, kOld, kCutOff, kOther };

// What a file holds against its part of the operation; the bytes from
// `appended_from` to its end are another program's, written since.
struct FileState {
  State state = State::kOther;
  int64_t appended_from = 0;
  int64_t length = 0;
};

// The bytes of `src` from `base` on, read as if they began at 0.
class Shifted : public ByteSource {
 public:
  Shifted(ByteSource& src, int64_t base) : src_(src), base_(base) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    return src_.read_at(base_ + offset, buf, n, err);
  }

 private:
  ByteSource& src_;
  int64_t base_;
};

// How many of the `n` bytes of `file` from `at` on are those of `expected`
// at the same offsets, or zero: a file system that makes a new length
// durable before the data leaves zeros where the data did not reach.
bool matching_prefix(ByteSource& file, ByteSource& expected, int64_t at,
                     int64_t n, int64_t* matched, std::string* err) {
  std::vector<char> x(kPiece), y(kPiece);
  *matched = 0;
  while (*matched < n) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(n - *matched, kPiece));
    const int64_t from = at + *matched;
    if (!read_exactly(file, from, x.data(), want, err) ||
        !read_exactly(expected, from, y.data(), want, err))
      return false;
    for (size_t i = 0; i < want; ++i) {
      if (x[i] != y[i] && x[i] != '\0') {
        *matched += static_cast<int64_t>(i);
        return true;
      }
    }
    *matched += static_cast<int64_t>(want);
  }
  return true;
}

bool is_new(ByteSource& file, int64_t length, const RollbackRecord& r,
            bool* yes, std::string* err) {
  *yes = false;
  if (length < r.new_end() || length < r.new_length) return true;
  uint64_t sum = 0;
  if (!checksum_of(file, r.first_change, r.new_end(), &sum, err)) return false;
  *yes = sum == r.new_checksum;
  return true;
}

// Whether the file holds what the change leaves, followed by bytes
// another program appended (*out then says so): *found.
bool found_new(ByteSource& file, int64_t length, const RollbackRecord& r,
               FileState* out, bool* found, std::string* err) {
  if (!is_new(file, length, r, found, err)) return false;
  if (*found) {
    out->state = State::kNew;
    out->appended_from = r.new_length;
  }
  return true;
}

bool old_range_same(ByteSource& file, int64_t length, const RollbackRecord& r,
                    ByteSource& old, bool* same, std::string* err) {
  *same = false;
  return length < r.old_length ||
         same_bytes(file, r.first_change, old, r.first_change,
                    r.kept_end - r.first_change, same, err);
}

// A file, `length` long, that the change left old or cut off at
// `reached` (its bytes up to there, the old ones after): the bytes from
// there on are another program's.
bool old_or_cut_off(ByteSource& file, int64_t length, const RollbackRecord& r,
                    ByteSource& old, int64_t reached, FileState* out,
                    std::string* err) {
  bool same = false;
  if (!old_range_same(file, length, r, old, &same, err)) return false;
  out->state = same && reached == r.old_length ? State::kOld : State::kCutOff;
  out->appended_from = reached;
  return true;
}

// What a change that makes the file shorter leaves: it writes its bytes
// over the old ones from the first change on, then cuts the file. Until
// the cut, the old bytes past the new end are there as they were.
bool classify_shrinking(ByteSource& file, int64_t length,
                        const RollbackRecord& r, ByteSource& old,
                        FileState* out, std::string* err) {
  bool tail = false;
  if (length >= r.old_length &&
      !same_bytes(file, r.new_length, old, r.new_length,
                  r.old_length - r.new_length, &tail, err))
    return false;
  if (tail) return old_or_cut_off(file, length, r, old, r.old_length, out, err);
  bool is = false;
  if (!is_new(file, length, r, &is, err)) return false;
  if (is || length >= r.new_length) {
    out->state = is ? State::kNew : State::kCutOff;
    out->appended_from = r.new_length;
  }
  return true;
}

// What a change that makes the file longer leaves: its bytes over the old
// ones, then those it adds past the old end, in order, up to where it
// was stopped (zeros where a new length reached the disk before the data).
bool classify_growing(ByteSource& file, int64_t length, const RollbackRecord& r,
                      ByteSource& old, ByteSource& added, FileState* out,
                      std::string* err) {
  bool is = false;
  if (!found_new(file, length, r, out, &is, err)) return false;
  if (is || length < r.old_length) return true;
  int64_t matched = 0;
  if (!matching_prefix(file, added, r.old_length,
                       std::min(length, r.new_length) - r.old_length, &matched,
                       err))
    return false;
  return old_or_cut_off(file, length, r, old, r.old_length + matched, out, err);
}

bool classify(ByteSource& file, bool there, int64_t length,
              const RollbackRecord& r, ByteSource& old, ByteSource& added,
              FileState* out, std::string* err) {
  *out = FileState{};
  out->length = length;
  if (!there) {
    if (r.file_removed) out->state = State::kNew;
    if (r.file_made) out->state = State::kOld;
    return true;
  }
  if (r.file_removed) {
    bool same = false;
    if (!old_range_same(file, length, r, old, &same, err)) return false;
    if (same) {
      out->state = State::kOld;
      out->appended_from = r.old_length;
    }
    return true;
  }
  if (r.new_length < r.old_length)
    return classify_shrinking(file, length, r, old, out, err);
  if (r.new_length > r.old_length)
    return classify_growing(file, length, r, old, added, out, err);
  bool is = false;
  if (!found_new(file, length, r, out, &is, err)) return false;
  // The same length: what it writes over can hold anything of it.
  if (is || length < r.old_length) return true;
  return old_or_cut_off(file, length, r, old, r.old_length, out, err);
}

// Puts the file held as `f` back to its old content followed by the bytes
// the plan's step keeps, from the rollback file open as `h`; a file the
// operation made that this leaves empty goes (*removed).
bool restore(FileSystem& fs, LockedFile& f, int h, const RollbackEntry& e,
             const SettleStep& step, bool* removed, std::string* err) {
  const RollbackRecord& r = e.record;
  const int64_t target = r.old_length + step.appended;
  if (r.file_made && target == 0) {
    if (f.absent()) return true;
    *removed = true;
    return fs.remove(f.target(), err);
  }
  if (f.absent() && !f.make_now(err)) return false;
  RollbackSection old = old_bytes_of(fs, h, e);
  RollbackSection appended = appended_bytes_of(fs, h, e, step);
  const int64_t length = f.size(err);
  if (length < 0) return false;
  // Put back already by a settling that was interrupted.
  bool same = length == target;
  if (same && (!same_bytes(f.content(), r.first_change, old, r.first_change,
                           r.kept_end - r.first_change, &same, err) ||
               (same && !same_bytes(f.content(), r.old_length, appended,
                                    r.old_length, step.appended, &same, err))))
    return false;
  if (same) return true;
  std::vector<char> buf(kPiece);
  for (ByteSource* src :
       {static_cast<ByteSource*>(&old), static_cast<ByteSource*>(&appended)}) {
    const bool is_old = src == &old;
    const int64_t begin = is_old ? r.first_change : r.old_length;
    const int64_t end = is_old ? r.kept_end : target;
    for (int64_t at = begin; at < end;) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(end - at, kPiece));
      if (!read_exactly(*src, at, buf.data(), want, err) ||
          !write_fully(fs, f.handle(), at, std::string_view(buf.data(), want),
                       err))
        return false;
      at += static_cast<int64_t>(want);
    }
  }
  const int64_t now = fs.size(f.handle(), err);
  return now >= 0 && (now == target || fs.truncate(f.handle(), target, err)) &&
         fs.sync(f.handle(), err);
}

// One rollback file being settled: it, open and locked, and its files.
struct Settling {
  Settling(FileSystem& file_system, std::string rb)
      : fs(file_system), rollback(std::move(rb)) {}
  FileSystem& fs;
  std::string rollback;
  Handle h{fs, -1};
  RollbackFile read;
  std::vector<std::unique_ptr<LockedFile>> files;
  std::vector<SettleOutcome> outcomes;

  void all(Settled result, const std::string& why) {
    for (SettleOutcome& o : outcomes) {
      o.result = result;
      o.err = why;
    }
  }
};

// Opens and locks the rollback file: false when there is nothing (more) to
// do, with s->outcomes saying why when that is worth saying.
bool take_rollback(Settling* s, const std::string& named) {
  FileSystem& fs = s->fs;
  Handle looked(fs, -1);
  FileInfo info;
  std::string err;
  const RollbackTrust trust =
      open_rollback(fs, s->rollback, &looked, &info, &err);
  if (trust == RollbackTrust::kMissing) return false;
  s->outcomes.push_back({named, s->rollback, Settled::kNotSettled, err});
  if (trust == RollbackTrust::kUnreadable) return false;
  if (trust != RollbackTrust::kOurs) {
    s->all(Settled::kUntrusted, untrusted_reason(trust));
    return false;
  }
  // An operation that still runs holds its lock.
  FileInfo opened;
  s->h.reset(fs.open_and_stat(s->rollback, OpenMode::kWriteExisting, 0, &opened,
                              &err));
  if (s->h.get() < 0 || opened.id != info.id) {
    s->all(Settled::kNotSettled, s->h.get() < 0 ? err : kChangedMeanwhile);
    return false;
  }
  const LockResult lock = fs.lock(s->h.get(), kLockWaitMs, &err);
  if (lock != LockResult::kLocked) {
    s->all(Settled::kNotSettled, lock == LockResult::kBusy ? kInUse : err);
    return false;
  }
  if (fs.stat_here(s->rollback).id != info.id) {
    s->outcomes.clear();  // the operation ended meanwhile
    return false;
  }
  const int64_t size = fs.size(s->h.get(), &err);
  if (size < 0 ||
      !read_rollback(fs, s->h.get(), size, s->rollback, &s->read, &err)) {
    s->all(Settled::kNotSettled, err);
    return false;
  }
  if (s->read.found == RollbackContent::kForeign) {
    s->all(Settled::kUntrusted, untrusted_reason(RollbackTrust::kNotRollback));
    return false;
  }
  // An operation begins only once its rollback file is whole: one that is
  // not is from an operation that never began.
  if (s->read.found == RollbackContent::kTorn) {
    s->all(remove_rollback(fs, s->rollback, &err) ? Settled::kFinished
                                                  : Settled::kNotSettled,
           err);
    return false;
  }
  s->outcomes.clear();
  for (const RollbackEntry& e : s->read.entries)
    s->outcomes.push_back(
        {e.record.file, s->rollback, Settled::kNotSettled, std::string()});
  return true;
}

// Holds each file the rollback file names. A name that leads elsewhere by
// now (a link swapped in) is not the file the operation changed.
bool hold_files(Settling* s) {
  for (const RollbackEntry& e : s->read.entries) {
    auto f = std::make_unique<LockedFile>(s->fs);
    std::string err;
    if (!f->hold(e.record.file, &err) || f->target() != e.record.file) {
      s->all(Settled::kNotSettled, err.empty() ? kChangedMeanwhile : err);
      return false;
    }
    s->files.push_back(std::move(f));
  }
  return true;
}

// Decides the plan from what the files hold: false when there is nothing
// to put back (every file is new: the operation stands).
bool make_plan(Settling* s, bool* stands) {
  FileSystem& fs = s->fs;
  const int h = s->h.get();
  std::vector<SettleStep> steps;
  std::vector<Shifted> appended;
  appended.reserve(s->files.size());
  bool all_new = true;
  for (size_t i = 0; i < s->files.size(); ++i) {
    LockedFile& f = *s->files[i];
    const RollbackEntry& e = s->read.entries[i];
    std::string err;
    const int64_t length = f.size(&err);
    RollbackSection old = old_bytes_of(fs, h, e);
    RollbackSection added = added_bytes_of(fs, h, e);
    FileState st;
    if (length < 0 || !classify(f.content(), !f.absent(), length, e.record, old,
                                added, &st, &err)) {
      s->all(Settled::kNotSettled, e.record.file + ": " + err);
      return false;
    }
    all_new = all_new && st.state == State::kNew;
    SettleStep step;
    step.action =
        st.state == State::kOther ? SettleStep::kLeave : SettleStep::kRestore;
    if (step.action == SettleStep::kRestore)
      step.appended = st.length - st.appended_from;
    s->outcomes[i].result =
        st.state == State::kOld ? Settled::kFinished : Settled::kUndone;
    if (step.action == SettleStep::kLeave)
      s->outcomes[i].result = Settled::kNeedsLook;
    steps.push_back(step);
    appended.emplace_back(f.content(), st.appended_from);
  }
  std::string err;
  if (all_new) {
    *stands = true;
    s->all(remove_rollback(fs, s->rollback, &err) ? Settled::kFinished
                                                  : Settled::kNotSettled,
           err);
    return false;
  }
  std::vector<ByteSource*> sources;
  sources.reserve(appended.size());
  for (Shifted& a : appended) sources.push_back(&a);
  if (!write_settle_plan(fs, h, s->read, &steps, sources, &err)) {
    s->all(Settled::kNotSettled, err);
    return false;
  }
  s->read.plan = std::move(steps);
  s->read.planned = true;
  return true;
}

// Carries the plan out; the rollback file goes once no file needs a look.
void carry_out(Settling* s, bool fresh) {
  FileSystem& fs = s->fs;
  bool left = false;
  std::vector<std::string> emptied_dirs;
  for (size_t i = 0; i < s->files.size(); ++i) {
    SettleStep& step = s->read.plan[i];
    SettleOutcome& o = s->outcomes[i];
    if (step.action == SettleStep::kLeave) {
      o.result = Settled::kNeedsLook;
      left = true;
      continue;
    }
    if (step.action == SettleStep::kDone) {
      o.result = Settled::kNothing;
      continue;
    }
    bool removed = false;
    if (!restore(fs, *s->files[i], s->h.get(), s->read.entries[i], step,
                 &removed, &o.err)) {
      o.result = Settled::kNotSettled;
      left = true;
      continue;
    }
    if (removed) emptied_dirs.push_back(directory_of(o.name));
    if (!fresh) o.result = Settled::kUndone;
    step.action = SettleStep::kDone;
  }
  std::string err;
  if (left) {
    // What is put back is not put back again by a later start.
    std::vector<ByteSource*> none(s->read.plan.size(), nullptr);
    for (SettleStep& step : s->read.plan) step.appended = 0;
    write_settle_plan(fs, s->h.get(), s->read, &s->read.plan, none, &err);
    return;
  }
  for (const std::string& dir : emptied_dirs) fs.sync_dir(dir, &err);
  // Removed for good before the files are let go: a plan found again later
  // would put back over what the game writes meanwhile.
  if (!remove_rollback(fs, s->rollback, &err))
    for (SettleOutcome& o : s->outcomes)
      if (o.result != Settled::kNeedsLook) {
        o.result = Settled::kNotSettled;
        o.err = err;
      }
}

// The file a change to `name` is made in: a link is changed in its target,
// and the rollback file lies beside that.
std::string changed_file(FileSystem& fs, const std::string& name) {
  std::string target, ignored;
  std::vector<LinkStep> links;
  return fs.resolve_links(name, &target, &links, &ignored) ? target : name;
}

// Settles `rb`, named `named` in what is said of it; a rollback file of a
// change to one file alone is of the file `beside` it, whatever it says.
std::vector<SettleOutcome> settle_named(FileSystem& fs, const std::string& rb,
                                        const std::string& named,
                                        const std::string& beside) {
  Settling s(fs, rb);
  if (!take_rollback(&s, named)) return s.outcomes;
  if (!beside.empty() && s.read.entries.size() == 1) {
    s.read.entries.front().record.file = beside;
    s.outcomes.front().name = named;
  }
  if (!hold_files(&s)) return s.outcomes;
  bool stands = false;
  const bool fresh = !s.read.planned;
  if (fresh && !make_plan(&s, &stands)) return s.outcomes;
  carry_out(&s, fresh);
  for (std::unique_ptr<LockedFile>& f : s.files) {
    std::string ignored;
    f->close(&ignored);
  }
  return s.outcomes;
}

}  // namespace

std::vector<SettleOutcome> settle_rollback(FileSystem& fs,
                                           const std::string& rollback) {
  return settle_named(fs, rollback, rollback, std::string());
}

Settled settle_file(FileSystem& fs, const std::string& name, std::string* err) {
  const std::string target = changed_file(fs, name);
  const std::string rb = rollback_name(target);
  // The usual start: no rollback file, and nothing more to look at.
  if (fs.stat_here(rb).kind == FileKind::kMissing) return Settled::kNothing;
  const std::vector<SettleOutcome> outcomes =
      settle_named(fs, rb, name, target);
  if (outcomes.empty()) return Settled::kNothing;
  *err = outcomes.front().err;
  return outcomes.front().result;
}

std::vector<RollbackPlace> rollback_places(
    FileSystem& fs, const DirSnapshot& dir,
    const std::vector<std::string>& files) {
  std::vector<RollbackPlace> places;
  for (const std::string& wanted : files) {
    RollbackPlace p;
    std::string ignored;
    if (!dos_name(fs, dir, wanted, &p.name, &ignored)) p.name = wanted;
    p.rollback = rollback_name(changed_file(fs, p.name));
    places.push_back(std::move(p));
  }
  return places;
}

std::vector<SettleOutcome> settle_all(FileSystem& fs, const DirSnapshot& dir,
                                      const std::string& rollback,
                                      const std::vector<std::string>& files) {
  std::vector<SettleOutcome> outcomes;
  // The usual start: no rollback file, and nothing more to look at.
  auto waiting = [&](const std::string& rb) {
    return !dir.lacks(rb) && fs.stat_here(rb).kind != FileKind::kMissing;
  };
  if (waiting(rollback)) outcomes = settle_rollback(fs, rollback);
  for (RollbackPlace& p : rollback_places(fs, dir, files)) {
    if (!waiting(p.rollback)) continue;
    for (SettleOutcome& o :
         settle_named(fs, p.rollback, p.name, changed_file(fs, p.name)))
      outcomes.push_back(std::move(o));
  }
  return outcomes;
}

}  // namespace tkcfg
