#include "hostfiles/chat.h"

#include <algorithm>
#include <vector>

#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "hostfiles/install.h"

namespace tkcfg {

namespace {

constexpr size_t kWindow = 18;
constexpr size_t kKept = 14;

const char* const kAnnouncement[] = {
    "  `%Old Man:",
    "  `0I found a new Tavern when I was lost in the woods.",
    "  `%Old Lady:",
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.",
};

// The lines of a conversation that a refresh can keep: all of them up to
// eighteen, else the last eighteen, from which refreshed_conversation gives
// the same file as from all. The talk is streamed, not held.
bool refreshable_lines(ByteSource& data, std::vector<std::string>* out,
                       std::string* err) {
  // Where each of the last lines read starts, in a ring: the lines kept
  // are read again from the first of them, so that a long talk costs
  // nothing per line but its reading.
  std::vector<LineReader::Place> ring(kWindow);
  size_t count = 0;
  LineReader lines(data);
  std::string_view line;
  for (LineReader::Place before = lines.place(); lines.next(&line);
       before = lines.place())
    ring[count++ % kWindow] = before;
  if (lines.failed()) {
    *err = lines.error();
    return false;
  }
  out->clear();
  const size_t kept = std::min(count, kWindow);
  if (kept == 0) return true;
  LineReader last(data, ring[(count - kept) % kWindow]);
  while (out->size() < kept && last.next(&line)) out->emplace_back(line);
  if (last.failed()) {
    *err = last.error();
    return false;
  }
  return true;
}

}  // namespace

std::string refreshed_conversation(const std::vector<std::string>& old) {
  // Within the window, old lines 5 to 18 move up (missing ones as empty
  // lines); past it, the most recent talk is what stays.
  size_t first = old.size() <= kWindow ? kWindow - kKept : old.size() - kKept;
  std::string out;
  for (size_t i = first; i < first + kKept; ++i)
    out += (i < old.size() ? old[i] : std::string()) + "\r\n";
  for (const char* line : kAnnouncement) out += std::string(line) + "\r\n";
  return out;
}

bool chat(FileSystem& fs, Operation& op, FileProblems* problems,
          const DirSnapshot* dir) {
  std::string name, err;
  std::vector<std::string> lines;
  if (!dos_name(fs, given_or_taken(fs, dir), kChatFileName, &name, &err)) {
    problems->push_back({FileProblem::kRead, name, err});
    return false;
  }
  LockedFile* f = op.hold(name, &err);
  if (!f) {
    problems->push_back({FileProblem::kWrite, name, err});
    return false;
  }
  if (!refreshable_lines(f->content(), &lines, &err)) {
    problems->push_back({FileProblem::kRead, name, err});
    return false;
  }
  if (!f->replace(refreshed_conversation(lines), &err)) {
    problems->push_back({FileProblem::kWrite, name, err});
    return false;
  }
  return true;
}

}  // namespace tkcfg
