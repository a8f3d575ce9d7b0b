// Reading a file of the current directory the way DOS finds it.
#ifndef TKCFG_FILES_FOUND_FILE_H_
#define TKCFG_FILES_FOUND_FILE_H_

#include <functional>
#include <string>
#include <string_view>

#include "files/byte_source.h"
#include "files/dir_snapshot.h"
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
// Looked up in `dir` when given (files/dir_snapshot.h), else in a listing
// of its own.
FoundFile read_found(FileSystem& fs, std::string_view name,
                     size_t max_bytes = 0, const DirSnapshot* dir = nullptr);

// Finds `name` without regard to case (*found: the name on disk) and, when
// it is there, streams it read-only through `scan`, which returns false
// when a read failed (the reason in *err). kMissing: scan is not called.
ReadStatus scan_found(FileSystem& fs, std::string_view name, std::string* found,
                      const std::function<bool(ByteSource&)>& scan,
                      std::string* err, const DirSnapshot* dir = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_FILES_FOUND_FILE_H_
