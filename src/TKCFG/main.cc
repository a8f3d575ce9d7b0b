// tkcfg: the operator's configuration utility for the Tamberlyn Tavern.
// Run it in the game's directory; it takes no arguments.
#include <cstdio>

#include "TKCFG/tkcfg.h"
#include "platform/native.h"

int main() {
  tkcfg::Outcome outcome;
  {
    auto console = tkcfg::make_native_console();
    auto fs = tkcfg::make_native_file_system();
    outcome = tkcfg::tkcfg_main(*console, *fs);
    if (outcome.interrupted) tkcfg::exit_as_interrupted();
  }  // the terminal is restored and the output flushed here
  if (!outcome.error.empty())
    std::fprintf(stderr, "%s\n", outcome.error.c_str());
  return outcome.exit_status;
}
