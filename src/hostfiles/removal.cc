#include "hostfiles/removal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "config/program_files.h"
#include "files/checksum.h"
#include "files/dos_text.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "files/operation.h"
#include "hostfiles/entry_scan.h"
#include "hostfiles/install.h"

namespace tkcfg {

namespace {

// Where list_without_entry can go on from: before line `number`, whose
// reading starts at `lines` of the old list, with the new list's bytes
// written so far `written` long.
struct EntryCutPlace {
  LineReader::Place lines;
  int number = 1;
  int64_t written = 0;
};

// A span of bytes of a file: [begin, end).
struct ByteSpan {
  int64_t begin = 0;
  int64_t end = 0;
};

// Passes reads through and checksums them (unless told not to); the reads
// of a LineReader come in order, each piece once.
class Summed : public ByteSource {
 public:
  explicit Summed(ByteSource& src, bool summing = true)
      : src_(src), summing_(summing) {}
  int64_t read_at(int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    const int64_t r = src_.read_at(offset, buf, n, err);
    if (r > 0 && summing_)
      sum_.add(std::string_view(buf, static_cast<size_t>(r)));
    if (r < 0 && error_.empty()) error_ = *err;
    return r;
  }
  const Checksum& sum() const { return sum_; }
  // The reason of the first read that failed; empty when none did.
  const std::string& error() const { return error_; }

 private:
  ByteSource& src_;
  bool summing_;
  Checksum sum_;
  std::string error_;
};

}  // namespace

int listed_slots(size_t line_count) {
  return std::max(kListedLines, static_cast<int>(line_count));
}

int line_number_width(const ModuleList& list) {
  return std::max(2, static_cast<int>(
                         std::to_string(listed_slots(list.line_count)).size()));
}

namespace {

// The listing's pass through the list: each line to the visitor as it is
// read, a long one in parts, and looked through for the module's entry.
class ListingPass {
 public:
  ListingPass(LineReader& lines, ModuleList* list, ListingVisitor& visit)
      : lines_(lines), list_(list), visit_(visit) {}

  // Every slot, at least kListedLines; false when a read failed.
  bool run() {
    std::string_view part;
    bool have = lines_.next_part(&part);
    // A list that cannot be read at all is not listed.
    for (int i = 1; !lines_.failed() && (have || i <= kListedLines); ++i) {
      if (have) {
        line(i, part);
      } else {
        ListedLine slot;
        slot.number = i;
        slot.blank = true;
        visit_.slot(slot);
      }
      // Read ahead only now: the slot's text is the reader's.
      if (have) {
        have = lines_.next_part(&part);
        if (have) visit_.more_follow(i);
      }
    }
    return !lines_.failed();
  }

 private:
  void line(int number, std::string_view first) {
    ListedLine slot;
    slot.number = number;
    slot.text = first;
    slot.continues = lines_.part_continues();
    slot.crlf_follows = !slot.continues && lines_.ends_in_crlf();
    ++list_->line_count;
    visit_.slot(slot);
    if (slot.continues ? rest_starts_module(first) : line_starts_module(first))
      list_->entry_lines.push_back(list_->line_count);
  }

  // The parts of a long line after its first, to the visitor as they
  // come: whether the line starts the module.
  bool rest_starts_module(std::string_view first) {
    watch_.add(first);
    std::string_view part;
    while (lines_.part_continues()) {
      if (!lines_.next_part(&part)) {
        visit_.more_text(std::string_view(), true);  // the line ends here
        watch_.ends_line();
        return false;
      }
      watch_.add(part);
      visit_.more_text(part, !lines_.part_continues());
    }
    return watch_.ends_line();
  }

