// The FileSystem seam over POSIX calls.
//
// Locks are open-file-description locks (F_OFD_SETLK) on the whole file
// where the kernel has them, classic fcntl record locks otherwise; both
// conflict with each other and with the locks DOS emulators and Samba take
// for DOS programs.
//
// Every name is reached from a descriptor of the game directory, opened
// when the file system is made (and again by change_dir), one component at
// a time (platform/posix/walk.h); opens never wait on a FIFO or a device.
#ifndef TKCFG_PLATFORM_POSIX_FS_H_
#define TKCFG_PLATFORM_POSIX_FS_H_

#include <sys/stat.h>

#include <optional>

#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/posix/walk.h"

namespace tkcfg {

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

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
  int open_and_stat(const std::string& path, OpenMode mode, uint32_t perms,
                    FileInfo* info, std::string* err) override;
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
  bool find_user(uint32_t uid, UserAccount* account) override;
  bool find_group(uint32_t gid, std::string* name) override;
  SwitchResult become(const Identity& who, std::string* err) override;
  int open_unfollowed(const std::string& name, FileInfo* info,
                      std::string* err) override;
  bool change_owner(int h, uint32_t uid, uint32_t gid,
                    std::string* err) override;
  void hold_termination(bool held) override;
  std::string error_text(FileError e) override;

 private:
  // Where `path` leads from the game directory, under this run's rule for
  // links; walk_name() also fails when a directory on the way is missing.
  bool walk_from_game_dir(const std::string& path, bool follow_last,
                          Walked* out, std::string* err);
  bool walk_name(const std::string& path, bool follow_last, Walked* out,
                 std::string* err);
  // Where `path` leads and what is there, a link in the last place
  // followed; *st is still a link when the name kept changing.
  bool stat_name(const std::string& path, Walked* w, struct stat* st,
                 std::string* err);

  Fd game_dir_;
  // The user the process acts as: asked once, and changed only by
  // become().
  uid_t euid_;
  std::optional<TerminatingSignalsBlocked> termination_held_;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_POSIX_FS_H_
