// What the host-file tests share: the fixed texts the program writes, and
// small builders of CR LF files.
#ifndef TKCFG_TESTS_HOSTFILES_TEST_UTIL_H_
#define TKCFG_TESTS_HOSTFILES_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "screen/term.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/test_util.h"  // kPause

namespace tkcfg {
namespace test {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

inline constexpr char kAnnouncement[] =
    "  `%Old Man:\r\n"
    "  `0I found a new Tavern when I was lost in the woods.\r\n"
    "  `%Old Lady:\r\n"
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n";

// Every line followed by CR LF.
inline std::string crlf(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Every line followed by LF alone, as a Unix editor saves it.
inline std::string lf(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// prefix+from, ..., prefix+to.
inline Lines numbered(const char* prefix, int from, int to) {
  Lines out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

inline Lines joined(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every regular file and its bytes, but the undo record a run leaves
// behind (its own tests look at it: tests/program/undo_test.cc).
inline Files files_of(const FakeFileSystem& fs) {
  Files out;
  for (const auto& node : fs.nodes)
    if (node.second.kind == FileKind::kRegular && node.second.link.empty() &&
        !test::is_undo_record(node.first))
      out[node.first] = node.second.data;
  return out;
}

struct HostFixture : ::testing::Test {
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;
};

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_HOSTFILES_TEST_UTIL_H_
