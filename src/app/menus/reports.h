// What the operator is told on the screen of what the steps came to: every
// word the menus say of a file, the start-up and the installation is in
// reports.cc. A failure is a red line naming the file and the system's
// reason, then the pause prompt.
#ifndef TKCFG_APP_MENUS_REPORTS_H_
#define TKCFG_APP_MENUS_REPORTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/installation.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "files/settling.h"
#include "hostfiles/removal.h"
#include "screen/term.h"
#include "util/file_problem.h"

namespace tkcfg {

// One red line and the pause for each problem, in order: "Could not read
// NAME: REASON", "Could not write ...", "Could not delete ...", "No
// rollback file could be made beside NAME (REASON); this change is not
// safe against a kill", "NAME changed since it was listed; nothing was
// removed".
void tell(Term& t, const FileProblems& problems);

// The settling of interrupted changes at start-up: what the operator must
// know, with the pause prompt.
void tell(Term& t, const std::vector<SettleOutcome>& settled);
// The import of an old VOVIVI.CFG: only what went wrong.
void tell(Term& t, const LegacyImport& import);
// The record's file made, or why it could not be made or read.
void tell(Term& t, const RecordFound& found);
// A record the run cannot save, said at start-up rather than at the end.
void tell_unwritable(Term& t, const std::string& name, const std::string& why);
// The installation of key A: what went wrong, then the message of an
// outcome that has one, and its pause.
void tell(Term& t, const Installation& installed);
// The removal of key U: what went wrong (an entry that is not the
// module's has its own screen, tell_not_the_entry).
void tell(Term& t, const Removal& removal);
// The line a removal named holds something else: it is shown as the file
// has it, its control bytes and colour codes as text.
void tell_not_the_entry(Term& t, int n, std::string_view line);

}  // namespace tkcfg

#endif  // TKCFG_APP_MENUS_REPORTS_H_
