// Myers' O(ND) difference algorithm in linear space ("An O(ND) Difference
// Algorithm and Its Variations", 1986): each part of the middle split at
// a point of a shortest edit path, found from both ends at once.
#include "util/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace tkcfg {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

namespace {

// Marks the lines of two sequences of line numbers (one number for each
// distinct line) that a shortest edit script deletes or inserts.
class ShortestEdit {
 public:
  ShortestEdit(const std::vector<int>& a, const std::vector<int>& b,
               std::vector<char>* a_changed, std::vector<char>* b_changed)
      : a_(a), b_(b), a_changed_(*a_changed), b_changed_(*b_changed) {}

  void compare(size_t a0, size_t a1, size_t b0, size_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
    size_t x = 0, y = 0;
    if (a0 == a1 || b0 == b1 || !split(a0, a1, b0, b1, &x, &y)) {
      std::fill(a_changed_.begin() + static_cast<std::ptrdiff_t>(a0),
                a_changed_.begin() + static_cast<std::ptrdiff_t>(a1), 1);
      std::fill(b_changed_.begin() + static_cast<std::ptrdiff_t>(b0),
                b_changed_.begin() + static_cast<std::ptrdiff_t>(b1), 1);
      return;
    }
    compare(a0, x, b0, y);
    compare(x, a1, y, b1);
  }

 private:
  // A point (*x, *y) that a shortest path through the part passes, found
  // where the paths from its start and from its end first overlap; false
  // when the part needs more edits than are searched for, and is taken as
  // changed whole (only lines the two texts share in a scrambled order
  // come to that).
  bool split(size_t a0, size_t a1, size_t b0, size_t b1, size_t* x, size_t* y) {
    const auto n = static_cast<int64_t>(a1 - a0);
    const auto m = static_cast<int64_t>(b1 - b0);
    const int64_t limit = std::min(
        (n + m + 1) / 2, std::clamp<int64_t>(kWork / (n + m), 64, 4096));
    const int64_t offset = limit + 1;
    Search ahead, back;
    ahead.v.assign(static_cast<size_t>(2 * offset + 1), -1);
    back.v.assign(ahead.v.size(), -1);
    ahead.v[static_cast<size_t>(offset + 1)] = 0;
    back.v[static_cast<size_t>(offset + 1)] = 0;
    const Part part{a0, b0, n, m, offset, n - m};
    for (int64_t d = 0; d < limit; ++d) {
      if (reach(part, d, true, &ahead, back, x, y) ||
          reach(part, d, false, &back, ahead, x, y))
        return true;
    }
    return false;
  }

  // The part searched: where it starts, its lengths, the diagonals' offset
  // in the arrays, and the diagonal its end lies on.
  struct Part {
    size_t a0, b0;
    int64_t n, m, offset, delta;
  };

  // One direction of the search: the furthest point reached on each
  // diagonal, and how many diagonals at each end have run off the part.
  struct Search {
    std::vector<int64_t> v;
    int64_t start_cut = 0, end_cut = 0;
  };

  // One round of the search from the start (`forward`) or from the end:
  // the furthest point of each diagonal at `d` edits. True, with the
  // split point, when it meets the other search.
  bool reach(const Part& p, int64_t d, bool forward, Search* s,
             const Search& other, size_t* x_out, size_t* y_out) const {
    std::vector<int64_t>& v = s->v;
    // An odd delta meets in the forward round, an even one in the backward.
    const bool meets_here = ((p.delta & 1) != 0) == forward;
    for (int64_t k = -d + s->start_cut; k <= d - s->end_cut; k += 2) {
      const auto at = static_cast<size_t>(p.offset + k);
      int64_t x = (k == -d || (k != d && v[at - 1] < v[at + 1]))
                      ? v[at + 1]
                      : v[at - 1] + 1;
      int64_t y = x - k;
      while (x < p.n && y < p.m && same(p, x, y, forward)) ++x, ++y;
      v[at] = x;
      if (x > p.n) {
        s->end_cut += 2;  // off the right of the part
        continue;
      }
      if (y > p.m) {
        s->start_cut += 2;  // off its bottom
        continue;
      }
      if (!meets_here) continue;
      const int64_t mirror = p.offset + p.delta - k;
      if (mirror < 0 || mirror >= static_cast<int64_t>(v.size()) ||
          other.v[static_cast<size_t>(mirror)] < 0)
        continue;
      const int64_t there = other.v[static_cast<size_t>(mirror)];
      const int64_t front = forward ? x : there;
      if (front < p.n - (forward ? there : x)) continue;
      const int64_t front_k = forward ? k : p.delta - k;
      *x_out = p.a0 + static_cast<size_t>(front);
      *y_out = p.b0 + static_cast<size_t>(front - front_k);
      return true;
    }
    return false;
  }

  bool same(const Part& p, int64_t x, int64_t y, bool forward) const {
    if (forward)
      return a_[p.a0 + static_cast<size_t>(x)] ==
             b_[p.b0 + static_cast<size_t>(y)];
    return a_[p.a0 + static_cast<size_t>(p.n - x - 1)] ==
           b_[p.b0 + static_cast<size_t>(p.m - y - 1)];
  }

