// An in-memory FileSystem for tests. It records every call, and it can make
// the Nth call of a kind fail, or run out of space, so that every failure
// path of the program can be reached without touching real files.
#ifndef TKCFG_TESTS_FAKE_FS_H_
#define TKCFG_TESTS_FAKE_FS_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

class FakeFileSystem : public FileSystem {
 public:
  // kLock fails the lock with an error; kMayWrite makes the file read-only
  // for one question;
  // kChangeDir refuses to enter a directory; kBecome fails a switch of
  // user, kChangeOwner a change of a file's owner.
  enum class Op {
    kList,
    kOpen,
    kRead,
    kWrite,
    kSize,
    kTruncate,
    kSync,
    kSyncDir,
    kClose,
    kRemove,
    kRename,
    kLock,
    kStatHandle,
    kMayWrite,
    kChangeDir,
    kBecome,
    kChangeOwner
  };

  struct Node {
    FileKind kind = FileKind::kRegular;
    std::string data;
    uint32_t mode = 0644;
    uint32_t uid = 0, gid = 0;
    std::string link;  // when not empty: a symbolic link to this name
    uint64_t id = 0;   // the file's number
    // Names the file has. Only one is ever modelled: more than 1 stands for
    // hard links elsewhere.
    uint32_t links = 1;
  };

  // Set-up and inspection.
  void put(const std::string& name, std::string data, uint32_t mode = 0644);
  void mkdir(const std::string& name);
  // A link owned by `owner` (the process's own user, 0, unless told).
  void symlink(const std::string& name, const std::string& target,
               uint32_t owner = 0);
  // A FIFO, which the real system would wait on at an open.
  void mkfifo(const std::string& name);
  // Another program renames `from` over `to` (a handle open on the old
  // `to` keeps its file).
  void move(const std::string& from, const std::string& to);
  bool has(const std::string& name) const { return nodes.count(name) != 0; }
  const std::string& data(const std::string& name) const;
  // Every name, in order; links and directories included.
  std::vector<std::string> names() const;

  // Makes the `nth` call (from now, 1 = the next) of `op` fail with `err`.
  // With `path` set, only calls on that name count.
  void fail(Op op, int nth = 1, std::string err = "Input/output error",
            std::string path = "");
  // Bytes that may still be added to all files together; writes past it are
  // short, then fail with "No space left on device". -1: unlimited.
  long space_left = -1;
  // Every call, one line each, e.g. "open BAR.TXT w", "sync BAR.TXT".
  std::vector<std::string> log;
  int open_handles() const { return static_cast<int>(handles_.size()); }

  // The process: its user and group, and whether it is the superuser (as
  // the tests run in CI). New
  // files get the user and group; copy_attributes gives an owner or group
  // only when the superuser asks or it is the process's own.
  uint32_t user = 0, group = 0;
  bool superuser = true;
  // Another program holds the lock of this file (the node now under the
  // name) until release_lock.
  void hold_lock(const std::string& name);
  void release_lock(const std::string& name);
  // Runs right after each lock is taken, with the name the handle was
  // opened by: a test may replace the file under that name here.
  std::function<void(const std::string&)> on_lock;
  // Runs at the start of each open, with the name asked for: a test may
  // swap what the name is between the checks before it and the open.
  std::function<void(const std::string&)> on_open;
  // Runs at the start of each resolve_links, with the name asked for.
  std::function<void(const std::string&)> on_resolve;
  // The game directory, as stat(".") gives it (its listing has no "."
  // entry, as on the systems).
  uint32_t dir_owner = 0;
  uint32_t dir_group = 0;
  uint32_t dir_mode = 0755;
  FileKind dir_kind = FileKind::kDirectory;
  // The user database: accounts by user ID, group names by group ID.
  std::map<uint32_t, UserAccount> accounts;
  std::map<uint32_t, std::string> group_names;
  // The supplementary groups' account the process took at become() ("" for
  // none), and whether it took any.
  std::string groups_of;
  bool became = false;
  // The wait the last lock call was given.
  int last_lock_wait_ms = -1;

  // Crashes. The disk is modelled apart from what the process sees: a file's
  // data and length reach it at a sync of the file, a name made or removed
  // at a sync of its directory; what put() sets up is on it already.
  // Thrown by the call that `crash_at` counts down to.
  struct Crash {};
  // Counts down at each call that changes a file or a name (a write, a
  // truncation, a sync of a file or a directory, a creation, a removal):
  // the call that finds it at 1 does not happen, and throws Crash. 0: off.
  int crash_at = 0;
  // Such calls made so far.
  int changes_made = 0;
  // After a crash, as the files are when the process dies (kill) or as the
  // disk has them (power_cut): every handle and lock is gone, and calls
  // work again.
  void kill();
  void power_cut();
  // FileSystem
  bool list_dir(const std::string& dir, std::vector<std::string>* names,
                std::string* err) override;
  FileInfo stat(const std::string& path) override;
  FileInfo stat_here(const std::string& path) override;
  bool stat_handle(int h, FileInfo* info, std::string* err) override;
  bool resolve_links(const std::string& path, std::string* target,
                     std::vector<LinkStep>* links, std::string* err) override;
  bool may_write(const std::string& path) override;
  uint32_t user_id() override { return user; }
  bool privileged() override { return superuser; }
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
  // As the superuser only; the process is then `who`, without its rights.
  SwitchResult become(const Identity& who, std::string* err) override;
  int open_unfollowed(const std::string& name, FileInfo* info,
                      std::string* err) override;
  bool change_owner(int h, uint32_t uid, uint32_t gid,
                    std::string* err) override;
  // In Linux's words, on every platform, as the fake's own failures are.
  std::string error_text(FileError e) override;

  std::map<std::string, Node> nodes;

 private:
  struct Fault {
    Op op;
    int countdown;
    std::string err;
    std::string path;
  };
  bool faulted(Op op, const std::string& path, std::string* err);
  // Counts a change; throws Crash at the chosen one.
  void changing();
  const Node* follow(const std::string& path) const;
  // As the seam follows names: in a superuser's run, only the process's
  // own links. *name gets where `path` leads.
  bool walk(const std::string& path, std::string* name, std::string* err,
            std::vector<LinkStep>* links = nullptr) const;
  Node* writable(int h, std::string* err);
  FileInfo info_of(const Node& n) const;
  // Puts `n` under `name`; a file that had the name and is open lives on.
  void place(const std::string& name, const Node& n);
  // A file that loses its name while open lives on for its handles.
  void keep_if_open(const Node& n);

  std::vector<Fault> faults_;
  std::map<int, std::string> handles_;  // handle -> name
  std::map<int, uint64_t> handle_ids_;  // handle -> the file it opened
  std::map<uint64_t, int> locks_;       // file -> handle holding its lock
  std::set<uint64_t> held_elsewhere_;
  std::map<uint64_t, Node> unlinked_;
  // The disk: each name whose entry is durable, with the file it names, and
  // each file as last synced.
  std::map<std::string, uint64_t> durable_names_;
  std::map<uint64_t, Node> durable_files_;
  bool crashed_ = false;
  int next_handle_ = 3;
  uint64_t next_id_ = 1;
};

}  // namespace tkcfg

#endif  // TKCFG_TESTS_FAKE_FS_H_
