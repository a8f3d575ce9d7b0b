/*
 * Works out from a directory's owner and mode which user a run acts as, and makes the switch.
 * identity_for() only decides. act_as_directory_owner() applies that decision to the current
 * directory, passing the listed files through give_to_owner() before it calls become().
 * give_to_owner() asks identity_for() again, so it keeps the same rule when called alone.
 */
#include "files/run_as_owner.h"

#include <vector>

#include "files/handle.h"

namespace tkcfg {

RunIdentity identity_for(FileSystem& fs, const FileInfo& dir) {
  using Kind = RunIdentity::Kind;
  RunIdentity id;
  if (!fs.privileged()) return id;
  if (dir.kind != FileKind::kDirectory) {
    id.kind = Kind::kFailed;
    id.reason = "it cannot be looked at";
    return id;
  }
  if (dir.uid == fs.user_id()) {
    // Another user who may make names here could steer the run as surely
    // as an owner could, and there is no one user to act as.
    id.everyone_writes = (dir.mode & 0002) != 0;
    // Mode 0755 passes as kRootsOwn; 0775 is kShared with the directory's group as writers; 0777
    // is kShared for everyone, and no group name is looked up.
    if (id.everyone_writes || (dir.mode & 0020) != 0) {
      id.kind = Kind::kShared;
      id.writers = dir.gid;
      if (!id.everyone_writes) fs.find_group(dir.gid, &id.writers_name);
      return id;
    }
    id.kind = Kind::kRootsOwn;
  } else {
    id.kind = Kind::kAsOwner;
  }
  id.who.uid = dir.uid;
  // A user without an account gets no supplementary groups, and the
  // directory's group.
  id.who.gid = dir.gid;
  UserAccount account;
  if (fs.find_user(dir.uid, &account)) {
    id.user = id.who.account = account.name;
    id.who.gid = account.group;
  }
  // Looked up last, since the account's own group may have replaced the directory's.
  fs.find_group(id.who.gid, &id.group);
  return id;
}

RunIdentity act_as_directory_owner(FileSystem& fs,
                                   const std::vector<std::string>& give_back) {
  RunIdentity id = identity_for(fs, fs.stat("."));
  if (id.kind != RunIdentity::Kind::kAsOwner) return id;
  for (const std::string& name : give_back) {
    GivenBack g{name, Mended::kLeft, ""};
    g.result = give_to_owner(fs, name, &g.why);
    // kLeft and kNotThere go unreported. A refusal or failure is recorded but does not stop the
    // switch.
    if (g.result == Mended::kGiven || g.result == Mended::kRefused ||
        g.result == Mended::kFailed)
      id.given_back.push_back(std::move(g));
  }
  switch (fs.become(id.who, &id.reason)) {
    case SwitchResult::kSwitched:
      break;
    case SwitchResult::kNotNeeded:
      // Back to kAsItself, which may_run() accepts; the owner's names and given_back are dropped
      // too.
      id = RunIdentity{};
      break;
    case SwitchResult::kFailed:
      id.kind = RunIdentity::Kind::kFailed;
      break;
  }
  return id;
}

Mended give_to_owner(FileSystem& fs, const std::string& name,
                     std::string* err) {
  const RunIdentity owner = identity_for(fs, fs.stat("."));
  if (owner.kind != RunIdentity::Kind::kAsOwner) {
    *err =
        "only a superuser's run in another user's directory gives its "
        "files to the owner";
    return Mended::kRefused;
  }
  FileInfo info;
  Handle h(fs, fs.open_unfollowed(name, &info, err));
  if (h.get() < 0) {
    std::string target, ignored;
    std::vector<LinkStep> links;
    // The open failed: a name that passes through a link, or cannot be resolved, is refused before
    // a missing file is considered.
    if (!fs.resolve_links(name, &target, &links, &ignored) || !links.empty()) {
      *err = kSymbolicLink;
      return Mended::kRefused;
    }
    return fs.stat(name).kind == FileKind::kMissing ? Mended::kNotThere
                                                    : Mended::kFailed;
  }
  // Tested before the link count, so another user's file with two names is kLeft, not kRefused.
  if (info.uid != fs.user_id()) return Mended::kLeft;
  // Another name of the file may be anywhere, given to this user by whoever
  // made it.
  if (info.links != 1) {
    *err = kOtherHardLinks;
    return Mended::kRefused;
  }
  if (!fs.change_owner(h.get(), owner.who.uid, owner.who.gid, err))
    return Mended::kFailed;
  // A failing close yields kFailed even though the owner has already been changed.
  return h.close(err) ? Mended::kGiven : Mended::kFailed;
}

}  // namespace tkcfg
