#include "config/config_file.h"

#include <algorithm>

#include "files/file_ops.h"
#include "files/found_file.h"
#include "files/locked_file.h"
#include "util/text.h"

namespace tkcfg {

const char kDefaultUnderPass[] = "Silver Ravens";

void set_creation_values(configrec* c) {
  c->day = 0;
  c->firstrun = 0;
  c->tot_days = 0;
  c->added = 0;
  c->add_path = 0;
  c->old_man_game = 2;
  c->interest = 4;
  c->fairy_cost = 10000;
  set_field_text(c->lord_dir, "C:\\LORD\\");
  std::memset(c->res1, 0, sizeof c->res1);
  std::memset(c->res2, 0, sizeof c->res2);
  std::memset(c->res3, 0, sizeof c->res3);
  set_field_text(c->tk_dir, "C:\\LORD\\VOVIVI\\");
  set_field_text(c->under_pass, kDefaultUnderPass);
  // arena_o_power and the prices keep their values: creation never sets them.
}

ReadStatus load_record(FileSystem& fs, configrec* config,
                       RecordBaseline* baseline, std::string* err,
                       std::string* found_name, const DirSnapshot* dir) {
  const FoundFile f = read_found(fs, kConfigFileName, kConfigRecordSize, dir);
  if (found_name) *found_name = f.name;
  // An empty file is what a first run that never reached Quit leaves
  // behind; it holds no record, so it gets the values of a new one.
  if (f.status == ReadStatus::kOk && !f.data.empty())
    decode_record_prefix(config, f.data.data(), f.data.size());
  else
    set_creation_values(config);
  if (f.status == ReadStatus::kError) *err = f.err;
  if (baseline) {
    baseline->known = f.status != ReadStatus::kError;
    baseline->stored = f.data;
    baseline->name = f.name;
    baseline->start = encode_record(*config);
  }
  return f.status;
}

RecordFound find_config(FileSystem& fs, configrec* config,
                        RecordBaseline* baseline, const DirSnapshot* dir) {
  RecordFound found;
  switch (load_record(fs, config, baseline, &found.reason, &found.name, dir)) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kMissing:
      // Only what was made is said to be: the settings are still saved at
      // the end, when the reason may have gone.
      found.outcome = create_empty(fs, found.name, &found.reason)
                          ? RecordFound::kCreated
                          : RecordFound::kNotCreated;
      break;
    case ReadStatus::kError:
      // A file that is there but unreadable is left alone: it may hold the
      // operator's settings.
      found.outcome = RecordFound::kUnreadable;
      break;
  }
  return found;
}

bool record_may_be_written(FileSystem& fs, std::string* name, std::string* why,
                           const DirSnapshot* dir) {
  // Said on load when the directory cannot be listed.
  if (!dos_name(fs, given_or_taken(fs, dir), kConfigFileName, name, why))
    return true;
  if (fs.stat(*name).kind != FileKind::kRegular || fs.may_write(*name))
    return true;
  *why = fs.error_text(FileError::kAccessDenied);
  return false;
}

bool stage_save(FileSystem& fs, const configrec& config,
                const RecordBaseline* baseline, Operation& op,
                RecordBaseline* after, std::string* err) {
  const RecordImage mine = encode_record(config);
  const std::string_view mine_bytes(mine.data(), mine.size());
  after->known = true;
  after->start = mine;
  // The usual run: nothing changed since the file was read, it held the
  // record whole, and it is still there at its size. Nothing is read,
  // locked, written or synced; should another run have saved since, its
  // record stays, as it would have to.
  if (baseline && baseline->known && mine == baseline->start &&
      baseline->stored == mine_bytes) {
    const FileInfo now_there = fs.stat(baseline->name);
    if (now_there.kind == FileKind::kRegular &&
        now_there.size >= static_cast<int64_t>(kConfigRecordSize)) {
      after->stored = baseline->stored;
      after->name = baseline->name;
      return true;
    }
  }
  std::string name, now;
  if (!dos_name(fs, kConfigFileName, &name, err)) return false;
  LockedFile* f = op.hold(name, err);
  if (!f) return false;
  now.assign(kConfigRecordSize, '\0');
  const int64_t got =
      read_upto(f->content(), 0, now.data(), kConfigRecordSize, err);
  if (got < 0) return false;
  now.resize(static_cast<size_t>(got));
  RecordImage image = mine;
  if (baseline && baseline->known && now != baseline->stored) {
    // Another run saved since: its record stays, less what this run changed.
    configrec stored{};
    decode_record_prefix(&stored, baseline->start.data(), kConfigRecordSize);
    decode_record_prefix(&stored, now.data(), now.size());
    image = encode_record(stored);
    merge_changed_fields(baseline->start, mine, &image);
  }
  after->stored.assign(image.data(), image.size());
  after->name = name;
  return now == std::string_view(image.data(), image.size()) ||
         f->overwrite_start(std::string_view(image.data(), image.size()), err);
}

bool save_config(FileSystem& fs, const configrec& config,
                 RecordBaseline* baseline, std::string* err,
                 FileProblems* problems, const OperationEnd& end) {
  Operation op(fs, kRollbackFileName);
  RecordBaseline after;
  std::string failed;
  if (!stage_save(fs, config, baseline, op, &after, err) ||
      !end_operation(end, op, &failed, err))
    return false;
  if (problems && !op.unprotected().empty())
    problems->push_back(
        {FileProblem::kUnprotected, after.name, op.unprotected()});
  if (baseline) *baseline = after;
  return true;
}

}  // namespace tkcfg
