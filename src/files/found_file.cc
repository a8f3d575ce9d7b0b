#include "files/found_file.h"

namespace tkcfg {

FoundFile read_found(FileSystem& fs, std::string_view name, size_t max_bytes) {
  FoundFile f;
  f.status = dos_name(fs, name, &f.name, &f.err)
                 ? read_file(fs, f.name, max_bytes, &f.data, &f.err)
                 : ReadStatus::kError;
  return f;
}

ReadStatus scan_found(FileSystem& fs, std::string_view name, std::string* found,
                      const std::function<bool(ByteSource&)>& scan,
                      std::string* err) {
  if (!dos_name(fs, name, found, err)) return ReadStatus::kError;
  return scan_file(fs, *found, scan, err);
}

}  // namespace tkcfg
