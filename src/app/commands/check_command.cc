// tkcfg check [--json] [--strict] [--fix]: looks an installation over and
// changes nothing, or with --fix mends what it safely can first. One
// finding a line, each with what to do (check_findings.h).
#include <algorithm>
#include <optional>
#include <string>

#include "app/commands/check_findings.h"
#include "app/commands/commands.h"
#include "app/commands/ownership_findings.h"
#include "app/settings.h"
#include "config/config_file.h"
#include "files/dir_snapshot.h"
#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "files/operation.h"
#include "files/rollback.h"
#include "files/undo_record.h"
#include "hostfiles/chat.h"
#include "hostfiles/entry_scan.h"
#include "hostfiles/install.h"
#include "hostfiles/line_ends.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

using Code = FindingCode;

// The record's fields: directories the game's programs can use, the host
// directory entered.
void check_record_fields(const configrec& c, const std::string& name,
                         Findings* f) {
  const struct {
    const char* field;
    std::string value;
    Code code;
  } dirs[] = {{"lord_dir", field_text(c.lord_dir), Code::kLordDirInvalid},
              {"tk_dir", field_text(c.tk_dir), Code::kTkDirInvalid}};
  for (const auto& dir : dirs) {
    const Setting& s = *setting_named(dir.field);
    const DirFault fault = s.dir_fault(dir.value);
    if (fault != DirFault::kNone)
      f->add(dir.code, name,
             directory_fault_text(s, dir.value, dir.value, fault));
  }
  if (c.add_path == 0)
    f->add(Code::kHostDirNotEntered, name,
           "the host directory was never entered (add_path 0), so `tkcfg "
           "install` refuses; set it: tkcfg set 'lord_dir=C:\\LORD\\'");
}

// The record: there, a file, whole. *added gets its flag, when there is one.
void check_record(FileSystem& fs, const DirSnapshot& dir, Findings* f,
                  std::optional<bool>* added) {
  configrec c{};
  RecordBaseline stored;
  std::string err, name;
  switch (load_record(fs, &c, &stored, &err, &name, &dir)) {
    case ReadStatus::kMissing:
      f->add(Code::kRecordMissing, name,
             "there is no record; set the host directory: tkcfg set "
             "'lord_dir=C:\\LORD\\' (or the menus' L and Q)");
      return;
    case ReadStatus::kError:
      if (fs.stat(name).kind != FileKind::kRegular)
        f->add(Code::kRecordNotFile, name,
               "is not a file (" + err +
                   "); move it away, then set the settings again");
      else
        f->add(Code::kUnreadable, name,
               "cannot be read (" + err +
                   "); make it readable, or move it away and set the "
                   "settings again");
      return;
    case ReadStatus::kOk:
      break;
  }
  if (stored.stored.size() < kConfigRecordSize)
    f->add(Code::kRecordShort, name,
           "holds " + std::to_string(stored.stored.size()) +
               " of the record's " + std::to_string(kConfigRecordSize) +
               " bytes; the game reads the rest as zero; `tkcfg check "
               "--fix` saves it whole");
  check_record_fields(c, name, f);
  *added = c.added != 0;
}

// The line ends of a host text file, by the rule of hostfiles/line_ends.h.
void check_line_ends(const std::string& name, const LineEnds& ends,
                     Findings* f) {
  if (ends.bare_lf > 0)
    f->add(Code::kBareLf, name,
           std::to_string(ends.bare_lf) +
               " line(s) end in a bare LF where the game expects CR LF; "
               "`tkcfg check --fix` ends them with CR LF");
  if (ends.unterminated)
    f->add(Code::kUnterminatedLine, name,
           "the last line has no line end, so the game does not read it; "
           "`tkcfg check --fix` ends it with CR LF");
  if (ends.ctrl_z_inside >= 0)
    f->add(Code::kCtrlZInside, name,
           "a Ctrl-Z at byte " + std::to_string(ends.ctrl_z_inside) +
               " ends the file for the game before its end; remove it by "
               "hand if the lines after it are meant to count");
}

// What the module list holds.
struct ListLook {
  int entries = 0;
  size_t entry_longest = 0;  // the longest command line of the module
  size_t long_lines = 0;     // other lines longer than the game reads
  size_t longest = 0;
  LineEnds ends;
};

bool look_at_list(ByteSource& list, ListLook* look, std::string* err) {
  // A long line comes in parts, so that none is held whole.
  LineReader lines(list);
  EntryWatch watch;
  std::string_view part;
  while (lines.next_part(&part)) {
    size_t length = part.size();
    bool entry = false;
    if (lines.part_continues()) {
      watch.add(part);
      while (lines.part_continues() && lines.next_part(&part)) {
        length += part.size();
        watch.add(part);
      }
      entry = watch.ends_line();
    } else {
      entry = line_starts_module(part);
    }
    if (entry) {
      ++look->entries;
      look->entry_longest = std::max(look->entry_longest, length);
    } else if (length > kHostLineLimit) {
      ++look->long_lines;
      look->longest = std::max(look->longest, length);
    }
  }
  if (lines.failed()) {
    *err = lines.error();
    return false;
  }
  return scan_line_ends(list, &look->ends, err);
}

