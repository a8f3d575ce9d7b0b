// The CP437 table against the C library's converter (glibc's iconv; the
// Windows build has none, and the test stays with the POSIX builds).
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "util/cp437.h"

namespace tkcfg {
namespace {

// The C library's own converter is an independent copy of the upper half.
TEST(Cp437Table, UpperHalfAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  // iconv_open's failure value is (iconv_t)-1.
  if (cd ==
      reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    GTEST_SKIP() << "no IBM437 converter installed";
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* inp = in;
    char* outp = out;
    size_t inleft = 1;
    size_t outleft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft),
              static_cast<size_t>(-1))
        << "byte " << b << ": errno " << errno;
    EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(b))),
              std::string(out, static_cast<size_t>(outp - out)))
        << "byte " << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace tkcfg
