// Refreshing the tavern conversation in BAR.TXT when the module is
// installed: the older talk drops out at the top and two guests announce
// the new tavern at the bottom.
#ifndef TKCFG_HOSTFILES_CHAT_H_
#define TKCFG_HOSTFILES_CHAT_H_

#include <string>
#include <vector>

#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "files/found_file.h"
#include "files/operation.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

// The new file's content from the old file's lines: an eighteen-line window
// whose four oldest lines drop out; a longer conversation keeps its last
// fourteen lines. The announcement follows.
std::string refreshed_conversation(const std::vector<std::string>& old);

// Rewrites BAR.TXT, read under its lock, held in `op`: the refresh is
// made when `op` commits. A file that cannot be read or held goes to
// *problems; returns false then. Found in `dir` when given.
bool chat(FileSystem& fs, Operation& op, FileProblems* problems,
          const DirSnapshot* dir = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_CHAT_H_
