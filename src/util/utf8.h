// UTF-8, the form the terminals and the command line give characters in:
// one decoder, taken by the key decoder a byte at a time as the keys
// arrive and by the conversion of whole texts, and the encoder.
#ifndef TKCFG_UTIL_UTF8_H_
#define TKCFG_UTIL_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tkcfg {

// How many bytes the character that `lead` begins takes: 1 to 4, or 0 for
// a byte no character begins with (a continuation byte, 0xC0, 0xC1 and
// 0xF5 to 0xFF, which well-formed UTF-8 never has).
size_t utf8_length(unsigned char lead);

// Whether `b` continues a character rather than beginning one.
inline bool utf8_continues(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character at the front of `bytes`, into *cp, and how many bytes it
// takes; 0 when `bytes` does not begin with a whole, well-formed one:
// cut short, an overlong form, a surrogate or past U+10FFFF.
size_t decode_utf8(std::string_view bytes, char32_t* cp);

// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void append_utf8(std::string* out, char32_t cp);

}  // namespace tkcfg

#endif  // TKCFG_UTIL_UTF8_H_
