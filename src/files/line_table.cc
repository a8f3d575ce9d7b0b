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
    // A byte below 14 (CR, LF and NUL among them) sets its high bit here;
    // a tab or the like does too, and the search goes on past it.
    if (((w - kOnes * 14) & ~w & kHigh) != 0)
      for (int k = 0; k < 8; ++k)
        if (ends_text(p[k])) return p + k;
  }
  while (p < end && !ends_text(*p)) ++p;
  return p;
}

// Ctrl-Z bytes of a line's text that were let go before what followed
// them showed them to be text, not the end-of-file mark: all alike, so
// they are handed out from here.
std::string_view marks_block() {
  static const std::string block(4096, kCtrlZ);
  return block;
}

// A piece to read into, and as much again for the part of a line carried
// over from the piece before.
constexpr size_t kBufferSize = 2 * kPiece;
// What a first look at a content reads: all of a small one.
constexpr size_t kFirstLook = 16384;

}  // namespace

LineReader::LineReader(ByteSource& source) : source_(source) {}

LineReader::LineReader(ByteSource& source, Place from) : source_(source) {
  go_to(from);
}

void LineReader::go_to(Place to) {
  // The byte before the one looked at next tells a LF of a CR LF pair from
  // a LF alone.
  const int64_t keep = std::min(to.start, to.look > 0 ? to.look - 1 : 0);
  if (keep < base_ || keep > held_end()) {
    base_ = marks_from_ = keep;
    held_ = 0;
    eof_ = false;
    end_ = INT64_MAX;
  }
  start_ = to.start;
  look_ = to.look;
  done_ = crlf_ = false;
  stage_ = Stage::kBetween;
}

bool LineReader::fill(int64_t keep_from) {
  if (eof_) return false;
  // The buffer is made once, small for a first look and whole once a read
  // has filled the room it had; what is kept moves to its front, and a
  // piece is read in behind it, with nothing cleared before.
  if (buf_.empty())
    buf_.resize(kFirstLook + kReadAlign);
  else if (filled_ && buf_.size() < kBufferSize + kReadAlign)
    buf_.resize(kBufferSize + kReadAlign);
  const size_t drop = static_cast<size_t>(
      std::clamp<int64_t>(keep_from - base_, 0, static_cast<int64_t>(held_)));
  held_ -= drop;
  base_ += static_cast<int64_t>(drop);
  const size_t origin = read_aligned(buf_.data(), base_);
  std::memmove(buf_.data() + origin, buf_.data() + origin_ + drop, held_);
  origin_ = origin;
  if (origin_ + held_ == buf_.size()) buf_.resize(2 * buf_.size());
  char* to = buf_.data() + origin_ + held_;
  const size_t room = std::min(buf_.size() - origin_ - held_, kPiece);
  const int64_t n = source_.read_at(held_end(), to, room, &err_);
  filled_ = n == static_cast<int64_t>(room);
  if (n > 0) {
    // Where the Ctrl-Z bytes at the very end begin is noted as each piece
    // comes, so that the end is known when the bytes before are gone.
    const char* p = to + n;
    while (p > to && p[-1] == kCtrlZ) --p;
    if (p > to) marks_from_ = pos(p);
    held_ += static_cast<size_t>(n);
    return true;
  }
  failed_ = n < 0;
  eof_ = true;
  end_ = marks_from_;
  return false;
}

bool LineReader::ends_line(int64_t i) const {
  // A LF right after a CR belongs to it and ends nothing.
  const char c = at(i);
  return c == '\r' || (c == '\n' && (i == 0 || at(i - 1) != '\r'));
}

bool LineReader::whole_line_at_hand(std::string_view* line) {
  // Most lines are at hand whole, with their line end and no NUL: such a
  // line is cut here by the rule below in one pass over its bytes.
  if (start_ != look_ || start_ < base_ || start_ >= held_end()) return false;
  const char* from = ptr(start_);
  const char* held = held_ptr();
  const char* e = first_text_end(from, held);
  if (e == held || *e == '\0') return false;
  const bool crlf = *e == '\r' && held - e >= 2 && e[1] == '\n';
  const bool lf = *e == '\n' && (e > from || start_ == 0 ||
                                 (start_ > base_ && from[-1] != '\r'));
  if (!crlf && !lf) return false;
  line_start_ = start_;
  *line = std::string_view(from, static_cast<size_t>(e - from));
  start_ = look_ = pos(e) + (crlf ? 2 : 1);
  crlf_ = crlf;
  has_end_ = true;
  return true;
}

bool LineReader::begin_line() {
  line_start_ = start_;
  early_end_ = false;
  if (start_ == look_ + 1) {
    // The byte between the last line end and this line's start: a CR
    // there (right after a CR) ends this line before its text.
    while (!holds(look_) && fill(look_ - 1)) {
    }
    if (failed_) return false;
    early_end_ = holds(look_) && ends_line(look_);
  }
  text_at_ = scan_at_ = start_;
  marks_ = 0;
  stage_ = Stage::kText;
  return true;
}

std::string_view LineReader::marks_part() {
  const std::string_view block = marks_block();
  const size_t n =
      static_cast<size_t>(std::min(marks_, static_cast<int64_t>(block.size())));
  marks_ -= static_cast<int64_t>(n);
  return block.substr(0, n);
}

