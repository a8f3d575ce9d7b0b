// A file held for a change: the host game, the module's game and other
// copies of this program read and write the same files at the same time,
// so every read that a change is based on, and the change itself, happen
// under one lock on the whole file.
//
// A change keeps what the file is: its owner, group, permission bits, its
// other hard links, and a symbolic link that leads to it. A file the
// process may not write is never changed.
#ifndef TKCFG_FILES_LOCKED_FILE_H_
#define TKCFG_FILES_LOCKED_FILE_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tkcfg {

// A new content handed over piece by piece, so that a big one need not be
// held whole: the producer calls the writer with each piece in turn and
// stops when it returns false.
using ContentWriter = std::function<bool(std::string_view piece)>;
using ContentProducer = std::function<bool(const ContentWriter& write)>;

// How long a change waits for another program to let go of a file.
constexpr int kLockWaitMs = 5000;

// Why a superuser's run neither reads nor changes a file with other hard
// links that neither its own user nor the game directory's owner owns:
// another name of it may be anywhere on its file system, made by another
// user to steer the run at any file of the system (to write it, or to copy
// it where that user can read it).
constexpr char kForeignHardLink[] =
    "it has other hard links and belongs to another user";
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

  // The file's whole content as it is now, read once under the lock and
  // not copied: *data is valid until the file is changed or closed.
  bool read(std::string_view* data, std::string* err);

  // The last `n` bytes of the file as it is now (all of a shorter one).
  bool read_end(size_t n, std::string* end, std::string* err);

  // Whether the file's whole content is `expected`: *same. Read in pieces,
  // so that the content is not held a second time.
  bool holds(std::string_view expected, bool* same, std::string* err);

  // Appends at the end of the file as it is now, writing over a final
  // Ctrl-Z. On failure the file is put back as it was.
  bool append(std::string_view text, std::string* err);

  // Replaces the whole content. Through a temporary file renamed over the
  // old one when that keeps the file as it was (the new file gets its
  // owner, group and mode, it has no other hard link, a new file can be
  // made beside it); otherwise in place, with the old bytes written back
  // should a write fail, and a terminating signal held off until the file
  // is whole. Temporary files of this program's naming that a killed run
  // left beside the file are removed first.
  bool replace(std::string_view content, std::string* err);
  // The same with the content as `produce` writes it.
  bool replace_with(const ContentProducer& produce, std::string* err);

  // Writes `bytes` over the start of the file in place, keeping what
  // follows them, and syncs. On failure the old bytes are written back.
  bool overwrite_start(std::string_view bytes, std::string* err);

  // Releases the lock. A close that fails is reported: the data may not
  // have reached the file.
  bool close(std::string* err);

 private:
  // One try of open(): *replaced when the name led elsewhere by the time
  // the lock was held, and a new try may succeed. Its steps in order:
  bool open_once(const std::string& path, bool* replaced, std::string* err);
  bool resolve(const std::string& path, std::string* err);
  bool open_handle(std::string* err);
  bool check_rights(std::string* err);
  bool lock_handle(std::string* err);
  bool still_named(const std::string& path, bool* replaced, std::string* err);
  bool load_old(std::string* err);
  bool write_in_place(const ContentProducer& produce, bool keep_tail,
                      std::string* err);
  // -1: no temporary file can be made; the rewrite goes in place.
  int make_temporary(std::string* tmp, std::string* err);
  void remove_stale_temporaries();
  // A failed change to a file that open() created takes the file away.
  bool give_up();

  FileSystem& fs_;
  int h_ = -1;
  std::string target_;
  FileInfo info_;
  bool existed_ = false;
  bool old_loaded_ = false;
  std::string old_;  // the content as read under the lock
};

}  // namespace tkcfg

#endif  // TKCFG_FILES_LOCKED_FILE_H_
