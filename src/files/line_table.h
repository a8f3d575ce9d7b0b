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
// piece at a time: memory holds a piece and the current line, however big
// the file. Each line is a view, valid until the next call.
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
  Place place() const { return Place{start_, p_}; }
  // The next line; false after the last, or when a read failed (failed()
  // then says so). The text after the last line end is a line only with
  // `keep_unterminated`.
  bool next(std::string_view* line, bool keep_unterminated = true);
  bool failed() const { return failed_; }
  const std::string& error() const { return err_; }
  // Where the line last returned starts in the content.
  int64_t line_start() const { return line_start_; }
  // Whether the line last returned is followed in the content directly by
  // CR LF, held right after its view (so the view may be widened by two).
  bool ends_in_crlf() const { return crlf_; }

 private:
  // Whether byte `i` of the content is there (reading on as needed); past
  // the content's end, Ctrl-Z marks at the very end excluded, it is not.
  bool have(int64_t i) {
    return i < base_ + static_cast<int64_t>(buf_.size()) ? i < end_ : fill(i);
  }
  bool fill(int64_t i);
  char at(int64_t i) const { return buf_[static_cast<size_t>(i - base_)]; }
  int64_t held_end() const { return base_ + static_cast<int64_t>(buf_.size()); }
  // Where the next CR or LF was found, so that each byte is searched once
  // for each (a file of LF lines has no CR to find at every line).
  struct Search {
    int64_t at = -1;     // the byte found, or where the search stopped
    bool found = false;  // false: none before `at`
  };
  int64_t next_of(char c, int64_t from, Search* s);
  bool find_break(int64_t from, int64_t* at_out);
  int64_t text_end(int64_t from, int64_t limit);

  ByteSource& source_;
  std::string buf_;  // content bytes from base_ on
  int64_t base_ = 0;
  int64_t keep_from_ = 0;    // bytes before this may be dropped
  int64_t end_ = INT64_MAX;  // the content's end, once known
  bool eof_ = false;
  bool failed_ = false;
  std::string err_;
  int64_t p_ = 0;      // the next byte to look at
  int64_t start_ = 0;  // where the next line starts
  int64_t line_start_ = 0;
  bool done_ = false;
  bool crlf_ = false;
  Search cr_, lf_;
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