  LineReader& lines_;
  ModuleList* list_;
  ListingVisitor& visit_;
  EntryWatch watch_;
};

}  // namespace

void read_in_3rd(FileSystem& fs, std::string_view fn, ModuleList* list,
                 ListingVisitor& visit) {
  // Streamed from the file once: each line is handed out as it is read,
  // and the line after it, read ahead, tells whether more follow.
  std::string err;
  list->line_count = 0;
  list->entry_lines.clear();
  list->problems.clear();
  list->size = 0;
  list->checksum = Checksum().value();  // a missing list is an empty one
  list->status = scan_found(
      fs, fn, &list->name,
      [&](ByteSource& bytes) {
        Summed summed(bytes);
        LineReader lines(summed);
        const bool read = ListingPass(lines, list, visit).run();
        if (!read) err = lines.error();
        list->size = static_cast<int64_t>(summed.sum().length());
        list->checksum = summed.sum().value();
        return read;
      },
      &err);
  if (list->status == ReadStatus::kError)
    list->problems.push_back({FileProblem::kRead, list->name, err});
}

namespace {

// Writes the list (the file's content, of `line_count` lines) back without
// the pair at line n (1 to the highest slot less one) and without the empty
// lines among the first twenty; the highest slot removes nothing. The lines
// after the twentieth follow unchanged. The list is read from `list` and
// the new one goes to `write` in pieces as it is made, so that neither is
// held; false when a read or a write failed.
// `resume` (when given) starts at an EntryCutPlace; `at_place` (when given)
// hears of each place the new list is written up to, as it is reached.
bool list_without_entry(
    ByteSource& list, size_t line_count, int n, const ContentWriter& write,
    const EntryCutPlace& resume = EntryCutPlace{},
    const std::function<void(const EntryCutPlace&)>& at_place = nullptr) {
  const int slots = listed_slots(line_count);
  std::string piece;
  LineReader lines(list, resume.lines);
  std::string_view line;
  int64_t written = resume.written;
  for (int number = resume.number; lines.next(&line); ++number) {
    if (n >= 1 && n < slots && (number == n || number == n + 1)) continue;
    // Empty lines among the first twenty go, as they always have; those
    // further down are written back as they stand.
    if (number <= kListedLines && line.empty()) continue;
    if (lines.ends_in_crlf())
      piece.append(line.data(), line.size() + 2);
    else
      piece.append(line).append("\r\n");
    if (piece.size() >= kPiece) {
      if (!write(piece)) return false;
      written += static_cast<int64_t>(piece.size());
      piece.clear();
      if (at_place) at_place(EntryCutPlace{lines.place(), number + 1, written});
    }
  }
  return !lines.failed() && (piece.empty() || write(piece));
}

// Whether the list under the lock is the one listed (*same), and where its
// rewrite without line n can start (*from): from the last place before
// the first byte it changes. One pass: the new list is made and compared
// with the old one until they part; the rest is only checksummed.
bool check_listed(ByteSource& file, const ModuleList& list, int n,
                  EntryCutPlace* from, bool* same, std::string* err) {
  Summed summed(file);
  std::vector<char> old(kPiece);
  int64_t pos = 0;
  bool parted = false;
  std::string why;
  const ContentWriter compare = [&](std::string_view piece) {
    while (!piece.empty()) {
      const size_t want = std::min(piece.size(), old.size());
      const int64_t got = read_upto(file, pos, old.data(), want, &why);
      if (got < 0) return false;
      parted = static_cast<size_t>(got) != want ||
               std::memcmp(old.data(), piece.data(), want) != 0;
      if (parted) return false;
      pos += got;
      piece.remove_prefix(want);
    }
    return true;
  };
  const auto keep = [&](const EntryCutPlace& place) { *from = place; };
  if (!list_without_entry(summed, list.line_count, n, compare, EntryCutPlace{},
                          keep) &&
      !parted) {
    *err = !summed.error().empty() ? summed.error()
           : !why.empty()          ? why
                                   : "Input/output error";
    return false;
  }
  // The rest of the list, read on from where the lines stopped.
  for (int64_t at = static_cast<int64_t>(summed.sum().length());;) {
    const int64_t got = summed.read_at(at, old.data(), old.size(), err);
    if (got < 0) return false;
    if (got == 0) break;
    at += got;
  }
  *same = summed.sum().value() == list.checksum &&
          static_cast<int64_t>(summed.sum().length()) == list.size;
  return true;
}

// Line `n` of the list (from 1) into *line; false when a read failed.
bool read_line(ByteSource& list, size_t n, std::string* line,
               std::string* err) {
  LineReader lines(list);
  std::string_view text;
  for (size_t number = 1; lines.next(&text); ++number) {
    if (number == n) {
      line->assign(text);
      return true;
    }
  }
  line->clear();
  if (!lines.failed()) return true;
  *err = lines.error();
  return false;
}

// Whether line `n` of the listed list starts the module's entry.
bool names_entry(const ModuleList& list, int n) {
  return std::binary_search(list.entry_lines.begin(), list.entry_lines.end(),
                            static_cast<size_t>(n));
}

// Line n's pair taken out of the list, under its lock, once the list is
// the one listed; when line n is a line of the list other than the
// module's command line, it is read into *line and nothing changes.
Removal::Outcome remove_listed(FileSystem& fs, const ModuleList& list, int n,
                               std::string* line, FileProblems* problems) {
  // A line of the list that does not start the module's entry is another
  // module's, or a name line: a wrong digit must not take it out.
  const bool other_line =
      static_cast<size_t>(n) <= list.line_count && !names_entry(list, n);
  std::string err;
  Operation op(fs, kRollbackFileName);
  LockedFile* f = op.hold(list.name, &err);
  if (!f) {
    problems->push_back({FileProblem::kWrite, list.name, err});
    return Removal::kFailed;
  }
  // Another program may have changed the list while the operator read it,
  // and the line number would then point at another line: the list under
  // the lock is checked against what was listed before anything is
  // written. The new list is made from it and written as it is made, from
  // the first place where it differs.
  EntryCutPlace from;
  bool same = false;
  if (!check_listed(f->content(), list, n, &from, &same, &err)) {
    problems->push_back({FileProblem::kRead, list.name, err});
    return Removal::kFailed;
  }
  if (!same) {
    problems->push_back({FileProblem::kChanged, list.name, std::string()});
    return Removal::kFailed;
  }
  if (other_line) {
    if (read_line(f->content(), static_cast<size_t>(n), line, &err))
      return Removal::kNotTheEntry;
    problems->push_back({FileProblem::kRead, list.name, err});
    return Removal::kFailed;
  }
  std::string read_err;
  const size_t line_count = list.line_count;
  const ContentProducer without_entry = [line_count, n, from, &read_err](
                                            ByteSource& old,
                                            const ContentWriter& write) {
    Summed noted(old, false);
    if (list_without_entry(noted, line_count, n, write, from)) return true;
    read_err = noted.error();
    return false;
  };
  if (!f->change(from.written, without_entry, false, &err)) {
    if (!read_err.empty())
      problems->push_back({FileProblem::kRead, list.name, read_err});
    else
      problems->push_back({FileProblem::kWrite, list.name, err});
    return Removal::kFailed;
  }
  FileProblems failed;
  if (!commit_noting(op, &failed)) {
    problems->push_back(
        {read_err.empty() ? FileProblem::kWrite : FileProblem::kRead, list.name,
         read_err.empty() ? failed.front().reason : read_err});
    return Removal::kFailed;
  }
  problems->insert(problems->end(), failed.begin(), failed.end());
  return Removal::kRemoved;
}

}  // namespace

Removal remove_VOVivi(FileSystem& fs, const ModuleList& list, int number) {
  Removal r;
  r.number = number;
  r.outcome = number < 1 || number > listed_slots(list.line_count)
                  ? Removal::kNoNumber
                  : remove_listed(fs, list, number, &r.line, &r.problems);
  // The list under the lock is the one listed, whose entries are known.
  r.no_entry = r.outcome == Removal::kNotTheEntry && list.entry_lines.empty();
  return r;
}

namespace {

// The spans of the module entries in a list whose text (less a final
// Ctrl-Z end mark) ends at `text_end`: each line that starts the module
// (line_starts_module) with the line after it, from its first byte to the
// next line's first byte. The list is scanned for the entries, and only
// the lines of each are read. False when a read failed.
bool module_entry_spans(ByteSource& list, int64_t text_end,
                        std::vector<ByteSpan>* spans, std::string* err) {
  spans->clear();
  EntryScan scan(list);
  LineReader lines(list);
  LineReader::Place at;
  // The next line passed over in parts, never held: false when none is.
  const auto pass_line = [&lines] {
    std::string_view part;
    if (!lines.next_part(&part)) return false;
    while (lines.part_continues())
      if (!lines.next_part(&part)) return false;
    return true;
  };
  std::string_view part;
  while (scan.next(&at)) {
    // A command line that is the name line of the entry before goes with
    // that entry.
    if (!spans->empty() && at.start < spans->back().end) continue;
    lines.go_to(at);
    ByteSpan span{at.start, text_end};
    if (pass_line() && pass_line() && lines.next_part(&part))
      span.end = lines.line_start();
    if (lines.failed()) break;
    spans->push_back(span);
  }
  if (!scan.failed() && !lines.failed()) return true;
  *err = scan.failed() ? scan.error() : lines.error();
  return false;
}

// The list less `spans`, every other byte as it stands (line ends and a
// final Ctrl-Z included), from `from` (the first span's start: nothing
// before it changes) on, to `write` in pieces; false when a read or a
// write failed.
bool list_without_spans(ByteSource& list, const std::vector<ByteSpan>& spans,
                        int64_t from, const ContentWriter& write) {
  PieceBuffer buf;
  std::string err;
  size_t next = 0;  // the next span to skip
  for (int64_t at = from;;) {
    while (next < spans.size() && at >= spans[next].begin) {
      at = std::max(at, spans[next].end);
      ++next;
    }
    const int64_t until = next < spans.size() ? spans[next].begin : INT64_MAX;
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kPiece), until - at));
    char* piece = buf.for_offset(at);
    const int64_t n = list.read_at(at, piece, want, &err);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write(std::string_view(piece, static_cast<size_t>(n)))) return false;
    at += n;
  }
}