bool LineReader::text_part(std::string_view* part) {
  for (;;) {
    if (scan_at_ < held_end()) {
      const char* held = held_ptr();
      const char* e = first_text_end(ptr(scan_at_), held);
      if (e != held) {
        // Ctrl-Z bytes let go before are text: a line end follows them.
        if (marks_ > 0) {
          *part = marks_part();
          return true;
        }
        return text_ends(pos(e), part);
      }
      scan_at_ = held_end();
    }
    if (held_text_part(part)) return true;
    if (!fill(text_at_ - 1)) {
      if (failed_) return false;
      // The text runs on to the content's end, less its end marks.
      if (marks_ > 0 && end_ > text_at_) {
        *part = marks_part();
        return true;
      }
      return text_ends(std::max(text_at_, end_), part);
    }
  }
}

bool LineReader::held_text_part(std::string_view* part) {
  // All that is held from text_at_ on is text: a piece of it goes out as
  // soon as it has gathered, so that the line is never held whole.
  if (held_end() - text_at_ < static_cast<int64_t>(kPiece)) return false;
  // Ctrl-Z bytes at the end of what is held may be the end-of-file mark:
  // they wait until what follows them shows, and are let go, counted,
  // when nothing but they is left.
  const char* from = ptr(text_at_);
  const char* to = held_ptr();
  while (to > from && to[-1] == kCtrlZ) --to;
  if (to == from) {
    marks_ += held_end() - text_at_;
    text_at_ = held_end();
    return false;
  }
  if (marks_ > 0) {
    *part = marks_part();
    return true;
  }
  *part = std::string_view(from, static_cast<size_t>(to - from));
  text_at_ = pos(to);
  return true;
}

bool LineReader::text_ends(int64_t e, std::string_view* part) {
  *part = e > text_at_ ? std::string_view(ptr(text_at_),
                                          static_cast<size_t>(e - text_at_))
                       : std::string_view();
  crlf_ = holds(e) && holds(e + 1) && at(e) == '\r' && at(e + 1) == '\n';
  stage_ = Stage::kBetween;
  has_end_ = true;
  if (early_end_) {
    // A CR right after a CR ended this line before its text, which may
    // run on past it; the next line then starts after that text, so that
    // no text is read twice.
    start_ = e + 1;
    look_ = e;
    return true;
  }
  if (!holds(e) || e >= end_) {
    // The text after the last line end: a line when it starts before the
    // content's end (its Ctrl-Z marks excluded).
    done_ = true;
    has_end_ = false;
    if (start_ >= end_) return false;
    start_ = end_;  // the content's end is known by now: no line follows
    return true;
  }
  if (ends_line(e)) {
    ended_at(e);
    return true;
  }
  // A NUL ended the text early; the line ends further on, and nothing of
  // it need be held while that is looked for.
  crlf_ = false;
  scan_at_ = e + 1;
  if (!line_end_held()) stage_ = Stage::kEnd;
  return true;
}

bool LineReader::line_end_held() {
  const char* held = held_ptr();
  for (const char* p = scan_at_ < held_end() ? ptr(scan_at_) : held;;) {
    p = first_text_end(p, held);
    if (p == held) break;
    if (*p != '\0' && ends_line(pos(p))) {
      ended_at(pos(p));
      return true;
    }
    ++p;
  }
  scan_at_ = held_end();
  return false;
}

bool LineReader::line_end_part(std::string_view* part) {
  *part = std::string_view();
  while (!line_end_held()) {
    if (!fill(scan_at_ - 1)) {
      if (failed_) return false;
      // No line end follows: the line is the last, and ends the content.
      stage_ = Stage::kBetween;
      done_ = true;
      has_end_ = false;
      start_ = end_;
      return true;
    }
  }
  return true;
}

void LineReader::ended_at(int64_t p) {
  // A CR starts the next line two bytes on, past the LF of a CR LF pair;
  // a LF that no CR precedes starts it right after itself.
  const bool cr = at(p) == '\r';
  start_ = cr ? p + 2 : p + 1;
  look_ = cr && holds(p + 1) && at(p + 1) == '\n' ? p + 2 : p + 1;
  stage_ = Stage::kBetween;
  has_end_ = true;
}

bool LineReader::next_part(std::string_view* part) {
  crlf_ = false;
  switch (stage_) {
    case Stage::kBetween:
      if (done_) return false;
      if (whole_line_at_hand(part)) return true;
      return begin_line() && text_part(part);
    case Stage::kText:
      return text_part(part);
    case Stage::kEnd:
      return line_end_part(part);
  }
  return false;
}

bool LineReader::next(std::string_view* line, bool keep_unterminated) {
  crlf_ = false;
  if (stage_ == Stage::kBetween && !done_ && whole_line_at_hand(line))
    return true;
  std::string_view part;
  if (!next_part(&part)) return false;
  if (part_continues()) {
    // A line longer than a piece is gathered here.
    line_.assign(part.data(), part.size());
    do {
      if (!next_part(&part)) return false;
      line_.append(part.data(), part.size());
    } while (part_continues());
    part = line_;
    crlf_ = false;
  }
  if (!has_end_ && !keep_unterminated) return false;
  *line = part;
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
