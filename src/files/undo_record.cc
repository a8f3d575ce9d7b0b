/*
 * Gathers the rollback files of one run into a single record, and later turns such a record into
 * changes that put the files back. While a run lives, a process-wide pointer leads to its record,
 * which takes over the first rollback file and appends the later ones. To undo, `open` must come
 * first: it reads the bodies in order and groups their entries into one chain per file. `stage`
 * then checks each file against its last entry and stages its way back, computed by layered
 * readers instead of intermediate copies.
 */
#include "files/undo_record.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "files/checksum.h"
#include "files/operation.h"

namespace tkcfg {

namespace {

// Not owned: it points into the living UndoRun, whose destructor puts the earlier value back, so
// nested runs must end in reverse order.
UndoRecord* g_run_record = nullptr;

}  // namespace

UndoRecord::UndoRecord(FileSystem& fs, std::string name)
    : fs_(fs), name_(std::move(name)) {}

UndoRecord::~UndoRecord() {
  std::string ignored;
  if (h_ >= 0) fs_.close(h_, &ignored);
}

// Later calls must do nothing: by then `name_` may be this run's own record, and removing it would
// lose the operations already kept.
void UndoRecord::begin() {
  if (begun_) return;
  begun_ = true;
  std::string ignored;
  fs_.remove(name_, &ignored);
}

// The rollback file never stays under its own name: it becomes the record, or is removed once its
// bytes are appended or the record is given up.
void UndoRecord::keep(Rollback& rollback) {
  std::string why;
  if (dropped_) {
    rollback.remove(&why);
    return;
  }
  if (h_ < 0) {
    // The first operation of the run: its rollback file becomes the record.
    if (rollback.keep_as(name_, &h_, &size_, &why)) return;
    drop();
    rollback.remove(&why);
    return;
  }
  if (!rollback.append_to(h_, &size_, &why)) drop();
  rollback.remove(&why);
}

void UndoRecord::drop() {
  // Stays set for the rest of the run. With `h_` back at -1, `keep` would otherwise take the next
  // operation for the first and begin a record that lacks the earlier ones.
  dropped_ = true;
  std::string ignored;
  if (h_ >= 0) fs_.close(h_, &ignored);
  h_ = -1;
  fs_.remove(name_, &ignored);
}

UndoRun::UndoRun(FileSystem& fs, std::string name)
    : record_(fs, std::move(name)), before_(g_run_record) {
  g_run_record = &record_;
}

UndoRun::~UndoRun() { g_run_record = before_; }

UndoRecord* undo_record_of_run() { return g_run_record; }

namespace {

// The content before the change of `e`, read over the content after it.
class Undone : public ByteSource {
 public:
  Undone(FileSystem& fs, int h, const RollbackEntry& e, ByteSource& after)
      : e_(e), after_(after), old_(old_bytes_of(fs, h, e)) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    const RollbackRecord& r = e_.record;
    // Cuts a read at the end of its range, so that one call draws on one source. With
    // `first_change` 3, a read of 8 bytes at offset 2 gives at most 1, and the caller asks again
    // from 3.
    auto upto = [&](int64_t end) {
      return static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(n), end - offset));
    };
    if (offset >= r.old_length) return 0;
    if (offset < r.first_change)
      return after_.read_at(offset, buf, upto(r.first_change), err);
    if (offset < r.kept_end)
      return old_.read_at(offset, buf, upto(r.kept_end), err);
    // A change that kept the length left the bytes past its range alone.
    return after_.read_at(offset, buf, upto(r.old_length), err);
  }

 private:
  const RollbackEntry& e_;
  ByteSource& after_;
  RollbackSection old_;
};

// The first `length` bytes of a content.
class Limited : public ByteSource {
 public:
  Limited(ByteSource& src, int64_t length) : src_(src), length_(length) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    if (offset >= length_) return 0;
    n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(n), length_ - offset));
    return src_.read_at(offset, buf, n, err);
  }

 private:
  ByteSource& src_;
  int64_t length_;
};