// Takes the module entries out of the list under its lock, held in `op`,
// the first one only when `keep_first` is false; *removed gets how many
// go when `op` commits.
RemoveResult remove_entries(FileSystem& fs, Operation& op,
                            FileProblems* problems, bool keep_first,
                            int* removed) {
  *removed = 0;
  std::string name, err;
  // The list as it is under the lock decides what goes; it is read once.
  if (!dos_name(fs, kModuleListName, &name, &err)) {
    problems->push_back({FileProblem::kRead, name, err});
    return RemoveResult::kFailed;
  }
  LockedFile* f = op.hold(name, &err);
  if (!f) {
    // A list that cannot be changed (read-only, in use) may hold no entry:
    // then nothing needs changing.
    bool listed = true;
    std::string ignored;
    const ReadStatus status = scan_found(
        fs, name, &name,
        [&](ByteSource& list) {
          LineReader lines(list);
          return lists_module(lines, &listed, &ignored);
        },
        &ignored);
    if (status == ReadStatus::kOk && !listed) return RemoveResult::kNoEntry;
    problems->push_back({FileProblem::kWrite, name, err});
    return RemoveResult::kFailed;
  }
  if (f->absent()) return RemoveResult::kNoList;
  std::vector<ByteSpan> spans;
  const int64_t size = f->size(&err);
  int64_t text_end = 0;
  if (size < 0 || !text_end_of(f->content(), size, &text_end, &err) ||
      !module_entry_spans(f->content(), text_end, &spans, &err)) {
    problems->push_back({FileProblem::kRead, name, err});
    return RemoveResult::kFailed;
  }
  if (keep_first && !spans.empty()) spans.erase(spans.begin());
  if (spans.empty()) return RemoveResult::kNoEntry;
  const int64_t from = spans.front().begin;
  const ContentProducer without = [spans, from](ByteSource& old,
                                                const ContentWriter& write) {
    return list_without_spans(old, spans, from, write);
  };
  if (!f->change(from, without, false, &err)) {
    problems->push_back({FileProblem::kWrite, name, err});
    return RemoveResult::kFailed;
  }
  *removed = static_cast<int>(spans.size());
  return RemoveResult::kRemoved;
}

}  // namespace

RemoveResult remove_module_entries(FileSystem& fs, Operation& op,
                                   FileProblems* problems) {
  int removed = 0;
  return remove_entries(fs, op, problems, false, &removed);
}

RemoveResult remove_later_entries(FileSystem& fs, Operation& op,
                                  FileProblems* problems, int* removed) {
  return remove_entries(fs, op, problems, true, removed);
}

}  // namespace tkcfg
