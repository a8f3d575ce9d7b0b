// Reading an open file into memory: the one loop that every whole-file
// read goes through.
#ifndef TKCFG_FILES_READ_ALL_H_
#define TKCFG_FILES_READ_ALL_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace tkcfg {

// Reads handle `h` from offset 0 to its end, or to `max_bytes` (0: no
// limit), into *data. `size_hint` is the size the file had (FileInfo::size):
// the buffer gets that size at once, so a big file is held once and never
// copied while it grows. It is only a hint: the reads decide where the file
// ends.
bool read_all(FileSystem& fs, int h, int64_t size_hint, size_t max_bytes,
              std::string* data, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_READ_ALL_H_
