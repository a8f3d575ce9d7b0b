/* A test-only LD_PRELOAD library: counts the C library calls through
 * which the program changes files, and kills the process at one of them,
 * or makes it fail, so that a test can stop the real binary at every such
 * point of an operation in turn. Never installed; the program knows
 * nothing of it.
 *
 *   TKSHIM_KILL_AT=N     SIGKILL just before the Nth call (1 is the first)
 *   TKSHIM_FAIL_AT=N     the Nth call is not made: it returns -1 with
 *   TKSHIM_ERRNO=E       errno E (default 5, EIO; 28 is ENOSPC)
 *   TKSHIM_COUNT_FILE=F  how many calls there were, written to F at exit
 *   TKSHIM_LOG_FILE=F    each call, "N name what", appended to F as made
 *
 * The calls: write, writev, pwrite, pwrite64, pwritev (not on standard
 * output or error, nor on a terminal), truncate, ftruncate, fallocate,
 * posix_fallocate, copy_file_range, fsync, fdatasync, unlink, unlinkat,
 * rename, renameat, renameat2, link, linkat, fchown, fchmod, and open,
 * open64, openat, openat64 with O_CREAT. The program's file system
 * (src/platform/posix) uses a few of them; the others are there so that
 * a new way of writing is counted too. The program is single-threaded, so
 * one plain counter numbers them.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long calls;
static long kill_at = -1;
static long fail_at = -1;
static int fail_errno = EIO;
static const char* count_file;
static const char* log_file;

static long number_from(const char* name) {
  const char* v = getenv(name);
  return v && *v ? strtol(v, NULL, 10) : -1;
}

__attribute__((constructor)) static void read_settings(void) {
  kill_at = number_from("TKSHIM_KILL_AT");
  fail_at = number_from("TKSHIM_FAIL_AT");
  const long e = number_from("TKSHIM_ERRNO");
  if (e > 0) fail_errno = (int)e;
  count_file = getenv("TKSHIM_COUNT_FILE");
  log_file = getenv("TKSHIM_LOG_FILE");
}

/* The shim's own writes go straight to the kernel, past the counting. */
static void write_raw(const char* path, int flags, const char* text) {
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path,
                              flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t left = strlen(text);
  while (left > 0) {
    const long n = syscall(SYS_write, fd, text, left);
    if (n <= 0) break;
    text += n;
    left -= (size_t)n;
  }
  syscall(SYS_close, fd);
}

__attribute__((destructor)) static void write_count(void) {
  if (!count_file) return;
  char text[32];
  snprintf(text, sizeof text, "%ld\n", calls);
  write_raw(count_file, O_TRUNC, text);
}

/* What a descriptor names, for the log. */
static void name_of_fd(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
  out[n > 0 ? n : 0] = '\0';
}

/* Called before each file-changing call: 1 when the call must fail (errno
 * is set), 0 when it goes ahead with errno as it was. */
static int counted(const char* call, const char* what, int fd) {
  const int saved_errno = errno;
  ++calls;
  if (log_file) {
    char name[512] = "";
    if (what)
      snprintf(name, sizeof name, "%s", what);
    else
      name_of_fd(fd, name, sizeof name);
    char line[640];
    snprintf(line, sizeof line, "%ld %s %s\n", calls, call, name);
    write_raw(log_file, O_APPEND, line);
  }
  if (calls == kill_at) {
    raise(SIGKILL);
  }
  if (calls == fail_at) {
    errno = fail_errno;
    return 1;
  }
  errno = saved_errno;
  return 0;
}

/* A write to standard output or error, or to a terminal, changes no file. */
static int is_screen(int fd) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) return 1;
  const int saved_errno = errno;
  const int tty = isatty(fd);
  errno = saved_errno;
  return tty;
}

/* The C library's own function of that name, looked up once. */
#define NEXT(name)                                                      \
  ({                                                                    \
    static name##_fn next_##name;                                       \
    if (!next_##name) next_##name = (name##_fn)dlsym(RTLD_NEXT, #name); \
    next_##name;                                                        \
  })

typedef ssize_t (*write_fn)(int, const void*, size_t);
ssize_t write(int fd, const void* buf, size_t n) {
  if (!is_screen(fd) && counted("write", NULL, fd)) return -1;
  return NEXT(write)(fd, buf, n);
}

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (!is_screen(fd) && counted("pwrite", NULL, fd)) return -1;
  return NEXT(pwrite)(fd, buf, n, at);
}

typedef ssize_t (*pwrite64_fn)(int, const void*, size_t, off64_t);
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  if (!is_screen(fd) && counted("pwrite64", NULL, fd)) return -1;
  return NEXT(pwrite64)(fd, buf, n, at);
}

typedef ssize_t (*writev_fn)(int, const struct iovec*, int);
ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (!is_screen(fd) && counted("writev", NULL, fd)) return -1;
  return NEXT(writev)(fd, iov, count);
}

typedef ssize_t (*pwritev_fn)(int, const struct iovec*, int, off_t);
ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
  if (!is_screen(fd) && counted("pwritev", NULL, fd)) return -1;
  return NEXT(pwritev)(fd, iov, count, at);
}

typedef int (*truncate_fn)(const char*, off_t);
int truncate(const char* path, off_t length) {
  if (counted("truncate", path, -1)) return -1;
  return NEXT(truncate)(path, length);
}

