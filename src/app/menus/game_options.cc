/*
 * Shows the game options and lets the operator change them one key at a time. Each pass of game_op
 * clears the screen, draws the current values, waits for a key and hands the setting bound to it
 * to edit_setting. Edits go straight into the session's record, so the next pass draws the new
 * value. Nothing here calls for a save; the record stays in memory when Q returns to the caller.
 */
#include "app/menus/menu_frame.h"
#include "app/session.h"
#include "app/settings.h"
#include "util/text.h"

namespace tkcfg {

namespace {

void draw_game_options(Term& t, const Session& s) {
  const configrec& c = s.config;
  menu_heading(t);
  pl(t, strprintf("  `2(`5W`2)izards Rate         (Currently `!%d`2)",
                  c.old_man_game));
  pl(t, strprintf("  `2(`5I`2)nterest             (Currently `!%d`2)",
                  c.interest));
  // The casts on the costs make the argument match %ld whatever integer type the field has.
  pl(t, strprintf("  `2(`5F`2)airy Cost           (Currently `!%ld`2)",
                  static_cast<long>(c.fairy_cost)));
  pl(t, strprintf("  `2(`5A`2)rena of Power Mult  (Currently `!%d`2)",
                  c.arena_o_power));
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

}  // namespace

void game_op(Term& t, Session& s) {
  // The record is not reloaded here: what was changed in this run stays.
  configrec& c = s.config;
  int done = 0;
  while (done == 0) {
    t.con.clrscr();
    draw_game_options(t, s);
    // These letters must agree with the ones drawn above and with the keys of the kGameOptions
    // settings: a key that has no setting only redraws the screen.
    const char ch = onek(t, "QWIFUHL!SD");
    if (ch == 'Q') {
      done = 1;
    } else if (const Setting* edit =
                   setting_for_key(SettingMenu::kGameOptions, ch)) {
      edit_setting(t, &c, *edit);
    }  // else the first byte of an extended key
  }
}

}  // namespace tkcfg
