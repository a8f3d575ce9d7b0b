#include "files/rollback.h"

#include <algorithm>
#include <cstring>
#include <limits>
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

bool checksum_of(ByteSource& src, int64_t from, int64_t to, uint64_t* value,
                 std::string* err) {
  Checksum sum;
  std::vector<char> buf(kPiece);
  for (int64_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(to - at, kPiece));
    if (!read_exactly(src, at, buf.data(), want, err)) return false;
    sum.add(std::string_view(buf.data(), want));
    at += static_cast<int64_t>(want);
  }
  *value = sum.value();
  return true;
}

// What a rollback file open as `h` holds.
enum class Found {
  kWhole,    // a whole record: *r
  kTorn,     // the start of one, cut short or not as written: of a change
             // that never began
  kForeign,  // nothing this program writes
};

// Whether `bytes` begin as a rollback file begins: a file cut short may
// hold only part of the mark.
bool begins_as_rollback(const char* bytes, size_t n) {
  return std::memcmp(bytes, kMagic, std::min(n, sizeof kMagic)) == 0;
}

// The lengths of the header against what a rollback file of `size` bytes
// holds, each compared before any is added: a file cut short holds less
// than they say; one that holds more, or lengths that no file can have,
// are none of ours.
Found lengths_fit(const RollbackRecord& r, int64_t size) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (r.old_length < 0 || r.new_length < 0 || r.first_change < 0 ||
      r.first_change > r.old_length || r.first_change > r.new_length)
    return Found::kForeign;
  const int64_t frame = kHeaderSize + kTrailerSize;
  const int64_t old_count = old_bytes_count(r);
  if (old_count > kMax - frame || r.growth() > kMax - frame - old_count)
    return Found::kForeign;
  const int64_t held = size - frame;  // size >= kHeaderSize here
  if (old_count > held || r.growth() > held - old_count) return Found::kTorn;
  return held - old_count == r.growth() ? Found::kWhole : Found::kForeign;
}

// Reads the rollback file open as `h`, `size` bytes long, and checks it
// against its own checksum.
bool read_record(FileSystem& fs, int h, int64_t size, RollbackRecord* r,
                 Found* found, std::string* err) {
  *found = Found::kForeign;
  FileBytes bytes(fs, h);
  char head[kHeaderSize];
  const size_t got = static_cast<size_t>(std::min<int64_t>(size, kHeaderSize));
  if (!read_exactly(bytes, 0, head, got, err)) return false;
  if (!begins_as_rollback(head, got)) return true;
  *found = Found::kTorn;
  if (size < kHeaderSize) return true;
  if (get_le(head + 4, 4) != kVersion) {
    *found = Found::kForeign;
    return true;
  }
  r->file_made = (get_le(head + 8, 4) & kFileMade) != 0;
  r->old_length = static_cast<int64_t>(get_le(head + 16, 8));
  r->first_change = static_cast<int64_t>(get_le(head + 24, 8));
  r->new_length = static_cast<int64_t>(get_le(head + 32, 8));
  r->new_checksum = get_le(head + 40, 8);
  *found = lengths_fit(*r, size);
  if (*found != Found::kWhole) return true;
  const int64_t body = size - kTrailerSize;
  uint64_t sum = 0;
  if (!checksum_of(bytes, 0, body, &sum, err)) return false;
  char trailer[kTrailerSize];
  if (!read_exactly(bytes, body, trailer, sizeof trailer, err)) return false;
  if (get_le(trailer, 8) != sum) *found = Found::kTorn;
  return true;
}

