// Plain reference versions of the rules the fuzzers hold the program to.
//
// Each one is written straight from the documented behaviour (README, the
// headers' comments), as simply as it can be said, and shares no code with
// the program: when the program and one of these disagree, one of the two
// has the rule wrong.
#ifndef TKCFG_FUZZ_REFERENCE_H_
#define TKCFG_FUZZ_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tkcfg_fuzz {

using Lines = std::vector<std::string>;

// --- text files ------------------------------------------------------------

// Ctrl-Z bytes at the end are no text. Every CR ends a line and the next
// one starts two bytes after it; a LF with no CR right before it ends a
// line and the next starts right after it; but a line never starts inside
// the text of the line before. A line's text stops at a CR, a LF or a NUL.
// At most `max_lines` lines (0: no limit). The text after the last line end
// is a line only with `keep_unterminated`, and only when it starts before
// the end of the block.
Lines ref_cut_lines(std::string_view block, size_t max_lines,
                    bool keep_unterminated);

// The line table: the complete lines of the first 1024 bytes, at most 50.
Lines ref_line_table(std::string_view file);

// Every line followed by CR LF.
std::string ref_crlf(const Lines& lines);

// An append: the text goes after the old content, over a final Ctrl-Z,
// with CR LF first when the old content ends in neither CR nor LF.
std::string ref_appended(std::string_view old, std::string_view text);

// --- host files ------------------------------------------------------------

extern const char kRefEntryTail[];     // the entry after the host directory
extern const char kRefNews[];          // the two lines of news
extern const char kRefAnnouncement[];  // the four lines added to BAR.TXT

// The numbers a removal offers: 1 to the larger of 20 and the line count.
int ref_list_slots(const Lines& lines);

// The module list after a removal at line n: the pair n, n+1 (n from 1 to
// the highest number less one) and every empty line among the first
// twenty go; the highest number removes only the empty lines. Lines after
// the twentieth are written back as they are, less a removed one.
std::string ref_list_without(const Lines& lines, int n);

// BAR.TXT after the refresh: with at most eighteen old lines, old lines 5 to
// 18 (missing ones empty); with more, the last fourteen; then the
// announcement. Every line ends in CR LF.
std::string ref_refreshed_conversation(const Lines& old);

// A line starts the module when the file-name part of one of its words
// (separated by blanks and tabs; the part after the last '\', '/' or ':')
// is VOVIVI.EXE, letters compared without case.
bool ref_starts_module(const std::string& line);
bool ref_lists_module(const Lines& lines);

// --- numbers ---------------------------------------------------------------

// Leading white space skipped, an optional sign, the digits up to the first
// non-digit, in 32-bit arithmetic that wraps; anything else gives 0.
int32_t ref_decimal(std::string_view s);

// --- the record ------------------------------------------------------------

constexpr size_t kRefRecordSize = 423;

// Field offsets of the 423-byte record, from its documented layout.
namespace field {
constexpr size_t kDay = 0, kFirstRun = 2, kTotDays = 4, kAdded = 6,
                 kAddPath = 8, kOldManGame = 10, kArena = 12, kInterest = 14,
                 kFairyCost = 16, kLordDir = 20, kRes1 = 101, kRes2 = 182,
                 kRes3 = 263, kTkDir = 288, kUnderPass = 369, kHpCost = 399,
                 kLevelCost = 403, kHorseCost = 407, kStrCost = 411,
                 kDefCost = 415, kRobCost = 419;
constexpr size_t kLordDirSize = 81, kTkDirSize = 81, kUnderPassSize = 30,
                 kResSize = 81, kRes3Size = 25;
}  // namespace field

void put16(std::string& rec, size_t off, int32_t v);  // low 16 bits
void put32(std::string& rec, size_t off, int32_t v);
int32_t get16(const std::string& rec, size_t off);  // sign-extended
// At most size-1 bytes of `text` and a NUL from `off`; the bytes after the
// NUL keep what they held.
void put_text(std::string& rec, size_t off, size_t size, std::string_view text);
// The text of a field, up to its NUL or its end.
std::string get_text(const std::string& rec, size_t off, size_t size);

// What a new record gets (applied to `rec` in place): counters, flags and
// reserved fields cleared, the Wizard rate 2, interest 4, the fairy cost
// 10000, the two directories C:\LORD\ and C:\LORD\VOVIVI\, the password
// Silver Ravens. The arena and the prices keep their values.
void apply_creation_values(std::string& rec);

// The base of an import with no record stored (applied to `rec` in place):
// every byte zero but the password, Silver Ravens.
void apply_import_base(std::string& rec);

// The legacy import of `legacy` (the VOVIVI.CFG bytes) into `rec`: lines 1,
// 3, 4, 8, 11, 12, 13 and 14 of its line table; the rest of `rec` stays.
void apply_legacy_import(std::string& rec, std::string_view legacy);

// The record file after a save of `rec` over `old`: the record's 423 bytes
// at the start, anything the old file held past them after.
std::string ref_saved_file(std::string_view old, const std::string& rec);

}  // namespace tkcfg_fuzz

#endif  // TKCFG_FUZZ_REFERENCE_H_
