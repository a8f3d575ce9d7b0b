/*
 * Settles where a run works and as whom before its other work starts: the named directories are
 * entered, the files to hand back are gathered when a mending check asks for it, and then the
 * identity is switched. A run that may not go on gets its refusal text and exit status here. The
 * naming helpers give directories and identities one wording for messages.
 */
#include "app/acting_user.h"

#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "files/settling.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// Why a superuser's run does not go on in the directory `dir`.
std::string refusal(const RunIdentity& id, const std::string& dir) {
  // Must come before the general failure test, which matches too and would name the superuser as
  // the directory's owner.
  if (id.kind == RunIdentity::Kind::kFailed && id.who.uid == kSuperuser)
    return "tkcfg: cannot tell whom the game directory '" + dir +
           "' belongs to: " + id.reason;
  if (id.kind == RunIdentity::Kind::kFailed)
    return "tkcfg: cannot act as the owner of the game directory '" + dir +
           "', " + identity_text(id) + ": " + id.reason;
  // Everyone's write permission outranks the group's here, and the advice below follows the same
  // choice: chmod go-w for the first, g-w for the second.
  const std::string writers =
      id.everyone_writes
          ? "everyone may write it"
          : "the group " + user_named(id.writers_name, id.writers) +
                " may write it";
  const std::string as_whom =
      id.everyone_writes ? "the user the game runs as" : "a user of that group";
  return "tkcfg: the game directory '" + dir + "' belongs to root and " +
         writers +
         ", so what another user leaves there could steer a run as root; "
         "run as " +
         as_whom + " instead (for instance `sudo -u USER tkcfg`), or take " +
         "the write permission away (`chmod " +
         (id.everyone_writes ? "go-w" : "g-w") + " " + dir + "`)";
}

}  // namespace

bool enter_game_directory(const Options& options, FileSystem& fs,
                          RunIdentity* identity, std::string* err,
                          int* exit_status) {
  if (!enter_directories(options.directories, fs, err, exit_status))
    return false;
  // `check --fix` mends the files an earlier run as root left to root: only
  // before the switch can this run give them to the directory's owner.
  std::vector<std::string> give_back;
  // A dry run changes no owner either.
  if (options.command == "check" && options.fix && !options.dry_run) {
    give_back = changed_file_names(fs, DirSnapshot::take(fs));
  }
  *identity = act_as_directory_owner(fs, give_back);
  if (may_run(*identity)) return true;
  *err = refusal(*identity, game_directory_name(options.directories));
  *exit_status = kExitRefused;
  return false;
}

std::vector<std::string> changed_file_names(FileSystem& fs,
                                            const DirSnapshot& dir) {
  std::vector<std::string> names;
  for (RollbackPlace& p : rollback_places(fs, dir, settled_files())) {
    names.push_back(std::move(p.name));
    names.push_back(std::move(p.rollback));
  }
  // Added whatever the loop found, so the result holds at least this name.
  names.emplace_back(kRollbackFileName);
  return names;
}

std::string game_directory_name(const std::vector<std::string>& directories) {
  std::string name;
  for (const std::string& d : directories) {
    // An absolute directory replaces what came before, as entering it would; others are joined on,
    // with a slash only where none stands yet. So "games", "tk/", "/srv", "a" gives games,
    // games/tk/, /srv, then /srv/a.
    if (name.empty() || (!d.empty() && d[0] == '/'))
      name = d;
    else
      name += (name.back() == '/' ? "" : "/") + d;
  }
  return name.empty() ? "." : name;
}

std::string user_named(const std::string& name, uint32_t id) {
  return name.empty() ? std::to_string(id) : name;
}

std::string identity_text(const RunIdentity& identity) {
  // The temporary strings from user_named live until the whole call ends, so their c_str()
  // pointers stay valid while strprintf reads them.
  return strprintf(
      "user %s (uid %u), group %s (gid %u)",
      user_named(identity.user, identity.who.uid).c_str(), identity.who.uid,
      user_named(identity.group, identity.who.gid).c_str(), identity.who.gid);
}

}  // namespace tkcfg
