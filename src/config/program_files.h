// The files of the program, named once: the record, the old settings file
// it replaces, and the host game's files the module writes into. The file
// layer knows none of them; the settling, `show` and `check` are handed
// this list.
#ifndef TKCFG_CONFIG_PROGRAM_FILES_H_
#define TKCFG_CONFIG_PROGRAM_FILES_H_

#include <string>
#include <vector>

namespace tkcfg {

extern const char kConfigFileName[];  // the record
extern const char kLegacyFileName[];  // the old settings
extern const char kModuleListName[];  // the module list
extern const char kNewsFileName[];    // the daily news
extern const char kChatFileName[];    // the tavern conversation
// The rollback file of the operation that runs (files/operation.h).
extern const char kRollbackFileName[];
// What the last run that changed files needs to be taken back
// (files/undo_record.h).
extern const char kUndoFileName[];

struct ProgramFile {
  const char* name;
  // Changed in place under a rollback file, and so settled by every run
  // before anything reads it; the old settings file is only read, and
  // removed once taken over.
  bool settled;
};

// Every file of the program, in the order a run settles them.
const std::vector<ProgramFile>& program_files();

// The names of the files every run settles first.
std::vector<std::string> settled_files();

}  // namespace tkcfg

#endif  // TKCFG_CONFIG_PROGRAM_FILES_H_
