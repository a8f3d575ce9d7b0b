// The FileSystem seam over the Windows file API.
//
// Names are UTF-8 in the program and UTF-16 at the system. Files are opened
// sharing reading, writing and deletion, as DOS programs on a board expect
// of each other; when another program holds a file without sharing it, the
// call is retried for a few seconds before the file is reported as in use.
// A replacement goes through ReplaceFileW, which keeps the replaced file's
// attributes (hidden, system, archive), its security descriptor and its
// creation time. A read-only file is never written or replaced.
#ifndef TKCFG_PLATFORM_WIN_FS_H_
#define TKCFG_PLATFORM_WIN_FS_H_

#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

class WinFileSystem : public FileSystem {
 public:
  // How long a file that another program holds is waited for.
  static constexpr DWORD kDefaultBusyWaitMs = 3000;

  explicit WinFileSystem(DWORD busy_wait_ms = kDefaultBusyWaitMs);
  ~WinFileSystem() override;
  WinFileSystem(const WinFileSystem&) = delete;
  WinFileSystem& operator=(const WinFileSystem&) = delete;

  bool list_dir(std::vector<std::string>* names, std::string* err) override;
  FileInfo stat(const std::string& path) override;
  bool resolve_links(const std::string& path, std::string* target,
                     std::string* err) override;
  int open(const std::string& path, OpenMode mode, uint32_t perms,
           std::string* err) override;
  int64_t read_at(int h, int64_t offset, char* buf, size_t n,
                  std::string* err) override;
  int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                   std::string* err) override;
  int64_t size(int h, std::string* err) override;
  bool truncate(int h, int64_t length, std::string* err) override;
  bool copy_attributes(int h, const FileInfo& like, std::string* err) override;
  bool sync(int h, std::string* err) override;
  bool close(int h, std::string* err) override;
  bool rename(const std::string& from, const std::string& to,
              std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;

  // Deletes every file this process created as new (OpenMode::
  // kCreateExclusive, a temporary file) and has not yet renamed or removed.
  // For the console control handler, which runs on a thread of its own.
  static void remove_temporary_files();

 private:
  HANDLE handle(int h, std::string* err) const;

  DWORD busy_wait_ms_;
  std::vector<HANDLE> handles_;  // indexed by the seam's handle numbers
};

// The system's reason for `code`, in CP437 like every text of the program.
std::string windows_error_text(DWORD code);

// UTF-8 names and the system's UTF-16 ones.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_WIN_FS_H_
