// Taking over the settings of an old line-oriented VOVIVI.CFG at start-up:
// they go into the record, the record is saved, and the old file deleted so
// that the import happens once.
#ifndef TKCFG_CONFIG_LEGACY_H_
#define TKCFG_CONFIG_LEGACY_H_

#include <string>

#include "config/configrec.h"
#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "files/operation_end.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

extern const char kLegacyFileName[];  // "VOVIVI.CFG"

// What the import came to.
struct LegacyImport {
  enum Outcome {
    kNothing,      // no old file to read: none, or one that cannot be
                   // found or read, left for another start
    kImported,     // its settings are in the saved record; it is deleted
    kNotImported,  // the record could not be read or saved (problems); the
                   // old file stays for another start
    kNotDeleted,   // imported, but the old file could not be deleted
                   // (problems): it is imported again at the next start
  };
  Outcome outcome = kNothing;
  std::string name;  // the old file, as found on disk
  FileProblems problems;
};

// Imports the old file `fn` when there is one to read. Looked up in `dir`
// when given (files/dir_snapshot.h). The record's save and the old file's
// removal are one operation, ended by `end` (committed when empty).
LegacyImport read_in_cfg(FileSystem& fs, const std::string& fn,
                         configrec* config, const DirSnapshot* dir = nullptr,
                         const OperationEnd& end = {});

}  // namespace tkcfg

#endif  // TKCFG_CONFIG_LEGACY_H_
