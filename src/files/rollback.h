// The rollback file that makes an operation all-or-nothing, even when the
// process is killed or the power fails half way: its format, its writing,
// its reading, and whether one found is one of the run's own.
//
// Before the first byte of any file of an operation changes, one rollback
// file is written for all of them, readable by its owner only: for each
// file its name, its old length, where the change begins, its new length,
// a checksum of what the file will hold from there, the old bytes the
// change writes over (or takes away), and the bytes it adds past the old
// end; the whole ends with a checksum of itself. It is synced, and its
// directory with it, before the first file changes (or is made), and
// removed once every file is synced: a start that finds it beside files
// that are all new removes it, so the removal needs no sync of its own.
// One found at start-up is from an operation that did not end
// (files/settling.h); the settling may add its own plan to it, so that a
// settling that is interrupted in turn goes on the same way.
//
// While an operation runs, it holds the rollback file's lock: a start
// that finds the lock held leaves the file to the operation.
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

// "dir/NAME.rollback" for "dir/NAME": where a change to a single file made
// outside an operation keeps its rollback file.
std::string rollback_name(const std::string& file);

// What an operation does to one file, as its rollback file records it.
struct RollbackRecord {
  std::string file;  // as the operation changed it: a link's target
  int64_t old_length = 0;
  int64_t first_change = 0;  // the offset of the first byte that changes
  int64_t kept_end = 0;      // the old bytes kept reach this far
  int64_t new_length = 0;
  uint64_t new_checksum = 0;  // of the new content from first_change to
                              // new_end()
  bool file_made = false;     // the file did not exist before
  bool file_removed = false;  // the operation removes the file
  // How many bytes the change adds past the old end.
  int64_t growth() const {
    return new_length > old_length ? new_length - old_length : 0;
  }
  // A change that keeps the length keeps only the range it changes; any
  // other keeps the old bytes to the old end.
  int64_t new_end() const {
    return new_length == old_length ? kept_end : new_length;
  }
};

// One file's part of a rollback file to be written: its record, its
// content as it is now (the old bytes are read from it), the bytes the
// change adds past the old end.
struct RollbackPart {
  RollbackRecord record;
  ByteSource* content = nullptr;
  std::string_view growth;
};

// The rollback file of one operation, open (and locked) while it runs.
class Rollback {
 public:
  explicit Rollback(FileSystem& fs) : fs_(fs) {}
  ~Rollback();
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;

  enum class Made {
    kMade,
    kThere,      // one was there already, of an interrupted operation that
                 // needs a look, or not one of ours (*err says which)
    kBusy,       // another operation holds it, for longer than a change
                 // waits
    kNotHere,    // none can be made here, for a lasting reason (no new
                 // file allowed, a full disk, a size limit: *err)
    kFailed,     // none could be made for a passing reason (too many open
                 // files, no memory, an interrupted call: *err)
    kUnreadable  // the old bytes could not be read from a file (*err)
  };
  // Makes the rollback file `name` for `parts`: created exclusively,
  // locked, written, synced, its directory synced. One that another
  // operation holds is waited for.
  Made create(const std::string& name, const std::vector<RollbackPart>& parts,
              std::string* err);
  // The old bytes of part `i`, read by their offset in its file.
  ByteSource& old_bytes(size_t i) { return old_[i]; }
  // Removes the rollback file (no sync: see above) and lets go of it.
  bool remove(std::string* err);
  // Gives the rollback file the name `name` in place of its removal, and
  // hands it over, open and locked, as *h, *size bytes long.
  bool keep_as(const std::string& name, int* h, int64_t* size,
               std::string* err);
  // Adds its bytes at the end (*size) of the file open as `h`.
  bool append_to(int h, int64_t* size, std::string* err);

 private:
  class OldBytes : public ByteSource {
   public:
    OldBytes(const Rollback& r, int64_t at, int64_t base, int64_t count)
        : r_(r), at_(at), base_(base), count_(count) {}
    int64_t read_at(int64_t offset, char* buf, size_t n,
                    std::string* err) override;

   private:
    const Rollback& r_;
    int64_t at_, base_, count_;
  };
  Made open_new(std::string* err);
  Made write_parts(const std::vector<RollbackPart>& parts, std::string* err);

  FileSystem& fs_;
  std::string name_;
  int h_ = -1;
  int64_t size_ = 0;
  std::vector<OldBytes> old_;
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

// The files the rollback file `rollback` names, when it is one of ours
// and whole; empty otherwise.
std::vector<std::string> files_named(FileSystem& fs,
                                     const std::string& rollback);

// What a rollback file holds, as read.
enum class RollbackContent {
  kWhole,    // a whole record
  kTorn,     // the start of one, cut short or not as written: of an
             // operation that never began
  kForeign,  // nothing this program writes
};

// One file's part of a rollback file, as read: where its old bytes and the
// bytes its change adds lie in the rollback file.
struct RollbackEntry {
  RollbackRecord record;
  int64_t old_at = 0;
  int64_t added_at = 0;
};

// What the settling decided for one file, kept in the rollback file: put
// back, with the bytes another program appended since (`appended_at` in
// the rollback file, `appended` of them) after the old content; or left
// for a look. A settling interrupted in turn is done again by this plan.
struct SettleStep {
  enum Action : uint32_t {
    kLeave = 0,    // it needs a look
    kRestore = 1,  // to be put back
    kDone = 2,     // put back already, while another file needs a look
  };
  Action action = kLeave;
  int64_t appended_at = 0;
  int64_t appended = 0;
};

struct RollbackFile {
  RollbackContent found = RollbackContent::kForeign;
  std::vector<RollbackEntry> entries;
  int64_t body_end = 0;  // where the settling's plan goes
  bool planned = false;  // the settling's plan is there, whole
  std::vector<SettleStep> plan;
};

// Reads the rollback file `rb`, open as `h`, `size` bytes long, and checks
// it against its own checksum. A rollback file of one file beside it, as
// earlier versions wrote, is read as one of one entry.
bool read_rollback(FileSystem& fs, int h, int64_t size, const std::string& rb,
                   RollbackFile* out, std::string* err);

// The same for the body that begins at `base`, one of several one after
// another (the undo record, files/undo_record.h): no plan follows it, and
// out->body_end is where the next begins.
bool read_rollback_at(FileSystem& fs, int h, int64_t base, int64_t size,
                      const std::string& rb, RollbackFile* out,
                      std::string* err);

// The settling's plan, `steps` (one for each entry), written after the
// body of the rollback file open as `h` and synced, with the appended bytes
// of each step read from `appended[i]`. On return each step's appended_at
// says where its bytes lie.
bool write_settle_plan(FileSystem& fs, int h, const RollbackFile& read,
                       std::vector<SettleStep>* steps,
                       const std::vector<ByteSource*>& appended,
                       std::string* err);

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
// The old bytes of an entry, by their offset in its file; the bytes the
// change adds past the old end; the appended bytes a plan's step keeps, by
// their offset past the old end.
RollbackSection old_bytes_of(FileSystem& fs, int h, const RollbackEntry& e);
RollbackSection added_bytes_of(FileSystem& fs, int h, const RollbackEntry& e);
RollbackSection appended_bytes_of(FileSystem& fs, int h, const RollbackEntry& e,
                                  const SettleStep& step);

// Removes the rollback file `rb` and syncs its directory.
bool remove_rollback(FileSystem& fs, const std::string& rb, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_ROLLBACK_H_
