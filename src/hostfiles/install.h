// Installing the module into the host game: the module entry in
// 3RDPARTY.DAT, two lines of daily news in LOGNOW.TXT, and the tavern
// announcement in BAR.TXT.
#ifndef TKCFG_HOSTFILES_INSTALL_H_
#define TKCFG_HOSTFILES_INSTALL_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "files/operation.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

// The longest line the game's 81-byte line buffers hold.
constexpr size_t kHostLineLimit = 80;

// The entry's command line: the host directory, then "VOVIVI.EXE *".
std::string module_command_line(std::string_view lord_dir);

// Whether the host directory goes into the module list as part of one
// line: no byte below 0x20 (a CR or LF written into the record by another
// program would add lines of its choosing).
bool fits_one_line(std::string_view lord_dir);

// Why a directory setting cannot stand before the file names that the
// game's programs open with it: empty, without the final backslash (the
// name would run into it), or holding a control byte (see fits_one_line);
// for the host directory also, when the command line made from it is
// longer than the game reads.
enum class DirFault {
  kNone,
  kEmpty,
  kNoBackslash,
  kControlByte,
  kEntryTooLong
};
DirFault directory_fault(std::string_view dir);
DirFault host_directory_fault(std::string_view lord_dir);

// The module's program, the file name its entry is known by.
constexpr std::string_view kModuleProgram = "VOVIVI.EXE";

// True when the line starts the module's entry: VOVIVI.EXE, in any case,
// is the whole file-name part of one of its blank-separated words (the word
// itself, or what follows its last '\', '/' or ':'). Every test for the
// entry -- install, remove, the menus' removal, check -- asks this.
bool line_starts_module(std::string_view line);

// How much of a line around a dot decides whether the name that the dot
// is part of starts the module: from kBeforeDot bytes before the dot to
// kFromDot bytes from it on, the name and a byte either side. As the name
// holds one dot, line_starts_module of the line's bytes there (cut where
// the line begins or ends) is true exactly when that dot's name starts the
// module, so a long line need not be held to ask.
constexpr size_t kBeforeDot = kModuleProgram.find('.') + 1;
constexpr size_t kFromDot =
    kModuleProgram.size() - kModuleProgram.find('.') + 1;

// Whether the list holds the module's entry (a line that starts it):
// *listed. The list is scanned in big pieces for the program's name
// (hostfiles/entry_scan.h), never cut into lines nor held; false when a
// read failed.
bool lists_module(ByteSource& list, bool* listed, std::string* err);
// The same for the content `lines` reads, from its start.
bool lists_module(LineReader& lines, bool* listed, std::string* err);

enum class EntryResult {
  kAppended,       // the entry is at the end of the list now
  kAlreadyListed,  // the list holds the entry already
  kFailed,         // the list could not be read or written (problems)
};

// The installation's first step: the module entry appended to the module
// list under its lock, unless the list holds an entry already. The list
// decides, not the record's flag: a run killed between the list's change
// and the record's save leaves the flag behind. What went wrong, is added to
// *problems. The steps hold their files in the operation `op` and stage their
// changes there: they are made when it commits. The steps find their files in
// `dir` when given (files/dir_snapshot.h), else in a listing of their own.
EntryResult add_module_entry(FileSystem& fs, Operation& op,
                             std::string_view lord_dir, FileProblems* problems,
                             const DirSnapshot* dir = nullptr);

// The second: the two lines of news appended to LOGNOW.TXT. False when
// they could not be (in *problems; the file is as it was).
bool add_news(FileSystem& fs, Operation& op, FileProblems* problems,
              const DirSnapshot* dir = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_INSTALL_H_
