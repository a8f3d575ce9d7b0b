/*
 * Turns decimal text into a 32-bit integer in one pass, with no allocation and no error report.
 */
#include "util/decimal.h"

namespace tkcfg {

int32_t decimal_value(std::string_view s) {
  size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
  };
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  uint32_t v = 0;  // unsigned, so that overflow wraps instead of being UB
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  // Negating while unsigned keeps "-2147483648" exact: 2147483648 is its own negative modulo 2^32.
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

}  // namespace tkcfg
