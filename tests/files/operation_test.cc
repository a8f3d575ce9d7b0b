// One operation over several files: the rollback file before any of them
// changes, a file made only after it, every file put back when one fails,
// and the look at what it would do.
#include "files/operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_fs.h"

namespace tkcfg {
namespace {

using Op = FakeFileSystem::Op;

// Stages an append of `text` to `name` and a replacement of `other`'s
// content by `content` in `op`.
void stage_two(Operation& op, const std::string& text,
               const std::string& content) {
  std::string err;
  LockedFile* a = op.hold("A", &err);
  ASSERT_NE(a, nullptr) << err;
  ASSERT_TRUE(a->append(text, &err)) << err;
  LockedFile* b = op.hold("B", &err);
  ASSERT_NE(b, nullptr) << err;
  ASSERT_TRUE(b->replace(content, &err)) << err;
}

// Where in the log a call that begins with `call` comes first.
size_t first(const FakeFileSystem& fs, const std::string& call) {
  const auto it =
      std::find_if(fs.log.begin(), fs.log.end(),
                   [&](const std::string& l) { return l.rfind(call, 0) == 0; });
  return static_cast<size_t>(it - fs.log.begin());
}

TEST(Operation, OneRollbackFileBeforeAnyFileChangesAndNoneAfter) {
  FakeFileSystem fs;
  fs.put("A", "a\r\n");
  fs.put("B", "old b\r\n");
  {
    Operation op(fs, "OP.rollback");
    stage_two(op, "more\r\n", "new b\r\n");
    EXPECT_EQ(fs.data("A"), "a\r\n");  // staged, not made
    std::string failed, err;
    ASSERT_TRUE(op.commit(&failed, &err)) << err;
  }
  EXPECT_EQ(fs.data("A"), "a\r\nmore\r\n");
  EXPECT_EQ(fs.data("B"), "new b\r\n");
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_LT(first(fs, "sync_dir"), first(fs, "write A"));
  EXPECT_LT(first(fs, "sync_dir"), first(fs, "write B"));
  EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "open OP.rollback new"),
            1);
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST(Operation, AFileItMakesIsMadeOnlyAfterTheRollbackFileIsWhole) {
  FakeFileSystem fs;
  fs.put("B", "old b\r\n");
  Operation op(fs, "OP.rollback");
  stage_two(op, "first line\r\n", "new b\r\n");
  EXPECT_FALSE(fs.has("A"));
  std::string failed, err;
  ASSERT_TRUE(op.commit(&failed, &err)) << err;
  EXPECT_EQ(fs.data("A"), "first line\r\n");
  EXPECT_LT(first(fs, "sync OP.rollback"), first(fs, "open A new"));
}

TEST(Operation, AWriteThatFailsPutsEveryFileBack) {
  FakeFileSystem fs;
  fs.put("B", "old b\r\n");
  fs.fail(Op::kWrite, 1, "Input/output error", "B");
  Operation op(fs, "OP.rollback");
  stage_two(op, "first line\r\n", "new b\r\n");
  std::string failed, err;
  EXPECT_FALSE(op.commit(&failed, &err));
  EXPECT_EQ(failed, "B");
  EXPECT_EQ(err, "Input/output error");
  // The file it made goes again; the other is as it was.
  EXPECT_EQ(fs.names(), std::vector<std::string>{"B"});
  EXPECT_EQ(fs.data("B"), "old b\r\n");
}

TEST(Operation, AFileIsChangedOnceInAnOperation) {
  FakeFileSystem fs;
  fs.put("A", "a\r\n");
  Operation op(fs, "OP.rollback");
  std::string err;
  LockedFile* a = op.hold("A", &err);
  ASSERT_TRUE(a->append("1\r\n", &err)) << err;
  EXPECT_EQ(op.hold("A", &err), a);
  EXPECT_FALSE(a->append("2\r\n", &err));
  EXPECT_EQ(err, "A is changed twice in one operation");
}

TEST(Operation, APreviewShowsEachFileBeforeAndAfterAndChangesNothing) {
  FakeFileSystem fs;
  fs.put("B", "head\r\nold b\r\n");
  fs.put("C", "gone\r\n");
  Operation op(fs, "OP.rollback");
  std::string err;
  LockedFile* a = op.hold("A", &err);
  ASSERT_TRUE(a->append("new\r\n", &err)) << err;
  LockedFile* b = op.hold("B", &err);
  ASSERT_TRUE(b->overwrite_start("HEAD", &err)) << err;
  LockedFile* c = op.hold("C", &err);
  ASSERT_TRUE(c->remove_at_commit(&err)) << err;
  const size_t calls = fs.log.size();
  std::vector<Operation::Preview> seen;
  ASSERT_TRUE(op.preview(&seen, &err)) << err;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].action, Operation::Preview::kCreate);
  EXPECT_EQ(seen[0].before, "");
  EXPECT_EQ(seen[0].after, "new\r\n");
  EXPECT_EQ(seen[1].action, Operation::Preview::kChange);
  EXPECT_EQ(seen[1].before, "head\r\nold b\r\n");
  EXPECT_EQ(seen[1].after, "HEAD\r\nold b\r\n");
  EXPECT_EQ(seen[2].action, Operation::Preview::kRemove);
  EXPECT_EQ(seen[2].before, "gone\r\n");
  for (size_t i = calls; i < fs.log.size(); ++i)
    EXPECT_EQ(fs.log[i].rfind("read", 0), 0u) << fs.log[i];
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"B", "C"}));
}

}  // namespace
}  // namespace tkcfg
