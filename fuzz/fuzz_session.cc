// libFuzzer entry point of check_session (checks.h). The unit tests replay
// fuzz/corpus/session and fuzz/regressions/session through the same check.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tkcfg_fuzz::check_session(data, size);
  return 0;
}
