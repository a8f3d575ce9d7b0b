// Taking over an old VOVIVI.CFG at start-up: which lines go where, what a
// stored record keeps, and every failure on the way.
#include "config/legacy.h"

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::creation_record;
using test::image_of;
using test::pattern;

using Op = FakeFileSystem::Op;

// Runs read_in_cfg() against an in-memory file system and console, then compares whole record
// images, the names left in the directory and the exact bytes shown. A test first puts a legacy
// file, and at times a stored TKL-CFG.DAT, then sets faults before the call, because a fault
// counts calls from the moment it is set. The helpers build the usual file and the record expected
// from it. Success leaves the record stored and the legacy file gone. The failure tests expect
// both to be as they were before.
struct LegacyImport : ::testing::Test {
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;
  configrec config{};
  std::string err;
};

// The legacy file of the usual shape: 14 lines, CR LF each.
std::string legacy_file(const std::string& last_end = "\r\n") {
  return "1\r\nx\r\n1\r\nC:\\LORD\\\r\nx\r\nx\r\nx\r\nC:\\LORD\\VOVIVI\\\r\n"
         "x\r\nx\r\n3\r\n2\r\n5\r\n20000" +
         last_end;
}

// The fields the usual legacy file sets.
void apply_usual_import(configrec* c) {
  // Sets only the eight imported fields and leaves the rest alone, so it serves for a zeroed
  // record as well as for one already stored.
  c->added = 1;
  c->add_path = 1;
  set_field_text(c->lord_dir, "C:\\LORD\\");
  set_field_text(c->tk_dir, "C:\\LORD\\VOVIVI\\");
  c->old_man_game = 3;
  c->arena_o_power = 2;
  c->interest = 5;
  c->fairy_cost = 20000;
}

// What the usual legacy file gives when no record is stored.
configrec imported_record() {
  configrec expected{};
  apply_usual_import(&expected);
  // This text does not come from the legacy file; the import supplies it when there is no stored
  // record to keep it from.
  set_field_text(expected.under_pass, "Silver Ravens");
  return expected;
}

TEST_F(LegacyImport, LegacyImportWithoutStoredRecord) {
  fs.put("VOVIVI.CFG", legacy_file());
  read_in_cfg(t, fs, kLegacyFileName, &config);
  const configrec expected = imported_record();
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  EXPECT_FALSE(fs.has("VOVIVI.CFG"));
  EXPECT_EQ(con.out, "");
  // The start-up then loads what the import stored.
  configrec loaded{};
  find_config(t, fs, &loaded, nullptr, &err);
  EXPECT_EQ(image_of(loaded), image_of(expected));
}

// The same settings, with the line ends that DOS tools and Unix editors
// leave; `fairy_cost` is line 14, the last.
struct LineEndCase {
  const char* name;
  std::string bytes;
  int32_t fairy_cost;
};

void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << c.name << " " << ::testing::PrintToString(c.bytes);
}

class LegacyLineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LegacyLineEndTest, ImportsEveryLine) {
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  configrec config{};
  fs.put("VOVIVI.CFG", GetParam().bytes);
  read_in_cfg(t, fs, kLegacyFileName, &config);
  configrec expected = imported_record();
  // Only the last line's value differs between the cases. A line cut in the wrong place shifts the
  // later ones and shows up in the image.
  expected.fairy_cost = GetParam().fairy_cost;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected));
  EXPECT_EQ(fs.names(), std::vector<std::string>{"TKL-CFG.DAT"});
  EXPECT_EQ(con.out, "");
}

