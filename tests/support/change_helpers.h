// One-call changes to a file, for tests that set files up or probe the
// file layer through them: each opens the file under its lock, makes the
// change and closes it, as the program's own changes do; and a change
// killed half-way, for the tests of the settling.
#ifndef TKCFG_TESTS_SUPPORT_CHANGE_HELPERS_H_
#define TKCFG_TESTS_SUPPORT_CHANGE_HELPERS_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "files/line_table.h"
#include "files/locked_file.h"
#include "platform/platform.h"
#include "support/fake_fs.h"

namespace tkcfg {
namespace test {

inline bool replace_file(FileSystem& fs, const std::string& path,
                         std::string_view content, std::string* err) {
  LockedFile f(fs);
  return f.open(path, err) && f.replace(content, err) && f.close(err);
}

// The lines appended as the installation appends them, on a file opened
// and locked for it (created when missing).
inline bool add_lines(FileSystem& fs, const std::string& fn,
                      const std::vector<std::string>& lines, std::string* err) {
  LockedFile f(fs);
  return f.open(fn, err) && tkcfg::add_lines(f, lines, err) && f.close(err);
}

inline bool append_text(FileSystem& fs, const std::string& path,
                        std::string_view text, std::string* err) {
  LockedFile f(fs);
  return f.open(path, err) && f.append(text, err) && f.close(err);
}

// The replacement of F's `old_content` by `new_content`, killed at its
// first write into F itself, when its rollback file is whole: the state a
// start-up's settling finds.
inline FakeFileSystem interrupted_replace(const std::string& old_content,
                                          std::string_view new_content) {
  FakeFileSystem fs;
  fs.put("F", old_content);
  for (int step = 1;; ++step) {
    FakeFileSystem trial = fs;
    trial.crash_at = step;
    std::string err;
    try {
      replace_file(trial, "F", new_content, &err);
      ADD_FAILURE() << "the change never wrote into F";
      return trial;
    } catch (const FakeFileSystem::Crash&) {
    }
    if (trial.log.size() >= 2 &&
        trial.log[trial.log.size() - 2].rfind("write F ", 0) == 0) {
      trial.kill();
      return trial;
    }
  }
}

// 1 when `path` is a regular file, reached directly or through a link.
inline int exist(FileSystem& fs, const std::string& path) {
  return fs.stat(path).kind == FileKind::kRegular ? 1 : 0;
}

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_CHANGE_HELPERS_H_
