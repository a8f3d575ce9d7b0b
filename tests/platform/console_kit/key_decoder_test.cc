#include "platform/console_kit/key_decoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tkcfg {
namespace {

constexpr int kPause = -100;

// A terminal that sends `parts` one after another with a pause between
// each, longer than any escape timeout. After the last part the input
// ends, or (Idle) nothing more arrives: a timed wait times out, and the
// endless wait for the next key ends the test instead of hanging it.
class ScriptedTerminal : public KeySource {
 public:
  enum After { kEnds, kIdle };

  explicit ScriptedTerminal(std::initializer_list<std::string> parts,
                            After after = kEnds)
      : after_(after) {
    for (const std::string& part : parts) {
      if (!items_.empty()) items_.push_back(kPause);
      for (char c : part) items_.push_back(static_cast<unsigned char>(c));
    }
  }

  int next(int timeout_ms) override {
    timeouts_.push_back(timeout_ms);
    if (ended_) ++asked_after_end_;
    while (pos_ < items_.size()) {
      const int item = items_[pos_++];
      if (item != kPause) return item;
      if (timeout_ms >= 0) return kTimeout;
      // A wait without limit sits the pause out.
    }
    if (after_ == kIdle && timeout_ms >= 0) return kTimeout;
    ended_ = true;
    return kEnd;
  }

  // The timeout of every call, in order.
  const std::vector<int>& timeouts() const { return timeouts_; }
  // Calls made after the source had said the input ended.
  int asked_after_end() const { return asked_after_end_; }

