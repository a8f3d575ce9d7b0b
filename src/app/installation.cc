/*
 * Stages the installation in an Operation and keeps the record's added flag in step with it.
 * install_steps must come first and finish_install second, on the same Installation and config, as
 * install_now does. The flag changes only in memory here.
 */
#include "app/installation.h"

#include "config/program_files.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"

namespace tkcfg {

namespace {

InstallOutcome install_into(FileSystem& fs, configrec* config, Operation& op,
                            FileProblems* problems) {
  if (config->add_path == 0) return InstallOutcome::kNoHostDir;
  // Checked before anything is staged, so a refused directory leaves the operation and the added
  // flag untouched.
  if (!fits_one_line(field_text(config->lord_dir)))
    return InstallOutcome::kBadHostDir;
  // The steps find their files in one listing: each makes only the file
  // it looked for, under the name it was given.
  const DirSnapshot dir = DirSnapshot::take(fs);
  switch (
      add_module_entry(fs, op, field_text(config->lord_dir), problems, &dir)) {
    case EntryResult::kFailed:
      return InstallOutcome::kFailed;
    // The flag is set even if it was 0, which brings the record in line with the list; the news
    // and the conversation are not touched.
    case EntryResult::kAlreadyListed:
      config->added = 1;
      return InstallOutcome::kAlreadyAdded;
    case EntryResult::kAppended:
      break;
  }
  bool whole = add_news(fs, op, problems, &dir);
  // chat stands left of && so that it runs even when add_news failed; the other way round, a false
  // whole would skip it.
  whole = chat(fs, op, problems, &dir) && whole;
  config->added = 1;
  return whole ? InstallOutcome::kInstalled : InstallOutcome::kEntryOnly;
}

}  // namespace

Installation install_steps(FileSystem& fs, configrec* config, Operation& op) {
  Installation installed;
  // Must be read before install_into, which may overwrite it.
  installed.added_before = config->added;
  installed.outcome = install_into(fs, config, op, &installed.problems);
  return installed;
}

// True means only that the operation ended: a refusal such as kNoHostDir keeps its outcome. On
// failure a flag that went from 0 to 1 returns to 0.
bool finish_install(Operation& op, Installation* installed, configrec* config,
                    const OperationEnd& end) {
  if (end_noting(end, op, &installed->problems)) return true;
  installed->outcome = InstallOutcome::kFailed;
  config->added = installed->added_before;
  return false;
}

Installation install_now(FileSystem& fs, configrec* config) {
  Operation op(fs, kRollbackFileName);
  Installation installed = install_steps(fs, config, op);
  finish_install(op, &installed, config);
  return installed;
}

}  // namespace tkcfg
