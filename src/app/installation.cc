#include "app/installation.h"

#include "hostfiles/chat.h"
#include "hostfiles/install.h"

namespace tkcfg {

namespace {

InstallOutcome install_into(FileSystem& fs, configrec* config,
                            FileProblems* problems) {
  if (config->add_path == 0) return InstallOutcome::kNoHostDir;
  if (!fits_one_line(field_text(config->lord_dir)))
    return InstallOutcome::kBadHostDir;
  // The steps find their files in one listing: each makes only the file
  // it looked for, under the name it was given.
  const DirSnapshot dir = DirSnapshot::take(fs);
  switch (add_module_entry(fs, field_text(config->lord_dir), problems, &dir)) {
    case EntryResult::kFailed:
      return InstallOutcome::kFailed;
    case EntryResult::kAlreadyListed:
      config->added = 1;
      return InstallOutcome::kAlreadyAdded;
    case EntryResult::kAppended:
      break;
  }
  bool whole = add_news(fs, problems, &dir);
  whole = chat(fs, problems, &dir) && whole;
  config->added = 1;
  return whole ? InstallOutcome::kInstalled : InstallOutcome::kEntryOnly;
}

}  // namespace

Installation install_steps(FileSystem& fs, configrec* config) {
  Installation installed;
  installed.outcome = install_into(fs, config, &installed.problems);
  return installed;
}

}  // namespace tkcfg
