#include "platform/console_kit/colour_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tkcfg {
namespace {

struct FilterCase {
  const char* name;
  std::vector<std::string> writes;  // one pass() each, in order
  std::string kept;                 // what colours kept gives
  std::string dropped;              // what colours dropped gives
  bool at_default;  // after the last write, with the colours kept
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

const FilterCase kFilterCases[] = {
    {"plain_text",
     {"Your choice, warrior: "},
     "Your choice, warrior: ",
     "Your choice, warrior: ",
     true},
    {"a_colour_then_text",
     {"\x1b[1;33mTamberlyn\r\n"},
     "\x1b[1;33mTamberlyn\r\n",
     "Tamberlyn\r\n",
     false},
    {"the_reset_at_the_end",
     {"\x1b[0;32mThanks\x1b[0m"},
     "\x1b[0;32mThanks\x1b[0m",
     "Thanks",
     true},
    {"the_short_reset", {"\x1b[1;31mx\x1b[m"}, "\x1b[1;31mx\x1b[m", "x", true},
    {"a_colour_after_the_reset",
     {"\x1b[0m\x1b[0;35m"},
     "\x1b[0m\x1b[0;35m",
     "",
     false},
    {"the_screen_clear_is_no_colour",
     {"\x1b[H\x1b[2Jmenu"},
     "\x1b[H\x1b[2Jmenu",
     "\x1b[H\x1b[2Jmenu",
     true},
    {"a_sequence_cut_across_writes",
     {"a\x1b[", "1;3", "6mb"},
     "a\x1b[1;36mb",
     "ab",
     false},
    {"a_reset_cut_after_its_escape",
     {"\x1b[1;30m", "\x1b", "[0m"},
     "\x1b[1;30m\x1b[0m",
     "",
     true},
    {"an_escape_that_starts_no_sequence",
     {"\x1b"
      "7x"},
     "\x1b"
     "7x",
     "\x1b"
     "7x",
     true},
    {"erasing_is_no_colour", {"\b \b"}, "\b \b", "\b \b", true},
};

class ColourFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ColourFilterCases, KeepsOrDropsTheColoursAndKnowsWhereTheyLeaveIt) {
  const FilterCase& c = GetParam();
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "kept");
    ColourFilter filter(drop);
    std::string out;
    for (const std::string& w : c.writes) filter.pass(w, &out);
    EXPECT_EQ(out, drop ? c.dropped : c.kept);
    EXPECT_EQ(filter.at_default(), drop || c.at_default);
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ColourFilterCases,
                         ::testing::ValuesIn(kFilterCases), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
