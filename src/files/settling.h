// What an interrupted change left behind, settled before anything reads
// the files: a rollback file found at start-up (files/rollback.h) is from
// a change that did not end. Settling puts the file back, lets the change
// stand, or tells the caller when it cannot tell what happened.
//
// The file layer knows no file of the program: the caller names the files
// to settle.
#ifndef TKCFG_FILES_SETTLING_H_
#define TKCFG_FILES_SETTLING_H_

#include <string>
#include <vector>

#include "files/dir_snapshot.h"
#include "platform/platform.h"

namespace tkcfg {

// What the settling of one file did.
enum class Settled {
  kNothing,    // no rollback file
  kFinished,   // the file was old or new; the rollback file is gone
  kUndone,     // the old content was put back; the rollback file is gone
  kNeedsLook,  // the file changed after the interruption; both stay
  kUntrusted,  // the rollback file is not one of ours (*err says why): it
               // is neither applied nor removed, and the file not changed
  kNotSettled  // the file could not be examined or changed (*err)
};

// Settles the file `name` (as found on disk) under its lock, if a rollback
// file of it is there: the one beside the file the lock holds, found from
// the same place as the file, never by a second look at the name.
Settled settle_file(FileSystem& fs, const std::string& name, std::string* err);

// A file of `files`, found in `dir` as DOS finds names, and where the rollback
// file of a change to it lies: beside the file, or beside a link's target.
struct RollbackPlace {
  std::string name;
  std::string rollback;
};
std::vector<RollbackPlace> rollback_places(
    FileSystem& fs, const DirSnapshot& dir,
    const std::vector<std::string>& files);

// What settling one file came to.
struct SettleOutcome {
  std::string name;      // the file, as found on disk
  std::string rollback;  // its rollback file
  Settled result = Settled::kNothing;
  std::string err;  // why it could not be settled
};

// Settles every file of `files` (rollback_places) that has a rollback
// file, each under the file's lock, and says how each went.
std::vector<SettleOutcome> settle_all(FileSystem& fs, const DirSnapshot& dir,
                                      const std::vector<std::string>& files);

}  // namespace tkcfg

#endif  // TKCFG_FILES_SETTLING_H_
