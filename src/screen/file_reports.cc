/*
 * Builds each failure message from a file name and a reason and prints it through alert(), which
 * adds the red code and waits for a key, so a report returns only once a key is read, or throws
 * SessionEnded if input ends first.
 */
#include "screen/file_reports.h"

#include "util/text.h"

namespace tkcfg {

void report_read_failure(Term& t, const std::string& name,
                         const std::string& err, std::string_view consequence) {
  const std::string message =
      strprintf("Could not read %s: %s", name.c_str(), err.c_str());
  // Without this case alert() would print an empty line before the prompt.
  if (consequence.empty()) {
    alert(t, message);
    return;
  }
  // pl() neither colours nor pauses, so the code is written here and both lines share the one
  // pause in alert().
  pl(t, "`4" + message);
  alert(t, consequence);
}

void report_write_failure(Term& t, const std::string& name,
                          const std::string& err) {
  alert(t, strprintf("Could not write %s: %s", name.c_str(), err.c_str()));
}

void report_unwritable(Term& t, const std::string& name, const std::string& err,
                       std::string_view consequence) {
  pl(t, strprintf("`4Cannot write %s: %s", name.c_str(), err.c_str()));
  alert(t, consequence);
}

void report_unprotected_change(Term& t, const std::string& name,
                               const std::string& err) {
  alert(t, strprintf("No rollback file could be made beside %s (%s); this "
                     "change is not safe against a kill",
                     name.c_str(), err.c_str()));
}

void report_delete_failure(Term& t, const std::string& name,
                           const std::string& err) {
  alert(t, strprintf("Could not delete %s: %s", name.c_str(), err.c_str()));
}

}  // namespace tkcfg
