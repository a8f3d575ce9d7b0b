// The line table and record checks, and the failure reporting.
#include "checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/session.h"
#include "check_support.h"
#include "files/line_table.h"
#include "files/locked_file.h"
#include "reference.h"
#include "support/fake_console.h"
#include "support/fake_fs.h"

namespace tkcfg_fuzz {

// --- failure reporting -----------------------------------------------------

namespace {

// The message is printed through %s, which stops at a NUL, so bytes of an input should get into it
// by way of shown, which writes a NUL as \x00.
[[noreturn]] void print_and_abort(const std::string& message) {
  std::fprintf(stderr, "\n*** tkcfg fuzz check failed: %s\n", message.c_str());
  // abort() need not flush streams, so the report is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// Never null: set_failure_handler stores print_and_abort in place of a null pointer, so fail_check
// calls it without a test.
FailureHandler g_handler = print_and_abort;
// Empty when no context is set; fail_check then adds nothing to the message.
std::function<std::string()> g_context;

}  // namespace

// There is one slot and no stack: a second context replaces the first, and the destructor of
// either leaves the slot empty. What `describe` captures by reference must outlive the object.
FailureContext::FailureContext(std::function<std::string()> describe) {
  g_context = std::move(describe);
}

FailureContext::~FailureContext() { g_context = nullptr; }

FailureHandler set_failure_handler(FailureHandler handler) {
  FailureHandler old = g_handler;
  g_handler = handler ? handler : print_and_abort;
  return old;
}

void fail_check(const std::string& message) {
  std::string context;
  if (g_context) {
    // The slot is emptied before the call, so a check that fails inside describe() comes back here
    // with no context and does not recurse without end. The explicit nullptr is needed because a
    // moved-from std::function is in an unspecified state.
    auto describe = std::move(g_context);
    g_context = nullptr;
    context = "\n" + describe();
  }
  // A handler may leave by throwing, but this function is [[noreturn]], so falling back to the
  // caller would be undefined behaviour; abort() closes that path.
  g_handler(message + context);
  std::abort();  // a handler that returned
}

std::string shown(std::string_view bytes, size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = "\"";
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Where plain char is signed, a byte such as 0xff would be negative and c >> 4 would index
    // before kHex; as unsigned it gives \xff.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      s += "\\r";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
    } else {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  s += "\"";
  // The limit counts input bytes, not the longer escaped text. At the default, 160 bytes are shown
  // whole, while 161 show the first 160 and then the full size.
  if (bytes.size() > limit)
    s += "... (" + std::to_string(bytes.size()) + " bytes)";
  return s;
}

void require_same(const std::string& what, std::string_view expected,
                  std::string_view actual) {
  if (expected == actual) return;
  // When one text is a prefix of the other, the loop stops at the shorter length: "abc" against
  // "abcd" differs at byte 3. Since `at` never passes either size, both substr calls below are in
  // range.
  size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at])
    ++at;
  // Up to 40 equal bytes lead the excerpt: a difference at byte 100 is shown from byte 60, well
  // within the 160 bytes that shown prints.
  size_t from = at > 40 ? at - 40 : 0;
  fail_check(what + ": first difference at byte " + std::to_string(at) +
             " (expected " + std::to_string(expected.size()) + " bytes, got " +
             std::to_string(actual.size()) + ")\n  expected from byte " +
             std::to_string(from) + ": " + shown(expected.substr(from)) +
             "\n  actual   from byte " + std::to_string(from) + ": " +
             shown(actual.substr(from)));
}

namespace {

std::string joined(const Lines& lines) {
  std::string s = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += ", ";
    s += shown(lines[i], 60);
  }
  return s + "] (" + std::to_string(lines.size()) + " lines)";
}

void fail_lines(const std::string& what, const Lines& expected,
                const Lines& actual) {
  fail_check(what + "\n  expected " + joined(expected) + "\n  actual   " +
             joined(actual));
}

// What every cut must give whatever the rule details: pieces of the block,
// without line ends or NULs, no more than asked for.
void require_plain_lines(std::string_view block, const Lines& lines,
                         size_t max_lines) {
  FUZZ_REQUIRE(max_lines == 0 || lines.size() <= max_lines,
               std::to_string(lines.size()) + " lines where at most " +
                   std::to_string(max_lines) + " fit");
  for (const std::string& line : lines) {
    FUZZ_REQUIRE(line.find('\r') == std::string::npos &&
                     line.find('\n') == std::string::npos &&
                     line.find('\0') == std::string::npos,
                 "a line holds a CR, a LF or a NUL: " + shown(line));
    // An empty line passes, as find locates an empty string in any block. Only membership is
    // tested here; order and completeness are left to the comparison with the reference.
    FUZZ_REQUIRE(block.find(line) != std::string_view::npos,
                 "a line that is not part of the block: " + shown(line));
  }
}

