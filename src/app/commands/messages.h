// What the commands say on standard error of what the steps came to: every
// word of it is in messages.cc. One line a problem, "tkcfg: " and lower
// case, naming the file and what to do; of a step that went well, only
// what a script must know, as a note (left out under --quiet): a record
// created, an old VOVIVI.CFG imported and deleted, an interrupted change
// settled, a change made without a rollback file.
#ifndef TKCFG_APP_COMMANDS_MESSAGES_H_
#define TKCFG_APP_COMMANDS_MESSAGES_H_

#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/installation.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "files/settling.h"
#include "hostfiles/removal.h"
#include "util/file_problem.h"

namespace tkcfg {

// A line for each problem; a change made without a rollback file as a note.
void tell(CommandIo* io, const FileProblems& problems);
// The settling of interrupted changes: a note for each file put right, a
// line for each that needs a look or could not be settled.
void tell(CommandIo* io, const std::vector<SettleOutcome>& settled);
// What the settling of one file came to, as its line or note says it (the
// mends of check --fix say the same); empty for kNothing.
std::string settled_text(const SettleOutcome& outcome);
// The import of an old VOVIVI.CFG.
void tell(CommandIo* io, const LegacyImport& import);
// The record's file created, or unreadable.
void tell(CommandIo* io, const RecordFound& found);
// A record this run may not write: nothing is changed.
void tell_unwritable(CommandIo* io, const std::string& name,
                     const std::string& why);
// The installation.
void tell(CommandIo* io, const Installation& installed);
// The removal of every entry.
void tell(CommandIo* io, RemoveResult result, const FileProblems& problems);

// What a dry run's start-up would do (app/commands/dry_run.h): settle the
// interrupted change to `files` that the rollback file `rollback` is
// from, take over an old VOVIVI.CFG, create the record `name`.
void tell_would_settle(CommandIo* io, const std::string& files,
                       const std::string& rollback);
void tell_would_import(CommandIo* io, const LegacyImport& import);
void tell_would_create(CommandIo* io, const std::string& name);
// The record `name` would change from `before` to `after` bytes where no
// line of its fields shows it.
void tell_record_unseen(CommandIo* io, const std::string& name, size_t before,
                        size_t after);

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_MESSAGES_H_