// The entries against the record's flag (when there is a record).
void check_entries(const std::string& name, std::optional<bool> flag,
                   const ListLook& look, Findings* f) {
  const bool added = flag.value_or(false);
  const std::string product = kProductName;
  if (look.entries == 0 && added)
    f->add(Code::kFlagListDisagree, name,
           "holds no entry of " + product +
               " although the record says added; `tkcfg check --fix` sets "
               "the record from the list (then `tkcfg install` adds it)");
  if (flag && look.entries == 0 && !added)
    f->add(Code::kNotInstalled, name,
           "holds no entry of " + product +
               ": the module is not installed; `tkcfg install` installs it");
  if (flag && look.entries > 0 && !added)
    f->add(Code::kFlagListDisagree, name,
           "holds the module's entry but the record says not added; `tkcfg "
           "check --fix` sets the record from the list");
  if (look.entries > 1)
    f->add(Code::kDuplicateEntry, name,
           strprintf("holds %d entries of %s, so the game runs it that often; "
                     "`tkcfg check --fix` removes all but the first",
                     look.entries, kProductName));
  if (look.entry_longest > kHostLineLimit)
    f->add(Code::kEntryTooLong, name,
           strprintf("the module's command line is %u characters long, more "
                     "than the game's %u, so the game cuts it off; edit it "
                     "to a shorter directory and set the same with `tkcfg "
                     "set lord_dir=DIR`",
                     static_cast<unsigned>(look.entry_longest),
                     static_cast<unsigned>(kHostLineLimit)));
  if (look.long_lines > 0)
    f->add(Code::kLineTooLong, name,
           strprintf("%u other line(s) longer than the game's %u "
                     "characters (the longest %u); the game cuts them off",
                     static_cast<unsigned>(look.long_lines),
                     static_cast<unsigned>(kHostLineLimit),
                     static_cast<unsigned>(look.longest)));
}

// The module list: entries, line ends, Ctrl-Z marks, long lines.
void check_module_list(FileSystem& fs, const DirSnapshot& dir,
                       std::optional<bool> flag, Findings* f) {
  std::string name, err;
  ListLook look;
  const ReadStatus status = scan_found(
      fs, kModuleListName, &name,
      [&](ByteSource& list) { return look_at_list(list, &look, &err); }, &err,
      &dir);
  if (status == ReadStatus::kMissing) {
    if (flag.value_or(false))
      f->add(Code::kFlagListDisagree, name,
             "is missing although the record says the module is added; "
             "`tkcfg check --fix` sets the record from the list (then "
             "`tkcfg install` adds it)");
    else
      f->add(Code::kNotInstalled, name,
             "is missing: the module is not installed; `tkcfg install` "
             "installs it");
    return;
  }
  if (status == ReadStatus::kError) {
    f->add(Code::kUnreadable, name,
           "cannot be read (" + err + "); make it readable");
    return;
  }
  check_entries(name, flag, look, f);
  check_line_ends(name, look.ends, f);
}

// A host text file that the installation appends to or rewrites.
void check_text_file(FileSystem& fs, const DirSnapshot& dir, const char* wanted,
                     Code missing, Findings* f) {
  std::string name, err;
  LineEnds ends;
  const ReadStatus status = scan_found(
      fs, wanted, &name,
      [&](ByteSource& bytes) { return scan_line_ends(bytes, &ends, &err); },
      &err, &dir);
  if (status == ReadStatus::kMissing)
    f->add(missing, name,
           "is not made yet; the game makes it, and an installation writes "
           "into it");
  else if (status == ReadStatus::kError)
    f->add(Code::kUnreadable, name,
           "cannot be read (" + err + "); make it readable");
  else
    check_line_ends(name, ends, f);
}

// What waits to be done to the files: an old settings file to import, a
// rollback file of an interrupted change.
void check_waiting(FileSystem& fs, const DirSnapshot& dir, Findings* f) {
  const std::string legacy = waiting_legacy_file(fs, dir);
  if (!legacy.empty())
    f->add(Code::kLegacyWaiting, legacy,
           "waits to be imported over the record; `tkcfg check --fix` takes "
           "it over (or delete it)");
  for (const auto& waiting : waiting_rollback_files(fs, dir)) {
    std::string err;
    const RollbackTrust trust = rollback_trust(fs, waiting.second, &err);
    if (trust == RollbackTrust::kMissing) continue;
    if (trust != RollbackTrust::kOurs && trust != RollbackTrust::kUnreadable)
      f->add(Code::kRollbackNotOurs, waiting.second,
             untrusted_reason(trust) +
                 ", so it is not this program's: no change to " +
                 waiting.first +
                 " is made while it is there; look at it and remove it");
    else
      f->add(Code::kRollbackWaiting, waiting.second,
             "a change to " + waiting.first +
                 " was interrupted; `tkcfg check --fix` settles it");
  }
}

