// The program's colours on their way to a screen: which attributes they
// leave the screen in, so that every way out can put the terminal's own
// back, and, for a user who asked for no colour (the NO_COLOR convention),
// none of them.
#ifndef TKCFG_PLATFORM_CONSOLE_KIT_COLOUR_FILTER_H_
#define TKCFG_PLATFORM_CONSOLE_KIT_COLOUR_FILTER_H_

namespace tkcfg {

class ColourFilter {
 public:
  // `drop_colours`: the screen gets no colour change.
  explicit ColourFilter(bool drop_colours) : drop_(drop_colours) {}

  // A colour change, `to_default` for the screen's own colours: whether
  // the screen is to get it (colours are not dropped), noting what it
  // leaves the screen in.
  bool change(bool to_default) {
    if (drop_) return false;
    at_default_ = to_default;
    return true;
  }

  // True while the screen is in its own attributes: colours are dropped,
  // or the last change (or none yet) leaves it so.
  bool at_default() const { return drop_ || at_default_; }

 private:
  bool drop_;
  bool at_default_ = true;
};

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_CONSOLE_KIT_COLOUR_FILTER_H_
