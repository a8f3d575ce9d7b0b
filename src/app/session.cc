#include "app/session.h"

#include "app/menus/reports.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "files/file_ops.h"
#include "files/settling.h"
#include "files/undo_record.h"
#include "util/text.h"

namespace tkcfg {

const char kVersion[] = "3.0";
const char kOutputLost[] = "tkcfg: the screen output was lost: ";

void start_up(Session& s, StartUpStatus& status, const DirSnapshot* listed) {
  // The start-up's steps look for their files in one listing. Settling
  // makes no file, so what it lacks stays missing.
  DirSnapshot dir = given_or_taken(s.fs, listed);
  // What an interrupted change left is settled first, before anything
  // reads the files.
  status.settled(settle_all(s.fs, dir, kRollbackFileName, settled_files()));
  std::string err, name;
  bool no_legacy = false;
  if (s.import_legacy &&
      (!dos_name(s.fs, dir, kLegacyFileName, &name, &err, &no_legacy) ||
       !no_legacy)) {
    status.imported(read_in_cfg(s.fs, kLegacyFileName, &s.config, &dir));
    // The import saves the record and removes the old file.
    dir = DirSnapshot::take(s.fs);
  }
  const RecordFound found =
      find_config(s.fs, &s.config, &s.record_loaded, &dir);
  status.found(found);
  if (found.outcome == RecordFound::kUnreadable) {
    s.record_unreadable = found.reason;
    return;
  }
  // A record that cannot be saved is said now, as an unreadable one is,
  // not after a session of edits.
  if (!record_may_be_written(s.fs, &name, &err, &dir))
    status.unwritable(name, err);
}

namespace {

// A record that could not be read at start-up is never saved over.
bool may_save(const Session& s, std::string* err) {
  if (!s.record_unreadable) return true;
  *err = "it could not be read at start-up (" + *s.record_unreadable +
         "), so it was left as it was";
  return false;
}

}  // namespace

bool save_session(Session& s, std::string* err, FileProblems* problems,
                  const OperationEnd& end) {
  return may_save(s, err) &&
         save_config(s.fs, s.config, &s.record_loaded, err, problems, end);
}

bool stage_session_save(Session& s, Operation& op, RecordBaseline* after,
                        std::string* err) {
  return may_save(s, err) &&
         stage_save(s.fs, s.config, &s.record_loaded, op, after, err);
}

std::string save_failure(const std::string& err) {
  return strprintf("could not save the settings to %s: %s", kConfigFileName,
                   err.c_str());
}

Outcome tkcfg_main(Console& con, FileSystem& fs) {
  Term t{con};
  Session s{fs, configrec{}, RecordBaseline{}, std::nullopt};
  Outcome out;
  try {
    // The session from its start to Q is one run for `tkcfg undo`.
    const UndoRun run(fs, kUndoFileName);
    TellingStartUp<Term&> status(t);
    start_up(s, status);
    main_menu(t, s);
    std::string err;
    if (!farewell(t, s, &err)) {
      out.exit_status = 1;
      out.error = "tkcfg: " + save_failure(err);
    }
  } catch (const SessionEnded& ended) {
    out.exit_status = 1;
    if (ended.reason == SessionEnded::kBreak)
      out.interrupted = true;
    else
      out.error = "tkcfg: end of input; the settings were not saved";
  }
  con.flush();
  // The files are as the session left them; what the operator did not see
  // must not pass for a clean run.
  std::string why;
  if (con.output_failed(&why)) {
    out.exit_status = 1;
    if (!out.error.empty()) out.error += "\n";
    out.error += kOutputLost + why;
  }
  return out;
}

}  // namespace tkcfg
