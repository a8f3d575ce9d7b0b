#include "app/commands/dry_run.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/commands/messages.h"
#include "app/commands/shown_record.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "config/program_files.h"
#include "files/file_ops.h"
#include "files/rollback.h"
#include "util/cp437.h"
#include "util/unified_diff.h"

namespace tkcfg {

void tell_waiting_rollback(FileSystem& fs, CommandIo* io,
                           const std::string& files,
                           const std::string& rollback) {
  std::string why;
  const RollbackTrust trust = rollback_trust(fs, rollback, &why);
  if (trust == RollbackTrust::kMissing || trust == RollbackTrust::kOurs ||
      trust == RollbackTrust::kUnreadable)
    return tell_would_settle(io, files, rollback);
  // The operations' own rollback file names no file it can be trusted for.
  const std::string& named = rollback == kRollbackFileName ? rollback : files;
  message(io, settled_text({named, rollback, Settled::kUntrusted,
                            untrusted_reason(trust)}));
}

void preview_start_up(CommandSession* cs, const DirSnapshot& listed) {
  Session& s = cs->s;
  CommandIo* io = cs->io;
  DirSnapshot dir = listed;
  for (const auto& waiting : waiting_rollback_files(s.fs, dir))
    tell_waiting_rollback(s.fs, io, waiting.first, waiting.second);
  std::string name, err;
  bool no_legacy = false;
  if (s.import_legacy &&
      (!dos_name(s.fs, dir, kLegacyFileName, &name, &err, &no_legacy) ||
       !no_legacy)) {
    tell_would_import(io, read_in_cfg(s.fs, kLegacyFileName, &s.config, &dir,
                                      operation_end(*io)));
    dir = DirSnapshot::take(s.fs);
  }
  RecordFound found;
  switch (load_record(s.fs, &s.config, &s.record_loaded, &found.reason,
                      &found.name, &dir)) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kMissing:
      // Made empty, as the run makes it: the steps after find it there.
      tell_would_create(io, found.name);
      io->preview->lay_empty_file(found.name, &err);
      break;
    case ReadStatus::kError:
      found.outcome = RecordFound::kUnreadable;
      tell(io, found);
      s.record_unreadable = found.reason;
      return;
  }
  if (!record_may_be_written(s.fs, &name, &err, &dir))
    tell_unwritable(io, name, err);
}

namespace {

using Preview = Operation::Preview;

// The record's file, at the end of its links, as the operations name it.
std::string record_file(FileSystem& fs) {
  std::string name, target, err;
  std::vector<LinkStep> links;
  if (!dos_name(fs, kConfigFileName, &name, &err)) name = kConfigFileName;
  return fs.resolve_links(name, &target, &links, &err) ? target : name;
}

// The record its bytes hold, as a load reads them: an empty file holds
// none, and gets the values of a new one.
configrec record_of(const std::string& bytes) {
  configrec c{};
  if (bytes.empty())
    set_creation_values(&c);
  else
    decode_record_prefix(&c, bytes.data(), bytes.size());
  return c;
}

const char* action_name(Preview::Action action) {
  switch (action) {
    case Preview::kCreate:
      return "create";
    case Preview::kRemove:
      return "remove";
    case Preview::kChange:
      break;
  }
  return "change";
}

// One side of a change for JSON: null where the file is not there.
nlohmann::ordered_json json_side(const std::string& bytes, bool there,
                                 bool record, const CommandIo& io) {
  if (!there) return nullptr;
  if (record) return record_json(record_of(bytes), io);
  return cp437_to_utf8(bytes);
}

// The diff of one file. A terminal is shown the files' bytes as `show`
// shows a text; anything else gets them as they are, for patch.
std::string file_diff(const Preview& p, bool record, CommandIo* io) {
  const bool made = p.action == Preview::kCreate;
  const bool gone = p.action == Preview::kRemove;
  ShownLine shown;
  if (io->output_terminal)
    shown = [io](std::string_view bytes) {
      return text_for_command_line(*io, cp437_text_masked(bytes));
    };
  const std::string name = shown ? shown(p.file) : p.file;
  const std::string before_name = made ? "/dev/null" : name;
  const std::string after_name = gone ? "/dev/null" : name;
  if (!record)
    return unified_diff(p.before, p.after, before_name, after_name, shown);
  // The record's lines are shown as `show` prints them already.
  std::string diff =
      unified_diff(made ? "" : record_lines(record_of(p.before), *io),
                   gone ? "" : record_lines(record_of(p.after), *io),
                   before_name, after_name);
  if (diff.empty())
    tell_record_unseen(io, p.file, p.before.size(), p.after.size());
  return diff;
}

// What the run would change (`changes`, against the files `fs` as they
// are), for standard output: a unified diff of each file, the record last,
// as its name=value lines before and after; with `json`, one JSON array of
// {file, action, before, after}. A change of the record that its lines do
// not show is said in a note.
std::string dry_run_report(FileSystem& fs, const std::vector<Preview>& changes,
                           bool json, CommandIo* io) {
  // The host files first, the record last: what patch can apply comes
  // before the lines only `show` gives.
  const std::string record = record_file(fs);
  std::vector<const Preview*> order;
  order.reserve(changes.size());
  for (const Preview& p : changes) order.push_back(&p);
  std::stable_partition(order.begin(), order.end(),
                        [&](const Preview* p) { return p->file != record; });
  if (!json) {
    std::string out;
    for (const Preview* p : order) out += file_diff(*p, p->file == record, io);
    return out;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Preview* p : order) {
    const bool is_record = p->file == record;
    list.push_back(
        {{"file", cp437_to_utf8(p->file)},
         {"action", action_name(p->action)},
         {"before",
          json_side(p->before, p->action != Preview::kCreate, is_record, *io)},
         {"after",
          json_side(p->after, p->action != Preview::kRemove, is_record, *io)}});
  }
  return list.dump() + "\n";
}

}  // namespace

int dry_run(const CommandEntry& command, const Options& options, FileSystem& fs,
            CommandIo* io) {
  // No undo record either: a dry run leaves nothing to take back.
  PreviewFs preview(fs);
  io->preview = &preview;
  const int status = command.run(options, preview, io);
  io->preview = nullptr;
  io->out += dry_run_report(fs, preview.take_changes(), options.json, io);
  return status;
}

}  // namespace tkcfg
