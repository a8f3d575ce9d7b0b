// Installing the module into the host game: the module entry in
// 3RDPARTY.DAT, two lines of daily news in LOGNOW.TXT, and the tavern
// announcement in BAR.TXT.
#ifndef TKCFG_HOSTFILES_INSTALL_H_
#define TKCFG_HOSTFILES_INSTALL_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/configrec.h"
#include "files/line_table.h"
#include "platform/platform.h"
#include "term/term.h"

namespace tkcfg {

extern const char kModuleListName[];  // "3RDPARTY.DAT"
extern const char kNewsFileName[];    // "LOGNOW.TXT"

// The entry's command line: the host directory, then "VOVIVI.EXE *".
std::string module_command_line(const configrec& config);

// True when a line of the module list (its whole content) already starts
// the module: one of its blank-separated words ends in VOVIVI.EXE, in any
// case.
bool lists_module(std::string_view list);
// The same for a list read through `lines`; false when a read failed.
bool lists_module(LineReader& lines, bool* listed, std::string* err);

// Main menu key A.
void install_module(Term& t, FileSystem& fs, configrec* config);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_INSTALL_H_
