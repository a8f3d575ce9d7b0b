/*
 * Finds line ends that are not CR LF and rewrites a file so that they are. Detection and mending
 * run the same pass over the content in pieces: without a writer it only counts, with one it also
 * hands on the mended bytes. The rewrite scans first under the file's lock and changes the file
 * only if that scan found something to mend.
 */
#include "hostfiles/line_ends.h"

#include <vector>

#include "config/program_files.h"
#include "files/dos_text.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "files/operation.h"

namespace tkcfg {

// State carries over between calls, so a CR ending one piece still pairs with an LF starting the
// next. For "a", LF, Ctrl-Z, "b", Ctrl-Z: the LF gets a CR, ctrl_z_inside becomes 3 - 1 = 2, and
// the last Ctrl-Z stays held for finish.
void LineEndPass::feed(std::string_view bytes, std::string* out) {
  for (const char b : bytes) {
    const int64_t at = at_++;
    if (b == kCtrlZ) {
      ++ctrl_z_run_;
      prev_ = b;
      continue;
    }
    if (ctrl_z_run_ > 0) {
      // Text follows: the held Ctrl-Z bytes stand before the end.
      if (found_.ctrl_z_inside < 0) found_.ctrl_z_inside = at - ctrl_z_run_;
      if (out) out->append(static_cast<size_t>(ctrl_z_run_), kCtrlZ);
      ctrl_z_run_ = 0;
    }
    if (b == '\n' && prev_ != '\r') {
      ++found_.bare_lf;
      if (out) out->push_back('\r');
    }
    if (out) out->push_back(b);
    prev_ = last_text_ = b;
  }
}

void LineEndPass::finish(std::string* out) {
  // Empty content counts as terminated, since last_text_ starts as LF; so does a last line ending
  // in a lone CR.
  found_.unterminated = last_text_ != '\n' && last_text_ != '\r';
  if (!out) return;
  if (found_.unterminated) out->append("\r\n");
  out->append(static_cast<size_t>(ctrl_z_run_), kCtrlZ);
}

namespace {

// Streams `src` through a pass; the mended pieces go to `write` when it
// is given.
bool run_pass(ByteSource& src, LineEndPass* pass, const ContentWriter* write,
              std::string* err) {
  PieceBuffer buf;
  std::string piece;
  for (int64_t at = 0;;) {
    char* read = buf.for_offset(at);
    const int64_t n = src.read_at(at, read, kPiece, err);
    if (n < 0) return false;
    piece.clear();
    std::string* out = write ? &piece : nullptr;
    if (n == 0) {
      pass->finish(out);
      return !write || piece.empty() || (*write)(piece);
    }
    pass->feed(std::string_view(read, static_cast<size_t>(n)), out);
    // A piece of nothing but Ctrl-Z bytes yields no output yet, as feed holds them back.
    if (write && !piece.empty() && !(*write)(piece)) return false;
    at += n;
  }
}

}  // namespace

bool scan_line_ends(ByteSource& src, LineEnds* found, std::string* err) {
  LineEndPass pass;
  if (!run_pass(src, &pass, nullptr, err)) return false;
  *found = pass.found();
  return true;
}

bool end_lines_with_crlf(FileSystem& fs, const std::string& name,
                         LineEnds* mended, std::string* err,
                         const OperationEnd& end) {
  Operation op(fs, kRollbackFileName);
  LockedFile* f = op.hold(name, err);
  if (!f) return false;
  // What the file holds under the lock decides, not what a look before saw.
  if (!scan_line_ends(f->content(), mended, err)) return false;
  // Nothing to end.
  if (mended->bare_lf == 0 && !mended->unterminated) return true;
  // The producer reports failure only as false, so a failed read leaves its reason here, to
  // replace the one in *err.
  std::string read_err;
  const ContentProducer with_crlf = [&read_err](ByteSource& old,
                                                const ContentWriter& write) {
    LineEndPass pass;
    return run_pass(old, &pass, &write, &read_err);
  };
  std::string failed;
  if (!f->change(0, with_crlf, false, err) ||
      !end_operation(end, op, &failed, err)) {
    if (!read_err.empty()) *err = read_err;
    return false;
  }
  return true;
}

}  // namespace tkcfg
