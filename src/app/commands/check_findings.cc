/*
 * Turns findings into what a run reports: an exit status, lines of text or JSON. One table,
 * indexed by the code's number, supplies a finding's name and severity, so the outputs agree on
 * them. Lists of mends pass through the same functions, with a flag or a label that replaces the
 * severity or leaves it out.
 */
#include "app/commands/check_findings.h"

#include "util/cp437.h"

namespace tkcfg {

// The codes are kept as they are once published: scripts switch on them.
const FindingKind kFindingKinds[] = {
    {FindingCode::kRecordMissing, "record-missing", Severity::kError},
    {FindingCode::kRecordNotFile, "record-not-file", Severity::kError},
    {FindingCode::kRecordShort, "record-short", Severity::kError},
    {FindingCode::kUnreadable, "unreadable", Severity::kError},
    {FindingCode::kLordDirInvalid, "lord-dir-invalid", Severity::kError},
    {FindingCode::kTkDirInvalid, "tk-dir-invalid", Severity::kError},
    {FindingCode::kHostDirNotEntered, "host-dir-not-entered",
     Severity::kWarning},
    {FindingCode::kFlagListDisagree, "flag-list-disagree", Severity::kError},
    {FindingCode::kNotInstalled, "not-installed", Severity::kWarning},
    {FindingCode::kDuplicateEntry, "duplicate-entry", Severity::kError},
    {FindingCode::kEntryTooLong, "entry-too-long", Severity::kError},
    {FindingCode::kLineTooLong, "line-too-long", Severity::kWarning},
    {FindingCode::kBareLf, "bare-lf", Severity::kError},
    {FindingCode::kUnterminatedLine, "unterminated-line", Severity::kError},
    {FindingCode::kCtrlZInside, "ctrl-z-inside", Severity::kError},
    {FindingCode::kNewsMissing, "news-missing", Severity::kWarning},
    {FindingCode::kChatMissing, "chat-missing", Severity::kWarning},
    {FindingCode::kLegacyWaiting, "legacy-waiting", Severity::kWarning},
    {FindingCode::kRollbackWaiting, "rollback-waiting", Severity::kError},
    {FindingCode::kRollbackNotOurs, "rollback-not-ours", Severity::kError},
    {FindingCode::kDirUnlistable, "dir-unlistable", Severity::kError},
    {FindingCode::kNotWritable, "not-writable", Severity::kError},
    {FindingCode::kLocked, "locked", Severity::kWarning},
    {FindingCode::kCannotOpen, "cannot-open", Severity::kWarning},
    {FindingCode::kNotDirOwner, "not-dir-owner", Severity::kWarning},
    {FindingCode::kActsAsOwner, "acts-as-owner", Severity::kNote},
    {FindingCode::kNoRollbackDir, "no-rollback-dir", Severity::kWarning},
    {FindingCode::kUndoNotOurs, "undo-not-ours", Severity::kError},
    {FindingCode::kUndoStale, "undo-stale", Severity::kNote},
};
// Compares the row count only. Two rows in the wrong order would still compile, and kind_of would
// then give a code another one's name and severity.
static_assert(sizeof kFindingKinds / sizeof kFindingKinds[0] ==
                  static_cast<size_t>(FindingCode::kCount),
              "one row for each code");

// The code's number is the row's index, with no bounds check, so kCount must not be passed: it
// lies one past the last row.
const FindingKind& kind_of(FindingCode code) {
  return kFindingKinds[static_cast<size_t>(code)];
}

int check_status(const Findings& found, bool strict) {
  // The first finding that counts decides, so their order does not matter. One warning and one
  // note give kExitDone, or kExitFailed when strict; notes alone never fail a run, and an empty
  // list gives kExitDone.
  for (const Finding& f : found.list())
    if (kind_of(f.code).severity == Severity::kError ||
        (strict && kind_of(f.code).severity == Severity::kWarning))
      return kExitFailed;
  return kExitDone;
}

namespace {

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      break;
  }
  // A note leaves the switch by its break, so every path returns a value.
  return "note";
}

// "FILE: LABEL: MESSAGE".
std::string finding_line(const CommandIo& io, const Finding& f,
                         const char* label) {
  return text_for_command_line(io, f.file) + ": " + label + ": " +
         text_for_command_line(io, f.message);
}

}  // namespace

std::string finding_lines(const CommandIo& io, const std::vector<Finding>& list,
                          bool mended) {
  std::string lines;
  for (const Finding& f : list)
    lines += finding_line(
                 io, f,
                 mended ? "mended" : severity_name(kind_of(f.code).severity)) +
             "\n";
  return lines;
}

void tell_findings(CommandIo* io, const std::vector<Finding>& mended,
                   const std::vector<Finding>& found) {
  for (const Finding& f : mended) note(io, finding_line(*io, f, "would mend"));
  for (const Finding& f : found) {
    const Severity severity = kind_of(f.code).severity;
    const std::string line = finding_line(*io, f, severity_name(severity));
    if (severity == Severity::kNote)
      note(io, line);
    else
      message(io, line);
  }
}

nlohmann::ordered_json finding_json(const std::vector<Finding>& list,
                                    bool mended) {
  // Made an array from the start, so that an empty list comes out as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Finding& f : list) {
    // JSON text must be UTF-8, and by default dump() throws on invalid bytes, so code page 437
    // text is converted before it goes in.
    nlohmann::ordered_json one = {{"code", kind_of(f.code).name},
                                  {"file", cp437_to_utf8(f.file)}};
    // Ordered JSON keeps keys as they are inserted, so severity, when present, stands between file
    // and message.
    if (!mended) one["severity"] = severity_name(kind_of(f.code).severity);
    one["message"] = cp437_to_utf8(f.message);
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace tkcfg
