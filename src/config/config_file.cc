#include "config/config_file.h"

#include "hostfiles/found_file.h"
#include "platform/file_ops.h"

namespace tkcfg {

const char kConfigFileName[] = "TKL-CFG.DAT";

void set_creation_values(configrec* c) {
  c->day = 0;
  c->firstrun = 0;
  c->tot_days = 0;
  c->added = 0;
  c->add_path = 0;
  c->old_man_game = 2;
  c->interest = 4;
  c->fairy_cost = 10000;
  set_field_text(c->lord_dir, "C:\\LORD\\");
  std::memset(c->res1, 0, sizeof c->res1);
  std::memset(c->res2, 0, sizeof c->res2);
  std::memset(c->res3, 0, sizeof c->res3);
  set_field_text(c->tk_dir, "C:\\LORD\\VOVIVI\\");
  set_field_text(c->under_pass, "Silver Ravens");
  // arena_o_power and the prices keep their values: creation never sets them.
}

bool find_config(Term& t, FileSystem& fs, configrec* config, std::string* err) {
  const FoundFile f = read_found(fs, kConfigFileName, kConfigRecordSize);
  switch (f.status) {
    case ReadStatus::kOk:
      // An empty file is what a first run that never reached Quit leaves
      // behind; it holds no record, so it gets the values of a new one.
      if (f.data.empty())
        set_creation_values(config);
      else
        decode_record_prefix(config, f.data.data(), f.data.size());
      return true;
    case ReadStatus::kMissing: {
      outstr(t, "Config File Not Found! Creating.... (TKL-CFG.DAT)");
      std::string ignored;
      create_empty(fs, f.name, &ignored);
      pl(t, " Finished!! ");
      set_creation_values(config);
      return true;
    }
    case ReadStatus::kError:
      break;
  }
  // A file that is there but unreadable is left alone: it may hold the
  // operator's settings. The operator learns it now, not after a session
  // of edits.
  report_read_failure(t, f.name, f.err,
                      "The settings of this run will not be saved.");
  set_creation_values(config);
  *err = f.err;
  return false;
}

bool save_config(FileSystem& fs, const configrec& config, std::string* err) {
  std::string name, content;
  if (!dos_name(fs, kConfigFileName, &name, err) ||
      read_file(fs, name, 0, &content, err) == ReadStatus::kError)
    return false;
  RecordImage image = encode_record(config);
  if (content.size() < image.size()) content.resize(image.size());
  content.replace(0, image.size(), image.data(), image.size());
  return replace_file(fs, name, content, err);
}

}  // namespace tkcfg