// Opens the rollback file `rb` without following a link in its place, and
// judges it by what the open handle is: a name looked at before the open
// could be another file by then. *h holds it when it is ours.
RollbackTrust open_rollback(FileSystem& fs, const std::string& rb, Handle* h,
                            FileInfo* info, std::string* err) {
  h->reset(fs.open_and_stat(rb, OpenMode::kReadNoLink, 0, info, err));
  if (h->get() < 0) {
    // Refused: what is there says why, in words for the operator.
    const FileInfo here = fs.stat_here(rb);
    if (here.link) return RollbackTrust::kLink;
    if (here.kind == FileKind::kMissing) return RollbackTrust::kMissing;
    if (here.kind != FileKind::kRegular) return RollbackTrust::kNotRegular;
    return RollbackTrust::kUnreadable;
  }
  if (info->kind != FileKind::kRegular) return RollbackTrust::kNotRegular;
  if (!info->owned_by_user) return RollbackTrust::kAnotherUsers;
  if (info->links != 1) return RollbackTrust::kMoreLinks;
  if (info->open_to_others) return RollbackTrust::kNotPrivate;
  return RollbackTrust::kOurs;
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

// Why a rollback file could not be made, and lasts: the change may go on
// without one. Anything else may be gone at the next try.
bool lasting(FileSystem& fs, const std::string& why) {
  for (FileError e :
       {FileError::kAccessDenied, FileError::kNotPermitted, FileError::kNoSpace,
        FileError::kTooLarge, FileError::kQuota})
    if (why == fs.error_text(e)) return true;
  return false;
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
  // Only a lasting refusal lets the change go on without one.
  const Made not_made = lasting(fs_, *err) ? Made::kNotHere : Made::kFailed;
  if (h_ < 0) {
    std::string why;
    const RollbackTrust there = rollback_trust(fs_, name_, &why);
    if (there == RollbackTrust::kMissing) return not_made;
    *err = there == RollbackTrust::kOurs || there == RollbackTrust::kUnreadable
               ? name_ +
                     " is there from an interrupted change that needs a "
                     "look"
               : untrusted_text(name_, there);
    return Made::kThere;
  }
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
    if (!read_exactly(content, from, buf.data(), want, err))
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
  if (made == Made::kNotHere && !lasting(fs_, *err)) made = Made::kFailed;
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

std::string untrusted_reason(RollbackTrust trust) {
  switch (trust) {
    case RollbackTrust::kMissing:
    case RollbackTrust::kOurs:
    case RollbackTrust::kUnreadable:
      break;
    case RollbackTrust::kAnotherUsers:
      return "it belongs to another user";
    case RollbackTrust::kLink:
      return "it is a symbolic link";
    case RollbackTrust::kNotPrivate:
      return "other users have permissions on it";
    case RollbackTrust::kMoreLinks:
      return "it has more than one link";
    case RollbackTrust::kNotRegular:
      return "it is not a regular file";
    case RollbackTrust::kNotRollback:
      return "it is not a rollback file";
  }
  return std::string();
}

std::string untrusted_text(const std::string& rollback, RollbackTrust trust) {
  return rollback + " was left as it is: " + untrusted_reason(trust);
}

RollbackTrust rollback_trust(FileSystem& fs, const std::string& rollback,
                             std::string* err) {
  Handle h(fs, -1);
  FileInfo info;
  const RollbackTrust trust = open_rollback(fs, rollback, &h, &info, err);
  if (trust != RollbackTrust::kOurs) return trust;
  RollbackRecord r;
  Found found = Found::kForeign;
  if (!read_record(fs, h.get(), info.size, &r, &found, err))
    return RollbackTrust::kUnreadable;
  return found == Found::kForeign ? RollbackTrust::kNotRollback
                                  : RollbackTrust::kOurs;
}

namespace {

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
  Found found = Found::kForeign;
  if (!read_record(fs, h, info.size, &r, &found, err))
    return Settled::kNotSettled;
  if (found == Found::kForeign) {
    *err = untrusted_reason(RollbackTrust::kNotRollback);
    return Settled::kUntrusted;
  }
  // A change begins only once its rollback file is whole: one that is not
  // is from a change that never began.
  if (found == Found::kTorn)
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
  if (!classify(f.content(), length, r, old, added, &state, err))
    return Settled::kNotSettled;
  if (state == State::kOther) return Settled::kNeedsLook;
  // What the interrupted change wrote reaches the length found.
  if (state == State::kCutOff && !f.put_back(r, old, r.old_length, length, err))
    return Settled::kNotSettled;
  // A file the change made, back at its old state, goes as well.
  const bool unmade = r.file_made && state != State::kNew;
  if ((unmade && !fs.remove(target, err)) || !remove_and_sync(fs, rb, err) ||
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
    if (fs.stat_here(p.rollback).kind != FileKind::kMissing)
      o.result = settle_file(fs, p.name, &o.err);
    o.name = std::move(p.name);
    o.rollback = std::move(p.rollback);
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

}  // namespace tkcfg
