// The decimal conversion used for every number the operator types or the
// legacy file holds: leading white space skipped, an optional sign, digits
// up to the first non-digit, computed in 32 bits. Empty or non-numeric text
// gives 0. Overflow wraps, as the 32-bit arithmetic of the original did.
#ifndef TKCFG_UTIL_DECIMAL_H_
#define TKCFG_UTIL_DECIMAL_H_

#include <cstdint>
#include <string_view>

namespace tkcfg {

int32_t decimal_value(std::string_view s);

// A 16-bit field takes the low 16 bits.
inline int16_t low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

}  // namespace tkcfg

#endif  // TKCFG_UTIL_DECIMAL_H_
