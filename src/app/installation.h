// Installing the module into the host game, as key A and the `install`
// command do it: the record's flags decide, the host file steps do the
// work, and what came of it goes back to the face that asked, which says
// it (the menus on the screen, the commands on standard error).
#ifndef TKCFG_APP_INSTALLATION_H_
#define TKCFG_APP_INSTALLATION_H_

#include "config/configrec.h"
#include "files/operation.h"
#include "files/operation_end.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

enum class InstallOutcome {
  kNoHostDir,     // refused: the host directory was never entered
  kBadHostDir,    // refused: the host directory holds a control byte
  kAlreadyAdded,  // nothing appended
  kInstalled,     // the entry, the news and the conversation
  kEntryOnly,     // the entry, but the news or the conversation failed
  kFailed,        // the module list could not be read or written
};

struct Installation {
  InstallOutcome outcome = InstallOutcome::kFailed;
  // What went wrong, and the changes made without a rollback file, in the
  // order of the steps.
  FileProblems problems;
  int16_t added_before = 0;  // the record's flag before the steps
};

// The module entry, the news and the conversation refresh, in this order,
// staged in `op`: made when it commits (finish_install). `added` is set to
// 1 when the list holds the entry; a commit that fails sets it back.
Installation install_steps(FileSystem& fs, configrec* config, Operation& op);

// Ends `op` for the installation staged in it by `end` (commits it when
// empty): a failure makes it kFailed, with `added` as it was before the
// steps. Whether it ended.
bool finish_install(Operation& op, Installation* installed, configrec* config,
                    const OperationEnd& end = {});

// The installation as key A makes it: an operation of its own.
Installation install_now(FileSystem& fs, configrec* config);

}  // namespace tkcfg

#endif  // TKCFG_APP_INSTALLATION_H_
