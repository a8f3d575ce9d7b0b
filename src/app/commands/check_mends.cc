// check --fix: the mends, each through the same locked, in-place change
// with its rollback file that every change of the program makes, and each
// from the files as they are under the lock, not as the check saw them.
#include <set>
#include <string>
#include <vector>

#include "app/acting_user.h"
#include "app/commands/check_findings.h"
#include "app/commands/commands.h"
#include "app/commands/dry_run.h"
#include "app/commands/messages.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "files/found_file.h"
#include "files/line_table.h"
#include "files/settling.h"
#include "hostfiles/install.h"
#include "hostfiles/line_ends.h"
#include "hostfiles/removal.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

using Code = FindingCode;

// What a mend works with: the files, and standard error for what the
// steps it shares with the menus came to.
struct MendRun {
  MendRun(FileSystem& files, CommandIo* cio)
      : fs(files), io(cio), end(operation_end(*cio)) {}
  FileSystem& fs;
  CommandIo* io;
  OperationEnd end;  // how each mend's operation ends
  std::vector<Finding> mended;
  void done(Code code, const std::string& file, std::string what) {
    mended.push_back({code, file, std::move(what)});
  }
};

using Found = std::vector<const Finding*>;

// Waiting rollback files: settled as the start-up settles them.
void settle_waiting(MendRun& m, const Found&) {
  if (m.io->preview) {
    for (const auto& waiting :
         waiting_rollback_files(m.fs, DirSnapshot::take(m.fs)))
      tell_waiting_rollback(m.fs, m.io, waiting.first, waiting.second);
    return;
  }
  for (const SettleOutcome& o : settle_all(
           m.fs, DirSnapshot::take(m.fs), kRollbackFileName, settled_files())) {
    if (o.result == Settled::kNothing) continue;
    if (o.result == Settled::kFinished || o.result == Settled::kUndone)
      m.done(Code::kRollbackWaiting, o.rollback, settled_text(o));
    else
      message(m.io, settled_text(o));
  }
}

// An old VOVIVI.CFG: imported as the start-up imports it.
void import_legacy(MendRun& m, const Found& found) {
  configrec config{};
  const LegacyImport import =
      read_in_cfg(m.fs, kLegacyFileName, &config, nullptr, m.end);
  tell(m.io, import.problems);
  if (waiting_legacy_file(m.fs, DirSnapshot::take(m.fs)).empty())
    m.done(Code::kLegacyWaiting, found.front()->file,
           std::string("its settings were taken over into ") + kConfigFileName +
               " and it was deleted");
}

// Bare LF and unterminated lines: CR LF.
void end_lines(MendRun& m, const Found& found) {
  std::set<std::string> files;
  for (const Finding* f : found) {
    if (!files.insert(f->file).second) continue;
    LineEnds was;
    std::string err;
    if (!end_lines_with_crlf(m.fs, f->file, &was, &err, m.end)) {
      message(m.io, "could not end the lines of " + f->file + ": " + err);
      continue;
    }
    std::string what;
    if (was.bare_lf > 0)
      what = std::to_string(was.bare_lf) + " bare LF line end(s) made CR LF";
    if (was.unterminated)
      what += std::string(what.empty() ? "" : "; ") +
              "the last line ended with CR LF";
    if (!what.empty()) m.done(f->code, f->file, what);
  }
}

// A second entry of the module: the later ones go, two lines each.
void remove_duplicates(MendRun& m, const Found& found) {
  int removed = 0;
  FileProblems problems;
  Operation op(m.fs, kRollbackFileName);
  RemoveResult result = remove_later_entries(m.fs, op, &problems, &removed);
  if (!end_noting(m.end, op, &problems)) result = RemoveResult::kFailed;
  tell(m.io, problems);
  if (result == RemoveResult::kRemoved)
    m.done(Code::kDuplicateEntry, found.front()->file,
           strprintf("%d later entr%s of %s removed (two lines each); the "
                     "first stays",
                     removed, removed == 1 ? "y" : "ies", kProductName));
}

