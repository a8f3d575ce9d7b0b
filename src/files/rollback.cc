#include "files/rollback.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "files/checksum.h"
#include "files/file_ops.h"
#include "files/handle.h"
#include "util/path.h"

namespace tkcfg {

namespace {

// Layout, numbers little-endian: "TKRB", version (4 bytes), the count of
// files (4), zero (4); for each file: flags (4), the name's length (4),
// old length, first change, end of the old bytes kept, new length, new
// checksum (8 each), the name, the old bytes, the bytes added past the old
// end; then the checksum of everything before it (8). A settling's plan
// may follow: "TKST", the count (4); for each file what is done with it
// (4), zero (4), how many appended bytes it keeps (8); those bytes, file
// after file; the checksum of the plan (8).
//
// Version 1, of a single file beside it: "TKRB", 1, flags, zero, old
// length, first change, new length, new checksum; the old bytes to the old
// end; the added bytes; the checksum.
constexpr char kMagic[4] = {'T', 'K', 'R', 'B'};
constexpr char kPlanMagic[4] = {'T', 'K', 'S', 'T'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kSingleFileVersion = 1;
constexpr uint32_t kFileMade = 1;
constexpr uint32_t kFileRemoved = 2;
constexpr int64_t kHeaderSize = 16;
constexpr int64_t kEntryHeaderSize = 48;
constexpr int64_t kSingleFileHeaderSize = 48;
constexpr int64_t kTrailerSize = 8;
constexpr int64_t kPlanStepSize = 16;
constexpr uint32_t kMaxFiles = 64;
constexpr uint32_t kMaxName = 4096;
constexpr uint32_t kRollbackPerms = 0600;
// How long a new operation waits, a try at a time, for another one that
// holds the rollback file.
constexpr int kBusyTries = 50;
constexpr int kBusyWaitMs = 100;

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

int64_t old_bytes_count(const RollbackRecord& r) {
  return r.kept_end - r.first_change;
}

std::string entry_header(const RollbackRecord& r) {
  std::string h;
  put_le(&h,
         (r.file_made ? kFileMade : 0) | (r.file_removed ? kFileRemoved : 0),
         4);
  put_le(&h, r.file.size(), 4);
  for (int64_t v : {r.old_length, r.first_change, r.kept_end, r.new_length})
    put_le(&h, static_cast<uint64_t>(v), 8);
  put_le(&h, r.new_checksum, 8);
  return h + r.file;
}

// Whether `bytes` begin as a rollback file begins: a file cut short may
// hold only part of the mark.
bool begins_as_rollback(const char* bytes, size_t n) {
  return std::memcmp(bytes, kMagic, std::min(n, sizeof kMagic)) == 0;
}

// The lengths of a record, each compared before any is added: lengths that
// no file can have are none of ours.
bool lengths_sane(const RollbackRecord& r) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 4;
  return r.old_length >= 0 && r.new_length >= 0 && r.first_change >= 0 &&
         r.old_length <= kMax && r.new_length <= kMax &&
         r.first_change <= r.kept_end && r.kept_end <= r.old_length &&
         r.first_change <= r.new_length;
}

// Reads `n` bytes at `at` of a file `size` long: false when it is shorter.
bool read_held(ByteSource& bytes, int64_t size, int64_t at, char* buf, size_t n,
               bool* short_file, std::string* err) {
  *short_file = at + static_cast<int64_t>(n) > size;
  return *short_file || read_exactly(bytes, at, buf, n, err);
}

// The entries of a version 2 body, from `at` on: *found says how far the
// file holds them.
bool read_entries(ByteSource& bytes, int64_t size, uint32_t count, int64_t at,
                  RollbackFile* out, std::string* err) {
  for (uint32_t i = 0; i < count; ++i) {
    char head[kEntryHeaderSize];
    bool short_file = false;
    if (!read_held(bytes, size, at, head, sizeof head, &short_file, err))
      return false;
    if (short_file) return true;  // torn
    RollbackEntry e;
    RollbackRecord& r = e.record;
    const uint32_t flags = static_cast<uint32_t>(get_le(head, 4));
    const uint32_t name_length = static_cast<uint32_t>(get_le(head + 4, 4));
    r.file_made = (flags & kFileMade) != 0;
    r.file_removed = (flags & kFileRemoved) != 0;
    r.old_length = static_cast<int64_t>(get_le(head + 8, 8));
    r.first_change = static_cast<int64_t>(get_le(head + 16, 8));
    r.kept_end = static_cast<int64_t>(get_le(head + 24, 8));
    r.new_length = static_cast<int64_t>(get_le(head + 32, 8));
    r.new_checksum = get_le(head + 40, 8);
    if (name_length == 0 || name_length > kMaxName || !lengths_sane(r)) {
      out->found = RollbackContent::kForeign;
      return true;
    }
    at += kEntryHeaderSize;
    r.file.resize(name_length);
    if (!read_held(bytes, size, at, r.file.data(), name_length, &short_file,
                   err))
      return false;
    if (short_file) return true;
    e.old_at = at + name_length;
    e.added_at = e.old_at + old_bytes_count(r);
    at = e.added_at + r.growth();
    if (at > size) return true;
    out->entries.push_back(std::move(e));
  }
  out->body_end = at;
  return true;
}

// The body of a version 1 file, of the file `rb` names.
bool read_single_file(const char* head, int64_t size, const std::string& rb,
                      RollbackFile* out) {
  RollbackEntry e;
  RollbackRecord& r = e.record;
  r.file = rb.substr(0, rb.size() - rollback_name("").size());
  r.file_made = (get_le(head + 8, 4) & kFileMade) != 0;
  r.old_length = static_cast<int64_t>(get_le(head + 16, 8));
  r.first_change = static_cast<int64_t>(get_le(head + 24, 8));
  r.kept_end = r.old_length;
  r.new_length = static_cast<int64_t>(get_le(head + 32, 8));
  r.new_checksum = get_le(head + 40, 8);
  if (!lengths_sane(r)) {
    out->found = RollbackContent::kForeign;
    return true;
  }
  e.old_at = kSingleFileHeaderSize;
  e.added_at = e.old_at + old_bytes_count(r);
  out->body_end = e.added_at + r.growth();
  if (out->body_end <= size) out->entries.push_back(std::move(e));
  return true;
}

// Whether the body, up to body_end, is whole: its checksum follows it.
bool body_whole(ByteSource& bytes, int64_t size, RollbackFile* out,
                std::string* err) {
  if (out->body_end + kTrailerSize > size) return true;  // torn
  uint64_t sum = 0;
  char trailer[kTrailerSize];
  if (!checksum_of(bytes, 0, out->body_end, &sum, err) ||
      !read_exactly(bytes, out->body_end, trailer, sizeof trailer, err))
    return false;
  if (get_le(trailer, 8) == sum) out->found = RollbackContent::kWhole;
  out->body_end += kTrailerSize;
  return true;
}

// The settling's plan after the body, when it is there whole; a plan cut
// short is none.
bool read_plan(ByteSource& bytes, int64_t size, RollbackFile* out,
               std::string* err) {
  // Anything after the body but the start of a plan is not ours.
  char mark[sizeof kPlanMagic];
  const size_t marked =
      static_cast<size_t>(std::min<int64_t>(size - out->body_end, sizeof mark));
  if (!read_exactly(bytes, out->body_end, mark, marked, err)) return false;
  if (std::memcmp(mark, kPlanMagic, marked) != 0) {
    out->found = RollbackContent::kForeign;
    return true;
  }
  const size_t count = out->entries.size();
  const int64_t steps_at = out->body_end + 8;
  const int64_t bytes_at =
      steps_at + kPlanStepSize * static_cast<int64_t>(count);
  if (bytes_at + kTrailerSize > size) return true;
  std::string head(static_cast<size_t>(bytes_at - out->body_end), '\0');
  if (!read_exactly(bytes, out->body_end, head.data(), head.size(), err))
    return false;
  if (std::memcmp(head.data(), kPlanMagic, 4) != 0 ||
      get_le(head.data() + 4, 4) != count)
    return true;
  std::vector<SettleStep> plan(count);
  int64_t at = bytes_at;
  for (size_t i = 0; i < count; ++i) {
    const char* p = head.data() + 8 + kPlanStepSize * static_cast<int64_t>(i);
    const uint64_t action = get_le(p, 4);
    if (action > SettleStep::kDone) return true;
    plan[i].action = static_cast<SettleStep::Action>(action);
    plan[i].appended = static_cast<int64_t>(get_le(p + 8, 8));
    if (plan[i].appended < 0 || plan[i].appended > size) return true;
    plan[i].appended_at = at;
    at += plan[i].appended;
    if (at + kTrailerSize > size) return true;
  }
  uint64_t sum = 0;
  char trailer[kTrailerSize];
  if (!checksum_of(bytes, out->body_end, at, &sum, err) ||
      !read_exactly(bytes, at, trailer, sizeof trailer, err))
    return false;
  if (get_le(trailer, 8) != sum) return true;
  out->planned = true;
  out->plan = std::move(plan);
  return true;
}

}  // namespace

namespace {

// The bytes of the file open as `h` from `base` on, read as if from 0.
class FileFrom : public ByteSource {
 public:
  FileFrom(FileSystem& fs, int h, int64_t base) : fs_(fs), h_(h), base_(base) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    return fs_.read_at(h_, base_ + offset, buf, n, err);
  }

