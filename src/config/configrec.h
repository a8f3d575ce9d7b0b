// The configuration record: 423 bytes, packed, little-endian, stored as the
// whole content of TKL-CFG.DAT and read by the module's game program.
#ifndef TKCFG_CONFIG_CONFIGREC_H_
#define TKCFG_CONFIG_CONFIGREC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tkcfg {

constexpr size_t kConfigRecordSize = 423;

// Field order and widths are the file layout. Text fields are NUL-ended;
// the bytes after the NUL mean nothing but are kept as they stand.
struct configrec {
  int16_t day;            // offset 0
  int16_t firstrun;       // 2
  int16_t tot_days;       // 4
  int16_t added;          // 6
  int16_t add_path;       // 8
  int16_t old_man_game;   // 10
  int16_t arena_o_power;  // 12
  int16_t interest;       // 14
  int32_t fairy_cost;     // 16
  char lord_dir[81];      // 20
  char res1[81];          // 101
  char res2[81];          // 182
  char res3[25];          // 263
  char tk_dir[81];        // 288
  char under_pass[30];    // 369
  int32_t hp_cost;        // 399
  int32_t level_cost;     // 403
  int32_t horse_cost;     // 407
  int32_t str_cost;       // 411
  int32_t def_cost;       // 415
  int32_t rob_cost;       // 419
};

// Calls visit(name, field, reserved) for every field in file order, with
// the record's own field name; `reserved` is true for res1 to res3, which
// hold nothing the program knows of. The one list of the fields: the file
// layout and every listing of the fields follow it.
template <typename Record, typename Visit>
void for_each_named_field(Record& r, Visit&& visit) {
  visit("day", r.day, false);
  visit("firstrun", r.firstrun, false);
  visit("tot_days", r.tot_days, false);
  visit("added", r.added, false);
  visit("add_path", r.add_path, false);
  visit("old_man_game", r.old_man_game, false);
  visit("arena_o_power", r.arena_o_power, false);
  visit("interest", r.interest, false);
  visit("fairy_cost", r.fairy_cost, false);
  visit("lord_dir", r.lord_dir, false);
  visit("res1", r.res1, true);
  visit("res2", r.res2, true);
  visit("res3", r.res3, true);
  visit("tk_dir", r.tk_dir, false);
  visit("under_pass", r.under_pass, false);
  visit("hp_cost", r.hp_cost, false);
  visit("level_cost", r.level_cost, false);
  visit("horse_cost", r.horse_cost, false);
  visit("str_cost", r.str_cost, false);
  visit("def_cost", r.def_cost, false);
  visit("rob_cost", r.rob_cost, false);
}

// Whether `name` is one of the record's field names; *reserved (when
// given) whether it is a reserved one.
inline bool is_field_name(std::string_view name, bool* reserved = nullptr) {
  bool found = false;
  const configrec layout{};
  for_each_named_field(layout, [&](const char* field, const auto&, bool res) {
    if (name != field) return;
    found = true;
    if (reserved) *reserved = res;
  });
  return found;
}

using RecordImage = std::array<char, kConfigRecordSize>;

RecordImage encode_record(const configrec& rec);
// Replaces the leading min(n, 423) bytes of the record's image with
// `bytes`; the rest of the record keeps its values.
void decode_record_prefix(configrec* rec, const char* bytes, size_t n);

// Copies into *now every field in which `mine` differs from `start`, whole:
// the changes one run made, laid over a record another run stored.
void merge_changed_fields(const RecordImage& start, const RecordImage& mine,
                          RecordImage* now);

// The text of a field of `size` bytes, up to its NUL.
inline std::string field_text(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return field_text(field, N);
}

// Stores at most size - 1 bytes and the NUL from index 0; the bytes after
// the NUL keep what they held.
inline void set_field_text(char* field, size_t size, std::string_view text) {
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}
template <size_t N>
void set_field_text(char (&field)[N], std::string_view text) {
  set_field_text(field, N, text);
}

}  // namespace tkcfg

#endif  // TKCFG_CONFIG_CONFIGREC_H_
