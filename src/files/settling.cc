// Settling what an interrupted change left: the file is found in the
// state the change left it in, against the rollback file beside it, and
// put back or let stand under its lock.
#include "files/settling.h"

#include <vector>

#include "files/checksum.h"
#include "files/file_ops.h"
#include "files/handle.h"
#include "files/locked_file.h"
#include "files/rollback.h"

namespace tkcfg {

namespace {

enum class State { kNew, kOld, kCutOff, kOther };

// What the file, of length `length`, holds against the change recorded.
bool classify(ByteSource& file, int64_t length, const RollbackRecord& r,
              ByteSource& old, ByteSource& added, State* state,
              std::string* err) {
  uint64_t sum = 0;
  bool same = false;
  *state = State::kOther;
  if (length == r.new_length) {
    if (!checksum_of(file, r.first_change, length, &sum, err)) return false;
    if (sum == r.new_checksum) {
      *state = State::kNew;
      return true;
    }
  }
  if (length == r.old_length) {
    if (!same_bytes(file, r.first_change, old, r.first_change,
                    r.old_length - r.first_change, &same, err))
      return false;
    if (same) {
      *state = State::kOld;
      return true;
    }
  }
  // The change writes its bytes from the first change on, in order, then
  // cuts the file to its new length. What it can leave: the old length
  // with the old bytes past the new end, or the new length (a shrinking
  // change); a length between the old and the new one, the bytes past the
  // old end those it adds (a growing one). Anything else -- another
  // program's bytes after the end, say -- is not its doing.
  if (r.new_length <= r.old_length) {
    if (length == r.new_length) {
      *state = State::kCutOff;
    } else if (length == r.old_length) {
      if (!same_bytes(file, r.new_length, old, r.new_length,
                      r.old_length - r.new_length, &same, err))
        return false;
      if (same) *state = State::kCutOff;
    }
  } else if (length >= r.old_length && length <= r.new_length) {
    if (!same_bytes(file, r.old_length, added, r.old_length,
                    length - r.old_length, &same, err))
      return false;
    if (same) *state = State::kCutOff;
  }
  return true;
}

// The file a change to `name` is made in: a link is changed in its target,
// and the rollback file lies beside that.
std::string changed_file(FileSystem& fs, const std::string& name) {
  std::string target, ignored;
  std::vector<LinkStep> links;
  return fs.resolve_links(name, &target, &links, &ignored) ? target : name;
}

// Settles the file open and locked as `f` (not there: `f` holds nothing)
// by its rollback file `rb`.
Settled settle_with(FileSystem& fs, LockedFile& f, bool file_there,
                    const std::string& target, const std::string& rb,
                    std::string* err) {
  Handle rollback_file(fs, -1);
  FileInfo info;
  const RollbackTrust trust = open_rollback(fs, rb, &rollback_file, &info, err);
  if (trust == RollbackTrust::kMissing) return Settled::kNothing;
  if (trust == RollbackTrust::kUnreadable) return Settled::kNotSettled;
  if (trust != RollbackTrust::kOurs) {
    *err = untrusted_reason(trust);
    return Settled::kUntrusted;
  }
  const int h = rollback_file.get();
  RollbackRecord r;
  RollbackContent found = RollbackContent::kForeign;
  if (!read_rollback(fs, h, info.size, &r, &found, err))
    return Settled::kNotSettled;
  if (found == RollbackContent::kForeign) {
    *err = untrusted_reason(RollbackTrust::kNotRollback);
    return Settled::kUntrusted;
  }
  // A change begins only once its rollback file is whole: one that is not
  // is from a change that never began.
  if (found == RollbackContent::kTorn)
    return remove_rollback(fs, rb, err) ? Settled::kFinished
                                        : Settled::kNotSettled;
  if (!file_there) {
    // The change made the file, and it is gone again: that is the old state.
    if (r.file_made && r.old_length == 0)
      return remove_rollback(fs, rb, err) ? Settled::kFinished
                                          : Settled::kNotSettled;
    return Settled::kNeedsLook;
  }
  const int64_t length = f.size(err);
  if (length < 0) return Settled::kNotSettled;
  RollbackSection old = old_bytes_of(fs, h, r);
  RollbackSection added = added_bytes_of(fs, h, r);
  State state = State::kOther;
  if (!classify(f.content(), length, r, old, added, &state, err))
    return Settled::kNotSettled;
  if (state == State::kOther) return Settled::kNeedsLook;
  // What the interrupted change wrote reaches the length found.
  if (state == State::kCutOff && !f.put_back(r, old, r.old_length, length, err))
    return Settled::kNotSettled;
  // A file the change made, back at its old state, goes as well.
  const bool unmade = r.file_made && state != State::kNew;
  if ((unmade && !fs.remove(target, err)) || !remove_rollback(fs, rb, err) ||
      !f.close(err))
    return Settled::kNotSettled;
  return state == State::kCutOff ? Settled::kUndone : Settled::kFinished;
}

}  // namespace

Settled settle_file(FileSystem& fs, const std::string& name, std::string* err) {
  // The usual start: no rollback file, and nothing more to look at.
  if (fs.stat_here(rollback_name(changed_file(fs, name))).kind ==
      FileKind::kMissing)
    return Settled::kNothing;
  LockedFile f(fs);
  if (fs.stat(name).kind == FileKind::kMissing)
    return settle_with(fs, f, false, changed_file(fs, name),
                       rollback_name(changed_file(fs, name)), err);
  // A change holds the file's lock for as long as its rollback file is
  // there: under the lock, one still there is of a change that died. It is
  // the one beside the file the lock holds, wherever the name leads now.
  if (!f.open(name, err)) return Settled::kNotSettled;
  return settle_with(fs, f, true, f.target(), rollback_name(f.target()), err);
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
                                      const std::vector<std::string>& files) {
  std::vector<SettleOutcome> outcomes;
  for (RollbackPlace& p : rollback_places(fs, dir, files)) {
    SettleOutcome o;
    // The usual start: no rollback file, and nothing more to look at.
    if (!dir.lacks(p.rollback) &&
        fs.stat_here(p.rollback).kind != FileKind::kMissing)
      o.result = settle_file(fs, p.name, &o.err);
    o.name = std::move(p.name);
    o.rollback = std::move(p.rollback);
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

}  // namespace tkcfg
