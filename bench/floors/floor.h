/* What the floor programs share: the least a job of tkcfg's must do to be
 * durable, written out by hand. Each floor does one job of the bench on the
 * bench's own files (short CR LF lines, the record the bench writes) and
 * nothing a program needs beyond that: no settling at start, no checksums,
 * no checks that another program changed a file meanwhile. Every failure
 * ends the run with status 1, so that the bench never times a floor that
 * did less than its job.
 *
 * The design each floor follows, one operation at a time:
 *  1. ONE rollback file for the operation ("tkcfg.rollback"), created only
 *     once the files it names have been read: for each file its old
 *     length, where the change begins, the new length, and the old bytes
 *     from there to the old end; written, fsync'd once, its directory
 *     fsync'd once;
 *  2. each changed file written and fdatasync'd once (a new file fsync'd);
 *  3. the rollback file removed, with no sync after: a start that finds it
 *     beside files that are exactly new removes it silently. */
#ifndef TKCFG_BENCH_FLOORS_FLOOR_H_
#define TKCFG_BENCH_FLOORS_FLOOR_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* Every file is read and copied in pieces of this size. */
enum { FLOOR_PIECE = 262144 }; /* 256 KiB */

#define FLOOR_RECORD_BYTES 423
#define FLOOR_ADDED_AT 6 /* the record's `added`, 16 bits little-endian */

/* One piece's room; the floors never hold more of a big file. */
extern char floor_piece[FLOOR_PIECE];

extern const char kMainMenu[]; /* up to the prompt, its trailing blank */
extern const char kFarewell[];

/* Ends the run: what failed, and errno's reason. */
void floor_fail(const char *what) __attribute__((noreturn));

/* write(2) and pread(2) that do all or fail. */
void floor_write(int fd, const void *buf, size_t n);
void floor_pwrite(int fd, const void *buf, size_t n, off_t at);
/* At most n bytes at `at`, fewer only at the end. */
size_t floor_pread(int fd, void *buf, size_t n, off_t at);

/* Screens: standard output, one write(2) each. */
void floor_out(const char *s, size_t n);
void floor_puts(const char *s);
/* One key from standard input, one byte a read, as tkcfg reads them; -1
 * at the end of input. */
int floor_key(void);

/* The directory the files are in (the current one), and a file in it
 * opened and locked (fcntl, the whole file) as tkcfg locks it. */
int floor_dir(void);
int floor_open(int dir, const char *name, int flags);
off_t floor_size(int fd);

/* Where a word ending in VOVIVI.EXE (any case) followed by a blank or a
 * line end starts its line in the file, searched from `from` in pieces:
 * the offset of that line's first byte, or -1 when there is none. */
off_t floor_find_entry(int fd, off_t from, off_t size);
/* Where the line `lines` lines after the one starting at `at` starts (the
 * file's size when there are fewer). */
off_t floor_skip_lines(int fd, off_t at, long lines, off_t size);

/* The rollback file of one operation. */
struct floor_rollback {
  int fd;
  off_t at;
};
void floor_rb_open(struct floor_rollback *rb, int dir);
/* A file's record: its name, old length, first change and new length
 * (old_length -1: the file did not exist). */
void floor_rb_file(struct floor_rollback *rb, const char *name,
                   int64_t old_length, int64_t first, int64_t new_length);
void floor_rb_bytes(struct floor_rollback *rb, const void *buf, size_t n);
/* The old bytes of `fd` from `from` to `to`, copied in pieces. */
void floor_rb_copy(struct floor_rollback *rb, int fd, off_t from, off_t to);
/* Synced with its directory: the change may begin. */
void floor_rb_seal(struct floor_rollback *rb, int dir);
/* The change stands: the rollback file goes, with no sync. */
void floor_rb_remove(int dir);

/* Moves the bytes of [from, stop) back to `to` (to < from) in pieces;
 * where they end now. */
off_t floor_move(int fd, off_t to, off_t from, off_t stop);
/* The same for [from, size), then the file cut to its new end and
 * fdatasync'd. */
void floor_move_back(int fd, off_t to, off_t from, off_t size);

/* The record (TKL-CFG.DAT) opened and locked, its bytes read into `rec`;
 * its descriptor. */
int floor_record_read(int dir, char rec[FLOOR_RECORD_BYTES]);
/* The record's `added` set to `value` within an operation: its old bytes
 * (the changed range only: the length stays) go to `rb`, and once the
 * caller has sealed `rb`, floor_record_write writes and syncs them. */
void floor_record_keep(struct floor_rollback *rb,
                       const char rec[FLOOR_RECORD_BYTES]);
void floor_record_write(int fd, int value);
/* The same as an operation of its own (the save at Quit), on the record
 * read at start; nothing when `added` is `value` already. */
void floor_save_added(int dir, int fd, const char rec[FLOOR_RECORD_BYTES],
                      int value);

#endif /* TKCFG_BENCH_FLOORS_FLOOR_H_ */
