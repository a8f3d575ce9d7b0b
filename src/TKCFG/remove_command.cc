/*
 * Answers the command with a message and a failed status, changing nothing.
 */
#include "TKCFG/commands.h"

namespace tkcfg {

int remove_command(const Options&, FileSystem&, CommandIo* io) {
  message(io, "remove: not yet");
  return kExitFailed;
}

}  // namespace tkcfg
