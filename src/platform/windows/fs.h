// The FileSystem seam over the Windows file API.
//
// Names are UTF-8 in the program and UTF-16 at the system. Files are opened
// sharing reading, writing and deletion, as DOS programs on a board expect
// of each other; when another program holds a file without sharing it, the
// call is retried for a few seconds before the file is reported as in use.
// Files are changed in place, so they keep their attributes, security
// descriptor, links and creation time. A read-only file is never written.
// Locks are LockFileEx locks of the whole file. A file reached through a
// symbolic link is opened through it, at its target, and the link stays; a
// link that leads nowhere is a missing file.
#ifndef TKCFG_PLATFORM_WINDOWS_FS_H_
#define TKCFG_PLATFORM_WINDOWS_FS_H_

#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/error.h"

namespace tkcfg {

class WinFileSystem : public FileSystem {
 public:
  // How long a file that another program holds is waited for.
  static constexpr DWORD kBusyWaitMs = 3000;

  WinFileSystem() = default;
  ~WinFileSystem() override;
  WinFileSystem(const WinFileSystem&) = delete;
  WinFileSystem& operator=(const WinFileSystem&) = delete;

  bool list_dir(const std::string& dir, std::vector<std::string>* names,
                std::string* err) override;
  FileInfo stat(const std::string& path) override;
  FileInfo stat_here(const std::string& path) override;
  bool stat_handle(int h, FileInfo* info, std::string* err) override;
  bool resolve_links(const std::string& path, std::string* target,
                     std::vector<LinkStep>* links, std::string* err) override;
  bool may_write(const std::string& path) override;
  uint32_t user_id() override;
  bool privileged() override;
  int open(const std::string& path, OpenMode mode, uint32_t perms,
           std::string* err) override;
  LockResult lock(int h, int wait_ms, std::string* err) override;
  int64_t read_at(int h, int64_t offset, char* buf, size_t n,
                  std::string* err) override;
  int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                   std::string* err) override;
  int64_t size(int h, std::string* err) override;
  bool truncate(int h, int64_t length, std::string* err) override;
  bool sync(int h, std::string* err) override;
  bool sync_dir(const std::string& dir, std::string* err) override;
  bool close(int h, std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;
  bool rename(const std::string& from, const std::string& to,
              std::string* err) override;
  bool change_dir(const std::string& path, std::string* err) override;
  void hold_termination(bool held) override;
  std::string error_text(FileError e) override;

  // Waits until no change to a file is in progress, and lets none begin
  // after it: for the console control handler, which runs on a thread of
  // its own and ends the process next.
  static void wait_for_change();

 private:
  struct Open {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool locked = false;  // holds the whole-file lock
    FileId id;            // when locked
  };

  HANDLE handle(int h, std::string* err) const;
  // The seam's number for the newly opened `h`: a slot closed before, or
  // a new one.
  int keep_open(HANDLE h);
  // Windows locks bind every other handle too, this process's included:
  // a read or write through another handle of a file this process holds
  // locked goes through the handle that holds the lock. `io(handle)` does
  // the read or write and returns whether it worked.
  template <typename Io>
  bool through_lock(HANDLE file, Io io) const;
  HANDLE lock_holder(HANDLE h) const;

  std::vector<Open> files_;  // indexed by the seam's handle numbers
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_WINDOWS_FS_H_
