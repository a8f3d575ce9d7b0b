#include "platform/console_kit/colour_filter.h"

namespace tkcfg {

namespace {

// A control sequence's final byte, after its parameter and intermediate
// bytes (0x20..0x3F).
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

void ColourFilter::pass(std::string_view bytes, std::string* out) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (pending_.empty()) {
      const size_t esc = bytes.find('\x1b', i);
      const size_t end = esc == std::string_view::npos ? bytes.size() : esc;
      out->append(bytes.substr(i, end - i));
      i = end;
      if (i == bytes.size()) break;
      pending_.push_back(bytes[i++]);
      continue;
    }
    const char c = bytes[i++];
    pending_.push_back(c);
    if (pending_.size() == 2) {
      if (c != '[') {  // not a control sequence: none of ours to judge
        out->append(pending_);
        pending_.clear();
      }
      continue;
    }
    if (!is_final_byte(c)) continue;
    if (c == 'm') {
      // "ESC [ m" and "ESC [ 0 m" reset; any other sets a colour.
      const std::string_view params =
          std::string_view(pending_).substr(2, pending_.size() - 3);
      at_default_ = params.empty() || params == "0";
      if (!drop_) out->append(pending_);
    } else {
      out->append(pending_);
    }
    pending_.clear();
  }
}

}  // namespace tkcfg
