// The rollback file that makes a change to one of the program's files
// all-or-nothing, even when the process is killed or the power fails half
// way, and the settling of what an interrupted change left behind.
//
// Before the first byte of a file changes, "NAME.rollback" is written
// beside it: the old length, where the change begins, the new length, a
// checksum of what the file will hold from there on, and the old bytes
// from there to the old end; it is synced, and the directory with it,
// before the change begins, and removed once the changed file is synced.
// A rollback file found at start-up is from a change that did not end:
// settling puts the file back, or tells the operator when it cannot tell.
#ifndef TKCFG_FILES_ROLLBACK_H_
#define TKCFG_FILES_ROLLBACK_H_

#include <string>

#include "platform/platform.h"
#include "term/term.h"

namespace tkcfg {

// "dir/NAME.rollback" for "dir/NAME".
std::string rollback_name(const std::string& file);

// Settles every file of the program (TKL-CFG.DAT, 3RDPARTY.DAT,
// LOGNOW.TXT, BAR.TXT, found as DOS finds names) that has a rollback file,
// each under the file's lock. Every run calls it first, before anything
// reads those files. What the operator must know is shown, with the pause
// prompt. Returns false when some file could not be settled or needs a
// look (its rollback file then stays).
bool settle_changes(Term& t, FileSystem& fs);

}  // namespace tkcfg

#endif  // TKCFG_FILES_ROLLBACK_H_
