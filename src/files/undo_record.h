// The undo record: what the last run that changed files needs to take it
// back. It is that run's rollback files kept (files/rollback.h), one
// after another: the first operation's renamed, not copied; each later
// one's added at its end. A run that changes nothing leaves it as it was;
// a run whose change could not have a rollback file leaves none, so that
// no older run's record is taken for this one's.
//
// The file layer knows no file of the program: the caller names it.
#ifndef TKCFG_FILES_UNDO_RECORD_H_
#define TKCFG_FILES_UNDO_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "files/handle.h"
#include "files/rollback.h"
#include "platform/platform.h"

namespace tkcfg {

class UndoRecord {
 public:
  UndoRecord(FileSystem& fs, std::string name);
  ~UndoRecord();
  UndoRecord(const UndoRecord&) = delete;
  UndoRecord& operator=(const UndoRecord&) = delete;

  // Before the run's first change: the record of the run before goes, so
  // that a run cut short is never taken for the last one. Made durable by
  // the sync of the directory that the rollback file's making does.
  void begin();
  // The rollback file of an operation of this run that stood, in place of
  // its removal.
  void keep(Rollback& rollback);
  // An operation of this run went without a rollback file: the run cannot
  // be taken back.
  void drop();

 private:
  FileSystem& fs_;
  std::string name_;
  int h_ = -1;  // the record as this run makes it
  int64_t size_ = 0;
  bool begun_ = false;
  bool dropped_ = false;
};

// While one lives, every operation of the run keeps its rollback file in
// its undo record: a run is one process, and so is its record.
class UndoRun {
 public:
  UndoRun(FileSystem& fs, std::string name);
  ~UndoRun();
  UndoRun(const UndoRun&) = delete;
  UndoRun& operator=(const UndoRun&) = delete;

 private:
  UndoRecord record_;
  UndoRecord* before_;
};

// The record of the run that lives now; nullptr outside one.
UndoRecord* undo_record_of_run();

class Operation;

// What taking the last run back comes to, before anything is written.
struct UndoFound {
  enum Outcome {
    kNone,       // there is no undo record
    kUntrusted,  // one that is not ours (err: why); it is never applied
    kNotWhole,   // one that is cut short
    kChanged,    // `file` changed since the run, in another way than by
                 // bytes appended at its end: nothing is taken back
    kFailed,     // a file could not be read or held (`file`, err)
    kReady,      // every file's way back is staged
  };
  Outcome outcome = kNone;
  std::string file;
  std::string err;
  std::vector<std::string> files;  // kReady: the files it puts back
};

// The undo record open, to take its run back: every file the run changed
// put back as it was before the run's first change to it, with the bytes
// another program appended since kept at its end, as one operation (which,
// in a run with an undo record of its own, becomes the record in turn: a
// second undo makes the change again).
class Undo {
 public:
  explicit Undo(FileSystem& fs) : fs_(fs) {}
  // Opens the undo record `name` and reads it.
  UndoFound open(const std::string& name);
  // Stages the way back of every file in `op`. The Undo must live until
  // `op` has committed: the old bytes are read from the record.
  UndoFound stage(Operation& op);

 private:
  // One file's changes in the run, first to last.
  struct Chain {
    std::string file;
    std::vector<const RollbackEntry*> entries;
  };
  UndoFound stage_file(Operation& op, const Chain& chain);

  FileSystem& fs_;
  Handle h_{fs_, -1};
  std::vector<RollbackFile> bodies_;
  std::vector<Chain> chains_;
};

}  // namespace tkcfg

#endif  // TKCFG_FILES_UNDO_RECORD_H_
