#include "hostfiles/removal.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "files/checksum.h"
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

// Passes reads through and checksums them; the reads of a LineReader come
// in order, each piece once.
class Summed : public ByteSource {
 public:
  explicit Summed(ByteSource& src) : src_(src) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    const int64_t r = src_.read_at(offset, buf, n, err);
    if (r > 0) sum_.add(std::string_view(buf, static_cast<size_t>(r)));
    return r;
  }
  const Checksum& sum() const { return sum_; }

 private:
  ByteSource& src_;
  Checksum sum_;
};

bool checksum_of(ByteSource& src, Checksum* sum, std::string* err) {
  std::vector<char> buf(kPiece);
  for (int64_t at = 0;;) {
    const int64_t n = src.read_at(at, buf.data(), buf.size(), err);
    if (n < 0) return false;
    if (n == 0) return true;
    sum->add(std::string_view(buf.data(), static_cast<size_t>(n)));
    at += n;
  }
}

// Where the text of content of `size` bytes ends: before the Ctrl-Z end
// marks at its very end.
bool text_end_of(ByteSource& src, int64_t size, int64_t* end,
                 std::string* err) {
  std::vector<char> buf(kPiece);
  *end = size;
  while (*end > 0) {
    const int64_t from =
        std::max<int64_t>(0, *end - static_cast<int64_t>(kPiece));
    const int64_t n =
        src.read_at(from, buf.data(), static_cast<size_t>(*end - from), err);
    if (n < 0) return false;
    if (n == 0) return true;
    for (int64_t i = n; i > 0; --i, --*end)
      if (buf[static_cast<size_t>(i - 1)] != 0x1A) return true;
  }
  return true;
}

// The new list, written over the one held under the lock, and the lock let
// go; the one step the menu's removal and the command share.
bool rewrite_list(LockedFile& f, const std::string& name,
                  const ContentProducer& produce, const FailureReport& report) {
  std::string err;
  if (f.change(0, produce, false, &err) && f.close(&err)) return true;
  report({FileFailure::kWrite, name, err});
  return false;
}

}  // namespace

int listed_slots(size_t line_count) {
  return std::max(kListedLines, static_cast<int>(line_count));
}

int read_in_3rd(Term& t, FileSystem& fs, std::string_view fn,
                ModuleList* list) {
  // The lines are counted first and then shown, each time streamed from
  // the file; the checksums of both readings show whether it held still.
  Checksum counted;
  std::string err;
  // A missing list is taken as an empty one.
  list->line_count = 0;
  list->size = 0;
  list->checksum = counted.value();
  list->steady = true;
  list->status = scan_found(
      fs, fn, &list->name,
      [&](ByteSource& bytes) {
        Summed summed(bytes);
        LineReader lines(summed);
        std::string_view line;
        while (lines.next(&line)) ++list->line_count;
        if (lines.failed()) err = lines.error();
        counted = summed.sum();
        return !lines.failed();
      },
      &err);
  if (list->status == ReadStatus::kOk) {
    list->size = static_cast<int64_t>(counted.length());
    list->checksum = counted.value();
    // A long list is shown a screen of twenty lines at a time.
    const int slots = listed_slots(list->line_count);
    std::string name;
    list->status = scan_found(
        fs, list->name, &name,
        [&](ByteSource& bytes) {
          Summed summed(bytes);
          LineReader lines(summed);
          std::string_view line;
          for (int i = 1; i <= slots; ++i) {
            if (!lines.next(&line)) {
              pl(t, strprintf("`#%-2d.`5 Blank Line `4=-", i));
            } else {
              // The number, then the line as it stands (its colour codes
              // work as in one string).
              outstr(t, strprintf("`#%-2d.`3 ", i));
              pl(t, line);
            }
            if (i % kListedLines == 0 && i < slots) pausescr(t);
          }
          while (lines.next(&line)) {
          }
          if (lines.failed()) err = lines.error();
          list->steady = summed.sum().value() == list->checksum &&
                         summed.sum().length() == counted.length();
          return !lines.failed();
        },
        &err);
  }
  if (list->status == ReadStatus::kError) {
    report_read_failure(t, list->name, err);
    return -1;
  }
  if (list->status == ReadStatus::kMissing) return -1;
  return 0;
}

bool list_without_entry(ByteSource& list, size_t line_count, int n,
                        const ContentWriter& write) {
  const int slots = listed_slots(line_count);
  std::string piece;
  LineReader lines(list);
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
  return !lines.failed() && (piece.empty() || write(piece));
}

