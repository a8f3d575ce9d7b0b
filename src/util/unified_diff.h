// Unified diffs of two texts, as `diff -u` writes them: the lines that
// differ, each hunk with three lines of context around them, so that
// `patch` makes the second text of the first byte for byte.
//
// A line is everything up to and with its LF: a CR before the LF is part
// of the line's bytes (a CR LF file and its patch stay CR LF), and a last
// line without an LF is a line too, marked as diff marks it. The lines
// are matched by a minimal diff (Myers' O(ND) algorithm, in linear space)
// over what is left between the lines both texts begin and end with, and
// without the lines of either text that the other does not hold at all:
// a change near the start of a long list costs its own few lines.
#ifndef TKCFG_UTIL_UNIFIED_DIFF_H_
#define TKCFG_UTIL_UNIFIED_DIFF_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tkcfg {

// The lines of `text`, each with its LF when it has one.
std::vector<std::string_view> split_lines(std::string_view text);

struct DiffLine {
  char mark = ' ';        // ' ' in both, '-' only before, '+' only after
  std::string_view text;  // the line's bytes, its LF included
};

// One hunk: where it stands in each text, as its "@@" line gives it (the
// first line's number, or for an empty range the number of the line
// before it), and its lines in order.
struct Hunk {
  size_t before_start = 0, before_count = 0;
  size_t after_start = 0, after_count = 0;
  std::vector<DiffLine> lines;
};

// The hunks that make `after` of `before`, with `context` lines of context;
// none when the texts are the same. The lines point into both texts.
std::vector<Hunk> diff_hunks(std::string_view before, std::string_view after,
                             size_t context = 3);

// A line's bytes as they are written into the diff, less its LF: the
// bytes as they are when not given.
using ShownLine = std::function<std::string(std::string_view line)>;

// The diff as text: "--- BEFORE_NAME", "+++ AFTER_NAME", then the hunks;
// empty when the texts are the same. A file that is made or removed is
// named "/dev/null" on its missing side, as `diff -N` does.
std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view before_name,
                         std::string_view after_name,
                         const ShownLine& shown = nullptr);

}  // namespace tkcfg

#endif  // TKCFG_UTIL_UNIFIED_DIFF_H_
