// A handle of the file system, closed when it goes.
#ifndef TKCFG_FILES_HANDLE_H_
#define TKCFG_FILES_HANDLE_H_

#include <string>

#include "platform/platform.h"

namespace tkcfg {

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
  void reset(int h) {
    std::string ignored;
    if (h_ >= 0) fs_.close(h_, &ignored);
    h_ = h;
  }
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

}  // namespace tkcfg

#endif  // TKCFG_FILES_HANDLE_H_
