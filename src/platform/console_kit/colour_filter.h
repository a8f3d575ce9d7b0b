// The program's colours on their way to a screen: which attributes they
// leave the screen in, so that every way out can put the terminal's own
// back, and, for a user who asked for no colour (the NO_COLOR convention),
// the output without them. They come as colour changes (the console's
// set_colour); a colour sequence among the bytes written is judged too,
// for the module list, whose lines are made up with their colours as
// bytes.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_COLOUR_FILTER_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_COLOUR_FILTER_H_

#include <string>
#include <string_view>

namespace tkcfg {

class ColourFilter {
 public:
  // `drop_colours`: leave every colour sequence out.
  explicit ColourFilter(bool drop_colours) : drop_(drop_colours) {}

  // Appends `bytes` to *out, without their colour sequences (ESC [ ... m)
  // when colours are dropped; every other byte and sequence as it is. A
  // sequence cut off at the end of `bytes` is held until the next call
  // tells what it is.
  void pass(std::string_view bytes, std::string* out);

  // A colour change that comes as one rather than as a sequence among the
  // bytes, `to_default` for the screen's own colours: whether the screen is
  // to get it (colours are not dropped), noting what it leaves it in.
  bool change(bool to_default) {
    if (drop_) return false;
    at_default_ = to_default;
    return true;
  }

  // True while the screen is in its own attributes: colours are dropped,
  // or the last colour sequence passed (or none yet) leaves it so.
  bool at_default() const { return drop_ || at_default_; }

 private:
  bool drop_;
  bool at_default_ = true;
  std::string pending_;  // an escape sequence begun, not yet ended
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_COLOUR_FILTER_H_