bool remove_VOVivi(Term& t, FileSystem& fs, const ModuleList& list) {
  if (list.status == ReadStatus::kError) return false;  // already reported
  const int slots = listed_slots(list.line_count);
  pl(t, "Which Line # is VOVIVI.EXE on? ");
  outstr(t, "`5 : `$");
  int n = decimal_value(inputl(t, number_width(slots)));
  if (n < 1 || n > slots) return true;
  std::string err;
  LockedFile f(fs);
  if (!f.open(list.name, &err)) {
    report_write_failure(t, list.name, err);
    return false;
  }
  Checksum now;
  if (!checksum_of(f.content(), &now, &err)) {
    report_read_failure(t, list.name, err);
    return false;
  }
  // Another program may have changed the list while the operator read it;
  // the line number then points at another line.
  if (!list.steady || now.value() != list.checksum ||
      static_cast<int64_t>(now.length()) != list.size) {
    f.close(&err);
    alert(t, strprintf("%s changed since it was listed; nothing was removed",
                       list.name.c_str()));
    return false;
  }
  // The file holds what was listed: the new list is made from that, and
  // written as it is made.
  const ContentProducer without_entry = [&](ByteSource& old,
                                            const ContentWriter& write) {
    return list_without_entry(old, list.line_count, n, write);
  };
  return rewrite_list(f, list.name, without_entry, reporting_to(t));
}

bool module_entry_spans(ByteSource& list, int64_t text_end,
                        std::vector<ByteSpan>* spans, std::string* err) {
  spans->clear();
  LineReader lines(list);
  std::string_view line;
  bool open_span = false;  // a command line found; its name line ends it
  bool name_line = false;
  while (lines.next(&line)) {
    const int64_t start = lines.line_start();
    if (open_span && !name_line) {
      name_line = true;  // this line goes with the command line
      continue;
    }
    if (open_span) {
      spans->back().end = start;
      open_span = false;
    }
    if (line_starts_module(line)) {
      spans->push_back(ByteSpan{start, text_end});
      open_span = true;
      name_line = false;
    }
  }
  if (lines.failed()) {
    *err = lines.error();
    return false;
  }
  return true;
}

bool list_without_spans(ByteSource& list, const std::vector<ByteSpan>& spans,
                        const ContentWriter& write) {
  std::vector<char> buf(kPiece);
  std::string err;
  size_t next = 0;  // the next span to skip
  for (int64_t at = 0;;) {
    while (next < spans.size() && at >= spans[next].begin) {
      at = std::max(at, spans[next].end);
      ++next;
    }
    const int64_t until = next < spans.size() ? spans[next].begin : INT64_MAX;
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kPiece), until - at));
    const int64_t n = list.read_at(at, buf.data(), want, &err);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write(std::string_view(buf.data(), static_cast<size_t>(n))))
      return false;
    at += n;
  }
}

RemoveResult remove_module_entries(FileSystem& fs, int* entries,
                                   const FailureReport& report) {
  *entries = 0;
  std::string name, err;
  bool listed = false;
  const ReadStatus status = scan_found(
      fs, kModuleListName, &name,
      [&](ByteSource& list) {
        LineReader lines(list);
        return lists_module(lines, &listed, &err);
      },
      &err);
  if (status == ReadStatus::kMissing) return RemoveResult::kNoList;
  if (status == ReadStatus::kError) {
    report({FileFailure::kRead, name, err});
    return RemoveResult::kFailed;
  }
  if (!listed) return RemoveResult::kNoEntry;
  // The list as it is under the lock decides what goes.
  LockedFile f(fs);
  if (!f.open(name, &err)) {
    report({FileFailure::kWrite, name, err});
    return RemoveResult::kFailed;
  }
  std::vector<ByteSpan> spans;
  const int64_t size = f.size(&err);
  int64_t text_end = 0;
  if (size < 0 || !text_end_of(f.content(), size, &text_end, &err) ||
      !module_entry_spans(f.content(), text_end, &spans, &err)) {
    report({FileFailure::kRead, name, err});
    return RemoveResult::kFailed;
  }
  if (spans.empty()) {
    f.close(&err);
    return RemoveResult::kNoEntry;
  }
  const ContentProducer without = [&](ByteSource& old,
                                      const ContentWriter& write) {
    return list_without_spans(old, spans, write);
  };
  if (!rewrite_list(f, name, without, report)) return RemoveResult::kFailed;
  *entries = static_cast<int>(spans.size());
  return RemoveResult::kRemoved;
}

}  // namespace tkcfg
