#include "files/file_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "files/dir_snapshot.h"
#include "files/locked_file.h"
#include "support/change_helpers.h"
#include "support/fake_fs.h"

namespace tkcfg {
namespace {

using test::append_text;
using test::exist;
using test::replace_file;

using Op = FakeFileSystem::Op;

// The name dos_name finds, or its error.
std::string found(FileSystem& fs, const char* name) {
  std::string out, err;
  return dos_name(fs, name, &out, &err) ? out : "error: " + err;
}

// A listing holds no "." (as the systems' listings do not): the directory
// itself, and every name that is not a plain one, is asked of the file
// system beneath; only a plain name the listing lacks is missing at once.
TEST(DirSnapshot, AsksForTheDirectoryItselfBeneath) {
  FakeFileSystem fs;
  fs.dir_owner = 1000;
  fs.put("TKL-CFG.DAT", "record");
  fs.nodes["TKL-CFG.DAT"].uid = 1000;
  fs.nodes["TKL-CFG.DAT"].links = 2;
  const DirSnapshot listed = DirSnapshot::take(fs);
  ASSERT_TRUE(listed.listed()) << listed.error();
  EXPECT_EQ(listed.names(), std::vector<std::string>{"TKL-CFG.DAT"});
  for (const char* asked : {".", "..", "sub/NOPE", "TKL-CFG.DAT"})
    EXPECT_FALSE(listed.lacks(asked)) << asked;
  EXPECT_TRUE(listed.lacks("NOPE"));
  const FileInfo dir = fs.stat(".");
  EXPECT_EQ(dir.kind, FileKind::kDirectory);
  EXPECT_EQ(dir.uid, 1000u);
  const FileInfo record = fs.stat("TKL-CFG.DAT");
  EXPECT_EQ(record.kind, FileKind::kRegular);
  // So a root run takes the directory owner's own record, a second name of
  // it and all, for what it is.
  EXPECT_FALSE(is_foreign_hard_link(fs, record));
}

// A snapshot is the directory as it was listed: a file made since is not
// in it, and a listing that failed stays failed, with its reason.
TEST(DirSnapshot, IsTheDirectoryAsListed) {
  FakeFileSystem fs;
  fs.put("b", "");
  fs.put("a", "");
  const DirSnapshot before = DirSnapshot::take(fs);
  fs.put("c", "");
  EXPECT_EQ(before.names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(before.lacks("c"));
  fs.fail(Op::kList, 1, "Permission denied");
  const DirSnapshot failed = DirSnapshot::take(fs);
  EXPECT_FALSE(failed.listed());
  EXPECT_EQ(failed.error(), "Permission denied");
  EXPECT_FALSE(failed.lacks("c"));
}

TEST(DosName, MatchesWithoutRegardToCase) {
  FakeFileSystem fs;
  fs.put("bar.txt", "");
  EXPECT_EQ(found(fs, "BAR.TXT"), "bar.txt");
  // A name with no match comes back as asked, without an error.
  EXPECT_EQ(found(fs, "LOGNOW.TXT"), "LOGNOW.TXT");
}

TEST(DosName, PrefersTheExactSpelling) {
  FakeFileSystem fs;
  fs.put("Bar.txt", "");
  fs.put("BAR.TXT", "");
  fs.put("bar.txt", "");
  EXPECT_EQ(found(fs, "BAR.TXT"), "BAR.TXT");
  // Capitals sort before small letters, so BAR.TXT comes ahead of Bar.txt and bar.txt.
  EXPECT_EQ(found(fs, "bAR.TXT"), "BAR.TXT");  // first in name order
}

// Without a listing, a file spelled otherwise cannot be ruled out. The lookup may therefore
// succeed only if the exact name is there; here bar.txt exists, and answering BAR.TXT would miss
// it.
TEST(DosName, UnlistableDirectoryNeverGuesses) {
  FakeFileSystem fs;
  fs.put("bar.txt", "");
  fs.put("LOGNOW.TXT", "");
  fs.fail(Op::kList, 1, "Permission denied");
  EXPECT_EQ(found(fs, "BAR.TXT"),
            "error: cannot list the directory: Permission denied");
  // The first fault was used up by the lookup above, so the second lookup needs its own.
  fs.fail(Op::kList, 1, "Permission denied");
  EXPECT_EQ(found(fs, "LOGNOW.TXT"), "LOGNOW.TXT");  // that exact name is there
}

// A link counts as what it leads to, so one to a regular file is accepted and one leading nowhere
// is not.
TEST(Exist, RegularFilesOnly) {
  FakeFileSystem fs;
  fs.put("F", "");
  fs.mkdir("D");
  fs.symlink("L", "F");
  fs.symlink("DANGLING", "NOWHERE");
  EXPECT_EQ(exist(fs, "F"), 1);
  EXPECT_EQ(exist(fs, "L"), 1);
  EXPECT_EQ(exist(fs, "D"), 0);
  EXPECT_EQ(exist(fs, "DANGLING"), 0);
  EXPECT_EQ(exist(fs, "NONE"), 0);
}

TEST(ReadFile, StatusAndLimit) {
  FakeFileSystem fs;
  fs.put("F", std::string(40000, 'a'));
  fs.mkdir("D");
  std::string data, err;
  // A limit of 0 means the whole file; any other limit used here cuts the result to that many
  // bytes.
  EXPECT_EQ(read_file(fs, "F", 0, &data, &err), ReadStatus::kOk);
  EXPECT_EQ(data.size(), 40000u);
  EXPECT_EQ(read_file(fs, "F", 1024, &data, &err), ReadStatus::kOk);
  EXPECT_EQ(data.size(), 1024u);
  EXPECT_EQ(read_file(fs, "NONE", 0, &data, &err), ReadStatus::kMissing);
  EXPECT_EQ(read_file(fs, "D", 0, &data, &err), ReadStatus::kError);
  EXPECT_EQ(err, "Is a directory");
  // The count starts now, so the first read succeeds and the next fails: a partly read file must
  // be an error, not a short success.
  fs.fail(Op::kRead, 2, "Input/output error");
  EXPECT_EQ(read_file(fs, "F", 0, &data, &err), ReadStatus::kError);
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST(ReplaceFile, ReplacesKeepingModeAndLeavesNothingBeside) {
  FakeFileSystem fs;
  fs.put("F", "old", 0640);
  // put leaves both ids at 0, so other values are needed to notice an owner that is lost.
  fs.nodes["F"].uid = 1000;
  fs.nodes["F"].gid = 100;
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "new");
  EXPECT_EQ(fs.nodes["F"].mode, 0640u);
  EXPECT_EQ(fs.nodes["F"].uid, 1000u);
  EXPECT_EQ(fs.nodes["F"].gid, 100u);
  // Shows that no rollback file stays behind.
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST(ReplaceFile, CreatesMissingFile) {
  FakeFileSystem fs;
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "new");
  EXPECT_EQ(fs.nodes["F"].mode, 0644u);
}

TEST(ReplaceFile, LinkStaysAndTargetIsReplaced) {
  FakeFileSystem fs;
  fs.put("real", "old");
  fs.symlink("F", "real");
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  // Looks at the nodes directly, because data follows links and would give the same text if F had
  // become a regular file.
  EXPECT_EQ(fs.nodes["F"].link, "real");
  EXPECT_EQ(fs.nodes["real"].data, "new");
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"F", "real"}));
}

