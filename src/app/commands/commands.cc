/*
 * Looks up the command named in the options, runs it for real or as a dry run, and holds the steps
 * that the commands share. A command that changes files calls start_command_session first and goes
 * on only when it returns true; it then saves the session by itself or stages that save in its own
 * operation. io->preview is the switch throughout: while it is set, operations end in the preview
 * and the start-up is only told.
 */
#include "app/commands/commands.h"

#include "app/commands/dry_run.h"
#include "app/commands/messages.h"
#include "config/config_file.h"
#include "config/legacy.h"
#include "files/file_ops.h"
#include "files/rollback.h"
#include "files/settling.h"
#include "files/undo_record.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "util/cp437.h"
#include "util/text.h"

namespace tkcfg {

const CommandEntry* find_command(std::string_view name) {
  // Rows that stop after the function leave both later flags false, so show takes neither --fix
  // nor --dry-run. The table is static, so the pointer handed out stays valid.
  static const CommandEntry kCommands[] = {
      {"show", true, true, show_command},
      {"set", false, true, set_command, false, true},
      {"install", false, false, install_command, false, true},
      {"remove", false, false, remove_command, false, true},
      {"check", true, false, check_command, true, true},
      {"undo", false, false, undo_command, false, true},
  };
  for (const CommandEntry& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int run_command(const Options& options, FileSystem& fs, CommandIo* io) {
  if (const CommandEntry* c = find_command(options.command)) {
    // Refused before the dry run or the undo run begins, so a stray operand touches no file.
    if (!c->takes_operands && !options.operands.empty()) {
      message(io, std::string(c->name) + " takes no arguments");
      return kExitUsage;
    }
    io->quiet = options.quiet;
    if (options.dry_run) return dry_run(*c, options, fs, io);
    // What the run changes can be taken back by the next `tkcfg undo`.
    const UndoRun run(fs, kUndoFileName);
    return c->run(options, fs, io);
  }
  message(io, "unknown command '" + options.command + "'");
  return kExitUsage;
}

void message(CommandIo* io, std::string_view text) {
  io->err.append("tkcfg: ").append(cp437_text_masked(text)).append("\n");
}

void note(CommandIo* io, std::string_view text) {
  if (!io->quiet) message(io, text);
}

std::string text_for_command_line(const CommandIo& io, std::string_view cp437) {
  return io.utf8_output ? cp437_to_utf8(cp437) : std::string(cp437);
}

OperationEnd operation_end(const CommandIo& io) {
  if (!io.preview) return OperationEnd();
  PreviewFs* preview = io.preview;
  // The pointer is captured, not `io`, so the returned end may be used only while the PreviewFs
  // lives; dry_run keeps it alive for the whole command.
  return [preview](Operation& op, std::string* failed, std::string* err) {
    return preview->take(op, kRollbackFileName, failed, err);
  };
}

bool start_command_session(CommandSession* cs) {
  // A command whose record cannot be saved changes nothing, the host files
  // before the record least of all.
  std::string name, why;
  // One listing serves both the check and the start-up, so they judge the same set of names.
  const DirSnapshot dir = DirSnapshot::take(cs->s.fs);
  if (!record_may_be_written(cs->s.fs, &name, &why, &dir)) {
    tell_unwritable(cs->io, name, why);
    return false;
  }
  if (cs->io->preview) {
    preview_start_up(cs, dir);
  } else {
    TellingStartUp<CommandIo*> status(cs->io);
    start_up(cs->s, status, &dir);
  }
  // When the record could not be read, the start-up has said why.
  return !cs->s.record_unreadable;
}

std::string waiting_legacy_file(FileSystem& fs, const DirSnapshot& dir) {
  std::string name, err;
  if (!dos_name(fs, dir, kLegacyFileName, &name, &err) || dir.lacks(name) ||
      fs.stat(name).kind != FileKind::kRegular)
    return std::string();
  return name;
}

std::vector<std::pair<std::string, std::string>> waiting_rollback_files(
    FileSystem& fs, const DirSnapshot& dir) {
  std::vector<std::pair<std::string, std::string>> waiting;
  // The listing may be older than the files, so a name it holds is confirmed on disk before it is
  // reported.
  if (!dir.lacks(kRollbackFileName) &&
      fs.stat_here(kRollbackFileName).kind != FileKind::kMissing) {
    std::string files;
    for (const std::string& f : files_named(fs, kRollbackFileName))
      files += (files.empty() ? "" : ", ") + f;
    waiting.emplace_back(files.empty() ? "the program's files" : files,
                         kRollbackFileName);
  }
  // The strings are moved out only after both tests have read p.rollback.
  for (RollbackPlace& p : rollback_places(fs, dir, settled_files()))
    if (!dir.lacks(p.rollback) &&
        fs.stat_here(p.rollback).kind != FileKind::kMissing)
      waiting.emplace_back(std::move(p.name), std::move(p.rollback));
  return waiting;
}

bool save_command_session(CommandSession* cs) {
  std::string err;
  FileProblems problems;
  const bool saved =
      save_session(cs->s, &err, &problems, operation_end(*cs->io));
  // Problems are told even when the save succeeded, and before the failure message when it did
  // not.
  tell(cs->io, problems);
  if (!saved) message(cs->io, save_failure(err));
  return saved;
}

// Success means staged only: the caller takes *after as its baseline once `op` has ended well, as
// install_command does.
bool stage_command_save(CommandSession* cs, Operation& op,
                        RecordBaseline* after) {
  std::string err;
  if (stage_session_save(cs->s, op, after, &err)) return true;
  message(cs->io, save_failure(err));
  return false;
}

}  // namespace tkcfg
