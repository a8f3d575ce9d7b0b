// The line ends of the game's text files (3RDPARTY.DAT, LOGNOW.TXT,
// BAR.TXT): the game reads lines that end in CR LF and stops reading at
// the first Ctrl-Z. What `check` looks for and what its mend changes
// follow one rule, the pass below.
#ifndef TKCFG_HOSTFILES_LINE_ENDS_H_
#define TKCFG_HOSTFILES_LINE_ENDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "files/byte_source.h"
#include "files/operation_end.h"
#include "platform/platform.h"

namespace tkcfg {

struct LineEnds {
  int64_t bare_lf = 0;         // LFs without a CR right before them
  bool unterminated = false;   // the last line has no line end
  int64_t ctrl_z_inside = -1;  // where the first Ctrl-Z before the end is
};

// One pass over a content, in pieces: finds its LineEnds and, when asked,
// makes the mended content, in which each bare LF gets its CR and an
// unterminated last line CR LF, before the Ctrl-Z marks at the very end.
// Every other byte stays, a Ctrl-Z before the end too: the game stops
// there, and the lines after it may be meant not to count.
class LineEndPass {
 public:
  // The next bytes of the content; the mended ones are added to *out when
  // it is given.
  void feed(std::string_view bytes, std::string* out = nullptr);
  // The content has ended.
  void finish(std::string* out = nullptr);
  const LineEnds& found() const { return found_; }

 private:
  LineEnds found_;
  int64_t at_ = 0;          // the offset of the next byte
  int64_t ctrl_z_run_ = 0;  // Ctrl-Z bytes held back: the end, or not
  char prev_ = '\n';        // the byte before the next one
  char last_text_ = '\n';   // the last byte that was no Ctrl-Z
};

// The LineEnds of a content; false when a read failed.
bool scan_line_ends(ByteSource& src, LineEnds* found, std::string* err);

// Ends every line of `name` (as found on disk) with CR LF, under its lock,
// through a change with its rollback file, an operation of its own ended
// by `end` (committed when empty). *mended gets what the file held
// before; nothing is written when it needs nothing.
bool end_lines_with_crlf(FileSystem& fs, const std::string& name,
                         LineEnds* mended, std::string* err,
                         const OperationEnd& end = {});

}  // namespace tkcfg

#endif  // TKCFG_HOSTFILES_LINE_ENDS_H_
