// tkcfg: the operator's configuration utility for the Tamberlyn Tavern.
// Run it in the game's directory (or name it with -C); `tkcfg --help`
// lists the options.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/acting_user.h"
#include "app/commands/commands.h"
#include "app/options.h"
#include "app/session.h"
#include "platform/native.h"

namespace {

// Every way out but the break goes through here.
int finish(int status) {
  tkcfg::hold_window_before_exit();
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args = tkcfg::command_line_arguments(argc, argv);
  std::vector<char*> arg_pointers;
  arg_pointers.reserve(args.size() + 1);
  for (std::string& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  const tkcfg::Options options = tkcfg::parse_options(
      static_cast<int>(args.size()), arg_pointers.data(), tkcfg::help_switch());
  if (!options.run) return finish(tkcfg::write_reply(options));

  auto fs = tkcfg::make_native_file_system();
  std::string err;
  int status = 0;
  tkcfg::RunIdentity identity;
  if (!tkcfg::enter_game_directory(options, *fs, &identity, &err, &status)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return finish(status);
  }

  if (!options.command.empty()) {
    // A command for a script: no console is made, nothing is drawn.
    tkcfg::CommandIo io;
    const tkcfg::CommandLineText text = tkcfg::command_line_text();
    io.utf8_arguments = text.arguments_utf8;
    io.utf8_output = text.output_utf8;
    io.output_terminal = text.output_terminal;
    io.identity = identity;
    status = tkcfg::run_command(options, *fs, &io);
    std::fputs(io.err.c_str(), stderr);
    std::fwrite(io.out.data(), 1, io.out.size(), stdout);
    if (std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tkcfg: the output could not be written: %s\n",
                   std::strerror(errno));
      status = tkcfg::kExitFailed;
    }
    return finish(status);
  }

  tkcfg::Outcome outcome;
  {
    auto console = tkcfg::make_native_console();
    outcome = tkcfg::tkcfg_main(*console, *fs);
    if (outcome.interrupted) tkcfg::exit_as_interrupted();
  }  // the terminal is restored and the output flushed here
  if (!outcome.error.empty())
    std::fprintf(stderr, "%s\n", outcome.error.c_str());
  return finish(outcome.exit_status);
}
