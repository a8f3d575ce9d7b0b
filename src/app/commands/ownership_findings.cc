/*
 * Lists ownership findings for a run that began as root, and returns an empty list for other runs.
 * The finding on whom the run acts as comes first, then one for each regular program file whose
 * uid differs from identity.who.uid.
 */
#include "app/commands/ownership_findings.h"

#include "app/acting_user.h"
#include "config/program_files.h"
#include "files/settling.h"

namespace tkcfg {

namespace {

// Root is answered without a lookup. For a uid with no account, user_named gets an empty name and
// has only the number to go by.
std::string owner_name(FileSystem& fs, uint32_t uid) {
  if (uid == kSuperuser) return "root";
  UserAccount account;
  return user_named(fs.find_user(uid, &account) ? account.name : "", uid);
}

}  // namespace

std::vector<OwnershipFinding> ownership_findings(FileSystem& fs,
                                                 const DirSnapshot& dir,
                                                 const RunIdentity& identity) {
  std::vector<OwnershipFinding> found;
  if (!began_as_superuser(identity) || !may_run(identity)) return found;
  if (identity.kind == RunIdentity::Kind::kAsOwner)
    found.push_back({".", true,
                     "this run as root acts as the directory's owner, " +
                         identity_text(identity) +
                         ": files it makes belong to them, and it may change "
                         "only what they may"});
  const std::string owner = owner_name(fs, identity.who.uid);
  for (const std::string& name : changed_file_names(fs, dir)) {
    if (dir.lacks(name)) continue;
    const FileInfo info = fs.stat(name);
    // Skips what is not a regular file, which also covers a name that was in the listing but is no
    // longer a file when stat looks.
    if (info.kind != FileKind::kRegular || info.uid == identity.who.uid)
      continue;
    // Root stands without the word "user": uid 0 gives "belongs to root", while uid 1001 gives
    // "belongs to user" and its name.
    found.push_back(
        {name, false,
         "belongs to " +
             (info.uid == kSuperuser ? std::string("root")
                                     : "user " + owner_name(fs, info.uid)) +
             ", not to the directory's owner " + owner +
             ", so the game (and tkcfg, which acts as the owner) may not be "
             "able to write it; give it to the owner: `chown " +
             owner + " " + name + "`"});
  }
  return found;
}

}  // namespace tkcfg
