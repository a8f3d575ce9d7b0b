#include "console/output_buffer.h"

#include <cerrno>
#include <cstring>

namespace tkcfg {

void OutputBuffer::append(std::string_view bytes) {
  if (!error_.empty()) return;
  held_.append(bytes);
  if (held_.size() >= flush_at_) flush();
}

void OutputBuffer::flush() {
  if (held_.empty()) return;
  std::string why;
  if (!device_(held_, &why)) {
    // A device that gives no reason failed all the same.
    error_ = why.empty() ? std::strerror(EIO) : why;
  }
  held_.clear();
}

bool OutputBuffer::failed(std::string* why) const {
  if (error_.empty()) return false;
  *why = error_;
  return true;
}

}  // namespace tkcfg
