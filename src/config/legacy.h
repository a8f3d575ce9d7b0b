// Taking over the settings of an old line-oriented VOVIVI.CFG at start-up:
// they go into the record, the record is saved, and the old file deleted so
// that the import happens once.
#ifndef TKCFG_CONFIG_LEGACY_H_
#define TKCFG_CONFIG_LEGACY_H_

#include <string>

#include "config/configrec.h"
#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "platform/platform.h"
#include "screen/term.h"

namespace tkcfg {

// Imports the old file `fn` when there is one to read; the operator is
// told when the record cannot be read or saved, or the old file deleted.
// Looked up in `dir` when given (files/dir_snapshot.h).
void read_in_cfg(Term& t, FileSystem& fs, const std::string& fn,
                 configrec* config, const DirSnapshot* dir = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_CONFIG_LEGACY_H_
