// The POSIX platform's clock for waits with a deadline (a lock, a key, a
// lease), which the wall clock being set must not stretch or cut short.
#ifndef TKCFG_PLATFORM_POSIX_CLOCK_H_
#define TKCFG_PLATFORM_POSIX_CLOCK_H_

#include <cstdint>

namespace tkcfg {

// Milliseconds on the monotonic clock, from some fixed point in the past.
int64_t now_ms();

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_POSIX_CLOCK_H_
