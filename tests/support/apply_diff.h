// A strict reader of unified diffs for the tests, written apart from the
// program's diff: the sections of a diff of several files, and one
// section applied to a text, every context and removed line checked
// where its hunk says it stands (no fuzz, no offsets), as a patch that
// must give the new file byte for byte.
#ifndef TKCFG_TESTS_SUPPORT_APPLY_DIFF_H_
#define TKCFG_TESTS_SUPPORT_APPLY_DIFF_H_

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tkcfg {
namespace test {

// One file's section: its two names and its hunks' lines, headers
// included, as the diff has them.
struct FileDiff {
  std::string before_name, after_name;
  std::string text;
};

namespace diff_detail {

// The lines of a diff, each without its LF.
inline std::vector<std::string> lines_of(std::string_view diff) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < diff.size()) {
    const size_t lf = diff.find('\n', at);
    const size_t end = lf == std::string_view::npos ? diff.size() : lf;
    lines.emplace_back(diff.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// "@@ -a[,b] +c[,d] @@": false when the line is no hunk header.
inline bool hunk_header(const std::string& line, long* a, long* b, long* c,
                        long* d) {
  if (line.compare(0, 4, "@@ -") != 0) return false;
  char* p = nullptr;
  *a = std::strtol(line.c_str() + 4, &p, 10);
  *b = 1;
  if (*p == ',') *b = std::strtol(p + 1, &p, 10);
  if (p[0] != ' ' || p[1] != '+') return false;
  *c = std::strtol(p + 2, &p, 10);
  *d = 1;
  if (*p == ',') *d = std::strtol(p + 1, &p, 10);
  return std::string(p) == " @@";
}

// How many lines of the diff from `i` on belong to the hunk with these
// counts (its "\ No newline" lines too).
inline size_t hunk_length(const std::vector<std::string>& lines, size_t i,
                          long old_count, long new_count) {
  size_t n = 0;
  while (i + n < lines.size() && (old_count > 0 || new_count > 0)) {
    const std::string& l = lines[i + n];
    if (l.empty()) break;
    if (l[0] == ' ') --old_count, --new_count;
    if (l[0] == '-') --old_count;
    if (l[0] == '+') --new_count;
    ++n;
    if (i + n < lines.size() && !lines[i + n].empty() &&
        lines[i + n][0] == '\\')
      ++n;
  }
  return n;
}

}  // namespace diff_detail

// The sections of a diff of several files, in order; the hunks' counts
// tell a removed line that starts with "--" from the next header.
inline std::vector<FileDiff> split_file_diffs(std::string_view diff) {
  using namespace diff_detail;
  const std::vector<std::string> lines = lines_of(diff);
  std::vector<FileDiff> files;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].compare(0, 4, "--- ") == 0 && i + 1 < lines.size() &&
        lines[i + 1].compare(0, 4, "+++ ") == 0) {
      files.push_back({lines[i].substr(4), lines[i + 1].substr(4),
                       lines[i] + "\n" + lines[i + 1] + "\n"});
      i += 2;
      continue;
    }
    long a = 0, b = 0, c = 0, d = 0;
    if (files.empty() || !hunk_header(lines[i], &a, &b, &c, &d)) {
      files.push_back({"", "", "garbage: " + lines[i] + "\n"});
      ++i;
      continue;
    }
    const size_t n = hunk_length(lines, i + 1, b, d);
    for (size_t k = i; k <= i + n; ++k) files.back().text += lines[k] + "\n";
    i += n + 1;
  }
  return files;
}

// Applies one file's section to `before`. False, with *why, at the first
// line that does not match or a section that is not one.
inline bool apply_file_diff(std::string_view before, std::string_view diff,
                            std::string* after, std::string* why) {
  using namespace diff_detail;
  std::vector<std::string_view> old_lines;
  for (size_t at = 0; at < before.size();) {
    const size_t lf = before.find('\n', at);
    const size_t end = lf == std::string_view::npos ? before.size() : lf + 1;
    old_lines.push_back(before.substr(at, end - at));
    at = end;
  }
  const std::vector<std::string> lines = lines_of(diff);
  after->clear();
  size_t next = 0;  // the next old line not yet taken
  size_t i = 2;     // past the two header lines
  if (lines.size() < 2 || lines[0].compare(0, 4, "--- ") != 0 ||
      lines[1].compare(0, 4, "+++ ") != 0) {
    *why = "no header";
    return false;
  }
  while (i < lines.size()) {
    long a = 0, b = 0, c = 0, d = 0;
    if (!hunk_header(lines[i], &a, &b, &c, &d)) {
      *why = "not a hunk header: " + lines[i];
      return false;
    }
    const size_t start = static_cast<size_t>(b == 0 ? a : a - 1);
    if (start < next || start > old_lines.size()) {
      *why = "hunk out of place: " + lines[i];
      return false;
    }
    for (; next < start; ++next) after->append(old_lines[next]);
    const size_t n = hunk_length(lines, i + 1, b, d);
    for (size_t k = i + 1; k <= i + n; ++k) {
      const std::string& l = lines[k];
      if (l[0] == '\\') continue;
      const bool ended = !(k + 1 < lines.size() && !lines[k + 1].empty() &&
                           lines[k + 1][0] == '\\');
      const std::string text = l.substr(1) + (ended ? "\n" : "");
      if (l[0] == ' ' || l[0] == '-') {
        if (next >= old_lines.size() || old_lines[next] != text) {
          *why =
              "does not match old line " + std::to_string(next + 1) + ": " + l;
          return false;
        }
        ++next;
      }
      if (l[0] == ' ' || l[0] == '+') after->append(text);
    }
    i += n + 1;
  }
  for (; next < old_lines.size(); ++next) after->append(old_lines[next]);
  return true;
}

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_APPLY_DIFF_H_
