// The files as a dry run's operations would leave them: each operation's
// look laid over the files, read back by the next, and nothing written.
#include "files/preview_fs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/dir_snapshot.h"
#include "files/file_ops.h"
#include "files/locked_file.h"
#include "files/operation.h"
#include "support/fake_fs.h"

namespace tkcfg {
namespace {

using Preview = Operation::Preview;

// An operation on `fs` that appends `text` to `name` (made when missing),
// laid over the files.
void append_laid(PreviewFs& fs, const std::string& name,
                 const std::string& text) {
  Operation op(fs, "OP.rollback");
  std::string err, failed;
  LockedFile* f = op.hold(name, &err);
  ASSERT_NE(f, nullptr) << err;
  ASSERT_TRUE(f->append(text, &err)) << err;
  ASSERT_TRUE(fs.take(op, "OP.rollback", &failed, &err)) << err;
}

std::string read_through(FileSystem& fs, const std::string& name) {
  std::string data, err;
  EXPECT_EQ(read_file(fs, name, 0, &data, &err), ReadStatus::kOk) << err;
  return data;
}

struct PreviewFsTest : ::testing::Test {
  FakeFileSystem files;
  PreviewFs fs{files};
};

TEST_F(PreviewFsTest, LaysEachOperationOverTheFilesAndWritesNothing) {
  files.put("A", "a\r\n");
  append_laid(fs, "A", "b\r\n");
  EXPECT_EQ(read_through(fs, "A"), "a\r\nb\r\n");
  EXPECT_EQ(fs.stat("A").size, 6);
  // The next operation reads what the one before left, and goes over it.
  append_laid(fs, "A", "c\r\n");
  EXPECT_EQ(read_through(fs, "A"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(files.data("A"), "a\r\n");
  EXPECT_EQ(files.changes_made, 0);
  EXPECT_EQ(files.open_handles(), 0);
  const std::vector<Preview> changes = fs.take_changes();
  ASSERT_EQ(changes.size(), 1u);
  const Preview& p = changes[0];
  EXPECT_EQ(p.file, "A");
  EXPECT_EQ(p.action, Preview::kChange);
  EXPECT_EQ(p.before, "a\r\n");
  EXPECT_EQ(p.after, "a\r\nb\r\nc\r\n");
}

TEST_F(PreviewFsTest, AFileTheChangesMakeIsListedAndHeldButNotMade) {
  append_laid(fs, "NEW", "x\r\n");
  EXPECT_FALSE(files.has("NEW"));
  EXPECT_EQ(DirSnapshot::take(fs).names(), std::vector<std::string>{"NEW"});
  const FileInfo info = fs.stat("NEW");
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.size, 3);
  // Held again, it is the file laid: nothing else can hold its lock.
  append_laid(fs, "NEW", "y\r\n");
  EXPECT_EQ(read_through(fs, "NEW"), "x\r\ny\r\n");
  const std::vector<Preview> changes = fs.take_changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].action, Preview::kCreate);
  EXPECT_EQ(changes[0].after, "x\r\ny\r\n");
  // Taken, the laid files go: the names are the directory's again.
  EXPECT_TRUE(DirSnapshot::take(fs).names().empty());
  EXPECT_EQ(files.changes_made, 0);
  EXPECT_EQ(files.open_handles(), 0);
}

TEST_F(PreviewFsTest, ARemovalIsLaidOverAndTheFileStays) {
  files.put("OLD", "settings\r\n");
  files.put("KEEP", "k");
  std::string err;
  ASSERT_TRUE(fs.remove("OLD", &err)) << err;
  EXPECT_TRUE(files.has("OLD"));
  EXPECT_EQ(fs.stat("OLD").kind, FileKind::kMissing);
  EXPECT_EQ(DirSnapshot::take(fs).names(), std::vector<std::string>{"KEEP"});
  EXPECT_LT(fs.open("OLD", OpenMode::kRead, 0, &err), 0);
  EXPECT_FALSE(fs.remove("OLD", &err));
  const std::vector<Preview> changes = fs.take_changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].action, Preview::kRemove);
  EXPECT_EQ(changes[0].before, "settings\r\n");
  EXPECT_EQ(files.changes_made, 0);
}

