/* The floor of key U in the menus, on the bench's files: the main menu; the
 * module list listed whole, twenty numbered lines to a screen, each screen
 * one write and a pause for a key (as tkcfg shows them, colour codes made
 * into the same escape sequences); the line number read a key at a time;
 * that line and the next taken out of 3RDPARTY.DAT as one operation (its
 * rollback file holds the old list from the first removed byte on); the
 * main menu again, and the farewell at Q. The record is not written: U
 * leaves `added` 0, as the bench's record has it. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor.h"

#define LISTED 20

static const char *const kColours[16] = {
    "\033[1;32m", "\033[0;34m", "\033[0;32m", "\033[0;36m",
    "\033[0;31m", "\033[0;35m", "\033[0;33m", "\033[0;37m",
    "\033[1;30m", "\033[1;34m", "",           "\033[1;36m",
    "\033[1;31m", "\033[1;35m", "\033[1;33m", "\033[1;37m",
};

/* The colour of a code character: the digits 0 to 9, then ! @ # $ % for
 * 11 to 15 (10 has none); -1 for any other character. */
static int colour_number(char c) {
  static const char kHigh[] = "!@#$%";
  if (c >= '0' && c <= '9') return c - '0';
  const char *high = c ? strchr(kHigh, c) : NULL;
  return high ? 11 + (int)(high - kHigh) : -1;
}

/* The screen being made: written whole at each pause, and whenever it
 * fills (a line longer than the screen's room is written as it goes). */
static char screen[64 * 1024];
static size_t held;
static int pending; /* a backtick seen, its code character awaited */

static void flush_screen(void) {
  floor_out(screen, held);
  held = 0;
}

static void put_slow(const char *s, size_t n) {
  while (n > 0) {
    if (held == sizeof screen) flush_screen();
    const size_t room = sizeof screen - held;
    const size_t k = n < room ? n : room;
    memcpy(screen + held, s, k);
    held += k;
    s += k;
    n -= k;
  }
}

/* Most pieces are short and fit: one copy. */
static inline void put(const char *s, size_t n) {
  if (n <= sizeof screen - held) {
    memcpy(screen + held, s, n);
    held += n;
  } else {
    put_slow(s, n);
  }
}

static void put_str(const char *s) { put(s, strlen(s)); }

/* A colour's sequence: all but number 10 are seven bytes. */
static inline void put_colour(int c) {
  if (c != 10) put(kColours[c], 7);
}

/* Text with colour codes: a backtick and the character after it become
 * that colour's sequence. */
static void put_coded(const char *s, size_t n) {
  const char *end = s + n;
  while (s < end) {
    if (pending) {
      pending = 0;
      const int c = colour_number(*s++);
      if (c >= 0) put_colour(c);
      continue;
    }
    const char *tick = memchr(s, '`', (size_t)(end - s));
    const char *stop = tick ? tick : end;
    put(s, (size_t)(stop - s));
    s = stop;
    if (tick) {
      pending = 1;
      ++s;
    }
  }
}

/* "N ." in the number's colour, left-aligned in two columns, then the
 * text's colour and a blank. Made here, not by printf, as a long list has
 * millions of them. */
