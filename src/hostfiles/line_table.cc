/*
 * Cuts a block of bytes into lines at each CR, for lookup by line number from 1, and appends new
 * lines ended by CR LF.
 */
#include "hostfiles/line_table.h"

#include "platform/file_ops.h"

namespace tkcfg {

namespace {

std::string line_text(std::string_view block, size_t start, size_t end) {
  if (start >= end) return std::string();
  std::string_view text = block.substr(start, end - start);
  // A NUL ends the text early; without one, find gives npos and the whole line stays.
  return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

std::vector<std::string> cut_lines(std::string_view block, size_t max_lines,
                                   bool keep_unterminated) {
  std::vector<std::string> lines;
  const size_t n = block.size();
  size_t start = 0;
  size_t p = 0;
  while (p < n) {
    if (block[p] != '\r') {
      ++p;
      continue;
    }
    lines.push_back(line_text(block, start, p));
    if (max_lines != 0 && lines.size() == max_lines) return lines;
    // The byte after a CR is skipped unchecked: "a\r\rb" gives "a", then "b" as the unterminated
    // rest.
    start = p + 2;
    p += 2;
  }
  if (keep_unterminated && start < n)
    lines.push_back(line_text(block, start, n));
  return lines;
}

// On -1 *lines is untouched; a last line without a CR is dropped.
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

bool add_line(FileSystem& fs, const std::string& fn, std::string_view s,
              std::string* err) {
  return add_lines(fs, fn, {std::string(s)}, err);
}

bool add_lines(FileSystem& fs, const std::string& fn,
               const std::vector<std::string>& lines, std::string* err) {
  // Joined first, so that all the lines go out in one append.
  std::string text;
  for (const std::string& s : lines) text += s + "\r\n";
  return append_text(fs, fn, text, err);
}

}  // namespace tkcfg
