/*
 * Holds the program's file names and the one ordered table of files, from which settled_files()
 * filters its list, so that the flag in the table alone decides what is settled.
 */
#include "config/program_files.h"

namespace tkcfg {

const char kConfigFileName[] = "TKL-CFG.DAT";
const char kLegacyFileName[] = "VOVIVI.CFG";
const char kModuleListName[] = "3RDPARTY.DAT";
const char kNewsFileName[] = "LOGNOW.TXT";
const char kChatFileName[] = "BAR.TXT";
const char kRollbackFileName[] = "TKCFG.rollback";
const char kUndoFileName[] = "TKCFG.undo";

const std::vector<ProgramFile>& program_files() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid; the rollback and undo files are not listed.
  static const std::vector<ProgramFile> files = {{kConfigFileName, true},
                                                 {kModuleListName, true},
                                                 {kNewsFileName, true},
                                                 {kChatFileName, true},
                                                 {kLegacyFileName, false}};
  return files;
}

std::vector<std::string> settled_files() {
  std::vector<std::string> names;
  for (const ProgramFile& f : program_files())
    if (f.settled) names.emplace_back(f.name);
  return names;
}

}  // namespace tkcfg
