#include "files/found_file.h"

namespace tkcfg {

FoundFile read_found(FileSystem& fs, std::string_view name, size_t max_bytes) {
  FoundFile f;
  bool absent = false;
  if (!dos_name(fs, name, &f.name, &f.err, &absent))
    f.status = ReadStatus::kError;
  else if (!absent)
    f.status = read_file(fs, f.name, max_bytes, &f.data, &f.err);
  return f;
}

}  // namespace tkcfg
