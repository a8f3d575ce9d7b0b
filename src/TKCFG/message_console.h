// The console of a command run from a script. The start-up and the file
// steps that the menus share with the commands write their messages to
// the screen and pause; here each screen line becomes a line for standard
// error, colours and erased text dropped, and a pause goes on at once.
// Nothing waits for a key.
#ifndef TKCFG_TKCFG_MESSAGE_CONSOLE_H_
#define TKCFG_TKCFG_MESSAGE_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tkcfg {

class MessageConsole : public Console {
 public:
  // Complete lines go to *err, each as "tkcfg: LINE\n".
  explicit MessageConsole(std::string* err) : err_(err) {}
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
  bool in_escape_ = false;  // inside an ANSI sequence, up to its letter
};

}  // namespace tkcfg

#endif  // TKCFG_TKCFG_MESSAGE_CONSOLE_H_