 private:
  FileSystem& fs_;
  int h_;
  int64_t base_;
};

// A body read from `bytes`, `size` of them; one of several in a row
// (`chained`) has no settling plan after it.
bool read_body(ByteSource& bytes, int64_t size, const std::string& rb,
               bool chained, RollbackFile* out, std::string* err) {
  *out = RollbackFile{};
  char head[kSingleFileHeaderSize];
  const size_t got =
      static_cast<size_t>(std::min<int64_t>(size, kSingleFileHeaderSize));
  if (!read_exactly(bytes, 0, head, got, err)) return false;
  if (!begins_as_rollback(head, got)) return true;
  out->found = RollbackContent::kTorn;
  if (size < kHeaderSize) return true;
  const uint32_t version = static_cast<uint32_t>(get_le(head + 4, 4));
  bool read = true;
  if (version == kSingleFileVersion) {
    if (size < kSingleFileHeaderSize) return true;
    read = read_single_file(head, size, rb, out);
  } else if (version == kVersion) {
    const uint32_t count = static_cast<uint32_t>(get_le(head + 8, 4));
    if (count == 0 || count > kMaxFiles) {
      out->found = RollbackContent::kForeign;
      return true;
    }
    read = read_entries(bytes, size, count, kHeaderSize, out, err);
    if (read && out->entries.size() != count) return true;  // torn
  } else {
    out->found = RollbackContent::kForeign;
    return true;
  }
  if (!read) return false;
  if (out->found == RollbackContent::kForeign || out->entries.empty())
    return true;
  if (!body_whole(bytes, size, out, err)) return false;
  if (out->found != RollbackContent::kWhole || chained) return true;
  return read_plan(bytes, size, out, err);
}

}  // namespace

