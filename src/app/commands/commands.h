// The commands for scripts: show, set, install, remove and check. Each
// does one task without the menus: results on standard output, messages
// on standard error, no key read, and an exit status a script can test.
#ifndef TKCFG_APP_COMMANDS_COMMANDS_H_
#define TKCFG_APP_COMMANDS_COMMANDS_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/session.h"
#include "files/dir_snapshot.h"
#include "files/operation.h"
#include "files/operation_end.h"
#include "files/preview_fs.h"
#include "files/run_as_owner.h"
#include "platform/platform.h"

namespace tkcfg {

// Exit statuses of a command (kExitUsage, 2, for what is not understood).
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// What a command reads from and gives to its caller.
struct CommandIo {
  // The arguments, and the standard streams, carry UTF-8 rather than the
  // record's code page 437 bytes as they are.
  bool utf8_arguments = false;
  bool utf8_output = false;
  // Standard output is a terminal: the bytes of a file printed there are
  // shown, never sent.
  bool output_terminal = false;
  // --quiet: no note on standard error, only what went wrong.
  bool quiet = false;
  std::string out;  // standard output
  std::string err;  // standard error
  // Who the run acts as in the game directory (enter_game_directory).
  RunIdentity identity;
  // --dry-run: the files as the run's operations would leave them, which
  // the command works on instead of the files themselves.
  PreviewFs* preview = nullptr;
};

// How the command's operations end: committed, or in a dry run laid over
// io.preview.
OperationEnd operation_end(const CommandIo& io);

// A command: its name, whether it takes --json and operands, and what runs
// it.
struct CommandEntry {
  const char* name;
  bool takes_json;
  bool takes_operands;  // without: any operand is refused before it runs
  int (*run)(const Options& options, FileSystem& fs, CommandIo* io);
  bool takes_strict_and_fix = false;  // check's --strict and --fix
  bool takes_dry_run = false;         // --dry-run, and --json with it
};

// The command of that name, or null.
const CommandEntry* find_command(std::string_view name);

// Runs options.command with options.operands; returns the exit status.
int run_command(const Options& options, FileSystem& fs, CommandIo* io);

int show_command(const Options& options, FileSystem& fs, CommandIo* io);
int set_command(const Options& options, FileSystem& fs, CommandIo* io);
int install_command(const Options& options, FileSystem& fs, CommandIo* io);
int remove_command(const Options& options, FileSystem& fs, CommandIo* io);
int undo_command(const Options& options, FileSystem& fs, CommandIo* io);
int check_command(const Options& options, FileSystem& dir, CommandIo* io);

// --- What the commands share.

// "tkcfg: TEXT" and a line end on standard error: what went wrong, given
// however quiet the run. Its control bytes (an operand echoed, a value
// refused) are written as '?', as the screens write text from the files,
// so that they never act on the terminal standard error may be.
void message(CommandIo* io, std::string_view text);
// The same for what a reader may want to know of a command that did its
// work; --quiet leaves it out.
void note(CommandIo* io, std::string_view text);

// A record text (code page 437) as the command line shows it.
std::string text_for_command_line(const CommandIo& io, std::string_view cp437);

// The session of a command that may change files; what its steps come to
// goes to standard error, in the words of messages.cc.
struct CommandSession {
  explicit CommandSession(FileSystem& fs, CommandIo* cio)
      : io(cio), s{fs, configrec{}, RecordBaseline{}, std::nullopt} {}
  CommandIo* io;
  Session s;
};

// The start-up the menus make (start_up); false, with the message given,
// when the record file may not be written (nothing is done then) or could
// not be read.
bool start_command_session(CommandSession* cs);

// The name of the legacy file when one waits to be imported, else empty;
// found in `dir`.
std::string waiting_legacy_file(FileSystem& fs, const DirSnapshot& dir);

// The rollback files of interrupted changes, found in `dir`: the
// operations' one and those beside the program's files, as pairs of the
// files they name and the rollback file's name.
std::vector<std::pair<std::string, std::string>> waiting_rollback_files(
    FileSystem& fs, const DirSnapshot& dir);

// Saves the session's record as the menus' Quit does; false, with the
// message given, when it could not be saved.
bool save_command_session(CommandSession* cs);

// The same save staged in `op`, the operation of the command's change, so
// that the record and the host files change together; *after is the
// record's baseline once `op` commits. False, with the message given,
// when the record cannot be held.
bool stage_command_save(CommandSession* cs, Operation& op,
                        RecordBaseline* after);

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_COMMANDS_H_
