// The rollback file that makes a change to a file all-or-nothing, even
// when the process is killed or the power fails half way: its format, its
// writing, its reading, and whether one found is one of the run's own.
//
// Before the first byte of a file changes, "NAME.rollback" is written
// beside it, readable by its owner only: the old length, where the change
// begins, the new length, a checksum of what the file will hold from there
// on, the old bytes from there to the old end, and the bytes the change
// adds past the old end; it ends with a checksum of itself. It is synced,
// and the directory with it, before the change begins, and removed once
// the changed file is synced. A rollback file found at start-up is from a
// change that did not end (files/settling.h).
#ifndef TKCFG_FILES_ROLLBACK_H_
#define TKCFG_FILES_ROLLBACK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_source.h"
#include "files/handle.h"
#include "platform/platform.h"

namespace tkcfg {

// "dir/NAME.rollback" for "dir/NAME".
std::string rollback_name(const std::string& file);

// What a change does to a file, as its rollback file records it.
struct RollbackRecord {
  int64_t old_length = 0;
  int64_t first_change = 0;  // the offset of the first byte that changes
  int64_t new_length = 0;
  uint64_t new_checksum = 0;  // of the new content from first_change on
  bool file_made = false;     // the file did not exist before the change
  // How many bytes the change adds past the old end.
  int64_t growth() const {
    return new_length > old_length ? new_length - old_length : 0;
  }
};

// The rollback file of one change, open while the change is made.
class Rollback {
 public:
  explicit Rollback(FileSystem& fs) : fs_(fs) {}
  ~Rollback();
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;

  enum class Made {
    kMade,
    kThere,      // one was there already, of an interrupted change that
                 // needs a look, or not one of ours (*err says which): the
                 // file must not change before it has had one
    kNotHere,    // none can be made here, for a lasting reason (no new
                 // file allowed, a full disk, a size limit: *err)
    kFailed,     // none could be made for a passing reason (too many open
                 // files, no memory, an interrupted call: *err)
    kUnreadable  // the old bytes could not be read from the file (*err)
  };
  // Makes the rollback file of `file`, open as `content`, for `record`:
  // the old bytes are read from `content`, `growth` holds the bytes the
  // change adds past the old end. Created exclusively, synced, its
  // directory synced.
  Made create(const std::string& file, const RollbackRecord& record,
              ByteSource& content, std::string_view growth, std::string* err);
  // The old bytes, read by their offset in the file.
  ByteSource& old_bytes() { return old_; }
  // Removes the rollback file and syncs the directory: the change stands.
  bool remove(std::string* err);

 private:
  class OldBytes : public ByteSource {
   public:
    explicit OldBytes(const Rollback& r) : r_(r) {}
    int64_t read_at(int64_t offset, char* buf, size_t n,
                    std::string* err) override;

   private:
    const Rollback& r_;
  };

  FileSystem& fs_;
  std::string name_;
  int h_ = -1;
  RollbackRecord record_;
  OldBytes old_{*this};
};

// Whether a file under a rollback file's name is one that this program
// made, and so may be applied or removed. Anyone who may write the
// directory can put one there, with a right checksum: only a regular file
// with one link, of the user the run acts as, that no other user has
// permission bits on, and that begins as a rollback file begins, is ours.
enum class RollbackTrust {
  kMissing,       // there is none
  kOurs,          // one of ours
  kAnotherUsers,  // it belongs to another user
  kLink,          // a symbolic link in its place (never followed)
  kNotPrivate,    // group or others have permission bits on it
  kMoreLinks,     // it has other hard links
  kNotRegular,    // a directory, FIFO, socket or device
  kNotRollback,   // it does not hold what a rollback file holds
  kUnreadable     // it could not be looked at (*err)
};

// Why a rollback file that is not ours is left as it is, e.g. "it belongs
// to another user"; empty for kMissing and kOurs.
std::string untrusted_reason(RollbackTrust trust);
// "NAME.rollback was left as it is: REASON".
std::string untrusted_text(const std::string& rollback, RollbackTrust trust);

// Looks at the rollback file `rollback`, by the name as it stands (a link
// there is not followed), and at its beginning.
RollbackTrust rollback_trust(FileSystem& fs, const std::string& rollback,
                             std::string* err);

// What a rollback file holds, as read.
enum class RollbackContent {
  kWhole,    // a whole record
  kTorn,     // the start of one, cut short or not as written: of a change
             // that never began
  kForeign,  // nothing this program writes
};

// Reads the rollback file open as `h`, `size` bytes long, into *r and
// checks it against its own checksum: *found.
bool read_rollback(FileSystem& fs, int h, int64_t size, RollbackRecord* r,
                   RollbackContent* found, std::string* err);

// Opens the rollback file `rb` without following a link in its place, and
// judges it by what the open handle is (*info): a name looked at before
// the open could be another file by then. *h holds it when it is ours.
RollbackTrust open_rollback(FileSystem& fs, const std::string& rb, Handle* h,
                            FileInfo* info, std::string* err);

// Bytes of the rollback file open as `h` from `at` on, read as if they
// stood at `base` of another content, `count` of them.
class RollbackSection : public ByteSource {
 public:
  RollbackSection(FileSystem& fs, int h, int64_t at, int64_t base,
                  int64_t count)
      : fs_(fs), h_(h), at_(at), base_(base), count_(count) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override;

 private:
  FileSystem& fs_;
  int h_;
  int64_t at_, base_, count_;
};
// The old bytes of the rollback file open as `h`, for `r`, by their offset
// in the file; and the bytes the change adds past the old end.
RollbackSection old_bytes_of(FileSystem& fs, int h, const RollbackRecord& r);
RollbackSection added_bytes_of(FileSystem& fs, int h, const RollbackRecord& r);

// Removes the rollback file `rb` and syncs its directory.
bool remove_rollback(FileSystem& fs, const std::string& rb, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_ROLLBACK_H_