TEST(ReplaceFile, InPlaceUnderARollbackFileThatIsGoneAfterwards) {
  FakeFileSystem fs;
  fs.put("F", "same start, old end");
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "same start, new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "same start, new");
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
  // The file keeps its number: it is the same file, changed in place from
  // its first differing byte; the rollback file is whole on disk before,
  // and its removal needs no sync: a start that finds it beside the new
  // file only removes it.
  std::vector<std::string> changes;
  for (const std::string& line : fs.log)
    if (line.rfind("write", 0) == 0 || line.rfind("sync", 0) == 0 ||
        line.rfind("truncate", 0) == 0 || line.rfind("remove", 0) == 0 ||
        line.rfind("open F.rollback", 0) == 0)
      changes.push_back(line);
  EXPECT_EQ(changes,
            (std::vector<std::string>{
                "open F.rollback new", "write F.rollback 16",
                "write F.rollback 49", "write F.rollback 7",
                "write F.rollback 8", "sync F.rollback", "sync_dir",
                "write F 3", "truncate F 15", "sync F", "remove F.rollback"}));
}

TEST(ReplaceFile, NothingWrittenWhenNothingChanges) {
  FakeFileSystem fs;
  fs.put("F", "same");
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "same", &err)) << err;
  // rfind with position 0 gives 0 only for a line that starts with the word, so this demands that
  // no file was written, the rollback file included.
  for (const std::string& line : fs.log) EXPECT_NE(line.rfind("write", 0), 0u);
}

