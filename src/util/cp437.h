// IBM code page 437, the character set the program's screens are drawn in.
//
// The program keeps every string in CP437 bytes, as the DOS original did;
// these functions translate only at the edge, for a terminal that speaks
// UTF-8.
#ifndef TKCFG_UTIL_CP437_H_
#define TKCFG_UTIL_CP437_H_

#include <string>
#include <string_view>

namespace tkcfg {

// The glyph of a CP437 byte. Bytes below 0x7F are returned as they are:
// on a terminal they are ASCII and control codes, not the smileys and
// arrows the PC video ROM drew for them.
char32_t cp437_to_unicode(unsigned char byte);

// CP437 bytes as UTF-8. Bytes below 0x7F (controls and escape sequences
// included) pass unchanged; 0x7F..0xFF become their glyphs.
std::string cp437_to_utf8(std::string_view bytes);

// The glyph the PC's screen drew for a CP437 byte, control bytes included:
// 0x01..0x1F are the faces, card suits, arrows and the like, 0x7F the
// house. Byte 0 is returned as it is.
char32_t cp437_glyph(unsigned char byte);

// Whether a byte is one that a terminal acts on rather than shows: 0x01 to
// 0x1F and 0x7F.
inline bool is_control_byte(unsigned char byte) {
  return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F;
}

// Text read from a file or the record, for a terminal, so that its bytes
// are shown and never act on the terminal: as UTF-8 with every control
// byte as its glyph, or in the terminal's own 8-bit character set with
// every control byte as '?'.
std::string cp437_text_to_utf8(std::string_view bytes);
std::string cp437_text_masked(std::string_view bytes);

// The CP437 byte showing `cp`, or -1 when CP437 has no such character.
// Code points below 0x7F map to themselves; U+007F has no glyph of its own
// in CP437 (byte 0x7F is the house, U+2302) and gives -1.
int unicode_to_cp437(char32_t cp);

// UTF-8 text as CP437 bytes. False, with *out undefined, when `utf8` is
// not well-formed UTF-8 or holds a character CP437 cannot show.
bool utf8_to_cp437(std::string_view utf8, std::string* out);

}  // namespace tkcfg

#endif  // TKCFG_UTIL_CP437_H_
