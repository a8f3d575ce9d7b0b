// A command line run as main() runs it, against a file system of the
// tests: the words parsed, the game directory entered, the command run.
#ifndef TKCFG_TESTS_SUPPORT_COMMAND_RUN_H_
#define TKCFG_TESTS_SUPPORT_COMMAND_RUN_H_

#include <string>
#include <vector>

#include "app/acting_user.h"
#include "app/commands/commands.h"
#include "app/options.h"
#include "platform/platform.h"

namespace tkcfg {
namespace test {

struct CommandResult {
  int status = 0;
  std::string out, err;
};

inline CommandResult run_words(FileSystem& fs,
                               const std::vector<std::string>& args,
                               bool utf8 = false) {
  std::vector<std::string> words = {"tkcfg"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const Options o = parse_options(static_cast<int>(words.size()), argv.data());
  CommandResult r;
  if (!o.run) {
    r.status = o.exit_status;
    (o.reply_is_error ? r.err : r.out) = o.reply;
    return r;
  }
  CommandIo io;
  io.utf8_arguments = io.utf8_output = utf8;
  // As main() starts every command.
  std::string err;
  if (!enter_game_directory(o, fs, &io.identity, &err, &r.status)) {
    r.err = err + "\n";
    return r;
  }
  r.status = run_command(o, fs, &io);
  r.out = io.out;
  r.err = io.err;
  return r;
}

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_COMMAND_RUN_H_
