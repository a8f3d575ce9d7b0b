// The fuzzers' plain statement of the line-cutting rule (fuzz/reference.h),
// for tests of the file layer to hold the line reader to.
#ifndef TKCFG_TESTS_SUPPORT_CUT_REFERENCE_H_
#define TKCFG_TESTS_SUPPORT_CUT_REFERENCE_H_

#include <string_view>

#include "../fuzz/reference.h"

namespace tkcfg {
namespace test {

// Every line of `block` by the rule; the text after the last line end is
// a line only with `keep_unterminated`.
inline tkcfg_fuzz::Lines rule_lines(std::string_view block,
                                    bool keep_unterminated) {
  return tkcfg_fuzz::ref_cut_lines(block, 0, keep_unterminated);
}

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_CUT_REFERENCE_H_
