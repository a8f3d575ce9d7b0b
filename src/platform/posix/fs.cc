#include "platform/posix/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/posix/clock.h"
#include "platform/posix/signals.h"

namespace tkcfg {

namespace {

// A name that keeps changing between the walk and its use (another user
// swapping a link and a file in a loop) is given up after this many walks.
constexpr int kSwapAttempts = 8;
// A regular file under another program's lease (a file server's oplock)
// answers an open without waiting with EWOULDBLOCK while the lease is
// broken; the open is tried again for this long, as a lock is waited for.
constexpr int kLeaseWaitMs = 5000;
constexpr int kLeaseRetryMs = 10;

bool fail(std::string* err) {
  *err = std::strerror(errno);
  return false;
}

FileInfo info_of(const struct stat& st, uid_t user) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.kind = FileKind::kRegular;
  else if (S_ISDIR(st.st_mode))
    info.kind = FileKind::kDirectory;
  else
    info.kind = FileKind::kOther;
  info.mode = st.st_mode & 07777;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.id.volume = static_cast<uint64_t>(st.st_dev);
  info.id.index = static_cast<uint64_t>(st.st_ino);
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.size = static_cast<int64_t>(st.st_size);
  info.owned_by_user = st.st_uid == user;
  info.open_to_others = (st.st_mode & 077) != 0;
  return info;
}

void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// One attempt at a write lock on the whole file. EINVAL from the OFD
// command means a kernel or file system without it: classic locks then.
int try_lock(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however the file grows
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return -1;
#endif
  return ::fcntl(fd, F_SETLK, &fl);
}

}  // namespace

PosixFileSystem::PosixFileSystem()
    : game_dir_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      euid_(::geteuid()) {}

bool PosixFileSystem::walk_from_game_dir(const std::string& path,
                                         bool follow_last, Walked* out,
                                         std::string* err) {
  LinkRule rule;
  rule.owner = euid_;
  rule.own_links_only = privileged();
  // Without a descriptor of its own (a directory gone before the start),
  // the game directory is whatever the current one is.
  const int base = game_dir_.get() >= 0 ? game_dir_.get() : AT_FDCWD;
  return walk(base, path, follow_last, rule, out, err);
}

bool PosixFileSystem::walk_name(const std::string& path, bool follow_last,
                                Walked* out, std::string* err) {
  if (!walk_from_game_dir(path, follow_last, out, err)) return false;
  if (out->dir_missing) {
    errno = ENOENT;
    return fail(err);
  }
  return true;
}

