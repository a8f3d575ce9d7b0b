// Finding and writing one file's change, in place from the first byte that
// differs.
#include "files/change_plan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/checksum.h"
#include "files/dos_text.h"

namespace tkcfg {

namespace {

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

bool produce_failed(FileSystem& fs, bool produced, const Noted& old,
                    std::string* err) {
  if (produced) return false;
  if (!old.why().empty())
    *err = old.why();
  else if (err->empty())
    *err = fs.error_text(FileError::kIo);
  return true;
}

// Finds where the produced bytes first part from the file's, a piece at a
// time.
class FirstDifference {
 public:
  FirstDifference(ByteSource& file, int64_t old_length, int64_t from)
      : file_(file), old_length_(old_length), pos_(from), cmp_(kPiece) {}
  // Looks at `piece`, produced at pos(): false when a read failed.
  bool look(std::string_view piece, std::string* err) {
    size_t i = 0;
    while (!found_ && i < piece.size()) {
      const size_t want = std::min(piece.size() - i, kPiece);
      const int64_t at = pos_ + static_cast<int64_t>(i);
      const int64_t got =
          at < old_length_ ? read_upto(file_, at, cmp_.data(), want, err) : 0;
      if (got < 0) return false;
      const size_t n = static_cast<size_t>(got);
      if (std::memcmp(cmp_.data(), piece.data() + i, n) == 0 && n == want) {
        i += n;
        continue;
      }
      size_t same = 0;
      while (same < n && cmp_[same] == piece[i + same]) ++same;
      found_ = true;
      first_ = at + static_cast<int64_t>(same);
    }
    return true;
  }
  void advance(size_t n) { pos_ += static_cast<int64_t>(n); }
  bool found() const { return found_; }
  int64_t first() const { return first_; }
  int64_t pos() const { return pos_; }

 private:
  ByteSource& file_;
  int64_t old_length_;
  int64_t pos_;
  std::vector<char> cmp_;
  bool found_ = false;
  int64_t first_ = 0;
};

// For a change that keeps the file's length: the end of the last byte
// that differs, from the produced bytes from the first change on.
bool last_difference(ByteSource& file, int64_t first, std::string_view made,
                     int64_t* end, std::string* err) {
  std::string old(made.size(), '\0');
  if (!read_exactly(file, first, old.data(), old.size(), err)) return false;
  size_t last = made.size();
  while (last > 0 && old[last - 1] == made[last - 1]) --last;
  *end = first + static_cast<int64_t>(last);
  return true;
}

}  // namespace

bool plan_change(FileSystem& fs, ByteSource& file, int64_t old_length,
                 int64_t from, const ContentProducer& produce, bool keep_tail,
                 ChangePlan* plan, std::string* err) {
  FirstDifference diff(file, old_length, from);
  Checksum sum;
  std::string made;  // with keep_tail: what it writes from the first change
  bool failed = false;
  const ContentWriter measure = [&](std::string_view piece) {
    const bool was_found = diff.found();
    if (!diff.look(piece, err)) {
      failed = true;
      return false;
    }
    if (diff.found()) {
      const int64_t start = was_found ? diff.pos() : diff.first();
      const std::string_view rest =
          piece.substr(static_cast<size_t>(start - diff.pos()));
      sum.add(rest);
      if (keep_tail) made.append(rest);
      const int64_t before_end = std::max<int64_t>(0, old_length - start);
      if (static_cast<int64_t>(rest.size()) > before_end)
        plan->growth.append(rest.substr(static_cast<size_t>(before_end)));
    }
    diff.advance(piece.size());
    return true;
  };
  Noted old(file);
  if (produce_failed(fs, produce(old, measure), old, err) || failed)
    return false;
  const int64_t pos = diff.pos();
  plan->from = from;
  plan->produced_end = pos;
  plan->produced_sum = sum.value();
  const int64_t new_length = keep_tail ? std::max(pos, old_length) : pos;
  int64_t first = diff.first();
  if (!diff.found()) {
    if (new_length == old_length) return true;
    first = pos;  // the same up to a cut
  }
  RollbackRecord& r = plan->record;
  plan->differs = true;
  r.old_length = old_length;
  r.first_change = first;
  r.kept_end = old_length;
  r.new_length = new_length;
  if (new_length == old_length && keep_tail) {
    // Only the range that differs is kept, and summed.
    if (!last_difference(file, first, made, &r.kept_end, err)) return false;
    Checksum kept;
    kept.add(std::string_view(made).substr(
        0, static_cast<size_t>(r.kept_end - first)));
    r.new_checksum = kept.value();
    return true;
  }
  // The kept tail is part of what the change leaves.
  if (keep_tail && !add_bytes(file, pos, old_length, &sum, err)) return false;
  r.new_checksum = sum.value();
  return true;
}

namespace {

bool unchanged_length(FileSystem& fs, int h, int64_t length, std::string* err) {
  const int64_t now = fs.size(h, err);
  if (now < 0) return false;
  if (now == length) return true;
  *err = kChangedMeanwhile;
  return false;
}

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

}  // namespace

bool write_change(FileSystem& fs, int h, ByteSource& file, ByteSource& saved,
                  const ContentProducer& produce, const ChangePlan& plan,
                  bool journaled, WritePass* pass, std::string* err) {
  const RollbackRecord& r = plan.record;
  OldContent old_content(file, saved, r.first_change);
  Noted old(old_content);
  int64_t pos = plan.from;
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

bool put_back(FileSystem& fs, int h, const RollbackRecord& change,
              ByteSource& saved, int64_t upto, int64_t added_to,
              std::string* err) {
  std::vector<char> buf(kPiece);
  const int64_t end = std::min(upto, change.kept_end);
  for (int64_t at = change.first_change; at < end;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(end - at, kPiece));
    if (!read_exactly(saved, at, buf.data(), want, err) ||
        !write_fully(fs, h, at, std::string_view(buf.data(), want), err))
      return false;
    at += static_cast<int64_t>(want);
  }
  const int64_t length = fs.size(h, err);
  if (length < 0) return false;
  const bool cut = length != change.old_length &&
                   length <= std::max(added_to, change.old_length);
  return (!cut || fs.truncate(h, change.old_length, err)) && fs.sync(h, err);
}

}  // namespace tkcfg
