/*
 * Runs find_config, save_config and read_in_cfg against an in-memory file system and a fake
 * console, then checks the record in memory, the bytes on disk and the text shown. A test puts
 * files in place, may arm a failure or limit the free space, and often compares the whole 423-byte
 * image, so a stray change to an unrelated field fails too.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include "config/legacy.h"
#include "fake_console.h"
#include "fake_fs.h"
#include "test_util.h"

namespace tkcfg {
namespace {

using test::creation_record;
using test::image_of;

using Op = FakeFileSystem::Op;


// Byte i is (i * 7 + 3) & 0xFF, so the data starts 3, 10, 17 and takes 256 different values before
// it repeats. A shorter pattern is a prefix of a longer one.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}


// con must stay declared before t, which is constructed from it. config starts as all zeros, and
// NoLegacyFileChangesNothing relies on that.
struct ConfigFixture : ::testing::Test {
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;
  configrec config{};
  std::string err;
};

TEST_F(ConfigFixture, MissingFileIsCreatedEmptyWithMessage) {
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(con.out,
            "Config File Not Found! Creating.... (TKL-CFG.DAT) Finished!! \r\n");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
  EXPECT_EQ(image_of(config), image_of(creation_record()));
}

TEST_F(ConfigFixture, EmptyFileGetsCreationValuesSilently) {
  fs.put("TKL-CFG.DAT", "");
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(con.out, "");
  EXPECT_EQ(image_of(config), image_of(creation_record()));
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), "");
}

TEST_F(ConfigFixture, FullRecordIsLoadedByteForByte) {
  fs.put("TKL-CFG.DAT", pattern(423));
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(image_of(config), pattern(423));
  EXPECT_EQ(con.out, "");
}

TEST_F(ConfigFixture, ShortFileReplacesLeadingBytes) {
  fs.put("TKL-CFG.DAT", pattern(100));
  find_config(t, fs, &config, nullptr, &err);
  // 100 bytes from the file and 323 more make the 423 of a record. The rest must be zero, as it
  // was in config before the call.
  EXPECT_EQ(image_of(config), pattern(100) + std::string(323, '\0'));
}

TEST_F(ConfigFixture, LowerCaseNameIsTheRecordFile) {
  fs.put("tkl-cfg.dat", pattern(423));
  find_config(t, fs, &config, nullptr, &err);
  EXPECT_EQ(image_of(config), pattern(423));
  ASSERT_TRUE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(fs.names(), std::vector<std::string>{"tkl-cfg.dat"});
}

TEST_F(ConfigFixture, UnreadableFileIsNotTouchedAndSaveFails) {
  fs.put("TKL-CFG.DAT", pattern(423));
  fs.fail(Op::kRead);
  EXPECT_FALSE(find_config(t, fs, &config, nullptr, &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(con.out,
            "Config File Not Found! Creating.... (TKL-CFG.DAT) Finished!! \r\n");
  EXPECT_EQ(image_of(config), image_of(creation_record()));
  // Armed again for the save, which reads the existing file first and must give up when it can't,
  // leaving the record alone.
  fs.fail(Op::kRead);
  EXPECT_FALSE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(err, "Input/output error");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), pattern(423));
}

TEST_F(ConfigFixture, SaveCreatesMissingFile) {
  config = creation_record();
  ASSERT_TRUE(save_config(fs, config, nullptr, &err)) << err;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(config));
}

TEST_F(ConfigFixture, SaveKeepsTailOfLongerFile) {
  fs.put("TKL-CFG.DAT", pattern(500));
  config = creation_record();
  ASSERT_TRUE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(config) + pattern(500).substr(423));
}

TEST_F(ConfigFixture, SaveFailureLeavesOldRecord) {
  // A short file must grow, and the disk has room for part of it only.
  fs.put("TKL-CFG.DAT", pattern(100));
  fs.space_left = 100;
  config = creation_record();
  EXPECT_FALSE(save_config(fs, config, nullptr, &err));
  EXPECT_EQ(err, "No space left on device");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), pattern(100));
  EXPECT_EQ(fs.names(), std::vector<std::string>{"TKL-CFG.DAT"});
}

TEST_F(ConfigFixture, SaveOnAFullDiskWritesInPlace) {
  fs.put("TKL-CFG.DAT", pattern(423) + "tail");
  // The id tells a file overwritten in place from a new one under the same name. With no free
  // space a second copy can't be made, but the 423 bytes fit inside the 427 already there.
  const uint64_t id = fs.nodes["TKL-CFG.DAT"].id;
  fs.space_left = 0;
  config = creation_record();
  ASSERT_TRUE(save_config(fs, config, nullptr, &err)) << err;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(config) + "tail");
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].id, id);
}

// The legacy file of the usual shape: 14 lines, CR LF each.
std::string legacy_file(const std::string& last_end = "\r\n") {
  return "1\r\nx\r\n1\r\nC:\\LORD\\\r\nx\r\nx\r\nx\r\nC:\\LORD\\VOVIVI\\\r\n"
         "x\r\nx\r\n3\r\n2\r\n5\r\n20000" + last_end;
}

TEST_F(ConfigFixture, LegacyImportWithoutStoredRecord) {
  fs.put("VOVIVI.CFG", legacy_file());
  EXPECT_EQ(read_in_cfg(t, fs, kLegacyFileName, &config), 0);
  configrec expected{};
  expected.added = 1;
  expected.add_path = 1;
  set_field_text(expected.lord_dir, "C:\\LORD\\");
  set_field_text(expected.tk_dir, "C:\\LORD\\VOVIVI\\");
  expected.old_man_game = 3;
  expected.arena_o_power = 2;
  expected.interest = 5;
  expected.fairy_cost = 20000;
  // With no stored record, the fields the legacy file lacks are zero, apart from under_pass, which
  // gets this text.
  set_field_text(expected.under_pass, "Silver Ravens");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  EXPECT_FALSE(fs.has("VOVIVI.CFG"));
  EXPECT_EQ(con.out, "");
  // The start-up then loads what the import stored.
  configrec loaded{};
  find_config(t, fs, &loaded, nullptr, &err);
  EXPECT_EQ(image_of(loaded), image_of(expected));
}

TEST_F(ConfigFixture, LegacyImportDropsUnterminatedLastLine) {
  fs.put("vovivi.cfg", legacy_file(""));
  read_in_cfg(t, fs, kLegacyFileName, &config);
  // The 14th line without its CR LF counts as absent, so fairy_cost is 0 and not 20000, while the
  // 13th still gives 5.
  EXPECT_EQ(config.fairy_cost, 0);
  EXPECT_EQ(config.interest, 5);
  EXPECT_FALSE(fs.has("vovivi.cfg"));
}

TEST_F(ConfigFixture, LegacyImportKeepsStoredFields) {
  configrec stored = creation_record();
  stored.hp_cost = 111;
  stored.rob_cost = 222;
  stored.day = 9;
  stored.res2[5] = 'r';
  set_field_text(stored.under_pass, "SECRET");
  fs.put("TKL-CFG.DAT", image_of(stored) + "tail");
  fs.put("VOVIVI.CFG", legacy_file());
  read_in_cfg(t, fs, kLegacyFileName, &config);

  // What the import doesn't set must come out as stored, down to the byte in res2 and the tail
  // past the record. The directories aren't set here, so they must equal what creation_record()
  // gave.
  configrec expected = stored;
  expected.added = 1;
  expected.add_path = 1;
  expected.old_man_game = 3;
  expected.arena_o_power = 2;
  expected.interest = 5;
  expected.fairy_cost = 20000;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected) + "tail");
}

TEST_F(ConfigFixture, LegacyNumbersAndLongDirectories) {
  std::string longdir(100, 'D');
  fs.put("VOVIVI.CFG", " 12ab\r\n\r\nabc\r\n" + longdir + "\r\n\r\n\r\n\r\n" +
                           longdir + "\r\n\r\n\r\n70000\r\n-1\r\n\r\n"
                           "4294967295\r\n");
  read_in_cfg(t, fs, kLegacyFileName, &config);
  // The leading blank is skipped and reading stops at the first character that is no digit, so
  // 12ab gives 12, while abc and an empty line give 0.
  EXPECT_EQ(config.added, 12);
  EXPECT_EQ(config.add_path, 0);
  EXPECT_EQ(field_text(config.lord_dir), std::string(80, 'D'));
  EXPECT_EQ(field_text(config.tk_dir), std::string(80, 'D'));
  // Only the low 16 bits are kept: 70000 - 65536 = 4464. Likewise 4294967295 has all its bits set,
  // which fairy_cost reads as -1.
  EXPECT_EQ(config.old_man_game, 4464);
  EXPECT_EQ(config.arena_o_power, -1);
  EXPECT_EQ(config.interest, 0);
  EXPECT_EQ(config.fairy_cost, -1);
}

TEST_F(ConfigFixture, NoLegacyFileChangesNothing) {
  EXPECT_EQ(read_in_cfg(t, fs, kLegacyFileName, &config), -1);
  EXPECT_TRUE(fs.names().empty());
  EXPECT_EQ(image_of(config), std::string(423, '\0'));
}

TEST_F(ConfigFixture, LegacyDeleteFailureIsReported) {
  fs.put("VOVIVI.CFG", legacy_file());
  fs.fail(Op::kRemove, 1, "Operation not permitted");
  con.keys = " ";
  read_in_cfg(t, fs, kLegacyFileName, &config);
  // A red message, then a green prompt whose six characters are wiped by six groups of backspace,
  // space, backspace.
  EXPECT_EQ(con.out,
            "\x1b[0;31mCould not delete VOVIVI.CFG: Operation not permitted\r\n"
            "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b");
  EXPECT_TRUE(fs.has("VOVIVI.CFG"));
  // The record is stored before the delete is tried, so a failed delete leaves both files.
  EXPECT_TRUE(fs.has("TKL-CFG.DAT"));
}

TEST_F(ConfigFixture, LegacyImportWaitsForAnUnreadableRecord) {
  fs.put("TKL-CFG.DAT", pattern(423));
  fs.put("VOVIVI.CFG", legacy_file());
  // The failure is tied to the record's name, so the legacy file stays readable. Importing without
  // the stored fields would lose them, so both files must stay as they are.
  fs.fail(Op::kRead, 1, "Input/output error", "TKL-CFG.DAT");
  con.keys = " ";
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(con.out,
            "\x1b[0;31mCould not read TKL-CFG.DAT: Input/output error\r\n"
            "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), pattern(423));
  EXPECT_EQ(fs.data("VOVIVI.CFG"), legacy_file());
}

TEST_F(ConfigFixture, LegacySaveFailureKeepsLegacyFile) {
  fs.put("VOVIVI.CFG", legacy_file());
  fs.space_left = 0;
  con.keys = " ";
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(con.out,
            "\x1b[0;31mCould not write TKL-CFG.DAT: No space left on device\r\n"
            "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b");
  // While the record is unsaved, the legacy file is the only copy of these settings and must not
  // be deleted.
  EXPECT_EQ(fs.names(), std::vector<std::string>{"VOVIVI.CFG"});
}

}  // namespace
}  // namespace tkcfg
