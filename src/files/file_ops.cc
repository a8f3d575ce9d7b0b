#include "files/file_ops.h"

#include <algorithm>
#include <vector>

#include "files/locked_file.h"
#include "files/read_all.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// Closes the handle unless it was handed on; the first error wins.
class Handle {
 public:
  Handle(FileSystem& fs, int h) : fs_(fs), h_(h) {}
  ~Handle() {
    std::string ignored;
    if (h_ >= 0) fs_.close(h_, &ignored);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int get() const { return h_; }
  bool close(std::string* err) {
    if (h_ < 0) return true;
    int h = h_;
    h_ = -1;
    return fs_.close(h, err);
  }

 private:
  FileSystem& fs_;
  int h_;
};

}  // namespace

bool dos_name(FileSystem& fs, std::string_view name, std::string* found,
              std::string* err) {
  *found = std::string(name);
  std::vector<std::string> names;
  std::string why;
  if (!fs.list_dir("", &names, &why)) {
    if (fs.stat(*found).kind != FileKind::kMissing) return true;
    *err = "cannot list the directory: " + why;
    return false;
  }
  std::sort(names.begin(), names.end());
  const std::string* match = nullptr;
  for (const std::string& n : names) {
    if (n == name) return true;
    if (!match && same_ignoring_case(n, name)) match = &n;
  }
  if (match) *found = *match;
  return true;
}

ReadStatus read_file(FileSystem& fs, const std::string& path, size_t max_bytes,
                     std::string* data, std::string* err) {
  data->clear();
  FileInfo info = fs.stat(path);
  if (info.kind == FileKind::kMissing) return ReadStatus::kMissing;
  if (info.kind == FileKind::kDirectory) {
    *err = "Is a directory";
    return ReadStatus::kError;
  }
  if (info.kind != FileKind::kRegular) {
    *err = "Not a regular file";  // a FIFO or a device would block the read
    return ReadStatus::kError;
  }
  Handle h(fs, fs.open(path, OpenMode::kRead, 0, err));
  if (h.get() < 0) return ReadStatus::kError;
  if (!read_all(fs, h.get(), info.size, max_bytes, data, err))
    return ReadStatus::kError;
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
