// The narrow seam between the program and the operating system.
//
// Everything the program needs from the machine -- the console, the keys,
// a delay, screen clearing, files and their locks -- goes through these two
// interfaces.
// The real implementations live beneath this folder, one folder per
// platform (posix/, windows/); the tests swap in fakes that script keys,
// record every byte and every delay, and fail chosen file operations.
#ifndef TKCFG_PLATFORM_PLATFORM_H_
#define TKCFG_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reasons.h"

namespace tkcfg {

// read_key() result when the key stream has ended.
constexpr int kEndOfInput = -1;

// The colours screen text is drawn in: the PC's text colours by their
// numbers (black aside, which no screen selects), and the screen's own
// colours, as they were before the program coloured it.
enum class Colour : uint8_t {
  kDefault = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGrey,
  kDarkGrey,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};

// The ANSI sequence a terminal takes for each colour, and what a console
// that is no screen (a pipe, a file) gets for it: the bytes the program
// has always written there.
inline constexpr std::string_view kAnsiColours[16] = {
    "\x1b[0m",    "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};
constexpr std::string_view ansi_colour(Colour c) {
  return kAnsiColours[static_cast<uint8_t>(c) & 0xF];
}

class Console {
 public:
  virtual ~Console() = default;

  // Bytes in code page 437, exactly as the program means them. The real
  // console may buffer them; it translates to the terminal's character set
  // only at its edge.
  virtual void write(std::string_view bytes) = 0;

  // Text that was read from a file or the record, in CP437: on a screen
  // its control bytes (0x01..0x1F, 0x7F) are shown -- as their glyphs, or
  // as '?' where the screen has none -- and never act on it; redirected
  // output gets the bytes unchanged, as write() gives them.
  virtual void write_text(std::string_view bytes) = 0;
  // Whether write_text() gives its bytes as write() does (output that is
  // redirected): text and the rest may then go out in one write().
  virtual bool text_as_written() const { return false; }

  // What follows is drawn in `c`, until the next change; kDefault goes
  // back to the screen's own colours. A screen shows it as it can (or not
  // at all, for a user who asked for no colour) and leaves its own colours
  // on every way out; output that is no screen gets ansi_colour(c), in
  // order with the text. A console that keeps no colours of its own takes
  // that sequence as bytes, through write().
  virtual void set_colour(Colour c) { write(ansi_colour(c)); }

  // The next key byte (0..255), or kEndOfInput. Extended keys arrive as two
  // successive bytes: 0, then the PC scan code. Pending output is on the
  // screen before this waits.
  virtual int read_key() = 0;

  // Whether the keys come from a keyboard (a terminal, a console window)
  // rather than from a pipe or a file. A keyboard's cursor, editing and
  // function keys were never meant for the program's menus and editor,
  // and its Esc key leaves an entry; from a pipe or a file every byte
  // counts as it stands, as DOS read it.
  virtual bool keys_typed() const { return false; }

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

// Which file a name or a handle reaches. Two equal ids are the same file:
// a name that gives another id than an open handle names another file now
// (one renamed over it, say).
struct FileId {
  uint64_t volume = 0;  // the device or volume the file lives on
  uint64_t index = 0;   // the file's number on it
  bool operator==(const FileId& o) const {
    return volume == o.volume && index == o.index;
  }
  bool operator!=(const FileId& o) const { return !(*this == o); }
};

struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint32_t mode = 0;  // permission bits (07777)
  uint32_t uid = 0;
  uint32_t gid = 0;
  FileId id;
  uint32_t links = 0;  // names (hard links) the file has
  int64_t size = 0;    // bytes
  // The file belongs to the user the process acts as (on Windows: its
  // owner is the process's user, or the owner the process gives new
  // files).
  bool owned_by_user = false;
  // Users other than the owner have permission bits on it (group or
  // others); never on Windows, whose access lists the directory's settle.
  bool open_to_others = false;
  // stat_here() only: the name itself is a symbolic link (or, on Windows,
  // a reparse point).
  bool link = false;
};

// One symbolic link passed on the way to a file, and who owns it.
struct LinkStep {
  std::string name;
  uint32_t owner = 0;
};

enum class OpenMode {
  kRead,             // existing file, read only
  kWriteExisting,    // existing file, read and write; never truncated
  kCreateExclusive,  // a new file, read and write; fails if the name exists
  kReadNoLink,       // existing file, read only; a symbolic link in its
                     // place is refused, however it is owned
};

enum class LockResult {
  kLocked,  // the handle holds the lock
  kBusy,    // another process held it for the whole wait
  kError,   // the lock could not be asked for; *err says why
};

// Failures the portable file layer finds by itself, with no failed call
// of the system to say why. Each file system words them as its system
// words the same failure of its own calls (error_text()).
enum class FileError {
  kIo,            // bytes that should be there are not: a file cut short
                  // meanwhile, or a read that failed without a reason
  kNoSpace,       // a write that took no byte
  kAccessDenied,  // a file this process may not write
  // Only ever compared with, to tell a lasting refusal from a passing one:
  kNotPermitted,  // an operation the process may not do at all
  kTooLarge,      // past the file-size limit
  kQuota,         // past the user's disk quota
};

// A user's account in the system's user database.
struct UserAccount {
  std::string name;
  uint32_t group = 0;  // its primary group
};

// Who the process becomes: its real, effective and saved user and group
// IDs all at once, and the supplementary groups of `account` (none when
// it is empty: a user without an account).
struct Identity {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string account;
};

enum class SwitchResult {
  kSwitched,   // the process is `Identity` now, for good
  kNotNeeded,  // a system without users to switch to (Windows)
  kFailed,     // *err says why; the process may be half switched
};

// Files, addressed by path relative to the game directory: the current
// directory when the file system is made, or the one change_dir() entered.
// Every call that can fail returns false (or -1) and puts the reason in
// *err.
//
// Links: in a run with the superuser's rights (privileged()), every call
// follows only the symbolic links that the process's own user owns, on the
// way and at the end alike, and reaches a name without ever following a
// link by its name, so that a link swapped in while a call runs is never
// followed either. Any other link is refused with kForeignLink (stat() then
// gives kOther). Other runs follow every link.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Names in directory `dir` ("" for the current one, else a path ending
  // in '/'), without "." and "..".
  virtual bool list_dir(const std::string& dir, std::vector<std::string>* names,
                        std::string* err) = 0;

  // What `path` is, following symbolic links under the rule above. "."
  // is the game directory itself.
  virtual FileInfo stat(const std::string& path) = 0;
  // What the name `path` itself is: a symbolic link in its place is not
  // followed (FileInfo::link; its kind is then kOther). Only for words to
  // a user about what is there: a name can change right after the look.
  virtual FileInfo stat_here(const std::string& path) = 0;
  // What the open file `h` is (its id, size aside, as stat gives it).
  virtual bool stat_handle(int h, FileInfo* info, std::string* err) = 0;

  // `path` with every symbolic link along it followed; `path` itself when it
  // is no link. Used so that a file reached through a link is changed in
  // place at its target. *links gets each link passed, in order, with its
  // owner. A directory on the way that does not exist ends the walk: the
  // rest of the path is taken as it stands.
  virtual bool resolve_links(const std::string& path, std::string* target,
                             std::vector<LinkStep>* links,
                             std::string* err) = 0;

  // Whether this process may write the existing file `path` (true for a
  // missing one: whether it can be made shows when it is opened). A file
  // that nobody may write -- the read-only attribute, or no write bit in
  // its mode -- is read-only for every user, the superuser included.
  virtual bool may_write(const std::string& path) = 0;

  // The user the process acts as, for the ownership of files and links,
  // and whether it has the superuser's rights (it then passes every
  // permission check, so names that other users can plant must not steer
  // its writes).
  virtual uint32_t user_id() = 0;
  virtual bool privileged() = 0;

  // Returns a handle >= 0, or -1. New files get `perms` (before umask).
  // Only a regular file is opened: a directory (in the system's words) or
  // a FIFO, device or socket (kNotRegularFile) is refused, and never
  // waited on, nor made the controlling terminal, on the way.
  virtual int open(const std::string& path, OpenMode mode, uint32_t perms,
                   std::string* err) = 0;
  // open(), and what the opened file is (as stat_handle gives it): one look
  // where the system's open looks at the file anyway.
  virtual int open_and_stat(const std::string& path, OpenMode mode,
                            uint32_t perms, FileInfo* info, std::string* err) {
    const int h = open(path, mode, perms, err);
    if (h < 0 || stat_handle(h, info, err)) return h;
    std::string ignored;
    close(h, &ignored);
    return -1;
  }

  // Locks the whole file behind `h` (opened for writing) against every
  // other process that asks for it, waiting at most `wait_ms` (0: try
  // once). The lock is the advisory one the system's file servers and DOS
  // emulators honour for DOS programs, so the host game respects it too.
  // Held until `h` is closed; other handles of this process on the same
  // file neither share nor release it.
  virtual LockResult lock(int h, int wait_ms, std::string* err) = 0;

  // Positional reads and writes; each returns the byte count, or -1.
  // A write may be short: callers compare the count.
  virtual int64_t read_at(int h, int64_t offset, char* buf, size_t n,
                          std::string* err) = 0;
  virtual int64_t write_at(int h, int64_t offset, const char* buf, size_t n,
                           std::string* err) = 0;
  virtual int64_t size(int h, std::string* err) = 0;
  virtual bool truncate(int h, int64_t length, std::string* err) = 0;
  // Puts the file's data and length on the disk before returning.
  virtual bool sync(int h, std::string* err) = 0;
  // Puts the names in directory `dir` ("" for the current one, else a path
  // ending in '/') on the disk: a file made or removed there is then made
  // or removed for good. Where the system keeps names durable by itself,
  // nothing needs doing.
  virtual bool sync_dir(const std::string& dir, std::string* err) = 0;
  virtual bool close(int h, std::string* err) = 0;

  // Also a file this process holds open and locked: its handles stay
  // usable, and the lock held, until they are closed.
  virtual bool remove(const std::string& path, std::string* err) = 0;
  // Gives the file `from` the name `to` in one step, in place of what `to`
  // names (never following a link there). Open handles stay with the file.
  virtual bool rename(const std::string& from, const std::string& to,
                      std::string* err) = 0;

  // While held, a signal or event that ends the process (interrupt,
  // terminate, hangup, quit) waits, and takes effect when let go: a file
  // changed in place is then whole, old or new, and its rollback file gone.
  // Platforms without such signals, and the fakes, need nothing here.
  virtual void hold_termination(bool held) { (void)held; }

  // The account of user `uid`, or false when it has none (or the user
  // database cannot say).
  virtual bool find_user(uint32_t uid, UserAccount* account) {
    (void)uid;
    (void)account;
    return false;
  }
  // The name of group `gid`, or false when it has none.
  virtual bool find_group(uint32_t gid, std::string* name) {
    (void)gid;
    (void)name;
    return false;
  }
  // Gives the process the identity `who` in a way it cannot take back:
  // supplementary groups first, then the group, then the user, and checks
  // afterwards that no ID of the old user is left. Only the superuser can;
  // systems without users to switch to answer kNotNeeded.
  virtual SwitchResult become(const Identity& who, std::string* err) {
    (void)who;
    (void)err;
    return SwitchResult::kNotNeeded;
  }

  // Opens the plain name `name` of the game directory for reading, from
  // the directory itself and following no symbolic link at all, with what
  // it is; only a regular file is opened, as by open(). For a change that
  // must reach exactly the file under that name and nothing it points to;
  // systems that cannot promise it refuse.
  virtual int open_unfollowed(const std::string& name, FileInfo* info,
                              std::string* err) {
    (void)name;
    (void)info;
    *err = "Operation not supported";
    return -1;
  }
  // Gives the open file `h` to user `uid` and group `gid`, on the handle
  // and never by name. Systems without file owners of this kind refuse.
  virtual bool change_owner(int h, uint32_t uid, uint32_t gid,
                            std::string* err) {
    (void)h;
    (void)uid;
    (void)gid;
    *err = "Operation not supported";
    return false;
  }

  // Makes `path` the game directory that every other call works in (and
  // the process's current directory).
  virtual bool change_dir(const std::string& path, std::string* err) = 0;

  // The system's words for a failure of the portable layer's finding.
  virtual std::string error_text(FileError e) = 0;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_PLATFORM_H_
