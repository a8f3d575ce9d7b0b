// What a dry run printed, applied to the files it ran on: each host
// file's section patched onto the file, the record's section onto its
// lines as `tkcfg show` prints them, so that the result can be compared
// with what the real run leaves.
#ifndef TKCFG_TESTS_SUPPORT_DRY_RUN_CHECK_H_
#define TKCFG_TESTS_SUPPORT_DRY_RUN_CHECK_H_

#include <map>
#include <string>

#include "support/apply_diff.h"
#include "support/command_run.h"
#include "support/fake_fs.h"

namespace tkcfg {
namespace test {

constexpr char kRecordName[] = "TKL-CFG.DAT";

// The record of `files` as `tkcfg show` prints it (in UTF-8 with `utf8`);
// empty without one.
inline std::string shown_record(const std::map<std::string, std::string>& files,
                                bool utf8 = false) {
  if (files.count(kRecordName) == 0) return std::string();
  FakeFileSystem fs;
  for (const auto& f : files) fs.put(f.first, f.second);
  return run_words(fs, {"-q", "show"}, utf8).out;
}

// The files `before` with the diff `out` applied: *files gets the host
// files (the record left out), *record the record's lines (as printed in
// UTF-8 with `utf8`). False, with *why, when a section does not apply.
inline bool apply_dry_run(const std::map<std::string, std::string>& before,
                          const std::string& out,
                          std::map<std::string, std::string>* files,
                          std::string* record, std::string* why,
                          bool utf8 = false) {
  *files = before;
  files->erase(kRecordName);
  *record = shown_record(before, utf8);
  for (const FileDiff& d : split_file_diffs(out)) {
    const bool made = d.before_name == "/dev/null";
    const bool gone = d.after_name == "/dev/null";
    const std::string name = made ? d.after_name : d.before_name;
    const bool is_record = name == kRecordName;
    const std::string old_text =
        is_record ? *record : (made ? "" : (*files)[name]);
    std::string new_text;
    if (!apply_file_diff(old_text, d.text, &new_text, why)) {
      *why = name + ": " + *why;
      return false;
    }
    if (is_record)
      *record = new_text;
    else if (gone)
      files->erase(name);
    else
      (*files)[name] = new_text;
  }
  return true;
}

// `files` without the record.
inline std::map<std::string, std::string> host_files(
    std::map<std::string, std::string> files) {
  files.erase(kRecordName);
  return files;
}

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_DRY_RUN_CHECK_H_
