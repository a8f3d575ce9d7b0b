#include "hostfiles/removal.h"

#include <algorithm>
#include <utility>

#include "files/line_table.h"
#include "files/locked_file.h"
#include "hostfiles/install.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tkcfg {

namespace {

// The characters the line number may take: as many as the highest number
// has digits, at least two.
int number_width(int slots) {
  return std::max(2, static_cast<int>(std::to_string(slots).size()));
}

// The rewrite of a list held under its lock, and its release.
bool rewrite_list(LockedFile& f, const std::string& name,
                  const ContentProducer& produce, const FailureReport& report) {
  std::string err;
  if (f.replace_with(produce, &err) && f.close(&err)) return true;
  report({FileFailure::kWrite, name, err});
  return false;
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
      pl(t, line);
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
  return rewrite_list(f, list.name, without_entry, reporting_to(t));
}

std::string list_without_module(std::string_view list, int* entries) {
  // Each line's bytes run from its start to the next line's start; the
  // last one's to the end of the text, before any Ctrl-Z end mark.
  const std::string_view block = without_eof_marks(list);
  std::vector<size_t> starts;
  std::vector<bool> module;
  LineCursor lines(list);
  std::string_view line;
  while (lines.next(&line)) {
    starts.push_back(static_cast<size_t>(line.data() - block.data()));
    module.push_back(line_starts_module(line));
  }
  const size_t count = starts.size();
  starts.push_back(block.size());
  *entries = 0;
  std::string out;
  size_t kept_from = 0;
  for (size_t i = 0; i < count;) {
    if (!module[i]) {
      ++i;
      continue;
    }
    ++*entries;
    out.append(list.substr(kept_from, starts[i] - kept_from));
    i = std::min(i + 2, count);  // the command line and the name line
    kept_from = std::min(starts[i], block.size());
  }
  out.append(list.substr(kept_from));
  return out;
}

RemoveResult remove_module_entries(FileSystem& fs, int* entries,
                                   const FailureReport& report) {
  *entries = 0;
  const FoundFile found = read_found(fs, kModuleListName);
  if (found.status == ReadStatus::kMissing) return RemoveResult::kNoList;
  if (found.status == ReadStatus::kError) {
    report({FileFailure::kRead, found.name, found.err});
    return RemoveResult::kFailed;
  }
  if (!lists_module(found.data)) return RemoveResult::kNoEntry;
  // The list as it is under the lock decides what goes.
  std::string err;
  std::string_view data;
  LockedFile f(fs);
  if (!f.open(found.name, &err)) {
    report({FileFailure::kWrite, found.name, err});
    return RemoveResult::kFailed;
  }
  if (!f.read(&data, &err)) {
    report({FileFailure::kRead, found.name, err});
    return RemoveResult::kFailed;
  }
  int removed = 0;
  const std::string rest = list_without_module(data, &removed);
  if (removed == 0) {
    f.close(&err);
    return RemoveResult::kNoEntry;
  }
  const ContentProducer produce = [&](const ContentWriter& write) {
    return write(rest);
  };
  if (!rewrite_list(f, found.name, produce, report))
    return RemoveResult::kFailed;
  *entries = removed;
  return RemoveResult::kRemoved;
}

}  // namespace tkcfg
