/*
 * Shows the game options screen and edits the values behind it in the session's configuration
 * record. game_op loops: it clears the screen, has the current values drawn, waits for one key,
 * asks for a new value and stores it straight into s.config, until Q ends the loop. Drawing and
 * editing are tied together only by that record, so a new value shows on the next pass. The loop
 * itself makes no call to save the record.
 */
#include <cstdint>
#include <initializer_list>

#include "TKCFG/menu_frame.h"
#include "TKCFG/tkcfg.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tkcfg {

namespace {

void draw_game_options(Session& s) {
  Term& t = s.term;
  const configrec& c = s.config;
  menu_heading(t);
  pl(t, strprintf("  `2(`5W`2)izards Rate         (Currently `!%d`2)",
                  c.old_man_game));
  pl(t, strprintf("  `2(`5I`2)nterest             (Currently `!%d`2)",
                  c.interest));
  // The cast makes the argument match %ld whatever the width of long on the platform; the other
  // costs below need it for the same reason.
  pl(t, strprintf("  `2(`5F`2)airy Cost           (Currently `!%ld`2)",
                  static_cast<long>(c.fairy_cost)));
  pl(t, strprintf("  `2(`5A`2)rena of Power Mult  (Currently `!%d`2)",
                  c.arena_o_power));
  // Written in three pieces so that the password, which is free text, goes out through outtext,
  // apart from the literals with their backquote codes.
  outstr(t, "  `2(`5U`2)nderGround Password (Currently `!");
  outtext(t, field_text(c.under_pass));
  pl(t, "`2)");
  pl(t, strprintf("  `2(`5H`2)it point Cost       (Currently `!%ld`2)",
                  static_cast<long>(c.hp_cost)));
  pl(t, strprintf("  `2(`5L`2)evel Cost           (Currently `!%ld`2)",
                  static_cast<long>(c.level_cost)));
  pl(t, strprintf("  `2(`5!`2) Horse Cost         (Currently `!%ld`2)",
                  static_cast<long>(c.horse_cost)));
  pl(t, strprintf("  `2(`5S`2)trength Cost        (Currently `!%ld`2)",
                  static_cast<long>(c.str_cost)));
  pl(t, strprintf("  `2(`5D`2)efence Cost         (Currently `!%ld`2)",
                  static_cast<long>(c.def_cost)));
  nl(t);
  pl(t, "  `2(`0Q`2)uit back to Main Menu");
  nl(t);
  menu_prompt(t);
}

// One number entry: prompt lines, the typed-out sample, the editor.
int32_t ask_number(Term& t, std::initializer_list<const char*> prompt,
                   const char* sample, int limit) {
  for (const char* line : prompt) pl(t, line);
  outstr(t, " `#: `%");
  // The callers pass a fixed sample, not the value now stored.
  example(t, sample);
  return decimal_value(input(t, limit));
}

}  // namespace

void game_op(Session& s) {
  // The record is not reloaded here: what was changed in this run stays.
  Term& t = s.term;
  // A reference, so each answer changes the session's record at once and leaving with Q takes
  // nothing back.
  configrec& c = s.config;
  int done = 0;
  while (done == 0) {
    t.con.clrscr();
    draw_game_options(s);
    switch (onek(t, "QWIFUHL!SD")) {
      case 'Q':
        done = 1;
        break;
      case 'W':
        // low16 brings the int32_t answer down to 16 bits; the limit of 1 leaves room for a single
        // digit, so 9 at most.
        c.old_man_game = low16(ask_number(
            t,
            {"`0How many times more will the Wizard give when a player",
             "`0wins at his game?  (example: 2 would give the player (2 X the "
             "BET)"},
            "5", 1));
        break;
      case 'I':
        c.interest = low16(ask_number(
            t, {"`0How much Interest on coins will the player get?"}, "5", 2));
        break;
      case 'F':
        c.fairy_cost =
            ask_number(t, {"`0How much will each Fairy cost?"}, "10000", 5);
        break;
      case 'U':
        pl(t, "`0Enter the NEW UnderGround Password");
        outstr(t, " `#: `%");
        // Here the sample is the password now stored, unlike the fixed samples of the number
        // entries.
        example(t, field_text(c.under_pass));
        // The editor fills the record's field directly; the limit is one less than the field's
        // size, so the entry cannot take up its last byte.
        input(t, c.under_pass, sizeof c.under_pass - 1);
        break;
      case 'H':
        c.hp_cost =
            ask_number(t, {"`0How much will each Hit Point cost?"}, "10000", 6);
        break;
      case 'L':
        // The largest limit on this screen: seven digits give at most 9999999, which fits easily
        // in an int32_t.
        c.level_cost =
            ask_number(t, {"`0How much will each level cost?"}, "100000", 7);
        break;
      case '!':
        c.horse_cost =
            ask_number(t, {"`0How much will a horse cost?"}, "10000", 5);
        break;
      case 'S':
        c.str_cost = ask_number(
            t, {"`0How much will each Strength Point cost?"}, "10000", 5);
        break;
      case 'D':
        c.def_cost = ask_number(t, {"`0How much will each Defence Point cost?"},
                                "10000", 5);
        break;
      default:  // the first byte of an extended key
        break;
    }
  }
}

}  // namespace tkcfg
