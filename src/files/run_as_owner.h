// Who a run works in the game directory as.
//
// The doors run as the board's own user, who owns the game directory and
// can plant in it whatever it likes: links, second names of other files,
// names swapped while a run goes on. A superuser's run there takes the
// owner's identity before it reads any file of the directory, so that the
// kernel's own permission checks guard every open, and what it makes
// belongs to the owner, as the game expects. A directory of the superuser
// that other users may write has no one owner to act as: such a run is
// refused. A directory only the superuser may write is worked in as the
// superuser, under the link rules of the seam.
#ifndef TKCFG_FILES_RUN_AS_OWNER_H_
#define TKCFG_FILES_RUN_AS_OWNER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

// The superuser's user ID.
constexpr uint32_t kSuperuser = 0;

// What give_to_owner() did.
enum class Mended {
  kGiven,     // the file belongs to the directory's owner now
  kLeft,      // not the superuser's, or already the owner's: left as it is
  kRefused,   // not a plain file with one name (*err), or not a run that may
  kNotThere,  // no such file
  kFailed,    // *err says why
};

// A file given back to the directory's owner before the switch, or that
// could not be (`why`).
struct GivenBack {
  std::string file;
  Mended result = Mended::kLeft;
  std::string why;
};

struct RunIdentity {
  enum class Kind {
    kAsItself,  // not the superuser, or a system without users to switch
    kRootsOwn,  // the superuser, in a directory that only it may write
    kAsOwner,   // was the superuser; now the directory's owner, for good
    kShared,    // refused: the superuser's directory that others may write
    kFailed,    // refused: the switch failed, or the directory could
                // not be looked at (`who` is then the superuser) (`reason`)
  };
  Kind kind = Kind::kAsItself;
  // kAsOwner and kFailed: the owner, as the run acts (or was to act) as
  // it; kRootsOwn: the superuser. Names are empty where there are none.
  Identity who;
  std::string user;   // the user's name
  std::string group;  // the group's name
  // kShared: everyone may write the directory, or else the group
  // `writers` (named `writers_name`).
  bool everyone_writes = false;
  uint32_t writers = 0;
  std::string writers_name;
  std::string reason;  // kFailed: why
  // kAsOwner: the files asked to be given back to the owner before the
  // switch, that were the superuser's (act_as_directory_owner).
  std::vector<GivenBack> given_back;
};

// Whether a run with this identity may go on.
inline bool may_run(const RunIdentity& id) {
  return id.kind != RunIdentity::Kind::kShared &&
         id.kind != RunIdentity::Kind::kFailed;
}
// Whether the run began with the superuser's rights.
inline bool began_as_superuser(const RunIdentity& id) {
  return id.kind != RunIdentity::Kind::kAsItself;
}

// What the run is to act as in the game directory (`dir`, as stat(".")
// gives it), without any switch: the owner's account, group and names.
RunIdentity identity_for(FileSystem& fs, const FileInfo& dir);

// Decides, and for another user's directory switches to that user. Called
// once, after the directory is entered and before any file in it is read;
// a run whose answer may_run() refuses must end before it reads one. The
// files named in `give_back` that the superuser owns are first given to
// the owner (give_to_owner), which the run can no longer do once it acts
// as the owner; each one given, or refused, is in `given_back`.
RunIdentity act_as_directory_owner(
    FileSystem& fs, const std::vector<std::string>& give_back = {});

// In a superuser's run, before it acts as the directory's owner: gives the
// program's file `name` (a plain name in the game directory) to the
// directory's owner when the superuser owns it. Only a regular file with
// no other name, reached without following any link, and changed through
// the very handle it was checked on.
Mended give_to_owner(FileSystem& fs, const std::string& name, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_RUN_AS_OWNER_H_