bool read_rollback(FileSystem& fs, int h, int64_t size, const std::string& rb,
                   RollbackFile* out, std::string* err) {
  FileBytes bytes(fs, h);
  return read_body(bytes, size, rb, false, out, err);
}

bool read_rollback_at(FileSystem& fs, int h, int64_t base, int64_t size,
                      const std::string& rb, RollbackFile* out,
                      std::string* err) {
  FileFrom bytes(fs, h, base);
  if (!read_body(bytes, size - base, rb, true, out, err)) return false;
  for (RollbackEntry& e : out->entries) {
    e.old_at += base;
    e.added_at += base;
  }
  out->body_end += base;
  return true;
}

bool write_settle_plan(FileSystem& fs, int h, const RollbackFile& read,
                       std::vector<SettleStep>* steps,
                       const std::vector<ByteSource*>& appended,
                       std::string* err) {
  std::string head(kPlanMagic, sizeof kPlanMagic);
  put_le(&head, steps->size(), 4);
  for (const SettleStep& s : *steps) {
    put_le(&head, s.action, 4);
    put_le(&head, 0, 4);
    put_le(&head, static_cast<uint64_t>(s.appended), 8);
  }
  Checksum sum;
  int64_t at = read.body_end;
  auto put = [&](std::string_view bytes) {
    sum.add(bytes);
    const bool ok = write_fully(fs, h, at, bytes, err);
    at += static_cast<int64_t>(bytes.size());
    return ok;
  };
  if (!fs.truncate(h, read.body_end, err) || !put(head)) return false;
  std::vector<char> buf(kPiece);
  for (size_t i = 0; i < steps->size(); ++i) {
    SettleStep& s = (*steps)[i];
    s.appended_at = at;
    for (int64_t done = 0; done < s.appended;) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(s.appended - done, kPiece));
      if (!read_exactly(*appended[i], done, buf.data(), want, err) ||
          !put(std::string_view(buf.data(), want)))
        return false;
      done += static_cast<int64_t>(want);
    }
  }
  std::string trailer;
  put_le(&trailer, sum.value(), 8);
  return write_fully(fs, h, at, trailer, err) && fs.sync(h, err);
}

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

