/*
 * Holds a table with one row for each setting, and the code that finds a row, shows its field as
 * text, checks a new value and stores it. A value given whole is checked by value_for_setting,
 * whose *typed is what apply_setting converts and stores. A menu edit runs through edit_setting,
 * which hands a number to apply_setting but lets the editor write a text straight into the record.
 * The row's conversion says which of its field pointers may be followed, so the code tests it
 * first.
 */
#include "app/settings.h"

#include "config/config_file.h"
#include "screen/term.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tkcfg {

namespace {

constexpr int kDirectoryLimit = 75;
constexpr int kPasswordLimit = 29;

// Deduces the array's length from the type of the member pointer alone, so no record is needed and
// the width follows the record's declaration.
template <size_t N>
constexpr size_t width_of(char (configrec::*)[N]) {
  return N;
}

// The text field `Member` (a pointer to one of the record's arrays).
template <auto Member>
TextField text_field() {
  return TextField{[](configrec& c) -> char* { return c.*Member; },
                   width_of(Member)};
}

// For the number rows. Its `at` is null and must not be called, which holds as long as those rows
// keep a number conversion.
constexpr TextField kNoText{nullptr, 0};

}  // namespace

// In each row the conversion must agree with the one field pointer that is set; the others are
// null or kNoText. A key need be unique only within its menu: 'L' is lord_dir in the main menu and
// level_cost in the game options. Rows that stop before the last member get a null dir_fault.
const Setting kSettings[] = {
    {SettingMenu::kMain,
     'L',
     "lord_dir",
     {"`0Enter the path to the `%LORD`0 files `2(MUST have a trailing "
      "`4\\`2!)",
      nullptr},
     nullptr,
     kDirectoryLimit,
     true,
     Conversion::kText,
     nullptr,
     nullptr,
     text_field<&configrec::lord_dir>(),
     true,
     host_directory_fault},
    {SettingMenu::kMain,
     'C',
     "tk_dir",
     {"`0Enter the path to the `%VOVivi`0 files `2(MUST have a trailing "
      "`4\\`2!)",
      nullptr},
     nullptr,
     kDirectoryLimit,
     true,
     Conversion::kText,
     nullptr,
     nullptr,
     text_field<&configrec::tk_dir>(),
     false,
     directory_fault},
    {SettingMenu::kGameOptions,
     'W',
     "old_man_game",
     {"`0How many times more will the Wizard give when a player",
      "`0wins at his game?  (example: 2 would give the player (2 X the BET)"},
     "5",
     1,
     true,
     Conversion::kInt16,
     &configrec::old_man_game,
     nullptr,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     'I',
     "interest",
     {"`0How much Interest on coins will the player get?", nullptr},
     "5",
     2,
     true,
     Conversion::kInt16,
     &configrec::interest,
     nullptr,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     'F',
     "fairy_cost",
     {"`0How much will each Fairy cost?", nullptr},
     "10000",
     5,
     true,
     Conversion::kInt32,
     nullptr,
     &configrec::fairy_cost,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     'U',
     "under_pass",
     {"`0Enter the NEW UnderGround Password", nullptr},
     nullptr,
     kPasswordLimit,
     true,
     Conversion::kText,
     nullptr,
     nullptr,
     text_field<&configrec::under_pass>(),
     false},
    {SettingMenu::kGameOptions,
     'H',
     "hp_cost",
     {"`0How much will each Hit Point cost?", nullptr},
     "10000",
     6,
     true,
     Conversion::kInt32,
     nullptr,
     &configrec::hp_cost,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     'L',
     "level_cost",
     {"`0How much will each level cost?", nullptr},
     "100000",
     7,
     true,
     Conversion::kInt32,
     nullptr,
     &configrec::level_cost,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     '!',
     "horse_cost",
     {"`0How much will a horse cost?", nullptr},
     "10000",
     5,
     true,
     Conversion::kInt32,
     nullptr,
     &configrec::horse_cost,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     'S',
     "str_cost",
     {"`0How much will each Strength Point cost?", nullptr},
     "10000",
     5,
     true,
     Conversion::kInt32,
     nullptr,
     &configrec::str_cost,
     kNoText,
     false},
    {SettingMenu::kGameOptions,
     'D',
     "def_cost",
     {"`0How much will each Defence Point cost?", nullptr},
     "10000",
     5,
     true,
     Conversion::kInt32,
     nullptr,
     &configrec::def_cost,
     kNoText,
     false},
};

// The header declares the array without a length, so the count has to be taken here, where the
// rows are visible.
const size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

