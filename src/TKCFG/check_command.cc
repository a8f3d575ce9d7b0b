// tkcfg check [--json]: looks an installation over and changes nothing.
// One finding a line, each with what to do; exit 1 when there is any.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TKCFG/commands.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "files/found_file.h"
#include "files/line_table.h"
#include "files/listed_once.h"
#include "files/rollback.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "util/cp437.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// The longest line the host game's 81-byte line buffers hold.
constexpr size_t kHostLineLimit = 80;

// Both output forms print these in the order they were added, so the order of the checks in
// check_command is the order the operator reads them in.
struct Finding {
  // Treated, like message, as code page 437 text and converted only when the report is written.
  // "." stands for the game directory itself.
  std::string file;
  // Points at one of the two literals that Findings passes in, so nothing has to own or free it.
  const char* severity;  // "error": it does not work; "warning": it may not
  std::string message;   // what is wrong; what to do
};

// Collects without stopping anything, so one run can report several problems; check_command reads
// the list when the checks are over.
class Findings {
 public:
  void error(const std::string& file, std::string message) {
    list.push_back({file, "error", std::move(message)});
  }
  void warning(const std::string& file, std::string message) {
    list.push_back({file, "warning", std::move(message)});
  }
  std::vector<Finding> list;
};

// The record: there, whole, directories ending in a backslash, the host
// directory entered. *added gets its flag, when there is one.
void check_record(FileSystem& fs, Findings* f, std::optional<bool>* added) {
  configrec c{};
  RecordBaseline stored;
  std::string err, name;
  // A missing or unreadable record ends this check with *added left empty. check_module_list takes
  // that as "not known" and withholds the findings that compare the entries with the flag.
  switch (load_record(fs, &c, &stored, &err, &name)) {
    case ReadStatus::kMissing:
      f->error(name,
               "there is no record; set the host directory with `tkcfg set "
               "lord_dir=DIR` (or the menus' L and Q)");
      return;
    case ReadStatus::kError:
      f->error(name, "cannot be read (" + err +
                         "); make it readable, or move it away and set the "
                         "settings again");
      return;
    case ReadStatus::kOk:
      break;
  }
  // A short record is no reason to stop: the fields below are still checked and *added is still
  // set.
  if (stored.stored.size() < kConfigRecordSize)
    f->error(name, "holds " + std::to_string(stored.stored.size()) +
                       " of the record's " + std::to_string(kConfigRecordSize) +
                       " bytes; the game reads the rest as zero; save it "
                       "whole with `tkcfg set` or the menus' Q");
  // The empty test has to come first, because back() on an empty string is undefined; an empty
  // directory so gets the same warning. Names are joined on directly: C:\LORD and X.DAT would give
  // C:\LORDX.DAT.
  for (const auto& dir : {std::make_pair("lord_dir", field_text(c.lord_dir)),
                          std::make_pair("tk_dir", field_text(c.tk_dir))})
    if (dir.second.empty() || dir.second.back() != '\\')
      f->warning(name, std::string(dir.first) +
                           " does not end in a backslash, so file names run "
                           "into it; set it again with one at the end");
  if (!fits_one_line(field_text(c.lord_dir)))
    f->error(name,
             "lord_dir holds a control character (a line end?), so `tkcfg "
             "install` refuses; set it again with `tkcfg set lord_dir=DIR`");
  if (c.add_path == 0)
    f->error(name,
             "the host directory was never entered (add_path 0), so "
             "`tkcfg install` refuses; set it with `tkcfg set lord_dir=DIR`");
  *added = c.added != 0;
}

