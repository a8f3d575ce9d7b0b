// What `check` says of who the run acts as and who owns the program's
// files. A superuser's run acts as the game directory's owner, so a file
// that an earlier run left to root (or that another user owns) is one the
// game and this program may not be able to write.
#ifndef TKCFG_APP_COMMANDS_OWNERSHIP_FINDINGS_H_
#define TKCFG_APP_COMMANDS_OWNERSHIP_FINDINGS_H_

#include <string>
#include <vector>

#include "files/dir_snapshot.h"
#include "files/run_as_owner.h"
#include "platform/platform.h"

namespace tkcfg {

struct OwnershipFinding {
  std::string file;
  bool acting = false;  // whom the run acts as; else a file not the owner's
  std::string message;
};

// In a run that began as the superuser: whom it acts as, and each of the
// program's files (TKL-CFG.DAT, 3RDPARTY.DAT, LOGNOW.TXT, BAR.TXT and
// their rollback files) that does not belong to the directory's owner,
// with the chown that mends it. Looks at the files only (stat, found in
// `dir`), changes nothing.
std::vector<OwnershipFinding> ownership_findings(FileSystem& fs,
                                                 const DirSnapshot& dir,
                                                 const RunIdentity& identity);

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_OWNERSHIP_FINDINGS_H_
