// The start-up's settling of interrupted changes, told to the operator.
#ifndef TKCFG_APP_SETTLING_H_
#define TKCFG_APP_SETTLING_H_

#include "files/dir_snapshot.h"
#include "platform/platform.h"
#include "screen/term.h"

namespace tkcfg {

// Settles what interrupted changes left of the program's files (see
// settle_all) and shows what the operator must know, with the pause
// prompt. A file that could not be settled, or needs a look, keeps its
// rollback file.
// The files are found in `dir` when given, else in a listing of their own.
void settle_changes(Term& t, FileSystem& fs, const DirSnapshot* dir = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_APP_SETTLING_H_
