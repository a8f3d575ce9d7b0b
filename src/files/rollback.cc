#include "files/rollback.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/checksum.h"
#include "files/file_ops.h"
#include "files/handle.h"
#include "files/locked_file.h"
#include "util/path.h"

namespace tkcfg {

namespace {

// Layout, numbers little-endian: "TKRB", version (4 bytes), flags (4),
// zero (4), old length, first change, new length, new checksum (8 each);
// the old bytes from the first change to the old end; the bytes added past
// the old end; the checksum of everything before it (8).
constexpr char kMagic[4] = {'T', 'K', 'R', 'B'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFileMade = 1;
constexpr int64_t kHeaderSize = 48;
constexpr int64_t kTrailerSize = 8;
constexpr uint32_t kRollbackPerms = 0600;

// The files every run settles before it reads them.
const char* const kSettledFiles[] = {"TKL-CFG.DAT", "3RDPARTY.DAT",
                                     "LOGNOW.TXT", "BAR.TXT"};

void put_le(std::string* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t get_le(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::string header_of(const RollbackRecord& r) {
  std::string h(kMagic, sizeof kMagic);
  put_le(&h, kVersion, 4);
  put_le(&h, r.file_made ? kFileMade : 0, 4);
  put_le(&h, 0, 4);
  put_le(&h, static_cast<uint64_t>(r.old_length), 8);
  put_le(&h, static_cast<uint64_t>(r.first_change), 8);
  put_le(&h, static_cast<uint64_t>(r.new_length), 8);
  put_le(&h, r.new_checksum, 8);
  return h;
}

int64_t old_bytes_count(const RollbackRecord& r) {
  return r.old_length - r.first_change;
}

bool checksum_of(FileSystem& fs, ByteSource& src, int64_t from, int64_t to,
                 uint64_t* value, std::string* err) {
  Checksum sum;
  std::vector<char> buf(kPiece);
  for (int64_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(to - at, kPiece));
    if (!read_exactly(fs, src, at, buf.data(), want, err)) return false;
    sum.add(std::string_view(buf.data(), want));
    at += static_cast<int64_t>(want);
  }
  *value = sum.value();
  return true;
}

// Reads the rollback file open as `h` and checks it against its own
// checksum. False: it is not whole (or not one of ours).
bool read_record(FileSystem& fs, int h, RollbackRecord* r, std::string* err,
                 bool* whole) {
  *whole = false;
  const int64_t size = fs.size(h, err);
  if (size < 0) return false;
  if (size < kHeaderSize + kTrailerSize) return true;
  FileBytes bytes(fs, h);
  char head[kHeaderSize];
  if (!read_exactly(fs, bytes, 0, head, sizeof head, err)) return false;
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0 ||
      get_le(head + 4, 4) != kVersion)
    return true;
  r->file_made = (get_le(head + 8, 4) & kFileMade) != 0;
  r->old_length = static_cast<int64_t>(get_le(head + 16, 8));
  r->first_change = static_cast<int64_t>(get_le(head + 24, 8));
  r->new_length = static_cast<int64_t>(get_le(head + 32, 8));
  r->new_checksum = get_le(head + 40, 8);
  if (r->old_length < 0 || r->new_length < 0 || r->first_change < 0 ||
      r->first_change > r->old_length || r->first_change > r->new_length)
    return true;
  const int64_t body = kHeaderSize + old_bytes_count(*r) + r->growth();
  if (body < kHeaderSize || size != body + kTrailerSize) return true;
  uint64_t sum = 0;
  if (!checksum_of(fs, bytes, 0, body, &sum, err)) return false;
  char trailer[kTrailerSize];
  if (!read_exactly(fs, bytes, body, trailer, sizeof trailer, err))
    return false;
  *whole = get_le(trailer, 8) == sum;
  return true;
}

// Bytes of the rollback file open as `h` from `at` on, read as if they
// stood at `base` of another content, `count` of them.
class Section : public ByteSource {
 public:
  Section(FileSystem& fs, int h, int64_t at, int64_t base, int64_t count)
      : fs_(fs), h_(h), at_(at), base_(base), count_(count) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    if (offset < base_ || offset >= base_ + count_) return 0;
    n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(n), base_ + count_ - offset));
    return fs_.read_at(h_, at_ + offset - base_, buf, n, err);
  }

