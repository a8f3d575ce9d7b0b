#include "TKCFG/commands.h"

namespace tkcfg {

int install_command(const Options&, FileSystem&, CommandIo* io) {
  message(io, "install: not yet");
  return kExitFailed;
}

}  // namespace tkcfg
