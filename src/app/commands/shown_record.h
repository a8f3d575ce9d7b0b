// The record as `show` gives it: its lines and its JSON object, made in
// one place for `show` and for the diff a dry run prints of the record.
#ifndef TKCFG_APP_COMMANDS_SHOWN_RECORD_H_
#define TKCFG_APP_COMMANDS_SHOWN_RECORD_H_

#include <nlohmann/json.hpp>
#include <string>

#include "app/commands/commands.h"
#include "config/configrec.h"

namespace tkcfg {

// Every field that has a line, name=value a line in the record's order,
// as `show` prints them (a text's control bytes as '?').
std::string record_lines(const configrec& c, const CommandIo& io);

// Every field, as `show --json` gives them.
nlohmann::ordered_json record_json(const configrec& c, const CommandIo& io);

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_SHOWN_RECORD_H_
