/*
 * Gathers output until a size limit or an explicit flush sends it on; the first failed delivery
 * sets error_, after which nothing more is held or delivered.
 */
#include "platform/console_kit/output_buffer.h"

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
  deliver(held_, device_);
  // Cleared even after a failure: append() then adds nothing, so no later flush can overwrite the
  // first reason.
  held_.clear();
}

void OutputBuffer::flush_then(std::string_view bytes, const Device& other) {
  flush();
  if (error_.empty()) deliver(bytes, other);
}

void OutputBuffer::deliver(std::string_view bytes, const Device& device) {
  std::string why;
  if (!device(bytes, &why)) {
    // A device that gives no reason failed all the same.
    error_ = why.empty() ? std::strerror(EIO) : why;
  }
}

bool OutputBuffer::failed(std::string* why) const {
  // *why stays untouched here.
  if (error_.empty()) return false;
  *why = error_;
  return true;
}

}  // namespace tkcfg
