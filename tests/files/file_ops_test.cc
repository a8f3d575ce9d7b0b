#include "files/file_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "support/fake_fs.h"

namespace tkcfg {
namespace {

using Op = FakeFileSystem::Op;

// The name dos_name finds, or its error.
std::string found(FileSystem& fs, const char* name) {
  std::string out, err;
  return dos_name(fs, name, &out, &err) ? out : "error: " + err;
}

TEST(DosName, MatchesWithoutRegardToCase) {
  FakeFileSystem fs;
  fs.put("bar.txt", "");
  EXPECT_EQ(found(fs, "BAR.TXT"), "bar.txt");
  EXPECT_EQ(found(fs, "LOGNOW.TXT"), "LOGNOW.TXT");
}

TEST(DosName, PrefersTheExactSpelling) {
  FakeFileSystem fs;
  fs.put("Bar.txt", "");
  fs.put("BAR.TXT", "");
  fs.put("bar.txt", "");
  EXPECT_EQ(found(fs, "BAR.TXT"), "BAR.TXT");
  EXPECT_EQ(found(fs, "bAR.TXT"), "BAR.TXT");  // first in name order
}

TEST(DosName, UnlistableDirectoryNeverGuesses) {
  FakeFileSystem fs;
  fs.put("bar.txt", "");
  fs.put("LOGNOW.TXT", "");
  fs.fail(Op::kList, 1, "Permission denied");
  EXPECT_EQ(found(fs, "BAR.TXT"),
            "error: cannot list the directory: Permission denied");
  fs.fail(Op::kList, 1, "Permission denied");
  EXPECT_EQ(found(fs, "LOGNOW.TXT"), "LOGNOW.TXT");  // that exact name is there
}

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
  EXPECT_EQ(read_file(fs, "F", 0, &data, &err), ReadStatus::kOk);
  EXPECT_EQ(data.size(), 40000u);
  EXPECT_EQ(read_file(fs, "F", 1024, &data, &err), ReadStatus::kOk);
  EXPECT_EQ(data.size(), 1024u);
  EXPECT_EQ(read_file(fs, "NONE", 0, &data, &err), ReadStatus::kMissing);
  EXPECT_EQ(read_file(fs, "D", 0, &data, &err), ReadStatus::kError);
  EXPECT_EQ(err, "Is a directory");
  fs.fail(Op::kRead, 2, "Input/output error");
  EXPECT_EQ(read_file(fs, "F", 0, &data, &err), ReadStatus::kError);
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST(ReplaceFile, ReplacesKeepingModeAndLeavesNoTemporary) {
  FakeFileSystem fs;
  fs.put("F", "old", 0640);
  fs.nodes["F"].uid = 1000;
  fs.nodes["F"].gid = 100;
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "new");
  EXPECT_EQ(fs.nodes["F"].mode, 0640u);
  EXPECT_EQ(fs.nodes["F"].uid, 1000u);
  EXPECT_EQ(fs.nodes["F"].gid, 100u);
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
  EXPECT_EQ(fs.nodes["F"].link, "real");
  EXPECT_EQ(fs.nodes["real"].data, "new");
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"F", "real"}));
}

TEST(ReplaceFile, StaleTemporaryFilesOfItsOwnNamingAreRemoved) {
  FakeFileSystem fs;
  fs.put("F", "old");
  fs.put(".F.tkcfg-0", "left by a killed run");
  fs.put(".F.tkcfg-17", "left by a killed run");
  fs.put(".F.tkcfg-x", "not ours");
  fs.put(".G.tkcfg-0", "another file's");
  fs.put("F.tkcfg-1", "not ours");
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "new");
  EXPECT_EQ(fs.names(), (std::vector<std::string>{".F.tkcfg-x", ".G.tkcfg-0",
                                                  "F", "F.tkcfg-1"}));
}

TEST(ReplaceFile, NameSearchGoesOnPastAnyNumberOfTakenNames) {
  FakeFileSystem fs;
  fs.put("F", "old");
  // Names that no removal can clear: directories of the temporary naming.
  for (int i = 0; i < 150; ++i) fs.mkdir(".F.tkcfg-" + std::to_string(i));
  std::string err;
  ASSERT_TRUE(replace_file(fs, "F", "new", &err)) << err;
  EXPECT_EQ(fs.data("F"), "new");
  EXPECT_NE(std::find(fs.log.begin(), fs.log.end(), "rename .F.tkcfg-150 F"),
            fs.log.end());
}

struct Fault {
  const char* name;
  Op op;
  int nth;
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name << " (call " << f.nth << " of its kind fails)";
}

class ReplaceFileFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ReplaceFileFault, OldFileStaysWhole) {
  FakeFileSystem fs;
  fs.put("F", "old content", 0600);
  fs.fail(GetParam().op, GetParam().nth, "Input/output error");
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new content that is longer", &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(fs.data("F"), "old content");
  EXPECT_EQ(fs.nodes["F"].mode, 0600u);
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
  EXPECT_EQ(fs.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ReplaceFileFault,
                         ::testing::Values(Fault{"open", Op::kOpen, 1},
                                           Fault{"write", Op::kWrite, 1},
                                           Fault{"sync", Op::kSync, 1},
                                           Fault{"close", Op::kClose, 1},
                                           Fault{"rename", Op::kRename, 1}),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(ReplaceFile, DiskFullLeavesOldFile) {
  FakeFileSystem fs;
  fs.put("F", "old");
  fs.space_left = 5;
  std::string err;
  EXPECT_FALSE(replace_file(fs, "F", "new content", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("F"), "old");
  EXPECT_EQ(fs.names(), std::vector<std::string>{"F"});
}

class AppendFault : public ::testing::TestWithParam<Fault> {};

TEST_P(AppendFault, FileIsPutBack) {
  for (const std::string& before :
       {std::string("A\r\n"), std::string("A\r\n\x1a")}) {
    FakeFileSystem fs;
    fs.put("F", before);
    fs.fail(GetParam().op, GetParam().nth);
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
                                           Fault{"write", Op::kWrite, 1}),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

TEST(AppendText, ShortWriteThenFullDiskIsCutBack) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n\x1a");
  fs.space_left = 2;
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "XYZ\r\n", &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("F"), "A\r\n\x1a");
}

TEST(AppendText, FailureOnNewFileRemovesIt) {
  FakeFileSystem fs;
  fs.fail(Op::kWrite);
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_FALSE(fs.has("F"));
}

TEST(AppendText, FailureThroughDanglingLinkKeepsTheLink) {
  FakeFileSystem fs;
  fs.symlink("F", "target");
  fs.fail(Op::kWrite);
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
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

TEST(AppendText, CloseFailureIsReported) {
  FakeFileSystem fs;
  fs.put("F", "A\r\n");
  fs.fail(Op::kClose);
  std::string err;
  EXPECT_FALSE(append_text(fs, "F", "X\r\n", &err));
  EXPECT_EQ(err, "Input/output error");
}

TEST(CreateEmpty, LeavesExistingFileAlone) {
  FakeFileSystem fs;
  fs.put("F", "data");
  std::string err;
  EXPECT_TRUE(create_empty(fs, "F", &err));
  EXPECT_EQ(fs.data("F"), "data");
  EXPECT_TRUE(create_empty(fs, "G", &err));
  EXPECT_EQ(fs.data("G"), "");
}

}  // namespace
}  // namespace tkcfg