 private:
  FileSystem& fs_;
  int h_;
  int64_t at_, base_, count_;
};

enum class State { kNew, kOld, kCutOff, kOther };

// What the file, of length `length`, holds against the change recorded.
bool classify(FileSystem& fs, ByteSource& file, int64_t length,
              const RollbackRecord& r, ByteSource& old, ByteSource& added,
              State* state, std::string* err) {
  uint64_t sum = 0;
  bool same = false;
  *state = State::kOther;
  if (length == r.new_length) {
    if (!checksum_of(fs, file, r.first_change, length, &sum, err)) return false;
    if (sum == r.new_checksum) {
      *state = State::kNew;
      return true;
    }
  }
  if (length == r.old_length) {
    if (!same_bytes(fs, file, r.first_change, old, r.first_change,
                    old_bytes_count(r), &same, err))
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
      if (!same_bytes(fs, file, r.new_length, old, r.new_length,
                      r.old_length - r.new_length, &same, err))
        return false;
      if (same) *state = State::kCutOff;
    }
  } else if (length >= r.old_length && length <= r.new_length) {
    if (!same_bytes(fs, file, r.old_length, added, r.old_length,
                    length - r.old_length, &same, err))
      return false;
    if (same) *state = State::kCutOff;
  }
  return true;
}

bool remove_and_sync(FileSystem& fs, const std::string& name,
                     std::string* err) {
  return fs.remove(name, err) && fs.sync_dir(directory_of(name), err);
}

}  // namespace

std::string rollback_name(const std::string& file) {
  return file + ".rollback";
}

Rollback::~Rollback() {
  std::string ignored;
  if (h_ >= 0) fs_.close(h_, &ignored);
}

int64_t Rollback::OldBytes::read_at(int64_t offset, char* buf, size_t n,
                                    std::string* err) {
  Section s(r_.fs_, r_.h_, kHeaderSize, r_.record_.first_change,
            old_bytes_count(r_.record_));
  return s.read_at(offset, buf, n, err);
}

Rollback::Made Rollback::create(const std::string& file,
                                const RollbackRecord& record,
                                ByteSource& content, std::string_view growth,
                                std::string* err) {
  name_ = rollback_name(file);
  record_ = record;
  h_ = fs_.open(name_, OpenMode::kCreateExclusive, kRollbackPerms, err);
  if (h_ < 0)
    return fs_.stat(name_).kind != FileKind::kMissing ? Made::kThere
                                                      : Made::kNotHere;
  Checksum sum;
  int64_t at = 0;
  auto put = [&](std::string_view bytes) {
    sum.add(bytes);
    const bool ok = write_fully(fs_, h_, at, bytes, err);
    at += static_cast<int64_t>(bytes.size());
    return ok;
  };
  Made made = put(header_of(record)) ? Made::kMade : Made::kNotHere;
  std::vector<char> buf(kPiece);
  for (int64_t from = record.first_change;
       made == Made::kMade && from < record.old_length;) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(record.old_length - from, kPiece));
    if (!read_exactly(fs_, content, from, buf.data(), want, err))
      made = Made::kUnreadable;
    else if (!put(std::string_view(buf.data(), want)))
      made = Made::kNotHere;
    from += static_cast<int64_t>(want);
  }
  if (made == Made::kMade) {
    if (!put(growth)) made = Made::kNotHere;
  }
  if (made == Made::kMade) {
    std::string trailer;
    put_le(&trailer, sum.value(), 8);
    if (!write_fully(fs_, h_, at, trailer, err) || !fs_.sync(h_, err) ||
        !fs_.sync_dir(directory_of(name_), err))
      made = Made::kNotHere;
  }
  if (made == Made::kMade) return made;
  std::string ignored;
  fs_.close(h_, &ignored);
  h_ = -1;
  fs_.remove(name_, &ignored);
  return made;
}

