// tkcfg show [FIELD...] [--json]: the stored settings, read only.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/shown_record.h"
#include "config/config_file.h"
#include "files/dir_snapshot.h"
#include "util/cp437.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// Checks the named fields; the reserved ones are shown only as --json
// byte arrays.
bool known_fields(const Options& o, CommandIo* io) {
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
void mention_waiting_files(FileSystem& fs, const DirSnapshot& dir,
                           const RecordBaseline& stored,
                           const std::string& name, CommandIo* io) {
  if (stored.stored.empty())
    note(io, name +
                 " holds no record yet; these are the values a new "
                 "one gets");
  else if (stored.stored.size() < kConfigRecordSize)
    note(io, name + " holds only " + std::to_string(stored.stored.size()) +
                 " of the record's " + std::to_string(kConfigRecordSize) +
                 " bytes; the rest read as zero");
  for (const auto& waiting : waiting_rollback_files(fs, dir))
    note(io, waiting.second + ": a change to " + waiting.first +
                 " was interrupted; the next run that changes anything "
                 "settles it");
  const std::string legacy = waiting_legacy_file(fs, dir);
  if (!legacy.empty())
    note(io, legacy +
                 " waits to be imported; the next run that changes "
                 "anything takes its settings over");
}

// A field as show gives it.
struct Shown {
  std::string name;
  nlohmann::ordered_json json;
  std::string line;     // "name=value\n"; empty for a reserved field
  bool masked = false;  // the line shows control bytes as '?'
};

// Every field of the record, in the record's order.
std::vector<Shown> shown_fields(const configrec& c, const CommandIo& io) {
  std::vector<Shown> fields;
  for_each_named_field(c, [&](const char* field, auto& value, bool reserved) {
    using Field = std::remove_reference_t<decltype(value)>;
    Shown s{field, nullptr, std::string(), false};
    if constexpr (std::is_array_v<Field>) {
      if (reserved) {
        s.json = nlohmann::ordered_json::array();
        for (char b : value) s.json.push_back(static_cast<unsigned char>(b));
      } else {
        const std::string text = field_text(value);
        // A terminal would act on them, and a script reading the lines
        // would take a line end for a field of its own.
        const std::string shown = cp437_text_masked(text);
        s.masked = shown != text;
        s.json = cp437_to_utf8(text);
        s.line = s.name + "=" + text_for_command_line(io, shown) + "\n";
      }
    } else {
      s.json = value;
      s.line = s.name + "=" + std::to_string(value) + "\n";
    }
    fields.push_back(std::move(s));
  });
  return fields;
}

// The fields named, in the order named (a name given twice counts the
// first time); all of them when none is named.
std::vector<const Shown*> in_order_asked(
    const std::vector<Shown>& fields, const std::vector<std::string>& named) {
  std::vector<const Shown*> given;
  for (const Shown& s : fields)
    if (named.empty()) given.push_back(&s);
  for (const std::string& name : named)
    for (const Shown& s : fields)
      if (s.name == name &&
          std::find(given.begin(), given.end(), &s) == given.end())
        given.push_back(&s);
  return given;
}

}  // namespace

std::string record_lines(const configrec& c, const CommandIo& io) {
  std::string lines;
  for (const Shown& s : shown_fields(c, io)) lines += s.line;
  return lines;
}

nlohmann::ordered_json record_json(const configrec& c, const CommandIo& io) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const Shown& s : shown_fields(c, io)) json[s.name] = s.json;
  return json;
}

int show_command(const Options& o, FileSystem& fs, CommandIo* io) {
  if (!known_fields(o, io)) return kExitUsage;
  // The record and the files it mentions are found in one listing.
  const DirSnapshot dir = DirSnapshot::take(fs);
  configrec c{};
  RecordBaseline stored;
  std::string err, name;
  switch (load_record(fs, &c, &stored, &err, &name, &dir)) {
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
  mention_waiting_files(fs, dir, stored, name, io);

  const std::vector<Shown> fields = shown_fields(c, *io);
  const std::vector<const Shown*> given = in_order_asked(fields, o.operands);
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  std::string lines;
  for (const Shown* s : given) {
    if (o.json) {
      json[s->name] = s->json;
      continue;
    }
    if (s->line.empty()) continue;  // reserved: only with --json
    lines += s->line;
    if (s->masked)
      note(io, s->name +
                   " holds control bytes, printed as '?'; `tkcfg show "
                   "--json` gives them exactly");
  }
  if (o.json) {
    io->out += json.dump() + "\n";
  } else if (o.operands.size() == 1) {
    io->out += lines.substr(lines.find('=') + 1);  // the bare value
  } else {
    io->out += lines;
  }
  return kExitDone;
}

}  // namespace tkcfg
