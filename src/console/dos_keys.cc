/*
 * Appends DOS key bytes, extended or typed, to the caller's buffer.
 */
#include "console/dos_keys.h"

#include "util/cp437.h"

namespace tkcfg {

void append_extended_key(unsigned char scan_code, std::string* out) {
  out->push_back('\0');
  out->push_back(static_cast<char>(scan_code));
}

void append_typed_character(char32_t cp, std::string* out) {
  const int c = unicode_to_cp437(cp);
  // A negative result means no CP437 byte.
  if (c >= 0) out->push_back(static_cast<char>(c));
}

}  // namespace tkcfg