bool Rollback::remove(std::string* err) {
  if (h_ >= 0) {
    std::string ignored;
    fs_.close(h_, &ignored);
    h_ = -1;
  }
  return remove_and_sync(fs_, name_, err);
}

namespace {

// The file a change to `name` is made in: a link is changed in its target,
// and the rollback file lies beside that.
std::string changed_file(FileSystem& fs, const std::string& name) {
  std::string target, ignored;
  std::vector<LinkStep> links;
  return fs.resolve_links(name, &target, &links, &ignored) ? target : name;
}

}  // namespace

Settled settle_file(FileSystem& fs, const std::string& name, std::string* err) {
  const std::string target = changed_file(fs, name);
  const std::string rb = rollback_name(target);
  if (fs.stat(rb).kind == FileKind::kMissing) return Settled::kNothing;
  const bool file_there = fs.stat(target).kind != FileKind::kMissing;
  LockedFile f(fs);
  // A change holds the file's lock for as long as its rollback file is
  // there: under the lock, one still there is of a change that died.
  if (file_there && !f.open(name, err)) return Settled::kNotSettled;
  if (fs.stat(rb).kind == FileKind::kMissing) return Settled::kNothing;
  const Handle rollback_file(fs, fs.open(rb, OpenMode::kRead, 0, err));
  const int h = rollback_file.get();
  if (h < 0) return Settled::kNotSettled;
  RollbackRecord r;
  bool whole = false;
  if (!read_record(fs, h, &r, err, &whole)) return Settled::kNotSettled;
  // A change begins only once its rollback file is whole: one that is not
  // is from a change that never began.
  if (!whole)
    return remove_and_sync(fs, rb, err) ? Settled::kFinished
                                        : Settled::kNotSettled;
  if (!file_there) {
    // The change made the file, and it is gone again: that is the old state.
    if (r.file_made && r.old_length == 0)
      return remove_and_sync(fs, rb, err) ? Settled::kFinished
                                          : Settled::kNotSettled;
    return Settled::kNeedsLook;
  }
  const int64_t length = f.size(err);
  if (length < 0) return Settled::kNotSettled;
  Section old(fs, h, kHeaderSize, r.first_change, old_bytes_count(r));
  Section added(fs, h, kHeaderSize + old_bytes_count(r), r.old_length,
                r.growth());
  State state = State::kOther;
  if (!classify(fs, f.content(), length, r, old, added, &state, err))
    return Settled::kNotSettled;
  if (state == State::kOther) return Settled::kNeedsLook;
  if (state == State::kCutOff && !f.put_back(r, old, r.old_length, err))
    return Settled::kNotSettled;
  // A file the change made, back at its old state, goes as well.
  const bool unmade = r.file_made && state != State::kNew;
  if ((unmade && !fs.remove(target, err)) || !remove_and_sync(fs, rb, err) ||
      !f.close(err))
    return Settled::kNotSettled;
  return state == State::kCutOff ? Settled::kUndone : Settled::kFinished;
}

std::vector<RollbackPlace> rollback_places(FileSystem& fs) {
  std::vector<RollbackPlace> places;
  for (const char* wanted : kSettledFiles) {
    RollbackPlace p;
    std::string ignored;
    if (!dos_name(fs, wanted, &p.name, &ignored)) p.name = wanted;
    p.rollback = rollback_name(changed_file(fs, p.name));
    places.push_back(std::move(p));
  }
  return places;
}

std::vector<SettleOutcome> settle_all(FileSystem& fs) {
  std::vector<SettleOutcome> outcomes;
  for (RollbackPlace& p : rollback_places(fs)) {
    SettleOutcome o;
    // The usual start: no rollback file, and nothing more to look at.
    if (fs.stat(p.rollback).kind != FileKind::kMissing)
      o.result = settle_file(fs, p.name, &o.err);
    o.name = std::move(p.name);
    o.rollback = std::move(p.rollback);
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

}  // namespace tkcfg
