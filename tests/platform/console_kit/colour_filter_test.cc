/*
 * Feeds a filter short runs of colour changes, keeping them in one pass and dropping them in the
 * next, and checks each answer and the final state.
 */
#include "platform/console_kit/colour_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tkcfg {
namespace {

struct FilterCase {
  const char* name;
  std::vector<bool> changes;  // one change() each, true: to the default
  bool at_default;            // after the last, with the colours kept
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ColourFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ColourFilterCases, PassesOrDropsTheChangesAndKnowsWhereTheyLeaveIt) {
  const FilterCase& c = GetParam();
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "kept");
    // A fresh filter for each mode, so the state the kept pass ends in cannot carry over into the
    // dropped one.
    ColourFilter filter(drop);
    for (const bool to_default : c.changes)
      EXPECT_EQ(filter.change(to_default), !drop);
    // Dropped changes leave the filter at the default whatever they were: {true, false} ends at
    // false when kept but at true when dropped.
    EXPECT_EQ(filter.at_default(), drop || c.at_default);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ColourFilterCases,
    ::testing::Values(FilterCase{"none_yet", {}, true},
                      FilterCase{"a_colour", {false}, false},
                      FilterCase{"the_reset_at_the_end", {false, true}, true},
                      FilterCase{
                          "a_colour_after_the_reset", {true, false}, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tkcfg
