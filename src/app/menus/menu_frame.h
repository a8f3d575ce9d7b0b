// What every menu screen starts and ends with: the title and its rule
// above the menu's lines, the prompt for a key below them.
#ifndef TKCFG_APP_MENUS_MENU_FRAME_H_
#define TKCFG_APP_MENUS_MENU_FRAME_H_

#include "screen/term.h"

namespace tkcfg {

// The title with the version, the rule under it, an empty line.
void menu_heading(Term& t);
// "Your choice, warrior:" and the colour the key's echo takes.
void menu_prompt(Term& t);

}  // namespace tkcfg

#endif  // TKCFG_APP_MENUS_MENU_FRAME_H_
