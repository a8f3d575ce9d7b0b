// Finding the module's entry in a module list of any size without cutting
// it into lines: the list is scanned in big pieces for the program's name,
// and only where the name stands is the line around it looked at, by the
// cutting rule of files/line_table.h, and asked line_starts_module -- of
// the bytes around the name only, so that no line is ever held.
#ifndef TKCFG_HOSTFILES_ENTRY_SCAN_H_
#define TKCFG_HOSTFILES_ENTRY_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_source.h"
#include "files/line_table.h"

namespace tkcfg {

class EntryScan {
 public:
  explicit EntryScan(ByteSource& list) : list_(list) {}
  // The place of the next line of the list that starts the module's entry
  // (line_starts_module), each such line once, in order, into *place: a
  // LineReader made there reads that line first. False after the last, or when
  // a read failed (failed()).
  bool next(LineReader::Place* place);
  bool failed() const { return failed_; }
  const std::string& error() const { return err_; }

 private:
  // A CR, LF or NUL, the last one before the bytes held: enough to tell
  // where the line of a name further on starts, however long that line.
  struct LineEnd {
    int64_t at = -1;          // none when < 0
    bool line_after = true;   // a line's text may follow it
    LineReader::Place place;  // that line's place
    bool open_after = false;  // the next line end ends a line whose text
                              // follows it (a CR right after a CR began
                              // such a run)
  };
  int64_t held_end() const { return base_ + static_cast<int64_t>(held_); }
  const char* ptr(int64_t i) const {
    return buf_.data() + origin_ + (i - base_);
  }
  char at(int64_t i) const { return *ptr(i); }
  char before(int64_t i) const { return i > base_ ? at(i - 1) : prev_; }
  bool refill();
  bool held_entry(LineReader::Place* place);
  bool pending_mark(LineReader::Place* place);
  bool entry_at(int64_t dot, LineReader::Place* place);
  bool line_of(int64_t dot, LineReader::Place* place);
  bool found(bool starts, const LineReader::Place& p, LineReader::Place* place);
  int64_t last_line_end(int64_t from, int64_t to) const;
  bool line_after(int64_t k, LineReader::Place* p) const;
  LineEnd line_end(int64_t k) const;
  bool early(int64_t k) const;

  ByteSource& list_;
  std::vector<char> buf_;  // list bytes from base_ on, held_ of them,
  size_t origin_ = 0;      // from buf_[origin_]
  size_t held_ = 0;
  int64_t base_ = 0;
  char prev_ = 0;        // the byte before base_
  bool filled_ = false;  // the last read took all the room it had
  bool eof_ = false;
  bool failed_ = false;
  std::string err_;
  int64_t dot_at_ = 0;       // where the search for a dot goes on
  LineEnd end_before_;       // the last line end before base_
  int64_t last_start_ = -1;  // the line last found
  // A name followed by Ctrl-Z bytes: it starts the module when they are
  // the end-of-file mark, the last bytes of the list.
  bool pending_ = false;
  int64_t pending_from_ = 0;  // where the Ctrl-Z bytes not yet seen begin
  LineReader::Place pending_place_;
  bool pending_if_text_ = false;  // the answer should they be text
  bool pending_if_end_ = false;   // and should they end the list
};

// Whether a line handed over in parts, however long (LineReader::
// next_part), starts the module's entry: line_starts_module of it, asked
// of the bytes around each dot as the parts come.
class EntryWatch {
 public:
  // The next part of the line's text.
  void add(std::string_view part);
  // After the line's last part: whether it starts the module. The watch
  // is ready for the next line.
  bool ends_line();

 private:
  void check(std::string_view around);
  std::string tail_;  // the line's last bytes seen, kBeforeDot + kFromDot
  int64_t seen_ = 0;  // how much of the line has been seen
  bool found_ = false;
};

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_ENTRY_SCAN_H_
