// Reading a file of the current directory the way DOS finds it.
#ifndef TKCFG_FILES_FOUND_FILE_H_
#define TKCFG_FILES_FOUND_FILE_H_

#include <string>
#include <string_view>

#include "files/file_ops.h"
#include "platform/platform.h"

namespace tkcfg {

struct FoundFile {
  std::string name;  // the file as found on disk; as asked when missing
  ReadStatus status = ReadStatus::kMissing;
  std::string data;  // its bytes, when read
  std::string err;   // why, when it could not be read
};

// Finds `name` without regard to case and reads at most `max_bytes` of it
// (0: all of it); a name the listing does not hold is missing, unopened.
// A directory that cannot be listed counts as a read error:
// a file of another case may be meant.
FoundFile read_found(FileSystem& fs, std::string_view name,
                     size_t max_bytes = 0);

}  // namespace tkcfg

#endif  // TKCFG_FILES_FOUND_FILE_H_
