// tkcfg install: what key A does, without screens.
#include "TKCFG/commands.h"
#include "TKCFG/installation.h"
#include "hostfiles/reporting.h"

namespace tkcfg {

// It takes no operands (run_command refuses them) and no options.
int install_command(const Options&, FileSystem& fs, CommandIo* io) {
  CommandSession cs(fs, io);
  if (!start_command_session(&cs)) return kExitFailed;
  Term& t = cs.s.term;
  const InstallOutcome outcome =
      install_steps(fs, &cs.s.config, reporting_to(t));
  tell_install_outcome(t, outcome);
  cs.con.flush();
  // What the steps changed of the record (`added`) is saved, as Quit does.
  const bool saved = save_command_session(&cs, io);
  switch (outcome) {
    case InstallOutcome::kInstalled:
    case InstallOutcome::kAlreadyAdded:
      return saved ? kExitDone : kExitFailed;
    case InstallOutcome::kNoHostDir:
    case InstallOutcome::kBadHostDir:
    case InstallOutcome::kEntryOnly:
    case InstallOutcome::kFailed:
      break;
  }
  return kExitFailed;
}

}  // namespace tkcfg
