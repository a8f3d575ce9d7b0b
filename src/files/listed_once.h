// The start-up's view of the current directory: listed once.
//
// Finding a file the way DOS did means listing the directory for a name of
// another case; the start-up finds the files whose rollback files it
// settles, then looks for the old settings file and the record one after
// the other, and this lets all of these lookups share one listing. Every
// call goes to the file system beneath; only list_dir(""), stat() and
// stat_here() of a plain name (never "." or "..", which no listing holds)
// are answered from the listing, until something is created or removed
// through this object (then it lists afresh).
#ifndef TKCFG_FILES_LISTED_ONCE_H_
#define TKCFG_FILES_LISTED_ONCE_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

class ListedOnce : public FileSystem {
 public:
  explicit ListedOnce(FileSystem& fs) : fs_(fs) {}

  bool list_dir(const std::string& dir, std::vector<std::string>* names,
                std::string* err) override;
  // A plain name the listing does not hold is missing, without asking;
  // the directory itself, its parent and every path are asked for.
  FileInfo stat(const std::string& path) override;

  FileInfo stat_here(const std::string& path) override;
  bool stat_handle(int h, FileInfo* info, std::string* err) override {
    return fs_.stat_handle(h, info, err);
  }
  bool resolve_links(const std::string& path, std::string* target,
                     std::vector<LinkStep>* links, std::string* err) override {
    return fs_.resolve_links(path, target, links, err);
  }
  bool may_write(const std::string& path) override {
    return fs_.may_write(path);
  }
  uint32_t user_id() override { return fs_.user_id(); }
  bool privileged() override { return fs_.privileged(); }
  int open(const std::string& path, OpenMode mode, uint32_t perms,
           std::string* err) override;
  int open_and_stat(const std::string& path, OpenMode mode, uint32_t perms,
                    FileInfo* info, std::string* err) override;
  LockResult lock(int h, int wait_ms, std::string* err) override {
    return fs_.lock(h, wait_ms, err);
  }
  int64_t read_at(int h, int64_t offset, char* buf, size_t n,
                  std::string* err) override {
    return fs_.read_at(h, offset, buf, n, err);
  }
  int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                   std::string* err) override {
    return fs_.write_at(h, offset, buf, n, err);
  }
  int64_t size(int h, std::string* err) override { return fs_.size(h, err); }
  bool truncate(int h, int64_t length, std::string* err) override {
    return fs_.truncate(h, length, err);
  }
  bool sync(int h, std::string* err) override { return fs_.sync(h, err); }
  bool sync_dir(const std::string& dir, std::string* err) override {
    return fs_.sync_dir(dir, err);
  }
  bool close(int h, std::string* err) override { return fs_.close(h, err); }
  bool remove(const std::string& path, std::string* err) override;
  void hold_termination(bool held) override { fs_.hold_termination(held); }
  bool change_dir(const std::string& path, std::string* err) override;
  bool find_user(uint32_t uid, UserAccount* account) override {
    return fs_.find_user(uid, account);
  }
  bool find_group(uint32_t gid, std::string* name) override {
    return fs_.find_group(gid, name);
  }
  SwitchResult become(const Identity& who, std::string* err) override {
    return fs_.become(who, err);
  }
  int open_unfollowed(const std::string& name, FileInfo* info,
                      std::string* err) override {
    return fs_.open_unfollowed(name, info, err);
  }
  bool change_owner(int h, uint32_t uid, uint32_t gid,
                    std::string* err) override {
    return fs_.change_owner(h, uid, gid, err);
  }
  std::string error_text(FileError e) override { return fs_.error_text(e); }

 private:
  bool listing_holds(const std::string& name) const;

  FileSystem& fs_;
  bool listed_ = false;  // names_ is the directory as it is
  std::vector<std::string> names_;
};

}  // namespace tkcfg

#endif  // TKCFG_FILES_LISTED_ONCE_H_