// The module list's lines: entries, line ends, Ctrl-Z marks, long lines.
void check_module_list(FileSystem& fs, std::optional<bool> flag, Findings* f) {
  // Without a known flag this is false, so a missing list is only a warning. The tests further
  // down that also look at flag itself tell "not added" from "not known".
  const bool added = flag.value_or(false);
  std::string name, err;
  int entries = 0;
  size_t long_lines = 0, longest = 0;
  // The bytes themselves: LF without CR, the last line's end, Ctrl-Z marks
  // before the end.
  size_t bare_lf = 0;
  // ctrl_z_inside is the offset of the first mark that has other bytes after it; ctrl_z_run is
  // where the run of marks now being read began. Both use -1 for none, since 0 is a real offset.
  int64_t ctrl_z_inside = -1, ctrl_z_run = -1;
  // Starts as a line end so that an empty file gets no complaint about its last line. It lives
  // outside the read loop, so a CR LF split between two pieces is still seen as a pair.
  char last = '\n';
  auto scan_lines = [&](ByteSource& list) {
    LineReader lines(list);
    std::string_view line;
    while (lines.next(&line)) {
      if (line_starts_module(line)) ++entries;
      // A line of exactly 80 characters passes; one of 81 is counted.
      if (line.size() > kHostLineLimit) {
        ++long_lines;
        longest = std::max(longest, line.size());
      }
    }
    // next() returns false at the end of the list and on a failed read alike, so the two are told
    // apart only here.
    if (lines.failed()) err = lines.error();
    return !lines.failed();
  };
  // Goes over the same list again byte by byte, because the findings on line ends and Ctrl-Z need
  // the raw bytes and their offsets.
  auto scan_bytes = [&](ByteSource& bytes) {
    std::vector<char> buf(kPiece);
    for (int64_t at = 0;;) {
      const int64_t n = bytes.read_at(at, buf.data(), buf.size(), &err);
      // 0 is the end of the file and gives true; a negative count is a failed read and gives
      // false.
      if (n <= 0) return n == 0;
      for (int64_t i = 0; i < n; ++i) {
        const char b = buf[static_cast<size_t>(i)];
        // Only the first mark of a run sets its start. Marks skip the rest of the loop body, so
        // last keeps the byte before them, and a file that ends in CR LF Ctrl-Z counts as properly
        // ended.
        if (b == kCtrlZ) {
          if (ctrl_z_run < 0) ctrl_z_run = at + i;
          continue;
        }
        // A byte that is no mark proves that the run before it was not at the end. In "A", Ctrl-Z,
        // Ctrl-Z, "B" the run starts at 1 and "B" sets ctrl_z_inside to 1; later runs leave it
        // alone. Marks that nothing follows do not get this far.
        if (ctrl_z_run >= 0 && ctrl_z_inside < 0) ctrl_z_inside = ctrl_z_run;
        ctrl_z_run = -1;
        // An LF as the very first byte counts too, since last does not start as CR.
        if (b == '\n' && last != '\r') ++bare_lf;
        last = b;
      }
      at += n;
    }
  };
  // One open of the list for both looks at it.
  const ReadStatus status = scan_found(
      fs, kModuleListName, &name,
      [&](ByteSource& list) { return scan_lines(list) && scan_bytes(list); },
      &err);
  if (status == ReadStatus::kMissing) {
    if (added)
      f->error(name,
               "is missing although the record says the module is "
               "added; run `tkcfg install`");
    else
      f->warning(name,
                 "is missing: the module is not installed; run "
                 "`tkcfg install`");
    return;
  }
  if (status == ReadStatus::kError) {
    f->error(name, "cannot be read (" + err + "); make it readable");
    return;
  }
  if (entries == 0 && added)
    f->error(name, std::string("holds no entry of ") + kProductName +
                       " although the record says added; run `tkcfg remove` "
                       "and then `tkcfg install`");
  if (flag && entries == 0 && !added)
    f->warning(name, std::string("holds no entry of ") + kProductName +
                         ": the module is not installed; run `tkcfg install`");
  if (flag && entries > 0 && !added)
    f->warning(name,
               "holds the module's entry but the record says not added; "
               "run `tkcfg install` to set the record right");
  // Does not depend on the flag: two entries under a record that says not added give this error
  // beside the warning above.
  if (entries > 1)
    f->error(name, strprintf("holds %d entries of %s; the game runs it that "
                             "often; run `tkcfg remove` and then `tkcfg "
                             "install`",
                             entries, kProductName));
  if (long_lines > 0)
    f->warning(name, std::to_string(long_lines) + " line(s) longer than the " +
                         std::to_string(kHostLineLimit) +
                         " characters the game's line buffers hold (the "
                         "longest " +
                         std::to_string(longest) +
                         "); shorten them (a shorter host directory)");

  if (bare_lf > 0)
    f->warning(name, std::to_string(bare_lf) +
                         " line(s) end in a bare LF where the game expects "
                         "CR LF; convert the file to CR LF line ends");
  // last is the final byte that is not a Ctrl-Z, and a lone CR passes here.
  if (last != '\n' && last != '\r')
    f->warning(name, "the last line has no line end; end it with CR LF");
  if (ctrl_z_inside >= 0)
    f->error(name, "a Ctrl-Z at byte " + std::to_string(ctrl_z_inside) +
                       " ends the file for DOS programs before its end; "
                       "remove it");
}

// A host text file that installation appends to or rewrites.
void check_readable(FileSystem& fs, const char* wanted, Findings* f) {
  std::string name, err;
  const ReadStatus status = scan_found(
      fs, wanted, &name,
      [&](ByteSource& bytes) {
        // One byte is enough to show that the file can be read. An empty file gives 0 and passes;
        // only a negative count fails.
        char c;
        return bytes.read_at(0, &c, 1, &err) >= 0;
      },
      &err);
  if (status == ReadStatus::kMissing)
    f->warning(name, "is missing; `tkcfg install` makes it");
  else if (status == ReadStatus::kError)
    f->error(name, "cannot be read (" + err + "); make it readable");
}

