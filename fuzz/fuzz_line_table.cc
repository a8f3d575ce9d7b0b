// libFuzzer entry point of check_line_table (checks.h). The unit tests replay
// fuzz/corpus/line_table and fuzz/regressions/line_table through the same
// check.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tkcfg_fuzz::check_line_table(data, size);
  return 0;
}