// The lines a LineReader gives of `block` (at most `max_lines`; 0 for no
// limit), the text after the last line end with `keep_unterminated`.
Lines reader_lines(std::string_view block, size_t max_lines,
                   bool keep_unterminated) {
  tkcfg::MemoryBytes bytes(block);
  tkcfg::LineReader reader(bytes);
  Lines lines;
  std::string_view line;
  // The limit is tested before next(), so no line is taken from the reader and then dropped. Each
  // view is copied into a string, so the result does not depend on the reader's storage.
  while ((max_lines == 0 || lines.size() < max_lines) &&
         reader.next(&line, keep_unterminated))
    lines.emplace_back(line);
  return lines;
}

}  // namespace

// --- line table ------------------------------------------------------------

void check_line_table(const uint8_t* data, size_t size) {
  // The pointer may be null when the size is 0, so it is not handed to the string constructor
  // then.
  const std::string block =
      size > 0 ? std::string(reinterpret_cast<const char*>(data), size)
               : std::string();

  struct Cut {
    size_t max_lines;
    bool keep_unterminated;
  };
  // The last cut varies with the input's length: 10 bytes ask for at most 3 lines without the
  // unterminated one, while 7 bytes give 0, no limit, and keep it.
  const Cut cuts[] = {
      {0, true},                        // the host-file rewrites
      {tkcfg::kLineTableSlots, false},  // the line table
      {0, false},
      {tkcfg::kLineTableSlots, true},
      {1, false},
      {size % 7, (size & 1) != 0},
  };
  for (const Cut& c : cuts) {
    Lines actual = reader_lines(block, c.max_lines, c.keep_unterminated);
    // Every other cut's lines are lines of the first one.
    if (&c == &cuts[0]) require_plain_lines(block, actual, c.max_lines);
    FUZZ_REQUIRE(c.max_lines == 0 || actual.size() <= c.max_lines,
                 std::to_string(actual.size()) + " lines where at most " +
                     std::to_string(c.max_lines) + " fit");
    const Lines expected =
        ref_cut_lines(block, c.max_lines, c.keep_unterminated);
    // fail_lines is a plain function, so this test keeps the long description from being built for
    // each cut that agrees.
    if (expected != actual)
      fail_lines("reader_lines(" + shown(block) + ", " +
                     std::to_string(c.max_lines) + ", " +
                     (c.keep_unterminated ? "true" : "false") + ")",
                 expected, actual);
  }

  // The line table of a file holding the bytes: its first 1024 bytes only.
  {
    tkcfg::FakeFileSystem fs;
    fs.put("VOVIVI.CFG", block);
    // The table starts with a line in it, so a read that appended to the caller's vector instead
    // of replacing its content would fail the comparison.
    Lines table{"stale"};
    FUZZ_REQUIRE(tkcfg::read_line_table(fs, "VOVIVI.CFG", &table) == 0,
                 "read_line_table failed on a readable file");
    require_plain_lines(block.substr(0, 1024), table, tkcfg::kLineTableSlots);
    const Lines expected = ref_line_table(block);
    if (expected != table)
      fail_lines("read_line_table of " + shown(block), expected, table);
    // Lines are numbered from 1. The loop goes one past both ends, and numbers without a line must
    // give an empty string: with two lines, 2 gives the second, while 0 and 3 give "".
    for (size_t k = 0; k <= tkcfg::kLineTableSlots + 1; ++k) {
      std::string want = k >= 1 && k <= expected.size() ? expected[k - 1] : "";
      FUZZ_REQUIRE_SAME("table_line " + std::to_string(k), want,
                        tkcfg::table_line(table, k));
    }
    FUZZ_REQUIRE(fs.open_handles() == 0, "read_line_table left a file open");
    FUZZ_REQUIRE_SAME("the file after read_line_table", block,
                      fs.data("VOVIVI.CFG"));
  }

  // An appended line goes after the bytes, over a final Ctrl-Z only, and
  // never onto an unterminated last line.
  {
    tkcfg::FakeFileSystem fs;
    fs.put("LOGNOW.TXT", block);
    std::string err;
    tkcfg::LockedFile f(fs);
    // The file is closed within the condition, before its bytes are compared and the open handles
    // counted. The macro evaluates the message after the condition, so `err` already holds what
    // the failing step wrote.
    FUZZ_REQUIRE(f.open("LOGNOW.TXT", &err) &&
                     tkcfg::add_lines(f, {"X"}, &err) && f.close(&err),
                 "add_lines failed: " + err);
    FUZZ_REQUIRE_SAME("the file after add_lines", ref_appended(block, "X\r\n"),
                      fs.data("LOGNOW.TXT"));
    FUZZ_REQUIRE(fs.open_handles() == 0, "add_lines left a file open");
  }
}

// --- record ----------------------------------------------------------------

