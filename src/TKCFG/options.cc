#include "TKCFG/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TKCFG/tkcfg.h"

namespace tkcfg {

namespace {

constexpr char kUsage[] = "usage: tkcfg [-C DIR] [--help] [--version]";

constexpr char kHelp[] =
    "The operator's configuration utility for the Tamberlyn Tavern, an\n"
    "add-on module of LORD. Run it in the game's directory; it opens the\n"
    "main menu there.\n"
    "\n"
    "  -C DIR, --directory=DIR  work in DIR instead of the current directory\n"
    "      --help               show this help and end\n"
    "      --version            show the name and the version and end\n";

// getopt_long's codes for the options that have no short form.
enum : int { kOptHelp = 1000, kOptVersion };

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
  if (optind < argc)
    return usage_error(std::string("unexpected argument '") + argv[optind] +
                       "'");
  if (help) return answer(std::string(kUsage) + "\n" + kHelp, 0);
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
