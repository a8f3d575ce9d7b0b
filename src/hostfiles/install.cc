#include "hostfiles/install.h"

#include <algorithm>

#include "files/found_file.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "hostfiles/entry_scan.h"
#include "util/text.h"

namespace tkcfg {

namespace {

constexpr std::string_view kProgram = kModuleProgram;
constexpr char kNameLine[] = "`2The `$Tamberlyn`2 Tavern";
constexpr char kNews1[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!";
constexpr char kNews2[] =
    "`.                                `2-`0=`2-`0=`2-`0=`2-";

}  // namespace

std::string module_command_line(std::string_view lord_dir) {
  return std::string(lord_dir).append(kProgram).append(" *");
}

DirFault directory_fault(std::string_view dir) {
  if (dir.empty()) return DirFault::kEmpty;
  if (!fits_one_line(dir)) return DirFault::kControlByte;
  return dir.back() == '\\' ? DirFault::kNone : DirFault::kNoBackslash;
}

DirFault host_directory_fault(std::string_view lord_dir) {
  const DirFault fault = directory_fault(lord_dir);
  if (fault != DirFault::kNone) return fault;
  return module_command_line(lord_dir).size() > kHostLineLimit
             ? DirFault::kEntryTooLong
             : DirFault::kNone;
}

bool line_starts_module(std::string_view line) {
  // Any word, not only the first: a host directory with a blank in it
  // splits the command line there. The name must be the whole file-name
  // part of its word, so that another module's NOVOVIVI.EXE is not taken
  // for this one. Its ten bytes are found from their dot, so that a long
  // list is not taken apart word by word.
  constexpr size_t kDot = kProgram.find('.');
  constexpr std::string_view kBeforeName = " \t\\/:";
  constexpr std::string_view kAfterName = " \t";
  for (size_t dot = line.find('.'); dot != std::string_view::npos;
       dot = line.find('.', dot + 1)) {
    if (dot < kDot) continue;
    const size_t begin = dot - kDot;
    const size_t end = begin + kProgram.size();
    if (end > line.size()) continue;
    const bool name_begins = begin == 0 || kBeforeName.find(line[begin - 1]) !=
                                               std::string_view::npos;
    const bool word_ends = end == line.size() ||
                           kAfterName.find(line[end]) != std::string_view::npos;
    if (name_begins && word_ends &&
        same_ignoring_case(line.substr(begin, kProgram.size()), kProgram))
      return true;
  }
  return false;
}

bool lists_module(ByteSource& list, bool* listed, std::string* err) {
  EntryScan scan(list);
  LineReader::Place at;
  *listed = scan.next(&at);
  if (!scan.failed()) return true;
  *err = scan.error();
  return false;
}

bool lists_module(LineReader& lines, bool* listed, std::string* err) {
  return lists_module(lines.source(), listed, err);
}

EntryResult add_module_entry(FileSystem& fs, Operation& op,
                             std::string_view lord_dir, FileProblems* problems,
                             const DirSnapshot* dir) {
  // The flag can be stale (a run killed before its save, a break), so the
  // list itself decides whether the entry is there,
  // looked through under the lock that the append is made under, so that
  // another copy installing at the same time cannot slip its entry in
  // between. The list is streamed, not held.
  std::string name, err;
  auto scan = [&](ByteSource& list, bool* listed, std::string* why) {
    LineReader lines(list);
    return lists_module(lines, listed, why);
  };
  const ReadStatus status = scan_found(
      fs, kModuleListName, &name, [](ByteSource&) { return true; }, &err, dir);
  if (status == ReadStatus::kError) {
    problems->push_back({FileProblem::kRead, name, err});
    return EntryResult::kFailed;
  }
  bool listed = false;
  LockedFile* f = op.hold(name, &err);
  if (!f) {
    // A list that cannot be changed (read-only, in use) may hold the
    // entry already: then nothing needs changing.
    std::string ignored;
    const bool there =
        status == ReadStatus::kOk &&
        scan_found(
            fs, name, &name,
            [&](ByteSource& list) { return scan(list, &listed, &ignored); },
            &ignored) == ReadStatus::kOk &&
        listed;
    if (there) return EntryResult::kAlreadyListed;
    problems->push_back({FileProblem::kWrite, name, err});
    return EntryResult::kFailed;
  }
  if (!scan(f->content(), &listed, &err)) {
    problems->push_back({FileProblem::kRead, name, err});
    return EntryResult::kFailed;
  }
  if (listed) return EntryResult::kAlreadyListed;
  if (!add_lines(*f, {module_command_line(lord_dir), kNameLine}, &err)) {
    problems->push_back({FileProblem::kWrite, name, err});
    return EntryResult::kFailed;
  }
  return EntryResult::kAppended;
}

bool fits_one_line(std::string_view lord_dir) {
  for (const char c : lord_dir)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

bool add_news(FileSystem& fs, Operation& op, FileProblems* problems,
              const DirSnapshot* dir) {
  std::string news, err;
  LockedFile* f = nullptr;
  if (!dos_name(fs, given_or_taken(fs, dir), kNewsFileName, &news, &err) ||
      !(f = op.hold(news, &err)) || !add_lines(*f, {kNews1, kNews2}, &err)) {
    problems->push_back({FileProblem::kWrite, news, err});
    return false;
  }
  return true;
}

}  // namespace tkcfg
