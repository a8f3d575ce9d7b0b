// The console of a command run from a script. The start-up and the file
// steps that the menus share with the commands write their messages to
// the screen and pause; here each screen line becomes a line for standard
// error, colours and erased text dropped, and a pause goes on at once.
// Nothing waits for a key.
#ifndef TKCFG_APP_COMMANDS_MESSAGE_CONSOLE_H_
#define TKCFG_APP_COMMANDS_MESSAGE_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tkcfg {

class MessageConsole : public Console {
 public:
  // Complete lines go to *err, each as "tkcfg: LINE\n". With
  // `errors_only` (--quiet), only the lines the screens draw in the alert
  // colour, red, which is what they draw every failure in.
  explicit MessageConsole(std::string* err, bool errors_only = false)
      : err_(err), errors_only_(errors_only) {}
  ~MessageConsole() override { flush(); }
  MessageConsole(const MessageConsole&) = delete;
  MessageConsole& operator=(const MessageConsole&) = delete;

  void write(std::string_view bytes) override;
  // Text from the files goes into the line as it stands, but for its
  // control bytes, which become '?': they must not act on the terminal
  // standard error may be.
  void write_text(std::string_view bytes) override;
  // Enter, for a pause; a line editor would take an empty line.
  int read_key() override { return '\r'; }
  void delay(int) override {}
  void clrscr() override {}
  // A line not yet ended goes out as it stands.
  void flush() override;
  bool output_failed(std::string*) const override { return false; }

 private:
  std::string* err_;
  std::string line_;
  bool errors_only_;
  bool line_is_alert_ = false;  // the alert colour was set in line_
  bool in_escape_ = false;      // inside an ANSI sequence, up to its letter
  std::string escape_;          // the sequence so far
};

}  // namespace tkcfg

#endif  // TKCFG_APP_COMMANDS_MESSAGE_CONSOLE_H_
