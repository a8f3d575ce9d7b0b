#include "files/found_file.h"

#include "util/text.h"

namespace tkcfg {

FoundFile read_found(FileSystem& fs, std::string_view name, size_t max_bytes) {
  FoundFile f;
  f.status = dos_name(fs, name, &f.name, &f.err)
                 ? read_file(fs, f.name, max_bytes, &f.data, &f.err)
                 : ReadStatus::kError;
  return f;
}

FailureReport reporting_to(Term& t) {
  return [&t](const FileFailure& f) {
    if (f.kind == FileFailure::kRead)
      report_read_failure(t, f.name, f.err);
    else
      report_write_failure(t, f.name, f.err);
  };
}

ReadStatus scan_found(FileSystem& fs, std::string_view name, std::string* found,
                      const std::function<bool(ByteSource&)>& scan,
                      std::string* err) {
  if (!dos_name(fs, name, found, err)) return ReadStatus::kError;
  const FileInfo info = fs.stat(*found);
  if (info.kind == FileKind::kMissing) return ReadStatus::kMissing;
  if (info.kind != FileKind::kRegular) {
    // A FIFO or a device would block the read.
    *err = info.kind == FileKind::kDirectory ? "Is a directory"
                                             : "Not a regular file";
    return ReadStatus::kError;
  }
  // Closed also when the scan ends the session (a break at a pause of a
  // listing shown as it is read).
  struct Open {
    FileSystem& fs;
    int h;
    ~Open() {
      std::string ignored;
      if (h >= 0) fs.close(h, &ignored);
    }
  } file{fs, fs.open(*found, OpenMode::kRead, 0, err)};
  if (file.h < 0) return ReadStatus::kError;
  FileBytes bytes(fs, file.h);
  const bool scanned = scan(bytes);
  std::string why;
  const bool closed = fs.close(file.h, &why);
  file.h = -1;
  if (!scanned) return ReadStatus::kError;
  if (!closed) {
    *err = why;
    return ReadStatus::kError;
  }
  return ReadStatus::kOk;
}

void report_read_failure(Term& t, const std::string& name,
                         const std::string& err, std::string_view consequence) {
  const std::string message =
      strprintf("Could not read %s: %s", name.c_str(), err.c_str());
  if (consequence.empty()) {
    alert(t, message);
    return;
  }
  pl(t, "`4" + message);
  alert(t, consequence);
}

void report_write_failure(Term& t, const std::string& name,
                          const std::string& err) {
  alert(t, strprintf("Could not write %s: %s", name.c_str(), err.c_str()));
}

}  // namespace tkcfg
