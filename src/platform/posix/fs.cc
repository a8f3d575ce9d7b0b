#include "platform/posix/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/posix/signals.h"
#include "util/path.h"

namespace tkcfg {

namespace {

bool fail(std::string* err) {
  *err = std::strerror(errno);
  return false;
}

FileInfo info_of(const struct stat& st) {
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
  return info;
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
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

bool PosixFileSystem::list_dir(const std::string& dir,
                               std::vector<std::string>* names,
                               std::string* err) {
  names->clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return fail(err);
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names->emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

FileInfo PosixFileSystem::stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileInfo{};
  return info_of(st);
}

bool PosixFileSystem::stat_handle(int h, FileInfo* info, std::string* err) {
  struct stat st;
  if (::fstat(h, &st) != 0) return fail(err);
  *info = info_of(st);
  return true;
}

bool PosixFileSystem::may_write(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  if ((st.st_mode & 0222) == 0) return false;  // read-only, even for root
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

uint32_t PosixFileSystem::user_id() { return ::geteuid(); }

bool PosixFileSystem::privileged() { return ::geteuid() == 0; }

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

namespace {

// The symbolic links among the directories that `path` names on its way
// ("d2" of "d2/x", "/a" and "/a/b" of "/a/b/x"): a write through them is a
// write through a link as much as through the name itself. Where such a
// link leads is not examined further.
void add_directory_links(const std::string& path,
                         std::vector<LinkStep>* links) {
  const std::string dir = directory_of(path);
  for (size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    struct stat st;
    if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      links->push_back(LinkStep{prefix, static_cast<uint32_t>(st.st_uid)});
  }
}

}  // namespace

bool PosixFileSystem::resolve_links(const std::string& path,
                                    std::string* target,
                                    std::vector<LinkStep>* links,
                                    std::string* err) {
  links->clear();
  // Follow the chain one link at a time rather than through realpath(), so
  // that a link to a file that does not exist yet still names where the new
  // file belongs.
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    add_directory_links(current, links);
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    std::string buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1,
                    '\0');
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return fail(err);
    buf.resize(static_cast<size_t>(n));
    links->push_back(LinkStep{current, static_cast<uint32_t>(st.st_uid)});
    current =
        (!buf.empty() && buf[0] == '/') ? buf : directory_of(current) + buf;
  }
  errno = ELOOP;
  return fail(err);
}

int PosixFileSystem::open(const std::string& path, OpenMode mode,
                          uint32_t perms, std::string* err) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kCreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(perms));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(err);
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
  if (::fsync(h) != 0) return fail(err);
  return true;
}

bool PosixFileSystem::sync_dir(const std::string& dir, std::string* err) {
  int fd;
  do {
    fd = ::open(dir.empty() ? "." : dir.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(err);
  // File systems that keep no directory data of their own to flush refuse
  // with EINVAL; their names are as durable as they get.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  if (!ok) fail(err);
  ::close(fd);
  return ok;
}

bool PosixFileSystem::close(int h, std::string* err) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not retried.
  if (::close(h) != 0 && errno != EINTR) return fail(err);
  return true;
}

bool PosixFileSystem::remove(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) != 0) return fail(err);
  return true;
}

bool PosixFileSystem::change_dir(const std::string& path, std::string* err) {
  if (::chdir(path.c_str()) != 0) return fail(err);
  return true;
}

void PosixFileSystem::hold_termination(bool held) {
  if (held)
    termination_held_.emplace();
  else
    termination_held_.reset();
}

}  // namespace tkcfg
