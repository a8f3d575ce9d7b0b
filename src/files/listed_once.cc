/*
 * Keeps the names of one successful listing of the current directory and uses them to report
 * absent plain names without asking the file system beneath. The listing serves until a call that
 * may change the directory or its contents clears listed_; the next list_dir("") fetches it again.
 */
#include "files/listed_once.h"

#include <algorithm>

namespace tkcfg {

bool ListedOnce::list_dir(const std::string& dir,
                          std::vector<std::string>* names, std::string* err) {
  if (!dir.empty()) return fs_.list_dir(dir, names, err);
  if (!listed_) {
    // A directory that cannot be listed is asked again next time: the
    // callers fall back on names as given.
    if (!fs_.list_dir("", &names_, err)) return false;
    listed_ = true;
  }
  *names = names_;
  return true;
}

namespace {

// Any mode not named here, kWriteExisting too, counts as one that may create a file, which costs
// at most a fresh listing.
bool makes_nothing(OpenMode mode) {
  return mode == OpenMode::kRead || mode == OpenMode::kReadNoLink;
}

}  // namespace

// The match is exact: with "a.cfg" listed, "A.CFG" is not held.
bool ListedOnce::listing_holds(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

FileInfo ListedOnce::stat(const std::string& path) {
  const bool plain_name = !path.empty() && path != "." && path != ".." &&
                          path.find('/') == std::string::npos;
  // Only absence is settled here; the listing has names but no FileInfo, so a held name is still
  // asked for.
  if (listed_ && plain_name && !listing_holds(path)) return FileInfo{};
  return fs_.stat(path);
}

FileInfo ListedOnce::stat_here(const std::string& path) {
  if (listed_ && path.find('/') == std::string::npos && !listing_holds(path))
    return FileInfo{};
  return fs_.stat_here(path);
}

int ListedOnce::open(const std::string& path, OpenMode mode, uint32_t perms,
                     std::string* err) {
  if (!makes_nothing(mode)) listed_ = false;  // a file may be made
  return fs_.open(path, mode, perms, err);
}

int ListedOnce::open_and_stat(const std::string& path, OpenMode mode,
                              uint32_t perms, FileInfo* info,
                              std::string* err) {
  if (!makes_nothing(mode)) listed_ = false;  // a file may be made
  return fs_.open_and_stat(path, mode, perms, info, err);
}

bool ListedOnce::remove(const std::string& path, std::string* err) {
  listed_ = false;
  return fs_.remove(path, err);
}

bool ListedOnce::change_dir(const std::string& path, std::string* err) {
  // The old directory's names would make files in the new one look missing.
  listed_ = false;
  return fs_.change_dir(path, err);
}

}  // namespace tkcfg
