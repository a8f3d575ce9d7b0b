// The host files and the record changed beside the running game and other
// copies of the program: a list changed or locked since it was listed, an
// entry added while the install waited, and the record's merge with another
// run's save, through the fake file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/installation.h"
#include "app/session.h"
#include "config/config_file.h"
#include "hostfiles/chat.h"
#include "hostfiles/install.h"
#include "hostfiles/removal.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/menu_steps.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using Names = std::vector<std::string>;
using test::creation_record;
using test::image_of;

// One group of backspace, space, backspace wipes one character, and there are six groups for the
// six characters of <MoRE>, so the cursor ends where the prompt began.
const char kPause[] = "\x1b[0;32m<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b";

// Expects the message in red with the whole pause after it, erasure included. A test that expects
// this text must therefore supply one more key, the trailing space in con.keys.
std::string red_line(const std::string& text) {
  return "\x1b[0;31m" + text + "\r\n" + kPause;
}

// --- the operations on the host files
// ---------------------------------------------

struct ChangeFixture : ::testing::Test {
  // The console must stay declared before the Term built on it, since members are initialised in
  // order of declaration.
  FakeConsole con;
  Term t{con};
  FakeFileSystem fs;
  configrec config = creation_record();
};

const char kList[] = "A\r\nB\r\nC:\\LORD\\VOVIVI.EXE *\r\nName\r\n";

TEST_F(ChangeFixture, RemovalOfAListChangedSinceItWasListed) {
  fs.put("3RDPARTY.DAT", kList);
  con.keys = "3\r ";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  fs.put("3RDPARTY.DAT", std::string(kList) + "NEW.EXE *\r\nNew\r\n");
  // Drops the listing's own output, so that the comparison below sees the removal's alone.
  con.out.clear();
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome, Removal::kFailed);
  EXPECT_EQ(con.out,
            "Which Line # is VOVIVI.EXE on? \r\n\x1b[0;35m : \x1b[1;33m3\r\n" +
                red_line("3RDPARTY.DAT changed since it was listed; nothing "
                         "was removed"));
  EXPECT_EQ(fs.data("3RDPARTY.DAT"),
            std::string(kList) + "NEW.EXE *\r\nNew\r\n");
}

TEST_F(ChangeFixture, RemovalOfAListInUse) {
  fs.put("3RDPARTY.DAT", kList);
  con.keys = "3\r ";
  ModuleList list;
  read_in_3rd(t, fs, kModuleListName, &list);
  // The lock is taken only after the listing, so it is the removal that meets it.
  fs.hold_lock("3RDPARTY.DAT");
  con.out.clear();
  EXPECT_EQ(remove_VOVivi(t, fs, list).outcome,
            Removal::kFailed);  // the entry still stands
  EXPECT_EQ(con.out,
            "Which Line # is VOVIVI.EXE on? \r\n\x1b[0;35m : \x1b[1;33m3\r\n" +
                red_line("Could not write 3RDPARTY.DAT: it is in use by "
                         "another program"));
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), kList);
}

TEST_F(ChangeFixture, InstallIntoAListInUseChangesNothing) {
  config.add_path = 1;
  fs.put("3RDPARTY.DAT", "A\r\n");
  fs.hold_lock("3RDPARTY.DAT");
  con.keys = " ";
  install_module(t, fs, &config);
  EXPECT_EQ(con.out, red_line("Could not write 3RDPARTY.DAT: it is in use by "
                              "another program"));
  // No other name may appear: a refused install leaves neither news, conversation nor rollback
  // file behind.
  EXPECT_EQ(fs.names(), Names{"3RDPARTY.DAT"});
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "A\r\n");
  EXPECT_EQ(config.added, 0);
}

TEST_F(ChangeFixture, InstallSeesAnEntryAddedWhileItWaited) {
  config.add_path = 1;
  fs.put("3RDPARTY.DAT", "A\r\n");
  // Plays another program that installs the entry just as this run goes to lock the list.
  fs.on_lock = [&](const std::string& name) {
    if (name != "3RDPARTY.DAT") return;
    fs.on_lock = nullptr;
    // The list is replaced as a whole by a move, not edited, so the install has to judge by what
    // bears the name now.
    fs.put("other", "A\r\nC:\\LORD\\VOVIVI.EXE *\r\nName\r\n");
    fs.move("other", "3RDPARTY.DAT");
  };
  con.keys = " ";
  install_module(t, fs, &config);
  // One entry only, and no news of an install that added nothing, but the record still notes the
  // module as added because the list holds it.
  EXPECT_EQ(fs.data("3RDPARTY.DAT"), "A\r\nC:\\LORD\\VOVIVI.EXE *\r\nName\r\n");
  EXPECT_FALSE(fs.has("LOGNOW.TXT"));
  EXPECT_EQ(config.added, 1);
}

