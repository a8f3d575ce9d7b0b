// The program's top level: start-up, the main menu, the game options menu
// and the farewell.
#ifndef TKCFG_APP_SESSION_H_
#define TKCFG_APP_SESSION_H_

#include <optional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/configrec.h"
#include "config/legacy.h"
#include "files/dir_snapshot.h"
#include "files/operation.h"
#include "files/operation_end.h"
#include "files/settling.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

struct Term;  // the menus' screen (screen/term.h)

extern const char kVersion[];  // "3.0"
// The start of the line for standard error when output could not be
// written; the reason follows.
extern const char kOutputLost[];

// Everything one run works on. The record is the working copy; it reaches
// the disk at the farewell of the menus, when a command that changes it
// saves it, and after a legacy import.
struct Session {
  FileSystem& fs;
  configrec config{};  // every byte zero at start
  // What the start-up loaded: the save merges against it.
  RecordBaseline record_loaded;
  // Why the record file could not be read at start-up, when it could not.
  // A record that was never read is never saved over.
  std::optional<std::string> record_unreadable;
  // Whether the start-up takes an old settings file over: not for `undo`,
  // which may be about to put one back.
  bool import_legacy = true;
};

struct Outcome {
  int exit_status = 0;
  bool interrupted = false;  // Ctrl-C at a menu: end as by SIGINT
  std::string error;         // for standard error, when not empty
};

// Hears what each step of the start-up came to, as it happens, so that
// the face says it before the next step runs: the menus on the screen
// (with its pauses), the commands on standard error.
class StartUpStatus {
 public:
  virtual ~StartUpStatus() = default;
  virtual void settled(const std::vector<SettleOutcome>& outcomes) = 0;
  virtual void imported(const LegacyImport& import) = 0;
  virtual void found(const RecordFound& record) = 0;
  // The record was read but this run may not write its file.
  virtual void unwritable(const std::string& name, const std::string& why) = 0;
};

// The start-up status of a face: each outcome handed to the face's `tell`
// overloads (app/menus/reports.h, app/commands/messages.h), found where
// the face is declared.
template <typename Face>
class TellingStartUp : public StartUpStatus {
 public:
  explicit TellingStartUp(Face face) : face_(face) {}
  void settled(const std::vector<SettleOutcome>& outcomes) override {
    tell(face_, outcomes);
  }
  void imported(const LegacyImport& import) override { tell(face_, import); }
  void found(const RecordFound& record) override { tell(face_, record); }
  void unwritable(const std::string& name, const std::string& why) override {
    tell_unwritable(face_, name, why);
  }

 private:
  Face face_;
};

// The start-up of every run that may change a file, the menus' and the
// commands': the settling of what an interrupted change left, the legacy
// import, then the record loaded, or its file created with the values of a
// new record. A record file that cannot be read is noted in
// s.record_unreadable; it must not be saved over. Its files are found in
// `listed` when given (the directory as the caller just listed it), else
// in a listing of its own.
void start_up(Session& s, StartUpStatus& status,
              const DirSnapshot* listed = nullptr);

// Saves the run's record as the menus' Q and the commands do; a record
// that could not be read at start-up is left as it was. On failure *err
// says why, as the line for standard error that save_failure() makes. A
// save made without a rollback file is added to *problems. The save is
// ended by `end` (committed when empty).
bool save_session(Session& s, std::string* err, FileProblems* problems,
                  const OperationEnd& end = {});
// The same save staged in the operation `op` (config/config_file.h:
// stage_save); *after is the baseline once it commits.
bool stage_session_save(Session& s, Operation& op, RecordBaseline* after,
                        std::string* err);
// "could not save the settings to TKL-CFG.DAT: REASON"
std::string save_failure(const std::string& err);

// One whole run of the program.
Outcome tkcfg_main(Console& con, FileSystem& fs);

// The menus draw on `t`.
void main_menu(Term& t, Session& s);
void game_op(Term& t, Session& s);
// Clears the screen, thanks the operator and saves the record.
bool farewell(Term& t, Session& s, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_APP_SESSION_H_