namespace {

// Why a rollback file could not be made, and lasts: the change may go on
// without one. Anything else may be gone at the next try.
bool lasting(FileSystem& fs, const std::string& why) {
  for (FileError e :
       {FileError::kAccessDenied, FileError::kNotPermitted, FileError::kNoSpace,
        FileError::kTooLarge, FileError::kQuota})
    if (why == fs.error_text(e)) return true;
  return false;
}

}  // namespace

bool remove_rollback(FileSystem& fs, const std::string& rb, std::string* err) {
  return fs.remove(rb, err) && fs.sync_dir(directory_of(rb), err);
}

int64_t RollbackSection::read_at(int64_t offset, char* buf, size_t n,
                                 std::string* err) {
  if (offset < base_ || offset >= base_ + count_) return 0;
  n = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(n), base_ + count_ - offset));
  return fs_.read_at(h_, at_ + offset - base_, buf, n, err);
}

RollbackSection old_bytes_of(FileSystem& fs, int h, const RollbackEntry& e) {
  return RollbackSection(fs, h, e.old_at, e.record.first_change,
                         old_bytes_count(e.record));
}

RollbackSection added_bytes_of(FileSystem& fs, int h, const RollbackEntry& e) {
  return RollbackSection(fs, h, e.added_at, e.record.old_length,
                         e.record.growth());
}

RollbackSection appended_bytes_of(FileSystem& fs, int h, const RollbackEntry& e,
                                  const SettleStep& step) {
  return RollbackSection(fs, h, step.appended_at, e.record.old_length,
                         step.appended);
}

std::string rollback_name(const std::string& file) {
  return file + ".rollback";
}

Rollback::~Rollback() {
  std::string ignored;
  if (h_ >= 0) fs_.close(h_, &ignored);
}

int64_t Rollback::OldBytes::read_at(int64_t offset, char* buf, size_t n,
                                    std::string* err) {
  return RollbackSection(r_.fs_, r_.h_, at_, base_, count_)
      .read_at(offset, buf, n, err);
}

Rollback::Made Rollback::open_new(std::string* err) {
  for (int attempt = 0; attempt < kBusyTries; ++attempt) {
    FileInfo info;
    h_ = fs_.open_and_stat(name_, OpenMode::kCreateExclusive, kRollbackPerms,
                           &info, err);
    if (h_ >= 0) {
      // A start that looked at the new file before its lock was taken may
      // have taken it for a torn one and removed it: the name must still
      // lead here once the lock is held.
      std::string why;
      const LockResult locked = fs_.lock(h_, 0, err);
      if (locked == LockResult::kLocked && fs_.stat_here(name_).id == info.id)
        return Made::kMade;
      if (locked == LockResult::kError) fs_.remove(name_, &why);
      fs_.close(h_, &why);
      h_ = -1;
      if (locked == LockResult::kError) return Made::kFailed;
      continue;
    }
    // Only a lasting refusal lets the change go on without one.
    const Made not_made = lasting(fs_, *err) ? Made::kNotHere : Made::kFailed;
    std::string why;
    const RollbackTrust there = rollback_trust(fs_, name_, &why);
    if (there == RollbackTrust::kMissing) {
      if (fs_.stat_here(name_).kind == FileKind::kMissing) return not_made;
      continue;
    }
    if (there != RollbackTrust::kOurs && there != RollbackTrust::kUnreadable) {
      *err = untrusted_text(name_, there);
      return Made::kThere;
    }
    // Another operation's, while it runs: its lock says so.
    Handle other(fs_, fs_.open(name_, OpenMode::kWriteExisting, 0, &why));
    const LockResult lock = other.get() < 0
                                ? LockResult::kError
                                : fs_.lock(other.get(), kBusyWaitMs, &why);
    if (lock == LockResult::kBusy) continue;
    if (fs_.stat_here(name_).kind == FileKind::kMissing) continue;
    // Empty, under its lock: of an operation that never began (or one
    // whose rollback file could not be removed); it goes.
    if (lock == LockResult::kLocked && fs_.size(other.get(), &why) == 0 &&
        fs_.remove(name_, &why))
      continue;
    *err = name_ + " is there from an interrupted change that needs a look";
    return Made::kThere;
  }
  *err = name_ + " is held by another change";
  return Made::kBusy;
}

