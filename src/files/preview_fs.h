// The files as the operations of a dry run would leave them.
//
// A dry run takes every step a run takes and holds its files as a run
// holds them, up to each operation's commit, which it leaves out: what the
// operation would make of each file (Operation::preview) is laid over the
// files instead, so that the steps after it find the files as the run
// would find them, and at the end the laid files against the files as
// they are give the whole run's changes. Nothing is ever written through
// it: a write, a new file, a new name, a change of owner, user or
// directory is refused; a removal is laid over as one more change.
#ifndef TKCFG_FILES_PREVIEW_FS_H_
#define TKCFG_FILES_PREVIEW_FS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/operation.h"
#include "platform/platform.h"

namespace tkcfg {

// Why a dry run's file system refuses a call.
constexpr char kDryRunWritesNothing[] = "a dry run writes nothing";

class PreviewFs : public FileSystem {
 public:
  explicit PreviewFs(FileSystem& files) : files_(files) {}

  // Ends `op`, whose rollback file is `rollback`, the way a dry run ends
  // an operation: what it would make of its files laid over them. False
  // where its commit would fail before it changed anything, for a file
  // under the rollback file's name that is not one of the program's (as
  // the commit says it), or when its changes could not be read (*err;
  // *failed names the file).
  bool take(Operation& op, const std::string& rollback, std::string* failed,
            std::string* err);

  // Lays the changes over the files, each over what an earlier one left.
  void lay(std::vector<Operation::Preview> changes);
  // Lays the empty file a run makes where `path` leads (create_empty);
  // false when a file is there.
  bool lay_empty_file(const std::string& path, std::string* err);

  // What the changes laid make of the files, against the files as they
  // were before the first was laid: one for each file that would end
  // otherwise than it began, in the order they were first laid. The end of
  // the dry run: the laid files go with them, and read as the files are.
  std::vector<Operation::Preview> take_changes();

  // FileSystem
  bool list_dir(const std::string& dir, std::vector<std::string>* names,
                std::string* err) override;
  FileInfo stat(const std::string& path) override;
  FileInfo stat_here(const std::string& path) override;
  bool stat_handle(int h, FileInfo* info, std::string* err) override;
  bool resolve_links(const std::string& path, std::string* target,
                     std::vector<LinkStep>* links, std::string* err) override {
    return files_.resolve_links(path, target, links, err);
  }
  bool may_write(const std::string& path) override {
    return files_.may_write(path);
  }
  uint32_t user_id() override { return files_.user_id(); }
  bool privileged() override { return files_.privileged(); }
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
  bool find_user(uint32_t uid, UserAccount* account) override {
    return files_.find_user(uid, account);
  }
  bool find_group(uint32_t gid, std::string* name) override {
    return files_.find_group(gid, name);
  }
  SwitchResult become(const Identity& who, std::string* err) override;
  int open_unfollowed(const std::string& name, FileInfo* info,
                      std::string* err) override;
  bool change_owner(int h, uint32_t uid, uint32_t gid,
                    std::string* err) override;
  bool change_dir(const std::string& path, std::string* err) override;
  std::string error_text(FileError e) override { return files_.error_text(e); }

 private:
  // A file laid over: what it held before the first change laid (and
  // whether it was there), and what it holds now.
  struct Laid {
    bool existed = false;
    std::string original;
    bool exists = false;
    std::string content;
    uint64_t number = 0;  // its id, for a file only the laid changes make
  };
  // An open handle: the file's own (-1 for a file the changes make), and
  // the laid file it reads, or none: then the file is read as it is.
  struct Opened {
    int handle = -1;
    std::string laid;
  };

  // Where `path` leads: the laid files are known by the file each
  // operation held, at the end of its links.
  std::string target_of(const std::string& path);
  Laid* laid(const std::string& key);
  // What a laid file is: the file's own look (`there`), with the laid
  // content's length; made up for a file the changes make.
  FileInfo info_of(const Laid& l, const FileInfo& there);
  int opened(int handle, std::string key);
  Opened* handle(int h, std::string* err);

  FileSystem& files_;
  std::map<std::string, Laid> laid_;
  std::vector<std::string> order_;  // the laid files, first laid first
  std::map<int, Opened> handles_;
  int next_handle_ = 0;
};

}  // namespace tkcfg

#endif  // TKCFG_FILES_PREVIEW_FS_H_
