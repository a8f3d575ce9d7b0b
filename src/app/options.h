// The command line. With no arguments the program opens its main menu in
// the current directory; the options add what a sysop expects of a Unix
// tool (help, the version, a directory to work in), and a command runs one
// task for a script without the menus.
#ifndef TKCFG_APP_OPTIONS_H_
#define TKCFG_APP_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

// The status of a run ended by a bad command line or a directory that
// cannot be entered, before any file was touched.
constexpr int kExitUsage = 2;
// The status of a run that refuses a directory it could enter: in a
// superuser's run, one reached through another user's symbolic link.
constexpr int kExitRefused = 1;

struct Options {
  // False when the command line is answered without a session: `reply`
  // is written and the program ends with `exit_status`.
  bool run = true;
  // The -C directories in the order given; each one is entered from the
  // one before, as make and git do.
  std::vector<std::string> directories;
  // The command for a script ("show", "set", ...); empty for the menus.
  std::string command;
  std::vector<std::string> operands;  // the command's fields or pairs
  bool json = false;                  // --json: the result as JSON
  bool quiet = false;                 // -q: no message but errors
  bool strict = false;                // check --strict: warnings fail too
  bool fix = false;                   // check --fix: mend what it can
  bool dry_run = false;         // --dry-run: change nothing, print the changes
  std::string reply;            // the help, the version or the usage error line
  bool reply_is_error = false;  // for standard error, not standard output
  int exit_status = 0;
};

// Reads argv with getopt_long: the program's options, then a command and
// its own operands and options. Any argument it does not know, an operand
// included, makes the whole command line a usage error, so that nothing
// runs on a half-understood request. `help_switch`, when not empty, is
// the platform's own word for the help ("/?" on Windows), taken where -h
// would be.
Options parse_options(int argc, char* argv[],
                      std::string_view help_switch = {});

// Writes the reply of a command line that does not run a session, and
// returns its exit status.
int write_reply(const Options& options);

// Changes into each -C directory in turn. On failure *err is the line for
// standard error and *exit_status the status to end with.
bool enter_directories(const std::vector<std::string>& directories,
                       FileSystem& fs, std::string* err, int* exit_status);

}  // namespace tkcfg

#endif  // TKCFG_APP_OPTIONS_H_
