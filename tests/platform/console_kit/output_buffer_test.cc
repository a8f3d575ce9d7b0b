/*
 * Checks when OutputBuffer hands its bytes to the device and what it does after a failed delivery.
 * A fake device keeps each delivery as a string of its own, so the tests see both the bytes and
 * how they were cut up. Bytes go out on flush or once the limit for a screen or a file is reached.
 */
#include "platform/console_kit/output_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tkcfg {
namespace {

// A device that records each delivery and fails when told to.
struct Device {
  std::vector<std::string> writes;
  bool fail = false;
  std::string reason = "No space left on device";
  OutputBuffer::Device as_device() {
    // The function holds a pointer to this Device, which must therefore outlive the buffer; the
    // tests declare it first, so it is destroyed last.
    return [this](std::string_view bytes, std::string* why) {
      writes.emplace_back(bytes);
      if (fail) *why = reason;
      return !fail;
    };
  }
};

TEST(OutputBuffer, HoldsBytesUntilFlushedThenDeliversThemInOneWrite) {
  Device d;
  OutputBuffer out(d.as_device());
  out.set_to_screen(true);
  out.append("a screen ");
  out.append("in two parts");
  EXPECT_TRUE(d.writes.empty());
  out.flush();
  out.flush();  // nothing held: no empty write
  EXPECT_EQ(d.writes, std::vector<std::string>{"a screen in two parts"});
  std::string why;
  EXPECT_FALSE(out.failed(&why));
}

struct LimitCase {
  bool screen;
  size_t limit;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << (c.screen ? "screen" : "file") << ", out at " << c.limit << " bytes";
}

class OutputBufferLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OutputBufferLimit, GoesOutUnaskedAtTheLimit) {
  Device d;
  OutputBuffer out(d.as_device());
  out.set_to_screen(GetParam().screen);
  // One byte short of the limit must stay held; the next byte sends everything in one delivery.
  const std::string almost(GetParam().limit - 1, 'x');
  out.append(almost);
  EXPECT_TRUE(d.writes.empty());
  out.append("y");
  EXPECT_EQ(d.writes, std::vector<std::string>{almost + "y"});
}

INSTANTIATE_TEST_SUITE_P(
    ScreenAndFile, OutputBufferLimit,
    ::testing::Values(LimitCase{true, OutputBuffer::kScreenFlushAt},
                      LimitCase{false, OutputBuffer::kFileFlushAt}));

TEST(OutputBuffer, KeepsTheFirstReasonAndDropsWhatFollowsAFailure) {
  Device d;
  OutputBuffer out(d.as_device());
  out.append("lost");
  d.fail = true;
  out.flush();
  // A second delivery would record another write and this new reason; neither may show up below.
  d.reason = "Input/output error";
  out.append("dropped");
  out.flush();
  EXPECT_EQ(d.writes, std::vector<std::string>{"lost"});
  std::string why;
  EXPECT_TRUE(out.failed(&why));
  EXPECT_EQ(why, "No space left on device");
}

}  // namespace
}  // namespace tkcfg
