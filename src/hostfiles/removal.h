// Removing the module entry from the host's module list 3RDPARTY.DAT. From
// the menus, the operator sees the lines numbered, twenty to a screen, and
// names the line that holds the entry's command line; that line and the one
// after it go. The remove command takes out every module entry, each with
// the line after it, without asking.
#ifndef TKCFG_HOSTFILES_REMOVAL_H_
#define TKCFG_HOSTFILES_REMOVAL_H_

#include <string>
#include <string_view>

#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "platform/platform.h"
#include "term/term.h"

namespace tkcfg {

constexpr int kListedLines = 20;

// What the listing showed, for the removal to tell whether the list has
// changed since: its size and checksum, not its bytes.
struct ModuleList {
  std::string name;  // the file as found on disk
  ReadStatus status = ReadStatus::kMissing;
  int64_t size = 0;
  uint64_t checksum = 0;
  size_t line_count = 0;  // the lines it holds
};

// The numbers the removal offers: 1 to the larger of twenty and the number
// of lines; the highest one removes nothing.
int listed_slots(size_t line_count);

// Reads the module list and lists every line, at least twenty slots, with
// the pause prompt after each twenty when more follow. A file that cannot
// be read is reported. list->status says whether there was a list.
void read_in_3rd(Term& t, FileSystem& fs, std::string_view fn,
                 ModuleList* list);

enum class RemoveResult {
  kRemoved,  // every entry is out of the list
  kNoEntry,  // the list holds none; it is as it was
  kNoList,   // there is no module list
  kFailed,   // it could not be read or rewritten; reported
};

// Takes every module entry out of the module list under its lock, from
// the list as it is then.
RemoveResult remove_module_entries(FileSystem& fs, const FailureReport& report);

// Takes every module entry but the first out of the list, in the same way:
// a list that holds the entry twice has the game run the module twice.
// *removed gets how many went; kNoEntry when there was no second one.
RemoveResult remove_later_entries(FileSystem& fs, const FailureReport& report,
                                  int* removed);

// Asks for the line number and rewrites the list, under its lock, from the
// list as it is then. Returns false when the entry may still stand because
// the list could not be read or rewritten, or changed since it was listed
// (the operator is told, nothing is removed); the module then still counts
// as added.
bool remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_REMOVAL_H_
