/*
 * Settles the program's files through settle_all and tells the operator the outcomes in the order
 * they come. An undone change gets a plain line and a pause, while a file left unsettled or in
 * doubt is reported through alert.
 */
#include "app/settling.h"

#include "config/program_files.h"
#include "files/settling.h"
#include "util/text.h"

namespace tkcfg {

void settle_changes(Term& t, FileSystem& fs, const DirSnapshot* dir) {
  // The range is evaluated once, before the loop, so the whole settling is over when the first
  // message appears.
  for (const SettleOutcome& o :
       settle_all(fs, given_or_taken(fs, dir), settled_files())) {
    switch (o.result) {
      case Settled::kNothing:
      case Settled::kFinished:
        break;
      case Settled::kUndone:
        pl(t, strprintf("`2An interrupted change to %s was undone.",
                        o.name.c_str()));
        pausescr(t);
        break;
      case Settled::kNeedsLook:
        alert(t, strprintf("%s changed after an interrupted change; %s holds "
                           "its old bytes. Please take a look at both.",
                           o.name.c_str(), o.rollback.c_str()));
        break;
      case Settled::kUntrusted:
        alert(t, strprintf("%s was left as it is: %s. %s is not changed "
                           "while it is there.",
                           o.rollback.c_str(), o.err.c_str(), o.name.c_str()));
        break;
      case Settled::kNotSettled:
        alert(t, strprintf("Could not settle an interrupted change to %s: %s",
                           o.name.c_str(), o.err.c_str()));
        break;
    }
  }
}

}  // namespace tkcfg
