/*
 * Runs the main menu until Q, and holds the closing screen that comes after it. main_menu clears,
 * draws, reads one key and carries out its step, with every step working on the one session
 * record. It does not call save_session itself: farewell does, and returns whether that worked, so
 * the two belong together in that order.
 */
#include "app/installation.h"
#include "app/menus/menu_frame.h"
#include "app/menus/module_list.h"
#include "app/menus/reports.h"
#include "app/session.h"
#include "app/settings.h"
#include "config/config_file.h"
#include "config/program_files.h"
#include "hostfiles/install.h"
#include "hostfiles/removal.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

void draw_main_menu(Term& t, const Session& s) {
  menu_heading(t);
  pl(t, strprintf("  `2(`5A`2)dd `$%s`2 to %s", kProductName, kModuleListName));
  // The two directory lines can outgrow an 80-column line; they are
  // written in parts, so the whole value shows.
  outstr(t, "  `2(`5L`2)ord Directory (Currently `!");
  outtext(t, field_text(s.config.lord_dir));
  pl(t, "`2)");
  outstr(t, "  `2(`5C`2) VOVivi Dir.  (Currently `!");
  outtext(t, field_text(s.config.tk_dir));
  pl(t, "`2)");
  pl(t, "  `2(`5G`2)ame Options");
  nl(t);
  pl(t, "  `2(`4U`2)`4nInstall VOVivi `%:~(  <why?>");
  nl(t);
  pl(t, "  `2(`0Q`2)uit");
  nl(t);
  menu_prompt(t);
}

}  // namespace

// The farewell's promotion: these lines, the host files to keep, the
// rest.
const char* const kPromotionHead[] = {
    "`3The Tamberlyn Tavern is an add-on for LORD, the bulletin-board door",
    "`3game. Your players will find it in the woods, as the Old Man did.",
    "",
    "`2More add-ons, IGMs and utilities for LORD are found in the file",
    "`2areas of the support boards and in the usual BBS archives.",
    "",
};
// The first line finishes the sentence that farewell begins with the three file names, so it has
// to stay first.
const char* const kPromotionTail[] = {
    "`2this utility installs and removes its entry there for you.",
    "",
    "`5Questions, ideas or bug reports are welcome on the support boards.",
    "",
    "`0Good gaming, warrior!",
};

void main_menu(Term& t, Session& s) {
  int done = 0;
  while (done == 0) {
    t.con.clrscr();
    draw_main_menu(t, s);
    char ch = onek(t, "ACGLQU");
    switch (ch) {
      case 'A':
        tell(t, install_now(s.fs, &s.config));
        break;
      case 'L':
      case 'C':
        // The lookup's result is used without a test, so the kMain settings must have an entry for
        // both L and C. In game_op the test is needed because other keys reach the lookup there.
        edit_setting(t, &s.config, *setting_for_key(SettingMenu::kMain, ch));
        break;
      case 'G':
        game_op(t, s);
        break;
      case 'U': {
        // The list is read anew for each removal, and the same object goes to the prompt, so the
        // number typed refers to the lines just shown. After a failed read, remove_at_prompt
        // returns without asking.
        ModuleList list;
        list_modules(t, s.fs, kModuleListName, &list);
        const Removal r = remove_at_prompt(t, s.fs, list);
        // remove_at_prompt has told only the file problems by now; a line that holds something
        // else gets its message here.
        if (r.outcome == Removal::kNotTheEntry)
          tell_not_the_entry(t, r.number, r.line);
        // This changes the record in memory only; the file follows when the session is saved.
        if (r.clears_added()) s.config.added = 0;
        break;
      }
      case 'Q':
        done = 1;
        break;
      default:  // the first byte of an extended key
        break;
    }
  }
}

bool farewell(Term& t, Session& s, std::string* err) {
  t.con.clrscr();
  pl(t, strprintf("`2Thanks for using `$%s`4!!!`7", kProductName));
  nl(t);
  for (const char* line : kPromotionHead) pl(t, line);
  pl(t, strprintf("`2Keep %s, %s and %s in the game's directory;",
                  kModuleListName, kNewsFileName, kChatFileName));
  for (const char* line : kPromotionTail) pl(t, line);
  FileProblems problems;
  // A failed save does not stop the screen: the problems are told first, then the caller gets the
  // result and *err.
  const bool saved = save_session(s, err, &problems);
  tell(t, problems);
  // Comes last because the lines above, the problems' included, set colours that would otherwise
  // stay on the terminal.
  reset_colors(t);
  return saved;
}

}  // namespace tkcfg
