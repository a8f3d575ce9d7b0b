// Failure reporting shared by the checks.
#ifndef TKCFG_FUZZ_CHECK_SUPPORT_H_
#define TKCFG_FUZZ_CHECK_SUPPORT_H_

#include <functional>
#include <string>
#include <string_view>

namespace tkcfg_fuzz {

// Reports a broken rule through the installed handler; never returns.
[[noreturn]] void fail_check(const std::string& message);

// `bytes` as a C string literal, cut after `limit` bytes.
std::string shown(std::string_view bytes, size_t limit = 160);

// While one lives, a failure message ends with what `describe` returns: the
// decoded input, the calls the run made.
class FailureContext {
 public:
  explicit FailureContext(std::function<std::string()> describe);
  ~FailureContext();
  FailureContext(const FailureContext&) = delete;
  FailureContext& operator=(const FailureContext&) = delete;
};

// Fails with `what` and the first difference when the two are not equal.
void require_same(const std::string& what, std::string_view expected,
                  std::string_view actual);

}  // namespace tkcfg_fuzz

// The message is built only when the condition fails, so checks cost
// nothing on the fuzzer's hot path.
#define FUZZ_REQUIRE(cond, message)                 \
  do {                                              \
    if (!(cond)) ::tkcfg_fuzz::fail_check(message); \
  } while (0)

// require_same with the description built only when the two differ.
#define FUZZ_REQUIRE_SAME(what, expected, actual)                       \
  do {                                                                  \
    const std::string& fuzz_expected_ = (expected);                     \
    const std::string& fuzz_actual_ = (actual);                         \
    if (fuzz_expected_ != fuzz_actual_)                                 \
      ::tkcfg_fuzz::require_same((what), fuzz_expected_, fuzz_actual_); \
  } while (0)

#endif  // TKCFG_FUZZ_CHECK_SUPPORT_H_
