// Who a run works in the game directory as: a superuser's run takes the
// directory owner's identity before it reads any file, and refuses a
// directory of its own that others may write; with the in-memory file
// system, which models the user database and the switch.
#include "app/acting_user.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "support/fake_fs.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

// The directory's group (kStaff) and the account's own group (kBoardGroup) differ, so the expected
// "become 1000:100" shows that the group comes from the account. With equal numbers a switch to
// the directory's group would pass unnoticed.
constexpr uint32_t kBoard = 1000;
constexpr uint32_t kBoardGroup = 100;
constexpr uint32_t kStaff = 50;

Options options_of(std::vector<std::string> words) {
  // The program name goes in before any pointer is taken, since an insertion moves the strings and
  // would leave earlier pointers behind. The array ends in a null as a C argv does, which the
  // count handed on leaves out.
  words.insert(words.begin(), "tkcfg");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(words.size()), argv.data());
}

struct IdentityCase {
  const char* name;
  std::function<void(FakeFileSystem&)> setup;
  std::vector<std::string> args;
  RunIdentity::Kind kind;
  // The calls the start makes, "chdir" and "become" alone: no file read.
  std::vector<std::string> log;
  std::string err;  // the refusal; empty when the run goes on
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

// Makes the directory another user's, with an account for that user and names for both groups. A
// case that sets an owner without an account entry expects the directory's group and an empty user
// name instead.
void board_directory(FakeFileSystem& fs) {
  fs.dir_owner = kBoard;
  fs.dir_group = kStaff;
  fs.accounts[kBoard] = UserAccount{"board", kBoardGroup};
  fs.group_names[kBoardGroup] = "bbs";
  fs.group_names[kStaff] = "staff";
}

const IdentityCase kIdentityCases[] = {
    {"not_the_superuser",
     [](FakeFileSystem& fs) {
       // The directory belongs to someone else here too, so the empty log shows that the switch is
       // made by a superuser's run alone.
       board_directory(fs);
       fs.superuser = false;
       fs.user = 1234;
     },
     {"show"},
     RunIdentity::Kind::kAsItself,
     {},
     ""},
    {"roots_own_directory",
     [](FakeFileSystem&) {},
     {"show"},
     RunIdentity::Kind::kRootsOwn,
     {},
     ""},
    {"another_users_directory",
     board_directory,
     {"show"},
     RunIdentity::Kind::kAsOwner,
     {"become 1000:100 groups of 'board'"},
     ""},
    // A user without an account: no supplementary groups, the directory's
    // group.
    {"owner_without_an_account",
     [](FakeFileSystem& fs) {
       fs.dir_owner = 4321;
       fs.dir_group = kStaff;
     },
     {},
     RunIdentity::Kind::kAsOwner,
     {"become 4321:50 groups of ''"},
     ""},
    {"after_the_directories",
     board_directory,
     {"-C", "lord", "-C", "game"},
     RunIdentity::Kind::kAsOwner,
     {"chdir lord", "chdir game", "become 1000:100 groups of 'board'"},
     ""},
    {"switch_fails",
     [](FakeFileSystem& fs) {
       board_directory(fs);
       // The call stands in the log with its failure after it, and nothing follows: the start ends
       // there instead of going on as the superuser.
       fs.fail(FakeFileSystem::Op::kBecome, 1, "Operation not permitted");
     },
     {"-C", "lord", "set", "interest=7"},
     RunIdentity::Kind::kFailed,
     {"chdir lord", "become 1000:100 groups of 'board'", "  (failed)"},
     "tkcfg: cannot act as the owner of the game directory 'lord', user "
     "board (uid 1000), group bbs (gid 100): Operation not permitted"},
    {"directory_cannot_be_looked_at",
     [](FakeFileSystem& fs) { fs.dir_kind = FileKind::kOther; },
     {"show"},
     RunIdentity::Kind::kFailed,
     {},
     "tkcfg: cannot tell whom the game directory '.' belongs to: it cannot "
     "be looked at"},
    {"group_may_write",
     [](FakeFileSystem& fs) {
       // 0775 holds the group's write bit (020) but not the others' (002), so the refusal names
       // the group and advises g-w. 01777 further down holds both and gets go-w; its sticky bit
       // does not help.
       fs.dir_mode = 0775;
       fs.dir_group = kStaff;
       fs.group_names[kStaff] = "staff";
     },
     {"-C", "/srv/lord", "install"},
     RunIdentity::Kind::kShared,
     {"chdir /srv/lord"},
     "tkcfg: the game directory '/srv/lord' belongs to root and the group "
     "staff may write it, so what another user leaves there could steer a "
     "run as root; run as a user of that group instead (for instance `sudo "
     "-u USER tkcfg`), or take the write permission away (`chmod g-w "
     "/srv/lord`)"},
    {"unnamed_group_may_write",
     [](FakeFileSystem& fs) {
       fs.dir_mode = 0770;
       fs.dir_group = 777;
     },
     {},
     RunIdentity::Kind::kShared,
     {},
     "tkcfg: the game directory '.' belongs to root and the group 777 may "
     "write it, so what another user leaves there could steer a run as "
     "root; run as a user of that group instead (for instance `sudo -u USER "
     "tkcfg`), or take the write permission away (`chmod g-w .`)"},
    {"everyone_may_write_sticky",
     [](FakeFileSystem& fs) { fs.dir_mode = 01777; },
     {"-C", "/tmp", "-C", "lord/", "-C", "game", "check"},
     RunIdentity::Kind::kShared,
     {"chdir /tmp", "chdir lord/", "chdir game"},
     "tkcfg: the game directory '/tmp/lord/game' belongs to root and "
     "everyone may write it, so what another user leaves there could steer "
     "a run as root; run as the user the game runs as instead (for instance "
     "`sudo -u USER tkcfg`), or take the write permission away (`chmod go-w "
     "/tmp/lord/game`)"},
};

class StartIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(StartIdentity, IsTakenBeforeAnyFileIsRead) {
  const IdentityCase& c = GetParam();
  FakeFileSystem fs;
  // The directories that the cases name with -C, each spelled as a case spells it.
  fs.mkdir("lord");
  fs.mkdir("game");
  fs.mkdir("/srv/lord");
  fs.mkdir("/tmp");
  fs.mkdir("lord/");
  // A record is in place, so a start that read it too early would have something to open, and the
  // log would show it.
  fs.put("TKL-CFG.DAT", std::string(423, '\0'));
  c.setup(fs);
  const Options o = options_of(c.args);
  RunIdentity id;
  std::string err;
  // Neither success nor the refusal's 1, so the check below shows that the start itself set the
  // status.
  int status = -1;
  const bool goes_on = enter_game_directory(o, fs, &id, &err, &status);
  EXPECT_EQ(id.kind, c.kind);
  EXPECT_EQ(fs.log, c.log);
  EXPECT_EQ(goes_on, c.err.empty());
  EXPECT_EQ(err, c.err);
  if (!goes_on) {
    EXPECT_EQ(status, 1);
  }
  EXPECT_EQ(fs.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Directories, StartIdentity,
                         ::testing::ValuesIn(kIdentityCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// After the switch the run is the owner: the files it makes are the
// owner's, and the link rules of a superuser's run no longer apply.
TEST(StartIdentity, FilesMadeAfterTheSwitchBelongToTheOwner) {
  FakeFileSystem fs;
  board_directory(fs);
  const Options o = options_of({"set", "interest=7"});
  CommandIo io;
  std::string err;
  int status = -1;
  // The switch must come before run_command, which gets the identity found here through io. No
  // record is there yet, so the command has to make one, and its owner can be looked at.
  ASSERT_TRUE(enter_game_directory(o, fs, &io.identity, &err, &status)) << err;
  EXPECT_FALSE(fs.privileged());
  EXPECT_EQ(fs.groups_of, "board");
  EXPECT_EQ(run_command(o, fs, &io), 0) << io.err;
  ASSERT_TRUE(fs.has("TKL-CFG.DAT"));
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].uid, kBoard);
  // 100 is the group of the account; the directory's own group, 50, would mean that the file took
  // the wrong one.
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].gid, kBoardGroup);
}

}  // namespace
}  // namespace tkcfg
