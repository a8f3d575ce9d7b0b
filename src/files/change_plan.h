// How a change to one file is found and written: its producer run against
// the file as it is, to find the first byte that differs and what the
// change leaves from there; then run again to write its bytes in place.
// Used by the held files (files/locked_file.h) and the operations that
// write them (files/operation.h).
#ifndef TKCFG_FILES_CHANGE_PLAN_H_
#define TKCFG_FILES_CHANGE_PLAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/byte_source.h"
#include "files/rollback.h"
#include "platform/platform.h"

namespace tkcfg {

// A new content handed over piece by piece, so that a big one need not be
// held whole: the producer reads the old content from `old` (as it was
// before the change, whatever has been written meanwhile) and calls the
// writer with each piece of the new one in turn, from where the change
// starts; it stops when the writer returns false. A change runs its
// producer twice, first to find what changes and then to write it, and
// both runs must give the same bytes; it may run after the call that
// asked for the change has returned, so it holds what it needs itself.
using ContentWriter = std::function<bool(std::string_view piece)>;
using ContentProducer =
    std::function<bool(ByteSource& old, const ContentWriter& write)>;

// What a change will do, found before anything is written.
struct ChangePlan {
  RollbackRecord record;
  bool differs = false;
  int64_t from = 0;           // where the producer's bytes begin
  int64_t produced_end = 0;   // where they end
  uint64_t produced_sum = 0;  // of them from the first change on
  std::string growth;         // of them past the old end
};

// Runs `produce` against `file` (`old_length` bytes) to find what a change
// from `from` on does; with `keep_tail`, the old bytes past the end of
// what it writes stay.
bool plan_change(FileSystem& fs, ByteSource& file, int64_t old_length,
                 int64_t from, const ContentProducer& produce, bool keep_tail,
                 ChangePlan* plan, std::string* err);

// What the writing of a change reached.
struct WritePass {
  // Where the writes reached: only that much needs putting back (a write
  // past a file-size limit fails even inside the old length).
  int64_t written_to = 0;
  bool cut = false;  // the file was cut to its new length
};

// Runs the producer again, writing its bytes from the first change on over
// the file open as `h` (its content `file`), and syncs the file; the old
// content it reads comes from `saved` from the first change on. Without a
// rollback file (`journaled` false), a shrinking file's new bytes are
// synced before the cut.
bool write_change(FileSystem& fs, int h, ByteSource& file, ByteSource& saved,
                  const ContentProducer& produce, const ChangePlan& plan,
                  bool journaled, WritePass* pass, std::string* err);

// Puts the old content of a change back into the file open as `h` from
// `saved` (its old bytes, by their offset in the file): those before
// `upto` written over the file (the rest never changed), and the file cut
// back to its old length, synced. Only bytes the change added (before
// `added_to`) are cut: bytes past them are another program's, written
// without the lock.
bool put_back(FileSystem& fs, int h, const RollbackRecord& change,
              ByteSource& saved, int64_t upto, int64_t added_to,
              std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_CHANGE_PLAN_H_
