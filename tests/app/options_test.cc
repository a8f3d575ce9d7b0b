// The command line: what each argument list asks for, and entering the -C
// directories through the file system seam.
#include "app/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fake_fs.h"

namespace tkcfg {
namespace {

// A usage error ends with this line, joined by usage_error after "; ". The same sentence opens
// kHelp as a second literal, so a new option or a changed synopsis has to be entered in both.
const char kUsage[] =
    "usage: tkcfg [-C DIR] [-q] [-h] [--version] [COMMAND [ARG...]]\n";
// The reply is compared with this text byte for byte, so a change of one space or line break in
// the program's help fails each case that expects it. The fields for set and the exit statuses are
// spelled out again in the command helps below and have to be kept in step.
const char kHelp[] =
    "usage: tkcfg [-C DIR] [-q] [-h] [--version] [COMMAND [ARG...]]\n"
    "The operator's configuration utility for the Tamberlyn Tavern, an\n"
    "add-on module of LORD. Run it in the game's directory; with no command\n"
    "it opens the main menu there.\n"
    "\n"
    "  -C DIR, --directory=DIR  work in DIR instead of the current directory\n"
    "  -q, --quiet              commands write no message but errors\n"
    "  -h, --help               show this help and end (on Windows also /?)\n"
    "      --version            show the name and the version and end\n"
    "\n"
    "Commands, for scripts (messages on standard error, no keys read):\n"
    "  show [FIELD...] [--json]  print the settings, one name=value a line, "
    "in\n"
    "                            the order asked; one FIELD alone prints its\n"
    "                            bare value\n"
    "  set [--dry-run [--json]] FIELD=VALUE...\n"
    "                            change settings, all or none\n"
    "  install [--dry-run [--json]]\n"
    "                            add the module to the game, as key A does\n"
    "  remove [--dry-run [--json]]\n"
    "                            take every module entry out of 3RDPARTY.DAT\n"
    "  check [--json] [--strict] [--fix [--dry-run]]\n"
    "                            look the installation over, change nothing;\n"
    "                            --fix mends what it safely can\n"
    "  undo [--dry-run [--json]]\n"
    "                            take back the last run that changed files\n"
    "  help [COMMAND]            show this help, or the command's own\n"
    "Each command also takes -q (--quiet) and -h (--help).\n"
    "\n"
    "Fields for set: lord_dir tk_dir old_man_game interest fairy_cost\n"
    "under_pass hp_cost level_cost horse_cost str_cost def_cost\n"
    "\n"
    "Environment: NO_COLOR set and not empty: the menus without colour;\n"
    "LC_ALL, LC_CTYPE, LANG: whether the terminal speaks UTF-8.\n"
    "\n"
    "Exit status: 0 done (check: no error, only warnings, or with --strict\n"
    "nothing), 1 failed or a problem found, 2 a command line or value that\n"
    "is not understood.\n";
// The help of each command, `tkcfg help COMMAND` and `tkcfg COMMAND -h`:
// its own text, then the lines every command's help has.
const std::string kQuietAndHelp =
    "  -q, --quiet  no note on standard error, only errors\n"
    "  -h, --help   show this help and end\n";
// The strings joined from pieces are built at start-up in the order they are defined. The shared
// pieces therefore have to stand above the helps that use them, and the helps above kArgvCases,
// which copies them; a piece moved below its user would be read before it is built.
const std::string kExitStatuses =
    "Exit status: 0 done (check: no error, only warnings, or with --strict\n"
    "nothing), 1 failed or a problem found, 2 a command line or value that\n"
    "is not understood.\n";
// Adjacent literals are joined first, and each + then has a std::string on one side, which is what
// makes the expression compile. Two literals with a + between them and no string before them would
// not.
const std::string kShowHelp =
    "usage: tkcfg [-C DIR] [-q] show [FIELD...] [--json]\n"
    "Prints the stored settings, one name=value a line: every field in the\n"
    "record's order, or the FIELDs named, in the order named. One FIELD\n"
    "alone prints its bare value. A control byte of a text is printed as\n"
    "'?', and a note on standard error names the field; --json gives the\n"
    "bytes exactly. Changes nothing.\n"
    "\n"
    "  --json       one JSON object (UTF-8), the keys in the same order;\n"
    "               the reserved fields res1, res2, res3 as byte arrays\n" +
    kQuietAndHelp +
    "\n"
    "Fields: day firstrun tot_days added add_path old_man_game arena_o_power\n"
    "interest fairy_cost lord_dir tk_dir under_pass hp_cost level_cost\n"
    "horse_cost str_cost def_cost rob_cost (with --json also res1 res2 res3)\n"
    "\n" +
    kExitStatuses;
// The option lines of the commands that change files.
const std::string kDryRunOptions =
    "  --dry-run    change nothing; print what would change: a unified diff\n"
    "               of each file, the record as its name=value lines\n"
    "  --json       with --dry-run: the changes as one JSON array of\n"
    "               {file, action, before, after}\n";
// The doubled backslashes are C++ escapes: the operator reads 'lord_dir=C:\LORD\' with single
// ones. The quotes in the text belong to the shell example and are part of the expected output.
const std::string kSetHelp =
    "usage: tkcfg [-C DIR] [-q] set [--dry-run [--json]] FIELD=VALUE...\n"
    "Changes what the menus change, each as its menu entry takes it (its\n"
    "limit, the capitals it makes) but strictly: a number is an optional\n"
    "sign and digits, and a value with a control byte, or longer than the\n"
    "entry takes, is refused. All the pairs are saved, or none, as Quit\n"
    "saves. Quote a backslash for the shell: tkcfg set 'lord_dir=C:\\LORD\\'\n"
    "\n" +
    kDryRunOptions + kQuietAndHelp +
    "\n"
    "Fields for set: lord_dir tk_dir old_man_game interest fairy_cost\n"
    "under_pass hp_cost level_cost horse_cost str_cost def_cost\n"
    "\n" +
    kExitStatuses;
const std::string kInstallHelp =
    "usage: tkcfg [-C DIR] [-q] install [--dry-run [--json]]\n"
    "Adds the module to the game as key A does (its entry to 3RDPARTY.DAT,\n"
    "two lines of news to LOGNOW.TXT, the announcement to BAR.TXT), then\n"
    "saves the record. Already added: a note, and exit status 0.\n"
    "\n" +
    kDryRunOptions + kQuietAndHelp + "\n" + kExitStatuses;
const std::string kRemoveHelp =
    "usage: tkcfg [-C DIR] [-q] remove [--dry-run [--json]]\n"
    "Takes every entry of the module (the line with VOVIVI.EXE and the line\n"
    "after it) out of 3RDPARTY.DAT, the rest byte for byte, then saves the\n"
    "record with the module not added. No entry: a note, exit status 0.\n"
    "\n" +
    kDryRunOptions + kQuietAndHelp + "\n" + kExitStatuses;
// The option lines are written out here rather than taken from kDryRunOptions, because the options
// combine differently: check takes --json alone, and --dry-run only together with --fix, while for
// set, install and remove it is --json that needs --dry-run.
const std::string kCheckHelp =
    "usage: tkcfg [-C DIR] [-q] check [--json] [--strict] [--fix "
    "[--dry-run]]\n"
    "Looks the installation over and changes nothing: one finding a line,\n"
    "FILE: SEVERITY: what is wrong; what to do. Errors make the exit status\n"
    "1; warnings do only with --strict. --fix first mends what it safely\n"
    "can, each mend a line on standard output, and ends with the status of\n"
    "the check after the mends.\n"
    "\n"
    "  --json       the findings as one JSON array {code, file, severity,\n"
    "               message}; with --fix one object {mended, findings};\n"
    "               with --dry-run the changes, as set --dry-run gives them\n"
    "  --strict     warnings make the exit status 1 too\n"
    "  --fix        mend what can be mended safely, then check\n"
    "  --dry-run    with --fix: change nothing; print what the mends would\n"
    "               change, as set --dry-run does, and the mends and the\n"
    "               findings after them on standard error\n" +
    kQuietAndHelp + "\n" + kExitStatuses;
// This help has neither the shared option lines nor the exit statuses, so the whole text is these
// two lines.
const char kHelpHelp[] =
    "usage: tkcfg help [COMMAND]\n"
    "Shows the help of the program, or the help of COMMAND.\n";

// The expected request of a run without a command. Fields not set here keep the defaults of
// Options, so a changed default shifts what these cases expect along with what the parser gives.
Options runs_in(std::vector<std::string> dirs) {
  Options o;
  o.directories = std::move(dirs);
  return o;
}

// The flags are positional, in the order json, quiet, strict, fix, dry_run, so a case has to spell
// out the ones before the flag it wants. For `check --dry-run --fix -q` the tail is false, true,
// false, true, true: quiet, fix and dry_run are on, json and strict off.
Options runs_command(std::vector<std::string> dirs, std::string command,
                     std::vector<std::string> operands, bool json = false,
                     bool quiet = false, bool strict = false, bool fix = false,
                     bool dry_run = false) {
  Options o = runs_in(std::move(dirs));
  o.command = std::move(command);
  o.operands = std::move(operands);
  o.json = json;
  o.quiet = quiet;
  o.strict = strict;
  o.fix = fix;
  o.dry_run = dry_run;
  return o;
}

// The expected result when the program only prints something and ends. Directories, command and
// operands stay empty, so for `-C x --help` the parser has to drop the directory it has already
// read, and for `show lord_dir --help` the command and its operand too.
Options replies(std::string text) {
  Options o;
  o.run = false;
  o.reply = std::move(text);
  return o;
}

// Builds the full error text from its middle part: "unknown option '-x'" becomes "tkcfg: unknown
// option '-x'; usage: tkcfg [-C DIR] ...". As with replies, nothing parsed before the error may
// remain in the result.
Options usage_error(const std::string& what) {
  Options o;
  o.run = false;
  o.reply = "tkcfg: " + what + "; " + kUsage;
  o.reply_is_error = true;
  o.exit_status = 2;
  return o;
}

struct ArgvCase {
  // This becomes the last part of the test's name, so it has to be unique in the table and consist
  // of letters, digits and underscores, or GoogleTest rejects it.
  const char* name;
  std::vector<std::string> args;  // after argv[0]
  // It is compared in full, so a case also states what must not be set.
  Options expected;
};

// GoogleTest finds this function through the type's namespace and calls it to describe the
// parameter. Without it a failure would show the case as raw bytes.
void PrintTo(const ArgvCase& c, std::ostream* os) {
  *os << c.name << ": tkcfg";
  // PrintToString puts quotes round each argument, so an empty one, as in `-C ""`, stays visible.
  for (const std::string& a : c.args) *os << " " << ::testing::PrintToString(a);
}

// The cases fix which request wins when several are given. An error beats help wherever it stands:
// `--help x` is an unknown command, and `set --json --help` still fails for want of --dry-run.
// Help beats the version even when it comes second. A help option before the command gives the
// program's help, one after it the command's own, and after `--` it is a plain operand. Long
// options may be shortened, as `--dir`, `--fi` and `--dry` are, and an option's argument is taken
// as it stands, so `-C --help` names a directory.
const ArgvCase kArgvCases[] = {
    {"no_arguments", {}, runs_in({})},
    {"double_dash_alone", {"--"}, runs_in({})},
    {"short_directory", {"-C", "/srv/lord"}, runs_in({"/srv/lord"})},
    {"short_directory_attached", {"-C/srv/lord"}, runs_in({"/srv/lord"})},
    {"long_directory", {"--directory=/srv/lord"}, runs_in({"/srv/lord"})},
    {"long_directory_separate", {"--directory", "game"}, runs_in({"game"})},
    {"long_directory_abbreviated", {"--dir=game"}, runs_in({"game"})},
    {"directories_in_order", {"-C", "a", "-C", "b"}, runs_in({"a", "b"})},
    {"directory_named_like_an_option", {"-C", "--help"}, runs_in({"--help"})},
    {"empty_directory", {"-C", ""}, runs_in({""})},
    {"help", {"--help"}, replies(kHelp)},
    {"version", {"--version"}, replies("tkcfg 3.0\n")},
    {"help_before_version", {"--version", "--help"}, replies(kHelp)},
    {"help_with_directory", {"-C", "x", "--help"}, replies(kHelp)},
    {"unknown_long", {"--bogus"}, usage_error("unknown option '--bogus'")},
    {"short_help", {"-h"}, replies(kHelp)},
    {"help_command", {"help"}, replies(kHelp)},
    {"help_of_each_command", {"help", "show"}, replies(kShowHelp)},
    {"help_of_set", {"help", "set"}, replies(kSetHelp)},
    {"help_of_install", {"help", "install"}, replies(kInstallHelp)},
    {"help_of_remove", {"help", "remove"}, replies(kRemoveHelp)},
    {"help_of_check", {"help", "check"}, replies(kCheckHelp)},
    {"help_of_help", {"help", "help"}, replies(kHelpHelp)},
    {"help_of_an_unknown_command",
     {"help", "shwo"},
     usage_error("unknown command 'shwo'")},
    {"help_of_two_commands",
     {"help", "show", "set"},
     usage_error("help takes at most one command")},
    {"command_short_help", {"set", "-h"}, replies(kSetHelp)},
    {"command_help_among_operands",
     {"-C", "d", "show", "lord_dir", "--help"},
     replies(kShowHelp)},
    {"command_help_does_not_hide_a_bad_option",
     {"check", "--help", "--bogus"},
     usage_error("unknown option '--bogus' for check")},
    {"command_help_after_double_dash_is_an_operand",
     {"show", "--", "--help"},
     runs_command({}, "show", {"--help"})},
    {"quiet", {"-q", "install"}, runs_command({}, "install", {}, false, true)},
    {"long_quiet_after_the_command",
     {"check", "--json", "--quiet"},
     runs_command({}, "check", {}, true, true)},
    {"quiet_with_argument",
     {"--quiet=1", "show"},
     usage_error("option '--quiet' takes no argument")},
    {"unknown_short", {"-x"}, usage_error("unknown option '-x'")},
    {"unknown_in_a_cluster", {"-xC", "a"}, usage_error("unknown option '-x'")},
    {"operand", {"x"}, usage_error("unknown command 'x'")},
    {"lone_dash", {"-"}, usage_error("unknown command '-'")},
    {"operand_after_options",
     {"-C", "a", "b"},
     usage_error("unknown command 'b'")},
    {"option_after_double_dash",
     {"--", "--help"},
     usage_error("unknown command '--help'")},
    {"help_does_not_hide_an_operand",
     {"--help", "x"},
     usage_error("unknown command 'x'")},
    {"help_does_not_hide_a_bad_option",
     {"--help", "--bogus"},
     usage_error("unknown option '--bogus'")},
    {"directory_missing", {"-C"}, usage_error("option '-C' needs a directory")},
    {"long_directory_missing",
     {"--directory"},
     usage_error("option '--directory' needs a directory")},
    {"help_with_argument",
     {"--help=x"},
     usage_error("option '--help' takes no argument")},
    {"show", {"show"}, runs_command({}, "show", {})},
    {"show_fields_and_json_in_any_order",
     {"-C", "d", "show", "lord_dir", "--json", "tk_dir"},
     runs_command({"d"}, "show", {"lord_dir", "tk_dir"}, true)},
    {"set_pairs",
     {"set", "lord_dir=C:\\X\\", "interest=-5"},
     runs_command({}, "set", {"lord_dir=C:\\X\\", "interest=-5"})},
    {"set_after_double_dash",
     {"set", "--", "-x=1", "--json"},
     runs_command({}, "set", {"-x=1", "--json"})},
    {"install", {"install"}, runs_command({}, "install", {})},
    {"remove", {"remove"}, runs_command({}, "remove", {})},
    {"check_json", {"check", "--json"}, runs_command({}, "check", {}, true)},
    {"help_after_a_command", {"show", "--help"}, replies(kShowHelp)},
    {"check_strict_and_fix",
     {"check", "--fix", "--strict"},
     runs_command({}, "check", {}, false, false, true, true)},
    {"check_fix_abbreviated",
     {"check", "--fi", "--json"},
     runs_command({}, "check", {}, true, false, false, true)},
    {"fix_for_another_command",
     {"show", "--fix"},
     usage_error("unknown option '--fix' for show")},
    {"strict_with_argument",
     {"check", "--strict=yes"},
     usage_error("option '--strict' takes no argument")},
    {"short_j_is_no_json",
     {"show", "-j"},
     usage_error("unknown option '-j' for show")},
    {"short_s_is_no_strict",
     {"check", "-s"},
     usage_error("unknown option '-s' for check")},
    {"help_before_a_command", {"--help", "show"}, replies(kHelp)},
    {"json_for_a_command_without_it",
     {"install", "--json"},
     usage_error("option '--json' goes with --dry-run for install")},
    {"dry_run_of_set",
     {"set", "--dry-run", "fairy_cost=5"},
     runs_command({}, "set", {"fairy_cost=5"}, false, false, false, false,
                  true)},
    {"dry_run_of_install_as_json",
     {"install", "--json", "--dry-run"},
     runs_command({}, "install", {}, true, false, false, false, true)},
    {"dry_run_of_remove_abbreviated",
     {"remove", "--dry"},
     runs_command({}, "remove", {}, false, false, false, false, true)},
    {"dry_run_of_check_fix",
     {"check", "--dry-run", "--fix", "-q"},
     runs_command({}, "check", {}, false, true, false, true, true)},
    {"dry_run_of_check_without_fix",
     {"check", "--dry-run"},
     usage_error("option '--dry-run' goes with --fix for check")},
    {"json_without_dry_run_even_with_help",
     {"set", "--json", "--help"},
     usage_error("option '--json' goes with --dry-run for set")},
    {"dry_run_for_a_command_without_it",
     {"show", "--dry-run"},
     usage_error("unknown option '--dry-run' for show")},
    {"dry_run_with_argument",
     {"install", "--dry-run=yes"},
     usage_error("option '--dry-run' takes no argument")},
    {"unknown_short_for_a_command",
     {"check", "-x"},
     usage_error("unknown option '-x' for check")},
    {"json_with_argument",
     {"show", "--json=1"},
     usage_error("option '--json' takes no argument")},
    {"version_with_argument",
     {"--version=2"},
     usage_error("option '--version' takes no argument")},
};

// It needs no set-up of its own; the class ties the table's row type to the test, and GetParam
// hands over one row for each run.
class ParseOptions : public ::testing::TestWithParam<ArgvCase> {};

// Builds an argument vector as main would receive it, parses it, and compares each field
// separately, so that a failure names the field that differs.
TEST_P(ParseOptions, GivesTheExpectedRequest) {
  const ArgvCase& c = GetParam();
  // The program's name takes the place of argv[0], so the row's own arguments start at index 1.
  std::vector<std::string> words = {"tkcfg"};
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into the strings of `words`, and a short string may keep its characters
  // inside the string object. Adding to or reordering `words` after this loop would leave them
  // dangling.
  for (std::string& w : words) argv.push_back(w.data());
  // argv[argc] is null, as C and C++ guarantee for main. The count passed to the parser is
  // words.size(), which leaves this entry out.
  argv.push_back(nullptr);
  // The parser gets writable characters, so a copy is kept to show later that it changed none of
  // them.
  const std::vector<std::string> before = words;

  // The help switch is left to its default here. No row contains "/?", so the table's expectations
  // do not depend on what that default is.
  const Options got =
      parse_options(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(got.run, c.expected.run);
  EXPECT_EQ(got.directories, c.expected.directories);
  EXPECT_EQ(got.reply, c.expected.reply);
  EXPECT_EQ(got.reply_is_error, c.expected.reply_is_error);
  EXPECT_EQ(got.exit_status, c.expected.exit_status);
  EXPECT_EQ(got.command, c.expected.command);
  EXPECT_EQ(got.operands, c.expected.operands);
  EXPECT_EQ(got.json, c.expected.json);
  EXPECT_EQ(got.quiet, c.expected.quiet);
  EXPECT_EQ(got.strict, c.expected.strict);
  EXPECT_EQ(got.fix, c.expected.fix);
  EXPECT_EQ(got.dry_run, c.expected.dry_run);
  // The parser leaves argv in its order.
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(argv[i], words[i]);
  // The loop above would miss text changed in place, since argv and `words` share the same
  // characters; only the earlier copy can show that.
  EXPECT_EQ(words, before);
}

// The generator makes each row a test with a readable name, such as
// EveryForm/ParseOptions.GivesTheExpectedRequest/short_help, which can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(EveryForm, ParseOptions,
                         ::testing::ValuesIn(kArgvCases), [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

// Does the same as the table's test but with the help switch given, so both kinds of platform can
// be tried on either. The words are a parameter held by value and are gone on return, so the
// Options may keep no pointer into them.
Options parse_words(std::vector<std::string> words,
                    std::string_view help_switch) {
  // This has to come before the pointers are taken, since inserting at the front moves every
  // string.
  words.insert(words.begin(), "tkcfg");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(words.size()), argv.data(),
                       help_switch);
}

// The platform's own help switch (Windows' "/?") stands for -h where a
// command or an operand would be; elsewhere it is a word like any other.
TEST(ParseOptions, ThePlatformsHelpSwitch) {
  // The switch is tried where a command is expected, first alone and then behind a directory; both
  // give the program's help.
  EXPECT_EQ(parse_words({"/?"}, "/?").reply, kHelp);
  EXPECT_EQ(parse_words({"-C", "d", "/?"}, "/?").reply, kHelp);
  EXPECT_EQ(parse_words({"show", "/?"}, "/?").reply, kShowHelp);
  // After `--` the switch loses its meaning, just as --help does in the table.
  EXPECT_EQ(parse_words({"show", "--", "/?"}, "/?").operands,
            std::vector<std::string>{"/?"});
  // With no matching switch, "/?" in the place of a command is taken for the command's name and is
  // refused as unknown.
  const Options elsewhere = parse_words({"/?"}, "");
  EXPECT_EQ(elsewhere.reply,
            std::string("tkcfg: unknown command '/?'; ") + kUsage);
  EXPECT_EQ(elsewhere.exit_status, 2);
  // In the place of an operand the same word is accepted: the parser passes on show's operands
  // without checking that they name fields.
  EXPECT_EQ(parse_words({"show", "/?"}, "").operands,
            std::vector<std::string>{"/?"});
}

// The log is compared whole, so it shows the order of the changes as well as that there is one for
// each directory and no other logged call.
TEST(EnterDirectories, EachInTurnThroughTheFileSystem) {
  FakeFileSystem fs;
  fs.mkdir("a");
  fs.mkdir("b");
  std::string err;
  int status = 0;
  EXPECT_TRUE(enter_directories({"a", "b"}, fs, &err, &status)) << err;
  EXPECT_EQ(fs.log, (std::vector<std::string>{"chdir a", "chdir b"}));
}

// Without -C the call has to succeed and touch nothing, which leaves the run in the directory it
// was started in.
TEST(EnterDirectories, NoneLeavesTheFileSystemAlone) {
  FakeFileSystem fs;
  std::string err;
  int status = 0;
  EXPECT_TRUE(enter_directories({}, fs, &err, &status));
  EXPECT_TRUE(fs.log.empty());
}

// One way in which the middle step of a three-step walk can fail, with the message and the exit
// status that must come of it.
struct EnterFailure {
  const char* name;
  std::string dir;  // the second of three directories
  bool refused;     // the file system refuses the second change
  // The message ends with this text; for an injected failure it is also the text handed to the
  // fake.
  std::string reason;
  int status;  // to end the run with
};

void PrintTo(const EnterFailure& c, std::ostream* os) {
  *os << c.name << ": -C game -C '" << c.dir << "' -C game";
}

// The `refused` row names a directory that exists and was entered a step earlier, so only the
// injected failure can stop it. The link has a status of its own, kExitRefused, while the other
// three end with kExitUsage.
const EnterFailure kEnterFailures[] = {
    {"missing", "nowhere", false, "No such file or directory", kExitUsage},
    {"not_a_directory", "BAR.TXT", false, "Not a directory", kExitUsage},
    {"refused", "game", true, "Permission denied", kExitUsage},
    // In a superuser's run, the board user's link to any directory.
    {"foreign_link", "board-link", false, kForeignLink, kExitRefused},
};

class EnterDirectoryFails : public ::testing::TestWithParam<EnterFailure> {};

// The first directory that cannot be entered ends the walk and is named.
TEST_P(EnterDirectoryFails, StopsThereWithTheReason) {
  // Each row gets the same tree, with a directory, a plain file and a link, and picks its second
  // step from it; "nowhere" is the one name left out.
  const EnterFailure& c = GetParam();
  FakeFileSystem fs;
  fs.mkdir("game");
  fs.put("BAR.TXT", "");
  // The link leads to "game", which can be entered by its own name, so what is refused in that row
  // is the link and not its target.
  fs.symlink("board-link", "game", 1000);
  // The 2 picks the second change of directory. The first, to "game", still has to succeed, or the
  // walk would stop one step early.
  if (c.refused) fs.fail(FakeFileSystem::Op::kChangeDir, 2, c.reason);
  std::string err;
  int status = 0;
  // The last directory could be entered, so if the walk went on after the failure, a third chdir
  // would appear in the log.
  EXPECT_FALSE(enter_directories({"game", c.dir, "game"}, fs, &err, &status));
  EXPECT_EQ(err,
            "tkcfg: cannot change to directory '" + c.dir + "': " + c.reason);
  EXPECT_EQ(status, c.status);
  // The attempt that fails is logged as well. The fake adds the line "  (failed)" only for a
  // failure set by fail, not for one that follows from the tree.
  std::vector<std::string> log = {"chdir game", "chdir " + c.dir};
  if (c.refused) log.emplace_back("  (failed)");
  EXPECT_EQ(fs.log, log);
}

INSTANTIATE_TEST_SUITE_P(EveryReason, EnterDirectoryFails,
                         ::testing::ValuesIn(kEnterFailures),
                         [](const auto& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
