#include "app/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/commands/commands.h"
#include "app/session.h"
#include "app/settings.h"
#include "config/configrec.h"
#include "config/program_files.h"

namespace tkcfg {

namespace {

constexpr char kUsage[] =
    "usage: tkcfg [-C DIR] [-q] [-h] [--version] [COMMAND [ARG...]]";

constexpr char kAbout[] =
    "The operator's configuration utility for the Tamberlyn Tavern, an\n"
    "add-on module of LORD. Run it in the game's directory; with no command\n"
    "it opens the main menu there.\n"
    "\n"
    "  -C DIR, --directory=DIR  work in DIR instead of the current directory\n"
    "  -q, --quiet              commands write no message but errors\n"
    "  -h, --help               show this help and end (on Windows also /?)\n"
    "      --version            show the name and the version and end\n"
    "\n"
    "Commands, for scripts (messages on standard error, no keys read):\n";

constexpr char kCommandOptions[] =
    "Each command also takes -q (--quiet) and -h (--help).\n";

constexpr char kEnvironment[] =
    "Environment: NO_COLOR set and not empty: the menus without colour;\n"
    "LC_ALL, LC_CTYPE, LANG: whether the terminal speaks UTF-8.\n";

constexpr char kExitStatuses[] =
    "Exit status: 0 done (check: no error, only warnings, or with --strict\n"
    "nothing), 1 failed or a problem found, 2 a command line or value that\n"
    "is not understood.\n";

constexpr char kQuietAndHelp[] =
    "  -q, --quiet  no note on standard error, only errors\n"
    "  -h, --help   show this help and end\n";

// The help of a command: its line in the list of commands, and its own.
// "{list}", "{news}" and "{chat}" in its texts stand for the host files'
// names (with_file_names).
struct CommandHelp {
  const char* name;
  const char* synopsis;  // the usage after the name
  const char* summary;   // lines in the list of commands, '\n' between them
  const char* details;   // what it does, after its usage line
  const char* options;   // its own option lines, before -q and -h
};

// The option lines of the commands that change files.
constexpr char kDryRunOptions[] =
    "  --dry-run    change nothing; print what would change: a unified diff\n"
    "               of each file, the record as its name=value lines\n"
    "  --json       with --dry-run: the changes as one JSON array of\n"
    "               {file, action, before, after}\n";

const CommandHelp kCommandHelp[] = {
    {"show", " [FIELD...] [--json]",
     "print the settings, one name=value a line, in\n"
     "the order asked; one FIELD alone prints its\n"
     "bare value",
     "Prints the stored settings, one name=value a line: every field in the\n"
     "record's order, or the FIELDs named, in the order named. One FIELD\n"
     "alone prints its bare value. A control byte of a text is printed as\n"
     "'?', and a note on standard error names the field; --json gives the\n"
     "bytes exactly. Changes nothing.\n",
     "  --json       one JSON object (UTF-8), the keys in the same order;\n"
     "               the reserved fields res1, res2, res3 as byte arrays\n"},
    {"set", " [--dry-run [--json]] FIELD=VALUE...",
     "change settings, all or none",
     "Changes what the menus change, each as its menu entry takes it (its\n"
     "limit, the capitals it makes) but strictly: a number is an optional\n"
     "sign and digits, and a value with a control byte, or longer than the\n"
     "entry takes, is refused. All the pairs are saved, or none, as Quit\n"
     "saves. Quote a backslash for the shell: tkcfg set "
     "'lord_dir=C:\\LORD\\'\n",
     kDryRunOptions},
    {"install", " [--dry-run [--json]]",
     "add the module to the game, as key A does",
     "Adds the module to the game as key A does (its entry to {list},\n"
     "two lines of news to {news}, the announcement to {chat}), then\n"
     "saves the record. Already added: a note, and exit status 0.\n",
     kDryRunOptions},
    {"remove", " [--dry-run [--json]]", "take every module entry out of {list}",
     "Takes every entry of the module (the line with VOVIVI.EXE and the line\n"
     "after it) out of {list}, the rest byte for byte, then saves the\n"
     "record with the module not added. No entry: a note, exit status 0.\n",
     kDryRunOptions},
    {"check", " [--json] [--strict] [--fix [--dry-run]]",
     "look the installation over, change nothing;\n"
     "--fix mends what it safely can",
     "Looks the installation over and changes nothing: one finding a line,\n"
     "FILE: SEVERITY: what is wrong; what to do. Errors make the exit status\n"
     "1; warnings do only with --strict. --fix first mends what it safely\n"
     "can, each mend a line on standard output, and ends with the status of\n"
     "the check after the mends.\n",
     "  --json       the findings as one JSON array {code, file, severity,\n"
     "               message}; with --fix one object {mended, findings};\n"
     "               with --dry-run the changes, as set --dry-run gives them\n"
     "  --strict     warnings make the exit status 1 too\n"
     "  --fix        mend what can be mended safely, then check\n"
     "  --dry-run    with --fix: change nothing; print what the mends would\n"
     "               change, as set --dry-run does, and the mends and the\n"
     "               findings after them on standard error\n"},
    {"undo", " [--dry-run [--json]]",
     "take back the last run that changed files",
     "Puts every file that the last run of tkcfg which changed files (one\n"
     "command, or the menus from start to Quit) changed back as it was\n"
     "before that run, keeping lines the game appended since. It becomes\n"
     "the last run itself: a second undo makes the change again. A file\n"
     "that changed since in any other way: nothing changes, exit status 1.\n",
     kDryRunOptions},
    {"help", " [COMMAND]", "show this help, or the command's own",
     "Shows the help of the program, or the help of COMMAND.\n", nullptr},
};

const CommandHelp* command_help(std::string_view name) {
  for (const CommandHelp& h : kCommandHelp)
    if (name == h.name) return &h;
  return nullptr;
}

// `head` and the words after it, in lines of at most 72.
std::string wrapped_words(const std::string& head,
                          const std::vector<std::string>& words) {
  std::string text = head, line_so_far = head;
  for (const std::string& word : words) {
    if (line_so_far.size() + 1 + word.size() > 72) {
      text += "\n" + word;
      line_so_far = word;
    } else {
      text += " " + word;
      line_so_far += " " + word;
    }
  }
  return text + "\n";
}

// "Fields for set:" and the settings' names.
std::string settable_fields() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kSettingCount; ++i)
    names.emplace_back(kSettings[i].name);
  return wrapped_words("Fields for set:", names);
}

