/*
 * Both functions settle the name on disk through dos_name before they read, so a failed lookup
 * opens no file.
 */
#include "files/found_file.h"

namespace tkcfg {

FoundFile read_found(FileSystem& fs, std::string_view name, size_t max_bytes,
                     const DirSnapshot* dir) {
  FoundFile f;
  bool absent = false;
  // An absent name leaves `status` at its default, kMissing.
  if (!dos_name(fs, given_or_taken(fs, dir), name, &f.name, &f.err, &absent))
    f.status = ReadStatus::kError;
  else if (!absent)
    f.status = read_file(fs, f.name, max_bytes, &f.data, &f.err);
  return f;
}

ReadStatus scan_found(FileSystem& fs, std::string_view name, std::string* found,
                      const std::function<bool(ByteSource&)>& scan,
                      std::string* err, const DirSnapshot* dir) {
  // No absent flag is asked for: scan_file reports a missing file itself.
  if (!dos_name(fs, given_or_taken(fs, dir), name, found, err))
    return ReadStatus::kError;
  return scan_file(fs, *found, scan, err);
}

}  // namespace tkcfg
