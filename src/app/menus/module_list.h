// Main menu key U: the module list numbered on the screen, twenty lines to
// a page with the pause prompt between pages, the line number asked for,
// and the removal told.
#ifndef TKCFG_APP_MENUS_MODULE_LIST_H_
#define TKCFG_APP_MENUS_MODULE_LIST_H_

#include <string_view>

#include "hostfiles/removal.h"
#include "platform/platform.h"
#include "screen/term.h"

namespace tkcfg {

// Lists every line of the list `fn`, at least twenty slots, with the
// pause prompt after each twenty when more follow; a list that cannot be
// read is reported.
void list_modules(Term& t, FileSystem& fs, std::string_view fn,
                  ModuleList* list);

// Asks for the line number and removes the pair it names (remove_VOVivi),
// telling what went wrong; Esc leaves it (kCancelled), and so does a list
// that could not be read (kFailed).
Removal remove_at_prompt(Term& t, FileSystem& fs, const ModuleList& list);

}  // namespace tkcfg

#endif  // TKCFG_APP_MENUS_MODULE_LIST_H_
