// tkcfg undo: the last run that changed files taken back, every file it
// changed as it was before; itself the last run then, so a second undo
// makes the change again.
#include "app/commands/commands.h"
#include "app/commands/messages.h"
#include "config/program_files.h"
#include "files/operation.h"
#include "files/undo_record.h"

namespace tkcfg {

namespace {

// What keeps the record from being taken back, for standard error.
std::string refusal(const UndoFound& found) {
  switch (found.outcome) {
    case UndoFound::kNone:
      return std::string(
                 "there is nothing to undo: no run that changed "
                 "files left ") +
             kUndoFileName;
    case UndoFound::kUntrusted:
      return found.file + " was left as it is: " + found.err +
             "; it is never applied: look at it and remove it";
    case UndoFound::kNotWhole:
      return found.file +
             " is cut short; the last run cannot be taken back: remove it";
    case UndoFound::kChanged:
      return found.file +
             " changed since the run that undo would take back; nothing was "
             "changed";
    case UndoFound::kFailed:
      return "cannot undo: " + found.file + ": " + found.err +
             "; nothing was changed";
    case UndoFound::kReady:
      break;
  }
  return std::string();
}

}  // namespace

// It takes no operands (run_command refuses them); --dry-run shows what
// it would put back.
int undo_command(const Options&, FileSystem& fs, CommandIo* io) {
  CommandSession cs(fs, io);
  cs.s.import_legacy = false;
  if (!start_command_session(&cs)) return kExitFailed;
  Undo undo(fs);
  UndoFound found = undo.open(kUndoFileName);
  Operation op(fs, kRollbackFileName);
  if (found.outcome == UndoFound::kReady) found = undo.stage(op);
  if (found.outcome != UndoFound::kReady) {
    message(io, refusal(found));
    return kExitFailed;
  }
  FileProblems problems;
  const bool done = end_noting(operation_end(*io), op, &problems);
  tell(io, problems);
  if (!done) return kExitFailed;
  std::string files;
  for (const std::string& f : found.files)
    files += (files.empty() ? "" : ", ") + f;
  if (io->preview)
    note(io, "the last run that changed files would be taken back: " + files +
                 " as before it");
  else
    note(io, "the last run that changed files was taken back: " + files +
                 " as before it; `tkcfg undo` again makes its change again");
  return kExitDone;
}

}  // namespace tkcfg
