// The commands for scripts: command lines against the exact standard
// output, standard error, exit status and resulting files, and the same
// changes made through the menus' key strokes, which must leave the very
// same bytes.
#include "app/commands/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/acting_user.h"
#include "app/commands/check_findings.h"
#include "app/commands/messages.h"
#include "app/options.h"
#include "app/session.h"
#include "screen/term.h"
#include "support/command_run.h"
#include "support/dry_run_check.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"
#include "support/hostfiles_test_util.h"
#include "support/test_util.h"
#include "util/unified_diff.h"

namespace tkcfg {
namespace {

using test::creation_record;
using test::crlf;
using test::Files;
using test::files_of;
using test::image_of;

using Result = test::CommandResult;

// Parses the words as the command line and runs the command.
Result run(FakeFileSystem& fs, const std::vector<std::string>& args,
           bool utf8 = false) {
  // The caller keeps the file system, so a second run in one test meets the files, the modes and
  // the log that the first one left.
  return test::run_words(fs, args, utf8);
}

// Puts the files in place; a rollback file as the program makes one,
// readable by its owner only.
void put_files(FakeFileSystem& fs, const Files& files) {
  for (const auto& f : files) fs.put(f.first, f.second);
  // This goes over the nodes in place, not over `files`, so what a setup adds later must bring its
  // own mode. The length is tested first because size() - 9 would wrap around for a shorter name;
  // BAR.TXT.rollback has 16 characters and is compared from the 7th on. A rollback file with wider
  // rights than 0600 is not what the program makes, so the cases would start from a state it does
  // not leave.
  for (auto& node : fs.nodes)
    if (node.first.size() > 9 &&
        node.first.compare(node.first.size() - 9, 9, ".rollback") == 0)
      node.second.mode = 0600;
}

// Runs the menus on the key strokes.
Files after_keys(const Files& before, const std::string& keys) {
  // A file system of its own, so the menus start from the same bytes as the command they are
  // compared with and neither sees the other's changes. Only the files count here; the screen and
  // the menus' status are not looked at.
  FakeFileSystem fs;
  put_files(fs, before);
  FakeConsole con(keys);
  tkcfg_main(con, fs);
  return files_of(fs);
}

// A stored record with a value in every field, a password with a code
// page 437 letter in it, and bytes after the record.
configrec stored_record() {
  // What is not set here stays as creation_record gives it: old_man_game 2, interest 4, fairy_cost
  // 10000 and the two directories, which is where those lines of kAllFields come from. A change to
  // a new record's values therefore shows in the tables below as well.
  configrec c = creation_record();
  c.day = 3;
  c.firstrun = -1;
  c.tot_days = 400;
  c.added = 0;
  // Marks the host directory as entered. With 0 here install refuses, and check warns that the
  // directory was never entered, so the cases built on this record would fail for that reason
  // instead of their own.
  c.add_path = 1;
  c.arena_o_power = 6;
  c.hp_cost = 11;
  c.level_cost = 1234567;
  c.horse_cost = 5;
  // A negative cost, so that the sign has to survive the record, the text and the JSON.
  c.str_cost = -20;
  c.def_cost = 99999;
  c.rob_cost = 70000;
  c.res3[0] = 'x';
  // A byte with its top bit set: as a signed char it would read as -1, while the JSON test expects
  // 255.
  c.res3[24] = '\xff';
  set_field_text(c.under_pass, "D\x84MON");  // a with diaeresis
  return c;
}
// The record is 423 bytes long, so this file has 427. The four bytes after the record belong to
// nobody, and the cases that change the record expect them behind the new one: a save has to
// replace the record and leave the rest of the file alone.
const std::string kStored = image_of(stored_record()) + "tail";

// What a plain `show` prints: 18 of the 21 fields, in the record's order. The reserved ones are
// left out, as text has no form for them. The password's letter stands here as its raw code page
// 437 byte, since the case that uses this text runs without UTF-8.
const char kAllFields[] =
    "day=3\nfirstrun=-1\ntot_days=400\nadded=0\nadd_path=1\n"
    "old_man_game=2\narena_o_power=6\ninterest=4\nfairy_cost=10000\n"
    "lord_dir=C:\\LORD\\\ntk_dir=C:\\LORD\\VOVIVI\\\n"
    "under_pass=D\x84MON\nhp_cost=11\nlevel_cost=1234567\nhorse_cost=5\n"
    "str_cost=-20\ndef_cost=99999\nrob_cost=70000\n";

// One command line with the exact files before it and all that it leaves. The members are filled
// by position, so a new one belongs at the end with a default, or the rows below shift. Two suites
// read the rows: Command runs each as it stands, and DryRun runs those of the changing commands
// once more with --dry-run.
struct CommandCase {
  const char* name;
  Files before;
  std::vector<std::string> args;
  bool utf8;
  std::string out, err;
  int status;
  // An empty Files{} is not the same as nullopt: it demands that no file is there afterwards. For
  // a case that starts with no files the two come to the same.
  std::optional<Files> after;                   // nullopt: as before
  // Called after the files are in place, so it can change the mode of one of them as well as
  // inject a fault.
  void (*setup)(FakeFileSystem& fs) = nullptr;  // faults to inject
  // Why the same command with --dry-run cannot show what it does: a fault
  // only a write meets, a settling the dry run only names.
  const char* dry_run_differs = nullptr;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name << ": tkcfg";
  // PrintToString quotes each word and writes control bytes as escapes, so a failing case with an
  // escape sequence in its arguments does not act on the terminal that shows the failure.
  for (const std::string& a : c.args) *os << " " << ::testing::PrintToString(a);
}

// The record comes in by value, so the caller's stays as it is and one base record can serve many
// cases. The change is a plain function pointer, which a lambda converts to only while it captures
// nothing: the values have to be written inside it.
configrec with(configrec c, void (*change)(configrec*)) {
  change(&c);
  return c;
}

using Op = FakeFileSystem::Op;
using test::Lines;
const char kIoError[] = "Input/output error";
// kStored with the one field that an installation changes. install has to turn kStored into
// exactly this, and remove has to turn this back into kStored, tail included.
const std::string kStoredAdded =
    image_of(with(stored_record(), [](configrec* c) { c->added = 1; })) +
    "tail";
// The two lines of another module, its command line and its name, ended with CR LF. install has to
// leave them byte for byte, and remove has to take out only the module's own pair around them.
const std::string kOther = "OTHER.EXE *\r\nOther\r\n";
// A host directory that another program wrote with line ends in it.
const std::string kStoredWithLines =
    image_of(with(stored_record(), [](configrec* c) {
      // The text ends in a backslash and is well below the longest length allowed, so the line
      // ends in it are the only rule it breaks. Without that the cases could be refused for
      // another reason and still look right. In the list such a value would become lines of its
      // own.
      set_field_text(c->lord_dir, "\nowned::0:0::/root:/bin/sh\r\n#\\");
      c->added = 1;
    }));
// The command line is the host directory followed by the 12 characters of "VOVIVI.EXE *", so a
// directory of 68 characters gives 80, the longest the game takes, and one of 69 gives 81. The
// whole entry is 22 + 28 = 50 bytes, which is why a Ctrl-Z straight after it is reported at byte
// 50.
const std::string kEntry =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";
// What install appends to the news, at the end and behind what is there. The backquote pairs are
// part of the bytes and are compared like all the others.
const std::string kNews =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";

// The tail of the message for an unknown command. The unknown word itself comes before it, so the
// two are joined in the case.
const std::string kUsageTail =
    "; usage: tkcfg [-C DIR] [-q] [-h] [--version] [COMMAND [ARG...]]\n";

// Control bytes in every text field, as another program may leave them:
// a window title, a screen clear and a forged line in the host directory.
const std::string kControlled =
    image_of(with(stored_record(), [](configrec* c) {
      set_field_text(c->lord_dir, "C:\\\x1b]2;x\x07\x1b[2J\r\nFAKE=line");
      // The literal is in two pieces because D is a hexadecimal digit: written as one, \x7fD would
      // be read as a single escape. 0x7f counts as a control byte in the text output, while the
      // JSON gives it as the character that code page 437 has at that place, U+2302.
      set_field_text(c->tk_dir,
                     "\x01\x1f\x7f"
                     "D");
      // A tab is masked like the other control bytes, although it would do no more than move the
      // cursor.
      set_field_text(c->under_pass, "a\tb");
    }));
// kAllFields with added still 0 and the three text fields masked. The masked text cannot be turned
// back into the stored bytes, which is why a note points to --json for each of the three.
const char kControlledFields[] =
    "day=3\nfirstrun=-1\ntot_days=400\nadded=0\nadd_path=1\n"
    "old_man_game=2\narena_o_power=6\ninterest=4\nfairy_cost=10000\n"
    "lord_dir=C:\\?]2;x??[2J??FAKE=line\ntk_dir=???D\n"
    "under_pass=a?b\nhp_cost=11\nlevel_cost=1234567\nhorse_cost=5\n"
    "str_cost=-20\ndef_cost=99999\nrob_cost=70000\n";
// One note for each masked field, in the order the fields are printed. They go to standard error,
// so a script that reads standard output gets the fields alone; with -q they are left out.
const char kControlNotes[] =
    "tkcfg: lord_dir holds control bytes, printed as '?'; `tkcfg show "
    "--json` gives them exactly\n"
    "tkcfg: tk_dir holds control bytes, printed as '?'; `tkcfg show "
    "--json` gives them exactly\n"
    "tkcfg: under_pass holds control bytes, printed as '?'; `tkcfg show "
    "--json` gives them exactly\n";

// What `set lord_dir=c:\games\lord\ fairy_cost=20000` leaves on a first
// run.
const Files kFirstRunSet = {
    {"TKL-CFG.DAT", image_of(with(creation_record(), [](configrec* c) {
       // The directory is given in lower case and stored in upper case. Setting it also sets
       // add_path, just as entering it in the menus does, and without that a later install would
       // still refuse.
       set_field_text(c->lord_dir, "C:\\GAMES\\LORD\\");
       c->add_path = 1;
       c->fairy_cost = 20000;
     }))}};

// The rows are grouped as show, an unknown command, set, install and remove. Status 2 goes with a
// command line that is refused, and then no file changes; status 1 with a run that could not do
// its work; 0 also with a run that had nothing to do. A row of set, install or remove is run with
// --dry-run as well, unless its last member gives the reason why that cannot match. The expected
// texts are whole, so a changed message has to be changed here too.
const CommandCase kCases[] = {
    // show
    {"show_masks_control_bytes",
     {{"TKL-CFG.DAT", kControlled}},
     {"show"},
     false,
     kControlledFields,
     kControlNotes,
     0,
     std::nullopt},
    {"show_masks_control_bytes_in_utf8",
     {{"TKL-CFG.DAT", kControlled}},
     {"show", "tk_dir", "under_pass", "lord_dir"},
     true,
     "tk_dir=???D\nunder_pass=a?b\nlord_dir=C:\\?]2;x??[2J??FAKE=line\n",
     "tkcfg: tk_dir holds control bytes, printed as '?'; `tkcfg show "
     "--json` gives them exactly\n"
     "tkcfg: under_pass holds control bytes, printed as '?'; `tkcfg show "
     "--json` gives them exactly\n"
     "tkcfg: lord_dir holds control bytes, printed as '?'; `tkcfg show "
     "--json` gives them exactly\n",
     0,
     std::nullopt},
    {"show_masks_a_bare_value",
     {{"TKL-CFG.DAT", kControlled}},
     {"show", "lord_dir"},
     false,
     "C:\\?]2;x??[2J??FAKE=line\n",
     "tkcfg: lord_dir holds control bytes, printed as '?'; `tkcfg show "
     "--json` gives them exactly\n",
     0,
     std::nullopt},
    {"show_json_gives_control_bytes_exactly",
     {{"TKL-CFG.DAT", kControlled}},
     {"show", "under_pass", "--json", "tk_dir", "lord_dir", "day"},
     false,
     "{\"under_pass\":\"a\\tb\",\"tk_dir\":\"\\u0001\\u001f\xe2\x8c\x82"
     "D\","
     "\"lord_dir\":\"C:\\\\\\u001b]2;x\\u0007\\u001b[2J\\r\\nFAKE=line\","
     "\"day\":3}\n",
     "",
     0,
     std::nullopt},
    {"show_quiet_leaves_the_notes_out",
     {{"TKL-CFG.DAT", kControlled.substr(0, 400)}, {"vovivi.cfg", "1\r\n"}},
     {"show", "-q", "tk_dir"},
     false,
     "???D\n",
     "",
     0,
     std::nullopt},
    {"show_quiet_keeps_the_errors",
     {{"TKL-CFG.DAT", kStored}},
     {"--quiet", "show", "bogus"},
     false,
     "",
     "tkcfg: unknown field 'bogus'\n",
     2,
     std::nullopt},
    {"show_an_unknown_field_masked",
     {{"TKL-CFG.DAT", kStored}},
     {"show", "x\x1b[2J"},
     false,
     "",
     "tkcfg: unknown field 'x?[2J'\n",
     2,
     std::nullopt},
    {"show_all",
     {{"TKL-CFG.DAT", kStored}},
     {"show"},
     false,
     kAllFields,
     "",
     0,
     std::nullopt},
    {"show_one_bare",
     {{"TKL-CFG.DAT", kStored}},
     {"show", "lord_dir"},
     false,
     "C:\\LORD\\\n",
     "",
     0,
     std::nullopt},
    {"show_some_in_the_order_asked",
     {{"TKL-CFG.DAT", kStored}},
     {"show", "rob_cost", "day", "rob_cost"},
     false,
     "rob_cost=70000\nday=3\n",
     "",
     0,
     std::nullopt},
    {"show_utf8",
     {{"TKL-CFG.DAT", kStored}},
     {"show", "under_pass"},
     true,
     "D\xc3\xa4MON\n",
     "",
     0,
     std::nullopt},
    {"show_no_record",
     {},
     {"show"},
     false,
     "",
     "tkcfg: there is no TKL-CFG.DAT here; `tkcfg set` or the menus make "
     "one\n",
     1,
     Files{}},
    {"show_empty_record",
     {{"TKL-CFG.DAT", ""}},
     {"show", "interest"},
     false,
     "4\n",
     "tkcfg: TKL-CFG.DAT holds no record yet; these are the values a new one "
     "gets\n",
     0,
     std::nullopt},
    {"show_short_record",
     {{"TKL-CFG.DAT", kStored.substr(0, 16)}},
     {"show", "fairy_cost", "interest"},
     false,
     "fairy_cost=0\ninterest=4\n",
     "tkcfg: TKL-CFG.DAT holds only 16 of the record's 423 bytes; the rest "
     "read as zero\n",
     0,
     std::nullopt},
    {"show_legacy_waiting",
     {{"TKL-CFG.DAT", kStored}, {"vovivi.cfg", "1\r\n"}},
     {"show", "added"},
     false,
     "0\n",
     "tkcfg: vovivi.cfg waits to be imported; the next run that changes "
     "anything takes its settings over\n",
     0,
     std::nullopt},
    {"show_rollback_waiting",
     {{"TKL-CFG.DAT", kStored},
      {"BAR.TXT", "x\r\n"},
      {"BAR.TXT.rollback", "?"}},
     {"show", "day"},
     false,
     "3\n",
     "tkcfg: BAR.TXT.rollback: a change to BAR.TXT was interrupted; the next "
     "run that changes anything settles it\n",
     0,
     std::nullopt},
    {"show_unknown_field",
     {{"TKL-CFG.DAT", kStored}},
     {"show", "day", "nope"},
     false,
     "",
     "tkcfg: unknown field 'nope'\n",
     2,
     std::nullopt},
    {"show_reserved_without_json",
     {{"TKL-CFG.DAT", kStored}},
     {"show", "res1"},
     false,
     "",
     "tkcfg: field 'res1' is shown only with --json\n",
     2,
     std::nullopt},
    {"unknown_command",
     {},
     {"shwo"},
     false,
     "",
     "tkcfg: unknown command 'shwo'" + kUsageTail,
     2,
     Files{}},
    // set
    {"set_on_a_first_run",
     {},
     {"set", "lord_dir=c:\\games\\lord\\", "fairy_cost=20000"},
     false,
     "",
     "tkcfg: there was no TKL-CFG.DAT; it was created\n",
     0,
     kFirstRunSet},
    {"set_quiet_on_a_first_run",
     {},
     {"set", "--quiet", "lord_dir=c:\\games\\lord\\", "fairy_cost=20000"},
     false,
     "",
     "",
     0,
     kFirstRunSet},
    {"set_refuses_an_escape_and_shows_it_masked",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "lord_dir=C:\\\x1b]2;x\x07\r\nFAKE=line"},
     false,
     "",
     "tkcfg: refused lord_dir=C:\\?]2;x???FAKE=line: lord_dir cannot hold "
     "a control character\n",
     2,
     std::nullopt},
    {"set_quiet_keeps_the_errors",
     {{"TKL-CFG.DAT", kStored}},
     {"-q", "set", "interest=1"},
     false,
     "",
     "tkcfg: cannot read TKL-CFG.DAT: Input/output error; nothing was "
     "changed; make it readable, or move it away and set the settings again\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) {
       // The record cannot be read, so its other fields are unknown: saving interest now would put
       // made-up values over them. The run stops with 1, and the message comes out in spite of -q,
       // because it is a problem and not a note.
       fs.fail(Op::kRead, 1, kIoError, "TKL-CFG.DAT");
     }},
    {"set_refused_touches_nothing",
     {{"TKL-CFG.DAT", kStored},
      {"BAR.TXT", "x\r\n"},
      {"BAR.TXT.rollback", "?"}},
     {"set", "day=1"},
     false,
     "",
     "tkcfg: field 'day' cannot be set\n",
     2,
     std::nullopt},
    {"set_settles_first",
     {{"TKL-CFG.DAT", kStored},
      {"BAR.TXT", "x\r\n"},
      {"BAR.TXT.rollback", "TKRB"}},
     {"set", "interest=4"},
     false,
     "",
     "tkcfg: the interrupted change to BAR.TXT had left it whole; its "
     "rollback file is gone\n",
     0,
     Files{{"TKL-CFG.DAT", kStored}, {"BAR.TXT", "x\r\n"}},
     nullptr,
     "the settling is named, not made"},
    {"set_every_setting",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "tk_dir=d:\\tk\\", "old_man_game=-", "interest=-9",
      "fairy_cost=+1234", "under_pass=", "hp_cost=999999", "level_cost=-123456",
      "horse_cost=00007", "str_cost=1", "def_cost=0"},
     false,
     "",
     "tkcfg: refused old_man_game=-: old_man_game takes a whole number: "
     "digits with an optional sign\n",
     2,
     std::nullopt},
    {"set_all_or_nothing",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "fairy_cost=5", "interest=100"},
     false,
     "",
     "tkcfg: refused interest=100: interest takes at most 2 characters\n",
     2,
     std::nullopt},
    {"set_changes_only_the_fields",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "tk_dir=d:\\tk\\", "old_man_game=9", "interest=-9",
      "fairy_cost=+1234", "under_pass=", "hp_cost=999999", "level_cost=-123456",
      "horse_cost=00007", "str_cost=1", "def_cost=0"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", image_of(with(stored_record(),
                                         [](configrec* c) {
                                           // Text given in lower case is stored in upper case, so
                                           // the expected bytes differ from the argument.
                                           set_field_text(c->tk_dir,
                                                          "D:\\TK\\");
                                           c->old_man_game = 9;
                                           // The limit of interest is two characters, and the sign
                                           // is one of them: -9 just fits, while 100 in the case
                                           // before is refused for its length.
                                           c->interest = -9;
                                           // A plus sign is taken and leaves no trace in the
                                           // value.
                                           c->fairy_cost = 1234;
                                           // An empty password is a value like any other. The
                                           // directories are different: an empty lord_dir or
                                           // tk_dir is refused.
                                           set_field_text(c->under_pass, "");
                                           c->hp_cost = 999999;
                                           c->level_cost = -123456;
                                           // Leading zeros are dropped and the number is read as
                                           // decimal, so 00007 is 7.
                                           c->horse_cost = 7;
                                           c->str_cost = 1;
                                           // Zero given on purpose has to be stored, and must not
                                           // be taken for a field that was not given; rob_cost,
                                           // which is not named in the command, keeps its 70000.
                                           c->def_cost = 0;
                                         })) +
                               "tail"}}},
    {"set_utf8_into_code_page_437",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "under_pass=gr\xc3\xbc\xc3\x9f \xe2\x96\x91"},
     true,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", image_of(with(stored_record(),
                                         [](configrec* c) {
                                           // Six characters of up to three bytes each become six
                                           // bytes: u with diaeresis is 0x81, sharp s 0xE1 and the
                                           // light shade 0xB0. Only the letters a to z are made
                                           // upper case; the letter at 0x81 does not turn into its
                                           // capital at 0x9A.
                                           set_field_text(c->under_pass,
                                                          "GR\x81\xe1 \xb0");
                                         })) +
                               "tail"}}},
    {"set_refuses_what_code_page_437_lacks",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "interest=1", "under_pass=\xe2\x82\xac"},
     true,
     "",
     "tkcfg: refused under_pass=\xe2\x82\xac: code page 437, the record's "
     "character set, cannot hold it\n",
     2,
     std::nullopt},
    {"set_bytes_as_they_are",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "under_pass=\x84\xe1"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", image_of(with(stored_record(),
                                         [](configrec* c) {
                                           // Without UTF-8 the argument is taken as code page 437
                                           // already, so the two bytes go into the record
                                           // unchanged. Read as UTF-8 they would be no valid text.
                                           set_field_text(c->under_pass,
                                                          "\x84\xe1");
                                         })) +
                               "tail"}}},
    {"set_refuses_a_control_character",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "under_pass=a\tb"},
     false,
     "",
     "tkcfg: refused under_pass=a?b: under_pass cannot hold a control "
     "character\n",
     2,
     std::nullopt},
    {"set_refuses_an_overlong_directory",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "lord_dir=" + std::string(76, 'x')},
     false,
     "",
     "tkcfg: refused lord_dir=" + std::string(76, 'x') +
         ": lord_dir takes at most 75 characters\n",
     2,
     std::nullopt},
    // set refuses a directory the game's programs cannot use, the record
    // unchanged.
    {"set_refuses_lord_dir_without_backslash",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "fairy_cost=1", "lord_dir=c:\\lord"},
     false,
     "",
     "tkcfg: refused lord_dir=c:\\lord: lord_dir must end in a backslash, as "
     "the game's programs see it: tkcfg set 'lord_dir=c:\\lord\\'\n",
     2,
     std::nullopt},
    {"set_refuses_an_empty_lord_dir",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "lord_dir="},
     false,
     "",
     "tkcfg: refused lord_dir=: lord_dir is empty; give the directory as the "
     "game's programs see it, ending in a backslash: tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     2,
     std::nullopt},
    {"set_refuses_an_empty_tk_dir",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "tk_dir="},
     false,
     "",
     "tkcfg: refused tk_dir=: tk_dir is empty; give the directory as the "
     "game's programs see it, ending in a backslash: tkcfg set "
     "'tk_dir=C:\\LORD\\VOVIVI\\'\n",
     2,
     std::nullopt},
    {"set_refuses_tk_dir_without_backslash_quoting_the_hint",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "tk_dir=D:\\O'NEIL"},
     false,
     "",
     "tkcfg: refused tk_dir=D:\\O'NEIL: tk_dir must end in a backslash, as "
     "the game's programs see it: tkcfg set 'tk_dir=D:\\O'\\''NEIL\\'\n",
     2,
     std::nullopt},
    {"set_refuses_a_lord_dir_too_long_for_the_entry",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "lord_dir=C:\\" + std::string(65, 'X') + "\\"},
     false,
     "",
     "tkcfg: refused lord_dir=C:\\" + std::string(65, 'X') +
         "\\: lord_dir makes the module's command line 81 characters long, "
         "more than the game's 80; give a directory of at most 68 "
         "characters: tkcfg set 'lord_dir=C:\\LORD\\'\n",
     2,
     std::nullopt},
    {"set_takes_the_longest_lord_dir_the_entry_holds",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "lord_dir=C:\\" + std::string(64, 'X') + "\\"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", image_of(with(stored_record(),
                                         [](configrec* c) {
                                           // 3 + 64 + 1 = 68 characters, and with the 12 of
                                           // "VOVIVI.EXE *" the command line has exactly the 80
                                           // allowed. The case before it has one X more, gets 81
                                           // and is refused, so the two hold the limit from both
                                           // sides.
                                           set_field_text(
                                               c->lord_dir,
                                               "C:\\" + std::string(64, 'X') +
                                                   "\\");
                                         })) +
                               "tail"}}},
    {"set_hint_in_the_arguments_own_encoding",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "lord_dir=C:\\\xc3\x84"},
     true,
     "",
     "tkcfg: refused lord_dir=C:\\\xc3\x84: lord_dir must end in a backslash, "
     "as the game's programs see it: tkcfg set 'lord_dir=C:\\\xc3\x84\\'\n",
     2,
     std::nullopt},
    {"set_refuses_a_field_the_menus_do_not_change",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "added=1"},
     false,
     "",
     "tkcfg: field 'added' cannot be set\n",
     2,
     std::nullopt},
    {"set_refuses_an_unknown_field",
     {},
     {"set", "lord=x"},
     false,
     "",
     "tkcfg: unknown field 'lord'\n",
     2,
     Files{}},
    {"set_refuses_a_word_without_value",
     {},
     {"set", "lord_dir"},
     false,
     "",
     "tkcfg: 'lord_dir' is not FIELD=VALUE\n",
     2,
     Files{}},
    {"set_nothing",
     {},
     {"set"},
     false,
     "",
     "tkcfg: set needs FIELD=VALUE\n",
     2,
     Files{}},
    {"set_without_a_rollback_file_for_good",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "interest=1"},
     false,
     "",
     "tkcfg: TKL-CFG.DAT was changed without a rollback file (No space left "
     "on device), so a kill during the change could have left it torn; let "
     "this user make files in the game directory\n",
     0,
     Files{
         {"TKL-CFG.DAT", image_of(with(stored_record(),
                                       [](configrec* c) { c->interest = 1; })) +
                             "tail"}},
     [](FakeFileSystem& fs) {
       // A full disk counts as a lasting reason, so the change is made without its rollback file
       // and a note says what that risks; the status stays 0. "Too many open files" in the remove
       // cases counts as passing, and there the change is not made.
       fs.fail(Op::kOpen, 1, "No space left on device", "TKCFG.rollback");
     }},
    {"set_unreadable_record_is_not_saved_over",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "interest=1"},
     false,
     "",
     "tkcfg: cannot read TKL-CFG.DAT: Input/output error; nothing was "
     "changed; make it readable, or move it away and set the settings again\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) {
       // The same fault as in set_quiet_keeps_the_errors, now without -q: the message and the
       // status have to be the same in both.
       fs.fail(Op::kRead, 1, kIoError, "TKL-CFG.DAT");
     }},
    // install
    {"install",
     {{"TKL-CFG.DAT", kStored},
      {"3RDPARTY.DAT", kOther + "\x1a"},
      {"LOGNOW.TXT", "news\r\n"},
      {"BAR.TXT", crlf(test::numbered("L", 1, 18))}},
     {"install"},
     false,
     "",
     "",
     0,
     Files{
         {"TKL-CFG.DAT", kStoredAdded},
         {"3RDPARTY.DAT", kOther + kEntry},
         {"LOGNOW.TXT", "news\r\n" + kNews},
         {"BAR.TXT", crlf(test::numbered("L", 5, 18)) + test::kAnnouncement}}},
    {"install_refused_before_the_host_directory",
     {{"TKL-CFG.DAT", image_of(creation_record())}, {"3RDPARTY.DAT", kOther}},
     {"install"},
     false,
     "",
     "tkcfg: the host directory is not set; run tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     1,
     std::nullopt},
    {"install_refused_with_a_line_end_in_the_host_directory",
     {{"TKL-CFG.DAT", kStoredWithLines},
      {"3RDPARTY.DAT", kOther},
      {"BAR.TXT", "bar\r\n"}},
     {"install"},
     false,
     "",
     "tkcfg: the module's command line cannot be made: lord_dir holds a "
     "control character (a line end?), so `tkcfg install` refuses; set it "
     "again: tkcfg set 'lord_dir=C:\\LORD\\'\n",
     1,
     std::nullopt},
    {"install_finds_the_entry_listed",
     {{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther + kEntry}},
     {"install"},
     false,
     "",
     "tkcfg: 3RDPARTY.DAT holds the entry of Tamberlyn Tavern already; "
     "nothing was changed\n",
     0,
     Files{{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kOther + kEntry}}},
    {"install_quiet_when_already_added",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kOther + kEntry}},
     {"install", "-q"},
     false,
     "",
     "",
     0,
     std::nullopt},
    {"install_quiet_keeps_the_refusal",
     {{"TKL-CFG.DAT", image_of(creation_record())}, {"3RDPARTY.DAT", kOther}},
     {"-q", "install"},
     false,
     "",
     "tkcfg: the host directory is not set; run tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     1,
     std::nullopt},
    {"install_already_added",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kOther + kEntry}},
     {"install"},
     false,
     "",
     "tkcfg: 3RDPARTY.DAT holds the entry of Tamberlyn Tavern already; "
     "nothing was changed\n",
     0,
     std::nullopt},
    // The flag left behind by a run killed before it saved the record:
    // the list decides, and the module is installed whole.
    {"install_with_a_flag_the_list_does_not_bear_out",
     {{"TKL-CFG.DAT", kStoredAdded},
      {"3RDPARTY.DAT", kOther},
      {"LOGNOW.TXT", "news\r\n"},
      {"BAR.TXT", crlf(test::numbered("L", 1, 18))}},
     {"install"},
     false,
     "",
     "",
     0,
     Files{
         {"TKL-CFG.DAT", kStoredAdded},
         {"3RDPARTY.DAT", kOther + kEntry},
         {"LOGNOW.TXT", "news\r\n" + kNews},
         {"BAR.TXT", crlf(test::numbered("L", 5, 18)) + test::kAnnouncement}}},
    {"install_list_unreadable",
     {{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther}},
     {"install"},
     false,
     "",
     "tkcfg: cannot read 3RDPARTY.DAT: Input/output error; run the command "
     "again once it can be read\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) {
       // Without the list the run cannot tell whether the entry is there already. It stops before
       // it writes, so the record does not say "added" for a module that no list holds.
       fs.fail(Op::kRead, 1, kIoError, "3RDPARTY.DAT");
     }},
    {"install_news_unwritable",
     {{"TKL-CFG.DAT", kStored}, {"LOGNOW.TXT", "news\r\n"}},
     {"install"},
     false,
     "",
     "tkcfg: cannot write LOGNOW.TXT: Input/output error; it is as it was: "
     "run the command again once it can be written\n",
     1,
     // One operation: the entry and the record go back with the news.
     Files{{"TKL-CFG.DAT", kStored}, {"LOGNOW.TXT", "news\r\n"}},
     [](FakeFileSystem& fs) { fs.fail(Op::kWrite, 1, kIoError, "LOGNOW.TXT"); },
     "the write that fails is not made"},
    // install refuses a host directory that cannot form the entry, before
    // it changes anything.
    {"install_refused_for_a_lord_dir_without_backslash",
     {{"TKL-CFG.DAT", image_of(with(stored_record(),
                                    [](configrec* c) {
                                      // `set` refuses such a directory, so the record is built by
                                      // hand, as another program could leave it. install has to
                                      // check the value again and may not rely on how it got
                                      // there.
                                      set_field_text(c->lord_dir, "C:\\LORD");
                                    }))},
      {"3RDPARTY.DAT", kOther},
      {"LOGNOW.TXT", "news\r\n"}},
     {"install"},
     false,
     "",
     "tkcfg: the module's command line cannot be made: lord_dir must end in a "
     "backslash, as the game's programs see it: tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     1,
     std::nullopt},
    {"install_refused_for_an_empty_lord_dir",
     {{"TKL-CFG.DAT",
       image_of(with(stored_record(),
                     [](configrec* c) { set_field_text(c->lord_dir, ""); }))}},
     {"install"},
     false,
     "",
     "tkcfg: the module's command line cannot be made: lord_dir is empty; "
     "give the directory as the game's programs see it, ending in a "
     "backslash: tkcfg set 'lord_dir=C:\\LORD\\'\n",
     1,
     std::nullopt},
    {"install_refused_for_a_lord_dir_too_long",
     {{"TKL-CFG.DAT", image_of(with(stored_record(),
                                    [](configrec* c) {
                                      // 3 + 70 + 1 = 74 characters, and 74 + 12 = 86 is the length
                                      // the message gives. The 68 it advises is 80 - 12.
                                      set_field_text(
                                          c->lord_dir,
                                          "C:\\" + std::string(70, 'X') + "\\");
                                    }))},
      {"3RDPARTY.DAT", kOther}},
     {"install"},
     false,
     "",
     "tkcfg: the module's command line cannot be made: lord_dir makes the "
     "module's command line 86 characters long, more than the game's 80; "
     "give a directory of at most 68 characters: tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     1,
     std::nullopt},
    // A record this run may not write: the commands that change files
    // refuse before anything changes, a waiting rollback file included.
    {"set_refused_for_an_unwritable_record",
     {{"TKL-CFG.DAT", kStored}, {"BAR.TXT.rollback", "?"}},
     {"set", "interest=7"},
     false,
     "",
     "tkcfg: cannot write TKL-CFG.DAT: Permission denied; nothing was "
     "changed; give this user write permission on it\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) { fs.nodes["TKL-CFG.DAT"].mode = 0444; }},
    {"install_refused_for_an_unwritable_record",
     {{"TKL-CFG.DAT", kStored},
      {"3RDPARTY.DAT", kOther},
      {"LOGNOW.TXT", "news\r\n"},
      {"BAR.TXT", "bar\r\n"}},
     {"install"},
     false,
     "",
     "tkcfg: cannot write TKL-CFG.DAT: Permission denied; nothing was "
     "changed; give this user write permission on it\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) { fs.fail(Op::kMayWrite, 1, "", "TKL-CFG.DAT"); }},
    {"remove_refused_for_an_unwritable_record",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kOther + kEntry}},
     {"remove"},
     false,
     "",
     "tkcfg: cannot write TKL-CFG.DAT: Permission denied; nothing was "
     "changed; give this user write permission on it\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) { fs.nodes["TKL-CFG.DAT"].mode = 0444; }},
    {"install_takes_no_arguments",
     {},
     {"install", "now"},
     false,
     "",
     "tkcfg: install takes no arguments\n",
     2,
     std::nullopt},
    // remove
    {"remove_entry_first",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kEntry + kOther}},
     {"remove"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther}}},
    {"remove_without_a_rollback_file_for_good",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kEntry + kOther}},
     {"remove"},
     false,
     "",
     "tkcfg: 3RDPARTY.DAT was changed without a rollback file (No space "
     "left on device), so a kill during the change could have left it torn; "
     "let this user make files in the game directory\n"
     "tkcfg: TKL-CFG.DAT was changed without a rollback file (No space "
     "left on device), so a kill during the change could have left it torn; "
     "let this user make files in the game directory\n",
     0,
     Files{{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther}},
     [](FakeFileSystem& fs) {
       // remove changes two files, the list and the record, and each change wants a rollback file
       // of its own. Hence the same note twice, the list's first, since the list is changed before
       // the record.
       fs.fail(FakeFileSystem::Op::kOpen, 1, "No space left on device",
               "TKCFG.rollback");
     }},
    {"remove_without_a_rollback_file_for_now",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kEntry + kOther}},
     {"remove"},
     false,
     "",
     "tkcfg: cannot write 3RDPARTY.DAT: Too many open files; it is as it "
     "was: run the command again once it can be written\n",
     1,
     Files{{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kEntry + kOther}},
     [](FakeFileSystem& fs) {
       // A shortage that may be gone at the next try, so the change is refused rather than made
       // without protection. The list comes first, and as it could not be changed the record keeps
       // its flag: the two still agree.
       fs.fail(FakeFileSystem::Op::kOpen, 1, "Too many open files",
               "TKCFG.rollback");
     },
     "the rollback file that cannot be made is not made"},
    {"remove_entry_last_before_an_end_mark",
     {{"TKL-CFG.DAT", kStoredAdded},
      {"3RDPARTY.DAT", kOther + kEntry + "\x1a"}},
     {"remove"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther + "\x1a"}}},
    {"remove_entry_twice_with_lf_lines",
     {{"TKL-CFG.DAT", kStoredAdded},
      {"3RDPARTY.DAT",
       kEntry + "\r\nA.EXE\nA\nd:\\x\\vovivi.exe *\nTT\nB.EXE\n"}},
     {"remove"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", kStored},
           {"3RDPARTY.DAT", "\r\nA.EXE\nA\nB.EXE\n"}}},
    {"remove_entry_without_its_name_line",
     {{"TKL-CFG.DAT", kStoredAdded},
      {"3RDPARTY.DAT", kOther + "C:\\LORD\\VOVIVI.EXE *"}},
     {"remove"},
     false,
     "",
     "",
     0,
     Files{{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther}}},
    {"remove_absent",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kOther + "x\n"}},
     {"remove"},
     false,
     "",
     "tkcfg: 3RDPARTY.DAT holds no entry of Tamberlyn Tavern; nothing to "
     "remove\n",
     0,
     Files{{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther + "x\n"}}},
    {"remove_without_a_list",
     {{"TKL-CFG.DAT", kStoredAdded}},
     {"remove"},
     false,
     "",
     "tkcfg: there is no 3RDPARTY.DAT; nothing to remove\n",
     0,
     Files{{"TKL-CFG.DAT", kStored}}},
    {"remove_list_unwritable",
     {{"TKL-CFG.DAT", kStoredAdded}, {"3RDPARTY.DAT", kOther + kEntry}},
     {"remove"},
     false,
     "",
     "tkcfg: cannot write 3RDPARTY.DAT: Input/output error; it is as it "
     "was: run the command again once it can be written\n",
     1,
     std::nullopt,
     [](FakeFileSystem& fs) { fs.fail(Op::kLock, 1, kIoError); }},
};

