#include "files/line_table.h"

#include <algorithm>
#include <cstring>

#include "files/file_ops.h"

namespace tkcfg {

namespace {

bool ends_text(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The first byte in [p, end) that ends text (CR, LF or NUL), or `end`: a
// word at a time, as most of a line ends nothing.
const char* first_text_end(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  for (; end - p >= 8; p += 8) {
    uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    // A byte below 14 (CR, LF and NUL among them) sets its high bit here.
    if (((w - kOnes * 14) & ~w & kHigh) != 0) break;
  }
  while (p < end && !ends_text(*p)) ++p;
  return p;
}

}  // namespace

LineReader::LineReader(ByteSource& source) : source_(source) {}

LineReader::LineReader(ByteSource& source, Place from)
    : source_(source), p_(from.look), start_(from.start) {
  // What next() keeps of the bytes before the place: the byte before the
  // one looked at next tells a LF of a CR LF pair from a LF alone.
  base_ = keep_from_ = std::min(start_, p_ > 0 ? p_ - 1 : 0);
}

bool LineReader::fill(int64_t i) {
  while (!eof_ && i >= base_ + static_cast<int64_t>(buf_.size())) {
    if (keep_from_ > base_) {
      const size_t drop =
          std::min(buf_.size(), static_cast<size_t>(keep_from_ - base_));
      buf_.erase(0, drop);
      base_ += static_cast<int64_t>(drop);
    }
    const size_t had = buf_.size();
    buf_.resize(had + kPiece);
    const int64_t n = source_.read_at(base_ + static_cast<int64_t>(had),
                                      &buf_[had], kPiece, &err_);
    buf_.resize(had + static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (n > 0) continue;
    failed_ = n < 0;
    eof_ = true;
    // Ctrl-Z bytes at the very end are the end-of-file mark. Those that
    // were dropped already are past the start of every line to come.
    end_ = base_ + static_cast<int64_t>(tkcfg::text_end(buf_));
  }
  return i < end_ && i < base_ + static_cast<int64_t>(buf_.size());
}

int64_t LineReader::next_of(char c, int64_t from, Search* s) {
  if (s->at >= from && s->found) return s->at;
  const int64_t start = s->at >= from ? s->at : from;
  const int64_t end = held_end();
  const void* hit = start < end
                        ? std::memchr(&buf_[static_cast<size_t>(start - base_)],
                                      c, static_cast<size_t>(end - start))
                        : nullptr;
  s->found = hit != nullptr;
  s->at = hit ? base_ + (static_cast<const char*>(hit) - buf_.data()) : end;
  return s->at;
}

bool LineReader::find_break(int64_t from, int64_t* at_out) {
  for (;;) {
    const int64_t p =
        std::min(next_of('\r', from, &cr_), next_of('\n', from, &lf_));
    if (p < held_end()) {
      if (p >= end_) return false;  // only end-of-file marks follow
      *at_out = p;
      return true;
    }
    if (!fill(held_end())) return false;
  }
}

int64_t LineReader::text_end(int64_t from, int64_t limit) {
  if (limit <= held_end() && from <= limit) {
    // All at hand and no CR or LF before `limit`: only a NUL ends it early.
    const void* nul =
        from < limit ? std::memchr(&buf_[static_cast<size_t>(from - base_)],
                                   '\0', static_cast<size_t>(limit - from))
                     : nullptr;
    return nul ? base_ + (static_cast<const char*>(nul) - buf_.data()) : limit;
  }
  int64_t i = from;
  while (i < limit && have(i) && !ends_text(at(i))) ++i;
  // Ctrl-Z bytes read before the end was known to follow them are the
  // end-of-file mark after all.
  return std::max(from, std::min(i, end_));
}

bool LineReader::next(std::string_view* line, bool keep_unterminated) {
  if (done_) return false;
  // Most lines end in CR LF, both at hand, with no NUL before them: such a
  // line is cut here by the rule below in one pass over its bytes.
  if (start_ == p_ && p_ >= base_) {
    const char* from = buf_.data() + (p_ - base_);
    const char* held = buf_.data() + buf_.size();
    const char* e = first_text_end(from, held);
    if (held - e >= 2 && e[0] == '\r' && e[1] == '\n') {
      line_start_ = start_;
      *line = std::string_view(from, static_cast<size_t>(e - from));
      start_ = p_ = base_ + (e - buf_.data()) + 2;
      crlf_ = true;
      return true;
    }
  }
  crlf_ = false;
  keep_from_ = std::min(start_, p_ > 0 ? p_ - 1 : 0);
  int64_t p = 0;
  while (find_break(p_, &p)) {
    p_ = p + 1;
    // A CR starts the next line two bytes on, past the LF of a CR LF pair;
    // a LF that no CR precedes starts it right after itself.
    int64_t next = 0;
    if (at(p) == '\r') {
      next = p + 2;
      // The LF of a CR LF pair ends nothing: it need not be looked at.
      if (next <= held_end() && at(p + 1) == '\n') p_ = next;
    } else if (p == 0 || at(p - 1) != '\r')
      next = p + 1;
    if (next == 0) continue;
    // A CR right after a CR ends a line too. The line the first CR began
    // starts behind the second and may run on past it; the next line then
    // starts after it, so no text is read twice.
    const int64_t end = text_end(start_, start_ <= p ? p : INT64_MAX);
    line_start_ = start_;
    *line = std::string_view(&buf_[static_cast<size_t>(start_ - base_)],
                             static_cast<size_t>(end - start_));
    start_ = std::max(next, end + 1);
    return true;
  }
  done_ = true;
  if (failed_ || !keep_unterminated || !have(start_)) return false;
  const int64_t end = text_end(start_, INT64_MAX);
  line_start_ = start_;
  *line = std::string_view(&buf_[static_cast<size_t>(start_ - base_)],
                           static_cast<size_t>(end - start_));
  start_ = end_;  // the content's end is known by now: no line follows
  return true;
}

int read_line_table(FileSystem& fs, const std::string& fn,
                    std::vector<std::string>* lines) {
  std::string block, err;
  if (read_file(fs, fn, kLineTableBlock, &block, &err) != ReadStatus::kOk)
    return -1;
  lines->clear();
  MemoryBytes bytes(block);
  LineReader reader(bytes);
  std::string_view line;
  while (lines->size() < kLineTableSlots && reader.next(&line, false))
    lines->emplace_back(line);
  return 0;
}

std::string table_line(const std::vector<std::string>& lines, size_t k) {
  return k >= 1 && k <= lines.size() ? lines[k - 1] : std::string();
}

std::string appended_text(std::string_view old,
                          const std::vector<std::string>& lines) {
  // The append overwrites one final Ctrl-Z; what stands before it must end
  // its last line, or the new text would be glued onto it.
  old = kept_by_append(old);
  std::string text;
  if (!old.empty() && old.back() != '\r' && old.back() != '\n') text = "\r\n";
  for (const std::string& s : lines) text += s + "\r\n";
  return text;
}

bool add_lines(LockedFile& f, const std::vector<std::string>& lines,
               std::string* err) {
  // Only the file's end decides what goes before the new lines: a final
  // Ctrl-Z and the byte before it.
  std::string end;
  return f.read_end(2, &end, err) && f.append(appended_text(end, lines), err);
}

}  // namespace tkcfg
