#include "hostfiles/removal.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "files/line_table.h"
#include "files/locked_file.h"
#include "term/file_reports.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// The characters the line number may take: as many as the highest number
// has digits, at least two.
int number_width(int slots) {
  return std::max(2, static_cast<int>(std::to_string(slots).size()));
}

// "`#N .REST" into *s: the listing's number N left-aligned in two columns,
// formatted here, as a long list has millions of them.
void number_prefix(int n, std::string_view rest, std::string* s) {
  char digits[16];
  const auto made = std::to_chars(digits, digits + sizeof digits, n);
  s->assign("`#");
  s->append(digits, made.ptr);
  if (made.ptr - digits < 2) s->push_back(' ');
  s->push_back('.');
  s->append(rest);
}

}  // namespace

int listed_slots(size_t line_count) {
  return std::max(kListedLines, static_cast<int>(line_count));
}

void read_in_3rd(Term& t, FileSystem& fs, std::string_view fn,
                 ModuleList* list) {
  FoundFile f = read_found(fs, fn);
  list->name = f.name;
  list->status = f.status;
  if (f.status == ReadStatus::kError) {
    report_read_failure(t, f.name, f.err);
    return;
  }
  if (f.status == ReadStatus::kMissing) return;
  list->data = std::move(f.data);
  // One pass over the file's content, which is held once: each line is
  // shown as it is reached and counted. A long list is shown a screen of
  // twenty lines at a time; at least twenty slots are listed.
  std::string prefix;
  std::string_view line;
  LineCursor lines(list->data);
  int i = 1;
  for (; lines.next(&line); ++i) {
    // The number, then the line as it stands (its colour codes work as
    // in one string).
    number_prefix(i, "`3 ", &prefix);
    outstr(t, prefix);
    outtext(t, line);
    nl(t);
    if (i % kListedLines == 0 && LineCursor(lines).next(&line)) pausescr(t);
  }
  list->line_count = static_cast<size_t>(i - 1);
  for (; i <= kListedLines; ++i) {
    number_prefix(i, "`5 Blank Line `4=-", &prefix);
    pl(t, prefix);
  }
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