TEST_F(ChangeFixture, RefreshOfAConversationInUse) {
  fs.put("BAR.TXT", "talk\r\n");
  fs.hold_lock("BAR.TXT");
  con.keys = " ";
  EXPECT_FALSE(chat(t, fs));
  EXPECT_EQ(con.out, red_line("Could not write BAR.TXT: it is in use by "
                              "another program"));
  EXPECT_EQ(fs.data("BAR.TXT"), "talk\r\n");
}

// --- the record
// -------------------------------------------------------------------

std::string record_with(int32_t hp_cost, const char* lord_dir) {
  configrec c = creation_record();
  c.hp_cost = hp_cost;
  set_field_text(c.lord_dir, lord_dir);
  return image_of(c);
}

TEST(RecordSave, UnchangedRecordIsNotWritten) {
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  fs.put("TKL-CFG.DAT", record_with(5, "C:\\LORD\\"));
  configrec c{};
  RecordBaseline loaded;
  std::string err;
  ASSERT_TRUE(find_config(t, fs, &c, &loaded, &err));
  // Forgets the load's file operations; only those of the save are searched.
  fs.log.clear();
  ASSERT_TRUE(save_config(fs, c, &loaded, &err)) << err;
  for (const std::string& line : fs.log) {
    EXPECT_EQ(line.find("write"), std::string::npos) << line;
    EXPECT_EQ(line.find("sync"), std::string::npos) << line;
    EXPECT_EQ(line.find("lock"), std::string::npos) << line;
  }
}

TEST(RecordSave, OnlyTheFieldsThisRunChangedGoOverAnotherRunsSave) {
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  fs.put("TKL-CFG.DAT", record_with(5, "C:\\LORD\\") + "tail");
  // The same id after the save shows that the record was written in place, not replaced by a new
  // file.
  const uint64_t id = fs.nodes["TKL-CFG.DAT"].id;
  configrec c{};
  RecordBaseline loaded;
  std::string err;
  ASSERT_TRUE(find_config(t, fs, &c, &loaded, &err));
  set_field_text(c.lord_dir, "D:\\GAME\\");
  // Meanwhile another copy saves a new price.
  fs.nodes["TKL-CFG.DAT"].data = record_with(700, "C:\\LORD\\") + "tail";
  ASSERT_TRUE(save_config(fs, c, &loaded, &err)) << err;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), record_with(700, "D:\\GAME\\") + "tail");
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].id, id);
}

// This run still holds 5 and C:\LORD\, older than the file. The save must succeed without putting
// them back.
TEST(RecordSave, AnotherRunsSaveStaysWhenThisRunChangedNothing) {
  FakeFileSystem fs;
  FakeConsole con;
  Term t{con};
  fs.put("TKL-CFG.DAT", record_with(5, "C:\\LORD\\"));
  configrec c{};
  RecordBaseline loaded;
  std::string err;
  ASSERT_TRUE(find_config(t, fs, &c, &loaded, &err));
  fs.nodes["TKL-CFG.DAT"].data = record_with(700, "E:\\L\\");
  ASSERT_TRUE(save_config(fs, c, &loaded, &err)) << err;
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), record_with(700, "E:\\L\\"));
}

TEST(RecordSave, ReadOnlyRecordIsReportedOnStandardError) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", record_with(5, "C:\\LORD\\"), 0444);
  // A key for the start-up's notice that the record cannot be saved.
  FakeConsole con(" lx\rq");
  // The keys after the notice enter a new host directory and quit. Without that edit there would
  // be nothing to save, and so no failure to report.
  Outcome out = tkcfg_main(con, fs);
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.error,
            "tkcfg: could not save the settings to TKL-CFG.DAT: Permission "
            "denied");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), record_with(5, "C:\\LORD\\"));
}

TEST(RecordSave, RecordInUseIsReportedOnStandardError) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", record_with(5, "C:\\LORD\\"));
  fs.hold_lock("TKL-CFG.DAT");
  // No leading space here, unlike the read-only case: the start-up shows no notice for a lock,
  // which is met only when Quit saves.
  FakeConsole con("lx\rq");
  Outcome out = tkcfg_main(con, fs);
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.error,
            "tkcfg: could not save the settings to TKL-CFG.DAT: it is in use "
            "by another program");
  EXPECT_EQ(fs.data("TKL-CFG.DAT"), record_with(5, "C:\\LORD\\"));
}

}  // namespace
}  // namespace tkcfg
