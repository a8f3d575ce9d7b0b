#include "app/installation.h"

#include "app/session.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "hostfiles/reporting.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

InstallOutcome install_steps(FileSystem& fs, configrec* config,
                             const FailureReport& report) {
  if (config->add_path == 0) return InstallOutcome::kNoHostDir;
  if (!fits_one_line(field_text(config->lord_dir)))
    return InstallOutcome::kBadHostDir;
  // The steps find their files in one listing: each makes only the file
  // it looked for, under the name it was given.
  const DirSnapshot dir = DirSnapshot::take(fs);
  switch (add_module_entry(fs, field_text(config->lord_dir), config->added != 0,
                           report, &dir)) {
    case EntryResult::kFailed:
      return InstallOutcome::kFailed;
    case EntryResult::kFlaggedAdded:
      return InstallOutcome::kAlreadyAdded;
    case EntryResult::kAlreadyListed:
      config->added = 1;
      return InstallOutcome::kAlreadyAdded;
    case EntryResult::kAppended:
      break;
  }
  bool whole = add_news(fs, report, &dir);
  whole = chat(fs, report, &dir) && whole;
  config->added = 1;
  return whole ? InstallOutcome::kInstalled : InstallOutcome::kEntryOnly;
}

void tell_install_outcome(Term& t, InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::kNoHostDir:
      pl(t, "`4Please enther the path to your LORD Directory!");
      pausescr(t);
      break;
    case InstallOutcome::kBadHostDir:
      pl(t,
         "`4The path to your LORD Directory holds a control character (a line "
         "end?); please enter it again!");
      pausescr(t);
      break;
    case InstallOutcome::kAlreadyAdded:
      pl(t, strprintf("`$%s`! is already added to 3RDPARTY.DAT", kProductName));
      pausescr(t);
      break;
    case InstallOutcome::kInstalled:
    case InstallOutcome::kEntryOnly:
    case InstallOutcome::kFailed:  // already reported
      break;
  }
}

void install_module(Term& t, FileSystem& fs, configrec* config) {
  tell_install_outcome(t, install_steps(fs, config, reporting_to(t)));
}

}  // namespace tkcfg
