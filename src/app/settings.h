// The settings an operator can change, one row each: the menu key that
// edits it, the record field, the prompt, the typed-out sample, the
// editor's limit and how the typed text is stored. The menus' edits and
// the `set` command both go through this table, so a limit or a
// conversion is written down once.
#ifndef TKCFG_APP_SETTINGS_H_
#define TKCFG_APP_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "config/configrec.h"
#include "hostfiles/install.h"

namespace tkcfg {

struct Term;  // the menus' screen (screen/term.h)

enum class SettingMenu { kMain, kGameOptions };
enum class Conversion { kInt16, kInt32, kText };

// A text field of the record, reached through the record it belongs to.
struct TextField {
  char* (*at)(configrec& c);
  size_t size;  // the array's width, terminator included
};

struct Setting {
  SettingMenu menu;
  char key;               // the menu key that edits it
  const char* name;       // the record's field name
  const char* prompt[2];  // one or two lines; the second may be null
  const char* sample;     // typed out before the entry; null: the value
  int limit;              // characters the editor takes
  bool upper;             // the editor upper-cases a to z
  Conversion conversion;
  int16_t configrec::*int16_field;
  int32_t configrec::*int32_field;
  TextField text_field;
  // Setting it means the host directory has been entered (add_path 1).
  bool enters_host_dir;
  // For a directory: why a value cannot stand before the file names the
  // game's programs open (the `set` command refuses it); null for the rest.
  DirFault (*dir_fault)(std::string_view dir) = nullptr;
};

// Every setting, the game options in screen order.
extern const Setting kSettings[];
extern const size_t kSettingCount;

// The row of `name`, or of menu key `key` in `menu`; null when none.
const Setting* setting_named(std::string_view name);
const Setting* setting_for_key(SettingMenu menu, char key);

// The field's current value as the editor shows it: a number in decimal,
// a text up to its terminator.
std::string setting_value(const configrec& c, const Setting& s);

// Stores what the editor returned: the decimal conversion for a number
// (a 16-bit field takes the low 16 bits), the text itself for a text; the
// host directory also sets add_path.
void apply_setting(configrec* c, const Setting& s, std::string_view typed);

// A value given whole, not typed (the `set` command), checked strictly
// against what the editor takes: at most the limit, no control byte, and
// for a number an optional sign and digits only. *typed gets what the
// editor would have returned (upper-cased where it upper-cases); false
// with the reason in *why when the editor would not take it so.
bool value_for_setting(const Setting& s, std::string_view value,
                       std::string* typed, std::string* why);

// What is wrong with a value of the directory setting `s` (its fault is
// `fault`, not kNone), and the `set` command that gives it one that works:
// "lord_dir must end in a backslash, as the game's programs see it: tkcfg
// set 'lord_dir=C:\LORD\'". `stored` is the value as the record holds it,
// `shown` the same in the encoding of the text it goes into.
std::string directory_fault_text(const Setting& s, std::string_view stored,
                                 std::string_view shown, DirFault fault);

// One edit in a menu: the prompt lines, the typed-out sample, the editor
// with the setting's limit, then the value stored; an entry left with Esc
// stores nothing.
void edit_setting(Term& t, configrec* c, const Setting& s);

}  // namespace tkcfg

#endif  // TKCFG_APP_SETTINGS_H_
