// --dry-run: a command that changes files, run on the files as its
// operations would leave them (files/preview_fs.h). It checks and plans
// everything as it would, holding its files as it would, and writes
// nothing; what it would change is its output.
#ifndef TKCFG_APP_COMMANDS_DRY_RUN_H_
#define TKCFG_APP_COMMANDS_DRY_RUN_H_

#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "files/dir_snapshot.h"
#include "files/operation.h"
#include "platform/platform.h"

namespace tkcfg {

// Runs `command` as a dry run (--dry-run): on the files as its operations
// would leave them, its output what they would change.
int dry_run(const CommandEntry& command, const Options& options, FileSystem& fs,
            CommandIo* io);

// What the settling would make of the rollback file `rollback` of an
// interrupted change to `files`, as a dry run says it: settled (the diff
// shows the files as they are now), or, when it is not the program's, left
// as it is, in the words of the run.
void tell_waiting_rollback(FileSystem& fs, CommandIo* io,
                           const std::string& files,
                           const std::string& rollback);

// The start-up of a dry run: start_up's steps, each said as what it would
// do, on standard error. The rollback file of an interrupted change is
// named, not settled (the diff shows the files as they are now); an old
// VOVIVI.CFG is taken over into the files the command then reads, and
// shows in the diff; a missing record is not made. Its files are found in
// `listed`, the directory as the caller just listed it.
void preview_start_up(CommandSession* cs, const DirSnapshot& listed);

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_DRY_RUN_H_
