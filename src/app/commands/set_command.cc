// tkcfg set FIELD=VALUE...: the settings the menus change, each checked as
// its editor would take it (and a directory as the game's programs need
// it), and all of them or none saved.
#include <utility>
#include <vector>

#include "app/commands/commands.h"
#include "app/settings.h"
#include "util/cp437.h"

namespace tkcfg {

namespace {

// The setting and the text its editor would have returned; false, with
// the message given, for a pair that the menus would not take.
bool parse_pair(const std::string& pair, CommandIo* io,
                std::pair<const Setting*, std::string>* out) {
  const size_t eq = pair.find('=');
  if (eq == std::string::npos) {
    message(io, "'" + pair + "' is not FIELD=VALUE");
    return false;
  }
  const std::string name = pair.substr(0, eq);
  const Setting* setting = setting_named(name);
  if (!setting) {
    message(io, is_field_name(name) ? "field '" + name + "' cannot be set"
                                    : "unknown field '" + name + "'");
    return false;
  }
  std::string value = pair.substr(eq + 1), why;
  if (io->utf8_arguments && !utf8_to_cp437(pair.substr(eq + 1), &value)) {
    message(io, "refused " + pair +
                    ": code page 437, the record's "
                    "character set, cannot hold it");
    return false;
  }
  if (!value_for_setting(*setting, value, &out->second, &why)) {
    message(io, "refused " + pair + ": " + name + " " + why);
    return false;
  }
  // A directory that the game's programs cannot use is no setting at all,
  // though the menus' editor would store it.
  const DirFault fault =
      setting->dir_fault ? setting->dir_fault(out->second) : DirFault::kNone;
  if (fault != DirFault::kNone) {
    message(io, "refused " + pair + ": " +
                    directory_fault_text(*setting, out->second,
                                         pair.substr(eq + 1), fault));
    return false;
  }
  out->first = setting;
  return true;
}

}  // namespace

int set_command(const Options& o, FileSystem& fs, CommandIo* io) {
  if (o.operands.empty()) {
    message(io, "set needs FIELD=VALUE");
    return kExitUsage;
  }
  // Every pair is checked before anything is read or written.
  std::vector<std::pair<const Setting*, std::string>> changes;
  for (const std::string& pair : o.operands) {
    changes.emplace_back();
    if (!parse_pair(pair, io, &changes.back())) return kExitUsage;
  }
  CommandSession cs(fs, io);
  if (!start_command_session(&cs)) return kExitFailed;
  for (const auto& change : changes)
    apply_setting(&cs.s.config, *change.first, change.second);
  return save_command_session(&cs) ? kExitDone : kExitFailed;
}

}  // namespace tkcfg
