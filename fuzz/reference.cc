/*
 * Works out, on strings in memory, the text and record bytes a correct run should leave, so that
 * the checks can compare them with the real files. ref_cut_lines splits text for the line table,
 * and the legacy import reads its settings from that table. The record functions edit a byte
 * string in place by fixed offsets and never grow it, so it must already hold 423 bytes, except
 * for apply_import_base, which sizes it itself. A stored record or a base goes in before
 * apply_legacy_import, which overwrites only some fields, and ref_saved_file comes last. Nothing
 * is kept between calls.
 */
#include "reference.h"

namespace tkcfg_fuzz {

namespace {

std::string text_of(std::string_view block, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && block[i] != '\0'; ++i) s.push_back(block[i]);
  return s;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

const char kRefEntryTail[] =
    "VOVIVI.EXE *\r\n"
    "`2The `$Tamberlyn`2 Tavern\r\n";
const char kRefNews[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
const char kRefAnnouncement[] =
    "  `%Old Man:\r\n"
    "  `0I found a new Tavern when I was lost in the woods.\r\n"
    "  `%Old Lady:\r\n"
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n";

Lines ref_cut_lines(std::string_view block, size_t max_lines,
                    bool keep_unterminated) {
  while (!block.empty() && block.back() == '\x1a') block.remove_suffix(1);
  const size_t n = block.size();
  // `from` may lie past the end, after a CR in the last byte; it is then returned unchanged and
  // the line is empty.
  auto text_end = [&](size_t from) {
    size_t to = from;
    while (to < n && block[to] != '\r' && block[to] != '\n' &&
           block[to] != '\0')
      ++to;
    return to;
  };
  Lines lines;
  size_t start = 0;
  for (size_t p = 0; p < n; ++p) {
    // Every CR ends a line, and the next starts two bytes on; so does a LF
    // with no CR right before it, and the next starts one byte on. A line
    // never starts inside the text of the one before.
    size_t next;
    // The byte after a CR is skipped whatever it is: "a\rbc" gives "a" and then "c".
    if (block[p] == '\r')
      next = p + 2;
    else if (block[p] == '\n' && (p == 0 || block[p - 1] != '\r'))
      next = p + 1;
    else
      continue;
    // Returning here also leaves out the unterminated text, which would be one line too many.
    if (max_lines != 0 && lines.size() == max_lines) return lines;
    const size_t end = text_end(start);
    lines.push_back(text_of(block, start, end));
    // In "a\r\rbc" the second CR comes before the start of the current line, whose text "bc" ends
    // at 5. Starting at next, 4, would give "c" again; end + 1 prevents that.
    start = next > end + 1 ? next : end + 1;
  }
  if (max_lines != 0 && lines.size() == max_lines) return lines;
  if (keep_unterminated && start < n) lines.push_back(text_of(block, start, n));
  return lines;
}

Lines ref_line_table(std::string_view file) {
  // The cut at 1024 comes first, so a line whose end lies beyond it is unterminated and dropped.
  return ref_cut_lines(file.substr(0, 1024), 50, false);
}

std::string ref_crlf(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string ref_appended(std::string_view old, std::string_view text) {
  std::string s(old);
  // Only one Ctrl-Z goes, unlike in ref_cut_lines: "a\x1a" becomes "a\r\n" before the text, while
  // a lone Ctrl-Z leaves an empty file that needs no line end.
  if (!s.empty() && s.back() == '\x1a') s.pop_back();
  if (!s.empty() && s.back() != '\r' && s.back() != '\n') s += "\r\n";
  s += text;
  return s;
}

int ref_list_slots(const Lines& lines) {
  return lines.size() > 20 ? static_cast<int>(lines.size()) : 20;
}

std::string ref_list_without(const Lines& lines, int n) {
  const int last = ref_list_slots(lines);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    // Numbers refer to the list before anything is dropped. Removing 3 from "a", "", "b", "c"
    // takes "b" and "c", and the next test takes the empty line, leaving "a".
    if (n >= 1 && n < last && (number == n || number == n + 1)) continue;
    if (number <= 20 && lines[i].empty()) continue;
    out += lines[i] + "\r\n";
  }
  return out;
}

std::string ref_refreshed_conversation(const Lines& old) {
  Lines kept;
  if (old.size() <= 18) {
    for (size_t number = 5; number <= 18; ++number)
      kept.push_back(number <= old.size() ? old[number - 1] : std::string());
  } else {
    kept.assign(old.end() - 14, old.end());
  }
  return ref_crlf(kept) + kRefAnnouncement;
}

bool ref_starts_module(const std::string& line) {
  const std::string name = "VOVIVI.EXE";
  auto names_module = [&](const std::string& word) {
    const size_t cut = word.find_last_of("\\/:");
    return word.substr(cut == std::string::npos ? 0 : cut + 1) == name;
  };
  std::string word;
  // The added blank ends the last word, so it is tested like the others. Repeated blanks yield
  // empty words, which never match.
  for (char c : line + " ") {
    if (c != ' ' && c != '\t') {
      word.push_back(upper(c));
      continue;
    }
    if (names_module(word)) return true;
    word.clear();
  }
  return false;
}

bool ref_lists_module(const Lines& lines) {
  for (const std::string& line : lines)
    if (ref_starts_module(line)) return true;
  return false;
}

int32_t ref_decimal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1, and "-5x" gives -5.
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10u + static_cast<uint32_t>(s[i] - '0');
    ++i;
  }
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

// Low byte first. Higher bits are dropped without notice, so 70000 is stored as 4464.
void put16(std::string& rec, size_t off, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  rec[off] = static_cast<char>(u & 0xFFu);
  rec[off + 1] = static_cast<char>((u >> 8) & 0xFFu);
}

void put32(std::string& rec, size_t off, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (size_t i = 0; i < 4; ++i)
    rec[off + i] = static_cast<char>((u >> (8 * i)) & 0xFFu);
}

int32_t get16(const std::string& rec, size_t off) {
  // Without the unsigned char casts, a byte of 0x80 or more could be sign-extended and spoil the
  // bits above it. 0xFFFF comes back as -1.
  uint32_t u =
      static_cast<unsigned char>(rec[off]) |
      (static_cast<uint32_t>(static_cast<unsigned char>(rec[off + 1])) << 8);
  return u >= 0x8000u ? static_cast<int32_t>(u) - 0x10000
                      : static_cast<int32_t>(u);
}

void put_text(std::string& rec, size_t off, size_t size,
              std::string_view text) {
  // `size` must be at least 1, or size - 1 wraps. An 81-byte field takes 80 bytes of text and the
  // NUL.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  for (size_t i = 0; i < n; ++i) rec[off + i] = text[i];
  rec[off + n] = '\0';
}

std::string get_text(const std::string& rec, size_t off, size_t size) {
  std::string s;
  for (size_t i = 0; i < size && rec[off + i] != '\0'; ++i)
    s.push_back(rec[off + i]);
  return s;
}

void apply_creation_values(std::string& rec) {
  using namespace field;
  for (size_t off : {kDay, kFirstRun, kTotDays, kAdded, kAddPath})
    put16(rec, off, 0);
  put16(rec, kOldManGame, 2);
  put16(rec, kInterest, 4);
  put32(rec, kFairyCost, 10000);
  put_text(rec, kLordDir, kLordDirSize, "C:\\LORD\\");
  for (size_t i = kRes1; i < kTkDir; ++i) rec[i] = '\0';  // res1, res2, res3
  put_text(rec, kTkDir, kTkDirSize, "C:\\LORD\\VOVIVI\\");
  put_text(rec, kUnderPass, kUnderPassSize, "Silver Ravens");
}

void apply_import_base(std::string& rec) {
  rec.assign(kRefRecordSize, '\0');
  put_text(rec, field::kUnderPass, field::kUnderPassSize, "Silver Ravens");
}

void apply_legacy_import(std::string& rec, std::string_view legacy) {
  using namespace field;
  const Lines table = ref_line_table(legacy);
  // Counts from 1. A line the table lacks reads as empty, so its number becomes 0 and its text
  // field starts with a NUL.
  auto line = [&](size_t k) {
    return k <= table.size() ? table[k - 1] : std::string();
  };
  put16(rec, kAdded, ref_decimal(line(1)));
  put16(rec, kAddPath, ref_decimal(line(3)));
  put_text(rec, kLordDir, kLordDirSize, line(4));
  put_text(rec, kTkDir, kTkDirSize, line(8));
  put16(rec, kOldManGame, ref_decimal(line(11)));
  put16(rec, kArena, ref_decimal(line(12)));
  put16(rec, kInterest, ref_decimal(line(13)));
  put32(rec, kFairyCost, ref_decimal(line(14)));
}

std::string ref_saved_file(std::string_view old, const std::string& rec) {
  std::string out = rec;
  // With 500 old bytes, the last 77 follow the record; with 423 or fewer, the record stands alone.
  if (old.size() > kRefRecordSize) out += old.substr(kRefRecordSize);
  return out;
}

}  // namespace tkcfg_fuzz
