/* The floor of key A in the menus (keys A, Q), on the bench's files: the
 * main menu; the install as one operation (the module entry appended to
 * 3RDPARTY.DAT after a search of the whole list for it, two lines of news
 * appended to LOGNOW.TXT, the conversation window of BAR.TXT rewritten, one
 * rollback file for the three); the main menu again; at Q the record's
 * `added` saved (an operation of its own) and the farewell. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "floor.h"

#define CHAT_WINDOW 18
#define CHAT_KEPT 14

static const char kNameLine[] = "`2The `$Tamberlyn`2 Tavern\r\n";
static const char kNews[] =
    "`2       The `%Tamberlyn Tavern`2 is `@Open`2 for business!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";
static const char kAnnouncement[] =
    "  `%Old Man:\r\n"
    "  `0I found a new Tavern when I was lost in the woods.\r\n"
    "  `%Old Lady:\r\n"
    "  `0Yea.  I found it too.  The Tamberlyn Tavern.\r\n";

/* An append to a text file: where it goes (over a final Ctrl-Z) and what
 * it writes (a line end first when the last line has none). */
struct append {
  int fd;
  off_t size, at;
  char text[256];
  size_t len;
};

static void plan_append(struct append *a, const char *lines) {
  a->size = floor_size(a->fd);
  a->at = a->size;
  a->len = 0;
  if (a->size > 0) {
    char last[2] = {0, 0};
    const off_t from = a->size >= 2 ? a->size - 2 : 0;
    const size_t n = floor_pread(a->fd, last, (size_t)(a->size - from), from);
    /* the byte the new text follows: before a final Ctrl-Z, if any */
    const char *end = &last[n - 1];
    if (*end == 0x1A) {
      --a->at;
      end = n == 2 ? &last[0] : NULL;
    }
    if (a->at > 0 && end && *end != '\n') {
      a->text[0] = '\r';
      a->text[1] = '\n';
      a->len = 2;
    }
  }
  const size_t n = strlen(lines);
  if (a->len + n > sizeof a->text) {
    errno = ENAMETOOLONG;
    floor_fail("append");
  }
  memcpy(a->text + a->len, lines, n);
  a->len += n;
}

static void keep_append(struct floor_rollback *rb, const char *name,
                        struct append *a) {
  floor_rb_file(rb, name, a->size, a->at, a->at + (off_t)a->len);
  floor_rb_copy(rb, a->fd, a->at, a->size); /* a Ctrl-Z written over */
}

static void do_append(const struct append *a) {
  floor_pwrite(a->fd, a->text, a->len, a->at);
  if (fdatasync(a->fd) != 0) floor_fail("fdatasync");
}

/* The new conversation, made from the last lines of the old one only:
 * found backwards from its end. */
static char chat[FLOOR_PIECE], chat_old[FLOOR_PIECE];

/* The starts of the last lines (at most CHAT_WINDOW + 1), latest first;
 * how many were found. */
static int last_line_starts(int fd, off_t size, off_t starts[]) {
  int count = 0;
  if (size == 0) return 0;
  off_t end = size; /* bytes before `end` not yet searched */
  char last;
  floor_pread(fd, &last, 1, size - 1);
  if (last == '\n') --end; /* the final line end starts no line */
  while (end > 0 && count < CHAT_WINDOW + 1) {
    const off_t from = end > FLOOR_PIECE ? end - FLOOR_PIECE : 0;
    const size_t n = floor_pread(fd, floor_piece, (size_t)(end - from), from);
    const char *p = floor_piece + n;
    while (count < CHAT_WINDOW + 1) {
      const char *lf = memrchr(floor_piece, '\n', (size_t)(p - floor_piece));
      if (!lf) break;
      starts[count++] = from + (lf - floor_piece) + 1;
      p = lf;
    }
    end = from + (p - floor_piece);
    if (from == 0 && count < CHAT_WINDOW + 1) {
      if (count == 0 || starts[count - 1] != 0) starts[count++] = 0;
      break;
    }
    if (p == floor_piece + n) end = from; /* no line end in this piece */
  }
  return count;
}

