#include "app/menus/module_list.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "app/menus/reports.h"
#include "util/decimal.h"

namespace tkcfg {

namespace {

// "`#N .REST" into *s: the listing's number N left-aligned in two columns,
// formatted here, as a long list has millions of them.
void number_prefix(int n, std::string_view rest, std::string* s) {
  char digits[16];
  const auto made = std::to_chars(digits, digits + sizeof digits, n);
  s->assign("`#");
  s->append(digits, made.ptr);
  if (made.ptr - digits < 2) s->push_back(' ');
  s->push_back('.');
  s->append(rest);
}

// What "`#N .`3 " writes, the prefix of listed line N, into *out, for
// output that is no screen: with no colour code pending, its bytes are
// made here, as a long list has millions of them.
void number_line_prefix(Term& t, int n, std::string* out) {
  if (t.change_color != 0) {
    std::string coded;
    number_prefix(n, "`3 ", &coded);
    coded_into(t, coded, out);
    return;
  }
  static const std::string number_colour = coded_bytes("`#");
  static const std::string text_colour = coded_bytes(".`3 ");
  // Made whole here and added at once: the colours' bytes, the number.
  char prefix[64];
  char* p = std::copy(number_colour.begin(), number_colour.end(), prefix);
  char* digits_end = std::to_chars(p, p + 16, n).ptr;
  if (digits_end - p < 2) *digits_end++ = ' ';
  p = std::copy(text_colour.begin(), text_colour.end(), digits_end);
  out->append(prefix, static_cast<size_t>(p - prefix));
}

// A page's bytes, for output that is no screen, are written whole once
// they come to this much: a page of long lines never waits whole.
constexpr size_t kPageHeld = size_t{1} << 16;

// The listing on the screen: each slot as it is read, a pause after each
// page of twenty when more lines follow. Output that is no screen takes
// the colours as their bytes, so a page is made here, its lines' numbers,
// texts (their colour codes work as in one string) and line ends, and
// written whole; a screen gets the colours as changes, a line at a time.
class ListingScreen : public ListingVisitor {
 public:
  explicit ListingScreen(Term& t)
      : t_(t), as_written_(t.con.text_as_written()) {}

  void slot(const ListedLine& line) override {
    if (line.blank) {
      number_prefix(line.number, "`5 Blank Line `4=-", &shown_);
      outstr_page(shown_);
      outstr_page("\r\n");
    } else if (as_written_ && line.crlf_follows) {
      // The line and the CR LF after it, made in one go.
      number_line_prefix(t_, line.number, &page_);
      coded_into(t_, std::string_view(line.text.data(), line.text.size() + 2),
                 &page_);
    } else if (as_written_) {
      number_line_prefix(t_, line.number, &page_);
      text_part(line.text, !line.continues);
    } else {
      number_prefix(line.number, "`3 ", &shown_);
      outstr(t_, shown_);
      text_part(line.text, !line.continues);
    }
    if (page_.size() >= kPageHeld) write_page();
  }

  void more_text(std::string_view part, bool last) override {
    text_part(part, last);
    if (page_.size() >= kPageHeld) write_page();
  }

  void more_follow(int number) override {
    if (number % kListedLines != 0) return;
    write_page();
    pausescr(t_);
  }

  // What is left of the last page, after the last slot.
  void write_page() {
    if (page_.empty()) return;
    t_.con.write(page_);
    page_.clear();
  }

 private:
  // A text of the program's, as outstr writes it.
  void outstr_page(std::string_view s) {
    if (as_written_)
      coded_into(t_, s, &page_);
    else
      outstr(t_, s);
  }

  // Text of the line as it stands, then its line end after the last of it.
  void text_part(std::string_view text, bool last) {
    if (as_written_)
      coded_into(t_, text, &page_);
    else
      outtext(t_, text);
    if (last) outstr_page("\r\n");
  }

  Term& t_;
  const bool as_written_;
  std::string page_;   // no screen: the bytes of the page so far
  std::string shown_;  // a number and what goes with it
};

}  // namespace

void list_modules(Term& t, FileSystem& fs, std::string_view fn,
                  ModuleList* list) {
  ListingScreen screen(t);
  read_in_3rd(fs, fn, list, screen);
  screen.write_page();
  tell(t, list->problems);
}

Removal remove_at_prompt(Term& t, FileSystem& fs, const ModuleList& list) {
  Removal r;
  if (list.status == ReadStatus::kError) return r;  // already told
  pl(t, "Which Line # is VOVIVI.EXE on? ");
  outstr(t, "`5 : `$");
  std::string typed;
  if (!inputl(t, line_number_width(list), &typed)) {
    r.outcome = Removal::kCancelled;
    return r;
  }
  r = remove_VOVivi(fs, list, decimal_value(typed));
  tell(t, r);
  return r;
}

}  // namespace tkcfg
