#include "hostfiles/chat.h"

#include "hostfiles/line_table.h"

namespace tkcfg {

const char kChatFileName[] = "BAR.TXT";

namespace {

constexpr size_t kWindow = 18;
constexpr size_t kKept = 14;

const char* const kAnnouncement[] = {
    "  `%Old Man:",
    "  `0I found a new Tavern when I was lost in the woods.",
    "  `%Old Lady:",
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.",
};

}  // namespace

std::vector<std::string> conversation_lines(std::string_view data) {
  return cut_lines(data, 0, true);
}

ReadStatus read_in_chat(FileSystem& fs, const std::string& fn,
                        std::vector<std::string>* lines, std::string* err) {
  std::string data;
  lines->clear();
  ReadStatus status = read_file(fs, fn, 0, &data, err);
  if (status == ReadStatus::kOk) *lines = conversation_lines(data);
  return status;
}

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

bool chat(Term& t, FileSystem& fs) {
  std::string name, data, err;
  LockedFile f(fs);
  if (!dos_name(fs, kChatFileName, &name, &err) || !f.open(name, &err)) {
    alert(t, strprintf("Could not write %s: %s", name.c_str(), err.c_str()));
    return false;
  }
  if (!f.read(&data, &err)) {
    f.close(&err);
    alert(t, strprintf("Could not read %s: %s", name.c_str(), err.c_str()));
    return false;
  }
  if (!f.replace(refreshed_conversation(conversation_lines(data)), &err) ||
      !f.close(&err)) {
    alert(t, strprintf("Could not write %s: %s", name.c_str(), err.c_str()));
    return false;
  }
  return true;
}

}  // namespace tkcfg
