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
              std::string* err, bool* absent) {
  *found = std::string(name);
  if (absent) *absent = false;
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
  if (match)
    *found = *match;
  else if (absent && name.find('/') == std::string_view::npos)
    *absent = true;
  return true;
}

int exist(FileSystem& fs, const std::string& path) {
  return fs.stat(path).kind == FileKind::kRegular ? 1 : 0;
}

ReadStatus read_file(FileSystem& fs, const std::string& path, size_t max_bytes,
                     std::string* data, std::string* err) {
  data->clear();
  // Opened first and looked at through the handle: a name looked at before
  // the open may be something else by then. The open itself refuses what
  // is no regular file (a FIFO or a device would block the read).
  FileInfo info;
  Handle h(fs, fs.open_and_stat(path, OpenMode::kRead, 0, &info, err));
  if (h.get() < 0)
    return fs.stat(path).kind == FileKind::kMissing ? ReadStatus::kMissing
                                                    : ReadStatus::kError;
  if (is_foreign_hard_link(fs, info)) {
    *err = kForeignHardLink;
    return ReadStatus::kError;
  }
  if (!read_all(fs, h.get(), info.size, max_bytes, data, err))
    return ReadStatus::kError;
  if (!h.close(err)) return ReadStatus::kError;
  return ReadStatus::kOk;
}

bool append_text(FileSystem& fs, const std::string& path, std::string_view text,
                 std::string* err) {
  LockedFile f(fs);
  return f.open(path, err) && f.append(text, err) && f.close(err);
}

bool replace_file(FileSystem& fs, const std::string& path,
                  std::string_view content, std::string* err) {
  LockedFile f(fs);
  return f.open(path, err) && f.replace(content, err) && f.close(err);
}

bool create_empty(FileSystem& fs, const std::string& path, std::string* err) {
  // Under the rules of any change: no file made through another user's link
  // in a superuser's run.
  LockedFile f(fs);
  return f.open(path, err) && f.close(err);
}

}  // namespace tkcfg