// The record saved whole, for a flag that disagrees with the list set from
// the list.
void mend_record(MendRun& m, const Found& found) {
  const Code code = found.front()->code;
  configrec c{};
  RecordBaseline loaded;
  std::string err, name, list;
  if (load_record(m.fs, &c, &loaded, &err, &name) != ReadStatus::kOk) return;
  bool listed = false;
  if (scan_found(
          m.fs, kModuleListName, &list,
          [&](ByteSource& b) { return lists_module(b, &listed, &err); },
          &err) == ReadStatus::kError)
    return;  // the finding stays, and says why
  if (code == Code::kFlagListDisagree) c.added = listed ? 1 : 0;
  if (!save_config(m.fs, c, &loaded, &err, nullptr, m.end)) {
    message(m.io, save_failure(err));
    return;
  }
  if (code == Code::kFlagListDisagree)
    m.done(code, name,
           strprintf("added set to %d, as %s holds %s entry", c.added,
                     list.c_str(), listed ? "the module's" : "no"));
  else
    m.done(code, name,
           "saved whole; the bytes it lacked are zero, as the game read "
           "them");
}

struct Mend {
  Code code;  // what it mends
  void (*run)(MendRun& m, const Found& found);
};

// In this order: what an interrupted change left first, as at start-up,
// then the import, then the files' bytes, and the record's flag last, from
// the list as the mends before it left it.
const Mend kMends[] = {
    {Code::kRollbackWaiting, settle_waiting},
    {Code::kLegacyWaiting, import_legacy},
    {Code::kBareLf, end_lines},
    {Code::kUnterminatedLine, end_lines},
    {Code::kDuplicateEntry, remove_duplicates},
    {Code::kFlagListDisagree, mend_record},
    {Code::kRecordShort, mend_record},
};

// A dry run gives nothing back (enter_game_directory): what the run would
// give, by the rule of give_to_owner, is said instead.
void tell_would_give_back(MendRun& m) {
  const RunIdentity& id = m.io->identity;
  if (id.kind != RunIdentity::Kind::kAsOwner) return;
  for (const std::string& name :
       changed_file_names(m.fs, DirSnapshot::take(m.fs))) {
    const FileInfo here = m.fs.stat_here(name);
    if (here.kind == FileKind::kRegular && !here.link && here.links == 1 &&
        here.uid == kSuperuser)
      note(m.io, name +
                     " belongs to root: it would be given to the "
                     "directory's owner " +
                     user_named(id.user, id.who.uid) +
                     " first, which no diff shows");
  }
}

// In a superuser's run in another user's directory, the files an earlier
// run as root left to root were given to the directory's owner before the
// run began to act as the owner (enter_game_directory): said first.
void tell_given_back(MendRun& m) {
  const RunIdentity& id = m.io->identity;
  if (m.io->preview) return tell_would_give_back(m);
  for (const GivenBack& g : id.given_back) {
    if (g.result == Mended::kGiven)
      m.done(Code::kNotDirOwner, g.file,
             "it belonged to root; given to the directory's owner " +
                 user_named(id.user, id.who.uid));
    else
      message(m.io, "could not give " + g.file +
                        " to the directory's owner: " + g.why);
  }
}

}  // namespace

std::vector<Finding> run_mends(FileSystem& dir, CommandIo* io) {
  MendRun m(dir, io);
  tell_given_back(m);
  for (const Mend& mend : kMends) {
    // A mend before may have mended this one's finding too, or made it.
    const Findings now = run_checks(dir, io->identity);
    Found found;
    for (const Finding& f : now.list())
      if (f.code == mend.code) found.push_back(&f);
    if (!found.empty()) mend.run(m, found);
  }
  return m.mended;
}

}  // namespace tkcfg
