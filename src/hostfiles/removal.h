// Removing the module entry from the host's module list 3RDPARTY.DAT. From
// the menus, the operator sees the lines numbered (read_in_3rd hands them
// out one by one; the menus draw them, twenty to a screen) and names the
// line that holds the entry's command line; that line and the one after it
// go. The remove command takes out every module entry, each with
// the line after it, without asking.
#ifndef TKCFG_HOSTFILES_REMOVAL_H_
#define TKCFG_HOSTFILES_REMOVAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "files/operation.h"
#include "platform/platform.h"
#include "util/file_problem.h"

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
  FileProblems problems;  // status kError: why it could not be read
};

// The numbers the removal offers: 1 to the larger of twenty and the number
// of lines; the highest one removes nothing.
int listed_slots(size_t line_count);

// One slot of the listing: line `number` of the list, or a slot past its
// lines (`blank`), at least twenty of them.
struct ListedLine {
  int number = 0;
  bool blank = false;         // no line of the list: an empty slot
  std::string_view text;      // the line as it stands, without its line
                              // end; of a long line, its first part
  bool crlf_follows = false;  // the view may be widened over the CR LF
                              // after it
  bool continues = false;     // more of the line follows, in parts
                              // (ListingVisitor::more_text)
};

// Hears the listing's slots in order, as the list is read.
class ListingVisitor {
 public:
  virtual ~ListingVisitor() = default;
  // A slot; its text is valid during the call only.
  virtual void slot(const ListedLine& line) = 0;
  // The next part of the text of the slot last heard, when that slot
  // `continues`, valid during the call only; `last` with the line's last.
  virtual void more_text(std::string_view part, bool last) = 0;
  // Another line of the list follows slot `number`: said once it has been
  // read, after the slot.
  virtual void more_follow(int number) = 0;
};

// Reads the module list once, streamed, and hands `visit` every slot in
// order as it is read, at least kListedLines of them, a long line in
// parts: memory stays flat however long the list and its lines. A list
// that cannot be read at all gives no slot; list->status says whether
// there was a list, list->problems why it could not be read.
void read_in_3rd(FileSystem& fs, std::string_view fn, ModuleList* list,
                 ListingVisitor& visit);

enum class RemoveResult {
  kRemoved,  // every entry is out of the list
  kNoEntry,  // the list holds none; it is as it was
  kNoList,   // there is no module list
  kFailed,   // it could not be read or rewritten (problems)
};

// Takes every module entry out of the module list under its lock, from
// the list as it is then, held in `op`: the change is made when `op`
// commits (kRemoved: staged). What went wrong is added to *problems.
RemoveResult remove_module_entries(FileSystem& fs, Operation& op,
                                   FileProblems* problems);

// Takes every module entry but the first out of the list, in the same way:
// a list that holds the entry twice has the game run the module twice.
// *removed gets how many go; kNoEntry when there was no second one.
RemoveResult remove_later_entries(FileSystem& fs, Operation& op,
                                  FileProblems* problems, int* removed);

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
    // removed. `line` holds that line. The module counts as it did, unless
    // the list holds no entry of it at all (`no_entry`).
    kNotTheEntry,
    // The entry was left with Esc: nothing is touched.
    kCancelled,
    // The list could not be read or rewritten, or changed since it was
    // listed (problems; nothing is removed); the entry may still stand.
    kFailed,
  };
  Outcome outcome = kFailed;
  int number = 0;         // the line number typed
  std::string line;       // kNotTheEntry: the line it names
  bool no_entry = false;  // kNotTheEntry: the list holds no entry at all
  // kFailed: why; kRemoved: a change made without a rollback file.
  FileProblems problems;

  // Whether the record is to say that the module is no longer added: a
  // list without its entry makes the flag follow it.
  bool clears_added() const {
    return outcome == kRemoved || outcome == kNoNumber ||
           (outcome == kNotTheEntry && no_entry);
  }
};

// The characters the line number may take: as many as the highest number
// the listing offers has digits, at least two.
int line_number_width(const ModuleList& list);

// Removes the pair at line `number`, typed by the operator, rewriting the
// list under its lock from the list as it is then, once it is the list
// that was listed and the line named starts the module's entry.
Removal remove_VOVivi(FileSystem& fs, const ModuleList& list, int number);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_REMOVAL_H_