std::string with_line_ends(const std::string& crlf_text, const char* end) {
  std::string out;
  for (size_t i = 0; i < crlf_text.size(); ++i) {
    if (crlf_text.compare(i, 2, "\r\n") == 0) {
      out += end;
      // Steps over the LF; the loop's own step passes the CR.
      ++i;
    } else {
      out += crlf_text[i];
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, LegacyLineEndTest,
    ::testing::Values(
        LineEndCase{"crlf", legacy_file(), 20000},
        LineEndCase{"unterminated_last_line", legacy_file(""), 0},
        LineEndCase{"lf_only", with_line_ends(legacy_file(), "\n"), 20000},
        // Every CR ends a line, one right after another CR too.
        LineEndCase{
            "cr_cr_before_last_line",
            legacy_file().substr(0, legacy_file().size() - 9) + "\r\r20000",
            20000},
        LineEndCase{"ctrl_z_end", legacy_file() + "\x1a", 20000}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(LegacyImport, LegacyImportDropsUnterminatedLastLine) {
  // The lower-case name must be found for kLegacyFileName, and the deletion must then remove the
  // file under the spelling it really has.
  fs.put("vovivi.cfg", legacy_file(""));
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(config.fairy_cost, 0);
  EXPECT_EQ(config.interest, 5);
  EXPECT_FALSE(fs.has("vovivi.cfg"));
}

TEST_F(LegacyImport, LegacyImportKeepsStoredFields) {
  configrec stored = creation_record();
  stored.hp_cost = 111;
  stored.rob_cost = 222;
  stored.day = 9;
  stored.res2[5] = 'r';
  set_field_text(stored.under_pass, "SECRET");
  // The bytes after the record must outlive the save, so it may neither cut the file to the
  // record's size nor write it anew from the record alone.
  fs.put("TKL-CFG.DAT", image_of(stored) + "tail");
  fs.put("VOVIVI.CFG", legacy_file());
  read_in_cfg(t, fs, kLegacyFileName, &config);

  configrec expected = stored;  // its directories are the file's already
  apply_usual_import(&expected);
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), image_of(expected) + "tail");
}

TEST_F(LegacyImport, LegacyNumbersAndLongDirectories) {
  std::string longdir(100, 'D');
  fs.put("VOVIVI.CFG", " 12ab\r\n\r\nabc\r\n" + longdir + "\r\n\r\n\r\n\r\n" +
                           longdir +
                           "\r\n\r\n\r\n70000\r\n-1\r\n\r\n"
                           "4294967295\r\n");
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(config.added, 12);
  EXPECT_EQ(config.add_path, 0);
  EXPECT_EQ(field_text(config.lord_dir), std::string(80, 'D'));
  EXPECT_EQ(field_text(config.tk_dir), std::string(80, 'D'));
  EXPECT_EQ(config.old_man_game, 4464);
  EXPECT_EQ(config.arena_o_power, -1);
  EXPECT_EQ(config.interest, 0);
  EXPECT_EQ(config.fairy_cost, -1);
}

TEST_F(LegacyImport, NoLegacyFileChangesNothing) {
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_TRUE(fs.names().empty());
  EXPECT_EQ(image_of(config), std::string(423, '\0'));
}

TEST_F(LegacyImport, LegacyDeleteFailureIsReported) {
  fs.put("VOVIVI.CFG", legacy_file());
  // The fault is tied to this name so that removing other files, such as the rollback file, still
  // works.
  fs.fail(Op::kRemove, 1, "Operation not permitted", "VOVIVI.CFG");
  // Answers the <MoRE> prompt, whose six characters are then wiped by six
  // backspace-space-backspace groups.
  con.keys = " ";
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(con.out,
            "\x1b[0;31mCould not delete VOVIVI.CFG: Operation not permitted\r\n"
            "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b");
  // The record's save and the deletion are one operation: neither stands,
  // and the next start imports again.
  EXPECT_TRUE(fs.has("VOVIVI.CFG"));
  EXPECT_FALSE(fs.has("TKL-CFG.DAT"));
  EXPECT_FALSE(fs.has("TKCFG.rollback"));
}

TEST_F(LegacyImport, LegacyImportWaitsForAnUnreadableRecord) {
  fs.put("TKL-CFG.DAT", pattern(423));
  fs.put("VOVIVI.CFG", legacy_file());
  // A record that cannot be read must not pass for a missing one, or the import would write a
  // fresh record over the stored settings.
  fs.fail(Op::kRead, 1, "Input/output error", "TKL-CFG.DAT");
  con.keys = " ";
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(con.out,
            "\x1b[0;31mCould not read TKL-CFG.DAT: Input/output error\r\n"
            "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), pattern(423));
  EXPECT_EQ(fs.data("VOVIVI.CFG"), legacy_file());
}

TEST_F(LegacyImport, LegacySaveFailureKeepsLegacyFile) {
  fs.put("VOVIVI.CFG", legacy_file());
  fs.space_left = 0;
  con.keys = " ";
  read_in_cfg(t, fs, kLegacyFileName, &config);
  EXPECT_EQ(con.out,
            "\x1b[0;31mCould not write TKL-CFG.DAT: No space left on device\r\n"
            "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b");
  // Not even an empty TKL-CFG.DAT or a rollback file may stay behind.
  EXPECT_EQ(fs.names(), std::vector<std::string>{"VOVIVI.CFG"});
}

}  // namespace
}  // namespace tkcfg
