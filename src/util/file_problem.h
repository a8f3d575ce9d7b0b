// What went wrong with a file in a step of the record or the host files:
// the steps hand these back as values, and each face of the program puts
// them into its own words (the menus' screens, the commands' lines for
// standard error). Plain data, so that the record and the host files,
// which never include each other, share one kind.
#ifndef TKCFG_UTIL_FILE_PROBLEM_H_
#define TKCFG_UTIL_FILE_PROBLEM_H_

#include <string>
#include <vector>

namespace tkcfg {

struct FileProblem {
  enum What {
    kRead,         // it could not be read
    kWrite,        // it could not be written; it is as it was
    kDelete,       // it could not be deleted
    kUnprotected,  // it was changed, but without a rollback file (reason:
                   // why none could be made): not safe against a kill
    kChanged,      // it changed since it was read; nothing was written
  };
  What what;
  std::string file;    // as found on disk
  std::string reason;  // the system's words; empty for kChanged
};

using FileProblems = std::vector<FileProblem>;

}  // namespace tkcfg

#endif  // TKCFG_UTIL_FILE_PROBLEM_H_