// The undo record: one that is not ours is never applied; one whose files
// changed since is of no use any more.
void check_undo_record(FileSystem& fs, Findings* f) {
  Undo undo(fs);
  UndoFound found = undo.open(kUndoFileName);
  if (found.outcome == UndoFound::kReady) {
    Operation look(fs, kRollbackFileName);  // let go uncommitted
    found = undo.stage(look);
  }
  switch (found.outcome) {
    case UndoFound::kUntrusted:
      f->add(Code::kUndoNotOurs, kUndoFileName,
             found.err +
                 ", so it is not this program's: `tkcfg undo` never applies "
                 "it; look at it and remove it");
      break;
    case UndoFound::kNotWhole:
      f->add(Code::kUndoStale, kUndoFileName,
             "is cut short: the last run cannot be taken back");
      break;
    case UndoFound::kChanged:
      f->add(Code::kUndoStale, kUndoFileName,
             found.file +
                 " changed since the last run that changed files: `tkcfg "
                 "undo` would refuse to take that run back");
      break;
    case UndoFound::kNone:
    case UndoFound::kFailed:
    case UndoFound::kReady:
      break;
  }
}

// One of the program's files, probed as a change opens it: no write
// permission, another program's lock, an open refused otherwise.
void check_file_access(FileSystem& fs, const std::string& name, Findings* f) {
  std::string err;
  LockedFile file(fs);
  switch (file.probe(name, &err)) {
    case LockedFile::Probe::kChangeable:
      break;
    case LockedFile::Probe::kReadOnly:
      f->add(Code::kNotWritable, name,
             "cannot be written by this user; give it write permission (or "
             "run as its owner)");
      break;
    case LockedFile::Probe::kBusy:
      f->add(Code::kLocked, name,
             "is locked by another program (the game on another node?); a "
             "change waits for it to let go");
      break;
    case LockedFile::Probe::kRefused:
      // On Windows: another program holds it open without sharing.
      f->add(Code::kCannotOpen, name,
             "cannot be opened for a change (" + err +
                 "); let the program that holds it go");
      break;
  }
}

// Every file of the program, and a directory that takes no rollback file.
void check_access(FileSystem& fs, const DirSnapshot& listing, Findings* f) {
  const FileInfo dir = fs.stat(".");
  for (const std::string& wanted : settled_files()) {
    std::string name, err;
    if (!dos_name(fs, listing, wanted, &name, &err)) {
      f->add(Code::kDirUnlistable, wanted,
             "the directory cannot be listed (" + err + ")");
      continue;
    }
    const FileInfo info = listing.lacks(name) ? FileInfo{} : fs.stat(name);
    if (info.kind == FileKind::kRegular) check_file_access(fs, name, f);
  }
  // A change is made safe against a kill or a power cut by its rollback
  // file beside the file; where none can be made, it goes without one.
  if (!fs.privileged() && dir.kind == FileKind::kDirectory &&
      !fs.may_write("."))
    f->add(Code::kNoRollbackDir, ".",
           "this user cannot make new files in the game directory, so "
           "changes go without a rollback file and a kill or a power cut "
           "during one can leave a file torn; give the user write "
           "permission on the directory");
}

}  // namespace

Findings run_checks(FileSystem& fs, const RunIdentity& identity) {
  // Every look finds its file in one listing of the directory.
  const DirSnapshot dir = DirSnapshot::take(fs);
  Findings f;
  std::optional<bool> added;
  check_record(fs, dir, &f, &added);
  check_module_list(fs, dir, added, &f);
  check_text_file(fs, dir, kNewsFileName, Code::kNewsMissing, &f);
  check_text_file(fs, dir, kChatFileName, Code::kChatMissing, &f);
  check_waiting(fs, dir, &f);
  check_undo_record(fs, &f);
  check_access(fs, dir, &f);
  for (OwnershipFinding& found : ownership_findings(fs, dir, identity))
    f.add(found.acting ? Code::kActsAsOwner : Code::kNotDirOwner,
          std::move(found.file), std::move(found.message));
  return f;
}

int check_command(const Options& o, FileSystem& dir, CommandIo* io) {
  const std::vector<Finding> mended =
      o.fix ? run_mends(dir, io) : std::vector<Finding>();
  // After the mends, what a check finds now.
  const Findings found = run_checks(dir, io->identity);
  if (o.dry_run) {
    // Standard output holds what the mends would change.
    tell_findings(io, mended, found.list());
  } else if (o.json && o.fix) {
    const nlohmann::ordered_json out = {
        {"mended", finding_json(mended, true)},
        {"findings", finding_json(found.list(), false)}};
    io->out += out.dump() + "\n";
  } else if (o.json) {
    io->out += finding_json(found.list(), false).dump() + "\n";
  } else {
    io->out += finding_lines(*io, mended, true) +
               finding_lines(*io, found.list(), false);
  }
  return check_status(found, o.strict);
}

}  // namespace tkcfg
