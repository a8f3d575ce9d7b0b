#include "hostfiles/removal.h"

#include <algorithm>
#include <utility>

#include "files/line_table.h"
#include "files/locked_file.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// The characters the line number may take: as many as the highest number
// has digits, at least two.
int number_width(int slots) {
  return std::max(2, static_cast<int>(std::to_string(slots).size()));
}

}  // namespace

int listed_slots(size_t line_count) {
  return std::max(kListedLines, static_cast<int>(line_count));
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
  list->data = std::move(f.data);
  // The lines are counted first and then shown straight from the file's
  // content, which is held once.
  list->line_count = 0;
  std::string_view line;
  for (LineCursor lines(list->data); lines.next(&line);) ++list->line_count;
  // A long list is shown a screen of twenty lines at a time.
  const int slots = listed_slots(list->line_count);
  LineCursor lines(list->data);
  for (int i = 1; i <= slots; ++i) {
    if (!lines.next(&line)) {
      pl(t, strprintf("`#%-2d.`5 Blank Line `4=-", i));
    } else {
      // The number, then the line as it stands (its colour codes work as
      // in one string).
      outstr(t, strprintf("`#%-2d.`3 ", i));
      outtext(t, line);
      nl(t);
    }
    if (i % kListedLines == 0 && i < slots) pausescr(t);
  }
  return 0;
}

bool list_without_entry(std::string_view list, size_t line_count, int n,
                        const ContentWriter& write) {
  const int slots = listed_slots(line_count);
  constexpr size_t kPiece = 65536;
  std::string piece;
  LineCursor lines(list);
  std::string_view line;
  for (int number = 1; lines.next(&line); ++number) {
    if (n >= 1 && n < slots && (number == n || number == n + 1)) continue;
    // Empty lines among the first twenty go, as they always have; those
    // further down are written back as they stand.
    if (number <= kListedLines && line.empty()) continue;
    piece.append(line).append("\r\n");
    if (piece.size() >= kPiece) {
      if (!write(piece)) return false;
      piece.clear();
    }
  }
  return piece.empty() || write(piece);
}

bool remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list) {
  if (list.status == ReadStatus::kError) return false;  // already reported
  const int slots = listed_slots(list.line_count);
  pl(t, "Which Line # is VOVIVI.EXE on? ");
  outstr(t, "`5 : `$");
  int n = decimal_value(inputl(t, number_width(slots)));
  if (n < 1 || n > slots) return true;
  std::string err;
  bool same = false;
  LockedFile f(fs);
  if (!f.open(list.name, &err)) {
    report_write_failure(t, list.name, err);
    return false;
  }
  if (!f.holds(list.data, &same, &err)) {
    report_read_failure(t, list.name, err);
    return false;
  }
  // Another program may have changed the list while the operator read it;
  // the line number then points at another line.
  if (!same) {
    f.close(&err);
    alert(t, strprintf("%s changed since it was listed; nothing was removed",
                       list.name.c_str()));
    return false;
  }
  // The file holds what was listed: the new list is made from that, and
  // written as it is made.
  const ContentProducer without_entry = [&](const ContentWriter& write) {
    return list_without_entry(list.data, list.line_count, n, write);
  };
  if (!f.replace_with(without_entry, &err) || !f.close(&err)) {
    report_write_failure(t, list.name, err);
    return false;
  }
  return true;
}

}  // namespace tkcfg
