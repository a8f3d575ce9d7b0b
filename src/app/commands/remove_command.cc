// tkcfg remove: every module entry out of the module list, without asking
// for a line number; then `added` 0 saved. A second run finds nothing to
// do and succeeds as well.
#include "app/commands/commands.h"
#include "app/commands/messages.h"
#include "hostfiles/removal.h"

namespace tkcfg {

// It takes no operands (run_command refuses them) and no options.
int remove_command(const Options&, FileSystem& fs, CommandIo* io) {
  CommandSession cs(fs, io);
  if (!start_command_session(&cs)) return kExitFailed;
  FileProblems problems;
  const RemoveResult result = remove_module_entries(fs, &problems);
  tell(io, result, problems);
  // The entry may still stand: the module still counts as added.
  if (result == RemoveResult::kFailed) return kExitFailed;
  cs.s.config.added = 0;
  return save_command_session(&cs) ? kExitDone : kExitFailed;
}

}  // namespace tkcfg
