// The screen output of a console, held in memory and handed to the device
// in one piece whenever the program is about to wait (for a key, or in a
// delay), so that a whole screen goes out at once. Both consoles keep their
// output here; only the delivery to the device is theirs.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_OUTPUT_BUFFER_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_OUTPUT_BUFFER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tkcfg {

class OutputBuffer {
 public:
  // Hands all of `bytes` to the device; false when the device failed, with
  // the system's reason in *why.
  using Device = std::function<bool(std::string_view bytes, std::string* why)>;

  // A screen gets each screen in one write, however large; the limit only
  // bounds memory should the program write without ever waiting. Output
  // redirected to a file goes out in large blocks as it is made.
  static constexpr size_t kScreenFlushAt = size_t{1} << 20;
  static constexpr size_t kFileFlushAt = size_t{1} << 16;

  explicit OutputBuffer(Device device) : device_(std::move(device)) {}

  // Whether the output goes to a screen (else to a file or a pipe); it
  // decides how much is held before it goes out unasked.
  void set_to_screen(bool screen) {
    flush_at_ = screen ? kScreenFlushAt : kFileFlushAt;
  }

  // Holds `bytes`. Once output has failed, bytes are dropped rather than
  // kept for a device that does not take them.
  void append(std::string_view bytes);

  // Hands every held byte to the device.
  void flush();

  // Hands what is held to the device, then `bytes` through `other` at once:
  // for output that must take another way to the device (the Windows
  // console's glyphs), in order with the rest and under the same failure
  // rule.
  void flush_then(std::string_view bytes, const Device& other);

  // True once bytes could not be delivered, with the first reason in *why.
  bool failed(std::string* why) const;

 private:
  void deliver(std::string_view bytes, const Device& device);

  Device device_;
  size_t flush_at_ = kFileFlushAt;
  std::string held_;
  std::string error_;  // why output was lost; empty while it is not
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_OUTPUT_BUFFER_H_
