#include "config/legacy.h"

#include <vector>

#include "config/config_file.h"
#include "files/found_file.h"
#include "files/line_table.h"
#include "files/operation.h"
#include "util/decimal.h"

namespace tkcfg {

namespace {

// The record saved and the old file deleted in one operation: a kill
// between them must not leave the import done twice.
void save_and_delete(FileSystem& fs, const configrec& config,
                     const RecordBaseline& loaded, const OperationEnd& end,
                     LegacyImport* import) {
  const std::string& name = import->name;
  std::string err;
  Operation op(fs, kRollbackFileName);
  RecordBaseline after;
  if (!stage_save(fs, config, &loaded, op, &after, &err)) {
    // Keep the old file: it still holds the settings that were not saved.
    import->problems.push_back({FileProblem::kWrite, kConfigFileName, err});
    return;
  }
  // An old file that cannot be held for a change (a read-only one) is
  // deleted once the record is saved, as it always was.
  LockedFile* old_file = op.hold(name, &err);
  const bool with_record = old_file && old_file->remove_at_commit(&err);
  std::string failed;
  if (!end_operation(end, op, &failed, &err)) {
    import->problems.push_back(
        {failed == name ? FileProblem::kDelete : FileProblem::kWrite,
         failed == name ? name : kConfigFileName, err});
    return;
  }
  import->outcome = LegacyImport::kImported;
  if (!with_record && !fs.remove(name, &err)) {
    import->outcome = LegacyImport::kNotDeleted;
    import->problems.push_back({FileProblem::kDelete, name, err});
  }
}

}  // namespace

LegacyImport read_in_cfg(FileSystem& fs, const std::string& fn,
                         configrec* config, const DirSnapshot* dir,
                         const OperationEnd& end) {
  // An old file that cannot be found or read is left for another start.
  LegacyImport import;
  std::string& name = import.name;
  std::string err;
  std::vector<std::string> lines;
  bool absent = false;
  if (!dos_name(fs, given_or_taken(fs, dir), fn, &name, &err, &absent) ||
      absent || read_line_table(fs, name, &lines) != 0)
    return import;
  import.outcome = LegacyImport::kNotImported;

  // A record already stored is the base of the import, so that the
  // settings the old file does not carry -- the password, the prices --
  // survive it.
  RecordBaseline loaded;
  if (load_record(fs, config, &loaded, &err, nullptr, dir) ==
      ReadStatus::kError) {
    // Importing now would save over settings that could not be seen; the
    // old file stays for another start.
    import.problems.push_back({FileProblem::kRead, kConfigFileName, err});
    return import;
  }
  if (loaded.stored.empty()) {
    // No record yet: the old file is the whole of it, every setting it
    // does not carry zero but the password's default.
    *config = configrec{};
    set_field_text(config->under_pass, kDefaultUnderPass);
  }
  auto number = [&](size_t k) { return decimal_value(table_line(lines, k)); };
  config->added = low16(number(1));
  config->add_path = low16(number(3));
  set_field_text(config->lord_dir, table_line(lines, 4));
  set_field_text(config->tk_dir, table_line(lines, 8));
  config->old_man_game = low16(number(11));
  config->arena_o_power = low16(number(12));
  config->interest = low16(number(13));
  config->fairy_cost = number(14);

  save_and_delete(fs, *config, loaded, end, &import);
  return import;
}

}  // namespace tkcfg
