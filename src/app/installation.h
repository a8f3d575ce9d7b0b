// Installing the module into the host game, as key A and the `install`
// command do it: the record's flags decide, the host file steps do the
// work, and the outcome is told on the session's screen (for a command,
// standard error).
#ifndef TKCFG_APP_INSTALLATION_H_
#define TKCFG_APP_INSTALLATION_H_

#include "config/configrec.h"
#include "files/found_file.h"
#include "platform/platform.h"
#include "screen/term.h"

namespace tkcfg {

enum class InstallOutcome {
  kNoHostDir,     // refused: the host directory was never entered
  kBadHostDir,    // refused: the host directory holds a control byte
  kAlreadyAdded,  // nothing appended
  kInstalled,     // the entry, the news and the conversation
  kEntryOnly,     // the entry, but the news or the conversation failed
  kFailed,        // the module list could not be read or written
};

// The module entry, the news and the conversation refresh in this order;
// `added` set to 1 once the list holds the entry. Failures go to `report`
// as they happen.
InstallOutcome install_steps(FileSystem& fs, configrec* config,
                             const FailureReport& report);

// The message of an outcome that has one, and its pause.
void tell_install_outcome(Term& t, InstallOutcome outcome);

// Main menu key A.
void install_module(Term& t, FileSystem& fs, configrec* config);

}  // namespace tkcfg

#endif  // TKCFG_APP_INSTALLATION_H_
