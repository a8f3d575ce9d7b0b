// A file held for a change: the host game, the module's game and other
// copies of this program read and write the same files at the same time,
// so every read that a change is based on, and the change itself, happen
// under one lock on the whole file.
//
// Every change is made in the file itself, from its first changed byte,
// and is synced before the lock goes: the file keeps its owner, group,
// permission bits, hard links and the links that lead to it, and a program
// that holds it open writes into the same file afterwards. A rollback file
// (files/rollback.h) written before it begins makes the change
// all-or-nothing -- with the changes to the other files of the same
// operation (files/operation.h) -- and where none can be made, the old
// bytes are held in memory to be put back should a write fail. A file the
// process may not write is never changed.
#ifndef TKCFG_FILES_LOCKED_FILE_H_
#define TKCFG_FILES_LOCKED_FILE_H_

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "files/byte_source.h"
#include "files/change_plan.h"
#include "files/found_file.h"
#include "files/rollback.h"
#include "platform/platform.h"

namespace tkcfg {

class Operation;

// How long a change waits for another program to let go of a file.
constexpr int kLockWaitMs = 5000;

// Whether a superuser's run must refuse the file (kForeignHardLink).
bool is_foreign_hard_link(FileSystem& fs, const FileInfo& info);

class LockedFile {
 public:
  explicit LockedFile(FileSystem& fs) : fs_(fs) {}
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Opens `path` for reading and writing, at the end of its symbolic links,
  // and locks it; a missing file is created empty (a failed change removes
  // it again). Refused, with the reason in *err: a directory or other
  // non-file (never waited on), a file the process may not write, and in a
  // superuser's run a symbolic link of another user on the way (such a
  // link can be planted to steer the write at any file of the system) or a
  // file with other hard links that neither the process's user nor the
  // owner of the game directory owns; and a file that another program
  // keeps locked for kLockWaitMs.
  bool open(const std::string& path, std::string* err);

  // What a change would meet at the existing file `path` now.
  enum class Probe {
    kChangeable,
    kReadOnly,  // the process may not write it (*err: the system's reason)
    kBusy,      // another program holds its lock
    kRefused    // open() refuses it otherwise (*err)
  };
  // Takes the steps of open() -- the links, the open of the file as it
  // is, the rights, the lock (not waited for) -- and lets go again: a
  // check that asks this cannot disagree with what a change refuses.
  // Never makes the file.
  Probe probe(const std::string& path, std::string* err);

  // Where open() found the file, at the end of its links: what is beside
  // it is beside the file the lock holds.
  const std::string& target() const { return target_; }

  // The file's content under the lock, up to the length it had when the
  // lock was taken (or that the last change here left): bytes that a
  // program without the lock appends meanwhile are not part of it.
  ByteSource& content() { return content_; }
  // That length; -1 with *err.
  int64_t size(std::string* err);

  // The last `n` bytes of the content (all of a shorter one).
  bool read_end(size_t n, std::string* end, std::string* err);

  // Appends at the end of the file as it is now, writing over a final
  // Ctrl-Z.
  bool append(std::string_view text, std::string* err);

  // Changes the content from offset `from` on to what `produce` writes;
  // with `keep_tail`, the old bytes past the end of what it writes stay.
  // Nothing is written before the first byte that differs, and nothing at
  // all when none does. A file held for an operation is changed when the
  // operation commits; any other is changed now, with a rollback file of
  // its own beside it. On failure the file is as it was.
  bool change(int64_t from, const ContentProducer& produce, bool keep_tail,
              std::string* err);
  // The whole content becomes `content`.
  bool replace(std::string_view content, std::string* err);
  // `bytes` go over the start of the file, keeping what follows them.
  bool overwrite_start(std::string_view bytes, std::string* err);
  // A file held for an operation: removed when it commits.
  bool remove_at_commit(std::string* err);

  // Opens `path` as open() does, but a missing file is not made (absent():
  // its content is empty); make_now() makes it, once an operation's
  // rollback file that names it is whole.
  bool hold(const std::string& path, std::string* err);
  bool absent() const { return absent_; }
  // Makes the missing file held, empty, and locks it; one that another
  // program made meanwhile is not this change's to fill
  // (kChangedMeanwhile).
  bool make_now(std::string* err);
  // Whether the file was there before this object opened (or made) it.
  bool existed() const { return existed_; }
  // The open file, for the operation that writes it; -1 while absent.
  int handle() const { return h_; }

  // Why the last change had to go without a rollback file (a lasting
  // reason: no new file allowed here, a full disk, a size limit); empty
  // when it had one. Such a change is not safe against a kill.
  const std::string& unprotected() const { return unprotected_; }

  // Releases the lock. A close that fails is reported: the data may not
  // have reached the file.
  bool close(std::string* err);

 private:
  friend class Operation;
  // After a change the operation made: the content's new length, and the
  // unprotected notice.
  void changed(int64_t length, const std::string& unprotected) {
    length_ = length;
    unprotected_ = unprotected;
  }
  // A file this object made goes again on give_up(); one the change has
  // made that must stay for the next start does not.
  void keep_made() { existed_ = true; }

  // One try of open(): *replaced when the name led elsewhere by the time
  // the lock was held, and a new try may succeed. Its steps in order:
  bool open_once(const std::string& path, bool make, bool* replaced,
                 std::string* err);
  bool resolve(const std::string& path, std::string* err);
  bool open_handle(bool make, std::string* err);
  bool open_loop(const std::string& path, bool make, std::string* err);
  bool check_rights(std::string* err);
  bool lock_handle(std::string* err);
  bool still_named(const std::string& path, bool* replaced, std::string* err);
  // Whether `path`, walked again, leads to `target_`.
  bool leads_to_target(const std::string& path);
  // A failed change to a file that open() created takes the file away.
  bool give_up();

  FileSystem& fs_;
  int h_ = -1;
  std::string target_;
  FileInfo info_;
  bool walked_ = false;  // the name went through links or directories
  int64_t length_ = 0;   // the length under the lock
  std::string unprotected_;
  bool existed_ = false;
  bool absent_ = false;  // held for an operation, not there yet
  Operation* op_ = nullptr;
  class Content : public ByteSource {
   public:
    explicit Content(const LockedFile& f) : f_(f) {}
    int64_t read_at(int64_t offset, char* buf, size_t n,
                    std::string* err) override {
      // Past the length, a read of nothing: it still asks the system, and
      // so fails where the file cannot be read.
      if (f_.h_ < 0) return 0;  // not made yet: empty
      const int64_t left = std::max<int64_t>(0, f_.length_ - offset);
      n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left));
      return f_.fs_.read_at(f_.h_, offset, buf, n, err);
    }

   private:
    const LockedFile& f_;
  };
  Content content_{*this};
};

}  // namespace tkcfg

#endif  // TKCFG_FILES_LOCKED_FILE_H_