static void put_prefix(long n, int text_colour) {
  char digits[24], *p = digits + sizeof digits;
  *--p = '.';
  if (n < 10) *--p = ' ';
  do {
    *--p = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  put_colour(13);
  put(p, (size_t)(digits + sizeof digits - p));
  put_colour(text_colour);
}

static const char kPause[] = "\033[0;32m<MoRE>";
static const char kErase[] = "\b \b\b \b\b \b\b \b\b \b\b \b";

static void pause_screen(void) {
  put_str(kPause);
  flush_screen();
  if (floor_key() < 0) floor_fail("key at a pause");
  put_str(kErase);
}

/* Where every twentieth line starts, so that the line the operator names
 * is found without reading the list again. */
static off_t *screens;
static size_t screen_count, screen_room;

static void note_screen(off_t at) {
  if (screen_count == screen_room) {
    screen_room = screen_room ? 2 * screen_room : 1024;
    screens = realloc(screens, screen_room * sizeof *screens);
    if (!screens) floor_fail("realloc");
  }
  screens[screen_count++] = at;
}

/* Lists the file; the number of lines. */
static long list_all(int fd, off_t size) {
  long line = 0;     /* lines begun */
  int open_line = 0; /* a line's text is being put */
  for (off_t at = 0; at < size;) {
    const size_t n = floor_pread(fd, floor_piece, FLOOR_PIECE, at);
    if (n == 0) break;
    const char *p = floor_piece, *end = floor_piece + n;
    while (p < end) {
      if (!open_line) {
        /* a pause comes before a line that follows a full screen */
        if (line > 0 && line % LISTED == 0) pause_screen();
        ++line;
        if ((line - 1) % LISTED == 0) note_screen(at + (p - floor_piece));
        put_prefix(line, 3);
        put(" ", 1);
        open_line = 1;
      }
      const char *lf = memchr(p, '\n', (size_t)(end - p));
      const char *stop = lf ? lf + 1 : end;
      put_coded(p, (size_t)(stop - p));
      p = stop;
      if (lf) open_line = 0;
    }
    at += (off_t)n;
  }
  if (open_line) put_coded("\r\n", 2);
  for (long i = line + 1; i <= LISTED; ++i) {
    put_prefix(i, 5);
    put_coded(" Blank Line `4=-\r\n", strlen(" Blank Line `4=-\r\n"));
  }
  return line;
}

/* A main-menu key: only A, C, G, L, Q and U count (in either case); it is
 * echoed with its line end. */
static int menu_key(void) {
  for (;;) {
    int c = floor_key();
    if (c < 0) floor_fail("menu key");
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (strchr("ACGLQU", c) && c != 0) {
      const char echo[3] = {(char)c, '\r', '\n'};
      put(echo, 3);
      return c;
    }
  }
}

int main(void) {
  floor_puts(kMainMenu);
  if (menu_key() != 'U') floor_fail("key U");
  const int dir = floor_dir();
  const int list = open("3RDPARTY.DAT", O_RDONLY | O_CLOEXEC);
  if (list < 0) floor_fail("3RDPARTY.DAT");
  const off_t size = floor_size(list);
  const long lines = list_all(list, size);
  const long slots = lines > LISTED ? lines : LISTED;

  put_str("Which Line # is VOVIVI.EXE on? \r\n");
  put_colour(5);
  put_str(" : ");
  put_colour(14);
  flush_screen();
  const int width =
      snprintf(NULL, 0, "%ld", slots) > 2 ? snprintf(NULL, 0, "%ld", slots) : 2;
  char typed[24];
  int got = 0;
  for (int c; (c = floor_key()) != '\r';) {
    if (c < 0) floor_fail("line number");
    if (got < width && c >= ' ') {
      typed[got++] = (char)c;
      const char echo = (char)c;
      floor_out(&echo, 1);
    }
  }
  typed[got] = 0;
  const long n = strtol(typed, NULL, 10);

  if (n >= 1 && n < slots && n <= lines) {
    const int fd = floor_open(dir, "3RDPARTY.DAT", O_RDWR);
    const size_t page = (size_t)(n - 1) / LISTED;
    const off_t from =
        floor_skip_lines(fd, screens[page], (n - 1) % LISTED, size);
    const off_t to = floor_skip_lines(fd, from, 2, size);
    struct floor_rollback rb;
    floor_rb_open(&rb, dir);
    floor_rb_file(&rb, "3RDPARTY.DAT", size, from, size - (to - from));
    floor_rb_copy(&rb, fd, from, size);
    floor_rb_seal(&rb, dir);
    floor_move_back(fd, from, to, size);
    floor_rb_remove(dir);
  }

  put("\r\n", 2);
  put_str(kMainMenu);
  flush_screen();
  while (menu_key() != 'Q') {
    put_str(kMainMenu);
    flush_screen();
  }
  put_str(kFarewell);
  flush_screen();
  return 0;
}
