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

// Whether `bytes` begin as a rollback file begins: a file cut short may
// hold only part of the mark.
bool begins_as_rollback(const char* bytes, size_t n) {
  return std::memcmp(bytes, kMagic, std::min(n, sizeof kMagic)) == 0;
}

// The lengths of the header against what a rollback file of `size` bytes
// holds, each compared before any is added: a file cut short holds less
// than they say; one that holds more, or lengths that no file can have,
// are none of ours.
RollbackContent lengths_fit(const RollbackRecord& r, int64_t size) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (r.old_length < 0 || r.new_length < 0 || r.first_change < 0 ||
      r.first_change > r.old_length || r.first_change > r.new_length)
    return RollbackContent::kForeign;
  const int64_t frame = kHeaderSize + kTrailerSize;
  const int64_t old_count = old_bytes_count(r);
  if (old_count > kMax - frame || r.growth() > kMax - frame - old_count)
    return RollbackContent::kForeign;
  const int64_t held = size - frame;  // size >= kHeaderSize here
  if (old_count > held || r.growth() > held - old_count)
    return RollbackContent::kTorn;
  return held - old_count == r.growth() ? RollbackContent::kWhole
                                        : RollbackContent::kForeign;
}

}  // namespace

bool read_rollback(FileSystem& fs, int h, int64_t size, RollbackRecord* r,
                   RollbackContent* found, std::string* err) {
  *found = RollbackContent::kForeign;
  FileBytes bytes(fs, h);
  char head[kHeaderSize];
  const size_t got = static_cast<size_t>(std::min<int64_t>(size, kHeaderSize));
  if (!read_exactly(bytes, 0, head, got, err)) return false;
  if (!begins_as_rollback(head, got)) return true;
  *found = RollbackContent::kTorn;
  if (size < kHeaderSize) return true;
  if (get_le(head + 4, 4) != kVersion) {
    *found = RollbackContent::kForeign;
    return true;
  }
  r->file_made = (get_le(head + 8, 4) & kFileMade) != 0;
  r->old_length = static_cast<int64_t>(get_le(head + 16, 8));
  r->first_change = static_cast<int64_t>(get_le(head + 24, 8));
  r->new_length = static_cast<int64_t>(get_le(head + 32, 8));
  r->new_checksum = get_le(head + 40, 8);
  *found = lengths_fit(*r, size);
  if (*found != RollbackContent::kWhole) return true;
  const int64_t body = size - kTrailerSize;
  uint64_t sum = 0;
  if (!checksum_of(bytes, 0, body, &sum, err)) return false;
  char trailer[kTrailerSize];
  if (!read_exactly(bytes, body, trailer, sizeof trailer, err)) return false;
  if (get_le(trailer, 8) != sum) *found = RollbackContent::kTorn;
  return true;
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

RollbackSection old_bytes_of(FileSystem& fs, int h, const RollbackRecord& r) {
  return RollbackSection(fs, h, kHeaderSize, r.first_change,
                         old_bytes_count(r));
}

RollbackSection added_bytes_of(FileSystem& fs, int h, const RollbackRecord& r) {
  return RollbackSection(fs, h, kHeaderSize + old_bytes_count(r), r.old_length,
                         r.growth());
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
  return old_bytes_of(r_.fs_, r_.h_, r_.record_).read_at(offset, buf, n, err);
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
  return remove_rollback(fs_, name_, err);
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
  RollbackRecord r;
  RollbackContent found = RollbackContent::kForeign;
  if (!read_rollback(fs, h.get(), info.size, &r, &found, err))
    return RollbackTrust::kUnreadable;
  return found == RollbackContent::kForeign ? RollbackTrust::kNotRollback
                                            : RollbackTrust::kOurs;
}

}  // namespace tkcfg