const Setting* setting_named(std::string_view name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

const Setting* setting_for_key(SettingMenu menu, char key) {
  for (const Setting& s : kSettings)
    if (s.menu == menu && s.key == key) return &s;
  return nullptr;
}

std::string setting_value(const configrec& c, const Setting& s) {
  switch (s.conversion) {
    case Conversion::kInt16:
      return std::to_string(c.*s.int16_field);
    case Conversion::kInt32:
      return std::to_string(c.*s.int32_field);
    case Conversion::kText:
      break;
  }
  return field_text(s.text_field.at(const_cast<configrec&>(c)),
                    s.text_field.size);
}

void apply_setting(configrec* c, const Setting& s, std::string_view typed) {
  switch (s.conversion) {
    case Conversion::kInt16:
      // The 16-bit rows have limits of 1 and 2 characters, so a number that passed
      // value_for_setting is at most 99 and loses nothing. A longer text could: 70000 would be
      // stored as 4464.
      c->*s.int16_field = low16(decimal_value(typed));
      break;
    case Conversion::kInt32:
      c->*s.int32_field = decimal_value(typed);
      break;
    case Conversion::kText:
      set_field_text(s.text_field.at(*c), s.text_field.size, typed);
      break;
  }
  if (s.enters_host_dir) c->add_path = 1;
}

bool value_for_setting(const Setting& s, std::string_view value,
                       std::string* typed, std::string* why) {
  // The limit counts bytes, a sign included: old_man_game, with its limit of 1, takes 5 but not
  // +5.
  if (value.size() > static_cast<size_t>(s.limit)) {
    *why = "takes at most " + std::to_string(s.limit) + " characters";
    return false;
  }
  typed->clear();
  // After a refusal in this loop *typed may hold the first part of the value and must not be used.
  // The cast in the test keeps bytes from 0x80 up from passing for control characters where char
  // is signed.
  for (char c : value) {
    // The editor takes no control key as a character.
    if (static_cast<unsigned char>(c) < 0x20) {
      *why = "cannot hold a control character";
      return false;
    }
    typed->push_back(s.upper ? upcase(c) : c);
  }
  if (s.conversion == Conversion::kText) return true;
  // `first` is where the digits must start. For -12 it is 1 and only digits follow; for a lone +
  // it equals the size, as 0 does for an empty value, and both are refused.
  const size_t first =
      !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
  if (value.size() == first ||
      value.find_first_not_of("0123456789", first) != std::string_view::npos) {
    *why = "takes a whole number: digits with an optional sign";
    return false;
  }
  return true;
}

namespace {

// `word` as one word for a POSIX shell: in single quotes, a single quote
// in it closed, escaped and opened again.
std::string shell_quoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// "tkcfg set 'FIELD=VALUE'".
std::string set_command_for(const Setting& s, std::string_view value) {
  return "tkcfg set " +
         shell_quoted(std::string(s.name) + "=" + std::string(value));
}

}  // namespace

std::string directory_fault_text(const Setting& s, std::string_view stored,
                                 std::string_view shown, DirFault fault) {
  configrec fresh{};
  set_creation_values(&fresh);
  const std::string example = setting_value(fresh, s);
  switch (fault) {
    case DirFault::kEmpty:
      return std::string(s.name) +
             " is empty; give the directory as the game's programs see it, "
             "ending in a backslash: " +
             set_command_for(s, example);
    case DirFault::kNoBackslash:
      return std::string(s.name) +
             " must end in a backslash, as the game's programs see it: " +
             set_command_for(s, std::string(shown) + "\\");
    case DirFault::kControlByte:
      return std::string(s.name) +
             " holds a control character (a line end?), so `tkcfg install` "
             "refuses; set it again: " +
             set_command_for(s, example);
    // kNone shares this way out, so a caller that passed it would get the text about a line that
    // is too long.
    case DirFault::kEntryTooLong:
    case DirFault::kNone:
      break;
  }
  // The command line made for an empty directory is the fixed part, and what the limit leaves
  // beyond it is the room for a directory. The length reported below is measured on `stored`,
  // since `shown` may take a different number of bytes in its encoding.
  const size_t longest = kHostLineLimit - module_command_line("").size();
  return strprintf(
      "%s makes the module's command line %u characters long, more than "
      "the game's %u; give a directory of at most %u characters: %s",
      s.name, static_cast<unsigned>(module_command_line(stored).size()),
      static_cast<unsigned>(kHostLineLimit), static_cast<unsigned>(longest),
      set_command_for(s, example).c_str());
}

void edit_setting(Term& t, configrec* c, const Setting& s) {
  for (const char* line : s.prompt)
    if (line) pl(t, line);
  outstr(t, " `#: `%");
  example(t, s.sample ? std::string(s.sample) : setting_value(*c, s));
  if (s.conversion == Conversion::kText) {
    // The editor stores each key into the field as it comes.
    // An entry left with Esc leaves the field, and add_path, as they were.
    char* field = s.text_field.at(*c);
    const bool entered =
        s.upper ? input(t, field, s.limit) : inputl(t, field, s.limit);
    // This branch does not go through apply_setting, so it has to set add_path itself.
    if (entered && s.enters_host_dir) c->add_path = 1;
    return;
  }
  // A number is typed into a buffer first, so an entry left with Esc never reaches apply_setting
  // and the old value stays.
  std::string typed;
  if (s.upper ? input(t, s.limit, &typed) : inputl(t, s.limit, &typed))
    apply_setting(c, s, typed);
}

}  // namespace tkcfg