 private:
  std::vector<int> items_;
  size_t pos_ = 0;
  After after_;
  std::vector<int> timeouts_;
  bool ended_ = false;
  int asked_after_end_ = 0;
};

std::string ext(unsigned char code) {
  return std::string{'\0', static_cast<char>(code)};
}

// A string literal with every byte, NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// All the key bytes the decoder makes of the terminal's input.
std::string decode_all(KeySource* source, const KeyDecoderOptions& options) {
  KeyDecoder decoder(source, options);
  std::string out;
  for (int guard = 0; guard < 10000 && decoder.decode(&out); ++guard) {
  }
  return out;
}

std::string decode_all(std::initializer_list<std::string> parts,
                       const KeyDecoderOptions& options = {}) {
  ScriptedTerminal term(parts);
  return decode_all(&term, options);
}

struct Case {
  std::string in;
  std::string want;
};

void expect_decodes(const std::vector<Case>& cases,
                    const KeyDecoderOptions& options = {}) {
  for (const Case& c : cases) {
    EXPECT_EQ(decode_all({c.in}, options), c.want)
        << "input " << testing::PrintToString(c.in);
  }
}

TEST(KeyDecoderExtendedKeys, EveryKeyInEveryForm) {
  struct KeyCase {
    const char* in;
    unsigned char code;
  };
  const KeyCase cases[] = {
      // CSI cursor keys, plain and with modifiers.
      {"\x1b[A", scan::kUp},
      {"\x1b[B", scan::kDown},
      {"\x1b[C", scan::kRight},
      {"\x1b[D", scan::kLeft},
      {"\x1b[H", scan::kHome},
      {"\x1b[F", scan::kEnd},
      {"\x1b[1;5A", scan::kUp},
      {"\x1b[1;2B", scan::kDown},
      {"\x1b[1;3C", scan::kRight},
      {"\x1b[1;8D", scan::kLeft},
      {"\x1b[1;5H", scan::kHome},
      {"\x1b[1;2F", scan::kEnd},
      // CSI F1-F4 with modifiers.
      {"\x1b[1;2P", scan::kF1},
      {"\x1b[1;5Q", scan::kF1 + 1},
      {"\x1b[1;3R", scan::kF1 + 2},
      {"\x1b[1;6S", scan::kF1 + 3},
      // VT220 numbered keys.
      {"\x1b[1~", scan::kHome},
      {"\x1b[7~", scan::kHome},
      {"\x1b[4~", scan::kEnd},
      {"\x1b[8~", scan::kEnd},
      {"\x1b[2~", scan::kIns},
      {"\x1b[3~", scan::kDel},
      {"\x1b[5~", scan::kPgUp},
      {"\x1b[6~", scan::kPgDn},
      {"\x1b[11~", scan::kF1},
      {"\x1b[12~", scan::kF1 + 1},
      {"\x1b[13~", scan::kF1 + 2},
      {"\x1b[14~", scan::kF1 + 3},
      {"\x1b[15~", scan::kF1 + 4},
      {"\x1b[17~", scan::kF1 + 5},
      {"\x1b[18~", scan::kF1 + 6},
      {"\x1b[19~", scan::kF1 + 7},
      {"\x1b[20~", scan::kF1 + 8},
      {"\x1b[21~", scan::kF10},
      {"\x1b[23~", scan::kF11},
      {"\x1b[24~", scan::kF12},
      {"\x1b[15;5~", scan::kF1 + 4},
      {"\x1b[3;2~", scan::kDel},
      {"\x1b[24;8~", scan::kF12},
      {"\x1b[5;3~", scan::kPgUp},
      // SS3 forms, plain and with modifiers.
      {"\x1bOA", scan::kUp},
      {"\x1bOB", scan::kDown},
      {"\x1bOC", scan::kRight},
      {"\x1bOD", scan::kLeft},
      {"\x1bOH", scan::kHome},
      {"\x1bOF", scan::kEnd},
      {"\x1bOP", scan::kF1},
      {"\x1bOQ", scan::kF1 + 1},
      {"\x1bOR", scan::kF1 + 2},
      {"\x1bOS", scan::kF1 + 3},
      {"\x1bO5A", scan::kUp},
      {"\x1bO2P", scan::kF1},
      {"\x1bO1;5S", scan::kF1 + 3},
      // Linux console F1-F5.
      {"\x1b[[A", scan::kF1},
      {"\x1b[[B", scan::kF1 + 1},
      {"\x1b[[C", scan::kF1 + 2},
      {"\x1b[[D", scan::kF1 + 3},
      {"\x1b[[E", scan::kF1 + 4},
      // rxvt's modified keys.
      {"\x1b[3$", scan::kDel},
      {"\x1b[5^", scan::kPgUp},
      {"\x1b[11^", scan::kF1},
      {"\x1b[2@", scan::kIns},
      {"\x1b[a", scan::kUp},
      {"\x1b[d", scan::kLeft},
      {"\x1bOb", scan::kDown},
      {"\x1bOc", scan::kRight},
      {"\x1b[Z", scan::kShiftTab},
  };
  for (const KeyCase& c : cases) {
    // The key after shows the sequence ended where it should.
    EXPECT_EQ(decode_all({std::string(c.in) + "z"}), ext(c.code) + "z")
        << "input " << testing::PrintToString(std::string(c.in));
  }
}

TEST(KeyDecoderExtendedKeys, ScanCodeValues) {
  // What DOS programs compare against; a slip here breaks every menu.
  EXPECT_EQ(decode_all({"\x1b[A\x1b[B\x1b[D\x1b[C\x1b[H\x1b[F\x1b[5~\x1b[6~"
                        "\x1b[2~\x1b[3~\x1bOP\x1b[21~\x1b[23~\x1b[24~"}),
            bytes("\0\x48\0\x50\0\x4b\0\x4d\0\x47\0\x4f\0\x49\0\x51"
                  "\0\x52\0\x53\0\x3b\0\x44\0\x85\0\x86"));
}

TEST(KeyDecoderPlainKeys, BytesStandAsTheyAre) {
  expect_decodes({
      {"abc", "abc"},
      {"\r", "\r"},  // Enter
      {"\n", "\n"},
      {"\t", "\t"},
      {"\x03", "\x03"},  // Ctrl-C is the caller's to judge
      {"\x1a", "\x1a"},
      {"~[O", "~[O"},
      {"\x82\xb0\xff", "\x82\xb0\xff"},  // not UTF-8 mode
      // A typed NUL (Ctrl-@) is dropped: a bare 0 would start an extended
      // key, and DOS's form of it (0, 3) would read as Ctrl-C.
      {bytes("\0a"), "a"},
      {bytes("a\0\0b"), "ab"},
  });
}

TEST(KeyDecoderPlainKeys, EraseCharacterAndCtrlHAreBackspace) {
  KeyDecoderOptions del;  // the usual: erase is DEL
  expect_decodes({{"a\x7f\x08", "a\x08\x08"}}, del);

  KeyDecoderOptions ctrl_u;
  ctrl_u.verase = 0x15;
  expect_decodes({{"\x15\x08\x7f", "\x08\x08\x7f"}}, ctrl_u);

  KeyDecoderOptions none;
  none.verase = -1;
  expect_decodes({{"\x7f\x08", "\x7f\x08"}}, none);
}

// Alt with a letter or a digit is DOS's extended key; with anything else
// it is Esc, then the key.
TEST(KeyDecoderEscape, AltKeyIsEscThenTheKey) {
  expect_decodes({
      {"\x1bx", ext(0x2D)},
      {"\x1bX", ext(0x2D)},
      {"\x1bq\x1bp\x1b"
       "a\x1bl\x1bz\x1bm",
       ext(0x10) + ext(0x19) + ext(0x1E) + ext(0x26) + ext(0x2C) + ext(0x32)},
      {"\x1b"
       "1\x1b"
       "0",
       ext(0x78) + ext(0x81)},
      {"\x1b-", "\x1b-"},
      {"\x1b\r", "\x1b\r"},
      {"\x1b\x7f", "\x1b\x08"},
      {"\x1b\x1b", "\x1b\x1b"},
      {"\x1b\x1b[A", "\x1b" + ext(scan::kUp)},
  });
}

TEST(KeyDecoderEscape, UnknownSequencesAreSwallowedWhole) {
  expect_decodes({
      {"\x1b[99~q", "q"},
      {"\x1b[25~q", "q"},        // F13 and up
      {"\x1b[200~q", "q"},       // bracketed paste
      {"\x1b[?1;2cq", "q"},      // a terminal's answer
      {"\x1b[<0;10;20Mq", "q"},  // a mouse report
      {"\x1b[1;5uq", "q"},       // kitty keyboard protocol
      {"\x1b[Eq", "q"},          // keypad 5
      {"\x1b[1;2$xq", "q"},      // an intermediate byte
      {"\x1b[1 !@q", "q"},
      {"\x1b[1 2~q", "q"},  // parameter after intermediate
      {"\x1b[[Zq", "q"},
      {"\x1bOEq", "q"},
      {"\x1bOzq", "q"},
      {"\x1b[99999999999~q", "q"},
  });
}

TEST(KeyDecoderEscape, KeypadInApplicationMode) {
  expect_decodes({
      {"\x1bOp\x1bOy\x1bOn\x1bOk\x1bOm\x1bOj\x1bOo", "09.+-*/"},
      {"\x1bOM", "\r"},
  });
}

TEST(KeyDecoderEscape, ControlByteCutsASequenceShort) {
  expect_decodes({
      {"\x1b[1;\r", "\r"},
      {"\x1b[1\x1b[A", ext(scan::kUp)},
      {"\x1bO5\x1bOP", ext(scan::kF1)},
      {"\x1bO\x1b[B", ext(scan::kDown)},
      {"\x1b[[\x03", "\x03"},
      {"\x1b[1;5\x82", "\x82"},
  });
}

TEST(KeyDecoderEscape, PauseEndsWhatCameBefore) {
  struct PausedCase {
    std::initializer_list<std::string> parts;
    std::string want;
  };
  const PausedCase cases[] = {
      // A lone Esc, then the x typed later.
      {{"\x1b", "x"}, "\x1bx"},
      // Esc alone, then "[A" typed: two plain keys, not Up.
      {{"\x1b", "[A"}, "\x1b[A"},
      {{"\x1b[", "A"}, "\x1b[A"},  // Alt-[ then A
      {{"\x1bO", "P"}, "\x1bOP"},
      {{"\x1b", "\x1b[A"}, "\x1b" + ext(scan::kUp)},
      // A sequence split past the timeout: the start is dropped and the
      // rest arrives as keys. A slow enough link does this to real keys.
      {{"\x1b[1;", "5A"}, "5A"},
      {{"\x1b[[", "A"}, "A"},
      {{"\x1bO5", "A"}, "A"},
  };
  for (const PausedCase& c : cases) {
    ScriptedTerminal term(c.parts);
    EXPECT_EQ(decode_all(&term, {}), c.want)
        << testing::PrintToString(std::vector<std::string>(c.parts));
  }
}

// However a sequence breaks off, the decoder only ever waits without a
// limit for the first byte of a key.
TEST(KeyDecoderEscape, NeverWaitsForeverInsideASequence) {
  const std::string partial[] = {
      "\x1b",   "\x1b[",    "\x1b[1",       "\x1b[1;", "\x1b[1;5",
      "\x1b[[", "\x1bO",    "\x1bO5",       "\x1b[?",  "\x1b[1 ",
      "\xc3",   "\xe2\x96", "\xf0\x9f\x98",
  };
  KeyDecoderOptions options;
  options.utf8 = true;
  options.escape_timeout_ms = 33;
  for (const std::string& p : partial) {
    ScriptedTerminal term({p}, ScriptedTerminal::kIdle);
    decode_all(&term, options);
    std::vector<int> want(p.size() + 2, 33);
    want.front() = -1;  // the first byte of the key
    want.back() = -1;   // the next key
    EXPECT_EQ(term.timeouts(), want) << testing::PrintToString(p);
  }
}

// A terminal that keeps sending parameter bytes (far longer than any key;
// it ends only so that a decoder that never gives up fails rather than
// hangs).
class EndlessParameters : public KeySource {
 public:
  int next(int) override {
    ++n_;
    if (n_ == 1) return 0x1b;
    if (n_ == 2) return '[';
    return n_ < 100000 ? '1' : kEnd;
  }

