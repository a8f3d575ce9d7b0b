// Cutting text files into lines, and appending lines to them.
//
// The cutting rule is the one the game's tools have always used, widened
// to the files that DOS tools and Unix editors leave behind:
//  - every CR ends a line, a CR right after a CR too; the next line starts
//    two bytes after the CR, past the LF of a CR LF pair, but never inside
//    the text of the line just ended;
//  - a LF that does not directly follow a CR ends a line as well, and the
//    next line starts right after it;
//  - a line's text stops at the first CR, LF or NUL;
//  - Ctrl-Z bytes at the very end are the DOS end-of-file mark, not text.
#ifndef TKCFG_FILES_LINE_TABLE_H_
#define TKCFG_FILES_LINE_TABLE_H_

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_source.h"
#include "files/dos_text.h"
#include "files/locked_file.h"
#include "platform/platform.h"

namespace tkcfg {

constexpr size_t kLineTableBlock = 1024;
constexpr size_t kLineTableSlots = 50;

// Steps through the lines of a content by the cutting rule, reading it a
// piece at a time through one buffer of fixed size: next() holds a piece
// and the current line, next_part() a piece only, however long the line.
// Each line or part is a view, valid until the next call.
class LineReader {
 public:
  // Where a reader stands between two lines: enough to go on from there
  // with another reader and get the same lines.
  struct Place {
    int64_t start = 0;  // where the next line starts
    int64_t look = 0;   // the next byte to look at for a line end
  };
  explicit LineReader(ByteSource& source);
  // Goes on from `from`, a place() of a reader of the same content.
  LineReader(ByteSource& source, Place from);
  Place place() const { return Place{start_, look_}; }
  // Goes on from `to`, as a reader made there would; what is held is used
  // again when the place lies in it.
  void go_to(Place to);
  // The next line; false after the last, or when a read failed (failed()
  // then says so). The text after the last line end is a line only with
  // `keep_unterminated`.
  bool next(std::string_view* line, bool keep_unterminated = true);
  // The next line in parts, so that no line is held whole: the first part
  // of a line and, while part_continues(), further parts of it, in order,
  // as it is read. A short line comes as one part. False as next() is; the
  // text after the last line end is a line.
  bool next_part(std::string_view* part);
  // Whether more of the line follows the part last returned.
  bool part_continues() const { return stage_ != Stage::kBetween; }
  bool failed() const { return failed_; }
  const std::string& error() const { return err_; }
  // Where the line last returned (or the line of the part) starts.
  int64_t line_start() const { return line_start_; }
  // Whether the line last returned, or the last part of one, is followed
  // in the content directly by CR LF, held right after its view (so the
  // view may be widened by two).
  bool ends_in_crlf() const { return crlf_; }
  // The content read.
  ByteSource& source() const { return source_; }

 private:
  enum class Stage {
    kBetween,  // no line begun
    kText,     // in the text of a line
    kEnd,      // its text handed out; looking for its line end
  };
  int64_t held_end() const { return base_ + static_cast<int64_t>(held_); }
  bool holds(int64_t i) const { return i >= base_ && i < held_end(); }
  const char* data() const { return buf_.data() + origin_; }
  char at(int64_t i) const { return data()[i - base_]; }
  const char* ptr(int64_t i) const { return data() + (i - base_); }
  const char* held_ptr() const { return data() + held_; }
  int64_t pos(const char* p) const { return base_ + (p - data()); }
  bool fill(int64_t keep_from);
  bool ends_line(int64_t i) const;
  bool whole_line_at_hand(std::string_view* line);
  bool begin_line();
  bool text_part(std::string_view* part);
  bool held_text_part(std::string_view* part);
  bool text_ends(int64_t e, std::string_view* part);
  bool line_end_held();
  bool line_end_part(std::string_view* part);
  void ended_at(int64_t p);
  std::string_view marks_part();

  ByteSource& source_;
  std::vector<char> buf_;  // content bytes from base_ on, held_ of them,
  size_t origin_ = 0;      // from buf_[origin_]
  size_t held_ = 0;
  int64_t base_ = 0;
  bool filled_ = false;  // the last read took all the room it had
  bool eof_ = false;
  int64_t end_ = INT64_MAX;  // the content's end less its end marks, once
                             // known
  int64_t marks_from_ = 0;   // where the Ctrl-Z bytes at the end of what
                             // has been read begin
  bool failed_ = false;
  std::string err_;
  int64_t start_ = 0;  // where the next line starts
  int64_t look_ = 0;   // the next byte to look at for a line end
  int64_t line_start_ = 0;
  bool done_ = false;
  bool crlf_ = false;
  // The line being read.
  Stage stage_ = Stage::kBetween;
  bool early_end_ = false;  // its line end stands before its text
  bool has_end_ = false;    // it has a line end (else it ends the content)
  int64_t text_at_ = 0;     // its text not yet handed out starts here
  int64_t scan_at_ = 0;     // where the search for its text's end goes on
  int64_t marks_ = 0;       // Ctrl-Z bytes of its text before text_at_,
                            // no longer held, not yet handed out
  std::string line_;        // a whole line that came in parts
};

// The line table of a file: the complete lines of its first 1024 bytes,
// lines 1 to 50 (the text after the last line end is none). Returns -1
// when the file cannot be read, else 0.
int read_line_table(FileSystem& fs, const std::string& fn,
                    std::vector<std::string>* lines);

// Line `k` (counting from 1); a line the table does not hold reads as empty.
std::string table_line(const std::vector<std::string>& lines, size_t k);

// What an append of `lines` writes after `old`, the file's content (its
// last two bytes are enough): each line and CR LF, preceded by CR LF when
// the last line of `old` (less a final Ctrl-Z) has no line end.
std::string appended_text(std::string_view old,
                          const std::vector<std::string>& lines);

// Appends each line and CR LF to the file held for a change, at its end
// as it is now, writing over a final Ctrl-Z (a missing file was created
// by the open); an unterminated last line is ended first. The lines go in
// one append, so a failure cannot leave half of them behind.
bool add_lines(LockedFile& f, const std::vector<std::string>& lines,
               std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_LINE_TABLE_H_