TEST(ReplaceFile, ARollbackFileThatNeedsALookStopsTheChange) {
  FakeFileSystem fs;
  fs.put("F", "old");
  const std::string torn("TKRB\x02\x00\x00\x00\x01\x00", 10);
  fs.put("F.rollback", torn, 0600);
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new", &err));
  EXPECT_EQ(err,
            "F.rollback is there from an interrupted change that needs "
            "a look");
  EXPECT_EQ(fs.data("F"), "old");
  EXPECT_EQ(fs.data("F.rollback"), torn);
}

// Whether F was written while a rollback file made for it stood beside it,
// as the calls in `log` show.
bool written_with_rollback_file(const std::vector<std::string>& log) {
  bool there = false;
  for (size_t i = 0; i < log.size(); ++i) {
    // The fake puts this marker right after the line of the call that failed, so an open followed
    // by it made no file.
    const bool failed = i + 1 < log.size() && log[i + 1] == "  (failed)";
    if (log[i] == "open F.rollback new" && !failed) there = true;
    if (log[i] == "remove F.rollback") there = false;
    // The space after F keeps writes to F.rollback from matching.
    if (log[i].rfind("write F ", 0) == 0 && there) return true;
  }
  return false;
}

// The first block proves that the helper does see a rollback file in the normal case; without it,
// the EXPECT_FALSE in the loop could pass for the wrong reason.
TEST(ReplaceFile, WithoutARollbackFileTheChangeIsStillMade) {
  {
    FakeFileSystem fs;
    fs.put("F", "old content");
    std::string err;
    ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
    EXPECT_TRUE(written_with_rollback_file(fs.log));
  }
  // A directory where no file can be made, a full disk: the change goes in
  // place with the old bytes held in memory.
  for (Op op : {Op::kOpen, Op::kWrite, Op::kSync, Op::kSyncDir}) {
    FakeFileSystem fs;
    fs.put("F", "old content");
    // Naming F.rollback keeps the fault away from the calls on F itself. The directory sync is
    // matched without a name.
    fs.fail(op, 1, "Permission denied", op == Op::kSyncDir ? "" : "F.rollback");
    std::string err;
    LockedFile f(fs);
    ASSERT_TRUE(f.open("F", &err) && f.replace("new", &err)) << err;
    EXPECT_FALSE(written_with_rollback_file(fs.log));
    f.close(&err);
    EXPECT_EQ(fs.data("F"), "new");
    // A rollback file that was begun before the fault must be gone as well.
    EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
  }
}

// One planned failure, shared by the replace and append suites.
struct Fault {
  const char* name;
  Op op;
  int nth;
  const char* path = "F";  // the calls on this name count
};

// GoogleTest calls this to describe the parameter when a case fails.
void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name << " (call " << f.nth << " of its kind fails)";
}

class ReplaceFileFault : public ::testing::TestWithParam<Fault> {};

// The new text is longer than the old 11 bytes, so undoing a finished write must also cut the file
// back. The fault fires once, which lets the calls that undo the change succeed.
TEST_P(ReplaceFileFault, OldFileStaysWhole) {
  FakeFileSystem fs;
  fs.put("F", "old content", 0600);
  fs.fail(GetParam().op, GetParam().nth, "Input/output error", GetParam().path);
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new content that is longer", &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(fs.data("F"), "old content");
  EXPECT_EQ(fs.nodes["F"].mode, 0600u);
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
  EXPECT_EQ(fs.open_handles(), 0);
}

