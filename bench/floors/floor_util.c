/*
 * Reads, searches and rewrites files in place, with the old bytes first put in a rollback file. An
 * operation opens the rollback file, adds a header and the old bytes for each file, and seals it;
 * only then are the files changed and synced, and the rollback file removed last. Failures end the
 * process through floor_fail, so callers get no error codes. The search, skip, copy and move loops
 * share the one buffer floor_piece, so its contents do not outlast the next such call.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor.h"

char floor_piece[FLOOR_PIECE];

static const char kRollbackName[] = "tkcfg.rollback";

void floor_fail(const char *what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

void floor_write(int fd, const void *buf, size_t n) {
  const char *p = buf;
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    /* A write of zero bytes counts as a failure too, so the loop cannot spin without progress. */
    if (w <= 0) floor_fail("write");
    p += w;
    n -= (size_t)w;
  }
}

void floor_pwrite(int fd, const void *buf, size_t n, off_t at) {
  const char *p = buf;
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) floor_fail("pwrite");
    p += w;
    at += w;
    n -= (size_t)w;
  }
}

size_t floor_pread(int fd, void *buf, size_t n, off_t at) {
  char *p = buf;
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, p + got, n - got, at + (off_t)got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) floor_fail("pread");
    /* The end of the file is no failure here: callers that need the full count compare it
       themselves. */
    if (r == 0) break;
    got += (size_t)r;
  }
  return got;
}

void floor_out(const char *s, size_t n) { floor_write(1, s, n); }

void floor_puts(const char *s) { floor_out(s, strlen(s)); }

int floor_key(void) {
  /* Unsigned, so that a byte of 0x80 or more is not mistaken for the -1 below, which stands for a
     read error as well as the end of input. */
  unsigned char c;
  for (;;) {
    const ssize_t r = read(0, &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

int floor_dir(void) {
  const int d = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) floor_fail("open .");
  return d;
}

int floor_open(int dir, const char *name, int flags) {
  /* The mode matters only when flags hold O_CREAT. */
  const int fd = openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) floor_fail(name);
  /* Zeroed for two reasons: l_start and l_len of 0 cover the whole file however it grows, and an
     OFD lock needs l_pid to be 0. */
  struct flock l;
  memset(&l, 0, sizeof l);
  l.l_type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  l.l_whence = SEEK_SET;
  /* Waits for a conflicting lock to go. The lock belongs to the open file description, so it holds
     until the last descriptor for that is closed. */
  while (fcntl(fd, F_OFD_SETLKW, &l) != 0)
    if (errno != EINTR) floor_fail("lock");
  return fd;
}

off_t floor_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) floor_fail("fstat");
  return st.st_size;
}

/* Whether the bytes before the dot at p (within [begin, end)) end a word in
 * VOVIVI.EXE, any case: six letters before it, three after, then a blank
 * or a line end. */
static int names_module(const char *begin, const char *end, const char *p) {
  static const char kName[] = "vovivi.exe";
  /* Keeps p[-6] to p[3] inside the piece. What comes before the six letters is not looked at, so a
     path in front of the name still matches. */
  if (p - begin < 6 || end - p < 4) return 0;
  for (int i = 0; i < 10; ++i) {
    char c = p[i - 6];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != kName[i]) return 0;
  }
  /* The end of the bytes counts as a word's end; the caller lets that happen only in the file's
     last piece. */
  return p + 4 == end || p[4] == ' ' || p[4] == '\t' || p[4] == '\r' ||
         p[4] == '\n';
}

off_t floor_find_entry(int fd, off_t from, off_t size) {
  /* Pieces overlap by the name's length, so that a name across a piece's
   * end is found in the next; the line start is found backwards from the
   * name. */
  const size_t overlap = 16;
  for (off_t at = from; at < size;) {
    const size_t n = floor_pread(fd, floor_piece, FLOOR_PIECE, at);
    if (n == 0) break;
    const char *end = floor_piece + n;
    const int last = at + (off_t)n >= size;
    for (const char *p = floor_piece;
         (p = memchr(p, '.', (size_t)(end - p))) != NULL; ++p) {
      /* The byte after the name is needed as well. A dot put off here lies at offset 12 or later
         of the next piece, which begins 16 bytes before this end, so its six letters are there
         too. */
      if (!last && end - p < 5) break; /* seen again in the next piece */
      if (!names_module(floor_piece, end, p)) continue;
      const char *line = p;
      while (line > floor_piece && line[-1] != '\n') --line;
      if (line == floor_piece && at > from) {
        /* The line starts before this piece: look back for its start. */
        off_t back = at;
        while (back > 0) {
          char c;
          floor_pread(fd, &c, 1, back - 1);
          if (c == '\n') break;
          --back;
        }
        return back;
      }
      return at + (line - floor_piece);
    }
    if (last) break;
    /* Stepping by all of n when the piece is no longer than the overlap keeps the loop moving
       forward. */
    at += (off_t)(n > overlap ? n - overlap : n);
  }
  return -1;
}

off_t floor_skip_lines(int fd, off_t at, long lines, off_t size) {
  while (lines > 0 && at < size) {
    const size_t n = floor_pread(fd, floor_piece, FLOOR_PIECE, at);
    if (n == 0) break;
    const char *p = floor_piece, *end = floor_piece + n;
    for (; lines > 0; --lines) {
      const char *lf = memchr(p, '\n', (size_t)(end - p));
      if (!lf) break;
      p = lf + 1;
    }
    /* Goes on from just after the last line end found, so a line cut by the piece's end is read
       again whole. Skipping 2 lines in "ab\r\ncd\r\nef" moves 8 bytes. */
    at += p - floor_piece;
    if (lines > 0 && p == floor_piece) at += (off_t)n; /* a long line */
  }
  return at < size ? at : size;
}

