// The game directory a run works in and who it works there as: the -C
// directories entered, then, in a superuser's run, the directory owner's
// identity taken before any file of it is read (files/run_as_owner.h).
// The menus and every command start here.
#ifndef TKCFG_APP_ACTING_USER_H_
#define TKCFG_APP_ACTING_USER_H_

#include <string>
#include <vector>

#include "app/options.h"
#include "files/dir_snapshot.h"
#include "files/run_as_owner.h"
#include "platform/platform.h"

namespace tkcfg {

// Enters options.directories and takes the identity the run acts as
// there, into *identity. False when the run must end before any file is
// read: *err is then the line for standard error, *exit_status the
// status to end with.
bool enter_game_directory(const Options& options, FileSystem& fs,
                          RunIdentity* identity, std::string* err,
                          int* exit_status);

// The files a run changes, as found in `dir`, each followed by where the
// rollback file of a change to it alone lies, and the operations' rollback
// file: what a superuser's run gives back to the directory's owner, and
// what `check` looks at the owner of.
std::vector<std::string> changed_file_names(FileSystem& fs,
                                            const DirSnapshot& dir);

// The game directory as the -C options name it, one entered from the
// other; "." for the current one.
std::string game_directory_name(const std::vector<std::string>& directories);

// A user or a group by name, or by number when it has none.
std::string user_named(const std::string& name, uint32_t id);

// "user NAME (uid N), group NAME (gid N)", for `check`.
std::string identity_text(const RunIdentity& identity);

}  // namespace tkcfg

#endif  // TKCFG_APP_ACTING_USER_H_
