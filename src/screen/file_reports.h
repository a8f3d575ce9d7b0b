// The messages the operator gets when a file cannot be read, written or
// deleted: one red line naming the file and the system's reason, then the
// pause prompt. The file layer only returns the reason; what the operator
// is told is said here, once.
#ifndef TKCFG_SCREEN_FILE_REPORTS_H_
#define TKCFG_SCREEN_FILE_REPORTS_H_

#include <string>
#include <string_view>

#include "screen/term.h"

namespace tkcfg {

// "Could not read NAME: REASON", then `consequence` as a second red line
// when given, then the pause prompt.
void report_read_failure(Term& t, const std::string& name,
                         const std::string& err,
                         std::string_view consequence = {});
// "Could not write NAME: REASON", then the pause prompt.
void report_write_failure(Term& t, const std::string& name,
                          const std::string& err);
// "Cannot write NAME: REASON" for a file that is there but may not be
// written, then `consequence` as a second red line, then the pause prompt.
void report_unwritable(Term& t, const std::string& name, const std::string& err,
                       std::string_view consequence);

// "No rollback file could be made beside NAME (REASON); this change is not
// safe against a kill", then the pause prompt: a change that went on
// without one.
void report_unprotected_change(Term& t, const std::string& name,
                               const std::string& err);
// "Could not delete NAME: REASON", then the pause prompt.
void report_delete_failure(Term& t, const std::string& name,
                           const std::string& err);

}  // namespace tkcfg

#endif  // TKCFG_SCREEN_FILE_REPORTS_H_
