// Removing the module entry from the host's module list 3RDPARTY.DAT. From
// the menus, the operator sees the lines numbered, twenty to a screen, and
// names the line that holds the entry's command line; that line and the one
// after it go. The remove command takes out every module entry, each with
// the line after it, without asking.
#ifndef TKCFG_HOSTFILES_REMOVAL_H_
#define TKCFG_HOSTFILES_REMOVAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "platform/platform.h"
#include "screen/term.h"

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
  // The numbers of the lines that start the module's entry
  // (line_starts_module), in order.
  std::vector<size_t> entry_lines;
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

// What the menus' removal came to; the menu tells the operator and keeps
// the record.
struct Removal {
  enum Outcome {
    // The pair at the line named is out of the list; or the number named
    // no line of the list (a slot past its lines, or the highest slot),
    // and only the list's empty lines went. The module is no longer added.
    kRemoved,
    // The number was none the listing offered: nothing is touched, and the
    // module counts as not added, as it always has.
    kNoNumber,
    // The line named is not the module's command line: nothing is
    // removed, and the module counts as it did. `line` holds that line.
    kNotTheEntry,
    // The entry was left with Esc: nothing is touched.
    kCancelled,
    // The list could not be read or rewritten, or changed since it was
    // listed (the operator is told, nothing is removed); the entry may
    // still stand.
    kFailed,
  };
  Outcome outcome = kFailed;
  int number = 0;    // the line number typed
  std::string line;  // kNotTheEntry: the line it names

  // Whether the record is to say that the module is no longer added.
  bool clears_added() const {
    return outcome == kRemoved || outcome == kNoNumber;
  }
};

// Asks for the line number and rewrites the list, under its lock, from the
// list as it is then, once it is the list that was listed and the line
// named starts the module's entry.
Removal remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_REMOVAL_H_
