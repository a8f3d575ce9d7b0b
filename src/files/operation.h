// One operation of the program -- an installation, a removal, an import,
// a save -- made all-or-nothing over every file it changes: the files are
// held under their locks while their changes are found, then one rollback
// file (files/rollback.h) is written for all of them before the first
// changes, each file is changed and synced in turn, and the rollback file
// goes. A file the operation makes is made only once the rollback file
// that names it is whole. Should a write fail, every file is put back.
//
// The file layer knows no file of the program: the caller names the
// rollback file.
#ifndef TKCFG_FILES_OPERATION_H_
#define TKCFG_FILES_OPERATION_H_

#include <memory>
#include <string>
#include <vector>

#include "files/change_plan.h"
#include "files/locked_file.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

class Operation {
 public:
  Operation(FileSystem& fs, std::string rollback);
  // Not committed: nothing was changed; every lock goes.
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Opens `path` for the operation and locks it, under the rules of
  // LockedFile::open; a missing file is made only by commit(). The same
  // file held again is the one held already. nullptr on failure (*err).
  LockedFile* hold(const std::string& path, std::string* err);
  // Takes in a file held outside the operation (a change of its own).
  void adopt(LockedFile* file);

  // Called by LockedFile::change() on a held file: its change, to be made
  // at commit(). A file is changed once in an operation.
  bool stage(LockedFile* file, ChangePlan plan, ContentProducer produce,
             std::string* err);
  // The held file `file` is to be removed at commit().
  bool stage_removal(LockedFile* file, std::string* err);

  // Whether any change is staged.
  bool empty() const { return changes_.empty(); }
  // The files staged to change, as found, in order.
  std::vector<std::string> changed_files() const;

  // What each staged change would make of its file, for a look before it
  // is made: the content as it is and as it would be, whole. Nothing is
  // written; the files stay held until the operation goes.
  struct Preview {
    enum Action { kCreate, kChange, kRemove };
    std::string file;  // as found
    Action action = kChange;
    std::string before, after;
  };
  bool preview(std::vector<Preview>* out, std::string* err);

  // Makes every staged change, then lets go of the files. On failure the
  // files are as they were (or the next start puts them back, which *err
  // then says), and *failed names the file that failed (or the rollback
  // file).
  bool commit(std::string* failed, std::string* err);

  // Why the last commit went without a rollback file (a lasting reason:
  // no new file allowed here, a full disk, a size limit); empty when it had
  // one. Such an operation is not safe against a kill.
  const std::string& unprotected() const { return unprotected_; }

 private:
  struct Change {
    LockedFile* file = nullptr;
    ChangePlan plan;
    ContentProducer produce;
    bool removal = false;
    std::string in_memory;  // the old bytes, where no rollback file is
  };
  bool write_all(std::vector<ByteSource*>& saved, bool journaled, size_t* done,
                 WritePass* last, std::string* failed, std::string* err);
  bool write_one(Change& c, ByteSource& saved, bool journaled, WritePass* pass,
                 std::string* err);
  // Makes the rollback file, or keeps the old bytes in memory where none
  // can be made for a lasting reason: *saved gets each change's old bytes.
  bool keep_old_bytes(Rollback* rollback, std::vector<ByteSource*>* saved,
                      std::vector<MemoryBytes>* memory, bool* journaled,
                      std::string* failed, std::string* err);
  // Lets go of the files once the operation stands; a close that fails
  // is reported (the data may not have reached the file).
  bool close_all(std::string* failed, std::string* err);
  bool keep_in_memory(std::vector<ByteSource*>* saved,
                      std::vector<MemoryBytes>* memory, std::string* err);
  // Puts back changes [0, done] (the last as far as `last` reached).
  bool undo(const std::vector<ByteSource*>& saved, size_t done,
            const WritePass& last, std::string* err);
  void release();

  FileSystem& fs_;
  std::string rollback_;
  std::vector<std::unique_ptr<LockedFile>> owned_;
  std::vector<LockedFile*> held_;
  std::vector<Change> changes_;
  std::string unprotected_;
  bool unsure_ = false;  // a failure left a file the next start must judge
};

// Commits `op`: a failure is added to *problems as a write of the file
// that failed, and a commit made without a rollback file as a notice for
// each file it changed.
bool commit_noting(Operation& op, FileProblems* problems);

}  // namespace tkcfg

#endif  // TKCFG_FILES_OPERATION_H_