// What every file of the program may suffer from: a rollback file of an
// interrupted change, no write permission, another program's lock, an
// owner other than the directory's in a superuser's run; a directory that
// takes no rollback file.
void check_access(FileSystem& fs, Findings* f) {
  // In each pair the first name is the file that was being changed, the second its rollback file.
  for (const auto& waiting : waiting_rollback_files(fs)) {
    std::string err;
    const RollbackTrust trust = rollback_trust(fs, waiting.second, &err);
    if (trust == RollbackTrust::kMissing) continue;
    // kUnreadable is told like kOurs, as an interrupted change; the other states left at this
    // point are told as foreign, with their reason.
    if (trust != RollbackTrust::kOurs && trust != RollbackTrust::kUnreadable)
      f->error(waiting.second, untrusted_reason(trust) +
                                   ", so it is not this program's: no change "
                                   "to " +
                                   waiting.first +
                                   " is made while it is there; look at it "
                                   "and remove it");
    else
      f->error(waiting.second, "a change to " + waiting.first +
                                   " was interrupted; run any command that "
                                   "changes files (`tkcfg remove`, `tkcfg "
                                   "install`, `tkcfg set`, the menus) to "
                                   "settle it");
  }
  // Taken once for the owner test in the loop and the permission test after it; both are skipped
  // when this is not a directory.
  const FileInfo dir = fs.stat(".");
  for (const char* wanted :
       {kConfigFileName, kModuleListName, kNewsFileName, kChatFileName}) {
    std::string name, err;
    // Without a listing there is no actual name to report, so the finding carries the wanted one.
    if (!dos_name(fs, wanted, &name, &err)) {
      f->error(wanted, "the directory cannot be listed (" + err + ")");
      continue;
    }
    const FileInfo info = fs.stat(name);
    // A missing file is passed over because the earlier checks have already told of it.
    if (info.kind != FileKind::kRegular) continue;
    // Ends the look at this file, since the open below would likely fail too and wrongly blame
    // another program.
    if (!fs.may_write(name)) {
      f->error(name,
               "cannot be written by this user; give it write "
               "permission (or run as its owner)");
      continue;
    }
    // Opens the file for writing as a trial only: nothing is written, and the handle is closed
    // before the next test.
    const int h = fs.open(name, OpenMode::kWriteExisting, 0, &err);
    if (h >= 0) {
      if (fs.lock(h, 0, &err) == LockResult::kBusy)
        f->warning(name,
                   "is locked by another program (the game on another "
                   "node?); a change waits for it to let go");
      fs.close(h, &err);
    } else {
      // On Windows: another program holds it open without sharing.
      f->warning(name, "cannot be opened for a change (" + err +
                           "); let the program that holds it go");
    }
    // If the directory belongs to user 1000 and the file to user 0, the warning names 0 and then
    // 1000.
    if (fs.privileged() && dir.kind == FileKind::kDirectory &&
        info.uid != dir.uid)
      f->warning(name, strprintf("belongs to user %u, not to the directory's "
                                 "owner %u; give it to the owner (chown) so "
                                 "that the game can write it",
                                 info.uid, dir.uid));
  }  // A change is made safe against a kill or a power cut by its rollback
  // file beside the file; where none can be made, it goes without one.
  if (!fs.privileged() && dir.kind == FileKind::kDirectory &&
      !fs.may_write("."))
    f->warning(".",
               "this user cannot make new files in the game directory, so "
               "changes go without a rollback file and a kill or a power cut "
               "during one can leave a file torn; give the user write "
               "permission on the directory");
}

}  // namespace

int check_command(const Options& o, FileSystem& dir, CommandIo* io) {
  // Every look finds its file in one listing of the directory.
  ListedOnce fs(dir);
  Findings f;
  std::optional<bool> added;
  // Has to run before check_module_list, which judges the entries it counts against the flag set
  // here.
  check_record(fs, &f, &added);
  check_module_list(fs, added, &f);
  check_readable(fs, kNewsFileName, &f);
  check_readable(fs, kChatFileName, &f);
  const std::string legacy = waiting_legacy_file(fs);
  if (!legacy.empty())
    f.warning(legacy,
              "waits to be imported over the record; any command "
              "that changes files takes it over (or delete it)");
  check_access(fs, &f);

  if (o.json) {
    // ordered_json keeps the keys in the order written here, where the plain json type would sort
    // them. Without findings the output is still a valid array, [].
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // dump() throws on a string that is not valid UTF-8, so file and message are converted first;
    // severity is plain ASCII.
    for (const Finding& finding : f.list)
      out.push_back({{"file", cp437_to_utf8(finding.file)},
                     {"severity", finding.severity},
                     {"message", cp437_to_utf8(finding.message)}});
    io->out += out.dump() + "\n";
  } else {
    // Each line reads NAME: warning: MESSAGE, or error in the middle. Without findings nothing is
    // printed, unlike the JSON form.
    for (const Finding& finding : f.list)
      io->out += text_for_command_line(*io, finding.file) + ": " +
                 finding.severity + ": " +
                 text_for_command_line(*io, finding.message) + "\n";
  }
  return f.list.empty() ? kExitDone : kExitFailed;
}

}  // namespace tkcfg
