// The program's file operations, built on the FileSystem seam so that every
// step of them can be made to fail in tests.
//
// Files shared with the host game are never left half-written, and every
// change is made under the file's lock (files/locked_file.h).
#ifndef TKCFG_FILES_FILE_OPS_H_
#define TKCFG_FILES_FILE_OPS_H_

#include <functional>
#include <string>
#include <string_view>

#include "files/byte_source.h"
#include "files/dir_snapshot.h"
#include "platform/platform.h"

namespace tkcfg {

// DOS matched file names without regard to case: *found gets the name of an
// existing file in the current directory that matches `name` so (the same
// spelling preferred), or `name` itself when none does. False when the
// directory cannot be listed and no file of exactly that name is there: a
// file of another case may be meant, and a new one must not be made.
// *absent (when given) is set when the listing holds no such plain name,
// so that nothing need be opened to learn that it is missing.
// The names are those of `dir`, a listing taken once for several lookups;
// without it, the directory is listed for this one.
bool dos_name(FileSystem& fs, const DirSnapshot& dir, std::string_view name,
              std::string* found, std::string* err, bool* absent = nullptr);
bool dos_name(FileSystem& fs, std::string_view name, std::string* found,
              std::string* err, bool* absent = nullptr);

enum class ReadStatus { kOk, kMissing, kError };

// Reads at most `max_bytes` from the start of the file (0: the whole file).
ReadStatus read_file(FileSystem& fs, const std::string& path, size_t max_bytes,
                     std::string* data, std::string* err);

// Streams the file read-only through `scan`, which returns false when a
// read failed (the reason in *err). kMissing: scan is not called.
ReadStatus scan_file(FileSystem& fs, const std::string& path,
                     const std::function<bool(ByteSource&)>& scan,
                     std::string* err);

// Creates an empty file when none exists; false, with the reason, when it
// cannot be made. An existing file is left alone.
bool create_empty(FileSystem& fs, const std::string& path, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_FILE_OPS_H_
