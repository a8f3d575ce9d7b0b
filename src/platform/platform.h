// The narrow seam between the program and the operating system.
//
// Everything the program needs from the machine -- the console, the keys,
// a delay, screen clearing and files -- goes through these two interfaces.
// The real implementations live in posix_console.* and posix_fs.*; the
// tests swap in fakes that script keys, record every byte and every delay,
// and fail chosen file operations.
#ifndef TKCFG_PLATFORM_PLATFORM_H_
#define TKCFG_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tkcfg {

// read_key() result when the key stream has ended.
constexpr int kEndOfInput = -1;

class Console {
 public:
  virtual ~Console() = default;

  // Bytes in code page 437, exactly as the program means them. The real
  // console may buffer them; it translates to the terminal's character set
  // only at its edge.
  virtual void write(std::string_view bytes) = 0;

  // The next key byte (0..255), or kEndOfInput. Extended keys arrive as two
  // successive bytes: 0, then the PC scan code. Pending output is on the
  // screen before this waits.
  virtual int read_key() = 0;

  // Sleeps for `ms` milliseconds, after making pending output visible.
  virtual void delay(int ms) = 0;

  // Blanks the screen and homes the cursor; never into a redirected stdout.
  virtual void clrscr() = 0;

  // Hands every buffered byte to the device.
  virtual void flush() = 0;

  // True once bytes meant for the screen could not be delivered (a full
  // disk, an I/O error), with the first reason in *why. Writing goes on
  // regardless; the run reports the loss at its end.
  virtual bool output_failed(std::string* why) const = 0;
};

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint32_t mode = 0;  // permission bits (07777)
  uint32_t uid = 0;
  uint32_t gid = 0;
};

enum class OpenMode {
  kRead,             // existing file, read only
  kReadWrite,        // read and write; created when missing; never truncated
  kCreateExclusive,  // a new file, read and write; fails if the name exists
};

// Files, addressed by path relative to the current directory. Every call
// that can fail returns false (or -1) and puts the reason in *err.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Names in the current directory (without "." and "..").
  virtual bool list_dir(std::vector<std::string>* names, std::string* err) = 0;

  // What `path` is, following symbolic links.
  virtual FileInfo stat(const std::string& path) = 0;

  // `path` with every symbolic link along it followed; `path` itself when it
  // is no link. Used so that a file reached through a link is replaced at
  // its target.
  virtual bool resolve_links(const std::string& path, std::string* target,
                             std::string* err) = 0;

  // Returns a handle >= 0, or -1. New files get `perms` (before umask).
  virtual int open(const std::string& path, OpenMode mode, uint32_t perms,
                   std::string* err) = 0;
  // Positional reads and writes; each returns the byte count, or -1.
  // A write may be short: callers compare the count.
  virtual int64_t read_at(int h, int64_t offset, char* buf, size_t n,
                          std::string* err) = 0;
  virtual int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                           std::string* err) = 0;
  virtual int64_t size(int h, std::string* err) = 0;
  virtual bool truncate(int h, int64_t length, std::string* err) = 0;
  // Gives the file the permission bits of `like` and, where allowed, its
  // owner and group.
  virtual bool copy_attributes(int h, const FileInfo& like,
                               std::string* err) = 0;
  virtual bool sync(int h, std::string* err) = 0;
  virtual bool close(int h, std::string* err) = 0;

  virtual bool rename(const std::string& from, const std::string& to,
                      std::string* err) = 0;
  virtual bool remove(const std::string& path, std::string* err) = 0;

  // Makes `path` the current directory that every other call works in.
  virtual bool change_dir(const std::string& path, std::string* err) = 0;
};

struct Platform {
  Console& console;
  FileSystem& fs;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_PLATFORM_H_
