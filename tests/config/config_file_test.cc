/*
 * Checks how the 423-byte settings record gets from TKL-CFG.DAT into a configrec and back, on a
 * fake file system and a fake console. find_config fills the record from the file, or with
 * creation values when the file is missing, empty or unreadable, and tells the operator where
 * needed; save_config writes it back. A baseline taken by load_record lets a save see that nothing
 * changed; the other tests pass null for it. Results are compared as byte images, so each byte of
 * the record counts.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/hostfiles_test_util.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::creation_image;
using test::creation_record;
using test::image_of;
using test::pattern;

using Op = FakeFileSystem::Op;

// GoogleTest builds a new fixture for each test, so no file, output or record carries over. The
// console has to stay declared before the Term, which is constructed from it.
struct ConfigFixture : ::testing::Test {
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;
  configrec config{};
  std::string err;
};

// The new file stays empty: the creation values are only in memory until a save writes them.
TEST_F(ConfigFixture, MissingFileIsCreatedEmptyWithMessage) {
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(
      con.out,
      "Config File Not Found! Creating.... (TKL-CFG.DAT) Finished!! \r\n");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
  EXPECT_EQ(image_of(config), creation_image());
}

TEST_F(ConfigFixture, EmptyFileGetsCreationValuesSilently) {
  fs.put("TKL-CFG.DAT", "");
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(con.out, "");
  EXPECT_EQ(image_of(config), creation_image());
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
}

// The pattern is no meaningful record, so this also shows that loading neither checks nor adjusts
// a value.
TEST_F(ConfigFixture, FullRecordIsLoadedByteForByte) {
  fs.put("TKL-CFG.DAT", pattern(423));
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(image_of(config), pattern(423));
  EXPECT_EQ(con.out, "");
}

// The first 100 bytes come from the file and the other 323 are zero, 423 in all. A short file is
// not filled up with creation values.
TEST_F(ConfigFixture, ShortFileReplacesLeadingBytes) {
  fs.put("TKL-CFG.DAT", pattern(100));
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(image_of(config), pattern(100) + std::string(323, '\0'));
}

// The name is matched without regard to case, and the save goes to the file found, so no second
// file in capitals appears beside it.
TEST_F(ConfigFixture, LowerCaseNameIsTheRecordFile) {
  fs.put("tkl-cfg.dat", pattern(423));
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(image_of(config), pattern(423));
  ASSERT_TRUE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(fs.names(), std::vector<std::string>{"tkl-cfg.dat"});
}

std::string unreadable_message(const std::string& reason) {
  return "\x1b[0;31mCould not read TKL-CFG.DAT: " + reason +
         "\r\n\x1b[0;31mThe settings of this run will not be saved.\r\n" +
         test::kPause;
}

TEST_F(ConfigFixture, UnreadableFileIsNotTouchedAndSaveFails) {
  fs.put("TKL-CFG.DAT", pattern(423));
  fs.fail(Op::kRead);
  con.keys = " ";
  EXPECT_FALSE(find_config(t, fs, &config, nullptr, &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(con.out, unreadable_message("Input/output error"));
  EXPECT_EQ(con.next, 1u);  // the pause took its key
  EXPECT_EQ(image_of(config), creation_image());
  // Saving reads the file too, so a failing read stops it before anything is written and the
  // stored bytes survive.
  fs.fail(Op::kRead);
  EXPECT_FALSE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), pattern(423));
}

// A record file that is there but is no readable file: the operator is told
// at once, nothing is created or written, and the run has creation values.
TEST_F(ConfigFixture, RecordThatIsNoFileIsReportedAtStartUp) {
  struct Case {
    const char* name;
    FileKind kind;
    const char* reason;
  };
  for (const Case& c :
       {Case{"directory", FileKind::kDirectory, "Is a directory"},
        Case{"fifo", FileKind::kOther, "Not a regular file"}}) {
    FakeFileSystem files;
    FakeConsole screen(" ");
    Term term{screen};
    // The node is set up directly, as this gives the name a kind other than a plain file.
    files.nodes["TKL-CFG.DAT"].kind = c.kind;
    configrec record{};
    EXPECT_FALSE(find_config(term, files, &record, nullptr, &err)) << c.name;
    EXPECT_EQ(err, c.reason) << c.name;
    EXPECT_EQ(screen.out, unreadable_message(c.reason)) << c.name;
    EXPECT_EQ(image_of(record), creation_image()) << c.name;
    EXPECT_EQ(files.names(), std::vector<std::string>{"TKL-CFG.DAT"});
    EXPECT_EQ(files.nodes["TKL-CFG.DAT"].kind, c.kind) << c.name;
  }
}

TEST_F(ConfigFixture, SaveCreatesMissingFile) {
  config = creation_record();
  ASSERT_TRUE(save_config(fs, config, nullptr, &err)) << err;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(config));
}

// Nothing changed: a record file still there whole is left alone unread,
// but one that went away or was cut short meanwhile is made whole again.
TEST_F(ConfigFixture, UnchangedRecordIsWrittenOnlyWhenTheFileLostIt) {
  const std::string stored = image_of(creation_record());
  for (const char* meanwhile : {"nothing", "removed", "cut short"}) {
    FakeFileSystem files;
    files.put("tkl-cfg.dat", stored);
    RecordBaseline loaded;
    // Loading fills both the record and its baseline. The record is not altered afterwards, so the
    // save below has no change of its own to write.
    ASSERT_EQ(load_record(files, &config, &loaded, &err), ReadStatus::kOk);
    if (std::string(meanwhile) == "removed") {
      ASSERT_TRUE(files.remove("tkl-cfg.dat", &err));
    }
    if (std::string(meanwhile) == "cut short") files.put("tkl-cfg.dat", "x");
    // Clears the traces of the set-up, so that the log holds only what the save does.
    files.log.clear();
    ASSERT_TRUE(save_config(files, config, &loaded, &err)) << err;
    // In the cut short case the file is the single byte "x". It keeps byte 0, and bytes 1 to 422
    // come from the record. A removed file comes back whole, under the name in capitals.
    const bool removed = std::string(meanwhile) == "removed";
    // What another program left stands where it reaches; the record
    // fills the rest.
    const std::string whole =
        std::string(meanwhile) == "cut short" ? "x" + stored.substr(1) : stored;
    EXPECT_EQ(files.data(removed ? "TKL-CFG.DAT" : "tkl-cfg.dat"), whole)
        << meanwhile;
    if (std::string(meanwhile) == "nothing") {
      EXPECT_EQ(files.log, std::vector<std::string>{}) << meanwhile;
    }
  }
}

// The record replaces the first 423 of 500 bytes; the 77 after them are kept.
TEST_F(ConfigFixture, SaveKeepsTailOfLongerFile) {
  fs.put("TKL-CFG.DAT", pattern(500));
  config = creation_record();
  ASSERT_TRUE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(fs.data("TKL-CFG.DAT"),
            image_of(config) + pattern(500).substr(423));
}

TEST_F(ConfigFixture, SaveFailureLeavesOldRecord) {
  // A short file must grow, and the disk has room for part of it only.
  fs.put("TKL-CFG.DAT", pattern(100));
  // Growing from 100 to 423 bytes takes 323 more, and only 100 fit. The old bytes must survive,
  // and the list of names shows that no partly written file stays behind.
  fs.space_left = 100;
  config = creation_record();
  EXPECT_FALSE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), pattern(100));
  EXPECT_EQ(fs.names(), std::vector<std::string>{"TKL-CFG.DAT"});
}

TEST_F(ConfigFixture, SaveOnAFullDiskWritesInPlace) {
  fs.put("TKL-CFG.DAT", pattern(423) + "tail");
  // The id tells the same file written over from a new one put in its place under the same name.
  const uint64_t id = fs.nodes["TKL-CFG.DAT"].id;
  // With no room at all a second copy cannot be written, but putting 423 bytes over the first 423
  // of 427 needs no more space, so the save still succeeds.
  fs.space_left = 0;
  config = creation_record();
  ASSERT_TRUE(save_config(fs, config, nullptr, &err)) << err;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(config) + "tail");
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].id, id);
}

}  // namespace
}  // namespace tkcfg
