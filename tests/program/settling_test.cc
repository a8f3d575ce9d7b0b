// What the start-up tells the operator of each interrupted change it finds
// among the program's files, and what it leaves for the operator to look at.
#include <gtest/gtest.h>

#include <string>

#include "screen/term.h"
#include "support/change_helpers.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

TEST(Settle, MessagesAndWhatCannotBeSettled) {
  const std::string pause = test::kPause;
  struct {
    const char* found;
    bool busy;
    std::string out;
    const char* after;  // nullptr: the rollback file stays
  } runs[] = {
      {"A\r\nXY", false,
       "\x1b[0;32mAn interrupted change to BAR.TXT was undone.\r\n" + pause,
       "A\r\n"},
      // The game's line after the half-written append stays.
      {"A\r\nXYG\r\n", false,
       "\x1b[0;32mAn interrupted change to BAR.TXT was undone.\r\n" + pause,
       "A\r\nG\r\n"},
      // Shorter than anything the change leaves: not its doing.
      {"A\r", false,
       "\x1b[0;31mBAR.TXT changed after an interrupted change; "
       "BAR.TXT.rollback holds its old bytes. Please take a look at "
       "both.\r\n" +
           pause,
       nullptr},
      {"A\r\nXY", true,
       "\x1b[0;31mCould not settle an interrupted change to BAR.TXT: it is "
       "in use by another program\r\n" +
           pause,
       nullptr},
  };
  for (const auto& run : runs) {
    FakeFileSystem fs = test::interrupted_replace("A\r\n", "A\r\nXYZ\r\n");
    fs.nodes["BAR.TXT"] = fs.nodes["F"];
    fs.nodes["BAR.TXT"].data = run.found;
    fs.nodes["BAR.TXT.rollback"] = fs.nodes["F.rollback"];
    fs.nodes.erase("F");
    fs.nodes.erase("F.rollback");
    if (run.busy) fs.hold_lock("BAR.TXT");
    FakeConsole con(" ");
    Term t{con};
    settle_changes(t, fs);
    EXPECT_EQ(fs.has("BAR.TXT.rollback"), run.after == nullptr);
    EXPECT_EQ(con.out, run.out);
    EXPECT_EQ(fs.data("BAR.TXT"), run.after ? run.after : run.found);
  }
}

// A rollback file that is not the run's own is named, with why, and left.
TEST(SettleUntrusted, TheMessageNamesItAndWhy) {
  FakeFileSystem fs = test::interrupted_replace("A\r\n", "A\r\nXYZ\r\n");
  fs.nodes["F"].data = "A\r\nXY";
  fs.nodes["BAR.TXT"] = fs.nodes["F"];
  fs.nodes["BAR.TXT.rollback"] = fs.nodes["F.rollback"];
  fs.nodes["BAR.TXT.rollback"].uid = 65534;
  fs.nodes.erase("F");
  fs.nodes.erase("F.rollback");
  FakeConsole con(" ");
  Term t{con};
  settle_changes(t, fs);
  EXPECT_EQ(con.out,
            "\x1b[0;31mBAR.TXT.rollback was left as it is: it belongs to "
            "another user. BAR.TXT is not changed while it is there.\r\n" +
                std::string(test::kPause));
  EXPECT_EQ(fs.data("BAR.TXT"), "A\r\nXY");
  EXPECT_TRUE(fs.has("BAR.TXT.rollback"));
}

}  // namespace
}  // namespace tkcfg
