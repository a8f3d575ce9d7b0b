#include "files/file_ops.h"

#include <algorithm>
#include <vector>

#include "files/byte_source.h"
#include "files/handle.h"
#include "files/locked_file.h"
#include "files/read_all.h"
#include "util/text.h"

namespace tkcfg {

bool dos_name(FileSystem& fs, const DirSnapshot& dir, std::string_view name,
              std::string* found, std::string* err, bool* absent) {
  *found = std::string(name);
  if (absent) *absent = false;
  if (!dir.listed()) {
    if (fs.stat(*found).kind != FileKind::kMissing) return true;
    *err = "cannot list the directory: " + dir.error();
    return false;
  }
  const std::string* match = nullptr;
  for (const std::string& n : dir.names()) {
    if (n == name) return true;
    if (!match && same_ignoring_case(n, name)) match = &n;
  }
  if (match)
    *found = *match;
  else if (absent && name.find('/') == std::string_view::npos)
    *absent = true;
  return true;
}

bool dos_name(FileSystem& fs, std::string_view name, std::string* found,
              std::string* err, bool* absent) {
  return dos_name(fs, DirSnapshot::take(fs), name, found, err, absent);
}

namespace {

// Opened first and looked at through the handle: a name looked at before
// the open may be something else by then. The open itself refuses what is
// no regular file (a FIFO or a device would block the read).
ReadStatus open_to_read(FileSystem& fs, const std::string& path, Handle* h,
                        FileInfo* info, std::string* err) {
  h->reset(fs.open_and_stat(path, OpenMode::kRead, 0, info, err));
  if (h->get() < 0)
    return fs.stat(path).kind == FileKind::kMissing ? ReadStatus::kMissing
                                                    : ReadStatus::kError;
  if (is_foreign_hard_link(fs, *info)) {
    *err = kForeignHardLink;
    return ReadStatus::kError;
  }
  return ReadStatus::kOk;
}

}  // namespace

ReadStatus read_file(FileSystem& fs, const std::string& path, size_t max_bytes,
                     std::string* data, std::string* err) {
  data->clear();
  Handle h(fs, -1);
  FileInfo info;
  const ReadStatus opened = open_to_read(fs, path, &h, &info, err);
  if (opened != ReadStatus::kOk) return opened;
  if (!read_all(fs, h.get(), info.size, max_bytes, data, err))
    return ReadStatus::kError;
  if (!h.close(err)) return ReadStatus::kError;
  return ReadStatus::kOk;
}

ReadStatus scan_file(FileSystem& fs, const std::string& path,
                     const std::function<bool(ByteSource&)>& scan,
                     std::string* err) {
  // The handle is closed also when the scan ends the session (a break at a
  // pause of a listing shown as it is read).
  Handle h(fs, -1);
  FileInfo info;
  const ReadStatus opened = open_to_read(fs, path, &h, &info, err);
  if (opened != ReadStatus::kOk) return opened;
  FileBytes bytes(fs, h.get());
  if (!scan(bytes)) return ReadStatus::kError;
  if (!h.close(err)) return ReadStatus::kError;
  return ReadStatus::kOk;
}

bool create_empty(FileSystem& fs, const std::string& path, std::string* err) {
  // Under the rules of any change: no file made through another user's link
  // in a superuser's run.
  LockedFile f(fs);
  return f.open(path, err) && f.close(err);
}

}  // namespace tkcfg