void floor_rb_open(struct floor_rollback *rb, int dir) {
  /* O_EXCL makes a rollback file left by an earlier run end this one instead of being overwritten. */
  rb->fd = openat(dir, kRollbackName,
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (rb->fd < 0) floor_fail(kRollbackName);
  rb->at = 0;
}

void floor_rb_file(struct floor_rollback *rb, const char *name,
                   int64_t old_length, int64_t first, int64_t new_length) {
  struct {
    char name[16];
    int64_t old_length, first, new_length;
  } h;
  /* Clears the name's tail, so that it ends in a NUL and no stray stack bytes reach the file. */
  memset(&h, 0, sizeof h);
  strncpy(h.name, name, sizeof h.name - 1);
  h.old_length = old_length;
  h.first = first;
  h.new_length = new_length;
  floor_rb_bytes(rb, &h, sizeof h);
}

void floor_rb_bytes(struct floor_rollback *rb, const void *buf, size_t n) {
  floor_pwrite(rb->fd, buf, n, rb->at);
  rb->at += (off_t)n;
}

void floor_rb_copy(struct floor_rollback *rb, int fd, off_t from, off_t to) {
  while (from < to) {
    const size_t want =
        to - from < FLOOR_PIECE ? (size_t)(to - from) : FLOOR_PIECE;
    const size_t n = floor_pread(fd, floor_piece, want, from);
    /* The header already states the old length, so fewer bytes than that cannot be accepted. */
    if (n != want) floor_fail("short read");
    floor_rb_bytes(rb, floor_piece, n);
    from += (off_t)n;
  }
}

void floor_rb_seal(struct floor_rollback *rb, int dir) {
  /* The file's contents and then its name in the directory must be durable before any listed file
     changes; otherwise a crash could leave a changed file with no old bytes to restore. */
  if (fsync(rb->fd) != 0) floor_fail("fsync rollback");
  if (fsync(dir) != 0) floor_fail("fsync directory");
  if (close(rb->fd) != 0) floor_fail("close rollback");
  rb->fd = -1;
}

void floor_rb_remove(int dir) {
  if (unlinkat(dir, kRollbackName, 0) != 0) floor_fail("unlink rollback");
}

off_t floor_move(int fd, off_t to, off_t from, off_t stop) {
  while (from < stop) {
    const size_t want =
        stop - from < FLOOR_PIECE ? (size_t)(stop - from) : FLOOR_PIECE;
    const size_t n = floor_pread(fd, floor_piece, want, from);
    if (n != want) floor_fail("short read");
    /* With to below from, this write ends before from + n, so it covers only bytes already read. A
       move to a higher offset would destroy bytes still to be copied. */
    floor_pwrite(fd, floor_piece, n, to);
    from += (off_t)n;
    to += (off_t)n;
  }
  return to;
}

void floor_move_back(int fd, off_t to, off_t from, off_t size) {
  to = floor_move(fd, to, from, size);
  /* The cut comes after the move, since the tail is read from beyond the new end. */
  if (ftruncate(fd, to) != 0) floor_fail("ftruncate");
  if (fdatasync(fd) != 0) floor_fail("fdatasync");
}

int floor_record_read(int dir, char rec[FLOOR_RECORD_BYTES]) {
  const int fd = floor_open(dir, "TKL-CFG.DAT", O_RDWR);
  if (floor_pread(fd, rec, FLOOR_RECORD_BYTES, 0) != FLOOR_RECORD_BYTES) {
    /* A short read sets no errno, so one is given for the message. */
    errno = EINVAL;
    floor_fail("TKL-CFG.DAT");
  }
  return fd;
}

void floor_record_keep(struct floor_rollback *rb,
                       const char rec[FLOOR_RECORD_BYTES]) {
  floor_rb_file(rb, "TKL-CFG.DAT", FLOOR_RECORD_BYTES, FLOOR_ADDED_AT,
                FLOOR_RECORD_BYTES);
  floor_rb_bytes(rb, rec + FLOOR_ADDED_AT, 2);
}

void floor_record_write(int fd, int value) {
  const unsigned char added[2] = {(unsigned char)(value & 0xff),
                                  (unsigned char)((value >> 8) & 0xff)};
  floor_pwrite(fd, added, sizeof added, FLOOR_ADDED_AT);
  if (fdatasync(fd) != 0) floor_fail("fdatasync TKL-CFG.DAT");
}

void floor_save_added(int dir, int fd, const char rec[FLOOR_RECORD_BYTES],
                      int value) {
  /* The casts stop a byte of 0x80 or more from being sign-extended. Bytes 0x34 0x12 give 0x1234,
     which is 4660. */
  const int old = (unsigned char)rec[FLOOR_ADDED_AT] |
                  (unsigned char)rec[FLOOR_ADDED_AT + 1] << 8;
  if (old == value) return;
  struct floor_rollback rb;
  floor_rb_open(&rb, dir);
  floor_record_keep(&rb, rec);
  floor_rb_seal(&rb, dir);
  floor_record_write(fd, value);
  floor_rb_remove(dir);
}
