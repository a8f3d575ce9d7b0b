// The tavern conversation refresh: the window of eighteen lines, and the
// file's bytes before and after.
#include "hostfiles/chat.h"

#include <gtest/gtest.h>

#include "support/hostfiles_test_util.h"
#include "support/menu_steps.h"

namespace tkcfg {
namespace {

using namespace test;
using Op = FakeFileSystem::Op;

// One conversation and the window expected of it. The old lines go in without line ends; the test
// puts CRLF on the kept lines and sets the announcement behind them.
struct ChatCase {
  const char* name;
  Lines old;
  Lines kept;  // the fourteen lines before the announcement
};

// gtest finds this by argument-dependent lookup when it prints the parameter of a failed test;
// without it the struct would show as raw bytes.
void PrintTo(const ChatCase& c, std::ostream* os) {
  *os << c.name << " (" << c.old.size() << " old lines)";
}

class RefreshTest : public ::testing::TestWithParam<ChatCase> {};

TEST_P(RefreshTest, Window) {
  EXPECT_EQ(refreshed_conversation(GetParam().old),
            crlf(GetParam().kept) + kAnnouncement);
}

// Up to eighteen lines, the first four go and blanks fill the window: of ten lines L5 to L10 stay
// with eight blanks after them, and of three lines none stays. Beyond eighteen the latest fourteen
// count, so thirty lines leave L17 to L30.
INSTANTIATE_TEST_SUITE_P(
    Conversation, RefreshTest,
    ::testing::Values(
        ChatCase{"eighteen_lines", numbered("L", 1, 18), numbered("L", 5, 18)},
        ChatCase{"three_lines", numbered("L", 1, 3), Lines(14, "")},
        ChatCase{"empty", {}, Lines(14, "")},
        ChatCase{"ten_lines", numbered("L", 1, 10),
                 [] {
                   Lines l = numbered("L", 5, 10);
                   l.resize(14);
                   return l;
                 }()},
        ChatCase{"empty_lines_stay",
                 {"1", "2", "3", "4", "", "6", "", "8"},
                 [] {
                   // Of the eight lines the first four go. The blank fifth and seventh hold their
                   // places, and ten more blanks pad the window to fourteen.
                   Lines l{"", "6", "", "8"};
                   l.resize(14);
                   return l;
                 }()},
        ChatCase{"longer_keeps_latest", numbered("L", 1, 30),
                 numbered("L", 17, 30)}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The old file's bytes as they lie on disk, and the new file's.
struct ChatFileCase {
  const char* name;
  std::string before;
  std::string after;
};

void PrintTo(const ChatFileCase& c, std::ostream* os) {
  *os << c.name << " " << ::testing::PrintToString(c.before);
}

class RefreshFileTest : public ::testing::TestWithParam<ChatFileCase> {};

TEST_P(RefreshFileTest, RewritesFile) {
  // The fakes are local because the parameter class does not derive from HostFixture.
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  fs.put("BAR.TXT", GetParam().before);
  EXPECT_TRUE(chat(t, fs));
  EXPECT_EQ(files_of(fs), (Files{{"BAR.TXT", GetParam().after}}));
  EXPECT_EQ(con.out, "");
}

// Whatever line ends come in, CRLF goes out. With two end marks behind it and no line end, L18
// still counts as the eighteenth line and loses both marks. Nineteen lines drop five, so L6 leads
// the window.
INSTANTIATE_TEST_SUITE_P(
    Conversation, RefreshFileTest,
    ::testing::Values(ChatFileCase{"crlf_lines", crlf(numbered("L", 1, 18)),
                                   crlf(numbered("L", 5, 18)) + kAnnouncement},
                      // A Unix editor's file: eighteen lines, not one.
                      ChatFileCase{"lf_only", lf(numbered("L", 1, 18)),
                                   crlf(numbered("L", 5, 18)) + kAnnouncement},
                      // The DOS end-of-file mark is no nineteenth line.
                      ChatFileCase{"ctrl_z_end",
                                   crlf(numbered("L", 1, 18)) + "\x1a",
                                   crlf(numbered("L", 5, 18)) + kAnnouncement},
                      ChatFileCase{"ctrl_z_after_unterminated_line",
                                   crlf(numbered("L", 1, 17)) + "L18\x1a\x1a",
                                   crlf(numbered("L", 5, 18)) + kAnnouncement},
                      ChatFileCase{"lf_only_nineteen_keeps_latest",
                                   lf(numbered("L", 1, 19)),
                                   crlf(numbered("L", 6, 19)) + kAnnouncement}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(HostFixture, ChatRewritesFileKeepingLongLinesAndTail) {
  // Line eighteen is 200 characters long and must come back unclipped.
  std::string longline(200, 'x');
  Lines old = numbered("L", 1, 17);
  fs.put("bar.txt", crlf(old) + longline);  // line 18 unterminated
  EXPECT_TRUE(chat(t, fs));
  // L5 to L17 are thirteen lines; the long one makes the fourteenth.
  Lines kept = numbered("L", 5, 17);
  kept.push_back(longline);
  EXPECT_EQ(fs.data("bar.txt"), crlf(kept) + kAnnouncement);
  // The file is found under its lower-case name and rewritten there, with no BAR.TXT beside it.
  EXPECT_EQ(fs.names(), Lines{"bar.txt"});
  EXPECT_EQ(con.out, "");
}

TEST_F(HostFixture, ChatTwiceStacksAnnouncements) {
  fs.put("BAR.TXT", crlf(numbered("L", 1, 18)));
  chat(t, fs);
  chat(t, fs);
  // The first run leaves L5 to L18 and the announcement, whose four lines bring the file to
  // eighteen. The second run drops L5 to L8 and keeps the other ten with the first announcement,
  // again fourteen.
  EXPECT_EQ(fs.data("BAR.TXT"),
            crlf(numbered("L", 9, 18)) + kAnnouncement + kAnnouncement);
}

// A missing file counts as an empty conversation, not as a failure to read.
TEST_F(HostFixture, ChatOnMissingFileWritesEmptyWindow) {
  EXPECT_TRUE(chat(t, fs));
  EXPECT_EQ(fs.data("BAR.TXT"), crlf(Lines(14, "")) + kAnnouncement);
}

// A conversation that cannot be read or replaced is left as it was, and the
// operator is told.
struct ChatFailureCase {
  const char* name;
  Op op;
  std::string err;
  // The bare text; the test adds the colour before it and the line end and pause after it.
  std::string message;
  std::string path = "";  // "": the first such call on any file
};

void PrintTo(const ChatFailureCase& c, std::ostream* os) {
  *os << c.name << " (" << c.err << ")";
}

class ChatFailureTest : public ::testing::TestWithParam<ChatFailureCase> {};

TEST_P(ChatFailureTest, LeavesFileAndReports) {
  FakeFileSystem fs;
  // The key answers the pause that follows the message.
  FakeConsole con("x");
  Term t{con};
  fs.put("BAR.TXT", "keep\r\n");
  fs.fail(GetParam().op, 1, GetParam().err, GetParam().path);
  EXPECT_FALSE(chat(t, fs));
  EXPECT_EQ(files_of(fs), (Files{{"BAR.TXT", "keep\r\n"}}));
  // A file left behind under another name would show here.
  EXPECT_EQ(fs.names(), Lines{"BAR.TXT"});
  EXPECT_EQ(con.out, "\x1b[0;31m" + GetParam().message + "\r\n" + kPause);
}

// A refused open is told as a failed write, not a failed read. A failed sync counts as a failed
// write too, so the old bytes must outlast it.
INSTANTIATE_TEST_SUITE_P(
    Conversation, ChatFailureTest,
    ::testing::Values(
        ChatFailureCase{"unreadable", Op::kRead, "Input/output error",
                        "Could not read BAR.TXT: Input/output error"},
        ChatFailureCase{"not_to_be_opened", Op::kOpen, "Permission denied",
                        "Could not write BAR.TXT: Permission denied"},
        ChatFailureCase{"write_fails", Op::kWrite, "Input/output error",
                        "Could not write BAR.TXT: Input/output error",
                        "BAR.TXT"},
        ChatFailureCase{"sync_fails", Op::kSync, "Input/output error",
                        "Could not write BAR.TXT: Input/output error",
                        "BAR.TXT"}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tkcfg
