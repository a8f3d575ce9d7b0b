// An in-memory FileSystem for tests. It records every call, and it can make
// the Nth call of a kind fail, or run out of space, so that every failure
// path of the program can be reached without touching real files.
#ifndef TKCFG_TESTS_FAKE_FS_H_
#define TKCFG_TESTS_FAKE_FS_H_

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

class FakeFileSystem : public FileSystem {
 public:
  enum class Op { kList, kOpen, kRead, kWrite, kSize, kTruncate, kAttributes,
                  kSync, kClose, kRename, kRemove, kChangeDir };

  struct Node {
    FileKind kind = FileKind::kRegular;
    std::string data;
    uint32_t mode = 0644;
    uint32_t uid = 0, gid = 0;
    std::string link;  // when not empty: a symbolic link to this name
  };

  // Set-up and inspection.
  void put(const std::string& name, std::string data, uint32_t mode = 0644);
  void mkdir(const std::string& name);
  void symlink(const std::string& name, const std::string& target);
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
  // Every call, one line each, e.g. "open BAR.TXT rw", "rename a b".
  std::vector<std::string> log;
  int open_handles() const { return static_cast<int>(handles_.size()); }

  // FileSystem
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
  bool change_dir(const std::string& path, std::string* err) override;

  std::map<std::string, Node> nodes;

 private:
  struct Fault {
    Op op;
    int countdown;
    std::string err;
    std::string path;
  };
  bool faulted(Op op, const std::string& path, std::string* err);
  const Node* follow(const std::string& path) const;
  Node* writable(int h, std::string* err);

  std::vector<Fault> faults_;
  std::map<int, std::string> handles_;  // handle -> name
  int next_handle_ = 3;
};

}  // namespace tkcfg

#endif  // TKCFG_TESTS_FAKE_FS_H_
