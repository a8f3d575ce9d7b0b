#include "hostfiles/install.h"

#include <algorithm>

#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "hostfiles/chat.h"
#include "term/file_reports.h"
#include "util/product.h"
#include "util/text.h"

namespace tkcfg {

const char kModuleListName[] = "3RDPARTY.DAT";
const char kNewsFileName[] = "LOGNOW.TXT";

namespace {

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
  pl(t, strprintf("`$%s`! is already added to 3RDPARTY.DAT", kProductName));
  pausescr(t);
}

}  // namespace

std::string module_command_line(const configrec& config) {
  return field_text(config.lord_dir) + "VOVIVI.EXE *";
}

bool lists_module(std::string_view list) {
  // Any word, not only the first: a host directory with a blank in it
  // splits the command line there. A word ends in the name where its ten
  // bytes stand before a blank or the line's end; they are found from their
  // dot, so that a long list is not taken apart word by word.
  constexpr std::string_view kName = "VOVIVI.EXE";
  constexpr size_t kDot = 6;  // where the dot stands in kName
  LineCursor lines(list);
  std::string_view line;
  while (lines.next(&line)) {
    for (size_t dot = line.find('.'); dot != std::string_view::npos;
         dot = line.find('.', dot + 1)) {
      if (dot < kDot) continue;
      const size_t end = dot - kDot + kName.size();
      if (end > line.size()) continue;
      const bool word_ends =
          end == line.size() || line[end] == ' ' || line[end] == '\t';
      if (word_ends && ends_with_ignoring_case(line.substr(0, end), kName))
        return true;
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
  FoundFile list = read_found(fs, kModuleListName);
  if (list.status == ReadStatus::kError) {
    report_read_failure(t, list.name, list.err);
    return;
  }
  if (list.status == ReadStatus::kOk && config->added != 0) {
    already_added(t);
    return;
  }

  // The flag can be stale (a run ended by a break, a removal that named
  // another line), so the list itself decides whether the entry is there:
  // as read, and again under the lock that the append is made under, so
  // that another copy installing at the same time cannot slip its entry in
  // between.
  bool listed = lists_module(list.data);
  std::string err;
  if (!listed) {
    LockedFile f(fs);
    bool same = false;
    if (!f.open(list.name, &err)) {
      report_write_failure(t, list.name, err);
      return;
    }
    // Compared piece by piece, the list is not held twice; only a list
    // that changed meanwhile is read and looked through again.
    if (!f.holds(list.data, &same, &err)) {
      report_read_failure(t, list.name, err);
      return;
    }
    if (!same) {
      std::string().swap(list.data);
      std::string_view data;
      if (!f.read(&data, &err)) {
        report_read_failure(t, list.name, err);
        return;
      }
      listed = lists_module(data);
    }
    if (!listed &&
        (!add_lines(f, {module_command_line(*config), kNameLine}, &err) ||
         !f.close(&err))) {
      report_write_failure(t, list.name, err);
      return;
    }
  }  // the lock goes before any pause
  if (listed) {
    config->added = 1;
    already_added(t);
    return;
  }
  std::string news;
  if (!dos_name(fs, kNewsFileName, &news, &err) ||
      !add_lines(fs, news, {kNews1, kNews2}, &err))
    report_write_failure(t, news, err);
  chat(t, fs);
  config->added = 1;
}

}  // namespace tkcfg