// Holds nothing; it only gives the suite its name and the type of its cases.
class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, GivesItsOutputStatusAndFiles) {
  const CommandCase& c = GetParam();
  FakeFileSystem fs;
  put_files(fs, c.before);
  // Only after put_files, since a setup may change the mode of a file that has to be in place by
  // then.
  if (c.setup) c.setup(fs);
  const Result r = run(fs, c.args, c.utf8);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  // The whole set of files is compared, not just the ones a command is meant to write, so a file
  // left behind, such as a rollback file, fails the case too.
  EXPECT_EQ(files_of(fs), c.after ? *c.after : c.before);
  // This holds for the failing runs as well: a fault in the middle of a change must not leave a
  // file open, and with it perhaps a lock.
  EXPECT_EQ(fs.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCase, Command, ::testing::ValuesIn(kCases),
                         [](const auto& tp) {
                           // The case's name becomes part of the test's name, so it has to be
                           // unique in its table and made of letters, digits and underscores.
                           return std::string(tp.param.name);
                         });

// The cases of the commands that change files, with --dry-run after the
// command's name.
std::vector<CommandCase> dry_run_cases() {
  // Builds the second suite from the same table, so a new row for a changing command is tested as
  // a dry run without being written twice. The expected files and the status stay those of the
  // real run; out and err are taken along but not compared as they stand.
  std::vector<CommandCase> cases;
  for (const CommandCase& c : kCases) {
    // The command is looked for by name because options may stand before it: in {"-q", "set",
    // "interest=1"} it is the second word, and --dry-run goes in as the third.
    const auto at = std::find_if(c.args.begin(), c.args.end(), [](auto& a) {
      return a == "set" || a == "install" || a == "remove";
    });
    // Rows of show, the unknown command and the rows with a reason in dry_run_differs drop out
    // here.
    if (at == c.args.end() || c.dry_run_differs) continue;
    CommandCase dry = c;
    // `at` belongs to the words of c, not to those of the copy, so its distance from the start is
    // carried over. The option goes in right behind the command, before the arguments.
    dry.args.insert(dry.args.begin() + (at - c.args.begin()) + 1, "--dry-run");
    cases.push_back(std::move(dry));
  }
  return cases;
}

// A fixture of its own, although the parameter is the same type as Command's: the two suites check
// different things on the same rows.
class DryRun : public ::testing::TestWithParam<CommandCase> {};

// A dry run takes every step of the run and writes nothing: its status and
// its problems are the run's, and what it prints, applied to the files,
// makes the files the run leaves (the record as the lines of `show`).
TEST_P(DryRun, ChangesNothingAndPrintsWhatTheRunChanges) {
  // Three runs on three file systems. The first is the dry run, whose output is applied to the old
  // files and compared with what the real run is known to leave. The other two run the case with
  // and without --dry-run, both with -q, to compare what they say about problems.
  const CommandCase& c = GetParam();
  FakeFileSystem fs;
  put_files(fs, c.before);
  if (c.setup) c.setup(fs);
  const Result r = run(fs, c.args, c.utf8);
  EXPECT_EQ(r.status, c.status) << r.err;
  // Compared with the files before, whatever the row says the command leaves.
  EXPECT_EQ(files_of(fs), c.before);
  // The comparison above would miss a file that was written and then put back to its old bytes;
  // the count does not. The log is printed on failure to show which call it was.
  EXPECT_EQ(fs.changes_made, 0) << ::testing::PrintToString(fs.log);
  EXPECT_EQ(fs.open_handles(), 0);
  Files got;
  std::string record, why;
  // The printed diff is used, not just looked at: it is applied to the files before, so a hunk
  // with a wrong line number or wrong context stops the test here, with the reason in `why`.
  ASSERT_TRUE(test::apply_dry_run(c.before, r.out, &got, &record, &why, c.utf8))
      << why << "\n"
      << r.out;
  const Files after = c.after ? *c.after : c.before;
  // The host's files come out of the diff as bytes. The record is binary and is printed as its
  // fields, so it is compared apart, in the form that `show` gives it.
  EXPECT_EQ(got, test::host_files(after)) << r.out;
  EXPECT_EQ(record, test::shown_record(after, c.utf8)) << r.out;
  // A run that changes nothing prints nothing at all, not even the names of the files it looked
  // at. A refused command falls under this too.
  if (after == c.before) {
    EXPECT_EQ(r.out, "");
  }

  // What goes wrong is said as the run says it.
  std::vector<std::string> quiet = c.args, real = c.args;
  // With -q on both sides only the problems are left. The notes have to differ, for a real run
  // says that the record was created and a dry run that it would be. A row that has -q already
  // gets it twice, which the parser has to accept.
  quiet.insert(quiet.begin(), "-q");
  // Taken out by its value, as its place depends on the row; dry_run_cases puts exactly one in.
  real.erase(std::find(real.begin(), real.end(), "--dry-run"));
  real.insert(real.begin(), "-q");
  // Fresh file systems with the faults injected anew, because the real run changes its files and a
  // fault met by one run must not be missing from the other.
  FakeFileSystem dry_fs, real_fs;
  for (FakeFileSystem* f : {&dry_fs, &real_fs}) {
    put_files(*f, c.before);
    if (c.setup) c.setup(*f);
  }
  EXPECT_EQ(run(dry_fs, quiet, c.utf8).err, run(real_fs, real, c.utf8).err);
}

// The names are those of the Command suite, so a row that fails in both is found under the same
// name.
INSTANTIATE_TEST_SUITE_P(EveryChange, DryRun,
                         ::testing::ValuesIn(dry_run_cases()),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// Every message of messages.cc, as a command writes it, and what --quiet
// leaves of it: a problem always, a note never.
struct MessageCase {
  // One call of a message function and the text it has to write. No command runs and no file
  // system is needed, so texts that are hard to provoke can be tested as well.
  const char* name;
  // Gets a fresh CommandIo each time it is called, and is called twice, so it must not keep
  // anything between calls.
  std::function<void(CommandIo*)> say;
  std::string err;  // every line
  // True for what merely informs, false for what the user has to act on. Rows with an empty text
  // have false, which demands silence in both modes.
  bool note;        // --quiet leaves it out
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// The same file and the same error text for each result, so the rows differ in the result alone.
// The error text is given even where the message has no use for it, and must not turn up there:
// kFinished and kUndone leave it out.
SettleOutcome settled(Settled result) {
  return {"BAR.TXT", "BAR.TXT.rollback", result, "Permission denied"};
}

// Sorted by what is told: problems with files, settled changes, the import, the record, install
// and remove, and the dry run's own wordings. Each expected text is one line or nothing. It names
// the file first and says what to do about it where there is something to do, so a script's log
// can be understood without the manual.
const MessageCase kMessages[] = {
    {"read_failure",
     [](CommandIo* io) {
       // The kind of problem picks the sentence, and the name and the error text are put into it
       // as they are given. That is why the error texts in these rows can be made up.
       tell(io, FileProblems{{FileProblem::kRead, "BAR.TXT", "I/O error"}});
     },
     "tkcfg: cannot read BAR.TXT: I/O error; run the command again once it "
     "can be read\n",
     false},
    {"write_failure",
     [](CommandIo* io) {
       tell(io, FileProblems{{FileProblem::kWrite, "LOGNOW.TXT", "Disk full"}});
     },
     "tkcfg: cannot write LOGNOW.TXT: Disk full; it is as it was: run the "
     "command again once it can be written\n",
     false},
    {"delete_failure",
     [](CommandIo* io) {
       // Unlike after a failed write, something has been done here: the settings are in the record
       // already. Left in place, the file would be imported again and go over later changes, so
       // the message asks for it to be deleted by hand.
       tell(io, FileProblems{{FileProblem::kDelete, "VOVIVI.CFG", "Busy"}});
     },
     "tkcfg: cannot delete VOVIVI.CFG: Busy; its settings are in TKL-CFG.DAT "
     "now: delete it by hand, or the next run takes them over again\n",
     false},
    {"unprotected_change",
     [](CommandIo* io) {
       // The change itself was made, so this is a note and --quiet drops it, although it comes
       // through the same function as the failures.
       tell(io, FileProblems{{FileProblem::kUnprotected, "BAR.TXT", "Full"}});
     },
     "tkcfg: BAR.TXT was changed without a rollback file (Full), so a kill "
     "during the change could have left it torn; let this user make files in "
     "the game directory\n",
     true},
    {"changed_while_read",
     [](CommandIo* io) {
       // There is no error text for this kind, as no call failed: the bytes were not the same at
       // the end of the reading as at its start. The message must not leave a gap for it.
       tell(io, FileProblems{{FileProblem::kChanged, "3RDPARTY.DAT", ""}});
     },
     "tkcfg: 3RDPARTY.DAT changed while it was read; nothing was changed: "
     "run the command again\n",
     false},
    {"settled_finished",
     [](CommandIo* io) { tell(io, {settled(Settled::kFinished)}); },
     "tkcfg: the interrupted change to BAR.TXT had left it whole; its "
     "rollback file is gone\n",
     true},
    {"settled_undone",
     [](CommandIo* io) { tell(io, {settled(Settled::kUndone)}); },
     "tkcfg: the interrupted change to BAR.TXT was undone; it holds its old "
     "bytes again\n",
     true},
    {"settled_needs_look",
     [](CommandIo* io) { tell(io, {settled(Settled::kNeedsLook)}); },
     "tkcfg: BAR.TXT changed after an interrupted change; BAR.TXT.rollback "
     "holds its old bytes: take a look at both\n",
     false},
    {"settled_untrusted",
     [](CommandIo* io) { tell(io, {settled(Settled::kUntrusted)}); },
     "tkcfg: BAR.TXT.rollback was left as it is: Permission denied; BAR.TXT "
     "is not changed while it is there: look at it and remove it\n",
     false},
    {"not_settled",
     [](CommandIo* io) { tell(io, {settled(Settled::kNotSettled)}); },
     "tkcfg: could not settle the interrupted change to BAR.TXT: Permission "
     "denied; BAR.TXT.rollback stays for the next run\n",
     false},
    {"nothing_to_settle",
     [](CommandIo* io) { tell(io, {settled(Settled::kNothing)}); }, "", false},
    {"legacy_imported",
     [](CommandIo* io) {
       // No problems in the list, so the import and the deletion both went through, and one
       // sentence covers the two.
       tell(io, LegacyImport{LegacyImport::kImported, "vovivi.cfg", {}});
     },
     "tkcfg: the settings of vovivi.cfg were taken over into TKL-CFG.DAT and "
     "vovivi.cfg was deleted\n",
     true},
    {"legacy_not_saved",
     [](CommandIo* io) {
       // The sentence for a failed write with the legacy file added in brackets. Both have to be
       // named: the record is the file to mend, and the legacy file is what still waits for it.
       tell(io, LegacyImport{LegacyImport::kNotImported,
                             "VOVIVI.CFG",
                             {{FileProblem::kWrite, "TKL-CFG.DAT", "Full"}}});
     },
     "tkcfg: cannot write TKL-CFG.DAT: Full; it is as it was: run the command "
     "again once it can be written (VOVIVI.CFG was not imported; it waits for "
     "the next run)\n",
     false},
    // The record's own look says an unreadable record once.
    {"legacy_record_unreadable",
     [](CommandIo* io) {
       tell(io, LegacyImport{LegacyImport::kNotImported,
                             "VOVIVI.CFG",
                             {{FileProblem::kRead, "TKL-CFG.DAT", "I/O"}}});
     },
     "", false},
    {"record_created",
     [](CommandIo* io) {
       // A note, since making the record is what a first run is expected to do.
       tell(io, RecordFound{RecordFound::kCreated, "TKL-CFG.DAT", ""});
     },
     "tkcfg: there was no TKL-CFG.DAT; it was created\n", true},
    {"record_not_created",
     [](CommandIo* io) {
       // Silent even though a reason is given; the row keeps this function from saying anything
       // about a record that was not created.
       tell(io, RecordFound{RecordFound::kNotCreated, "TKL-CFG.DAT", "Full"});
     },
     "", false},
    {"record_unreadable",
     [](CommandIo* io) {
       // A directory in the record's place is told like any other failed read, with the error text
       // as the only hint of what is wrong.
       tell(io, RecordFound{RecordFound::kUnreadable, "TKL-CFG.DAT",
                            "Is a directory"});
     },
     "tkcfg: cannot read TKL-CFG.DAT: Is a directory; nothing was changed; "
     "make it readable, or move it away and set the settings again\n",
     false},
    {"record_unwritable",
     [](CommandIo* io) {
       // The wording that the commands refused for an unwritable record have to print, which the
       // rows of set, install and remove above check from the outside.
       tell_unwritable(io, "TKL-CFG.DAT", "Permission denied");
     },
     "tkcfg: cannot write TKL-CFG.DAT: Permission denied; nothing was "
     "changed; give this user write permission on it\n",
     false},
    {"no_host_directory",
     [](CommandIo* io) {
       // The directory was never entered. The row after this one is for a directory that was
       // entered but holds a control character; both refuse, but the advice starts from a
       // different cause.
       tell(io, Installation{InstallOutcome::kNoHostDir, {}});
     },
     "tkcfg: the host directory is not set; run tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     false},
    {"bad_host_directory",
     [](CommandIo* io) {
       tell(io, Installation{InstallOutcome::kBadHostDir, {}});
     },
     "tkcfg: the host directory holds a control character; set it again: "
     "tkcfg set 'lord_dir=C:\\LORD\\'\n",
     false},
    {"already_installed",
     [](CommandIo* io) {
       // Finding the entry in place is no failure: install gives status 0 for it, and --quiet
       // leaves the line out.
       tell(io, Installation{InstallOutcome::kAlreadyAdded, {}});
     },
     "tkcfg: 3RDPARTY.DAT holds the entry of Tamberlyn Tavern already; "
     "nothing was changed\n",
     true},
    {"installed",
     [](CommandIo* io) {
       // Success has no message of its own; a script learns of it from the status.
       tell(io, Installation{InstallOutcome::kInstalled, {}});
     },
     "", false},
    {"no_list_to_remove_from",
     [](CommandIo* io) { tell(io, RemoveResult::kNoList, {}); },
     "tkcfg: there is no 3RDPARTY.DAT; nothing to remove\n", true},
    {"no_entry_to_remove",
     [](CommandIo* io) { tell(io, RemoveResult::kNoEntry, {}); },
     "tkcfg: 3RDPARTY.DAT holds no entry of Tamberlyn Tavern; nothing to "
     "remove\n",
     true},
    {"dry_run_would_settle",
     [](CommandIo* io) {
       // The conditional form of the settled messages. A dry run does not settle, so its diff
       // starts from the file as it is now, perhaps half changed, and the note has to say so.
       tell_would_settle(io, "BAR.TXT", "BAR.TXT.rollback");
     },
     "tkcfg: BAR.TXT.rollback: an interrupted change to BAR.TXT would be "
     "settled first; the diff shows the files as they are now\n",
     true},
    {"dry_run_would_import",
     [](CommandIo* io) {
       // The same value as in legacy_imported, given to the dry run's function: the facts are
       // shared and only the wording differs.
       tell_would_import(
           io, LegacyImport{LegacyImport::kImported, "vovivi.cfg", {}});
     },
     "tkcfg: vovivi.cfg: its settings would be taken over into TKL-CFG.DAT "
     "and vovivi.cfg deleted first; the diff shows both\n",
     true},
    {"dry_run_import_that_fails_as_the_run_says",
     [](CommandIo* io) {
       // For an import that would fail there is no conditional wording: the text is the one of
       // legacy_not_saved. The DryRun suite depends on this, as it compares the problems of a dry
       // run with those of the real one.
       tell_would_import(
           io, LegacyImport{LegacyImport::kNotImported,
                            "VOVIVI.CFG",
                            {{FileProblem::kWrite, "TKL-CFG.DAT", "Busy"}}});
     },
     "tkcfg: cannot write TKL-CFG.DAT: Busy; it is as it was: run the command "
     "again once it can be written (VOVIVI.CFG was not imported; it waits for "
     "the next run)\n",
     false},
    {"dry_run_would_create",
     [](CommandIo* io) { tell_would_create(io, "TKL-CFG.DAT"); },
     "tkcfg: there is no TKL-CFG.DAT; it would be created\n", true},
    {"dry_run_record_change_no_field_shows",
     [](CommandIo* io) { tell_record_unseen(io, "TKL-CFG.DAT", 0, 423); },
     "tkcfg: TKL-CFG.DAT would be written with its fields as they are (it "
     "holds 0 bytes, then 423), so the diff of its fields leaves it out\n",
     true},
};

class Message : public ::testing::TestWithParam<MessageCase> {};

// Says each message twice, once loud and once with quiet set, each time into an empty CommandIo,
// so that nothing from the first is counted in the second.
TEST_P(Message, IsOneLineAndQuietKeepsOnlyProblems) {
  const MessageCase& c = GetParam();
  for (const bool quiet : {false, true}) {
    CommandIo io;
    io.quiet = quiet;
    c.say(&io);
    // The && binds before the ?:, so the text is expected to vanish only for a note in quiet mode.
    // A problem has to come out the same in both.
    EXPECT_EQ(io.err, quiet && c.note ? "" : c.err) << (quiet ? "quiet" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMessage, Message, ::testing::ValuesIn(kMessages),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// Whether a call of the fake's log opens a file for writing ("open NAME
// w", "open NAME new").
bool opens_for_writing(const std::string& call) {
  // The test for the prefix keeps out calls such as "rename", and the mode is what follows the
  // last space, so a name with spaces in it does no harm: "open TKL-CFG.DAT r" ends in " r". Any
  // mode other than the two for reading counts as writing, so one added to the fake later makes
  // the tests fail instead of slipping through.
  return call.rfind("open ", 0) == 0 && call.substr(call.rfind(' ')) != " r" &&
         call.substr(call.rfind(' ')) != " r-nolink";
}

// Every file opened in `log` (the fake's calls) was opened for reading
// only.
void expect_opens_read_only(const std::vector<std::string>& log) {
  // Goes through the whole log and reports each call that breaks the rule, instead of stopping at
  // the first.
  for (const std::string& call : log)
    EXPECT_FALSE(opens_for_writing(call)) << call;
}

// show never writes, so it opens nothing for writing.
TEST(ShowCommand, OpensNothingForWriting) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", kStored);
  // A legacy file that a changing run would import and delete. show has to leave it waiting, so
  // there is something here that could tempt it to write.
  fs.put("VOVIVI.CFG", "1\r\n");
  run(fs, {"show", "--json"});
  expect_opens_read_only(fs.log);
}

// Reads the JSON back with a parser instead of comparing text, so the values are checked as
// numbers, strings and arrays.
TEST(ShowCommand, JsonParsesBackToTheRecord) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", kStored);
  const Result r = run(fs, {"show", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // This type keeps its keys sorted by name, which is good for looking values up but loses the
  // order in the text; the order is checked further down with a second parse.
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j.is_object()) << r.out;
  const configrec c = stored_record();
  // The 18 fields of the plain output and the reserved ones, which only the JSON shows.
  EXPECT_EQ(j.size(), 21u);
  EXPECT_EQ(j.at("day"), 3);
  EXPECT_EQ(j.at("firstrun"), -1);
  EXPECT_EQ(j.at("level_cost"), 1234567);
  EXPECT_EQ(j.at("str_cost"), -20);
  EXPECT_EQ(j.at("rob_cost"), 70000);
  EXPECT_EQ(j.at("lord_dir"), "C:\\LORD\\");
  // JSON is UTF-8 whatever the locale: the code page 437 letter decoded.
  EXPECT_EQ(j.at("under_pass"), "D\xc3\xa4MON");
  // The length is checked with ASSERT, as the loop below would otherwise reach for elements that
  // are not there.
  ASSERT_EQ(j.at("res3").size(), sizeof c.res3);
  // The bytes are expected as 0 to 255. The cast matters for the 0xff that stored_record puts at
  // index 24: without it the expected value would be -1 where char is signed.
  for (size_t i = 0; i < sizeof c.res3; ++i)
    EXPECT_EQ(j.at("res3")[i], static_cast<unsigned char>(c.res3[i])) << i;
  // A reserved field comes as an array with one number for each of its 81 bytes, not as a string.
  EXPECT_EQ(j.at("res1").size(), 81u);
  // The keys in the record's order.
  std::vector<std::string> keys;
  // Parsed again into the type that keeps the keys in the order of the text.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "day");
  // Counted from 0: day is 0, lord_dir is 9, and res1 follows it. The plain output has tk_dir in
  // that place, as it skips the reserved field.
  EXPECT_EQ(keys[10], "res1");
  EXPECT_EQ(keys.back(), "rob_cost");
}

TEST(ShowCommand, JsonOfNamedFieldsOnly) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", kStored);
  // The option may stand before the names, and in an earlier case it stands between them. Only the
  // fields named are in the object, in the order asked.
  const Result r = run(fs, {"show", "--json", "tk_dir", "hp_cost"});
  EXPECT_EQ(r.out,
            "{\"tk_dir\":\"C:\\\\LORD\\\\VOVIVI\\\\\",\"hp_cost\":11}\n");
}

// set and the menus' key strokes for the same change leave the same bytes.
struct SameAsKeys {
  // The same change made in two ways. `args` goes through the command line and `keys` is typed
  // into the menus, each on its own copy of `before`; the files left have to be equal byte for
  // byte. No expected bytes are written down, so a row shows that the two ways agree, and the
  // other tables show that the result is right.
  const char* name;
  Files before;
  std::vector<std::string> args;
  // One character is one key, and \r ends an entry: in "gi12\rqq" g and i lead to the field
  // interest, 12 is typed, and the two q leave the inner menu and then the program. The record's
  // changes count only once the menus are left, so a row has to end in enough q.
  std::string keys;
};

void PrintTo(const SameAsKeys& c, std::ostream* os) { *os << c.name; }

// The starting states cover what either way might treat on its own: no record, an empty one, one
// with bytes after it, a legacy file that is imported first, and a list with or without the entry.
// In legacy_import_first the imported values and the new hp_cost both have to be in the record, so
// the import has to come before the change.
const SameAsKeys kSameAsKeys[] = {
    {"first_run_host_directory",
     {},
     {"set", "lord_dir=c:\\bbs\\lord\\"},
     "lc:\\bbs\\lord\\\rq"},
    {"every_game_option",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "old_man_game=7", "interest=-9", "fairy_cost=12345",
      "under_pass=new pass", "hp_cost=123456", "level_cost=1234567",
      "horse_cost=1", "str_cost=-1234", "def_cost=+7"},
     "gw7\ri-9\rf12345\runew pass\rh123456\rl1234567\r!1\rs-1234\rd+7\rqq"},
    {"module_directory_over_a_tail",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "tk_dir=e:\\tk\\"},
     "ce:\\tk\\\rq"},
    {"empty_record_file",
     {{"TKL-CFG.DAT", ""}},
     {"set", "interest=12"},
     "gi12\rqq"},
    {"legacy_import_first",
     {{"VOVIVI.CFG", crlf({"1", "", "1", "C:\\OLD\\", "", "", "", "C:\\TK\\",
                           "", "", "3", "4", "5", "600"})}},
     {"set", "hp_cost=9"},
     "gh9\rqq"},
    {"nothing_changes",
     {{"TKL-CFG.DAT", kStored}},
     {"set", "interest=4"},
     "gi4\rqq"},
    {"install",
     {{"TKL-CFG.DAT", kStored},
      {"3RDPARTY.DAT", kOther + "\x1a"},
      {"LOGNOW.TXT", "news"},
      {"BAR.TXT", crlf(test::numbered("L", 1, 30))}},
     {"install"},
     "aq"},
    {"install_on_an_empty_directory",
     {{"TKL-CFG.DAT", kStored}},
     {"install"},
     "aq"},
    {"install_finds_the_entry",
     {{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kEntry}},
     {"install"},
     "a q"},
    {"remove",
     {{"TKL-CFG.DAT", kStoredAdded},
      {"3RDPARTY.DAT", kOther + kEntry + kOther}},
     {"remove"},
     "u3\rq"},
};

class SetCommand : public ::testing::TestWithParam<SameAsKeys> {};

TEST_P(SetCommand, LeavesTheFilesTheKeysLeave) {
  const SameAsKeys& c = GetParam();
  FakeFileSystem fs;
  put_files(fs, c.before);
  const Result r = run(fs, c.args);
  // Only the status and the empty standard output are checked; the notes are free to appear, since
  // some rows make a record or import a legacy file and say so.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The menus run now, from the row's files and not from those the command has just changed.
  EXPECT_EQ(files_of(fs), after_keys(c.before, c.keys));
}

INSTANTIATE_TEST_SUITE_P(EveryChange, SetCommand,
                         ::testing::ValuesIn(kSameAsKeys), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// Nothing to change: the record file is not even opened for writing.
TEST(SetCommand, WritesNothingWhenNothingChanges) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", kStored);
  // Both values are the stored ones. The directory is so only after it has been put in upper case,
  // so the comparison has to be made on the converted value and not on the argument; add_path,
  // which comes with it, is 1 already.
  EXPECT_EQ(run(fs, {"set", "interest=4", "lord_dir=c:\\lord\\"}).status, 0);
  // Equal bytes afterwards would not be enough here: opening the record for writing could already
  // take a lock or touch the file's time, so the calls are looked at.
  expect_opens_read_only(fs.log);
}

// Another run saved meanwhile: only the fields set go over its record.
TEST(SetCommand, KeepsWhatAnotherRunSavedMeanwhile) {
  FakeFileSystem fs;
  fs.put("TKL-CFG.DAT", kStored);
  // The hook stands for the other run. It acts when the record gets locked for the save, which is
  // after this run has loaded its own copy, and lets the locks of other files pass.
  fs.on_lock = [&](const std::string& name) {
    if (name != "TKL-CFG.DAT") return;
    fs.on_lock = nullptr;
    // The new bytes have another hp_cost and lack the tail of kStored. The expected file below
    // lacks it too, so the save has to start from what it finds under the lock and not from what
    // was loaded.
    fs.nodes["TKL-CFG.DAT"].data =
        image_of(with(stored_record(), [](configrec* c) { c->hp_cost = 42; }));
  };
  // The lock comes only with a change; the stored record changes between
  // the load and the save.
  EXPECT_EQ(run(fs, {"set", "interest=5"}).status, 0);
  // 42 comes from the other run and 5 from this one. A save of the record as it was loaded would
  // put hp_cost back to 11 and lose the other run's change without a word.
  EXPECT_EQ(fs.data("TKL-CFG.DAT"),
            image_of(with(stored_record(), [](configrec* c) {
              c->hp_cost = 42;
              c->interest = 5;
            })));
}

}  // namespace
}  // namespace tkcfg

namespace tkcfg {
namespace {

// check: a healthy installation, then each finding from a small change.
Files healthy() {
  // The record says "added", the list holds the entry once, its command line fits, and the text
  // files end in CR LF: check has nothing to say about this set. Each case departs from it in one
  // place, so a finding can be traced to that change.
  return {{"TKL-CFG.DAT", kStoredAdded},
          {"3RDPARTY.DAT", kOther + kEntry},
          {"LOGNOW.TXT", "news\r\n"},
          {"BAR.TXT", "bar\r\n"}};
}

Files healthy_but(
    const std::vector<std::pair<std::string, std::string>>& changes,
    const std::vector<std::string>& gone = {}) {
  // A change replaces a file or adds one, and the removals come last, so a name given in both
  // lists ends up gone.
  Files f = healthy();
  for (const auto& c : changes) f[c.first] = c.second;
  for (const auto& g : gone) f.erase(g);
  return f;
}

configrec added_record(void (*change)(configrec*)) {
  // Starts from the record that matches healthy()'s list, so that the flag and the entry agree and
  // only the change itself is found. The change is made last and could even take the flag back.
  configrec c = stored_record();
  c.added = 1;
  change(&c);
  return c;
}

// One state of the directory and what check has to say of it in its three forms: text, --strict
// and --json. The text in `out` serves for all three, so the forms cannot drift apart.
struct CheckCase {
  const char* name;
  Files files;
  std::string out;                 // the findings, one a line
  // The codes show only in the JSON, where scripts go by them; there is one for each line of
  // `out`.
  std::vector<std::string> codes;  // their codes, in order
  int status;                      // of check
  // Differs from `status` only where the worst finding is a warning: an error gives 1 either way,
  // a warning 0 and then 1, and a mere note 0 both times.
  int strict_status;               // of check --strict
  void (*setup)(FakeFileSystem& fs) = nullptr;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The command that the messages give for a bad or missing host directory, with its quotes, which
// keep a shell from taking the backslashes.
const char kSetHint[] = "tkcfg set 'lord_dir=C:\\LORD\\'";

// The cases go through the record, the list, the text files, leftovers of earlier runs, and then
// rights and owners. Several findings in one case fix their order as well. Line lengths are
// counted without the line end, and offsets from 0. A file's content and the right to change it
// are judged apart, so a file that reads well can still be reported for its mode, its lock or its
// owner.
const CheckCase kCheckCases[] = {
    {"healthy", healthy(), "", {}, 0, 0},
    {"no_record",
     healthy_but({}, {"TKL-CFG.DAT"}),
     "TKL-CFG.DAT: error: there is no record; set the host directory: tkcfg "
     "set 'lord_dir=C:\\LORD\\' (or the menus' L and Q)\n",
     {"record-missing"},
     1,
     1},
    {"record_not_a_file",
     healthy_but({}, {"TKL-CFG.DAT"}),
     "TKL-CFG.DAT: error: is not a file (Is a directory); move it away, then "
     "set the settings again\n",
     {"record-not-file"},
     1,
     1,
     [](FakeFileSystem& fs) { fs.mkdir("TKL-CFG.DAT"); }},
    {"host_directory_with_line_ends",
     healthy_but({{"TKL-CFG.DAT", kStoredWithLines}}),
     "TKL-CFG.DAT: error: lord_dir holds a control character (a line end?), "
     "so `tkcfg install` refuses; set it again: tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     {"lord-dir-invalid"},
     1,
     1},
    {"short_record",
     healthy_but({{"TKL-CFG.DAT", kStoredAdded.substr(0, 400)}}),
     "TKL-CFG.DAT: error: holds 400 of the record's 423 bytes; the game reads "
     "the rest as zero; `tkcfg check --fix` saves it whole\n",
     {"record-short"},
     1,
     1},
    {"record_unreadable",
     healthy(),
     "TKL-CFG.DAT: error: cannot be read (Input/output error); make it "
     "readable, or move it away and set the settings again\n",
     {"unreadable"},
     1,
     1,
     [](FakeFileSystem& fs) {
       // One finding only: with the record unread nothing can be said about its fields, or about
       // whether its flag agrees with the list, and check must not report guesses on top of the
       // real cause.
       fs.fail(Op::kRead, 1, kIoError, "TKL-CFG.DAT");
     }},
    {"lord_dir_without_backslash",
     healthy_but({{"TKL-CFG.DAT", image_of(added_record([](configrec* c) {
                     // The advice adds the missing backslash to the stored value, so it can be
                     // used as it stands.
                     set_field_text(c->lord_dir, "C:\\LORD");
                   }))}}),
     "TKL-CFG.DAT: error: lord_dir must end in a backslash, as the game's "
     "programs see it: tkcfg set 'lord_dir=C:\\LORD\\'\n",
     {"lord-dir-invalid"},
     1,
     1},
    {"lord_dir_too_long",
     healthy_but({{"TKL-CFG.DAT", image_of(added_record([](configrec* c) {
                     // 69 characters for the directory and 12 for the module make 81. The advice
                     // cannot be drawn from the value here, so it names the usual directory
                     // instead.
                     set_field_text(c->lord_dir,
                                    "C:\\" + std::string(65, 'X') + "\\");
                   }))}}),
     "TKL-CFG.DAT: error: lord_dir makes the module's command line 81 "
     "characters long, more than the game's 80; give a directory of at most "
     "68 characters: tkcfg set 'lord_dir=C:\\LORD\\'\n",
     {"lord-dir-invalid"},
     1,
     1},
    {"tk_dir_empty",
     healthy_but({{"TKL-CFG.DAT", image_of(added_record([](configrec* c) {
                     // tk_dir has a code of its own, apart from lord_dir's, and its advice names
                     // another directory.
                     set_field_text(c->tk_dir, "");
                   }))}}),
     "TKL-CFG.DAT: error: tk_dir is empty; give the directory as the game's "
     "programs see it, ending in a backslash: tkcfg set "
     "'tk_dir=C:\\LORD\\VOVIVI\\'\n",
     {"tk-dir-invalid"},
     1,
     1},
    {"host_directory_never_entered",
     healthy_but({{"TKL-CFG.DAT", image_of(added_record([](configrec* c) {
                     // The directory itself is fine and only the mark that it was entered is gone.
                     // That stops a later install but not the installed module, hence a warning
                     // and not an error.
                     c->add_path = 0;
                   }))}}),
     std::string("TKL-CFG.DAT: warning: the host directory was never entered "
                 "(add_path 0), so `tkcfg install` refuses; set it: ") +
         kSetHint + "\n",
     {"host-dir-not-entered"},
     0,
     1},
    {"added_but_not_listed",
     healthy_but({{"3RDPARTY.DAT", kOther}}),
     "3RDPARTY.DAT: error: holds no entry of Tamberlyn Tavern although the "
     "record says added; `tkcfg check --fix` sets the record from the list "
     "(then `tkcfg install` adds it)\n",
     {"flag-list-disagree"},
     1,
     1},
    {"added_but_no_list",
     healthy_but({}, {"3RDPARTY.DAT"}),
     "3RDPARTY.DAT: error: is missing although the record says the module is "
     "added; `tkcfg check --fix` sets the record from the list (then `tkcfg "
     "install` adds it)\n",
     {"flag-list-disagree"},
     1,
     1},
    {"entry_but_not_added",
     healthy_but({{"TKL-CFG.DAT", kStored}}),
     "3RDPARTY.DAT: error: holds the module's entry but the record says not "
     "added; `tkcfg check --fix` sets the record from the list\n",
     {"flag-list-disagree"},
     1,
     1},
    {"not_installed",
     healthy_but({{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther}}),
     "3RDPARTY.DAT: warning: holds no entry of Tamberlyn Tavern: the module "
     "is not installed; `tkcfg install` installs it\n",
     {"not-installed"},
     0,
     1},
    {"not_installed_without_a_list",
     healthy_but({{"TKL-CFG.DAT", kStored}}, {"3RDPARTY.DAT"}),
     "3RDPARTY.DAT: warning: is missing: the module is not installed; `tkcfg "
     "install` installs it\n",
     {"not-installed"},
     0,
     1},
    {"entry_twice",
     healthy_but({{"3RDPARTY.DAT", kEntry + kOther + kEntry}}),
     "3RDPARTY.DAT: error: holds 2 entries of Tamberlyn Tavern, so the game "
     "runs it that often; `tkcfg check --fix` removes all but the first\n",
     {"duplicate-entry"},
     1,
     1},
    {"entry_too_long",
     healthy_but({{"3RDPARTY.DAT", kOther + "C:\\" + std::string(66, 'X') +
                                       "\\VOVIVI.EXE *\r\nT\r\n"}}),
     "3RDPARTY.DAT: error: the module's command line is 82 characters long, "
     "more than the game's 80, so the game cuts it off; edit it to a shorter "
     "directory and set the same with `tkcfg set lord_dir=DIR`\n",
     {"entry-too-long"},
     1,
     1},
    {"long_line_of_another_module",
     healthy_but({{"3RDPARTY.DAT", kEntry + std::string(81, 'x') + "\r\n"}}),
     "3RDPARTY.DAT: warning: 1 other line(s) longer than the game's 80 "
     "characters (the longest 81); the game cuts them off\n",
     {"line-too-long"},
     0,
     1},
    {"lf_lines_and_no_last_line_end",
     healthy_but({{"3RDPARTY.DAT", kEntry + "A.EXE\nA"}}),
     "3RDPARTY.DAT: error: 1 line(s) end in a bare LF where the game expects "
     "CR LF; `tkcfg check --fix` ends them with CR LF\n"
     "3RDPARTY.DAT: error: the last line has no line end, so the game does "
     "not read it; `tkcfg check --fix` ends it with CR LF\n",
     {"bare-lf", "unterminated-line"},
     1,
     1},
    {"news_and_conversation_line_ends",
     healthy_but({{"LOGNOW.TXT", "a\nb\r\n"}, {"BAR.TXT", "bar\r\nlast"}}),
     "LOGNOW.TXT: error: 1 line(s) end in a bare LF where the game expects CR "
     "LF; `tkcfg check --fix` ends them with CR LF\n"
     "BAR.TXT: error: the last line has no line end, so the game does not "
     "read it; `tkcfg check --fix` ends it with CR LF\n",
     {"bare-lf", "unterminated-line"},
     1,
     1},
    {"ctrl_z_before_the_end",
     healthy_but({{"3RDPARTY.DAT", kEntry + "\x1a" + kOther + "\x1a"}}),
     "3RDPARTY.DAT: error: a Ctrl-Z at byte 50 ends the file for the game "
     "before its end; remove it by hand if the lines after it are meant to "
     "count\n",
     {"ctrl-z-inside"},
     1,
     1},
    {"news_and_conversation_missing",
     healthy_but({}, {"LOGNOW.TXT", "BAR.TXT"}),
     "LOGNOW.TXT: warning: is not made yet; the game makes it, and an "
     "installation writes into it\n"
     "BAR.TXT: warning: is not made yet; the game makes it, and an "
     "installation writes into it\n",
     {"news-missing", "chat-missing"},
     0,
     1},
    {"news_unreadable",
     healthy(),
     "LOGNOW.TXT: error: cannot be read (Input/output error); make it "
     "readable\n",
     {"unreadable"},
     1,
     1,
     [](FakeFileSystem& fs) { fs.fail(Op::kRead, 1, kIoError, "LOGNOW.TXT"); }},
    {"legacy_file_waiting",
     healthy_but({{"VOVIVI.CFG", "1\r\n"}}),
     "VOVIVI.CFG: warning: waits to be imported over the record; `tkcfg check "
     "--fix` takes it over (or delete it)\n",
     {"legacy-waiting"},
     0,
     1},
    {"rollback_file_waiting",
     healthy_but({{"BAR.TXT.rollback", "TKRB"}}),
     "BAR.TXT.rollback: error: a change to BAR.TXT was interrupted; `tkcfg "
     "check --fix` settles it\n",
     {"rollback-waiting"},
     1,
     1},
    {"rollback_file_of_a_linked_file_waiting",
     healthy_but({}, {"BAR.TXT"}),
     "talk/bar.txt.rollback: error: a change to BAR.TXT was interrupted; "
     "`tkcfg check --fix` settles it\n",
     {"rollback-waiting"},
     1,
     1,
     [](FakeFileSystem& fs) {
       // BAR.TXT is a link here, so the file really changed is its target, and the rollback file
       // lies beside the target under the target's name. The finding gives the path where the
       // rollback file is, and the message the name that the user knows.
       fs.put("talk/bar.txt", "bar\r\n");
       // The mode is given by hand because put_files, which sets it for rollback files, has run
       // before this setup.
       fs.put("talk/bar.txt.rollback", "TKRB", 0600);
       fs.symlink("BAR.TXT", "talk/bar.txt");
     }},
    {"rollback_file_of_another_user",
     healthy_but({{"BAR.TXT.rollback", "TKRB"}}),
     "BAR.TXT.rollback: error: it belongs to another user, so it is not "
     "this program's: no change to BAR.TXT is made while it is there; look "
     "at it and remove it\n"
     "BAR.TXT.rollback: warning: belongs to user 65534, not to the "
     "directory's owner root, so the game (and tkcfg, which acts as the "
     "owner) may not be able to write it; give it to the owner: `chown root "
     "BAR.TXT.rollback`\n",
     {"rollback-not-ours", "not-dir-owner"},
     1,
     1,
     [](FakeFileSystem& fs) { fs.nodes["BAR.TXT.rollback"].uid = 65534; }},
    {"not_a_rollback_file",
     healthy_but({{"BAR.TXT.rollback", "notes"}}),
     "BAR.TXT.rollback: error: it is not a rollback file, so it is not "
     "this program's: no change to BAR.TXT is made while it is there; look "
     "at it and remove it\n",
     {"rollback-not-ours"},
     1,
     1},
    {"read_only_file",
     healthy(),
     "BAR.TXT: error: cannot be written by this user; give it write "
     "permission (or run as its owner)\n",
     {"not-writable"},
     1,
     1,
     [](FakeFileSystem& fs) { fs.nodes["BAR.TXT"].mode = 0444; }},
    {"locked_by_another_program",
     healthy(),
     "LOGNOW.TXT: warning: is locked by another program (the game on another "
     "node?); a change waits for it to let go\n",
     {"locked"},
     0,
     1,
     [](FakeFileSystem& fs) { fs.hold_lock("LOGNOW.TXT"); }},
    {"cannot_be_opened",
     healthy(),
     "BAR.TXT: warning: cannot be opened for a change (Device or resource "
     "busy); let the program that holds it go\n",
     {"cannot-open"},
     0,
     1,
     [](FakeFileSystem& fs) {
       // The file can be read and its text is in order, so it is not reported as unreadable. Only
       // opening it for a change fails, and as that may pass when the other program lets go, it is
       // a warning.
       fs.fail(Op::kOpen, 2, "Device or resource busy", "BAR.TXT");
     }},
    {"directory_takes_no_rollback_file",
     healthy(),
     ".: warning: this user cannot make new files in the game directory, so "
     "changes go without a rollback file and a kill or a power cut during one "
     "can leave a file torn; give the user write permission on the "
     "directory\n",
     {"no-rollback-dir"},
     0,
     1,
     [](FakeFileSystem& fs) {
       fs.superuser = false;
       // 0555 takes away the right to make names in the directory, while the files in it can still
       // be written. Changes therefore stay possible, only without a rollback file, and this is a
       // warning and not an error.
       fs.dir_mode = 0555;
     }},
    {"owned_by_another_user",
     healthy(),
     "3RDPARTY.DAT: warning: belongs to user 1000, not to the directory's "
     "owner root, so the game (and tkcfg, which acts as the owner) may not be "
     "able to write it; give it to the owner: `chown root 3RDPARTY.DAT`\n",
     {"not-dir-owner"},
     0,
     1,
     [](FakeFileSystem& fs) { fs.nodes["3RDPARTY.DAT"].uid = 1000; }},
    // Only a note, no problem: the run acts as the owner of everything.
    {"acting_as_the_owner",
     healthy(),
     ".: note: this run as root acts as the directory's owner, user 1000 "
     "(uid 1000), group 50 (gid 50): files it makes belong to them, and it "
     "may change only what they may\n",
     {"acts-as-owner"},
     0,
     0,
     [](FakeFileSystem& fs) {
       // No account or group name is registered for these numbers, so the message falls back on
       // them: "user 1000 (uid 1000), group 50 (gid 50)".
       fs.dir_owner = 1000;
       fs.dir_group = 50;
       // Without this the files would belong to root in another user's directory, and a warning
       // for each would join the note.
       for (auto& n : fs.nodes) n.second.uid = 1000;
     }},
    // A root run in the board's directory acts as the board's user; what an
    // earlier root run left to root is named, with the chown that mends it.
    {"left_to_root_in_the_owners_directory",
     healthy_but({{"BAR.TXT.rollback", "x"}}),
     "BAR.TXT.rollback: error: it belongs to another user, so it is not "
     "this program's: no change to BAR.TXT is made while it is there; look "
     "at it and remove it\n"
     ".: note: this run as root acts as the directory's owner, user board "
     "(uid 1000), group bbs (gid 100): files it makes belong to them, and it "
     "may change only what they may\n"
     "TKL-CFG.DAT: warning: belongs to root, not to the directory's owner "
     "board, so the game (and tkcfg, which acts as the owner) may not be able "
     "to write it; give it to the owner: `chown board TKL-CFG.DAT`\n"
     "BAR.TXT.rollback: warning: belongs to user 4321, not to the "
     "directory's owner board, so the game (and tkcfg, which acts as the "
     "owner) may not be able to write it; give it to the owner: `chown board "
     "BAR.TXT.rollback`\n",
     {"rollback-not-ours", "acts-as-owner", "not-dir-owner", "not-dir-owner"},
     1,
     1,
     [](FakeFileSystem& fs) {
       // dir_group is not set here, so the bbs in the message can only come from the account's
       // group, 100.
       fs.dir_owner = 1000;
       fs.accounts[1000] = UserAccount{"board", 100};
       fs.group_names[100] = "bbs";
       // All files go to the owner first and the two exceptions follow; in the other order this
       // loop would undo them. Each exception gets a warning with its own chown, while the
       // rollback file is also an error because of its owner.
       for (auto& n : fs.nodes) n.second.uid = 1000;
       fs.nodes["TKL-CFG.DAT"].uid = 0;
       fs.nodes["BAR.TXT.rollback"].uid = 4321;
     }},
};

class CheckCommand : public ::testing::TestWithParam<CheckCase> {};

// The files of a case, its faults injected.
void lay_out(const CheckCase& c, FakeFileSystem* fs) {
  // Each form of check gets its own file system laid out by this function, so the faults and locks
  // of a case are there in full for each run.
  put_files(*fs, c.files);
  if (c.setup) c.setup(*fs);
}

// Runs the case three times: as text, with --strict and with --json. The first run also has to
// leave the files alone, and the last is turned back into text and compared with the first one's
// lines.
TEST_P(CheckCommand, FindsWhatIsWrongAndChangesNothing) {
  const CheckCase& c = GetParam();
  FakeFileSystem fs;
  lay_out(c, &fs);
  // Taken after the setup and not from c.files, since a setup may add files of its own.
  const Files before = files_of(fs);
  Result r = run(fs, {"check"});
  EXPECT_EQ(r.out, c.out);
  // Findings are check's output, so they go to standard output, even those about files that cannot
  // be read. Standard error stays empty.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(files_of(fs), before);
  EXPECT_EQ(fs.open_handles(), 0);

  FakeFileSystem strict;
  lay_out(c, &strict);
  r = run(strict, {"check", "--strict"});
  // --strict changes the status and not a word of the output.
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.strict_status);

