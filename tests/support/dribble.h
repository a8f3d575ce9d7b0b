// A content that comes in reads of chosen sizes, so that a line end, a
// pair of bytes or a name may fall on the edge of any read.
#ifndef TKCFG_TESTS_SUPPORT_DRIBBLE_H_
#define TKCFG_TESTS_SUPPORT_DRIBBLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/byte_source.h"

namespace tkcfg {
namespace test {

// Each read gives at most the next of `sizes`, in turn.
class Dribble : public ByteSource {
 public:
  Dribble(std::string_view bytes, std::vector<size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}
  int64_t read_at(int64_t offset, char* buf, size_t n, std::string*) override {
    if (offset >= static_cast<int64_t>(bytes_.size())) return 0;
    const size_t at = static_cast<size_t>(offset);
    n = std::min({n, sizes_[next_++ % sizes_.size()], bytes_.size() - at});
    std::copy_n(bytes_.data() + at, n, buf);
    return static_cast<int64_t>(n);
  }

 private:
  std::string_view bytes_;
  std::vector<size_t> sizes_;
  size_t next_ = 0;
};

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_DRIBBLE_H_
