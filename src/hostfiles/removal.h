// Removing the module entry from the host's module list 3RDPARTY.DAT: the
// operator sees the first twenty lines numbered and names the line that
// holds the entry's command line; that line and the one after it go.
#ifndef TKCFG_HOSTFILES_REMOVAL_H_
#define TKCFG_HOSTFILES_REMOVAL_H_

#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/platform.h"
#include "term/term.h"

namespace tkcfg {

constexpr int kListedLines = 20;

struct ModuleList {
  std::string name;  // the file as found on disk
  ReadStatus status = ReadStatus::kMissing;
  std::string data;  // the bytes listed
  std::vector<std::string> lines;
};

// Reads the module list and lists its first twenty lines. A file that
// cannot be read is reported. Returns -1 when there is nothing to list.
int read_in_3rd(Term& t, FileSystem& fs, const std::string& fn,
                ModuleList* list);

// The list written back without the pair at line n (1 to 19) and without
// the empty lines among the first twenty; n = 20 removes nothing. The lines
// after the twentieth follow unchanged.
std::string list_without_entry(const std::vector<std::string>& lines, int n);

// Asks for the line number and rewrites the list, under its lock, from the
// list as it is then. A list that changed since it was listed is not
// touched: the operator is told, and false is returned (whatever was
// listed may no longer say whether the module is in it).
bool remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_REMOVAL_H_