// Copies `count` bytes of `src` from `from` on to `write`.
bool copy_out(ByteSource& src, int64_t from, int64_t count,
              const ContentWriter& write) {
  std::vector<char> buf(kPiece);
  std::string err;
  for (int64_t done = 0; done < count;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(count - done, kPiece));
    if (!read_exactly(src, from + done, buf.data(), want, &err) ||
        !write(std::string_view(buf.data(), want)))
      return false;
    done += static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace

UndoFound Undo::open(const std::string& name) {
  UndoFound found;
  FileInfo info;
  const RollbackTrust trust = open_rollback(fs_, name, &h_, &info, &found.err);
  if (trust == RollbackTrust::kMissing) return found;
  if (trust != RollbackTrust::kOurs) {
    found.outcome = trust == RollbackTrust::kUnreadable ? UndoFound::kFailed
                                                        : UndoFound::kUntrusted;
    // An unreadable record keeps the error that opening it gave; the other cases get their reason
    // from the trust value.
    if (trust != RollbackTrust::kUnreadable)
      found.err = untrusted_reason(trust);
    found.file = name;
    return found;
  }
  // An empty record has no bodies, so no chains come of it and the outcome is kNone.
  for (int64_t at = 0; at < info.size;) {
    RollbackFile body;
    if (!read_rollback_at(fs_, h_.get(), at, info.size, name, &body,
                          &found.err)) {
      found.outcome = UndoFound::kFailed;
      found.file = name;
      return found;
    }
    // One body that is not whole refuses the entire record, before a chain is built from the
    // bodies already read.
    if (body.found != RollbackContent::kWhole) {
      found.outcome = body.found == RollbackContent::kForeign
                          ? UndoFound::kUntrusted
                          : UndoFound::kNotWhole;
      if (found.outcome == UndoFound::kUntrusted)
        found.err = untrusted_reason(RollbackTrust::kNotRollback);
      found.file = name;
      return found;
    }
    at = body.body_end;
    bodies_.push_back(std::move(body));
  }
  // Chains point at entries inside `bodies_`, so they are built after the last body is in, and
  // `bodies_` must not change afterwards.
  for (const RollbackFile& body : bodies_) {
    for (const RollbackEntry& e : body.entries) {
      auto it =
          std::find_if(chains_.begin(), chains_.end(),
                       [&](const Chain& c) { return c.file == e.record.file; });
      if (it == chains_.end()) {
        chains_.push_back(Chain{e.record.file, {}});
        // Adding to the vector may have moved its elements, which leaves the old iterator invalid.
        it = chains_.end() - 1;
      }
      it->entries.push_back(&e);
    }
  }
  found.outcome = chains_.empty() ? UndoFound::kNone : UndoFound::kReady;
  return found;
}

// Stops at the first file that is not ready. Files before it are already staged in `op`, so any
// other outcome than kReady leaves `op` incomplete.
UndoFound Undo::stage(Operation& op) {
  UndoFound found;
  found.outcome = UndoFound::kReady;
  for (const Chain& chain : chains_) {
    found = stage_file(op, chain);
    if (found.outcome != UndoFound::kReady) return found;
  }
  for (const Chain& chain : chains_) found.files.push_back(chain.file);
  return found;
}

UndoFound Undo::stage_file(Operation& op, const Chain& chain) {
  UndoFound found;
  found.file = chain.file;
  // The outcome is set ahead of the steps that can fail, so that an early return carries the right
  // one.
  found.outcome = UndoFound::kFailed;
  LockedFile* f = op.hold(chain.file, &found.err);
  if (!f) return found;
  const RollbackRecord& last = chain.entries.back()->record;
  const RollbackRecord& first = chain.entries.front()->record;
  const int64_t length = f->size(&found.err);
  if (length < 0) return found;
  // The file as the run left it, and maybe appended to since.
  bool as_left = f->absent() == last.file_removed;
  if (as_left && !f->absent()) {
    uint64_t sum = 0;
    // The file may have grown but not shrunk, and the range summed next must lie within it.
    as_left = length >= last.new_length && length >= last.new_end();
    if (as_left && !checksum_of(f->content(), last.first_change, last.new_end(),
                                &sum, &found.err))
      return found;
    as_left = as_left && sum == last.new_checksum;
  }
  found.outcome = UndoFound::kChanged;
  if (!as_left) return found;
  found.outcome = UndoFound::kFailed;
  // With `new_length` 15 and a file of 20 bytes now, 5 were appended.
  const int64_t appended = f->absent() ? 0 : length - last.new_length;
  // A file the run made goes again, unless appended bytes need it; one already gone needs no step.
  if (first.file_made && appended == 0) {
    if (!f->absent() && !f->remove_at_commit(&found.err)) return found;
    found.outcome = UndoFound::kReady;
    return found;
  }
  const int h = h_.get();
  FileSystem& fs = fs_;
  const ContentProducer before_run = [&fs, h, &chain, last, first, appended](
                                         ByteSource& now,
                                         const ContentWriter& write) {
    // Each change taken back in turn, from the last to the first.
    Limited left(now, last.new_length);
    // Held by pointer because each layer refers to the one below, whose address must not change as
    // the vector grows.
    std::vector<std::unique_ptr<Undone>> layers;
    ByteSource* over = &left;
    // Say a file went from 10 bytes to 12, then to 15, and 5 were appended. `left` shows 15, the
    // layer of the second change 12, that of the first 10; the result is those 10 and the 5
    // appended.
    for (auto e = chain.entries.rbegin(); e != chain.entries.rend(); ++e) {
      layers.push_back(std::make_unique<Undone>(fs, h, **e, *over));
      over = layers.back().get();
    }
    return copy_out(*over, 0, first.old_length, write) &&
           copy_out(now, last.new_length, appended, write);
  };
  if (!f->change(0, before_run, false, &found.err)) return found;
  found.outcome = UndoFound::kReady;
  return found;
}

}  // namespace tkcfg
