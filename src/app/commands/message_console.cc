/*
 * Turns screen output into lines for standard error, one byte at a time. Text gathers in line_,
 * escape sequences are dropped, and a line feed calls flush. The escape state is kept in members,
 * so a sequence may be split between two writes.
 */
#include "app/commands/message_console.h"

#include "screen/term.h"
#include "util/cp437.h"

namespace tkcfg {

void MessageConsole::write(std::string_view bytes) {
  for (char c : bytes) {
    if (in_escape_) {
      // ESC [ parameters, ended by a letter.
      escape_.push_back(c);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        in_escape_ = false;
        static const std::string alert_colour = coded_bytes("`4");
        // The mark holds until flush, even if another colour follows on the line.
        if (escape_ == alert_colour) line_is_alert_ = true;
      }
    } else if (c == '\x1b') {
      in_escape_ = true;
      escape_.assign(1, c);
    } else if (c == '\b') {
      if (!line_.empty()) line_.pop_back();
    } else if (c == '\n') {
      flush();
    } else if (c != '\r') {
      line_.push_back(c);
    }
  }
}

void MessageConsole::write_text(std::string_view bytes) {
  line_ += cp437_text_masked(bytes);
}

void MessageConsole::flush() {
  // Erased text leaves blanks at the end; a pause leaves nothing.
  const size_t end = line_.find_last_not_of(' ');
  // A line of blanks alone gives npos and prints nothing, alert or not.
  if (end != std::string::npos && (line_is_alert_ || !errors_only_))
    *err_ += "tkcfg: " + line_.substr(0, end + 1) + "\n";
  line_.clear();
  line_is_alert_ = false;
}

}  // namespace tkcfg