bool PosixFileSystem::list_dir(const std::string& dir,
                               std::vector<std::string>* names,
                               std::string* err) {
  names->clear();
  Walked w;
  if (!walk_name(dir, true, &w, err)) return false;
  const int fd = ::openat(w.dir, w.leaf.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(err);
  DIR* d = fdopendir(fd);
  if (!d) {
    fail(err);
    ::close(fd);
    return false;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names->emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

bool PosixFileSystem::stat_name(const std::string& path, Walked* w,
                                struct stat* st, std::string* err) {
  // The name is looked at where it stands; only a link there is walked
  // through, and looked at again where it leads (a link there by then has
  // been swapped in since: walked again).
  for (int attempt = 0; attempt < kSwapAttempts; ++attempt) {
    if (!walk_name(path, attempt > 0, w, err)) return false;
    if (::fstatat(w->dir, w->leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(err);
    if (!S_ISLNK(st->st_mode)) return true;
  }
  return true;
}

FileInfo PosixFileSystem::stat(const std::string& path) {
  Walked w;
  struct stat st;
  std::string err;
  if (!stat_name(path, &w, &st, &err)) {
    // A link refused, or one of a loop (or of too long a chain), is there,
    // and no missing file: making one in its place would fail.
    FileInfo refused;
    if (err == kForeignLink || err == std::strerror(ELOOP))
      refused.kind = FileKind::kOther;
    return refused;
  }
  if (!S_ISLNK(st.st_mode)) return info_of(st, euid_);
  FileInfo changing;
  changing.kind = FileKind::kOther;
  return changing;
}

FileInfo PosixFileSystem::stat_here(const std::string& path) {
  Walked w;
  struct stat st;
  std::string err;
  FileInfo info;
  if (!walk_name(path, false, &w, &err) ||
      ::fstatat(w.dir, w.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return info;
  info = info_of(st, euid_);
  info.link = S_ISLNK(st.st_mode);
  return info;
}

bool PosixFileSystem::stat_handle(int h, FileInfo* info, std::string* err) {
  struct stat st;
  if (::fstat(h, &st) != 0) return fail(err);
  *info = info_of(st, euid_);
  return true;
}

bool PosixFileSystem::may_write(const std::string& path) {
  Walked w;
  struct stat st;
  std::string err;
  if (!stat_name(path, &w, &st, &err)) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) return false;       // changing: the open decides
  if ((st.st_mode & 0222) == 0) return false;  // read-only, even for root
  return ::faccessat(w.dir, w.leaf.c_str(), W_OK, AT_EACCESS) == 0;
}

uint32_t PosixFileSystem::user_id() { return euid_; }

bool PosixFileSystem::privileged() { return euid_ == 0; }

LockResult PosixFileSystem::lock(int h, int wait_ms, std::string* err) {
  // fcntl has no timed wait, and a blocking F_SETLKW would wait for ever
  // on a program that never lets go: poll instead.
  constexpr int kPollMs = 20;
  const int64_t deadline = now_ms() + wait_ms;
  for (;;) {
    if (try_lock(h) == 0) return LockResult::kLocked;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      fail(err);
      return LockResult::kError;
    }
    const int64_t left = deadline - now_ms();
    if (left <= 0) return LockResult::kBusy;
    sleep_ms(static_cast<int>(left < kPollMs ? left : kPollMs));
  }
}

bool PosixFileSystem::resolve_links(const std::string& path,
                                    std::string* target,
                                    std::vector<LinkStep>* links,
                                    std::string* err) {
  links->clear();
  // A link to a file that does not exist yet still names where the new
  // file belongs, even in a directory that does not exist yet. The last
  // component is looked at where it stands, and walked through only when
  // it is a link.
  Walked w;
  if (!walk_from_game_dir(path, false, &w, err)) return false;
  struct stat st;
  const bool no_link_there =
      w.dir_missing ||
      (::fstatat(w.dir, w.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
           ? !S_ISLNK(st.st_mode)
           : errno == ENOENT);
  if (!no_link_there && !walk_from_game_dir(path, true, &w, err)) return false;
  *target = w.path;
  *links = std::move(w.links);
  return true;
}

namespace {

// Refuses what open() must not hand out; clears the O_NONBLOCK that kept
// the open itself from waiting on one. `flags` are those of the open:
// F_SETFL takes its status flags from them and ignores the rest.
bool check_opened(int fd, int flags, uid_t user, FileInfo* info,
                  std::string* err) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(err);
  *info = info_of(st, user);
  if (S_ISDIR(st.st_mode)) {
    *err = std::strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = kNotRegularFile;
    return false;
  }
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(err);
  return true;
}

// O_NOFOLLOW's answer for a link: ELOOP, EMLINK on FreeBSD.
bool is_link_refusal(int code) { return code == ELOOP || code == EMLINK; }

}  // namespace

int PosixFileSystem::open(const std::string& path, OpenMode mode,
                          uint32_t perms, std::string* err) {
  FileInfo ignored;
  return open_and_stat(path, mode, perms, &ignored, err);
}

int PosixFileSystem::open_and_stat(const std::string& path, OpenMode mode,
                                   uint32_t perms, FileInfo* info,
                                   std::string* err) {
  // The name is opened where it stands; O_NOFOLLOW refuses a link there,
  // and only then is the name walked through it under the rule (and a link
  // that took the place of what the walk found is refused the same way).
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadNoLink:
      flags |= O_RDONLY;
      break;
    case OpenMode::kWriteExisting:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  const bool no_link = mode == OpenMode::kReadNoLink;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kSwapAttempts; ++attempt) {
    Walked w;
    if (!walk_name(path, attempt > 0, &w, err)) return -1;
    const int64_t lease_deadline = now_ms() + kLeaseWaitMs;
    for (;;) {
      fd = ::openat(w.dir, w.leaf.c_str(), flags, static_cast<mode_t>(perms));
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      const bool leased = errno == EWOULDBLOCK || errno == EAGAIN;
      if (!leased || now_ms() >= lease_deadline) break;
      sleep_ms(kLeaseRetryMs);
    }
    // A socket cannot be opened at all: said as for the other non-files.
    if (fd < 0 && errno == ENXIO) {
      struct stat st;
      if (::fstatat(w.dir, w.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISSOCK(st.st_mode)) {
        *err = kNotRegularFile;
        return -1;
      }
    }
    // O_EXCL answers a link in the name's place with EEXIST, dangling or
    // not: the name exists, and nothing is made through it.
    if (fd < 0 && (no_link || !is_link_refusal(errno))) break;
  }
  if (fd < 0) {
    fail(err);
    return -1;
  }
  if (!check_opened(fd, flags, euid_, info, err)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int64_t PosixFileSystem::read_at(int h, int64_t offset, char* buf, size_t n,
                                 std::string* err) {
  ssize_t r;
  do {
    r = ::pread(h, buf, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  if (r < 0) fail(err);
  return r;
}

int64_t PosixFileSystem::write_at(int h, int64_t offset, const char* buf,
                                  size_t n, std::string* err) {
  ssize_t r;
  do {
    r = ::pwrite(h, buf, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  if (r < 0) fail(err);
  return r;
}

int64_t PosixFileSystem::size(int h, std::string* err) {
  struct stat st;
  if (::fstat(h, &st) != 0) {
    fail(err);
    return -1;
  }
  return st.st_size;
}

bool PosixFileSystem::truncate(int h, int64_t length, std::string* err) {
  if (::ftruncate(h, static_cast<off_t>(length)) != 0) return fail(err);
  return true;
}

bool PosixFileSystem::sync(int h, std::string* err) {
#if defined(F_FULLFSYNC)
  // macOS: fsync() stops at the drive's cache; this goes through it. File
  // systems that cannot do it refuse, and get the plain fsync.
  if (::fcntl(h, F_FULLFSYNC) == 0) return true;
#endif
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  // The data and the length, which is what a file's change needs durable;
  // its times are not waited for.
  if (::fdatasync(h) != 0) return fail(err);
#else
  if (::fsync(h) != 0) return fail(err);
#endif
  return true;
}

bool PosixFileSystem::sync_dir(const std::string& dir, std::string* err) {
  Walked w;
  if (!walk_name(dir, true, &w, err)) return false;
  const Fd fd(::openat(w.dir, w.leaf.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(err);
  // File systems that keep no directory data of their own to flush refuse
  // with EINVAL; their names are as durable as they get.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(err);
  return true;
}

bool PosixFileSystem::close(int h, std::string* err) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not retried.
  if (::close(h) != 0 && errno != EINTR) return fail(err);
  return true;
}

bool PosixFileSystem::remove(const std::string& path, std::string* err) {
  Walked w;
  if (!walk_name(path, false, &w, err)) return false;
  if (::unlinkat(w.dir, w.leaf.c_str(), 0) != 0) return fail(err);
  return true;
}

bool PosixFileSystem::rename(const std::string& from, const std::string& to,
                             std::string* err) {
  Walked a, b;
  if (!walk_name(from, false, &a, err) || !walk_name(to, false, &b, err))
    return false;
  if (::renameat(a.dir, a.leaf.c_str(), b.dir, b.leaf.c_str()) != 0)
    return fail(err);
  return true;
}

bool PosixFileSystem::change_dir(const std::string& path, std::string* err) {
  if (path.empty()) {  // as chdir("") answers
    errno = ENOENT;
    return fail(err);
  }
  Fd dir;
  for (int attempt = 0; dir.get() < 0 && attempt < kSwapAttempts; ++attempt) {
    Walked w;
    if (!walk_name(path, attempt > 0, &w, err)) return false;
    dir.reset(::openat(w.dir, w.leaf.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() >= 0) break;
    const int code = errno;
    // With O_DIRECTORY, Linux answers a link with ENOTDIR: only a name
    // that is neither a link nor a directory now is not a directory. A
    // link swapped in since the walk is judged as the walk judges one.
    struct stat st;
    const bool there =
        ::fstatat(w.dir, w.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool changing = is_link_refusal(code) ||
                          (code == ENOTDIR && (!there || S_ISLNK(st.st_mode) ||
                                               S_ISDIR(st.st_mode)));
    if (changing && there && S_ISLNK(st.st_mode) && privileged() &&
        st.st_uid != euid_) {
      *err = kForeignLink;
      return false;
    }
    errno = code;
    if (!changing) break;
  }
  // The process follows, so that what it prints of paths means the same.
  if (dir.get() < 0 || ::fchdir(dir.get()) != 0) return fail(err);
  game_dir_ = std::move(dir);
  return true;
}

namespace {

// A buffer for the reentrant user-database calls, grown while they say
// it is too small.
template <typename Lookup>
bool look_up(Lookup lookup) {
  std::vector<char> buf(1024);
  for (;;) {
    const int code = lookup(buf.data(), buf.size());
    if (code != ERANGE) return code == 0;
    if (buf.size() > (1u << 20)) return false;
    buf.resize(buf.size() * 2);
  }
}

// Whether every user and group ID of the process is that of `who`.
bool is_only(const Identity& who) {
#ifdef __APPLE__
  return ::getuid() == who.uid && ::geteuid() == who.uid &&
         ::getgid() == who.gid && ::getegid() == who.gid;
#else
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  return ::getresuid(&ruid, &euid, &suid) == 0 &&
         ::getresgid(&rgid, &egid, &sgid) == 0 && ruid == who.uid &&
         euid == who.uid && suid == who.uid && rgid == who.gid &&
         egid == who.gid && sgid == who.gid;
#endif
}

}  // namespace

bool PosixFileSystem::find_user(uint32_t uid, UserAccount* account) {
  struct passwd pw;
  struct passwd* found = nullptr;
  const bool ok = look_up([&](char* buf, size_t n) {
    const int code = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buf, n, &found);
    if (code == 0 && found) {
      account->name = pw.pw_name;
      account->group = static_cast<uint32_t>(pw.pw_gid);
    }
    return code;
  });
  return ok && found;
}

bool PosixFileSystem::find_group(uint32_t gid, std::string* name) {
  struct group gr;
  struct group* found = nullptr;
  const bool ok = look_up([&](char* buf, size_t n) {
    const int code = ::getgrgid_r(static_cast<gid_t>(gid), &gr, buf, n, &found);
    if (code == 0 && found) *name = gr.gr_name;
    return code;
  });
  return ok && found;
}

SwitchResult PosixFileSystem::become(const Identity& who, std::string* err) {
  const uid_t uid = static_cast<uid_t>(who.uid);
  const gid_t gid = static_cast<gid_t>(who.gid);
  // The groups go first: only the superuser may set them, and it stops
  // being one with the user.
  const bool switched =
      (who.account.empty()
           ? ::setgroups(0, nullptr) == 0
           : ::initgroups(who.account.c_str(), static_cast<int>(gid)) == 0) &&
#ifdef __APPLE__
      // The superuser's setgid and setuid set the real, effective and
      // saved IDs alike.
      ::setgid(gid) == 0 && ::setuid(uid) == 0;
#else
      ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
#endif
  if (!switched) {
    fail(err);
    return SwitchResult::kFailed;
  }
  euid_ = uid;
  // A switch that could be taken back is no switch at all.
  if (!is_only(who) || (uid != 0 && ::setuid(0) == 0)) {
    *err = "the superuser's rights could still be taken back";
    return SwitchResult::kFailed;
  }
  return SwitchResult::kSwitched;
}

int PosixFileSystem::open_unfollowed(const std::string& name, FileInfo* info,
                                     std::string* err) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." ||
      name == "..") {
    errno = EINVAL;
    fail(err);
    return -1;
  }
  const int base = game_dir_.get() >= 0 ? game_dir_.get() : AT_FDCWD;
  constexpr int kFlags =
      O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const int fd = ::openat(base, name.c_str(), kFlags);
  if (fd < 0) {
    fail(err);
    return -1;
  }
  if (!check_opened(fd, kFlags, euid_, info, err)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool PosixFileSystem::change_owner(int h, uint32_t uid, uint32_t gid,
                                   std::string* err) {
  if (::fchown(h, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
    return fail(err);
  return true;
}

void PosixFileSystem::hold_termination(bool held) {
  if (held)
    termination_held_.emplace();
  else
    termination_held_.reset();
}

std::string PosixFileSystem::error_text(FileError e) {
  int code = EIO;
  switch (e) {
    case FileError::kIo:
      code = EIO;
      break;
    case FileError::kNoSpace:
      code = ENOSPC;
      break;
    case FileError::kAccessDenied:
      code = EACCES;
      break;
    case FileError::kNotPermitted:
      code = EPERM;
      break;
    case FileError::kTooLarge:
      code = EFBIG;
      break;
    case FileError::kQuota:
      code = EDQUOT;
      break;
  }
  return std::strerror(code);
}

}  // namespace tkcfg
