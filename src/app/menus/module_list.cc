#include "app/menus/module_list.h"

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
  char digits[16];
  const auto made = std::to_chars(digits, digits + sizeof digits, n);
  out->append(number_colour);
  out->append(digits, made.ptr);
  if (made.ptr - digits < 2) out->push_back(' ');
  out->append(text_colour);
}

// Listed line N: its number, then the line as it stands (its colour codes
// work as in one string), then the line end. Output that is no screen
// takes the colours as their bytes, so the whole line is one write;
// `crlf_follows`: the line's view may be widened over the CR LF after it.
// A screen gets the colours as changes.
void list_line(Term& t, int n, std::string_view line, bool crlf_follows,
               std::string* out) {
  out->clear();
  if (t.con.text_as_written()) {
    number_line_prefix(t, n, out);
    if (crlf_follows) {
      coded_into(t, std::string_view(line.data(), line.size() + 2), out);
    } else {
      coded_into(t, line, out);
      coded_into(t, "\r\n", out);
    }
    t.con.write(*out);
    return;
  }
  number_prefix(n, "`3 ", out);
  outstr(t, *out);
  outtext(t, line);
  nl(t);
}

// The listing on the screen: each slot as it is read, a pause after each
// page of twenty when more lines follow.
class ListingScreen : public ListingVisitor {
 public:
  explicit ListingScreen(Term& t) : t_(t) {}
  void slot(const ListedLine& line) override {
    if (line.blank) {
      number_prefix(line.number, "`5 Blank Line `4=-", &shown_);
      pl(t_, shown_);
    } else {
      list_line(t_, line.number, line.text, line.crlf_follows, &shown_);
    }
  }
  void more_follow(int number) override {
    if (number % kListedLines == 0) pausescr(t_);
  }

 private:
  Term& t_;
  std::string shown_;  // the bytes of one line, reused
};

}  // namespace

void list_modules(Term& t, FileSystem& fs, std::string_view fn,
                  ModuleList* list) {
  ListingScreen screen(t);
  read_in_3rd(fs, fn, list, screen);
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
