// What an interrupted operation left behind, settled before anything
// reads the files: a rollback file found at start-up (files/rollback.h) is
// from an operation that did not end. When every file it names is new,
// the operation stands; else every file is put back to its old content,
// with the bytes another program appended since kept at its end, and a
// file the operation made goes again when that leaves it empty. A file
// that holds what no step of the operation leaves needs a look: it and the
// rollback file stay, and the others are put back all the same.
//
// The file layer knows no file of the program: the caller names the
// rollback file and the files.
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

// What settling one file came to.
struct SettleOutcome {
  std::string name;      // the file, as the operation named it
  std::string rollback;  // the rollback file
  Settled result = Settled::kNothing;
  std::string err;  // why it could not be settled
};

// Settles the rollback file `rollback`, each file it names under its lock,
// and says how each went (one outcome naming the rollback file itself when
// it names none that can be told: not ours, not whole).
std::vector<SettleOutcome> settle_rollback(FileSystem& fs,
                                           const std::string& rollback);

// Settles the rollback file of a change to the file `name` alone, beside
// the file (at the end of its links): how it went for that file.
Settled settle_file(FileSystem& fs, const std::string& name, std::string* err);

// A file of `files`, found in `dir` as DOS finds names, and where the
// rollback file of a change to it alone lies: beside the file, or beside a
// link's target.
struct RollbackPlace {
  std::string name;
  std::string rollback;
};
std::vector<RollbackPlace> rollback_places(
    FileSystem& fs, const DirSnapshot& dir,
    const std::vector<std::string>& files);

// Settles the operations' rollback file `rollback`, then the rollback file
// of each of `files` (rollback_places) that has one.
std::vector<SettleOutcome> settle_all(FileSystem& fs, const DirSnapshot& dir,
                                      const std::string& rollback,
                                      const std::vector<std::string>& files);

}  // namespace tkcfg

#endif  // TKCFG_FILES_SETTLING_H_
