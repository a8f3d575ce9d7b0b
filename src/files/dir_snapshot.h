// The names of the current directory, as one listing found them.
//
// DOS found a file whatever the case of its name, so finding one means
// listing the directory. The start-up, and each command that looks up
// several files, lists it once and hands the listing to every lookup, so
// that one state of the directory answers them all. A snapshot is a value
// and never brought up to date: a step that makes or removes files takes a
// new one where it looks again.
#ifndef TKCFG_FILES_DIR_SNAPSHOT_H_
#define TKCFG_FILES_DIR_SNAPSHOT_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

class DirSnapshot {
 public:
  // Lists the current directory. A listing that fails is kept as such,
  // with the reason: the lookups then fall back on names as given.
  static DirSnapshot take(FileSystem& fs);

  bool listed() const { return listed_; }
  const std::string& error() const { return error_; }
  // The names, sorted.
  const std::vector<std::string>& names() const { return names_; }

  // Whether `path` is a plain name (never "." or "..", which no listing
  // holds) that the listing lacks: missing, without a look.
  bool lacks(std::string_view path) const;

 private:
  bool listed_ = false;
  std::string error_;
  std::vector<std::string> names_;
};

// `*given` where the caller has a listing, else one taken now.
DirSnapshot given_or_taken(FileSystem& fs, const DirSnapshot* given);

}  // namespace tkcfg

#endif  // TKCFG_FILES_DIR_SNAPSHOT_H_