 private:
  int n_ = 0;
};

TEST(KeyDecoderEscape, EndlessSequenceIsGivenUpOn) {
  EndlessParameters term;
  KeyDecoder decoder(&term, {});
  std::string out;
  ASSERT_TRUE(decoder.decode(&out));
  EXPECT_EQ(out, "1");
}

TEST(KeyDecoderEndOfInput, PendingKeyFirstThenTheEnd) {
  struct EndCase {
    std::string in;
    std::vector<std::string> keys;  // what each successful decode() gives
  };
  const EndCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\x1b", {"\x1b"}},
      {"\x1b[", {"\x1b["}},
      {"\x1bO", {"\x1bO"}},
      {"\x1b[1;5", {}},
      {"\x1b[[", {}},
      {"\x1bO5", {}},
      {"\xc3", {}},
      {"x\xe2\x96", {"x"}},
      {"\x1b\x1b", {"\x1b", "\x1b"}},
      {"\x1b[A\x1b", {ext(scan::kUp), "\x1b"}},
  };
  KeyDecoderOptions options;
  options.utf8 = true;
  for (const EndCase& c : cases) {
    ScriptedTerminal term({c.in});
    KeyDecoder decoder(&term, options);
    std::vector<std::string> got;
    std::string out;
    while (got.size() < 10 && decoder.decode(&out)) {
      got.push_back(out);
      out.clear();
    }
    EXPECT_EQ(got, c.keys) << testing::PrintToString(c.in);
    // Once ended, it stays ended and asks the source for nothing more.
    EXPECT_FALSE(decoder.decode(&out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(term.asked_after_end(), 0) << testing::PrintToString(c.in);
  }
}

TEST(KeyDecoderUtf8, CharactersComeBackAsCp437) {
  KeyDecoderOptions options;
  options.utf8 = true;
  expect_decodes(
      {
          {"\xc3\xa9z", "\x82z"},      // é
          {"\xe2\x96\x91z", "\xb0z"},  // ░
          {"\xe2\x95\x94z", "\xc9z"},  // ╔
          {"\xc3\x9fz", "\xe1z"},      // ß
          {"\xc2\xa0z", "\xffz"},      // no-break space
          // The house is byte 0x7F, yet no Backspace.
          {"\xe2\x8c\x82z", "\x7fz"},
          {"\xc3\x87\xc3\xbc", "\x80\x81"},  // Çü
          // Characters CP437 lacks are dropped.
          {"\xe2\x82\xacz", "z"},      // €
          {"\xf0\x9f\x98\x80z", "z"},  // an emoji
          // Malformed input is dropped; the byte that broke a character
          // off counts on its own.
          {"\xa9z", "z"},  // stray continuation
          {"\xc3z", "z"},  // cut short
          {"\xe2\x96z", "z"},
          {"\xe2\x96\x1b[A", ext(scan::kUp)},
          {"\xc3\xc3\xa9", "\x82"},
          {"\xc1\x81z", "z"},  // overlong
          {"\xe0\x80\x80z", "z"},
          {"\xed\xa0\x80z", "z"},      // surrogate
          {"\xf4\x90\x80\x80z", "z"},  // beyond U+10FFFF
          {"\xf5\x80\x80\x80z", "z"},
          {"\xfe\xffz", "z"},
          // ASCII and keys are untouched.
          {"a\x7f\x1b[Bb", "a\x08" + ext(scan::kDown) + "b"},
      },
      options);
}

TEST(KeyDecoderUtf8, CharacterSplitByAPauseIsDropped) {
  KeyDecoderOptions options;
  options.utf8 = true;
  ScriptedTerminal term({"\xc3", "\xa9z"});
  EXPECT_EQ(decode_all(&term, options), "z");
}

}  // namespace
}  // namespace tkcfg
