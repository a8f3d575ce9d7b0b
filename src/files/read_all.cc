/*
 * Sizes the string ahead of each read and trims it to what arrived, until a read brings nothing or
 * the limit is reached.
 */
#include "files/read_all.h"

#include <algorithm>

namespace tkcfg {

bool read_all(FileSystem& fs, int h, int64_t size_hint, size_t max_bytes,
              std::string* data, std::string* err) {
  size_t expect = size_hint > 0 ? static_cast<size_t>(size_hint) : 0;
  if (max_bytes != 0) expect = std::min(expect, max_bytes);
  data->clear();
  data->reserve(expect + 1);  // the last read, of no bytes, needs room too
  size_t have = 0;
  for (;;) {
    size_t want = data->capacity() - have;
    // A full buffer doubles, or grows by 16384 bytes if that is more.
    if (want == 0) want = std::max<size_t>(have, 16384);  // it grew
    if (max_bytes != 0) {
      if (have >= max_bytes) break;
      want = std::min(want, max_bytes - have);
    }
    data->resize(have + want);
    int64_t n =
        fs.read_at(h, static_cast<int64_t>(have), &(*data)[have], want, err);
    // A failed read counts as zero bytes, so *data keeps just what came before it.
    data->resize(have + static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tkcfg
