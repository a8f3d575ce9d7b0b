// One-call changes to a file, for tests that set files up or probe the
// file layer through them: each opens the file under its lock, makes the
// change and closes it, as the program's own changes do.
#ifndef TKCFG_TESTS_SUPPORT_CHANGE_HELPERS_H_
#define TKCFG_TESTS_SUPPORT_CHANGE_HELPERS_H_

#include <string>
#include <string_view>

#include "files/locked_file.h"
#include "platform/platform.h"

namespace tkcfg {
namespace test {

inline bool replace_file(FileSystem& fs, const std::string& path,
                         std::string_view content, std::string* err) {
  LockedFile f(fs);
  return f.open(path, err) && f.replace(content, err) && f.close(err);
}

inline bool append_text(FileSystem& fs, const std::string& path,
                        std::string_view text, std::string* err) {
  LockedFile f(fs);
  return f.open(path, err) && f.append(text, err) && f.close(err);
}

// 1 when `path` is a regular file, reached directly or through a link.
inline int exist(FileSystem& fs, const std::string& path) {
  return fs.stat(path).kind == FileKind::kRegular ? 1 : 0;
}

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_SUPPORT_CHANGE_HELPERS_H_