// "Fields:" and every field show gives, the reserved ones last.
std::string shown_fields() {
  std::vector<std::string> names, reserved;
  const configrec layout{};
  for_each_named_field(layout, [&](const char* field, const auto&, bool res) {
    (res ? reserved : names).emplace_back(field);
  });
  names.emplace_back("(with --json also");
  for (const std::string& r : reserved) names.push_back(r);
  names.back() += ")";
  return wrapped_words("Fields:", names);
}

// The list of commands, each summary beside its usage.
constexpr size_t kSummaryColumn = 28;
std::string command_list() {
  std::string text;
  for (const CommandHelp& h : kCommandHelp) {
    // A usage too long to have its summary beside it has it below.
    const std::string usage = std::string("  ") + h.name + h.synopsis;
    text += usage.size() + 2 > kSummaryColumn
                ? usage + "\n" + std::string(kSummaryColumn, ' ')
                : usage + std::string(kSummaryColumn - usage.size(), ' ');
    for (const char* p = h.summary; *p; ++p) {
      text += *p;
      if (*p == '\n') text += std::string(kSummaryColumn, ' ');
    }
    text += "\n";
  }
  return text;
}

// `text` with the host files' names where it has their places.
std::string with_file_names(std::string text) {
  const std::pair<const char*, const char*> names[] = {
      {"{list}", kModuleListName},
      {"{news}", kNewsFileName},
      {"{chat}", kChatFileName}};
  for (const auto& n : names)
    for (size_t at = text.find(n.first); at != std::string::npos;
         at = text.find(n.first, at))
      text.replace(at, std::strlen(n.first), n.second);
  return text;
}

std::string program_help() {
  return with_file_names(std::string(kUsage) + "\n" + kAbout + command_list() +
                         kCommandOptions + "\n" + settable_fields() + "\n" +
                         kEnvironment + "\n" + kExitStatuses);
}

