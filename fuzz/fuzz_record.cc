// libFuzzer entry point of check_record (checks.h). The unit tests replay
// fuzz/corpus/record and fuzz/regressions/record through the same check.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tkcfg_fuzz::check_record(data, size);
  return 0;
}