// By the time the sync of F fails the new bytes are already in the file, so that case needs a real
// undo; a failed open or read comes before any change.
INSTANTIATE_TEST_SUITE_P(EveryStep, ReplaceFileFault,
                         ::testing::Values(Fault{"open", Op::kOpen, 1},
                                           Fault{"read", Op::kRead, 1},
                                           Fault{"write", Op::kWrite, 1},
                                           Fault{"sync", Op::kSync, 1}),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(ReplaceFile, DiskFullLeavesOldFile) {
  FakeFileSystem fs;
  fs.put("F", "old");
  // Growing F from 3 to 11 bytes takes 8 more, and the 5 left are shared by all files, so the
  // change cannot fit.
  fs.space_left = 5;
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new content", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("F"), "old");
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
}

class AppendFault : public ::testing::TestWithParam<Fault> {};

TEST_P(AppendFault, FileIsPutBack) {
  // Runs from two starting texts, since a final 0x1A byte must be back in place after the failure
  // too.
  for (const std::string& before :
       {std::string("A\r\n"), std::string("A\r\n\x1a")}) {
    FakeFileSystem fs;
    fs.put("F", before);
    fs.fail(GetParam().op, GetParam().nth, "Input/output error",
            GetParam().path);
    std::string err;
    EXPECT_FALSE(append_text(fs, "F", "X\r\nY\r\n", &err));
    EXPECT_EQ(fs.data("F"), before);
    EXPECT_EQ(fs.open_handles(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, AppendFault,
                         ::testing::Values(Fault{"open", Op::kOpen, 1},
                                           Fault{"size", Op::kSize, 1},
                                           Fault{"read", Op::kRead, 1},
                                           Fault{"write", Op::kWrite, 1},
                                           Fault{"sync", Op::kSync, 1}),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(AppendText, ShortWriteThenFullDiskIsCutBack) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n\x1a");
  // Two free bytes cannot hold the five of the new text, so part of it at most gets in and must be
  // taken out again.
  fs.space_left = 2;
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "XYZ\r\n", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("F"), "A\r\n\x1a");
}

// F did not exist before, so putting things back means removing it, not leaving it empty.
TEST(AppendText, FailureOnNewFileRemovesIt) {
  FakeFileSystem fs;
  fs.fail(Op::kWrite, 1, "Input/output error", "F");
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_FALSE(fs.has("F"));
}

TEST(AppendText, FailureThroughDanglingLinkKeepsTheLink) {
  FakeFileSystem fs;
  fs.symlink("F", "target");
  // The fault names the target because the handle carries the resolved name; with F it would not
  // fire.
  fs.fail(Op::kWrite, 1, "Input/output error", "target");
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  // The target made through the link is removed, while the link itself must survive.
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
  EXPECT_EQ(fs.nodes["F"].link, "target");
}

TEST(AppendText, AppendsThroughLinkAtTarget) {
  FakeFileSystem fs;
  fs.put("target", "A\r\n");
  fs.symlink("F", "target");
  std::string err;
  EXPECT_TRUE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(fs.nodes["target"].data, "A\r\nX\r\n");
  EXPECT_EQ(fs.nodes["F"].link, "target");
}

// An error may show up only at close, so success cannot be reported before that. Only the result
// and the error text are checked, not the bytes in F.
TEST(AppendText, CloseFailureIsReported) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n");
  fs.fail(Op::kClose, 1, "Input/output error", "F");
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(err, "Input/output error");
}

TEST(CreateEmpty, LeavesExistingFileAlone) {
  FakeFileSystem fs;
  fs.put("F", "data");
  std::string err;
  EXPECT_TRUE(create_empty(fs, "F", &err)) << err;
  EXPECT_EQ(fs.data("F"), "data");
  EXPECT_TRUE(create_empty(fs, "G", &err)) << err;
  EXPECT_EQ(fs.data("G"), "");
}

// The reasons a change fails with are the system's own: a read-only file
// system (whose access check fails too) is no missing permission, and a
// link loop no missing file.
TEST(ChangeReasons, AsTheSystemGivesThem) {
  FakeFileSystem fs;
  fs.put("F", "old");
  fs.fail(Op::kOpen, 1, "Read-only file system", "F");
  fs.fail(Op::kMayWrite, 1, "", "F");
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new", &err));
  EXPECT_EQ(err, "Read-only file system");
  fs.symlink("L", "L");
  EXPECT_FALSE(create_empty(fs, "L", &err));
  EXPECT_EQ(err, "Too many levels of symbolic links");
  EXPECT_EQ(fs.stat("L").kind, FileKind::kOther);
}

// The write right is the opened file's: a name that another user swaps
// for a read-only file meanwhile (here: the name looks read-only once)
// refuses nothing, and a file without write bits is refused as opened.
TEST(ChangeReasons, TheWriteRightIsTheOpenedFiles) {
  FakeFileSystem fs;
  fs.put("F", "old");
  fs.fail(Op::kMayWrite, 1, "", "F");
  std::string err;
  EXPECT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "new");
  fs.nodes["F"].mode = 0444;
  EXPECT_FALSE(replace_file(fs, "F", "newer", &err));
  EXPECT_EQ(err, "Permission denied");
  EXPECT_EQ(fs.data("F"), "new");
}

}  // namespace
}  // namespace tkcfg
