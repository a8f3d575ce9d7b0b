#include "platform/file_ops.h"

#include <algorithm>
#include <vector>

#include "util/path.h"
#include "util/text.h"

namespace tkcfg {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr uint32_t kNewFilePerms = 0666;  // less the umask, as for any tool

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

bool write_all(FileSystem& fs, int h, int64_t offset, std::string_view data,
               std::string* err) {
  size_t done = 0;
  while (done < data.size()) {
    int64_t n = fs.write_at(h, offset + static_cast<int64_t>(done),
                            data.data() + done, data.size() - done, err);
    if (n < 0) return false;
    if (n == 0) {
      *err = "No space left on device";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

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

int exist(FileSystem& fs, const std::string& path) {
  return fs.stat(path).kind == FileKind::kRegular ? 1 : 0;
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
  char buf[16384];
  for (;;) {
    size_t want = sizeof buf;
    if (max_bytes != 0) {
      if (data->size() >= max_bytes) break;
      want = std::min(want, max_bytes - data->size());
    }
    int64_t n =
        fs.read_at(h.get(), static_cast<int64_t>(data->size()), buf, want, err);
    if (n < 0) return ReadStatus::kError;
    if (n == 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  if (!h.close(err)) return ReadStatus::kError;
  return ReadStatus::kOk;
}

bool append_text(FileSystem& fs, const std::string& path, std::string_view text,
                 std::string* err) {
  // Through a link, the file this append may create is the link's target;
  // that, and never the link, is what a failure takes away again.
  std::string target;
  std::vector<LinkStep> links;
  if (!fs.resolve_links(path, &target, &links, err)) return false;
  bool existed = fs.stat(target).kind != FileKind::kMissing;
  Handle h(fs, fs.open(path, OpenMode::kReadWrite, kNewFilePerms, err));
  if (h.get() < 0) return false;
  // A file this append created goes again when the append fails.
  auto give_up = [&]() {
    std::string ignored;
    h.close(&ignored);
    if (!existed) fs.remove(target, &ignored);
    return false;
  };
  int64_t size = fs.size(h.get(), err);
  if (size < 0) return give_up();
  int64_t pos = size;
  if (size > 0) {
    char last = 0;
    if (fs.read_at(h.get(), size - 1, &last, 1, err) != 1) {
      if (err->empty()) *err = "Input/output error";
      return give_up();
    }
    if (last == kCtrlZ) pos = size - 1;
  }
  if (!write_all(fs, h.get(), pos, text, err)) {
    // Put the file back: cut it to its old length, then restore the Ctrl-Z
    // in place, which needs no new space on a full disk.
    std::string ignored;
    fs.truncate(h.get(), size, &ignored);
    if (pos < size) fs.write_at(h.get(), pos, &kCtrlZ, 1, &ignored);
    return give_up();
  }
  return h.close(err);
}

bool replace_file(FileSystem& fs, const std::string& path,
                  std::string_view content, std::string* err) {
  std::string target;
  std::vector<LinkStep> links;
  if (!fs.resolve_links(path, &target, &links, err)) return false;
  FileInfo old = fs.stat(target);
  if (old.kind == FileKind::kDirectory) {
    *err = "Is a directory";
    return false;
  }

  // The temporary file sits beside the target, so the rename never crosses
  // file systems and is atomic.
  const std::string stem =
      directory_of(target) + "." + base_of(target) + ".tkcfg-";
  std::string tmp;
  int raw = -1;
  for (int i = 0; i < 100 && raw < 0; ++i) {
    tmp = stem + std::to_string(i);
    raw = fs.open(tmp, OpenMode::kCreateExclusive, kNewFilePerms, err);
    if (raw < 0 && fs.stat(tmp).kind == FileKind::kMissing) break;
  }
  if (raw < 0) return false;

  Handle h(fs, raw);
  std::string ignored;
  bool ok = write_all(fs, h.get(), 0, content, err) &&
            (old.kind != FileKind::kRegular ||
             fs.copy_attributes(h.get(), old, err)) &&
            fs.sync(h.get(), err) && h.close(err) &&
            fs.rename(tmp, target, err);
  if (!ok) {
    h.close(&ignored);
    fs.remove(tmp, &ignored);
  }
  return ok;
}

bool create_empty(FileSystem& fs, const std::string& path, std::string* err) {
  Handle h(fs, fs.open(path, OpenMode::kReadWrite, kNewFilePerms, err));
  if (h.get() < 0) return false;
  return h.close(err);
}

}  // namespace tkcfg
