/*
 * Keeps one listing sorted by exact bytes, the order that the binary search in lacks() relies on.
 */
#include "files/dir_snapshot.h"

#include <algorithm>

namespace tkcfg {

DirSnapshot DirSnapshot::take(FileSystem& fs) {
  DirSnapshot s;
  s.listed_ = fs.list_dir("", &s.names_, &s.error_);
  if (!s.listed_) s.names_.clear();
  std::sort(s.names_.begin(), s.names_.end());
  return s;
}

bool DirSnapshot::lacks(std::string_view path) const {
  const bool plain = !path.empty() && path != "." && path != ".." &&
                     path.find('/') == std::string_view::npos;
  // A failed listing proves nothing missing, so the answer is then false; a name differing in case
  // counts as lacking.
  return listed_ && plain &&
         !std::binary_search(names_.begin(), names_.end(), path);
}

DirSnapshot given_or_taken(FileSystem& fs, const DirSnapshot* given) {
  return given ? *given : DirSnapshot::take(fs);
}

}  // namespace tkcfg
