// tkcfg remove: every module entry out of the module list, without asking
// for a line number; then `added` 0 saved. A second run finds nothing to
// do and succeeds as well.
#include "app/commands/commands.h"
#include "app/commands/messages.h"
#include "config/program_files.h"
#include "hostfiles/removal.h"

namespace tkcfg {

// It takes no operands (run_command refuses them) and no options.
int remove_command(const Options&, FileSystem& fs, CommandIo* io) {
  CommandSession cs(fs, io);
  if (!start_command_session(&cs)) return kExitFailed;
  // The list and the record (its `added`) change in one operation.
  Operation op(fs, kRollbackFileName);
  FileProblems problems;
  RemoveResult result = remove_module_entries(fs, op, &problems);
  // The entry may still stand: the module still counts as added.
  if (result == RemoveResult::kFailed) {
    tell(io, result, problems);
    return kExitFailed;
  }
  cs.s.config.added = 0;
  RecordBaseline after;
  if (!stage_command_save(&cs, op, &after)) return kExitFailed;
  if (!end_noting(operation_end(*io), op, &problems))
    result = RemoveResult::kFailed;
  tell(io, result, problems);
  if (result == RemoveResult::kFailed) return kExitFailed;
  cs.s.record_loaded = after;
  return kExitDone;
}

}  // namespace tkcfg
