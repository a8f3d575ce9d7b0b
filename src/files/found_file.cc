#include "files/found_file.h"

namespace tkcfg {

FoundFile read_found(FileSystem& fs, std::string_view name, size_t max_bytes) {
  FoundFile f;
  f.status = dos_name(fs, name, &f.name, &f.err)
                 ? read_file(fs, f.name, max_bytes, &f.data, &f.err)
                 : ReadStatus::kError;
  return f;
}

}  // namespace tkcfg
