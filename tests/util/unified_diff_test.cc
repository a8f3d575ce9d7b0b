/*
 * Pins the differ's output to exact bytes for a table of small texts, and applies each diff that
 * is not empty to the first text, which must give the second. Random texts make the same round
 * trip, and their number of changed lines is held against a longest common subsequence computed
 * here independently. The remaining tests look at the callback that rewrites shown lines, at how a
 * text is split and at the hunk numbers for a large text.
 */
#include "util/unified_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/apply_diff.h"

namespace tkcfg {
namespace {

struct DiffCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* name;
  std::string before, after;
  // Empty when the two texts are equal.
  std::string hunks;  // the diff after its two header lines
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DiffCase's namespace.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// "1\n" to "n\n".
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
  return s;
}

// Replaces a line, counted from 1, together with its line end, so `line` must bring its own:
// with_line("1\n2\n3\n", 2, "two\n") gives "1\ntwo\n3\n". A number past the last line changes
// nothing.
std::string with_line(const std::string& text, int number,
                      const std::string& line) {
  std::vector<std::string_view> lines = split_lines(text);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += static_cast<int>(i) + 1 == number ? line : std::string(lines[i]);
  return out;
}

const DiffCase kDiffCases[] = {
    {"same", "a\nb\n", "a\nb\n", ""},
    {"both_empty", "", "", ""},
    {"insert_in_the_middle", "a\nb\nc\nd\ne\nf\ng\nh\n",
     "a\nb\nc\nd\nX\ne\nf\ng\nh\n",
     "@@ -2,6 +2,7 @@\n b\n c\n d\n+X\n e\n f\n g\n"},
    {"insert_at_the_start", "a\nb\nc\nd\n", "X\na\nb\nc\nd\n",
     "@@ -1,3 +1,4 @@\n+X\n a\n b\n c\n"},
    {"insert_at_the_end", "a\nb\nc\nd\n", "a\nb\nc\nd\nX\n",
     "@@ -2,3 +2,4 @@\n b\n c\n d\n+X\n"},
    {"delete_at_the_start", "a\nb\nc\nd\ne\n", "b\nc\nd\ne\n",
     "@@ -1,4 +1,3 @@\n-a\n b\n c\n d\n"},
    {"delete_at_the_end", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\n",
     "@@ -2,4 +2,3 @@\n b\n c\n d\n-e\n"},
    {"change_at_the_end", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
     "@@ -2,4 +2,4 @@\n b\n c\n d\n-e\n+E\n"},
    {"one_line_each", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
    {"created", "", "x\ny\n", "@@ -0,0 +1,2 @@\n+x\n+y\n"},
    {"emptied", "x\ny\n", "", "@@ -1,2 +0,0 @@\n-x\n-y\n"},
    {"last_line_gets_its_lf", "a\nb", "a\nb\n",
     "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
    {"last_line_loses_its_lf", "a\nb\n", "a\nb",
     "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
    {"neither_ends_in_lf", "a\nb", "a\nc",
     "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No "
     "newline at end of file\n"},
    {"unended_context", "a\nb\nc", "A\nb\nc",
     "@@ -1,3 +1,3 @@\n-a\n+A\n b\n c\n\\ No newline at end of file\n"},
    {"created_without_lf", "", "x",
     "@@ -0,0 +1 @@\n+x\n\\ No newline at end "
     "of file\n"},
    {"crlf_lines_keep_their_cr", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n",
     "@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"},
    {"bare_lf_made_crlf", "a\nb\r\n", "a\r\nb\r\n",
     "@@ -1,2 +1,2 @@\n-a\n+a\r\n b\r\n"},
    {"a_lone_cr_is_no_line_end", "a\rb\n", "a\rc\n",
     "@@ -1 +1 @@\n-a\rb\n+a\rc\n"},
    {"two_hunks_far_apart", numbered_lines(20),
     with_line(with_line(numbered_lines(20), 2, "two\n"), 18, "eighteen\n"),
     "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
     "@@ -15,6 +15,6 @@\n 15\n 16\n 17\n-18\n+eighteen\n 19\n 20\n"},
    {"close_changes_share_a_hunk", numbered_lines(12),
     with_line(with_line(numbered_lines(12), 2, "two\n"), 8, "eight\n"),
     "@@ -1,11 +1,11 @@\n 1\n-2\n+two\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n 9\n "
     "10\n 11\n"},
    {"seven_apart_is_two_hunks", numbered_lines(16),
     with_line(with_line(numbered_lines(16), 2, "two\n"), 10, "ten\n"),
     "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
     "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+ten\n 11\n 12\n 13\n"},
    // The module list's entries look alike: the one that goes is the
    // only change, not a shift of every pair after it.
    {"one_entry_out_of_alike_ones",
     "A.EXE *\r\nA\r\nV.EXE *\r\nV\r\nA.EXE *\r\nA\r\nB.EXE *\r\nB\r\n",
     "A.EXE *\r\nA\r\nA.EXE *\r\nA\r\nB.EXE *\r\nB\r\n",
     "@@ -1,7 +1,5 @@\n A.EXE *\r\n A\r\n-V.EXE *\r\n-V\r\n A.EXE *\r\n "
     "A\r\n B.EXE *\r\n"},
    {"moved_line", "a\nb\nc\nd\n", "b\nc\nd\na\n",
     "@@ -1,4 +1,4 @@\n-a\n b\n c\n d\n+a\n"},
    {"removed_line_that_starts_with_dashes", "x\n-- y\nz\n", "x\nz\n",
     "@@ -1,3 +1,2 @@\n x\n--- y\n z\n"},
};

class UnifiedDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiff, WritesTheHunksDiffWrites) {
  const DiffCase& c = GetParam();
  const std::string diff = unified_diff(c.before, c.after, "OLD", "NEW");
  EXPECT_EQ(diff, c.hunks.empty() ? "" : "--- OLD\n+++ NEW\n" + c.hunks);
  std::string after, why;
  // Equal texts give no diff at all, not even the header lines, so there is nothing to apply.
  if (!diff.empty()) {
    ASSERT_TRUE(test::apply_file_diff(c.before, diff, &after, &why)) << why;
    EXPECT_EQ(after, c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnifiedDiff, ::testing::ValuesIn(kDiffCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(UnifiedDiff, ShowsEachLineAsAskedAndKeepsItsLineEnd) {
  const auto shown = [](std::string_view line) {
    std::string s(line);
    std::replace(s.begin(), s.end(), '\r', '?');
    return "<" + s + ">";
  };
  // The callback gets a line with its CR but without its LF or mark: "a\r\n" arrives as "a\r" and
  // becomes "<a?>", and the leading space and the LF are added outside it.
  EXPECT_EQ(unified_diff("a\r\nb", "a\r\nc", "/dev/null", "F", shown),
            "--- /dev/null\n+++ F\n@@ -1,2 +1,2 @@\n <a?>\n-<b>\n\\ No newline "
            "at end of file\n+<c>\n\\ No newline at end of file\n");
}

TEST(UnifiedDiff, SplitsAfterEachLf) {
  EXPECT_EQ(split_lines("a\r\n\nb\rc"),
            (std::vector<std::string_view>{"a\r\n", "\n", "b\rc"}));
  EXPECT_TRUE(split_lines("").empty());
}

// A change near the start of a long list is one small hunk, however long
// the rest.
TEST(UnifiedDiff, ChangeNearTheStartOfABigList) {
  std::string list;
  for (int i = 0; list.size() < (8u << 20); ++i)
    list += "OTHER" + std::to_string(i) + ".EXE *\r\nOther\r\n";
  const std::string entry = "C:\\LORD\\VOVIVI.EXE *\r\nTavern\r\n";
  const std::string head = "A.EXE *\r\nA\r\n";
  // The two texts are temporaries that end with this statement, so just the hunk's numbers are
  // read below.
  const std::vector<Hunk> hunks = diff_hunks(head + entry + list, head + list);
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunks[0].before_start, 1u);
  // Two lines of context exist before the entry and three are taken after it: 2 + 2 + 3 = 7, and 2
  // + 3 = 5 without the entry's own two lines.
  EXPECT_EQ(hunks[0].before_count, 7u);
  EXPECT_EQ(hunks[0].after_count, 5u);
}

// The length of a longest common subsequence of the lines, by the
// textbook table: what a minimal diff keeps.
size_t common_lines(const std::vector<std::string_view>& a,
                    const std::vector<std::string_view>& b) {
  // t[i][j] is the answer for `a` from line i on and `b` from line j on. The extra last row and
  // column stay 0, for an empty rest, and filling from the end has the cells each step reads
  // ready.
  std::vector<std::vector<size_t>> t(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1
                             : std::max(t[i + 1][j], t[i][j + 1]);
  return t[0][0];
}

// Random texts over a few lines that recur, with CR LF, bare LF and an
// unended last line: the diff applied to the first gives the second, and
// it changes no more lines than a minimal diff must.
TEST(UnifiedDiff, AppliesAndIsMinimalForRandomTexts) {
  // The fixed seed gives the same texts on each run; one draw more or less changes the texts that
  // follow.
  std::mt19937 rng(20260101);
  const char* const kLines[] = {"a\n", "b\n", "c\r\n", "a\r\n", "\n", "d\n"};
  auto random_text = [&](size_t max_lines) {
    std::string s;
    const size_t n = rng() % (max_lines + 1);
    for (size_t i = 0; i < n; ++i) s += kLines[rng() % 6];
    // Dropping one byte turns a last "c\r\n" into "c\r", and removes a last "\n" line altogether.
    if (!s.empty() && rng() % 4 == 0) s.pop_back();  // an unended last line
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string before = random_text(round < 2000 ? 12 : 60);
    std::string after = rng() % 3 == 0 ? random_text(12) : [&] {
      // An edit of `before`: a few lines in, out or changed.
      std::vector<std::string_view> lines = split_lines(before);
      std::string s;
      for (std::string_view l : lines) {
        // Of the ten values, 0 drops the line, 1 puts a random line before it, and the rest keep
        // it as it is.
        const auto r = static_cast<unsigned>(rng() % 10);
        if (r == 0) continue;
        if (r == 1) s += kLines[rng() % 6];
        s += l;
      }
      return s;
    }();
    if (round >= 3000) {
      // Long alike runs around the change, cut anywhere, a line's middle
      // too: the hunks' numbers count the lines left out.
      const std::string head = random_text(40), tail = random_text(40);
      before = head + before + tail;
      after = head + after + tail;
    }
    const std::string diff = unified_diff(before, after, "OLD", "NEW");
    std::string applied, why;
    if (before == after) {
      EXPECT_EQ(diff, "");
      continue;
    }
    ASSERT_TRUE(test::apply_file_diff(before, diff, &applied, &why))
        << why << "\n"
        << ::testing::PrintToString(before) << " -> "
        << ::testing::PrintToString(after) << "\n"
        << diff;
    ASSERT_EQ(applied, after) << diff;
    size_t changed = 0;
    for (const Hunk& h : diff_hunks(before, after))
      for (const DiffLine& l : h.lines) changed += l.mark != ' ';
    const std::vector<std::string_view> a = split_lines(before);
    const std::vector<std::string_view> b = split_lines(after);
    // Lines outside the longest common subsequence must be removed from `a` or added from `b`,
    // which makes a.size() + b.size() - 2 * common. For a b c d against b c d a, three lines are
    // common and 4 + 4 - 6 = 2 change.
    ASSERT_EQ(changed, a.size() + b.size() - 2 * common_lines(a, b))
        << ::testing::PrintToString(before) << " -> "
        << ::testing::PrintToString(after);
  }
}

}  // namespace
}  // namespace tkcfg
