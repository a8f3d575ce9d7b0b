// Loading and saving the configuration record in TKL-CFG.DAT.
#ifndef TKCFG_CONFIG_CONFIG_FILE_H_
#define TKCFG_CONFIG_CONFIG_FILE_H_

#include <string>

#include "config/configrec.h"
#include "config/program_files.h"
#include "files/file_ops.h"
#include "files/found_file.h"
#include "files/operation.h"
#include "files/operation_end.h"
#include "platform/platform.h"
#include "util/file_problem.h"

namespace tkcfg {

extern const char kDefaultUnderPass[];  // "Silver Ravens", a new record's

// What a load found, for the save at the end of the run: whether another
// run saved in between, and which fields this run changed.
struct RecordBaseline {
  bool known = false;   // false: nothing loaded; a save writes the record
  std::string stored;   // the file's first 423 bytes (fewer in a short file)
  std::string name;     // the file as found
  RecordImage start{};  // the record as the load left it
};

// Loads the stored record: the bytes of the file replace the leading bytes
// of the record; an empty or missing file gives the creation values. The
// one rule for the start-up and the legacy import. *baseline (when given)
// remembers what was loaded, *found_name (when given) the file as found
// (as asked when missing or when the directory cannot be listed). kError:
// the reason in *err, the record has the creation values. The file is
// looked up in `dir` when given (files/dir_snapshot.h), here and below.
ReadStatus load_record(FileSystem& fs, configrec* config,
                       RecordBaseline* baseline, std::string* err,
                       std::string* found_name = nullptr,
                       const DirSnapshot* dir = nullptr);

// What the start-up's look for the record came to.
struct RecordFound {
  enum Outcome {
    kLoaded,      // the record was read (or the file is empty)
    kCreated,     // there was none: the file was made, empty
    kNotCreated,  // there was none, and none could be made (reason); the
                  // save at the end tries again
    kUnreadable,  // the file is there but could not be read (reason): it
                  // may hold the operator's settings, and is not saved over
  };
  Outcome outcome = kLoaded;
  std::string name;    // the file, as found on disk
  std::string reason;  // the system's words
};

// Loads the record (load_record); a missing file is created empty. Found
// in `dir` when given (files/dir_snapshot.h).
RecordFound find_config(FileSystem& fs, configrec* config,
                        RecordBaseline* baseline,
                        const DirSnapshot* dir = nullptr);

// Whether this run may save the record over the file that holds it now,
// by the seam's rule (a file without a write bit is read-only even for the
// superuser). A missing record counts as writable: whether it can be made
// shows when it is. False with the file as found in *name and the reason
// in *why.
bool record_may_be_written(FileSystem& fs, std::string* name, std::string* why,
                           const DirSnapshot* dir = nullptr);

// Puts the creation values into the record.
void set_creation_values(configrec* config);

// Writes the 423 bytes of the record over the start of TKL-CFG.DAT in
// place, under the file's lock, and syncs; a missing file is created,
// bytes from offset 423 on are kept. With a known *baseline: nothing is
// written when the file still holds what was loaded and the record is
// unchanged, and when another run saved since, only the fields this run
// changed go over the record as it is stored now. *baseline then describes
// what was saved. A save made without a rollback file is added to
// *problems, when given. The save is an operation ended by `end`
// (committed when empty).
bool save_config(FileSystem& fs, const configrec& config,
                 RecordBaseline* baseline, std::string* err,
                 FileProblems* problems = nullptr,
                 const OperationEnd& end = {});

// The same save as a part of a larger operation: the record file held and
// its change staged in `op`; once `op` commits, *after is what the
// baseline becomes.
bool stage_save(FileSystem& fs, const configrec& config,
                const RecordBaseline* baseline, Operation& op,
                RecordBaseline* after, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_CONFIG_CONFIG_FILE_H_