TEST_F(PreviewFsTest, RefusesEveryWrite) {
  files.put("A", "a");
  std::string err;
  EXPECT_LT(fs.open("B", OpenMode::kCreateExclusive, 0644, &err), 0);
  EXPECT_EQ(err, kDryRunWritesNothing);
  const int h = fs.open("A", OpenMode::kWriteExisting, 0, &err);
  ASSERT_GE(h, 0) << err;
  EXPECT_EQ(fs.write_at(h, 0, "b", 1, &err), -1);
  EXPECT_FALSE(fs.truncate(h, 0, &err));
  EXPECT_FALSE(fs.change_owner(h, 1, 1, &err));
  EXPECT_TRUE(fs.close(h, &err)) << err;
  EXPECT_FALSE(fs.change_dir("sub", &err));
  EXPECT_EQ(fs.become(Identity{1, 1, ""}, &err), SwitchResult::kFailed);
  // A file the run would make stays unmade, under a run's own open too.
  LockedFile f(fs);
  EXPECT_FALSE(f.open("C", &err));
  EXPECT_EQ(files.names(), std::vector<std::string>{"A"});
  EXPECT_EQ(files.data("A"), "a");
  EXPECT_EQ(files.changes_made, 0);
  EXPECT_TRUE(fs.take_changes().empty());
}

TEST_F(PreviewFsTest, AFileThatEndsAsItBeganIsNoChange) {
  files.put("A", "a");
  fs.lay({Preview{"A", Preview::kChange, "a", "b"},
          Preview{"A", Preview::kChange, "b", "a"},
          Preview{"N", Preview::kCreate, "", "n"},
          Preview{"N", Preview::kRemove, "n", ""}});
  EXPECT_EQ(fs.stat("N").kind, FileKind::kMissing);
  EXPECT_TRUE(fs.take_changes().empty());
}

// The empty file a run's start-up makes for a missing record: there for
// the steps after, and a change of its own.
TEST_F(PreviewFsTest, LaysTheEmptyFileARunMakes) {
  std::string err;
  ASSERT_TRUE(fs.lay_empty_file("REC", &err)) << err;
  EXPECT_FALSE(fs.lay_empty_file("REC", &err));
  EXPECT_EQ(fs.stat("REC").kind, FileKind::kRegular);
  EXPECT_EQ(read_through(fs, "REC"), "");
  EXPECT_FALSE(files.has("REC"));
  const std::vector<Preview> changes = fs.take_changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].action, Preview::kCreate);
  EXPECT_EQ(changes[0].after, "");
}

// A commit could not make its rollback file where another program's file
// has its name: the dry run's operation fails as the commit would.
TEST_F(PreviewFsTest, ARollbackFileNotOursKeepsTheOperationFromEnding) {
  files.put("A", "a");
  files.put("OP.rollback", "not one", 0600);
  Operation op(fs, "OP.rollback");
  std::string err, failed;
  LockedFile* f = op.hold("A", &err);
  ASSERT_NE(f, nullptr) << err;
  ASSERT_TRUE(f->append("b", &err)) << err;
  EXPECT_FALSE(fs.take(op, "OP.rollback", &failed, &err));
  EXPECT_EQ(failed, "A");
  EXPECT_EQ(err, "OP.rollback was left as it is: it is not a rollback file");
  EXPECT_TRUE(fs.take_changes().empty());
}

// The lock of a laid file that is there is the file's own: another
// program's lock holds a dry run's operation off as it holds a run's.
TEST_F(PreviewFsTest, TheLockOfAFileThatIsThereIsItsOwn) {
  files.put("A", "a");
  append_laid(fs, "A", "b");
  files.hold_lock("A");
  Operation op(fs, "OP.rollback");
  std::string err;
  EXPECT_EQ(op.hold("A", &err), nullptr);
  EXPECT_EQ(err, kInUse);
  files.release_lock("A");
}

// A file reached through a link is laid at the link's target, as the
// operation held it.
TEST_F(PreviewFsTest, AFileThroughALinkIsLaidAtItsTarget) {
  files.put("real", "r\r\n");
  files.symlink("LINK", "real");
  append_laid(fs, "LINK", "s\r\n");
  EXPECT_EQ(read_through(fs, "LINK"), "r\r\ns\r\n");
  EXPECT_EQ(read_through(fs, "real"), "r\r\ns\r\n");
  EXPECT_EQ(fs.stat("LINK").size, 6);
  const std::vector<Preview> changes = fs.take_changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].file, "real");
  EXPECT_EQ(files.data("real"), "r\r\n");
}

}  // namespace
}  // namespace tkcfg
