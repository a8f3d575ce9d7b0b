/* The floor of `tkcfg remove` on the bench's files: every module entry
 * (its command line and the line after it) out of 3RDPARTY.DAT, found by a
 * search of the whole list, and the record's `added` set to 0, as ONE
 * operation: one rollback file holds the old list from the first removed
 * byte on and the record's changed bytes; then the list is rewritten from
 * there and synced, the record overwritten and synced, and the rollback
 * file removed. */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "floor.h"

#define MAX_ENTRIES 64

int main(void) {
  const int dir = floor_dir();
  char rec[FLOOR_RECORD_BYTES];
  const int record = floor_record_read(dir, rec);
  const int list = floor_open(dir, "3RDPARTY.DAT", O_RDWR);
  const off_t size = floor_size(list);

  off_t begin[MAX_ENTRIES], end[MAX_ENTRIES];
  int entries = 0;
  for (off_t at = 0; at < size;) {
    const off_t found = floor_find_entry(list, at, size);
    if (found < 0) break;
    if (entries == MAX_ENTRIES) {
      errno = E2BIG;
      floor_fail("entries");
    }
    begin[entries] = found;
    end[entries] = at = floor_skip_lines(list, found, 2, size);
    ++entries;
  }
  if (entries == 0) {
    errno = ENOENT;
    floor_fail("no entry in 3RDPARTY.DAT");
  }
  off_t removed = 0;
  for (int i = 0; i < entries; ++i) removed += end[i] - begin[i];

  struct floor_rollback rb;
  floor_rb_open(&rb, dir);
  floor_rb_file(&rb, "3RDPARTY.DAT", size, begin[0], size - removed);
  floor_rb_copy(&rb, list, begin[0], size);
  floor_record_keep(&rb, rec);
  floor_rb_seal(&rb, dir);

  /* Each stretch between two entries moves back over what went. */
  off_t to = begin[0];
  for (int i = 0; i + 1 < entries; ++i)
    to = floor_move(list, to, end[i], begin[i + 1]);
  floor_move_back(list, to, end[entries - 1], size); /* cuts and syncs */
  floor_record_write(record, 0);
  floor_rb_remove(dir);
  return 0;
}
