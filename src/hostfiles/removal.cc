#include "hostfiles/removal.h"

#include "config/decimal.h"
#include "hostfiles/line_table.h"

namespace tkcfg {

int read_in_3rd(Term& t, FileSystem& fs, const std::string& fn,
                ModuleList* list) {
  std::string data, err;
  list->status = dos_name(fs, fn, &list->name, &err)
                     ? read_file(fs, list->name, 0, &data, &err)
                     : ReadStatus::kError;
  if (list->status == ReadStatus::kError) {
    alert(t,
          strprintf("Could not read %s: %s", list->name.c_str(), err.c_str()));
    return -1;
  }
  if (list->status == ReadStatus::kMissing) return -1;
  list->data = data;
  list->lines = cut_lines(data, 0, true);
  for (int i = 1; i <= kListedLines; ++i) {
    size_t k = static_cast<size_t>(i);
    if (k > list->lines.size())
      pl(t, strprintf("`#%-2d.`5 Blank Line `4=-", i));
    else
      pl(t, strprintf("`#%-2d.`3 %s", i, list->lines[k - 1].c_str()));
  }
  return 0;
}

std::string list_without_entry(const std::vector<std::string>& lines, int n) {
  const size_t listed =
      std::min(lines.size(), static_cast<size_t>(kListedLines));
  std::vector<bool> removed(listed, false);
  if (n >= 1 && n < kListedLines) {
    for (size_t k : {static_cast<size_t>(n), static_cast<size_t>(n) + 1})
      if (k <= listed) removed[k - 1] = true;
  }
  std::string out;
  for (size_t i = 0; i < listed; ++i)
    if (!removed[i] && !lines[i].empty()) out += lines[i] + "\r\n";
  for (size_t i = listed; i < lines.size(); ++i) out += lines[i] + "\r\n";
  return out;
}

bool remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list) {
  if (list.status == ReadStatus::kError) return true;  // already reported
  pl(t, "Which Line # is VOVIVI.EXE on? ");
  outstr(t, "`5 : `$");
  int n = decimal_value(inputl(t, 2));
  if (n < 1 || n > kListedLines) return true;
  std::string data, err;
  LockedFile f(fs);
  if (!f.open(list.name, &err)) {
    alert(t,
          strprintf("Could not write %s: %s", list.name.c_str(), err.c_str()));
    return true;
  }
  if (!f.read(&data, &err)) {
    f.close(&err);
    alert(t,
          strprintf("Could not read %s: %s", list.name.c_str(), err.c_str()));
    return true;
  }
  // Another program may have changed the list while the operator read it;
  // the line number then points at another line.
  if (data != list.data) {
    f.close(&err);
    alert(t, strprintf("%s changed since it was listed; nothing was removed",
                       list.name.c_str()));
    return false;
  }
  if (!f.replace(list_without_entry(list.lines, n), &err) || !f.close(&err))
    alert(t,
          strprintf("Could not write %s: %s", list.name.c_str(), err.c_str()));
  return true;
}

}  // namespace tkcfg
