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

#include <string>
#include <string_view>
#include <vector>

#include "files/locked_file.h"
#include "platform/platform.h"

namespace tkcfg {

constexpr size_t kLineTableBlock = 1024;
constexpr size_t kLineTableSlots = 50;

// `block` without the Ctrl-Z bytes at its end.
std::string_view without_eof_marks(std::string_view block);

// Steps through the lines of a file's content by the cutting rule, without
// copying them: each line is a view of its text. Big files are read this
// way, so that they are held in memory once.
class LineCursor {
 public:
  explicit LineCursor(std::string_view file_bytes);
  // The next line; false after the last. The text after the last line end
  // is a line only with `keep_unterminated`.
  bool next(std::string_view* line, bool keep_unterminated = true);

 private:
  // The first CR or LF at or after `from` (the block's size when none).
  size_t next_break(size_t from);

  std::string_view block_;
  size_t p_ = 0;      // the next byte to look at
  size_t start_ = 0;  // where the next line starts
  bool done_ = false;
  // The next CR and LF found so far, so that each is searched for once.
  size_t cr_ = 0, lf_ = 0;
  bool cr_known_ = false, lf_known_ = false;
};

// The complete lines of `block` (at most `max_lines`; 0 for no limit). The
// text after the last line end is a line only with `keep_unterminated`.
std::vector<std::string> cut_lines(std::string_view block, size_t max_lines,
                                   bool keep_unterminated);

// The line table of a file: the complete lines of its first 1024 bytes,
// lines 1 to 50. Returns -1 when the file cannot be read, else 0.
int read_line_table(FileSystem& fs, const std::string& fn,
                    std::vector<std::string>* lines);

// Line `k` (counting from 1); a line the table does not hold reads as empty.
std::string table_line(const std::vector<std::string>& lines, size_t k);

// What an append of `lines` writes after `old`, the file's content (its
// last two bytes are enough): each line and CR LF, preceded by CR LF when
// the last line of `old` (less a final Ctrl-Z) has no line end.
std::string appended_text(std::string_view old,
                          const std::vector<std::string>& lines);

// Appends each line and CR LF to the file, writing over a final Ctrl-Z
// and creating the file when missing; an unterminated last line is ended
// first. The lines go in one append, so a failure cannot leave half of
// them behind.
bool add_lines(FileSystem& fs, const std::string& fn,
               const std::vector<std::string>& lines, std::string* err);
// The same on a file already held for a change, at its end as it is now.
bool add_lines(LockedFile& f, const std::vector<std::string>& lines,
               std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_FILES_LINE_TABLE_H_