  // The same findings as JSON, parsed back, with their codes.
  FakeFileSystem again;
  lay_out(c, &again);
  r = run(again, {"check", "--json"});
  // Parsed in order, as the order of the keys is checked below. The output has to be valid JSON in
  // each case: a healthy directory gives an empty array and not an empty text.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
  ASSERT_TRUE(j.is_array());
  std::string lines;
  std::vector<std::string> codes;
  for (const auto& finding : j) {
    std::vector<std::string> keys;
    for (const auto& item : finding.items()) keys.push_back(item.key());
    // Scripts may be written against these four keys, so a new, missing or moved one has to fail
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "file", "severity",
                                              "message"}));
    codes.push_back(finding.at("code").get<std::string>());
    // Puts the text form together again from the JSON, so that the file, severity and message of
    // each finding have to be the same in both.
    lines += finding.at("file").get<std::string>() + ": " +
             finding.at("severity").get<std::string>() + ": " +
             finding.at("message").get<std::string>() + "\n";
  }
  EXPECT_EQ(lines, c.out);
  EXPECT_EQ(codes, c.codes);
  // The format has no influence on the status.
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(EveryFinding, CheckCommand,
                         ::testing::ValuesIn(kCheckCases), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg

namespace tkcfg {
namespace {

// check --fix: each mendable state, the files byte for byte after it, and
// a second check that finds what the first one left.
struct FixCase {
  // The state before the mends, the lines of the mends, the findings that are left, and the files
  // after. `remaining` and `status` serve twice: for the run with --fix and for the plain check
  // after it.
  const char* name;
  Files before;
  std::string mended;     // the mends' lines
  std::string remaining;  // the findings after them
  std::string err;
  // Judged by what is left after the mends, not by what was found before them: a directory that
  // could be put in order completely gives 0.
  int status;
  Files after;
  void (*setup)(FakeFileSystem& fs) = nullptr;
  const char* dry_run_differs = nullptr;  // as CommandCase's
  // For a mend that the diff cannot show. The short record is one: its fields read the same before
  // and after, so a note has to say that the file would still be written.
  const char* dry_run_note = "";          // what else a dry run says
};

void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

// Fourteen lines with CR LF. The first is the "added" flag, which one case turns into 0, and the
// last four are old_man_game, arena_o_power, interest and fairy_cost, as kImported shows.
const std::string kLegacy =
    crlf({"1", "", "1", "C:\\LORD\\", "", "", "", "C:\\LORD\\VOVIVI\\", "", "",
          "3", "4", "5", "600"});
// kStored after the import: the flag and the four numbers are the legacy file's, the directories
// are the same in both, and all else, the costs and the tail included, stays as it was in the
// record.
const std::string kImported = image_of(with(stored_record(),
                                            [](configrec* c) {
                                              c->added = 1;
                                              c->old_man_game = 3;
                                              c->arena_o_power = 4;
                                              c->interest = 5;
                                              c->fairy_cost = 600;
                                            })) +
                              "tail";

// The order of the mends shows where one depends on another: the import comes before the flag is
// set from the list, so a legacy file that says 0 is taken over first and then corrected to 1. A
// missing last line end goes in before a closing Ctrl-Z, while a Ctrl-Z in the middle is kept and
// reported, as only the user knows whether the lines after it count. When the flag and the list
// disagree, the list decides. The short record grows by 23 zero bytes, from 400 to 423.
const FixCase kFixCases[] = {
    {"nothing_to_mend", healthy(), "", "", "", 0, healthy()},
    {"torn_rollback_file", healthy_but({{"BAR.TXT.rollback", "TKRB"}}),
     "BAR.TXT.rollback: mended: the interrupted change to BAR.TXT had left it "
     "whole; its rollback file is gone\n",
     "", "", 0, healthy(), nullptr, "the settling is named, not made"},
    {"legacy_file", healthy_but({{"VOVIVI.CFG", kLegacy}}),
     "VOVIVI.CFG: mended: its settings were taken over into TKL-CFG.DAT and "
     "it was deleted\n",
     "", "", 0, healthy_but({{"TKL-CFG.DAT", kImported}})},
    {"legacy_file_that_disagrees_with_the_list",
     healthy_but({{"VOVIVI.CFG", "0" + kLegacy.substr(1)}}),
     "VOVIVI.CFG: mended: its settings were taken over into TKL-CFG.DAT and "
     "it was deleted\n"
     "TKL-CFG.DAT: mended: added set to 1, as 3RDPARTY.DAT holds the "
     "module's entry\n",
     "", "", 0, healthy_but({{"TKL-CFG.DAT", kImported}})},
    {"line_ends_in_every_text_file",
     healthy_but({{"3RDPARTY.DAT", kEntry + "A.EXE\nA"},
                  {"LOGNOW.TXT", "a\nb\r\n"},
                  {"BAR.TXT", "bar\r\nlast\x1a"}}),
     "3RDPARTY.DAT: mended: 1 bare LF line end(s) made CR LF; the last line "
     "ended with CR LF\n"
     "LOGNOW.TXT: mended: 1 bare LF line end(s) made CR LF\n"
     "BAR.TXT: mended: the last line ended with CR LF\n",
     "", "", 0,
     healthy_but({{"3RDPARTY.DAT", kEntry + "A.EXE\r\nA\r\n"},
                  {"LOGNOW.TXT", "a\r\nb\r\n"},
                  {"BAR.TXT", "bar\r\nlast\r\n\x1a"}})},
    {"ctrl_z_inside_is_kept",
     healthy_but({{"3RDPARTY.DAT", kEntry + "\x1a" + "X\nY\r\n"}}),
     "3RDPARTY.DAT: mended: 1 bare LF line end(s) made CR LF\n",
     "3RDPARTY.DAT: error: a Ctrl-Z at byte 50 ends the file for the game "
     "before its end; remove it by hand if the lines after it are meant to "
     "count\n",
     "", 1, healthy_but({{"3RDPARTY.DAT", kEntry + "\x1a" + "X\r\nY\r\n"}})},
    {"second_and_third_entry",
     healthy_but({{"3RDPARTY.DAT", kEntry + kOther + kEntry + kEntry}}),
     "3RDPARTY.DAT: mended: 2 later entries of Tamberlyn Tavern removed (two "
     "lines each); the first stays\n",
     "", "", 0, healthy_but({{"3RDPARTY.DAT", kEntry + kOther}})},
    {"entry_but_not_added", healthy_but({{"TKL-CFG.DAT", kStored}}),
     "TKL-CFG.DAT: mended: added set to 1, as 3RDPARTY.DAT holds the "
     "module's entry\n",
     "", "", 0, healthy()},
    {"added_but_not_listed", healthy_but({{"3RDPARTY.DAT", kOther}}),
     "TKL-CFG.DAT: mended: added set to 0, as 3RDPARTY.DAT holds no entry\n",
     "3RDPARTY.DAT: warning: holds no entry of Tamberlyn Tavern: the module "
     "is not installed; `tkcfg install` installs it\n",
     "", 0, healthy_but({{"TKL-CFG.DAT", kStored}, {"3RDPARTY.DAT", kOther}})},
    {"short_record",
     healthy_but({{"TKL-CFG.DAT", kStoredAdded.substr(0, 400)}}),
     "TKL-CFG.DAT: mended: saved whole; the bytes it lacked are zero, as the "
     "game read them\n",
     "", "", 0,
     healthy_but({{"TKL-CFG.DAT",
                   kStoredAdded.substr(0, 400) + std::string(23, '\0')}}),
     nullptr, nullptr,
     // The record's lines read the same before and after.
     "tkcfg: TKL-CFG.DAT would be written with its fields as they are (it "
     "holds 400 bytes, then 423), so the diff of its fields leaves it out\n"},
    {"what_cannot_be_written_stays", healthy_but({{"BAR.TXT", "a\nb\r\n"}}), "",
     "BAR.TXT: error: 1 line(s) end in a bare LF where the game expects CR "
     "LF; `tkcfg check --fix` ends them with CR LF\n"
     "BAR.TXT: error: cannot be written by this user; give it write "
     "permission (or run as its owner)\n",
     "tkcfg: could not end the lines of BAR.TXT: Permission denied\n", 1,
     healthy_but({{"BAR.TXT", "a\nb\r\n"}}),
     [](FakeFileSystem& fs) { fs.nodes["BAR.TXT"].mode = 0444; }},
};

// Shares its cases with CheckFixDryRun below, which runs them without writing.
class CheckFix : public ::testing::TestWithParam<FixCase> {};

// Mends once and then looks again with a plain check. The second look is what shows that the mends
// hold: what the first run claims to have mended must not be found any more, and what it left must
// be found in the same words.
TEST_P(CheckFix, MendsAndLeavesWhatASecondCheckFinds) {
  const FixCase& c = GetParam();
  FakeFileSystem fs;
  put_files(fs, c.before);
  if (c.setup) c.setup(fs);
  Result r = run(fs, {"check", "--fix"});
  // The mends come first and then the findings that are left, with nothing between them. A mend
  // that failed is not in here; it is told on standard error, and its finding stays among the
  // rest.
  EXPECT_EQ(r.out, c.mended + c.remaining);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(files_of(fs), c.after);
  EXPECT_EQ(fs.open_handles(), 0);

  // On the same file system, so with the mended files and any mode the setup has changed. This run
  // has no --fix and therefore cannot hide something that is still wrong.
  r = run(fs, {"check"});
  EXPECT_EQ(r.out, c.remaining);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(EveryMend, CheckFix, ::testing::ValuesIn(kFixCases),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// The lines of check --fix, as a dry run says them on standard error:
// "would mend" where the run says "mended".
std::string as_dry_run_says(const std::string& lines) {
  std::string out;
  // The pieces keep their line ends, so the result needs none added. They are views into `lines`,
  // hence the copy below before a line is changed.
  for (const std::string_view line : split_lines(lines)) {
    std::string l(line);
    const size_t mended = l.find(": mended: ");
    // 10 is the length of ": mended: " with its colons and spaces. Only the first one in a line is
    // replaced, which is the one behind the file's name; a finding has none and just gets the
    // "tkcfg: " in front.
    if (mended != std::string::npos) l.replace(mended, 10, ": would mend: ");
    out += "tkcfg: " + l;
  }
  return out;
}

class CheckFixDryRun : public ::testing::TestWithParam<FixCase> {};

// The mends with --dry-run: nothing written, the mends and the findings
// after them on standard error, and the diff of what the mends change.
TEST_P(CheckFixDryRun, ChangesNothingAndPrintsWhatTheMendsChange) {
  // Runs the rows of CheckFix with --dry-run and expects the same end from the diff alone. In a
  // real run the mends are on standard output; here that belongs to the diff, so that it can be
  // given to patch, and the words move to standard error.
  const FixCase& c = GetParam();
  // Skipped with its reason rather than filtered out as in dry_run_cases, so the row still shows
  // in the test's report.
  if (c.dry_run_differs) GTEST_SKIP() << c.dry_run_differs;
  FakeFileSystem fs;
  put_files(fs, c.before);
  if (c.setup) c.setup(fs);
  const Result r = run(fs, {"check", "--fix", "--dry-run"});
  // The status the real run would have, judged by the files as the mends would leave them and not
  // by the files that are there.
  EXPECT_EQ(r.status, c.status);
  // The problems come first, then the mends and the findings in their conditional wording, and
  // last the note about what the diff leaves out.
  EXPECT_EQ(r.err,
            c.err + as_dry_run_says(c.mended + c.remaining) + c.dry_run_note);
  EXPECT_EQ(files_of(fs), c.before);
  EXPECT_EQ(fs.changes_made, 0) << ::testing::PrintToString(fs.log);
  EXPECT_EQ(fs.open_handles(), 0);
  Files got;
  std::string record, why;
  ASSERT_TRUE(test::apply_dry_run(c.before, r.out, &got, &record, &why))
      << why << "\n"
      << r.out;
  // The diff applied to the old files has to give the files after the real mends. For the host's
  // files this is byte for byte, line ends included, although some of the mends change nothing
  // else.
  EXPECT_EQ(got, test::host_files(c.after)) << r.out;
  EXPECT_EQ(record, test::shown_record(c.after)) << r.out;
  if (c.after == c.before) {
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMend, CheckFixDryRun,
                         ::testing::ValuesIn(kFixCases), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// A run as root in the board's directory acts as the board's user, who
// cannot take a file from root: check --fix gives what an earlier run as
// root left to root back to the owner before the switch. A file of
// another user, and one with a second name, stay as they are.
TEST(CheckFixAsRoot, GivesWhatRootLeftToTheDirectorysOwner) {
  // Two runs on two file systems: with --fix one file changes its owner, two are left with a
  // warning each, and not a byte changes; without --fix no owner changes at all.
  FakeFileSystem fs;
  put_files(fs, healthy());
  fs.dir_owner = 1000;
  fs.dir_group = 100;
  fs.accounts[1000] = UserAccount{"board", 100};
  fs.group_names[100] = "bbs";
  // All files belong to the owner at first, and the lines below take three of them out again, each
  // for a reason of its own.
  for (auto& n : fs.nodes) n.second.uid = 1000;
  fs.nodes["TKL-CFG.DAT"].uid = 0;
  fs.nodes["LOGNOW.TXT"].uid = 0;
  // A second hard link means that the same file has another name somewhere, perhaps outside this
  // directory. Giving it away would change its owner there too, so it is refused and told on
  // standard error.
  fs.nodes["LOGNOW.TXT"].links = 2;
  // Neither root nor the owner: this file was not left by a run as root, so it is not this
  // program's to give away. It gets the warning alone, and no message about a failed try.
  fs.nodes["BAR.TXT"].uid = 4321;
  const Files before = files_of(fs);
  Result r = run(fs, {"check", "--fix"});
  EXPECT_EQ(r.out,
            "TKL-CFG.DAT: mended: it belonged to root; given to the "
            "directory's owner board\n"
            ".: note: this run as root acts as the directory's owner, user "
            "board (uid 1000), group bbs (gid 100): files it makes belong to "
            "them, and it may change only what they may\n"
            "LOGNOW.TXT: warning: belongs to root, not to the directory's "
            "owner board, so the game (and tkcfg, which acts as the owner) may "
            "not be able to write it; give it to the owner: `chown board "
            "LOGNOW.TXT`\n"
            "BAR.TXT: warning: belongs to user 4321, not to the directory's "
            "owner board, so the game (and tkcfg, which acts as the owner) may "
            "not be able to write it; give it to the owner: `chown board "
            "BAR.TXT`\n");
  EXPECT_EQ(r.err,
            "tkcfg: could not give LOGNOW.TXT to the directory's owner: it "
            "has other hard links\n");
  // What is left are warnings and a note, which give 0 without --strict. The file that could not
  // be given away does not change that.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].uid, 1000u);
  // The group goes with the owner: 100 is the group of the board's account.
  EXPECT_EQ(fs.nodes["TKL-CFG.DAT"].gid, 100u);
  EXPECT_EQ(fs.nodes["LOGNOW.TXT"].uid, 0u);
  EXPECT_EQ(fs.nodes["BAR.TXT"].uid, 4321u);
  // Changing the owner must not go through a rewrite of the content.
  EXPECT_EQ(files_of(fs), before);  // not a byte changed

  // A check without --fix gives nothing away.
  FakeFileSystem plain;
  put_files(plain, healthy());
  plain.dir_owner = 1000;
  // The same start as above in short: the record is root's and the other files the owner's, so
  // there is something that could be given away.
  for (auto& n : plain.nodes) n.second.uid = 1000;
  plain.nodes["TKL-CFG.DAT"].uid = 0;
  run(plain, {"check"});
  EXPECT_EQ(plain.nodes["TKL-CFG.DAT"].uid, 0u);
}

// Each mend is a change like every other: under the file's lock, with the
// rollback file made before the first byte changes, and kept as the undo
// record after.
TEST(CheckFix, MendsUnderTheLockWithARollbackFile) {
  // Reads the fake's log for the order of the steps, since the files at the end would look the
  // same if the rollback file had been made too late or the lock left out.
  FakeFileSystem fs;
  for (const auto& f : healthy_but({{"LOGNOW.TXT", "a\nb\r\n"}}))
    fs.put(f.first, f.second);
  EXPECT_EQ(run(fs, {"check", "--fix"}).status, 0);
  std::vector<std::string> steps;
  // Boils the log down to five kinds of call. A step matches a call that equals it or goes on
  // after a space, so "open TKCFG.rollback" also matches when a mode follows. The same step twice
  // in a row counts once, because a change may take more than one write.
  for (const std::string& call : fs.log)
    for (const char* step :
         {"lock LOGNOW.TXT", "open TKCFG.rollback", "write LOGNOW.TXT",
          "rename TKCFG.rollback TKCFG.undo", "close LOGNOW.TXT"})
      if ((call == step || call.rfind(std::string(step) + " ", 0) == 0) &&
          (steps.empty() || steps.back() != step))
        steps.emplace_back(step);
  // The checks before and after lock-probe the file too.
  const std::vector<std::string> change = {
      "lock LOGNOW.TXT", "open TKCFG.rollback", "write LOGNOW.TXT",
      "rename TKCFG.rollback TKCFG.undo", "close LOGNOW.TXT"};
  // The five steps have to stand together and in this order somewhere in the list. They cannot be
  // the whole list, as the checks before and after lock and close the same file; search gives the
  // end when it does not find them.
  EXPECT_NE(
      std::search(steps.begin(), steps.end(), change.begin(), change.end()),
      steps.end())
      << ::testing::PrintToString(steps);
  // The rename has moved it to the undo record. Left under its old name it would look like an
  // interrupted change to the next run.
  EXPECT_FALSE(fs.has("TKCFG.rollback"));
}

// With --json, the mends and the findings after them in one object.
TEST(CheckFix, JsonHoldsTheMendsAndTheFindings) {
  FakeFileSystem fs;
  for (const auto& f : healthy_but({{"3RDPARTY.DAT", kOther}}))
    fs.put(f.first, f.second);
  const Result r = run(fs, {"check", "--fix", "--json"});
  // An object with two arrays, whereas check --json without --fix gives a bare array. A mend has
  // no severity, as it is no longer a problem. The flag was mended to agree with the list, and
  // what remains is only that the module is not installed.
  EXPECT_EQ(r.out,
            "{\"mended\":[{\"code\":\"flag-list-disagree\",\"file\":\"TKL-CFG."
            "DAT\",\"message\":\"added set to 0, as 3RDPARTY.DAT holds no "
            "entry\"}],\"findings\":[{\"code\":\"not-installed\",\"file\":"
            "\"3RDPARTY.DAT\",\"severity\":\"warning\",\"message\":\"holds no "
            "entry of Tamberlyn Tavern: the module is not installed; `tkcfg "
            "install` installs it\"}]}\n");
  EXPECT_EQ(r.status, 0);
  // The second run has nothing to mend, since the flag is 0 now, and the warning that is left
  // makes 1 of the status under --strict.
  EXPECT_EQ(run(fs, {"check", "--fix", "--strict"}).status, 1);
}

// Every code has its row, in order, and a name of its own.
TEST(CheckFindings, EveryCodeHasOneRow) {
  std::set<std::string> names;
  // kCount stands behind the last code and so gives their number; a code added without a row is
  // met by this loop.
  for (size_t i = 0; i < static_cast<size_t>(FindingCode::kCount); ++i) {
    // The row at index i has to be that of code i, so that a code can serve as the index into the
    // table. A row put in the wrong place would give two findings each other's names.
    EXPECT_EQ(static_cast<size_t>(kFindingKinds[i].code), i);
    // insert says in `second` whether the name was new, so a name used twice fails at its second
    // row and is printed.
    EXPECT_TRUE(names.insert(kFindingKinds[i].name).second)
        << kFindingKinds[i].name;
  }
}

}  // namespace
}  // namespace tkcfg
