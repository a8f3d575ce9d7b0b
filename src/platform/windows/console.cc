#include "platform/windows/console.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_kit/console_attributes.h"
#include "platform/console_kit/key_event.h"
#include "platform/windows/error.h"
#include "util/cp437.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tkcfg {

// ===========================================================================
// Console modes
//
// What the console was set to before the program changed it, and putting it
// back. The console control handler runs on a thread of its own, so the
// state is process-wide and the restore is guarded to run once per change.
// ===========================================================================
namespace {

HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;
DWORD g_in_mode = 0;
DWORD g_out_mode = 0;
volatile LONG g_in_changed = 0;
volatile LONG g_out_changed = 0;
// The console's own colours, for a break that ends the program from the
// control handler's thread: set while the program may colour the console.
volatile LONG g_colours_to_reset = 0;
HANDLE g_screen = INVALID_HANDLE_VALUE;
bool g_screen_vt = false;
WORD g_plain_attributes = 0x07;

WinConsole* g_active = nullptr;  // for the flush at exit()

void put_console_back() {
  if (InterlockedExchange(&g_in_changed, 0)) SetConsoleMode(g_in, g_in_mode);
  if (InterlockedExchange(&g_out_changed, 0)) {
    SetConsoleMode(g_out, g_out_mode);
  }
}

// Keys as a DOS program expects them: each at once, no echo, Ctrl-C as a
// key rather than a break, no mouse or window events, and key events rather
// than the escape sequences of virtual-terminal input.
bool enter_raw_input(HANDLE in) {
  if (!GetConsoleMode(in, &g_in_mode)) return false;
  g_in = in;
  const DWORD raw =
      (g_in_mode | ENABLE_EXTENDED_FLAGS) &
      ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                          ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                          ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  InterlockedExchange(&g_in_changed, 1);
  if (!SetConsoleMode(in, raw)) {
    InterlockedExchange(&g_in_changed, 0);
    return false;
  }
  return true;
}

// Turns on virtual-terminal processing; false on a console without it.
bool enter_vt_output(HANDLE out) {
  if (!GetConsoleMode(out, &g_out_mode)) return false;
  g_out = out;
  if (g_out_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  InterlockedExchange(&g_out_changed, 1);
  if (!SetConsoleMode(out, g_out_mode | ENABLE_PROCESSED_OUTPUT |
                               ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    InterlockedExchange(&g_out_changed, 0);
    return false;
  }
  return true;
}

void flush_at_exit() {
  if (g_active != nullptr) g_active->leave_screen();
  put_console_back();
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && h != nullptr &&
         GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

int64_t counter_now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

int64_t counter_frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return f.QuadPart;
}

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

std::wstring cp437_to_wide(std::string_view bytes) {
  std::wstring w;
  w.reserve(bytes.size());
  for (char c : bytes) {
    // Every CP437 glyph lies in the Basic Multilingual Plane: one UTF-16
    // unit each.
    w.push_back(
        static_cast<wchar_t>(cp437_to_unicode(static_cast<unsigned char>(c))));
  }
  return w;
}

// Writes all of it unless the device fails; output that cannot be
// delivered is dropped rather than retried forever.
bool write_handle(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk =
        size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool write_wide(HANDLE h, const std::wstring& w) {
  const wchar_t* p = w.data();
  size_t left = w.size();
  while (left > 0) {
    const DWORD chunk = left > 32768 ? 32768 : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0) return false;
    p += done;
    left -= done;
  }
  return true;
}

}  // namespace

void WinConsole::restore_console() {
  if (InterlockedExchange(&g_colours_to_reset, 0)) {
    if (g_screen_vt) {
      DWORD done = 0;
      WriteConsoleW(g_screen, L"\x1b[0m", 4, &done, nullptr);
    } else {
      SetConsoleTextAttribute(g_screen, g_plain_attributes);
    }
  }
  put_console_back();
}

bool WinConsole::ctrl_c_event_as_key() {
  if (InterlockedCompareExchange(&g_in_changed, 0, 0) == 0) return false;
  INPUT_RECORD r;
  std::memset(&r, 0, sizeof r);
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = TRUE;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = 'C';
  r.Event.KeyEvent.wVirtualScanCode = 0x2E;
  r.Event.KeyEvent.uChar.UnicodeChar = 0x03;
  r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
  DWORD written = 0;
  WriteConsoleInputW(g_in, &r, 1, &written);
  return true;
}

void WinConsole::exit_as_interrupted() {
  if (g_active != nullptr) g_active->leave_screen();
  put_console_back();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// ===========================================================================
// The console
// ===========================================================================

WinConsole::WinConsole()
    : out_([this](std::string_view bytes, std::string* why) {
        return deliver(bytes, why);
      }) {
  stdin_ = GetStdHandle(STD_INPUT_HANDLE);
  stdout_ = GetStdHandle(STD_OUTPUT_HANDLE);
  in_console_ = is_console(stdin_) && enter_raw_input(stdin_);
  out_console_ = is_console(stdout_);
  out_.set_to_screen(out_console_);
  if (out_console_) {
    vt_ = enter_vt_output(stdout_);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(stdout_, &info)) {
      plain_attributes_ = info.wAttributes;
    }
    // https://no-color.org: set and not empty.
    const char* no_color = std::getenv("NO_COLOR");
    const bool colours = no_color == nullptr || *no_color == '\0';
    colours_ = ColourFilter(!colours);
    g_screen = stdout_;
    g_screen_vt = vt_;
    g_plain_attributes = plain_attributes_;
    InterlockedExchange(&g_colours_to_reset, colours ? 1 : 0);
  }
  timer_ = CreateWaitableTimerExW(nullptr, nullptr,
                                  CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  if (timer_ == nullptr) {
    // Before Windows 10 1803 there is only the ordinary timer.
    timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }
  g_active = this;
  static bool hooked = false;
  if (!hooked) hooked = std::atexit(flush_at_exit) == 0;
}

WinConsole::~WinConsole() {
  leave_screen();
  InterlockedExchange(&g_colours_to_reset, 0);
  put_console_back();
  if (conout_ != INVALID_HANDLE_VALUE) CloseHandle(conout_);
  if (timer_ != nullptr) CloseHandle(timer_);
  if (g_active == this) g_active = nullptr;
}

void WinConsole::write(std::string_view bytes) { out_.append(bytes); }

void WinConsole::set_colour(Colour c) {
  if (!out_console_ || vt_) {
    if (!out_console_ || colours_.change(c == Colour::kDefault))
      out_.append(ansi_colour(c));
    return;
  }
  if (!colours_.change(c == Colour::kDefault)) return;
  // Without virtual-terminal processing a colour is the console's
  // attribute for what is written after it: what is held goes out first,
  // in the one before.
  out_.flush();
  SetConsoleTextAttribute(
      stdout_, colour_attributes(static_cast<uint8_t>(c), plain_attributes_));
}

void WinConsole::leave_screen() {
  if (out_console_ && !colours_.at_default()) set_colour(Colour::kDefault);
  flush();
}

// The console takes text as UTF-16, so a control byte of the files can be
// given as its glyph; what is held before it goes out first, so that the
// colours it sets are in place.
void WinConsole::write_text(std::string_view bytes) {
  if (!out_console_) {
    write(bytes);
    return;
  }
  out_.flush_then(bytes, [this](std::string_view text, std::string* why) {
    std::wstring w;
    w.reserve(text.size());
    for (char c : text)
      w.push_back(
          static_cast<wchar_t>(cp437_glyph(static_cast<unsigned char>(c))));
    if (write_wide(stdout_, w)) return true;
    *why = windows_error_text(GetLastError());
    return false;
  });
}

bool WinConsole::deliver(std::string_view bytes, std::string* why) {
  const bool ok = out_console_
                      ? write_wide(stdout_, cp437_to_wide(bytes))
                      : write_handle(stdout_, bytes.data(), bytes.size());
  if (!ok) *why = windows_error_text(GetLastError());
  return ok;
}

void WinConsole::flush() { out_.flush(); }

bool WinConsole::output_failed(std::string* why) const {
  return out_.failed(why);
}

// Without virtual-terminal processing: blank the whole buffer in the
// current colours and home the cursor, as cls does.
void WinConsole::clear_console(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  const DWORD cells =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD done;
  FillConsoleOutputCharacterW(h, L' ', cells, home, &done);
  FillConsoleOutputAttribute(h, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(h, home);
}

void WinConsole::clrscr() {
  if (out_console_) {
    if (vt_) {
      write(kClearScreen);
    } else {
      flush();
      clear_console(stdout_);
    }
    return;
  }
  // The operator still watches the console while output goes to a file;
  // the file itself gets no control sequences.
  if (!conout_tried_) {
    conout_tried_ = true;
    conout_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  }
  if (conout_ == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (GetConsoleMode(conout_, &mode) &&
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    write_wide(conout_, cp437_to_wide(kClearScreen));
  } else {
    clear_console(conout_);
  }
}

// Delays that follow one another with no key read between them (the typed
// example's) are timed from where the previous one was due to end, so the
// time each wake-up runs late does not add up over a long value.
void WinConsole::delay(int ms) {
  flush();
  if (ms <= 0) return;
  static const int64_t frequency = counter_frequency();
  const int64_t start = delay_chain_ ? last_due_ : counter_now();
  const int64_t due = start + static_cast<int64_t>(ms) * frequency / 1000;
  for (;;) {
    const int64_t left = due - counter_now();
    if (left <= 0) break;
    // Relative due times are negative, in 100 ns units.
    LARGE_INTEGER when;
    when.QuadPart = -(left * 10000000 / frequency + 1);
    if (timer_ == nullptr ||
        !SetWaitableTimer(timer_, &when, 0, nullptr, nullptr, FALSE)) {
      Sleep(static_cast<DWORD>(left * 1000 / frequency + 1));
    } else {
      WaitForSingleObject(timer_, INFINITE);
    }
  }
  last_due_ = due;
  delay_chain_ = true;
}

int WinConsole::read_console_key() {
  for (;;) {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(stdin_, records, 64, &n)) return kEndOfInput;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      KeyEvent e;
      e.key_down = k.bKeyDown != FALSE;
      e.repeat_count = k.wRepeatCount;
      e.virtual_key = k.wVirtualKeyCode;
      e.character = static_cast<char16_t>(k.uChar.UnicodeChar);
      e.control_state = k.dwControlKeyState;
      append_key_event(e, keys_.refill());
    }
    if (!keys_.empty()) return keys_.take();
  }
}

// A pipe or file is read a byte at a time, so that whatever follows the
// program's last key stays there for whoever reads the input next.
int WinConsole::read_redirected_key() {
  unsigned char c;
  DWORD n = 0;
  if (ReadFile(stdin_, &c, 1, &n, nullptr) && n == 1) return c;
  return kEndOfInput;  // end of file, a broken pipe, or no input at all
}

int WinConsole::read_key() {
  flush();
  delay_chain_ = false;
  if (!keys_.empty()) return keys_.take();
  if (input_ended_) return kEndOfInput;
  const int key = in_console_ ? read_console_key() : read_redirected_key();
  if (key == kEndOfInput) input_ended_ = true;
  return key;
}

}  // namespace tkcfg