std::string help_of(const CommandHelp& h) {
  std::string text = std::string("usage: tkcfg ") +
                     (h.options ? "[-C DIR] [-q] " : "") + h.name + h.synopsis +
                     "\n" + with_file_names(h.details);
  if (!h.options) return text;
  text += std::string("\n") + h.options + kQuietAndHelp;
  const std::string name = h.name;
  if (name == "show") text += "\n" + shown_fields();
  if (name == "set") text += "\n" + settable_fields();
  return text + "\n" + kExitStatuses;
}

// getopt_long's codes for the options that have no short form.
enum : int { kOptVersion = 1000, kOptJson, kOptStrict, kOptFix, kOptDryRun };

// A command's options: --strict and --fix for check, --dry-run for the
// commands that change files (with --json to go with it), --json where it
// takes it, -q and -h for all.
const option kCheckOptions[] = {
    {"strict", no_argument, nullptr, kOptStrict},
    {"fix", no_argument, nullptr, kOptFix},
    {"dry-run", no_argument, nullptr, kOptDryRun},
    {"json", no_argument, nullptr, kOptJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
const option* const kDryRunOptionList = kCheckOptions + 2;
const option* const kJsonOptions = kCheckOptions + 3;
const option* const kCommonOptions = kCheckOptions + 4;

// The options the command takes.
const option* options_of(const CommandEntry& command) {
  if (command.takes_strict_and_fix) return kCheckOptions;
  if (command.takes_dry_run) return kDryRunOptionList;
  return command.takes_json ? kJsonOptions : kCommonOptions;
}

// An option given without the one it goes with: *what says so.
bool lacks_partner(const CommandEntry& command, const Options& options,
                   std::string* what) {
  if (options.json && !command.takes_json && !options.dry_run)
    *what =
        std::string("option '--json' goes with --dry-run for ") + command.name;
  else if (options.dry_run && command.takes_strict_and_fix && !options.fix)
    *what =
        std::string("option '--dry-run' goes with --fix for ") + command.name;
  return !what->empty();
}

const option kLongOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

Options answer(std::string reply, int exit_status) {
  Options o;
  o.run = false;
  o.reply = std::move(reply);
  o.exit_status = exit_status;
  return o;
}

Options usage_error(const std::string& what) {
  Options o = answer("tkcfg: " + what + "; " + kUsage + "\n", kExitUsage);
  o.reply_is_error = true;
  return o;
}

// The option as the operator typed it, without an attached argument.
std::string option_word(const char* arg) {
  std::string word = arg;
  return word.substr(0, word.find('='));
}

// Whether getopt_long's answer `c` is an argument given to one of
// `no_argument_options`, which take none: glibc reports it as '?', the
// BSD getopt_long of macOS, FreeBSD and MinGW as ':'.
bool argument_to_plain_option(int c, const option* no_argument_options) {
  if (c != '?' && c != ':') return false;
  for (const option* o = no_argument_options; o->name; ++o)
    if (o->has_arg == no_argument && optopt == o->val) return true;
  return false;
}

// `tkcfg help [COMMAND]`: the program's help, or the command's.
Options parse_help(int argc, char* argv[]) {
  if (argc > 2) return usage_error("help takes at most one command");
  if (argc < 2) return answer(program_help(), 0);
  const CommandHelp* h = command_help(argv[1]);
  if (!h) return usage_error(std::string("unknown command '") + argv[1] + "'");
  return answer(help_of(*h), 0);
}

// Sets what getopt_long's answer `c` asks for, when it is one of a
// command's options.
bool take_command_option(int c, Options* options, bool* help) {
  switch (c) {
    case kOptJson:
      options->json = true;
      return true;
    case 'q':
      options->quiet = true;
      return true;
    case 'h':
      *help = true;
      return true;
    case kOptStrict:
      options->strict = true;
      return true;
    case kOptFix:
      options->fix = true;
      return true;
    case kOptDryRun:
      options->dry_run = true;
      return true;
    default:
      return false;
  }
}

// The command and what follows it: operands and the command's options in
// any order, up to a "--" after which all are operands.
Options parse_command(int argc, char* argv[], Options options,
                      std::string_view help_switch) {
  if (std::string_view(argv[0]) == "help") return parse_help(argc, argv);
  const CommandEntry* command = find_command(argv[0]);
  if (!command)
    return usage_error(std::string("unknown command '") + argv[0] + "'");
  options.command = command->name;
  const option* const options_taken = options_of(*command);
  bool help = false;
  optind = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "+qh", options_taken, nullptr);
    if (c == -1) {
      if (optind >= argc) break;
      if (std::string(argv[optind - 1]) == "--") {
        for (int i = optind; i < argc; ++i)
          options.operands.emplace_back(argv[i]);
        break;
      }
      if (!help_switch.empty() && argv[optind] == help_switch)
        help = true;
      else
        options.operands.emplace_back(argv[optind]);
      ++optind;
      continue;
    }
    if (take_command_option(c, &options, &help)) continue;
    if (argument_to_plain_option(c, options_taken))
      return usage_error("option '" + option_word(argv[optind - 1]) +
                         "' takes no argument");
    if (optopt > 0 && optopt < 256)
      return usage_error(std::string("unknown option '-") +
                         static_cast<char>(optopt) + "' for " + command->name);
    return usage_error("unknown option '" + option_word(argv[optind - 1]) +
                       "' for " + command->name);
  }
  // A bad command line is refused even with --help (above), so that a
  // script learns of it.
  std::string unpaired;
  if (lacks_partner(*command, options, &unpaired)) return usage_error(unpaired);
  if (help) return answer(help_of(*command_help(command->name)), 0);
  return options;
}

}  // namespace

