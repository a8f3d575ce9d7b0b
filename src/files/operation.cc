// An operation's changes: found while the files are held, then written
// under one rollback file.
#include "files/operation.h"

#include <algorithm>
#include <utility>

#include "files/rollback.h"
#include "files/undo_record.h"
#include "util/path.h"

namespace tkcfg {

namespace {

// Keeps a terminating signal from ending the process in the middle of an
// operation: it takes effect once the files are whole and the rollback
// file gone.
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

}  // namespace

Operation::Operation(FileSystem& fs, std::string rollback)
    : fs_(fs), rollback_(std::move(rollback)) {}

Operation::~Operation() { release(); }

void Operation::release() {
  for (LockedFile* f : held_) f->op_ = nullptr;
  held_.clear();
  changes_.clear();
  owned_.clear();  // each goes as a change that did not happen
}

LockedFile* Operation::hold(const std::string& path, std::string* err) {
  // A file held already is not opened again: its own lock would keep a
  // second handle waiting.
  std::string target, why;
  std::vector<LinkStep> links;
  if (fs_.resolve_links(path, &target, &links, &why))
    for (LockedFile* held : held_)
      if (held->target() == target) return held;
  auto f = std::make_unique<LockedFile>(fs_);
  if (!f->hold(path, err)) return nullptr;
  f->op_ = this;
  held_.push_back(f.get());
  owned_.push_back(std::move(f));
  return held_.back();
}

void Operation::adopt(LockedFile* file) {
  file->op_ = this;
  held_.push_back(file);
}

bool Operation::stage(LockedFile* file, ChangePlan plan,
                      ContentProducer produce, std::string* err) {
  for (const Change& c : changes_) {
    if (c.file == file) {
      *err = file->target() + " is changed twice in one operation";
      return false;
    }
  }
  plan.record.file = file->target();
  Change c;
  c.file = file;
  c.plan = std::move(plan);
  c.produce = std::move(produce);
  changes_.push_back(std::move(c));
  return true;
}

bool Operation::stage_removal(LockedFile* file, std::string* err) {
  if (file->absent()) return true;  // nothing to remove
  const int64_t length = file->size(err);
  if (length < 0) return false;
  ChangePlan plan;
  plan.differs = true;
  plan.record.old_length = length;
  plan.record.kept_end = length;
  plan.record.file_removed = true;
  if (!stage(file, std::move(plan), nullptr, err)) return false;
  changes_.back().removal = true;
  return true;
}

std::vector<std::string> Operation::changed_files() const {
  std::vector<std::string> names;
  for (const Change& c : changes_) names.push_back(c.file->target());
  return names;
}

bool Operation::preview(std::vector<Preview>* out, std::string* err) {
  out->clear();
  for (Change& c : changes_) {
    const RollbackRecord& r = c.plan.record;
    Preview p;
    p.file = c.file->target();
    p.action = c.removal     ? Preview::kRemove
               : r.file_made ? Preview::kCreate
                             : Preview::kChange;
    p.before.resize(static_cast<size_t>(r.old_length));
    if (!read_exactly(c.file->content(), 0, p.before.data(), p.before.size(),
                      err))
      return false;
    if (!c.removal) {
      // The bytes before the producer's, what it writes, and the tail it
      // keeps: nothing has been written, so the old content is the file's.
      p.after = p.before.substr(0, static_cast<size_t>(c.plan.from));
      const ContentWriter write = [&](std::string_view piece) {
        p.after.append(piece);
        return true;
      };
      MemoryBytes old(p.before);
      if (!c.produce(old, write)) {
        *err = "the new content of " + p.file + " could not be made";
        return false;
      }
      if (r.new_length > c.plan.produced_end)
        p.after.append(p.before, static_cast<size_t>(c.plan.produced_end),
                       std::string::npos);
    }
    out->push_back(std::move(p));
  }
  return true;
}

bool Operation::keep_in_memory(std::vector<ByteSource*>* saved,
                               std::vector<MemoryBytes>* memory,
                               std::string* err) {
  // No rollback file can be made here: the changes are made all the same,
  // with the old bytes held to be put back should a write fail.
  memory->reserve(changes_.size());
  for (Change& c : changes_) {
    const RollbackRecord& r = c.plan.record;
    c.in_memory.resize(static_cast<size_t>(r.kept_end - r.first_change));
    if (!read_exactly(c.file->content(), r.first_change, c.in_memory.data(),
                      c.in_memory.size(), err))
      return false;
    memory->emplace_back(c.in_memory, r.first_change);
    saved->push_back(&memory->back());
  }
  return true;
}

bool Operation::write_one(Change& c, ByteSource& saved, bool journaled,
                          WritePass* pass, std::string* err) {
  LockedFile& f = *c.file;
  if (!f.make_now(err)) return false;
  if (c.removal) {
    // Its name goes for good before the rollback file does; once it is
    // gone, a sync that fails does not bring it back.
    if (!fs_.remove(f.target(), err)) return false;
    std::string why;
    fs_.sync_dir(directory_of(f.target()), &why);
    return true;
  }
  return write_change(fs_, f.handle(), f.content(), saved, c.produce, c.plan,
                      journaled, pass, err);
}

bool Operation::write_all(std::vector<ByteSource*>& saved, bool journaled,
                          size_t* done, WritePass* last, std::string* failed,
                          std::string* err) {
  bool made = false;
  for (size_t i = 0; i < changes_.size(); ++i) {
    Change& c = changes_[i];
    *done = i;
    *last = WritePass{};
    made = made || c.file->absent();
    if (!write_one(c, *saved[i], journaled, last, err)) {
      *failed = c.file->target();
      // A file that is there now though it could not be made may be one
      // this run made: the next start tells.
      unsure_ = c.file->absent() &&
                fs_.stat(c.file->target()).kind != FileKind::kMissing;
      return false;
    }
    c.file->changed(c.plan.record.new_length, unprotected_);
  }
  // A file made here is named for good before the rollback file goes.
  std::vector<std::string> dirs;
  for (const Change& c : changes_) {
    const std::string dir = directory_of(c.file->target());
    if (!made || c.file->existed() || c.removal ||
        std::find(dirs.begin(), dirs.end(), dir) != dirs.end())
      continue;
    dirs.push_back(dir);
    if (!fs_.sync_dir(dir, err)) {
      *failed = c.file->target();
      *done = changes_.size() - 1;
      *last = WritePass{changes_.back().plan.record.new_length, true};
      return false;
    }
  }
  return true;
}

bool Operation::undo(const std::vector<ByteSource*>& saved, size_t done,
                     const WritePass& last, std::string* err) {
  bool whole = true;
  for (size_t i = done + 1; i-- > 0;) {
    Change& c = changes_[i];
    const RollbackRecord& r = c.plan.record;
    if (c.removal || c.file->handle() < 0) continue;
    const bool finished = i < done;
    // After a cut, everything from the new length on is to be put back too.
    const int64_t upto = finished || last.cut ? r.old_length : last.written_to;
    const int64_t added_to = finished ? r.new_length : last.written_to;
    std::string why;
    if (!put_back(fs_, c.file->handle(), r, *saved[i], upto, added_to, &why)) {
      if (whole) *err += "; the old content could not be put back: " + why;
      whole = false;
      c.file->keep_made();  // what is left of it stays for the next start
    }
  }
  return whole;
}

bool Operation::keep_old_bytes(Rollback* rollback,
                               std::vector<ByteSource*>* saved,
                               std::vector<MemoryBytes>* memory,
                               bool* journaled, std::string* failed,
                               std::string* err) {
  std::vector<RollbackPart> parts;
  parts.reserve(changes_.size());
  for (Change& c : changes_)
    parts.push_back({c.plan.record, &c.file->content(), c.plan.growth});
  std::string why;
  const Rollback::Made made = rollback->create(rollback_, parts, &why);
  *journaled = made == Rollback::Made::kMade;
  if (*journaled) {
    for (size_t i = 0; i < changes_.size(); ++i)
      saved->push_back(&rollback->old_bytes(i));
    return true;
  }
  if (made == Rollback::Made::kNotHere) {
    unprotected_ = why;
    if (keep_in_memory(saved, memory, err)) return true;
    *failed = rollback_;
    return false;
  }
  // The first file could not be changed, for want of its rollback file.
  *failed = changes_.front().file->target();
  *err = why;
  return false;
}

bool Operation::commit(std::string* failed, std::string* err) {
  unprotected_.clear();
  unsure_ = false;
  if (changes_.empty()) {
    release();
    return true;
  }
  const TerminationHeld held(fs_);
  UndoRecord* run_record = undo_record_of_run();
  if (run_record) run_record->begin();
  Rollback rollback(fs_);
  std::vector<ByteSource*> saved;
  std::vector<MemoryBytes> memory;
  bool journaled = false;
  if (!keep_old_bytes(&rollback, &saved, &memory, &journaled, failed, err)) {
    release();
    return false;
  }
  size_t done = 0;
  WritePass last;
  std::string why;
  if (!write_all(saved, journaled, &done, &last, failed, err)) {
    // Put back; the rollback file goes only when every file is old again.
    const bool whole = undo(saved, done, last, err);
    if (whole && !(journaled && unsure_))
      rollback.remove(&why);
    else if (journaled)
      *err += " (the next start puts it back)";
    release();
    return false;
  }
  // The operation stands once every file is synced; a rollback file that
  // cannot be removed now is settled by the next start. In a run that
  // keeps an undo record, it is kept there instead.
  if (journaled && run_record)
    run_record->keep(rollback);
  else if (journaled)
    rollback.remove(&why);
  else if (run_record)
    run_record->drop();
  return close_all(failed, err);
}

bool Operation::close_all(std::string* failed, std::string* err) {
  bool closed = true;
  std::string why;
  for (std::unique_ptr<LockedFile>& f : owned_) {
    f->op_ = nullptr;
    if (!f->close(&why) && closed) {
      closed = false;
      *failed = f->target();
      *err = why;
    }
  }
  release();
  return closed;
}

bool commit_noting(Operation& op, FileProblems* problems) {
  const std::vector<std::string> changed = op.changed_files();
  std::string failed, err;
  if (!op.commit(&failed, &err)) {
    problems->push_back({FileProblem::kWrite, failed, err});
    return false;
  }
  if (!op.unprotected().empty())
    for (const std::string& name : changed)
      problems->push_back({FileProblem::kUnprotected, name, op.unprotected()});
  return true;
}

}  // namespace tkcfg
