// The program's top level: start-up, the main menu, the game options menu
// and the farewell.
#ifndef TKCFG_APP_SESSION_H_
#define TKCFG_APP_SESSION_H_

#include <optional>
#include <string>

#include "config/config_file.h"
#include "config/configrec.h"
#include "files/dir_snapshot.h"
#include "platform/platform.h"
#include "screen/term.h"

namespace tkcfg {

extern const char kVersion[];  // "3.0"
// The start of the line for standard error when output could not be
// written; the reason follows.
extern const char kOutputLost[];

// Everything one run works on. The record is the working copy; it reaches
// the disk at the farewell of the menus, when a command that changes it
// saves it, and after a legacy import.
struct Session {
  Term term;
  FileSystem& fs;
  configrec config{};  // every byte zero at start
  // What the start-up loaded: the save merges against it.
  RecordBaseline record_loaded;
  // Why the record file could not be read at start-up, when it could not.
  // A record that was never read is never saved over.
  std::optional<std::string> record_unreadable;
};

struct Outcome {
  int exit_status = 0;
  bool interrupted = false;  // Ctrl-C at a menu: end as by SIGINT
  std::string error;         // for standard error, when not empty
};

// The start-up of every run that may change a file, the menus' and the
// commands': the settling of what an interrupted change left, the legacy
// import, then the record loaded, or its file created with the values of a
// new record. A record file that cannot be read is noted in
// s.record_unreadable; it must not be saved over. Its files are found in
// `listed` when given (the directory as the caller just listed it), else
// in a listing of its own.
void start_up(Session& s, const DirSnapshot* listed = nullptr);

// Saves the run's record as the menus' Q and the commands do; a record
// that could not be read at start-up is left as it was. On failure *err
// says why, as the line for standard error that save_failure() makes.
bool save_session(Session& s, std::string* err);
// "could not save the settings to TKL-CFG.DAT: REASON"
std::string save_failure(const std::string& err);

// One whole run of the program.
Outcome tkcfg_main(Console& con, FileSystem& fs);

void main_menu(Session& s);
void game_op(Session& s);
// Clears the screen, thanks the operator and saves the record.
bool farewell(Session& s, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_APP_SESSION_H_
