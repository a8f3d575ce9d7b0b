// What `check` reports and mends. A finding names a stable code that a
// script can switch on, the file it is about and a message saying what is
// wrong and what to do; its severity comes with its code. The codes, their
// severities and the mends live in one table each: kFindingKinds
// (check_findings.cc), which the manual's table follows, and kMends
// (check_mends.cc).
//
// A new finding: a code in FindingCode and its row in kFindingKinds, in
// the same place, then `f->add(code, file, message)` in a look of
// check_command.cc. A new mend: a function that mends the files a finding
// names, through a locked change, and its row in kMends.
#ifndef TKCFG_APP_COMMANDS_CHECK_FINDINGS_H_
#define TKCFG_APP_COMMANDS_CHECK_FINDINGS_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "files/run_as_owner.h"
#include "platform/platform.h"

namespace tkcfg {

// An error makes the game or a change go wrong (exit status 1); a warning
// may be intended (status 0, or 1 with --strict); a note is for the sysop
// to know, and never a problem.
enum class Severity { kError, kWarning, kNote };

enum class FindingCode {
  kRecordMissing,
  kRecordNotFile,
  kRecordShort,
  kUnreadable,
  kLordDirInvalid,
  kTkDirInvalid,
  kHostDirNotEntered,
  kFlagListDisagree,
  kNotInstalled,
  kDuplicateEntry,
  kEntryTooLong,
  kLineTooLong,
  kBareLf,
  kUnterminatedLine,
  kCtrlZInside,
  kNewsMissing,
  kChatMissing,
  kLegacyWaiting,
  kRollbackWaiting,
  kRollbackNotOurs,
  kDirUnlistable,
  kNotWritable,
  kLocked,
  kCannotOpen,
  kNotDirOwner,
  kActsAsOwner,
  kNoRollbackDir,
  kUndoNotOurs,
  kUndoStale,
  kCount  // not a code: how many there are
};

struct FindingKind {
  FindingCode code;
  const char* name;  // as JSON and the manual give it
  Severity severity;
};
// In the order of FindingCode, one row for each.
extern const FindingKind kFindingKinds[];
const FindingKind& kind_of(FindingCode code);

// A finding, or what a mend did (then the message says that).
struct Finding {
  FindingCode code;
  std::string file;     // as found on disk; "." for the directory
  std::string message;  // code page 437, as the files' names and texts are
};

class Findings {
 public:
  void add(FindingCode code, std::string file, std::string message) {
    list_.push_back({code, std::move(file), std::move(message)});
  }
  const std::vector<Finding>& list() const { return list_; }

 private:
  std::vector<Finding> list_;
};

// Every look of `check`, in their order, through one listing of the
// directory, in a run with `identity`.
Findings run_checks(FileSystem& fs, const RunIdentity& identity);

// Mends what it safely can (kMends), in the order of the table, each from
// the findings of a check run just before it; what could not be mended is
// said on standard error. Returns what was done, one Finding a mend.
std::vector<Finding> run_mends(FileSystem& dir, CommandIo* io);

// 1 with an error, or with a warning when `strict`; else 0.
int check_status(const Findings& found, bool strict);

// "FILE: SEVERITY: MESSAGE" a finding, "FILE: mended: MESSAGE" a mend.
std::string finding_lines(const CommandIo& io, const std::vector<Finding>& list,
                          bool mended);
// The same on standard error, for a dry run (whose standard output holds
// the diff): "FILE: would mend: MESSAGE" a note each mend, and each
// finding as a problem, or as a note when it is one.
void tell_findings(CommandIo* io, const std::vector<Finding>& mended,
                   const std::vector<Finding>& found);
// An array of {code, file, severity, message}; of {code, file, message}
// for mends.
nlohmann::ordered_json finding_json(const std::vector<Finding>& list,
                                    bool mended);

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_CHECK_FINDINGS_H_
