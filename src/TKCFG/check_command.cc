#include "TKCFG/commands.h"

namespace tkcfg {

int check_command(const Options&, FileSystem&, CommandIo* io) {
  message(io, "check: not yet");
  return kExitFailed;
}

}  // namespace tkcfg
