/*
 * Writes the fixed text around a menu's entries; the prompt has no line end, so the cursor stays
 * beside it.
 */
#include "app/menus/menu_frame.h"

#include "app/session.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

void menu_heading(Term& t) {
  pl(t, strprintf("`$%s Configuration %s", kProductName, kVersion));
  pl(t, "`1-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
  nl(t);
}

void menu_prompt(Term& t) { outstr(t, "`0Your choice, warrior:`% "); }

}  // namespace tkcfg
