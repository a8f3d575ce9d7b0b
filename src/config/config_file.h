// Loading and saving the configuration record in TKL-CFG.DAT.
#ifndef TKCFG_CONFIG_CONFIG_FILE_H_
#define TKCFG_CONFIG_CONFIG_FILE_H_

#include <string>

#include "config/configrec.h"
#include "platform/platform.h"
#include "term/term.h"

namespace tkcfg {

extern const char kConfigFileName[];  // "TKL-CFG.DAT"

// Loads the record. A missing file is created empty, with a message, and
// the record gets the creation values; an empty file gets them silently.
// Returns false when the file exists but could not be read, with the
// reason in *err, after telling the operator (and pausing) that this run's
// settings will not be saved; the record then has the creation values too.
bool find_config(Term& t, FileSystem& fs, configrec* config, std::string* err);

// Puts the creation values into the record.
void set_creation_values(configrec* config);

// Writes the 423 bytes of the record at the start of TKL-CFG.DAT, creating
// it when missing; bytes from offset 423 on are kept. The file is replaced
// atomically, so it never holds half a record.
bool save_config(FileSystem& fs, const configrec& config, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_CONFIG_CONFIG_FILE_H_
