#include "files/line_table.h"

#include <algorithm>

#include "files/file_ops.h"

namespace tkcfg {

namespace {

constexpr char kCtrlZ = 0x1A;

bool ends_text(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The text of the line that starts at `start`: up to the first CR, LF or
// NUL, and never past the block.
std::string_view line_text(std::string_view block, size_t start) {
  size_t end = start;
  while (end < block.size() && !ends_text(block[end])) ++end;
  return block.substr(start, end - start);
}

// Where the line after a line end at `p` starts; 0 when `p` ends no line.
// A CR starts the next line two bytes on, past the LF of a CR LF pair; a LF
// that no CR precedes starts it right after itself.
size_t next_line_start(std::string_view block, size_t p) {
  if (block[p] == '\r') return p + 2;
  if (block[p] == '\n' && (p == 0 || block[p - 1] != '\r')) return p + 1;
  return 0;
}

}  // namespace

std::string_view without_eof_marks(std::string_view block) {
  while (!block.empty() && block.back() == kCtrlZ) block.remove_suffix(1);
  return block;
}

LineCursor::LineCursor(std::string_view file_bytes)
    : block_(without_eof_marks(file_bytes)) {}

size_t LineCursor::next_break(size_t from) {
  const size_t n = block_.size();
  auto find = [&](char c, size_t* at, bool* known) {
    if (!*known || *at < from) {
      *at = std::min(block_.find(c, from), n);
      *known = true;
    }
    return *at;
  };
  return std::min(find('\r', &cr_, &cr_known_), find('\n', &lf_, &lf_known_));
}

bool LineCursor::next(std::string_view* line, bool keep_unterminated) {
  if (done_) return false;
  const size_t n = block_.size();
  while (p_ < n) {
    const size_t p = next_break(p_);
    if (p >= n) break;
    p_ = p + 1;
    const size_t next = next_line_start(block_, p);
    if (next == 0) continue;
    if (start_ <= p) {
      // No CR or LF stands between the line's start and its end: its text
      // is all of that, up to a NUL.
      const std::string_view text = block_.substr(start_, p - start_);
      *line = text.substr(0, std::min(text.find('\0'), text.size()));
    } else {
      *line = line_text(block_, start_);
    }
    // A CR right after a CR ends a line too. The line the first CR began
    // starts behind the second and may run on past it; the next line then
    // starts after it, so no text is read twice.
    start_ = std::max(next, start_ + line->size() + 1);
    return true;
  }
  done_ = true;
  if (!keep_unterminated || start_ >= n) return false;
  *line = line_text(block_, start_);
  return true;
}

std::vector<std::string> cut_lines(std::string_view block, size_t max_lines,
                                   bool keep_unterminated) {
  std::vector<std::string> lines;
  LineCursor cursor(block);
  std::string_view line;
  while ((max_lines == 0 || lines.size() < max_lines) &&
         cursor.next(&line, keep_unterminated))
    lines.emplace_back(line);
  return lines;
}

int read_line_table(FileSystem& fs, const std::string& fn,
                    std::vector<std::string>* lines) {
  std::string block, err;
  if (read_file(fs, fn, kLineTableBlock, &block, &err) != ReadStatus::kOk)
    return -1;
  *lines = cut_lines(block, kLineTableSlots, false);
  return 0;
}

std::string table_line(const std::vector<std::string>& lines, size_t k) {
  return k >= 1 && k <= lines.size() ? lines[k - 1] : std::string();
}

std::string appended_text(std::string_view old,
                          const std::vector<std::string>& lines) {
  // The append overwrites one final Ctrl-Z; what stands before it must end
  // its last line, or the new text would be glued onto it.
  if (!old.empty() && old.back() == kCtrlZ) old.remove_suffix(1);
  std::string text;
  if (!old.empty() && old.back() != '\r' && old.back() != '\n') text = "\r\n";
  for (const std::string& s : lines) text += s + "\r\n";
  return text;
}

bool add_lines(FileSystem& fs, const std::string& fn,
               const std::vector<std::string>& lines, std::string* err) {
  LockedFile f(fs);
  return f.open(fn, err) && add_lines(f, lines, err) && f.close(err);
}

bool add_lines(LockedFile& f, const std::vector<std::string>& lines,
               std::string* err) {
  // Only the file's end decides what goes before the new lines: a final
  // Ctrl-Z and the byte before it.
  std::string end;
  return f.read_end(2, &end, err) && f.append(appended_text(end, lines), err);
}

}  // namespace tkcfg
