#include "hostfiles/removal.h"

#include <algorithm>

#include "config/decimal.h"
#include "hostfiles/line_table.h"
#include "platform/locked_file.h"

namespace tkcfg {

namespace {

// The characters the line number may take: as many as the highest number
// has digits, at least two.
int number_width(int slots) {
  return std::max(2, static_cast<int>(std::to_string(slots).size()));
}

}  // namespace

int listed_slots(const std::vector<std::string>& lines) {
  return std::max(kListedLines, static_cast<int>(lines.size()));
}

int read_in_3rd(Term& t, FileSystem& fs, std::string_view fn,
                ModuleList* list) {
  FoundFile f = read_found(fs, fn);
  list->name = f.name;
  list->status = f.status;
  if (f.status == ReadStatus::kError) {
    report_read_failure(t, f.name, f.err);
    return -1;
  }
  if (f.status == ReadStatus::kMissing) return -1;
  list->data = f.data;
  list->lines = cut_lines(f.data, 0, true);
  // A long list is shown a screen of twenty lines at a time.
  const int slots = listed_slots(list->lines);
  for (int i = 1; i <= slots; ++i) {
    size_t k = static_cast<size_t>(i);
    if (k > list->lines.size())
      pl(t, strprintf("`#%-2d.`5 Blank Line `4=-", i));
    else
      pl(t, strprintf("`#%-2d.`3 %s", i, list->lines[k - 1].c_str()));
    if (i % kListedLines == 0 && i < slots) pausescr(t);
  }
  return 0;
}

std::string list_without_entry(const std::vector<std::string>& lines, int n) {
  const int slots = listed_slots(lines);
  auto removed = [&](size_t i) {
    const int number = static_cast<int>(i) + 1;
    return n >= 1 && n < slots && (number == n || number == n + 1);
  };
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (removed(i)) continue;
    // Empty lines among the first twenty go, as they always have; those
    // further down are written back as they stand.
    if (i < static_cast<size_t>(kListedLines) && lines[i].empty()) continue;
    out += lines[i] + "\r\n";
  }
  return out;
}

bool remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list) {
  if (list.status == ReadStatus::kError) return false;  // already reported
  const int slots = listed_slots(list.lines);
  pl(t, "Which Line # is VOVIVI.EXE on? ");
  outstr(t, "`5 : `$");
  int n = decimal_value(inputl(t, number_width(slots)));
  if (n < 1 || n > slots) return true;
  std::string err;
  std::string_view data;
  LockedFile f(fs);
  if (!f.open(list.name, &err)) {
    report_write_failure(t, list.name, err);
    return false;
  }
  if (!f.read(&data, &err)) {
    report_read_failure(t, list.name, err);
    return false;
  }
  // Another program may have changed the list while the operator read it;
  // the line number then points at another line.
  if (data != list.data) {
    f.close(&err);
    alert(t, strprintf("%s changed since it was listed; nothing was removed",
                       list.name.c_str()));
    return false;
  }
  if (!f.replace(list_without_entry(list.lines, n), &err) || !f.close(&err)) {
    report_write_failure(t, list.name, err);
    return false;
  }
  return true;
}

}  // namespace tkcfg
