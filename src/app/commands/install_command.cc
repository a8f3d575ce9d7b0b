// tkcfg install: what key A does, without screens.
#include "app/commands/commands.h"
#include "app/commands/messages.h"
#include "app/installation.h"
#include "app/settings.h"
#include "config/program_files.h"
#include "hostfiles/install.h"

namespace tkcfg {

namespace {

// Whether the record's host directory makes a command line the game can
// run; when not, the command is refused with the `set` command to run. A
// directory never entered is the installation's own refusal.
bool entry_can_be_formed(const configrec& c, CommandIo* io) {
  const std::string dir = field_text(c.lord_dir);
  const DirFault fault = host_directory_fault(dir);
  if (c.add_path == 0 || fault == DirFault::kNone) return true;
  message(io, "the module's command line cannot be made: " +
                  directory_fault_text(*setting_named("lord_dir"), dir,
                                       text_for_command_line(*io, dir), fault));
  return false;
}

}  // namespace

// It takes no operands (run_command refuses them) and no options.
int install_command(const Options&, FileSystem& fs, CommandIo* io) {
  CommandSession cs(fs, io);
  if (!start_command_session(&cs)) return kExitFailed;
  if (!entry_can_be_formed(cs.s.config, io)) return kExitFailed;
  // The host files and the record (its `added`) change in one operation.
  Operation op(fs, kRollbackFileName);
  Installation installed = install_steps(fs, &cs.s.config, op);
  RecordBaseline after;
  if (!stage_command_save(&cs, op, &after)) return kExitFailed;
  const bool saved =
      finish_install(op, &installed, &cs.s.config, operation_end(*io));
  if (saved) cs.s.record_loaded = after;
  tell(io, installed);
  switch (installed.outcome) {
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
