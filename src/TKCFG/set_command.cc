/*
 * Turns the command down with a message and a failed status.
 */
#include "TKCFG/commands.h"

namespace tkcfg {

int set_command(const Options&, FileSystem&, CommandIo* io) {
  message(io, "set: not yet");
  return kExitFailed;
}

}  // namespace tkcfg
