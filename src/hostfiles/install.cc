#include "hostfiles/install.h"

#include <algorithm>

#include "hostfiles/chat.h"
#include "hostfiles/line_table.h"
#include "platform/file_ops.h"

namespace tkcfg {

const char kModuleListName[] = "3RDPARTY.DAT";
const char kNewsFileName[] = "LOGNOW.TXT";

namespace {

constexpr char kProduct[] = "Tamberlyn Tavern";
constexpr char kNameLine[] = "`2The `$Tamberlyn`2 Tavern";
constexpr char kNews1[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!";
constexpr char kNews2[] =
    "`.                                `2-`0=`2-`0=`2-`0=`2-";

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         same_ignoring_case(s.substr(s.size() - suffix.size()), suffix);
}

void already_added(Term& t) {
  pl(t, strprintf("`$%s`! is already added to 3RDPARTY.DAT", kProduct));
  pausescr(t);
}

}  // namespace

std::string module_command_line(const configrec& config) {
  return field_text(config.lord_dir) + "VOVIVI.EXE *";
}

bool lists_module(const std::vector<std::string>& lines) {
  // Any word, not only the first: a host directory with a blank in it
  // splits the command line there.
  constexpr std::string_view kBlanks = " \t";
  for (const std::string& line : lines) {
    std::string_view rest(line);
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of(kBlanks), rest.size());
      if (ends_with_ignoring_case(rest.substr(0, end), "VOVIVI.EXE"))
        return true;
      rest.remove_prefix(end);
      rest.remove_prefix(
          std::min(rest.find_first_not_of(kBlanks), rest.size()));
    }
  }
  return false;
}

void install_module(Term& t, FileSystem& fs, configrec* config) {
  if (config->add_path == 0) {
    pl(t, "`4Please enther the path to your LORD Directory!");
    pausescr(t);
    return;
  }
  std::string list, data, err;
  if (!dos_name(fs, kModuleListName, &list, &err)) {
    alert(t, strprintf("Could not read %s: %s", list.c_str(), err.c_str()));
    return;
  }
  if (exist(fs, list) && config->added != 0) {
    already_added(t);
    return;
  }

  // The flag can be stale (a run ended by a break, a removal that named
  // another line), so the list itself decides whether the entry is there.
  // The check and the append are made under one lock: another copy
  // installing at the same time cannot slip its entry in between.
  {
    LockedFile f(fs);
    if (!f.open(list, &err)) {
      alert(t, strprintf("Could not write %s: %s", list.c_str(), err.c_str()));
      return;
    }
    if (!f.read(&data, &err)) {
      f.close(&err);
      alert(t, strprintf("Could not read %s: %s", list.c_str(), err.c_str()));
      return;
    }
    if (lists_module(cut_lines(data, 0, true))) {
      f.close(&err);
      config->added = 1;
      already_added(t);
      return;
    }
    if (!add_lines(f, {module_command_line(*config), kNameLine}, &err) ||
        !f.close(&err)) {
      alert(t, strprintf("Could not write %s: %s", list.c_str(), err.c_str()));
      return;
    }
  }
  std::string news;
  if (!dos_name(fs, kNewsFileName, &news, &err) ||
      !add_lines(fs, news, {kNews1, kNews2}, &err))
    alert(t, strprintf("Could not write %s: %s", news.c_str(), err.c_str()));
  chat(t, fs);
  config->added = 1;
}

}  // namespace tkcfg
