// tkcfg remove: every module entry out of the module list, without asking
// for a line number; then `added` 0 saved. A second run finds nothing to
// do and succeeds as well.
#include "app/commands/commands.h"
#include "hostfiles/install.h"
#include "hostfiles/removal.h"
#include "hostfiles/reporting.h"
#include "util/product.h"

namespace tkcfg {

// It takes no operands (run_command refuses them) and no options.
int remove_command(const Options&, FileSystem& fs, CommandIo* io) {
  CommandSession cs(fs, io);
  if (!start_command_session(&cs)) return kExitFailed;
  const RemoveResult result =
      remove_module_entries(fs, reporting_to(cs.s.term));
  cs.con.flush();
  switch (result) {
    case RemoveResult::kFailed:
      // The entry may still stand: the module still counts as added.
      return kExitFailed;
    case RemoveResult::kNoList:
      note(io, std::string("there is no ") + kModuleListName +
                   "; nothing to remove");
      break;
    case RemoveResult::kNoEntry:
      note(io, std::string(kModuleListName) + " holds no entry of " +
                   kProductName + "; nothing to remove");
      break;
    case RemoveResult::kRemoved:
      break;
  }
  cs.s.config.added = 0;
  return save_command_session(&cs, io) ? kExitDone : kExitFailed;
}

}  // namespace tkcfg
