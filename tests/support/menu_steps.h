// The record's and the host files' steps as the menus run them: each step,
// then what it came to told on the screen (app/menus/reports.h), so that a
// test can hold the screen's bytes and the files' against each other.
#ifndef TKCFG_TESTS_SUPPORT_MENU_STEPS_H_
#define TKCFG_TESTS_SUPPORT_MENU_STEPS_H_

#include <string>
#include <string_view>

#include "app/installation.h"
#include "app/menus/module_list.h"
#include "app/menus/reports.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "config/program_files.h"
#include "files/dir_snapshot.h"
#include "files/settling.h"
#include "hostfiles/chat.h"
#include "hostfiles/removal.h"
#include "screen/term.h"

namespace tkcfg {

// The start-up's look for the record: false when it could not be read,
// with the reason in *err.
inline bool find_config(Term& t, FileSystem& fs, configrec* config,
                        RecordBaseline* baseline, std::string* err) {
  const RecordFound found = find_config(fs, config, baseline);
  tell(t, found);
  if (found.outcome != RecordFound::kUnreadable) return true;
  *err = found.reason;
  return false;
}

inline void read_in_cfg(Term& t, FileSystem& fs, const std::string& fn,
                        configrec* config) {
  tell(t, read_in_cfg(fs, fn, config));
}

inline void settle_changes(Term& t, FileSystem& fs) {
  tell(t, settle_all(fs, DirSnapshot::take(fs), kRollbackFileName,
                     settled_files()));
}

inline void install_module(Term& t, FileSystem& fs, configrec* config) {
  tell(t, install_now(fs, config));
}

inline void read_in_3rd(Term& t, FileSystem& fs, std::string_view fn,
                        ModuleList* list) {
  list_modules(t, fs, fn, list);
}

inline Removal remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list) {
  return remove_at_prompt(t, fs, list);
}

inline bool chat(Term& t, FileSystem& fs) {
  FileProblems problems;
  Operation op(fs, kRollbackFileName);
  const bool refreshed =
      chat(fs, op, &problems) && commit_noting(op, &problems);
  tell(t, problems);
  return refreshed;
}

inline RemoveResult remove_module_entries(Term& t, FileSystem& fs) {
  FileProblems problems;
  Operation op(fs, kRollbackFileName);
  RemoveResult result = remove_module_entries(fs, op, &problems);
  if (!commit_noting(op, &problems)) result = RemoveResult::kFailed;
  tell(t, problems);
  return result;
}

inline RemoveResult remove_later_entries(Term& t, FileSystem& fs,
                                         int* removed) {
  FileProblems problems;
  Operation op(fs, kRollbackFileName);
  RemoveResult result = remove_later_entries(fs, op, &problems, removed);
  if (!commit_noting(op, &problems)) result = RemoveResult::kFailed;
  tell(t, problems);
  return result;
}

}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_MENU_STEPS_H_