  // How much searching a part of n + m lines may cost, about: a part that
  // needs more edits than this allows is changed whole.
  static constexpr int64_t kWork = int64_t{1} << 24;

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<char>& a_changed_;
  std::vector<char>& b_changed_;
};

// Which lines of `a` and `b` (both the whole texts' middles) a shortest
// edit script changes. A line that the other side does not hold at all
// cannot be matched: it is changed without a search, and the search runs
// over the rest, as numbers.
void mark_changes(const std::vector<std::string_view>& a,
                  const std::vector<std::string_view>& b,
                  std::vector<char>* a_changed, std::vector<char>* b_changed) {
  std::unordered_map<std::string_view, int> ids;
  std::vector<int> a_ids, b_ids;
  std::vector<uint8_t> in_a, in_b;
  auto number = [&](const std::vector<std::string_view>& lines,
                    std::vector<int>* out, std::vector<uint8_t>* seen) {
    for (std::string_view line : lines) {
      const int id =
          ids.emplace(line, static_cast<int>(ids.size())).first->second;
      if (static_cast<size_t>(id) >= seen->size())
        seen->resize(static_cast<size_t>(id) + 1, 0);
      (*seen)[static_cast<size_t>(id)] = 1;
      out->push_back(id);
    }
  };
  number(a, &a_ids, &in_a);
  number(b, &b_ids, &in_b);
  auto shared = [](const std::vector<int>& ids_of,
                   const std::vector<uint8_t>& other,
                   std::vector<char>* changed, std::vector<int>* kept,
                   std::vector<size_t>* where) {
    for (size_t i = 0; i < ids_of.size(); ++i) {
      const auto id = static_cast<size_t>(ids_of[i]);
      if (id < other.size() && other[id]) {
        kept->push_back(ids_of[i]);
        where->push_back(i);
      } else {
        (*changed)[i] = 1;
      }
    }
  };
  std::vector<int> a_kept, b_kept;
  std::vector<size_t> a_where, b_where;
  shared(a_ids, in_b, a_changed, &a_kept, &a_where);
  shared(b_ids, in_a, b_changed, &b_kept, &b_where);
  std::vector<char> a_kept_changed(a_kept.size(), 0),
      b_kept_changed(b_kept.size(), 0);
  ShortestEdit(a_kept, b_kept, &a_kept_changed, &b_kept_changed)
      .compare(0, a_kept.size(), 0, b_kept.size());
  for (size_t i = 0; i < a_kept.size(); ++i)
    if (a_kept_changed[i]) (*a_changed)[a_where[i]] = 1;
  for (size_t i = 0; i < b_kept.size(); ++i)
    if (b_kept_changed[i]) (*b_changed)[b_where[i]] = 1;
}

// A run of changed lines: a[a0, a1) go, b[b0, b1) come.
struct Block {
  size_t a0, a1, b0, b1;
};

std::vector<Block> changed_blocks(const std::vector<char>& a_changed,
                                  const std::vector<char>& b_changed) {
  std::vector<Block> blocks;
  const size_t na = a_changed.size(), nb = b_changed.size();
  for (size_t i = 0, j = 0; i < na || j < nb;) {
    if ((i < na && a_changed[i]) || (j < nb && b_changed[j])) {
      Block block{i, i, j, j};
      while (i < na && a_changed[i]) ++i;
      while (j < nb && b_changed[j]) ++j;
      block.a1 = i;
      block.b1 = j;
      blocks.push_back(block);
    } else {
      ++i, ++j;
    }
  }
  return blocks;
}

// The blocks [first, last] with their context, as one hunk.
Hunk hunk_of(const std::vector<std::string_view>& a,
             const std::vector<std::string_view>& b,
             const std::vector<Block>& blocks, size_t first, size_t last,
             size_t context) {
  const Block& head = blocks[first];
  const Block& tail = blocks[last];
  const size_t lead = std::min(context, head.a0),
               trail = std::min(context, a.size() - tail.a1);
  Hunk h;
  size_t i = head.a0 - lead, j = head.b0 - lead;
  h.before_count = tail.a1 + trail - i;
  h.after_count = tail.b1 + trail - j;
  h.before_start = h.before_count > 0 ? i + 1 : i;
  h.after_start = h.after_count > 0 ? j + 1 : j;
  for (size_t n = first; n <= last; ++n) {
    const Block& block = blocks[n];
    for (; i < block.a0; ++i, ++j) h.lines.push_back({' ', a[i]});
    for (; i < block.a1; ++i) h.lines.push_back({'-', a[i]});
    for (; j < block.b1; ++j) h.lines.push_back({'+', b[j]});
  }
  for (size_t end = tail.a1 + trail; i < end; ++i)
    h.lines.push_back({' ', a[i]});
  return h;
}

std::string range_of(size_t start, size_t count) {
  return count == 1 ? std::to_string(start)
                    : std::to_string(start) + "," + std::to_string(count);
}

// The hunks of two texts, line by line.
std::vector<Hunk> hunks_of_lines(std::string_view before,
                                 std::string_view after, size_t context) {
  const std::vector<std::string_view> a = split_lines(before);
  const std::vector<std::string_view> b = split_lines(after);
  // The lines both begin and end with are the same: only the middle is
  // searched.
  size_t head = 0, tail = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  std::vector<char> a_changed(a.size(), 0), b_changed(b.size(), 0);
  {
    const std::vector<std::string_view> a_middle(
        a.begin() + static_cast<std::ptrdiff_t>(head),
        a.end() - static_cast<std::ptrdiff_t>(tail));
    const std::vector<std::string_view> b_middle(
        b.begin() + static_cast<std::ptrdiff_t>(head),
        b.end() - static_cast<std::ptrdiff_t>(tail));
    std::vector<char> a_mid(a_middle.size(), 0), b_mid(b_middle.size(), 0);
    mark_changes(a_middle, b_middle, &a_mid, &b_mid);
    std::copy(a_mid.begin(), a_mid.end(),
              a_changed.begin() + static_cast<std::ptrdiff_t>(head));
    std::copy(b_mid.begin(), b_mid.end(),
              b_changed.begin() + static_cast<std::ptrdiff_t>(head));
  }
  const std::vector<Block> blocks = changed_blocks(a_changed, b_changed);
  std::vector<Hunk> hunks;
  for (size_t first = 0; first < blocks.size();) {
    // Blocks whose contexts touch share a hunk.
    size_t last = first;
    while (last + 1 < blocks.size() &&
           blocks[last + 1].a0 - blocks[last].a1 <= 2 * context)
      ++last;
    hunks.push_back(hunk_of(a, b, blocks, first, last, context));
    first = last + 1;
  }
  return hunks;
}

// Where the line that holds byte `at` of `text` starts.
size_t line_start(std::string_view text, size_t at) {
  if (at == 0) return 0;
  const size_t lf = text.rfind('\n', at - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

// The part of two texts that their hunks come from: what lies between the
// whole lines both begin and end with, and `context` of those lines on
// either side. Found on the bytes, so that a long text with a change near
// its start is not cut into lines at all.
struct Window {
  size_t begin = 0;     // the same in both texts
  size_t left_out = 0;  // the bytes after it, the same in both
  size_t lines_before = 0;
};

Window window_of(std::string_view a, std::string_view b, size_t context) {
  const size_t shorter = std::min(a.size(), b.size());
  size_t head = 0;
  while (head < shorter && a[head] == b[head]) ++head;
  head = line_start(a, head);
  size_t tail = 0;
  while (tail < shorter - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  // The tail from the first line that starts inside it in both texts.
  const size_t from = a.size() - tail;
  if (tail > 0 && from > head && a[from - 1] != '\n') {
    const size_t lf = a.find('\n', from);
    tail = lf == std::string_view::npos ? 0 : a.size() - lf - 1;
  }
  Window w;
  w.begin = head;
  for (size_t k = 0; k < context && w.begin > 0; ++k)
    w.begin = line_start(a, w.begin - 1);
  size_t end = a.size() - tail;
  for (size_t k = 0; k < context && end < a.size(); ++k) {
    const size_t lf = a.find('\n', end);
    end = lf == std::string_view::npos ? a.size() : lf + 1;
  }
  w.left_out = a.size() - end;
  w.lines_before = static_cast<size_t>(std::count(
      a.begin(), a.begin() + static_cast<std::ptrdiff_t>(w.begin), '\n'));
  return w;
}

}  // namespace

std::vector<Hunk> diff_hunks(std::string_view before, std::string_view after,
                             size_t context) {
  if (before == after) return {};
  const Window w = window_of(before, after, context);
  std::vector<Hunk> hunks = hunks_of_lines(
      before.substr(w.begin, before.size() - w.begin - w.left_out),
      after.substr(w.begin, after.size() - w.begin - w.left_out), context);
  for (Hunk& h : hunks) {
    h.before_start += w.lines_before;
    h.after_start += w.lines_before;
  }
  return hunks;
}

std::string unified_diff(std::string_view before, std::string_view after,
                         std::string_view before_name,
                         std::string_view after_name, const ShownLine& shown) {
  const std::vector<Hunk> hunks = diff_hunks(before, after);
  if (hunks.empty()) return std::string();
  std::string out;
  out.append("--- ").append(before_name).append("\n");
  out.append("+++ ").append(after_name).append("\n");
  for (const Hunk& h : hunks) {
    out += "@@ -" + range_of(h.before_start, h.before_count) + " +" +
           range_of(h.after_start, h.after_count) + " @@\n";
    for (const DiffLine& line : h.lines) {
      const bool ended = !line.text.empty() && line.text.back() == '\n';
      const std::string_view bytes =
          ended ? line.text.substr(0, line.text.size() - 1) : line.text;
      out += line.mark;
      if (shown)
        out += shown(bytes);
      else
        out.append(bytes);
      out += '\n';
      if (!ended) out += "\\ No newline at end of file\n";
    }
  }
  return out;
}

}  // namespace tkcfg
