/*
 * Picks the operator's message by the failure's kind; any kind not named here is reported as a
 * write failure.
 */
#include "hostfiles/reporting.h"

#include "screen/file_reports.h"

namespace tkcfg {

FailureReport reporting_to(Term& t) {
  // Captured by reference, so t must outlive the returned report.
  return [&t](const FileFailure& f) {
    if (f.kind == FileFailure::kRead)
      report_read_failure(t, f.name, f.err);
    else if (f.kind == FileFailure::kUnprotected)
      report_unprotected_change(t, f.name, f.err);
    else
      report_write_failure(t, f.name, f.err);
  };
}

}  // namespace tkcfg