namespace {

// sizeof counts the closing NUL, hence the - 1 where the four separator bytes are skipped.
constexpr char kSeparator[] = "~~~\n";

// The names are joined in the order fs.names() gives them, so `names` has to be in that same
// order.
void require_clean_directory(tkcfg::FakeFileSystem& fs,
                             const std::vector<std::string>& names) {
  FUZZ_REQUIRE(fs.open_handles() == 0,
               std::to_string(fs.open_handles()) + " files left open");
  // The undo record a run leaves is no part of what is checked here.
  std::string listed;
  for (const std::string& n : fs.names())
    if (n != "TKCFG.undo") listed += " " + n;
  std::string expected;
  for (const std::string& n : names) expected += " " + n;
  FUZZ_REQUIRE_SAME("the names in the directory", expected, listed);
}

}  // namespace

void check_record(const uint8_t* data, size_t size) {
  if (size > kMaxRecordInput) size = kMaxRecordInput;
  // An empty input counts as mode 0: no legacy file, and a record file that exists but is empty.
  const unsigned mode = size > 0 ? data[0] : 0u;
  const std::string rest =
      size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
               : std::string();
  const bool legacy = (mode & 1u) != 0;
  const bool lower_case = (mode & 2u) != 0;
  const bool record_missing = (mode & 4u) != 0;
  const std::string record_name = lower_case ? "tkl-cfg.dat" : "TKL-CFG.DAT";
  const std::string legacy_name = lower_case ? "vovivi.cfg" : "VOVIVI.CFG";

  std::string old_legacy, old_record = rest;
  bool has_record = !record_missing;
  if (legacy) {
    // With a legacy file, the first separator decides whether a record exists, and the mode's
    // record bit has no effect. "5\r\n~~~\nAB" gives the legacy text "5\r\n" and the record "AB";
    // later separators stay part of the record.
    size_t sep = rest.find(kSeparator);
    old_legacy = rest.substr(0, sep);
    if (sep == std::string::npos)
      has_record = false;
    else
      old_record = rest.substr(sep + sizeof kSeparator - 1);
  }

  tkcfg::FakeFileSystem fs;
  if (has_record) fs.put(record_name, old_record);
  if (legacy) fs.put(legacy_name, old_legacy);
  tkcfg::FakeConsole con("q");
  tkcfg::Outcome out = tkcfg::tkcfg_main(con, fs);

  FUZZ_REQUIRE(out.exit_status == 0 && !out.interrupted && out.error.empty(),
               "a Quit-only run ended with status " +
                   std::to_string(out.exit_status) + " and " +
                   shown(out.error));
  // A record that was missing is created under the upper-case name, even when the mode asks for
  // lower case. The legacy name is left out of the list, so the check below also demands that the
  // import removed that file.
  const std::string saved_name = has_record ? record_name : "TKL-CFG.DAT";
  require_clean_directory(fs, {saved_name});
  const std::string& saved = fs.data(saved_name);

  // The record as the run must have kept it, from the documented rules.
  std::string rec(kRefRecordSize, '\0');
  // A missing record and an empty one both give 0 and are expected to end up alike.
  const size_t n = has_record ? old_record.size() : 0;
  // `rec` starts as zeros and a stored record overlays its front: 100 bytes leave 323 zeros behind
  // them, while of 500 only the first 423 are taken. The import goes on top of that, so fields it
  // does not set keep their stored values.
  if (legacy) {
    if (n > 0)
      rec.replace(0, std::min(n, kRefRecordSize), old_record, 0,
                  std::min(n, kRefRecordSize));
    else
      apply_import_base(rec);
    apply_legacy_import(rec, old_legacy);
  } else if (n > 0) {
    rec.replace(0, std::min(n, kRefRecordSize), old_record, 0,
                std::min(n, kRefRecordSize));
  } else {
    apply_creation_values(rec);
  }

  // The two documented guarantees first, with their own messages.
  if (n <= kRefRecordSize) {
    FUZZ_REQUIRE(saved.size() == kRefRecordSize,
                 "a record file of " + std::to_string(n) + " bytes became " +
                     std::to_string(saved.size()) + " bytes, not 423");
  } else {
    // substr throws when its start is past the end, so a file cut below 423 bytes is compared as
    // an empty tail. The old tail is not empty here, so that still fails as a broken rule.
    FUZZ_REQUIRE_SAME(
        "the bytes past the record", old_record.substr(kRefRecordSize),
        saved.size() >= kRefRecordSize ? saved.substr(kRefRecordSize)
                                       : std::string());
  }
  // An import rewrites fields, and an empty record gets creation values, so only a plain load has
  // to return the stored bytes unchanged.
  if (!legacy && n > 0)
    FUZZ_REQUIRE_SAME("the record's bytes after a load and a save",
                      old_record.substr(0, std::min(n, kRefRecordSize)),
                      saved.substr(0, std::min(n, kRefRecordSize)));
  // The whole file is compared last; this also covers the bytes that a short record did not
  // supply.
  FUZZ_REQUIRE_SAME(
      legacy ? "the record file after the legacy import"
             : "the record file after a Quit-only run",
      ref_saved_file(has_record ? old_record : std::string(), rec), saved);
}

}  // namespace tkcfg_fuzz
