// check --fix: the mends, each through the same locked, in-place change
// with its rollback file that every change of the program makes, and each
// from the files as they are under the lock, not as the check saw them.
#include <set>
#include <string>
#include <vector>

#include "app/commands/check_findings.h"
#include "app/commands/commands.h"
#include "app/commands/message_console.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "files/found_file.h"
#include "files/line_table.h"
#include "files/settling.h"
#include "hostfiles/install.h"
#include "hostfiles/line_ends.h"
#include "hostfiles/removal.h"
#include "hostfiles/reporting.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

using Code = FindingCode;

// What a mend works with: the files, and where the screen messages of the
// steps it shares with the menus go (standard error, as for a command).
struct MendRun {
  MendRun(FileSystem& files, CommandIo* cio)
      : fs(files), io(cio), con(&cio->err), term{con} {}
  FileSystem& fs;
  CommandIo* io;
  MessageConsole con;
  Term term;
  std::vector<Finding> mended;
  void done(Code code, const std::string& file, std::string what) {
    mended.push_back({code, file, std::move(what)});
  }
};

using Found = std::vector<const Finding*>;

// Waiting rollback files: settled as the start-up settles them.
void settle_waiting(MendRun& m, const Found&) {
  for (const SettleOutcome& o :
       settle_all(m.fs, DirSnapshot::take(m.fs), settled_files())) {
    const std::string& name = o.name;
    switch (o.result) {
      case Settled::kNothing:
        break;
      case Settled::kFinished:
        m.done(Code::kRollbackWaiting, o.rollback,
               "the interrupted change to " + name +
                   " had left it whole; its rollback file is gone");
        break;
      case Settled::kUndone:
        m.done(Code::kRollbackWaiting, o.rollback,
               "the interrupted change to " + name +
                   " was undone; it holds its old bytes again");
        break;
      case Settled::kNeedsLook:
        message(m.io, name + " changed after an interrupted change; " +
                          o.rollback +
                          " holds its old bytes: take a look at both");
        break;
      case Settled::kNotSettled:
        message(m.io, "could not settle the interrupted change to " + name +
                          ": " + o.err);
        break;
    }
  }
}

// An old VOVIVI.CFG: imported as the start-up imports it.
void import_legacy(MendRun& m, const Found& found) {
  configrec config{};
  read_in_cfg(m.term, m.fs, kLegacyFileName, &config);
  m.con.flush();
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
    if (!end_lines_with_crlf(m.fs, f->file, &was, &err)) {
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
  if (remove_later_entries(m.fs, reporting_to(m.term), &removed) ==
      RemoveResult::kRemoved)
    m.done(Code::kDuplicateEntry, found.front()->file,
           strprintf("%d later entr%s of %s removed (two lines each); the "
                     "first stays",
                     removed, removed == 1 ? "y" : "ies", kProductName));
  m.con.flush();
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
          [&](ByteSource& b) {
            LineReader lines(b);
            return lists_module(lines, &listed, &err);
          },
          &err) == ReadStatus::kError)
    return;  // the finding stays, and says why
  if (code == Code::kFlagListDisagree) c.added = listed ? 1 : 0;
  if (!save_config(m.fs, c, &loaded, &err)) {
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
    // In a superuser's run, the files that an earlier one left owned by
    // the superuser are to be given to the directory's owner: one more
    // row, {Code::kNotDirOwner, give_to_directory_owner}.
};

}  // namespace

std::vector<Finding> run_mends(FileSystem& dir, CommandIo* io) {
  MendRun m(dir, io);
  for (const Mend& mend : kMends) {
    // A mend before may have mended this one's finding too, or made it.
    const Findings now = run_checks(dir, io->identity);
    Found found;
    for (const Finding& f : now.list())
      if (f.code == mend.code) found.push_back(&f);
    if (!found.empty()) mend.run(m, found);
  }
  m.con.flush();
  return m.mended;
}

}  // namespace tkcfg
