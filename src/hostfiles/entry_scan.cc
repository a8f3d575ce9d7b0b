#include "hostfiles/entry_scan.h"

#include <algorithm>
#include <cstring>

#include "files/dos_text.h"
#include "hostfiles/install.h"
#include "util/text.h"

namespace tkcfg {

namespace {

constexpr int64_t kDot = static_cast<int64_t>(kModuleProgram.find('.'));
constexpr int64_t kName = static_cast<int64_t>(kModuleProgram.size());
constexpr int64_t kBefore = static_cast<int64_t>(kBeforeDot);
constexpr int64_t kFrom = static_cast<int64_t>(kFromDot);
constexpr size_t kAround = kBeforeDot + kFromDot;

// The bytes of a piece kept in front of the next one, so that a name
// across the edge is seen whole with the bytes around it.
constexpr size_t kCarry = 16;
// What a first look at a list reads: all of a small one.
constexpr size_t kFirstLook = 16384;
static_assert(kCarry >= kAround, "a name and its neighbours fit the carry");

bool ends_text(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// A first look at a byte beside a dot: whether it may be the name's
// letter there, in either case (same_ignoring_case decides).
bool may_be_letter(char c, int64_t in_name) {
  constexpr char kCase = 'a' - 'A';
  return (c | kCase) == (kModuleProgram[static_cast<size_t>(in_name)] | kCase);
}

}  // namespace

bool EntryScan::refill() {
  // Small for a first look, whole once a read has filled the room it had.
  if (buf_.empty())
    buf_.resize(kCarry + kFirstLook + kReadAlign);
  else if (filled_ && buf_.size() < kCarry + kPiece + kReadAlign)
    buf_.resize(kCarry + kPiece + kReadAlign);
  // What is let go must still tell where a line further on starts: its
  // last line end is noted, and the byte before what is kept.
  const size_t keep = std::min(held_, kCarry);
  const int64_t new_base = held_end() - static_cast<int64_t>(keep);
  if (new_base > base_) {
    const int64_t last = last_line_end(base_, new_base);
    if (last >= 0) end_before_ = line_end(last);
    prev_ = at(new_base - 1);
  }
  const size_t origin = read_aligned(buf_.data(), new_base);
  std::memmove(buf_.data() + origin, ptr(new_base), keep);
  origin_ = origin;
  base_ = new_base;
  held_ = keep;
  const size_t room =
      std::min(kPiece, buf_.size() - kReadAlign - kCarry);  // never less
  const int64_t n =
      list_.read_at(held_end(), buf_.data() + origin_ + held_, room, &err_);
  filled_ = n == static_cast<int64_t>(room);
  if (n > 0) {
    held_ += static_cast<size_t>(n);
    return true;
  }
  failed_ = n < 0;
  eof_ = true;
  return false;
}

bool EntryScan::next(LineReader::Place* place) {
  for (;;) {
    if (pending_) {
      if (pending_mark(place)) return true;
      if (!pending_) continue;  // text follows: the search goes on
    } else {
      if (held_entry(place)) return true;
      if (pending_) continue;
    }
    // All that is held has been looked through.
    if (eof_) return false;
    if (!refill() && failed_) return false;
  }
}

bool EntryScan::held_entry(LineReader::Place* place) {
  // The dots whose names, and the byte after each, are held.
  const int64_t limit = eof_ ? held_end() : held_end() - kFrom + 1;
  while (dot_at_ < limit) {
    const void* hit =
        std::memchr(ptr(dot_at_), '.', static_cast<size_t>(limit - dot_at_));
    if (hit == nullptr) {
      dot_at_ = limit;
      return false;
    }
    const int64_t dot = base_ + (static_cast<const char*>(hit) - ptr(base_));
    dot_at_ = dot + 1;
    if (entry_at(dot, place)) return true;
    if (pending_) return false;
  }
  return false;
}

bool EntryScan::pending_mark(LineReader::Place* place) {
  for (int64_t i = pending_from_; i < held_end(); ++i) {
    if (at(i) != kCtrlZ) {
      // Text after all: the name is followed by a byte of its word. The
      // search for dots goes on here; the bytes before were Ctrl-Z.
      pending_ = false;
      dot_at_ = i;
      if (!pending_if_text_) return false;
      last_start_ = pending_place_.start;
      *place = pending_place_;
      return true;
    }
  }
  // Every byte held is a Ctrl-Z: none holds a dot to look at.
  pending_from_ = held_end();
  dot_at_ = held_end();
  if (!eof_) return false;
  // The end-of-file mark: the name ends the list's text.
  pending_ = false;
  if (failed_ || !pending_if_end_) return false;
  last_start_ = pending_place_.start;
  *place = pending_place_;
  return true;
}

bool EntryScan::entry_at(int64_t dot, LineReader::Place* place) {
  const int64_t name = dot - kDot;
  if (name < 0 || name + kName > held_end()) return false;
  // Most dots are another program's: the bytes beside the dot tell.
  if (!may_be_letter(at(dot - 1), kDot - 1) ||
      !may_be_letter(at(dot + 1), kDot + 1))
    return false;
  if (!same_ignoring_case(
          std::string_view(ptr(name), static_cast<size_t>(kName)),
          kModuleProgram))
    return false;
  return line_of(dot, place);
}

bool EntryScan::line_of(int64_t dot, LineReader::Place* place) {
  // Where the name's line starts, from the line end before it.
  const int64_t last = last_line_end(base_, dot - kDot);
  LineReader::Place p = end_before_.place;
  if (last >= 0 ? !line_after(last, &p) : !end_before_.line_after) return false;
  if (p.start > dot || p.start <= last_start_) return false;
  // The bytes around the dot, cut where the line starts and where its text
  // ends: at a CR, LF or NUL, at the end of the list, or at the Ctrl-Z
  // marks that close it.
  const int64_t from = std::max(p.start, dot - kBefore);
  const int64_t after = dot + kFrom - 1;  // the byte after the name
  const std::string_view cut(ptr(from), static_cast<size_t>(after - from));
  if (after == held_end() || ends_text(at(after)))
    return found(line_starts_module(cut), p, place);
  const bool if_text =
      line_starts_module(std::string_view(cut.data(), cut.size() + 1));
  if (at(after) != kCtrlZ) return found(if_text, p, place);
  const bool if_end = line_starts_module(cut);
  if (if_end == if_text) return found(if_text, p, place);
  pending_ = true;
  pending_from_ = after;
  pending_place_ = p;
  pending_if_text_ = if_text;
  pending_if_end_ = if_end;
  return false;
}

bool EntryScan::found(bool starts, const LineReader::Place& p,
                      LineReader::Place* place) {
  if (!starts) return false;
  last_start_ = p.start;
  *place = p;
  return true;
}

int64_t EntryScan::last_line_end(int64_t from, int64_t to) const {
  for (int64_t k = to - 1; k >= from; --k)
    if (ends_text(at(k))) return k;
  return -1;
}

bool EntryScan::line_after(int64_t k, LineReader::Place* p) const {
  if (early(k)) {
    // A line end in a run that a CR right after a CR began: the line
    // after it starts right after it, and ended before its text.
    *p = LineReader::Place{k + 1, k};
    return true;
  }
  // A CR starts the next line two bytes on, past the byte it passes over
  // (a NUL there ends no text); a LF right after itself; a NUL ends the
  // text of a line.
  const char c = at(k);
  if (c == '\n') *p = LineReader::Place{k + 1, k + 1};
  if (c == '\r') *p = LineReader::Place{k + 2, k + 1};
  if (c == '\0') *p = LineReader::Place{k + 1, k};
  return c != '\0' || before(k) == '\r';
}

EntryScan::LineEnd EntryScan::line_end(int64_t k) const {
  LineEnd e;
  e.at = k;
  e.line_after = line_after(k, &e.place);
  const char c = at(k);
  const bool pair = c == '\r' && before(k) == '\r';
  const bool closes = c == '\0' || (c == '\n' && before(k) == '\r');
  e.open_after = pair || (!closes && early(k));
  return e;
}

bool EntryScan::early(int64_t k) const {
  // A CR right after a CR ends the next line before its text, and so on
  // from line to line, until a NUL or a CR LF pair closes the run: the last
  // of these before k decides.
  for (int64_t z = k; z >= base_; --z) {
    const char c = at(z);
    if (c == '\0' && z < k) return false;
    if (c != '\r') continue;
    if (z + 1 < k && at(z + 1) == '\n') return false;
    if (before(z) == '\r') return true;
  }
  if (prev_ == '\r' && base_ < k && at(base_) == '\n') return false;
  return end_before_.open_after;
}

void EntryWatch::add(std::string_view part) {
  // Each dot is looked at once the bytes after it that count have come:
  // in the part that completes them, or at the line's end.
  const int64_t from = seen_;
  const int64_t to = seen_ + static_cast<int64_t>(part.size());
  // Dots near the part's start, with the bytes of the line before it.
  char joint[2 * kAround];
  std::memcpy(joint, tail_.data(), tail_.size());
  const size_t head = std::min(part.size(), kAround);
  std::memcpy(joint + tail_.size(), part.data(), head);
  const int64_t joint_from = from - static_cast<int64_t>(tail_.size());
  for (size_t j = 0; j < tail_.size() + head; ++j) {
    const int64_t dot = joint_from + static_cast<int64_t>(j);
    if (joint[j] != '.' || dot + kFrom <= from || dot + kFrom > to ||
        dot - kBefore >= from)
      continue;
    const int64_t w = std::max<int64_t>(0, dot - kBefore);
    check(std::string_view(joint + (w - joint_from),
                           static_cast<size_t>(dot + kFrom - w)));
  }
  // Dots with all the bytes that count in the part.
  for (size_t d = part.find('.', kBeforeDot);
       d != std::string_view::npos && d + kFromDot <= part.size();
       d = part.find('.', d + 1))
    check(part.substr(d - kBeforeDot, kAround));
  if (part.size() >= kAround) {
    tail_.assign(part.substr(part.size() - kAround));
  } else {
    tail_.append(part);
    if (tail_.size() > kAround) tail_.erase(0, tail_.size() - kAround);
  }
  seen_ = to;
}

bool EntryWatch::ends_line() {
  // The dots of the line's last bytes, cut where its text ends.
  const int64_t tail_from = seen_ - static_cast<int64_t>(tail_.size());
  for (size_t j = 0; j < tail_.size(); ++j) {
    const int64_t dot = tail_from + static_cast<int64_t>(j);
    if (tail_[j] != '.' || dot + kFrom <= seen_) continue;
    const int64_t w = std::max<int64_t>(0, dot - kBefore);
    check(std::string_view(tail_).substr(static_cast<size_t>(w - tail_from)));
  }
  const bool found = found_;
  tail_.clear();
  seen_ = 0;
  found_ = false;
  return found;
}

void EntryWatch::check(std::string_view around) {
  found_ = found_ || line_starts_module(around);
}

}  // namespace tkcfg