Rollback::Made Rollback::write_parts(const std::vector<RollbackPart>& parts,
                                     std::string* err) {
  Checksum sum;
  int64_t at = 0;
  auto put = [&](std::string_view bytes) {
    sum.add(bytes);
    const bool ok = write_fully(fs_, h_, at, bytes, err);
    at += static_cast<int64_t>(bytes.size());
    return ok;
  };
  std::string head(kMagic, sizeof kMagic);
  put_le(&head, kVersion, 4);
  put_le(&head, parts.size(), 4);
  put_le(&head, 0, 4);
  if (!put(head)) return Made::kNotHere;
  std::vector<char> buf(kPiece);
  for (const RollbackPart& p : parts) {
    const RollbackRecord& r = p.record;
    if (!put(entry_header(r))) return Made::kNotHere;
    old_.emplace_back(*this, at, r.first_change, old_bytes_count(r));
    for (int64_t from = r.first_change; from < r.kept_end;) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(r.kept_end - from, kPiece));
      if (!read_exactly(*p.content, from, buf.data(), want, err))
        return Made::kUnreadable;
      if (!put(std::string_view(buf.data(), want))) return Made::kNotHere;
      from += static_cast<int64_t>(want);
    }
    if (!put(p.growth)) return Made::kNotHere;
  }
  std::string trailer;
  put_le(&trailer, sum.value(), 8);
  if (!write_fully(fs_, h_, at, trailer, err) || !fs_.sync(h_, err) ||
      !fs_.sync_dir(directory_of(name_), err))
    return Made::kNotHere;
  size_ = at + kTrailerSize;
  return Made::kMade;
}

Rollback::Made Rollback::create(const std::string& name,
                                const std::vector<RollbackPart>& parts,
                                std::string* err) {
  name_ = name;
  old_.clear();
  old_.reserve(parts.size());
  Made made = open_new(err);
  if (made != Made::kMade) return made;
  made = write_parts(parts, err);
  if (made == Made::kMade) return made;
  if (made == Made::kNotHere && !lasting(fs_, *err)) made = Made::kFailed;
  std::string ignored;
  fs_.remove(name_, &ignored);
  fs_.close(h_, &ignored);
  h_ = -1;
  old_.clear();
  return made;
}

bool Rollback::remove(std::string* err) {
  // Removed while its lock is held, so that no start takes it for one of
  // an interrupted operation in between.
  bool ok = fs_.remove(name_, err);
  // One that cannot be removed is emptied: an empty one is of an operation
  // that never began, which the next one removes.
  std::string ignored;
  if (!ok && h_ >= 0) fs_.truncate(h_, 0, &ignored);
  if (h_ >= 0) {
    fs_.close(h_, &ignored);
    h_ = -1;
  }
  return ok;
}

bool Rollback::keep_as(const std::string& name, int* h, int64_t* size,
                       std::string* err) {
  if (h_ < 0 || !fs_.rename(name_, name, err)) return false;
  *h = h_;
  *size = size_;
  h_ = -1;
  return true;
}

bool Rollback::append_to(int h, int64_t* size, std::string* err) {
  std::vector<char> buf(kPiece);
  FileBytes bytes(fs_, h_);
  for (int64_t at = 0; at < size_;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(size_ - at, kPiece));
    if (!read_exactly(bytes, at, buf.data(), want, err) ||
        !write_fully(fs_, h, *size + at, std::string_view(buf.data(), want),
                     err))
      return false;
    at += static_cast<int64_t>(want);
  }
  *size += size_;
  return true;
}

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
  RollbackFile read;
  if (!read_rollback(fs, h.get(), info.size, rollback, &read, err))
    return RollbackTrust::kUnreadable;
  return read.found == RollbackContent::kForeign ? RollbackTrust::kNotRollback
                                                 : RollbackTrust::kOurs;
}

std::vector<std::string> files_named(FileSystem& fs,
                                     const std::string& rollback) {
  std::vector<std::string> files;
  Handle h(fs, -1);
  FileInfo info;
  std::string err;
  RollbackFile read;
  if (open_rollback(fs, rollback, &h, &info, &err) != RollbackTrust::kOurs ||
      !read_rollback(fs, h.get(), info.size, rollback, &read, &err) ||
      read.found != RollbackContent::kWhole)
    return files;
  for (const RollbackEntry& e : read.entries) files.push_back(e.record.file);
  return files;
}

}  // namespace tkcfg