Options parse_options(int argc, char* argv[], std::string_view help_switch) {
  Options options;
  bool help = false, version = false;
  // "+": stop at the first operand instead of reordering argv; ":": tell a
  // missing argument from an unknown option. optind 0 starts afresh, so
  // that the parser can be run more than once in a process.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "+:C:qh", kLongOptions, nullptr);
    if (c == -1) break;
    if (argument_to_plain_option(c, kLongOptions))
      return usage_error("option '" + option_word(argv[optind - 1]) +
                         "' takes no argument");
    switch (c) {
      case 'C':
        options.directories.emplace_back(optarg);
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        help = true;
        break;
      case kOptVersion:
        version = true;
        break;
      case ':':
        return usage_error("option '" + option_word(argv[optind - 1]) +
                           "' needs a directory");
      default:
        if (optopt > 0 && optopt < 256)
          return usage_error(std::string("unknown option '-") +
                             static_cast<char>(optopt) + "'");
        return usage_error("unknown option '" + option_word(argv[optind - 1]) +
                           "'");
    }
  }
  // The platform's own help switch stands where a command would.
  while (optind < argc && !help_switch.empty() && argv[optind] == help_switch) {
    help = true;
    ++optind;
  }
  // A bad command line is refused even with --help, so that a script
  // learns of it.
  if (optind < argc) {
    options = parse_command(argc - optind, argv + optind, std::move(options),
                            help_switch);
    if (!options.run) return options;
  }
  if (help) return answer(program_help(), 0);
  if (version) return answer(std::string("tkcfg ") + kVersion + "\n", 0);
  return options;
}

int write_reply(const Options& options) {
  std::FILE* to = options.reply_is_error ? stderr : stdout;
  const bool written =
      std::fputs(options.reply.c_str(), to) != EOF && std::fflush(to) == 0;
  // Help or version that did not reach its reader is a failure, told as
  // lost screen output is; a usage error keeps its own status either way.
  if (!written && !options.reply_is_error) {
    std::fprintf(stderr, "%s%s\n", kOutputLost, std::strerror(errno));
    return 1;
  }
  return options.exit_status;
}

bool enter_directories(const std::vector<std::string>& directories,
                       FileSystem& fs, std::string* err, int* exit_status) {
  for (const std::string& dir : directories) {
    std::string why;
    if (!fs.change_dir(dir, &why)) {
      *err = "tkcfg: cannot change to directory '" + dir + "': " + why;
      *exit_status = why == kForeignLink ? kExitRefused : kExitUsage;
      return false;
    }
  }
  return true;
}

}  // namespace tkcfg
