// What a terminal's bytes become on their way to the program: the DOS key
// stream the terminal console hands over, by the console's own decoder.
#ifndef TKCFG_TESTS_TERMINAL_KEYS_H_
#define TKCFG_TESTS_TERMINAL_KEYS_H_

#include <string>
#include <string_view>

namespace tkcfg {
namespace test {

// The DOS key bytes of `sent`, arriving in one burst from a terminal whose
// erase key is DEL and that does not speak UTF-8.
std::string terminal_keys(std::string_view sent);

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_TERMINAL_KEYS_H_
