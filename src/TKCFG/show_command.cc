// tkcfg show [FIELD...] [--json]: the stored settings, read only.
#include <nlohmann/json.hpp>
#include <set>
#include <type_traits>

#include "TKCFG/commands.h"
#include "config/config_file.h"
#include "files/listed_once.h"
#include "util/cp437.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// Checks the named fields; the reserved ones are shown only as --json
// byte arrays.
bool known_fields(const Options& o, CommandIo* io) {
  // Stops at the first bad name. With no operands the loop does not run, and the whole record is
  // shown.
  for (const std::string& wanted : o.operands) {
    bool reserved = false;
    if (!is_field_name(wanted, &reserved)) {
      message(io, "unknown field '" + wanted + "'");
      return false;
    }
    if (reserved && !o.json) {
      message(io, "field '" + wanted + "' is shown only with --json");
      return false;
    }
  }
  return true;
}

// What a reader of the record should know of the files around it.
void mention_waiting_files(FileSystem& fs, const RecordBaseline& stored,
                           const std::string& name, CommandIo* io) {
  if (stored.stored.empty())
    message(io, name +
                    " holds no record yet; these are the values a new "
                    "one gets");
  else if (stored.stored.size() < kConfigRecordSize)
    message(io, name + " holds only " + std::to_string(stored.stored.size()) +
                    " of the record's " + std::to_string(kConfigRecordSize) +
                    " bytes; the rest read as zero");
  for (const auto& waiting : waiting_rollback_files(fs))
    message(io, waiting.second + ": a change to " + waiting.first +
                    " was interrupted; the next run that changes anything "
                    "settles it");
  const std::string legacy = waiting_legacy_file(fs);
  if (!legacy.empty())
    message(io, legacy +
                    " waits to be imported; the next run that changes "
                    "anything takes its settings over");
}

}  // namespace

int show_command(const Options& o, FileSystem& dir, CommandIo* io) {
  if (!known_fields(o, io)) return kExitUsage;
  // The record and the files it mentions are found in one listing.
  ListedOnce fs(dir);
  // The zeroes matter: for an empty file set_creation_values leaves hp_cost and some other prices
  // alone, so they show as 0 only because of this.
  configrec c{};
  RecordBaseline stored;
  std::string err, name;
  // Called directly and not through find_config, which would create a missing file; this command
  // must write nothing.
  switch (load_record(fs, &c, &stored, &err, &name)) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kMissing:
      message(io, "there is no " + name +
                      " here; `tkcfg set` or the "
                      "menus make one");
      return kExitFailed;
    case ReadStatus::kError:
      message(io,
              strprintf("could not read %s: %s", name.c_str(), err.c_str()));
      return kExitFailed;
  }
  mention_waiting_files(fs, stored, name, io);

  // Only a filter: the output follows the record's field order, not the operands', and a name
  // given twice is shown once.
  const std::set<std::string> wanted(o.operands.begin(), o.operands.end());
  // The ordered type keeps the fields in the order they are added; the plain one would sort them
  // by name.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::string lines;
  for_each_named_field(c, [&](const char* field, auto& value, bool reserved) {
    if (!wanted.empty() && wanted.count(field) == 0) return;
    using Field = std::remove_reference_t<decltype(value)>;
    // The lambda is compiled once for each field type, so the array code must be discarded for
    // numbers, where it would not compile.
    if constexpr (std::is_array_v<Field>) {
      if (reserved) {
        // Reached when the whole record is listed as text; a reserved field asked for by name was
        // already refused in known_fields.
        if (!o.json) return;
        nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
        // Through unsigned char a byte 0xFF is written as 255, not as -1 where char is signed.
        for (char b : value) bytes.push_back(static_cast<unsigned char>(b));
        json[field] = bytes;
        return;
      }
      const std::string text = field_text(value);
      // JSON text must be UTF-8: dump() throws on a string holding raw code page 437 bytes such as
      // a lone 0x81.
      json[field] = cp437_to_utf8(text);
      lines +=
          std::string(field) + "=" + text_for_command_line(*io, text) + "\n";
    } else {
      json[field] = value;
      lines += std::string(field) + "=" + std::to_string(value) + "\n";
    }
  });
  if (o.json) {
    io->out += json.dump() + "\n";
  } else if (o.operands.size() == 1) {
    // "interest=4\n" becomes "4\n". The cut is at the first '=', so a value that holds one stays
    // whole. The test counts operands, not distinct names: `show interest interest` still prints
    // "interest=4".
    io->out += lines.substr(lines.find('=') + 1);  // the bare value
  } else {
    io->out += lines;
  }
  return kExitDone;
}

}  // namespace tkcfg