typedef int (*ftruncate_fn)(int, off_t);
int ftruncate(int fd, off_t length) {
  if (counted("ftruncate", NULL, fd)) return -1;
  return NEXT(ftruncate)(fd, length);
}

typedef int (*ftruncate64_fn)(int, off64_t);
int ftruncate64(int fd, off64_t length) {
  if (counted("ftruncate64", NULL, fd)) return -1;
  return NEXT(ftruncate64)(fd, length);
}

typedef int (*fallocate_fn)(int, int, off_t, off_t);
int fallocate(int fd, int mode, off_t at, off_t length) {
  if (counted("fallocate", NULL, fd)) return -1;
  return NEXT(fallocate)(fd, mode, at, length);
}

/* posix_fallocate answers with the error number itself. */
typedef int (*posix_fallocate_fn)(int, off_t, off_t);
int posix_fallocate(int fd, off_t at, off_t length) {
  if (counted("posix_fallocate", NULL, fd)) return errno;
  return NEXT(posix_fallocate)(fd, at, length);
}

typedef ssize_t (*copy_file_range_fn)(int, off64_t*, int, off64_t*, size_t,
                                      unsigned);
ssize_t copy_file_range(int from, off64_t* from_at, int to, off64_t* to_at,
                        size_t n, unsigned flags) {
  if (counted("copy_file_range", NULL, to)) return -1;
  return NEXT(copy_file_range)(from, from_at, to, to_at, n, flags);
}

typedef int (*fsync_fn)(int);
int fsync(int fd) {
  if (counted("fsync", NULL, fd)) return -1;
  return NEXT(fsync)(fd);
}

typedef int (*fdatasync_fn)(int);
int fdatasync(int fd) {
  if (counted("fdatasync", NULL, fd)) return -1;
  return NEXT(fdatasync)(fd);
}

typedef int (*unlink_fn)(const char*);
int unlink(const char* path) {
  if (counted("unlink", path, -1)) return -1;
  return NEXT(unlink)(path);
}

typedef int (*unlinkat_fn)(int, const char*, int);
int unlinkat(int dir, const char* path, int flags) {
  if (counted("unlinkat", path, -1)) return -1;
  return NEXT(unlinkat)(dir, path, flags);
}

typedef int (*rename_fn)(const char*, const char*);
int rename(const char* from, const char* to) {
  if (counted("rename", to, -1)) return -1;
  return NEXT(rename)(from, to);
}

typedef int (*renameat_fn)(int, const char*, int, const char*);
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (counted("renameat", to, -1)) return -1;
  return NEXT(renameat)(from_dir, from, to_dir, to);
}

typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);
int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned flags) {
  if (counted("renameat2", to, -1)) return -1;
  return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}

typedef int (*link_fn)(const char*, const char*);
int link(const char* from, const char* to) {
  if (counted("link", to, -1)) return -1;
  return NEXT(link)(from, to);
}

typedef int (*linkat_fn)(int, const char*, int, const char*, int);
int linkat(int from_dir, const char* from, int to_dir, const char* to,
           int flags) {
  if (counted("linkat", to, -1)) return -1;
  return NEXT(linkat)(from_dir, from, to_dir, to, flags);
}

typedef int (*fchown_fn)(int, uid_t, gid_t);
int fchown(int fd, uid_t uid, gid_t gid) {
  if (counted("fchown", NULL, fd)) return -1;
  return NEXT(fchown)(fd, uid, gid);
}

typedef int (*fchmod_fn)(int, mode_t);
int fchmod(int fd, mode_t mode) {
  if (counted("fchmod", NULL, fd)) return -1;
  return NEXT(fchmod)(fd, mode);
}

/* The open calls take a mode only with O_CREAT or O_TMPFILE; those with
 * O_CREAT are counted, by the name they may create. MODE_OF reads the
 * mode argument after `last` in the variadic function it stands in. */
static mode_t mode_arg(int flags, va_list ap) {
  const int needs_mode =
      (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return needs_mode ? (mode_t)va_arg(ap, int) : 0;
}

#define MODE_OF(last, flags)              \
  ({                                      \
    va_list ap;                           \
    va_start(ap, last);                   \
    const mode_t m = mode_arg(flags, ap); \
    va_end(ap);                           \
    m;                                    \
  })

static int creates(int flags, const char* call, const char* path) {
  return (flags & O_CREAT) != 0 && counted(call, path, -1);
}

typedef int (*open_fn)(const char*, int, ...);
int open(const char* path, int flags, ...) {
  const mode_t mode = MODE_OF(flags, flags);
  if (creates(flags, "open", path)) return -1;
  return NEXT(open)(path, flags, mode);
}

typedef int (*open64_fn)(const char*, int, ...);
int open64(const char* path, int flags, ...) {
  const mode_t mode = MODE_OF(flags, flags);
  if (creates(flags, "open64", path)) return -1;
  return NEXT(open64)(path, flags, mode);
}

typedef int (*openat_fn)(int, const char*, int, ...);
int openat(int dir, const char* path, int flags, ...) {
  const mode_t mode = MODE_OF(flags, flags);
  if (creates(flags, "openat", path)) return -1;
  return NEXT(openat)(dir, path, flags, mode);
}

typedef int (*openat64_fn)(int, const char*, int, ...);
int openat64(int dir, const char* path, int flags, ...) {
  const mode_t mode = MODE_OF(flags, flags);
  if (creates(flags, "openat64", path)) return -1;
  return NEXT(openat64)(dir, path, flags, mode);
}
