/* The floor of a first run (Q in a directory with no record): the record
 * created with its defaults, as one operation. The rollback file names the
 * file as one that did not exist and is synced with its directory before
 * the file is created; the file is written and fsync'd (a new file: its
 * size and name with it); the rollback file goes. Linked as tkcfg is, like
 * the usual run's floor, so that the loading of the C++ runtime counts
 * alike. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "floor.h"

static void put16(char *r, int at, int v) {
  r[at] = (char)(v & 0xff);
  r[at + 1] = (char)((v >> 8) & 0xff);
}

int main(void) {
  char rec[FLOOR_RECORD_BYTES];
  memset(rec, 0, sizeof rec);
  put16(rec, 10, 2);     /* old_man_game */
  put16(rec, 14, 4);     /* interest */
  put16(rec, 16, 10000); /* fairy_cost */
  /* each text with its NUL, which the record holds after it */
  memcpy(rec + 20, "C:\\LORD\\", 9);
  memcpy(rec + 288, "C:\\LORD\\VOVIVI\\", 16);
  memcpy(rec + 369, "Silver Ravens", 14);

  const int dir = floor_dir();
  struct floor_rollback rb;
  floor_rb_open(&rb, dir);
  floor_rb_file(&rb, "TKL-CFG.DAT", -1, 0, FLOOR_RECORD_BYTES);
  floor_rb_seal(&rb, dir);
  const int fd = floor_open(dir, "TKL-CFG.DAT", O_RDWR | O_CREAT | O_EXCL);
  floor_pwrite(fd, rec, sizeof rec, 0);
  if (fsync(fd) != 0) floor_fail("fsync TKL-CFG.DAT");
  floor_rb_remove(dir);
  return 0;
}