/* The refreshed conversation into `chat`: lines 5 to 18 of a window of
 * eighteen (the last fourteen of a longer talk), then the announcement. */
static size_t refreshed(int fd, off_t size) {
  off_t starts[CHAT_WINDOW + 2];
  const int found = last_line_starts(fd, size, starts);
  /* found lines, latest first; more than the window: the talk is longer */
  int first, lines;
  if (found > CHAT_WINDOW) {
    first = CHAT_KEPT - 1; /* index of the oldest kept line */
    lines = CHAT_KEPT;
  } else {
    first = found - 1 - (CHAT_WINDOW - CHAT_KEPT);
    lines = first + 1 > 0 ? first + 1 : 0;
  }
  size_t len = 0;
  for (int i = first; i > first - lines; --i) {
    const off_t s = starts[i], e = i > 0 ? starts[i - 1] : size;
    size_t n = (size_t)(e - s);
    if (len + n + 2 + sizeof kAnnouncement > sizeof chat) {
      errno = EFBIG;
      floor_fail("BAR.TXT");
    }
    floor_pread(fd, chat + len, n, s);
    while (n > 0 && (chat[len + n - 1] == '\n' || chat[len + n - 1] == '\r'))
      --n;
    len += n;
    chat[len++] = '\r';
    chat[len++] = '\n';
  }
  for (int i = lines; i < CHAT_KEPT; ++i) {
    chat[len++] = '\r';
    chat[len++] = '\n';
  }
  memcpy(chat + len, kAnnouncement, sizeof kAnnouncement - 1);
  return len + sizeof kAnnouncement - 1;
}

int main(void) {
  char screen[2048];
  floor_puts(kMainMenu);
  if (floor_key() != 'A') floor_fail("key A");
  const int dir = floor_dir();
  char rec[FLOOR_RECORD_BYTES];
  const int record = floor_record_read(dir, rec);

  struct append list, news;
  list.fd = floor_open(dir, "3RDPARTY.DAT", O_RDWR);
  if (floor_find_entry(list.fd, 0, floor_size(list.fd)) >= 0) {
    errno = EEXIST;
    floor_fail("the entry is listed");
  }
  char entry[200];
  snprintf(entry, sizeof entry, "%.80sVOVIVI.EXE *\r\n%s", rec + 20, kNameLine);
  plan_append(&list, entry);
  news.fd = floor_open(dir, "LOGNOW.TXT", O_RDWR);
  plan_append(&news, kNews);

  const int bar = floor_open(dir, "BAR.TXT", O_RDWR);
  const off_t bar_size = floor_size(bar);
  const size_t chat_len = refreshed(bar, bar_size);
  const size_t head = floor_pread(bar, chat_old, chat_len, 0);
  size_t first = 0;
  while (first < head && chat[first] == chat_old[first]) ++first;

  struct floor_rollback rb;
  floor_rb_open(&rb, dir);
  keep_append(&rb, "3RDPARTY.DAT", &list);
  keep_append(&rb, "LOGNOW.TXT", &news);
  floor_rb_file(&rb, "BAR.TXT", bar_size, (int64_t)first, (int64_t)chat_len);
  floor_rb_copy(&rb, bar, (off_t)first, bar_size);
  floor_rb_seal(&rb, dir);

  do_append(&list);
  do_append(&news);
  floor_pwrite(bar, chat + first, chat_len - first, (off_t)first);
  if (bar_size > (off_t)chat_len && ftruncate(bar, (off_t)chat_len) != 0)
    floor_fail("ftruncate BAR.TXT");
  if (fdatasync(bar) != 0) floor_fail("fdatasync BAR.TXT");
  floor_rb_remove(dir);

  floor_out(screen,
            (size_t)snprintf(screen, sizeof screen, "A\r\n%s", kMainMenu));
  if (floor_key() != 'Q') floor_fail("key Q");
  floor_save_added(dir, record, rec, 1);
  floor_out(screen,
            (size_t)snprintf(screen, sizeof screen, "Q\r\n%s", kFarewell));
  return 0;
}
