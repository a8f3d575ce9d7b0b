// How the host-file steps' failures reach the operator in the menus.
#ifndef TKCFG_HOSTFILES_REPORTING_H_
#define TKCFG_HOSTFILES_REPORTING_H_

#include "files/found_file.h"
#include "screen/term.h"

namespace tkcfg {

// A report that tells the operator (report_read_failure or
// report_write_failure, with the pause).
FailureReport reporting_to(Term& t);

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_REPORTING_H_
