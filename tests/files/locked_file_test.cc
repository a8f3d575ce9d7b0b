// Changes made beside the running game and other copies: the lock, the
// in-place paths and the names a superuser's run refuses, through the fake
// file system.
#include "files/locked_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/rollback.h"
#include "files/settling.h"
#include "platform/reasons.h"
#include "support/change_helpers.h"
#include "support/fake_fs.h"

namespace tkcfg {
namespace {

using test::append_text;
using test::replace_file;
using Op = FakeFileSystem::Op;
using Names = std::vector<std::string>;

// --- the lock ----------------------------------------------------------------

TEST(LockedFile, WaitsAFewSecondsThenGivesUpChangingNothing) {
  // The lock is held before the change starts, so this is the path where waiting runs out. The
  // wait is checked as the number handed to the fake, so the test itself does not sleep.
  FakeFileSystem fs;
  fs.put("F", "old");
  fs.hold_lock("F");
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new", &err));
  EXPECT_EQ(err, "it is in use by another program");
  EXPECT_EQ(fs.last_lock_wait_ms, kLockWaitMs);
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(fs.data("F"), "old");
  // No F.rollback beside F shows that a change which fails to get the lock leaves no rollback file
  // behind. A leftover one would make the next start settle a change that never began.
  EXPECT_EQ(fs.names(), Names{"F"});
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST(LockedFile, ANewFileNotMadeWhenTheLockCannotBeAskedFor) {
  // F does not exist here, so the append would have to make it. A failing lock request must not
  // leave an empty F behind, and the system's own reason is passed on unchanged instead of the "in
  // use" text.
  FakeFileSystem fs;
  fs.fail(Op::kLock, 1, "No locks available");
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(err, "No locks available");
  EXPECT_EQ(fs.names(), Names{});
}

TEST(LockedFile, NameReplacedWhileWaitingIsOpenedAgain) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n");
  int renames = 0;
  // The hook runs while the lock is being asked for, when the change has already opened F. The
  // counter lets it swap the file on the first request alone, so the second try finds a name that
  // stays put.
  fs.on_lock = [&](const std::string&) {
    // Another copy saves once more, by a rename, while this one waits.
    if (renames++ == 0) {
      fs.put("other", "A\r\nB\r\n");
      fs.move("other", "F");
    }
  };
  std::string err;
  ASSERT_TRUE(append_text(fs, "F", "X\r\n", &err)) << err;
  // The B line proves that the new file was opened and read again. A lock on the old file says
  // nothing about the one now named F, and an append through the old handle would have been lost
  // with it.
  EXPECT_EQ(fs.data("F"), "A\r\nB\r\nX\r\n");
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST(LockedFile, NameReplacedOverAndOverIsGivenUp) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n");
  // Here the hook swaps F at each lock request, so no try can succeed. The number of tries must
  // therefore be bounded, and running out of them is reported with the same words as a lock that
  // stays held.
  fs.on_lock = [&](const std::string&) {
    fs.put("other", "B\r\n");
    fs.move("other", "F");
  };
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(err, "it is in use by another program");
  // Had one of the tries written without checking the name again, an X line could show up here.
  EXPECT_EQ(fs.data("F"), "B\r\n");
  EXPECT_EQ(fs.open_handles(), 0);
}

// --- what a rewrite keeps
// ------------------------------------------------------

struct KeptCase {
  const char* name;
  // Runs after F has been put and before its state is noted, so whatever it sets on the node
  // becomes what the rewrite has to keep.
  void (*arrange)(FakeFileSystem& fs);
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

// Several of these would break if the new content came in by a rename: a second hard link would go
// on naming the old bytes, and a run without superuser rights could not give the new file its
// former owner or group.
const KeptCase kKeptCases[] = {
    {"same_owner", [](FakeFileSystem&) {}},
    {"other_hard_link", [](FakeFileSystem& fs) { fs.nodes["F"].links = 2; }},
    {"owner_cannot_be_given",
     [](FakeFileSystem& fs) {
       fs.superuser = false;
       fs.user = fs.group = 1000;
       fs.nodes["F"].uid = 0;
       fs.nodes["F"].gid = 1000;
     }},
    {"group_cannot_be_given",
     [](FakeFileSystem& fs) {
       // The run is user and group 1000 and owns F, but F belongs to group 20. Owning a file does
       // not let an ordinary user hand it to a group he is not in.
       fs.superuser = false;
       fs.user = fs.group = 1000;
       fs.nodes["F"].uid = 1000;
       fs.nodes["F"].gid = 20;
     }},
    {"no_rollback_file_can_be_made",
     [](FakeFileSystem& fs) {
       // The failure is tied to the name F.rollback, so opening F itself still works. The rewrite
       // is expected to go ahead without a rollback file rather than refuse the change.
       fs.fail(Op::kOpen, 1, "Permission denied", "F.rollback");
     }},
};

class RewriteKeeps : public ::testing::TestWithParam<KeptCase> {};

TEST_P(RewriteKeeps, OwnerGroupModeAndLinks) {
  FakeFileSystem fs;
  // The old content is longer than "new", so the rewrite must also cut the file. Without the cut
  // the data would read "new content that is longer".
  fs.put("F", "old content that is longer", 0640);
  GetParam().arrange(fs);
  // A copy, not a reference: the node in the map is about to be changed, and a reference would
  // compare the new state with itself.
  const FakeFileSystem::Node before = fs.nodes["F"];
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  const FakeFileSystem::Node& after = fs.nodes["F"];
  EXPECT_EQ(after.data, "new");
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  EXPECT_EQ(after.links, before.links);
  EXPECT_EQ(after.id, before.id);  // the same file, changed in place
  EXPECT_EQ(fs.names(), Names{"F"});
  EXPECT_EQ(fs.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteKeeps, ::testing::ValuesIn(kKeptCases),
                         [](const auto& tp) {
                           // The case name becomes part of the test's name. Google Test accepts
                           // letters, digits and underscores there and wants the names within a
                           // suite to differ, so new cases must keep to that.
                           return std::string(tp.param.name);
                         });

TEST(Rewrite, RollbackFileIsPrivateAndWholeBeforeTheFirstWrite) {
  FakeFileSystem fs;
  fs.put("F", "old", 0644);
  // Stopped at the first write into F itself: the eighth change (the
  // rollback file made, its header, the file's part, the old bytes and the
  // checksum written, it and the directory synced).
  fs.crash_at = 8;
  std::string err;
  EXPECT_THROW(replace_file(fs, "F", "new", &err), FakeFileSystem::Crash);
  fs.power_cut();
  ASSERT_TRUE(fs.has("F.rollback"));
  EXPECT_EQ(fs.nodes["F.rollback"].mode, 0600u);
  EXPECT_EQ(fs.data("F"), "old");
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kFinished) << err;
  EXPECT_EQ(fs.names(), Names{"F"});
}

// Both ways of changing a file are tried, because an append and a whole rewrite must each respect
// the missing write permission. The mode is checked at the end since a change that lifted it for a
// moment and failed could leave it altered.
TEST(Rewrite, ReadOnlyFileIsNeverRewritten) {
  FakeFileSystem fs;
  fs.put("F", "old", 0444);
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new", &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(fs.data("F"), "old");
  EXPECT_EQ(fs.nodes["F"].mode, 0444u);
}

// Each step of an in-place rewrite failing in turn: the old bytes and the
// old length come back.
struct InPlaceFault {
  // Names the operation that fails and which call of it on F does so, counted from 1.
  const char* name;
  Op op;
  int nth;
};

void PrintTo(const InPlaceFault& f, std::ostream* os) {
  *os << f.name << " (call " << f.nth << " of its kind fails)";
}

class InPlaceRewriteFault : public ::testing::TestWithParam<InPlaceFault> {};

TEST_P(InPlaceRewriteFault, OldBytesBack) {
  // The two contents need different repairs. "new" is 3 bytes against the old 11, so overwritten
  // bytes must return; the longer one grows the file, so its length must be cut back to 11 as
  // well.
  for (const std::string& content :
       {std::string("new"), std::string("new content, longer than the "
                                        "old")}) {
    FakeFileSystem fs;
    fs.put("F", "old content", 0600);
    fs.nodes["F"].links = 2;
    // Naming F keeps the rollback file's own writes and syncs out of the fault. The failure
    // happens once, so when the restore writes and syncs F again, those calls succeed.
    fs.fail(GetParam().op, GetParam().nth, "Input/output error", "F");
    std::string err;
    EXPECT_FALSE(replace_file(fs, "F", content, &err)) << content;
    EXPECT_EQ(err, "Input/output error");
    EXPECT_EQ(fs.data("F"), "old content");
    EXPECT_EQ(fs.names(), Names{"F"});
    EXPECT_EQ(fs.open_handles(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, InPlaceRewriteFault,
                         ::testing::Values(InPlaceFault{"read", Op::kRead, 1},
                                           InPlaceFault{"write", Op::kWrite, 1},
                                           InPlaceFault{"sync", Op::kSync, 1}),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(Rewrite, InPlaceTruncateFailureBringsTheOldBytesBack) {
  FakeFileSystem fs;
  fs.put("F", "old content", 0600);
  fs.nodes["F"].links = 2;
  // Cutting 11 bytes down to 3 needs the truncate. If "new" is written and the cut then fails, F
  // reads "new content", a mix of both that has to be turned back into "old content".
  fs.fail(Op::kTruncate, 1, "Input/output error", "F");
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new", &err));
  EXPECT_EQ(fs.data("F"), "old content");
}

TEST(Rewrite, InPlaceDiskFullBringsTheOldBytesBack) {
  FakeFileSystem fs;
  fs.put("F", "old", 0600);
  fs.nodes["F"].links = 2;
  // The new content is 11 bytes and the old 3, so the file would have to grow by 8 with room for
  // 2. The restore must manage without more space, which it can because the old bytes fit where
  // they were.
  fs.space_left = 2;
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new content", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("F"), "old");
}

TEST(Rewrite, RestoreThatFailsTooIsReported) {
  FakeFileSystem fs;
  fs.put("F", "old content", 0600);
  fs.nodes["F"].links = 2;
  // Two failures are queued on purpose: the first stops the change and the second stops the
  // restore that follows. With just one, the restore would succeed and the plain error would be
  // reported, as in the sync case above.
  fs.fail(Op::kSync, 1, "Input/output error", "F");
  fs.fail(Op::kSync, 1, "Input/output error", "F");
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new", &err));
  EXPECT_EQ(err,
            "Input/output error; the old content could not be put back: "
            "Input/output error (the next start puts it back)");
  // The rollback file stays for the next start; the old bytes did reach
  // the file, so it finds the file as it was.
  EXPECT_EQ(settle_file(fs, "F", &err), Settled::kFinished) << err;
  EXPECT_EQ(fs.data("F"), "old content");
  EXPECT_EQ(fs.names(), Names{"F"});
}

// --- links planted by another user
// -----------------------------------------------

TEST(SuperuserRun, NeverWritesThroughAnotherUsersLink) {
  FakeFileSystem fs;
  fs.put("etc/passwd", "root:x:0:0\n");
  fs.symlink("F", "etc/passwd");
  fs.nodes["F"].uid = 1000;
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "conversation", &err));
  EXPECT_EQ(err, "it is a symbolic link owned by another user");
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(fs.data("etc/passwd"), "root:x:0:0\n");
  // The same link in a chain is refused too.
  fs.symlink("G", "F");
  // G is root's own link and would be followed by itself. The owner must be looked at on each link
  // of the chain, not just on the first one.
  EXPECT_FALSE(replace_file(fs, "G", "conversation", &err));
  EXPECT_EQ(fs.data("etc/passwd"), "root:x:0:0\n");
}

TEST(SuperuserRun, FollowsRootsOwnLinksAndOthersFollowEveryLink) {
  FakeFileSystem fs;
  fs.put("real", "old");
  fs.symlink("F", "real");
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("real"), "new");
  // The link now belongs to user 1000 and the run to user 2000, so neither root nor the runner
  // owns it. It is still followed, because the ownership rule binds superuser runs alone.
  fs.nodes["F"].uid = 1000;
  fs.superuser = false;
  fs.user = 2000;
  ASSERT_TRUE(append_text(fs, "F", "X\r\n", &err)) << err;
  // append_text adds its bytes exactly as given. Unlike add_lines, it does not end an unterminated
  // last line first, so X lands right after "new".
  EXPECT_EQ(fs.data("real"), "newX\r\n");
}

// --- what a superuser's run refuses to open ----------------------------------

// One name as a superuser's run finds it, and whether a change and a read
// of it go ahead.
struct OpenCase {
  const char* name;
  std::function<void(FakeFileSystem&)> arrange;  // F and the outside file
  // Serves both as the expected outcome and as the expected message: an empty text means that the
  // append and the read must succeed.
  std::string refusal;                           // "" when opened
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kBoardUser = 1000;
const char kOutside[] = "etc/passwd";
const char kOutsideData[] = "root:x:0:0\n";
const char kHardLinked[] =
    "it has other hard links and belongs to another user";

void plant_outside(FakeFileSystem& fs) { fs.put(kOutside, kOutsideData); }

// Cases that are opened must leave "x" in F, since the two tests below expect "xX\r\n" after the
// append and "x" from the read. Together the hard link cases pin down the rule: F is refused when
// it has more than one name and its owner is neither root nor the owner of the directory.
const OpenCase kOpenCases[] = {
    {"fifo", [](FakeFileSystem& fs) { fs.mkfifo("F"); }, "Not a regular file"},
    {"directory", [](FakeFileSystem& fs) { fs.mkdir("F"); }, "Is a directory"},
    {"link_of_the_board_user",
     [](FakeFileSystem& fs) { fs.symlink("F", kOutside, kBoardUser); },
     kForeignLink},
    {"root_link_to_a_link_of_the_board_user",
     [](FakeFileSystem& fs) {
       // L belongs to the board user and F to root, so a check of F alone would pass and lead on
       // to the outside file.
       fs.symlink("L", kOutside, kBoardUser);
       fs.symlink("F", "L");
     },
     kForeignLink},
    {"root_link_to_a_fifo",
     [](FakeFileSystem& fs) {
       // The kind of file is judged at the end of the links. Opening a FIFO can block until
       // another process opens its other end, so a run must not get stuck on one.
       fs.mkfifo("p");
       fs.symlink("F", "p");
     },
     "Not a regular file"},
    // A second name of a file outside, made by the board user.
    {"hard_link_of_another_user",
     [](FakeFileSystem& fs) {
       // Three things meet here: two names, an owner other than root, and a directory that belongs
       // to someone else again. The next three cases each change one of them and are opened.
       fs.put("F", "x");
       fs.nodes["F"].links = 2;
       fs.nodes["F"].uid = 2000;
       fs.dir_owner = kBoardUser;
     },
     kHardLinked},
    {"hard_link_of_the_directory_owner",
     [](FakeFileSystem& fs) {
       fs.put("F", "x");
       fs.nodes["F"].links = 2;
       fs.nodes["F"].uid = kBoardUser;
       fs.dir_owner = kBoardUser;
     },
     ""},
    {"hard_link_of_root",
     [](FakeFileSystem& fs) {
       // The owner is left as put sets it, which is root, so the second name and the foreign
       // directory do not matter.
       fs.put("F", "x");
       fs.nodes["F"].links = 2;
       fs.dir_owner = kBoardUser;
     },
     ""},
    {"single_name_of_another_user",
     [](FakeFileSystem& fs) {
       fs.put("F", "x");
       fs.nodes["F"].uid = 2000;
     },
     ""},
    // Swapped between the walk's look and the open: the open refuses.
    {"swapped_for_a_board_link_at_the_open",
     [](FakeFileSystem& fs) {
       fs.put("F", "x");
       // The hook keeps a reference to the test's own file system, so that object must not be
       // copied or moved once arrange has run. The name is compared so that opening another file
       // does not trigger the swap.
       fs.on_open = [&fs](const std::string& name) {
         if (name == "F") fs.symlink("F", kOutside, kBoardUser);
       };
     },
     kForeignLink},
    {"swapped_for_a_fifo_at_the_open",
     [](FakeFileSystem& fs) {
       fs.put("F", "x");
       fs.on_open = [&fs](const std::string& name) {
         if (name == "F") fs.mkfifo("F");
       };
     },
     "Not a regular file"},
};

class SuperuserOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SuperuserOpen, ChangeIsRefusedOrMadeAndNothingOutsideIsTouched) {
  const OpenCase& c = GetParam();
  FakeFileSystem fs;
  plant_outside(fs);
  c.arrange(fs);
  std::string err;
  const bool appended = append_text(fs, "F", "X\r\n", &err);
  // One comparison covers both directions: a refused case that succeeds fails the test just as an
  // allowed case that is refused does.
  EXPECT_EQ(appended, c.refusal.empty()) << err;
  if (appended) {
    EXPECT_EQ(fs.data("F"), "xX\r\n");
  } else {
    EXPECT_EQ(err, c.refusal);
  }
  // Checked after successes too, since an append that went through a link could report success
  // while changing the outside file.
  EXPECT_EQ(fs.data(kOutside), kOutsideData);
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST_P(SuperuserOpen, ReadIsRefusedWithTheSameReason) {
  const OpenCase& c = GetParam();
  FakeFileSystem fs;
  plant_outside(fs);
  c.arrange(fs);
  std::string data, err;
  const ReadStatus status = read_file(fs, "F", 0, &data, &err);
  if (c.refusal.empty()) {
    EXPECT_EQ(status, ReadStatus::kOk);
    EXPECT_EQ(data, "x");
  } else {
    EXPECT_EQ(status, ReadStatus::kError);
    EXPECT_EQ(err, c.refusal);
    // A refused read must hand back no bytes at all, so that a caller who overlooks the status
    // does not work with content from elsewhere.
    EXPECT_EQ(data, "");
  }
  EXPECT_EQ(fs.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, SuperuserOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// The name turns into the board user's link while the change waits for the
// lock: the lock is let go, and the next try refuses the link.
TEST(SuperuserRun, NameSwappedForALinkWhileLockingIsRefused) {
  FakeFileSystem fs;
  plant_outside(fs);
  fs.put("F", "x");
  // The first try opens a plain file and passes the checks made at the open. What stops it is the
  // second look at the name once the lock is granted.
  fs.on_lock = [&fs](const std::string& name) {
    if (name == "F") fs.symlink("F", kOutside, kBoardUser);
  };
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(err, kForeignLink);
  EXPECT_EQ(fs.data(kOutside), kOutsideData);
  EXPECT_EQ(fs.open_handles(), 0);
}

// A run without the superuser's rights may follow any link and change any
// file it may write: the system's permissions guard it.
TEST(OrdinaryRun, FollowsEveryLinkAndWritesHardLinkedFiles) {
  // This joins the conditions a superuser's run refuses: a link owned by user 2000 that leads to a
  // file of user 2000 with two names, while the run is user 1000.
  FakeFileSystem fs;
  fs.superuser = false;
  fs.user = kBoardUser;
  fs.put("real", "x");
  fs.nodes["real"].links = 2;
  fs.nodes["real"].uid = 2000;
  fs.symlink("F", "real", 2000);
  std::string err;
  ASSERT_TRUE(append_text(fs, "F", "X\r\n", &err)) << err;
  EXPECT_EQ(fs.data("real"), "xX\r\n");
}

// --- a writer that takes no lock ---------------------------------------------

// Another program appends to the file without its lock while a change is
// made: at the lock (before the change reads anything), or once the
// rollback file is being made (after the change's plan). The change reads
// only what it found under the lock, and never cuts the other program's
// bytes.
struct UnlockedAppendCase {
  const char* name;
  bool during_plan;  // appended as the plan reads, else at the rollback file
  bool shrinks;      // the change takes the first line out, else appends
  bool done;         // the change completes, else it is refused
  const char* after;
};

void PrintTo(const UnlockedAppendCase& c, std::ostream* os) { *os << c.name; }

const char kAppended[] = "OTHER\r\n";

class UnlockedAppend : public ::testing::TestWithParam<UnlockedAppendCase> {};

TEST_P(UnlockedAppend, NothingOfItIsLostAndNothingPastTheLockIsRead) {
  const UnlockedAppendCase& c = GetParam();
  FakeFileSystem fs;
  fs.put("F", "A\r\nB\r\n");
  auto append = [&] { fs.nodes["F"].data += kAppended; };
  if (!c.during_plan)
    fs.on_open = [&](const std::string& name) {
      if (name == "F.rollback") append();
    };
  std::string seen;  // what the producer is given, both runs
  int runs = 0;
  const ContentProducer drop_first = [&](ByteSource& old,
                                         const ContentWriter& write) {
    if (c.during_plan && runs++ == 0) append();
    char buf[64];
    std::string err;
    const int64_t n = read_upto(old, 0, buf, sizeof buf, &err);
    if (n < 0) return false;
    seen.assign(buf, static_cast<size_t>(n));
    return write(seen.substr(3));
  };
  LockedFile f(fs);
  std::string err;
  ASSERT_TRUE(f.open("F", &err)) << err;
  const bool changed = c.shrinks ? f.change(0, drop_first, false, &err)
                                 : f.append("C\r\n", &err);
  EXPECT_EQ(changed, c.done) << err;
  if (!c.done) {
    EXPECT_EQ(err, "it changed while it was read");
  }
  if (c.shrinks) {
    EXPECT_EQ(seen, "A\r\nB\r\n");
  }
  f.close(&err);
  EXPECT_EQ(fs.data("F"), c.after);
  EXPECT_FALSE(fs.has("F.rollback"));
  // The rollback file held the locked content's bytes only.
  size_t rollback_bytes = 0;
  for (const std::string& line : fs.log)
    if (line.rfind("write F.rollback ", 0) == 0)
      rollback_bytes += std::stoul(line.substr(17));
  EXPECT_LE(rollback_bytes, 16u + 48u + 1u + 6u + 3u + 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlockedAppend,
    ::testing::Values(
        UnlockedAppendCase{"shrinking_appended_as_the_plan_reads", true, true,
                           false, "A\r\nB\r\nOTHER\r\n"},
        UnlockedAppendCase{"shrinking_appended_after_the_plan", false, true,
                           false, "A\r\nB\r\nOTHER\r\n"},
        UnlockedAppendCase{"append_appended_after_the_plan", false, false,
                           false, "A\r\nB\r\nOTHER\r\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A file cut short by a program without the lock while a change reads it
// has changed while it was read; nothing is written.
TEST(UnlockedCut, ChangedWhileItWasRead) {
  FakeFileSystem fs;
  fs.put("F", "A\r\nB\r\nC\r\n");
  fs.on_open = [&](const std::string& name) {
    if (name == "F.rollback") fs.nodes["F"].data = "A\r\n";
  };
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "X\r\n", &err));
  EXPECT_EQ(err, "it changed while it was read");
  EXPECT_EQ(fs.data("F"), "A\r\n");
  EXPECT_FALSE(fs.has("F.rollback"));
}

}  // namespace
}  // namespace tkcfg

namespace tkcfg {
namespace {

// --- the probe of check ----------------------------------------------------

struct ProbeCase {
  const char* name;
  std::function<void(FakeFileSystem&)> setup;
  LockedFile::Probe probe;
  const char* err;  // the reason given, "" when none
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class LockedFileProbe : public ::testing::TestWithParam<ProbeCase> {};

// A probe says what the change would meet, takes no lock it keeps and
// changes nothing; where it finds the file changeable, a change in the
// same state goes through, and where not, the change is refused as well.
TEST_P(LockedFileProbe, AgreesWithAChange) {
  const ProbeCase& c = GetParam();
  FakeFileSystem fs;
  fs.put("F", "old");
  c.setup(fs);
  std::string err;
  LockedFile f(fs);
  EXPECT_EQ(f.probe("F", &err), c.probe);
  if (c.probe != LockedFile::Probe::kChangeable) {
    EXPECT_EQ(err, c.err);
  }
  EXPECT_EQ(fs.data("F"), "old");
  EXPECT_EQ(fs.names(), Names{"F"});
  FakeFileSystem same;
  same.put("F", "old");
  c.setup(same);
  std::string why;
  EXPECT_EQ(replace_file(same, "F", "new", &why),
            c.probe == LockedFile::Probe::kChangeable)
      << why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockedFileProbe,
    ::testing::Values(
        ProbeCase{"changeable", [](FakeFileSystem&) {},
                  LockedFile::Probe::kChangeable, ""},
        ProbeCase{"no_write_bit",
                  [](FakeFileSystem& fs) { fs.nodes["F"].mode = 0444; },
                  LockedFile::Probe::kReadOnly, "Permission denied"},
        ProbeCase{"locked_elsewhere",
                  [](FakeFileSystem& fs) { fs.hold_lock("F"); },
                  LockedFile::Probe::kBusy, ""},
        ProbeCase{"open_refused",
                  [](FakeFileSystem& fs) {
                    fs.fail(Op::kOpen, 1, "Device or resource busy", "F");
                  },
                  LockedFile::Probe::kRefused, "Device or resource busy"}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return i.param.name; });

// The probe of a missing file makes none.
TEST(LockedFileProbe, MakesNoFile) {
  FakeFileSystem fs;
  std::string err;
  LockedFile f(fs);
  EXPECT_EQ(f.probe("F", &err), LockedFile::Probe::kRefused);
  EXPECT_TRUE(fs.names().empty());
}

}  // namespace
}  // namespace tkcfg
