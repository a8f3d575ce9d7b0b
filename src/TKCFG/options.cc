#include "TKCFG/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TKCFG/commands.h"
#include "TKCFG/settings.h"
#include "TKCFG/tkcfg.h"

namespace tkcfg {

namespace {

constexpr char kUsage[] =
    "usage: tkcfg [-C DIR] [--help] [--version] [COMMAND [ARG...]]";

constexpr char kHelp[] =
    "The operator's configuration utility for the Tamberlyn Tavern, an\n"
    "add-on module of LORD. Run it in the game's directory; with no command\n"
    "it opens the main menu there.\n"
    "\n"
    "  -C DIR, --directory=DIR  work in DIR instead of the current directory\n"
    "      --help               show this help and end\n"
    "      --version            show the name and the version and end\n"
    "\n"
    "Commands, for scripts (messages on standard error, no keys read):\n"
    "  show [FIELD...] [--json]  print the settings, one name=value a line;\n"
    "                            one FIELD alone prints its bare value\n"
    "  set FIELD=VALUE...        change settings, all or none\n"
    "  install                   add the module to the game, as key A does\n"
    "  remove                    take every module entry out of 3RDPARTY.DAT\n"
    "  check [--json] [--strict] [--fix]\n"
    "                            look the installation over, change nothing;\n"
    "                            --fix mends what it safely can\n";

constexpr char kExitStatuses[] =
    "Exit status: 0 done (check: no error, only warnings, or with --strict\n"
    "nothing), 1 failed or a problem found, 2 a command line or value that\n"
    "is not understood.\n";

// "Fields for set:" and the settings' names, in lines of at most 72.
std::string settable_fields() {
  std::string text = "Fields for set:", line_so_far = text;
  for (size_t i = 0; i < kSettingCount; ++i) {
    const std::string name = kSettings[i].name;
    if (line_so_far.size() + 1 + name.size() > 72) {
      text += "\n" + name;
      line_so_far = name;
    } else {
      text += " " + name;
      line_so_far += " " + name;
    }
  }
  return text + "\n";
}

// getopt_long's codes for the options that have no short form.
enum : int { kOptHelp = 1000, kOptVersion, kOptJson, kOptStrict, kOptFix };

const option kJsonOptions[] = {
    {"json", no_argument, nullptr, kOptJson},
    {nullptr, 0, nullptr, 0},
};
const option kCheckOptions[] = {
    {"json", no_argument, nullptr, kOptJson},
    {"strict", no_argument, nullptr, kOptStrict},
    {"fix", no_argument, nullptr, kOptFix},
    {nullptr, 0, nullptr, 0},
};
const option kNoOptions[] = {{nullptr, 0, nullptr, 0}};

// The options the command takes.
const option* options_of(const CommandEntry& command) {
  if (command.takes_strict_and_fix) return kCheckOptions;
  return command.takes_json ? kJsonOptions : kNoOptions;
}

const option kLongOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, kOptHelp},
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

// The command and what follows it: operands and the command's options in
// any order, up to a "--" after which all are operands.
Options parse_command(int argc, char* argv[], Options options) {
  const CommandEntry* command = find_command(argv[0]);
  if (!command)
    return usage_error(std::string("unknown command '") + argv[0] + "'");
  options.command = command->name;
  optind = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "+", options_of(*command), nullptr);
    if (c == -1) {
      if (optind >= argc) break;
      if (std::string(argv[optind - 1]) == "--") {
        for (int i = optind; i < argc; ++i)
          options.operands.emplace_back(argv[i]);
        break;
      }
      options.operands.emplace_back(argv[optind++]);
      continue;
    }
    if (c == kOptJson || c == kOptStrict || c == kOptFix) {
      bool& flag = c == kOptJson     ? options.json
                   : c == kOptStrict ? options.strict
                                     : options.fix;
      flag = true;
      continue;
    }
    if ((c == '?' || c == ':') &&
        (optopt == kOptJson || optopt == kOptStrict || optopt == kOptFix))
      return usage_error("option '" + option_word(argv[optind - 1]) +
                         "' takes no argument");
    if (optopt > 0 && optopt < 256)
      return usage_error(std::string("unknown option '-") +
                         static_cast<char>(optopt) + "' for " + command->name);
    return usage_error("unknown option '" + option_word(argv[optind - 1]) +
                       "' for " + command->name);
  }
  return options;
}

}  // namespace

Options parse_options(int argc, char* argv[]) {
  Options options;
  bool help = false, version = false;
  // "+": stop at the first operand instead of reordering argv; ":": tell a
  // missing argument from an unknown option. optind 0 starts afresh, so
  // that the parser can be run more than once in a process.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "+:C:", kLongOptions, nullptr);
    if (c == -1) break;
    // An argument given to an option that takes none: glibc reports it as
    // '?', the BSD getopt_long of macOS, FreeBSD and MinGW as ':'.
    if ((c == '?' || c == ':') && (optopt == kOptHelp || optopt == kOptVersion))
      return usage_error("option '" + option_word(argv[optind - 1]) +
                         "' takes no argument");
    switch (c) {
      case 'C':
        options.directories.emplace_back(optarg);
        break;
      case kOptHelp:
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
  // A bad command line is refused even with --help, so that a script
  // learns of it.
  if (optind < argc) {
    options = parse_command(argc - optind, argv + optind, std::move(options));
    if (!options.run) return options;
  }
  if (help)
    return answer(std::string(kUsage) + "\n" + kHelp + "\n" +
                      settable_fields() + "\n" + kExitStatuses,
                  0);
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
