// tkcfg: the operator's configuration utility for the Tamberlyn Tavern.
// Run it in the game's directory (or name it with -C); `tkcfg --help`
// lists the options.
#include <cstdio>
#include <string>

#include "TKCFG/options.h"
#include "TKCFG/tkcfg.h"
#include "platform/native.h"

int main(int argc, char* argv[]) {
  const tkcfg::Options options = tkcfg::parse_options(argc, argv);
  if (!options.run) return tkcfg::write_reply(options);

  auto fs = tkcfg::make_native_file_system();
  std::string err;
  int status = 0;
  if (!tkcfg::enter_directories(options.directories, *fs, &err, &status)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return status;
  }

  tkcfg::Outcome outcome;
  {
    auto console = tkcfg::make_native_console();
    outcome = tkcfg::tkcfg_main(*console, *fs);
    if (outcome.interrupted) tkcfg::exit_as_interrupted();
  }  // the terminal is restored and the output flushed here
  if (!outcome.error.empty())
    std::fprintf(stderr, "%s\n", outcome.error.c_str());
  return outcome.exit_status;
}
