#include "platform/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tkcfg {

namespace {

bool fail(std::string* err) {
  *err = std::strerror(errno);
  return false;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool PosixFileSystem::list_dir(std::vector<std::string>* names,
                               std::string* err) {
  names->clear();
  DIR* dir = opendir(".");
  if (!dir) return fail(err);
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    names->emplace_back(e->d_name);
  }
  closedir(dir);
  return true;
}

FileInfo PosixFileSystem::stat(const std::string& path) {
  struct stat st;
  FileInfo info;
  if (::stat(path.c_str(), &st) != 0) return info;
  if (S_ISREG(st.st_mode))
    info.kind = FileKind::kRegular;
  else if (S_ISDIR(st.st_mode))
    info.kind = FileKind::kDirectory;
  else
    info.kind = FileKind::kOther;
  info.mode = st.st_mode & 07777;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  return info;
}

bool PosixFileSystem::resolve_links(const std::string& path,
                                    std::string* target, std::string* err) {
  // Follow the chain one link at a time rather than through realpath(), so
  // that a link to a file that does not exist yet still names where the new
  // file belongs.
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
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
  if (fd < 0) fail(err);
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

bool PosixFileSystem::copy_attributes(int h, const FileInfo& like,
                                      std::string* err) {
  // The owner can only be given by root; for anyone else the file is theirs
  // already, so a refusal here is no error.
  if (::fchown(h, like.uid, like.gid) != 0 && errno != EPERM) return fail(err);
  if (::fchmod(h, static_cast<mode_t>(like.mode)) != 0) return fail(err);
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

bool PosixFileSystem::close(int h, std::string* err) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not retried.
  if (::close(h) != 0 && errno != EINTR) return fail(err);
  return true;
}

bool PosixFileSystem::rename(const std::string& from, const std::string& to,
                             std::string* err) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(err);
  return true;
}

bool PosixFileSystem::remove(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) != 0) return fail(err);
  return true;
}

}  // namespace tkcfg
