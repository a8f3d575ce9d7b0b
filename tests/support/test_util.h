// Small helpers shared by the tests.
#ifndef TKCFG_TESTS_TEST_UTIL_H_
#define TKCFG_TESTS_TEST_UTIL_H_

#include <map>
#include <string>

#include "../fuzz/reference.h"
#include "config/config_file.h"
#include "config/configrec.h"

namespace tkcfg {
namespace test {

// Whether `name` is the undo record a run of the program leaves behind:
// the tests that compare a run's files leave it out; its own tests
// (tests/program/undo_test.cc) look at it.
inline bool is_undo_record(const std::string& name) {
  return name == kUndoFileName;
}

// The colour sequences the program writes, named after their code
// characters (`0 .. `7, `! `# `$ `%).
inline const std::string c0 = "\x1b[1;32m", c1 = "\x1b[0;34m",
                         c2 = "\x1b[0;32m", c3 = "\x1b[0;36m",
                         c4 = "\x1b[0;31m", c5 = "\x1b[0;35m",
                         c7 = "\x1b[0;37m", cBang = "\x1b[1;36m",
                         cHash = "\x1b[1;35m", cDollar = "\x1b[1;33m",
                         cPct = "\x1b[1;37m";

// The pause prompt once a key has answered it: "<MoRE>" in green, erased.
inline const std::string kPause = c2 + "<MoRE>\b \b\b \b\b \b\b \b\b \b\b \b";

// The record's 423 bytes as they are stored, laid out by the fuzzers'
// reference model of the record, not by the program's encoder: what the
// tests expect in TKL-CFG.DAT is not made by the code they test.
inline std::string image_of(const configrec& c) {
  using namespace tkcfg_fuzz::field;
  using tkcfg_fuzz::put16;
  using tkcfg_fuzz::put32;
  std::string rec(tkcfg_fuzz::kRefRecordSize, '\0');
  put16(rec, kDay, c.day);
  put16(rec, kFirstRun, c.firstrun);
  put16(rec, kTotDays, c.tot_days);
  put16(rec, kAdded, c.added);
  put16(rec, kAddPath, c.add_path);
  put16(rec, kOldManGame, c.old_man_game);
  put16(rec, kArena, c.arena_o_power);
  put16(rec, kInterest, c.interest);
  put32(rec, kFairyCost, c.fairy_cost);
  // Text fields whole: the bytes after the NUL are stored too.
  auto text = [&rec](size_t off, const auto& field) {
    rec.replace(off, sizeof field, field, sizeof field);
  };
  text(kLordDir, c.lord_dir);
  text(kRes1, c.res1);
  text(kRes2, c.res2);
  text(kRes3, c.res3);
  text(kTkDir, c.tk_dir);
  text(kUnderPass, c.under_pass);
  put32(rec, kHpCost, c.hp_cost);
  put32(rec, kLevelCost, c.level_cost);
  put32(rec, kHorseCost, c.horse_cost);
  put32(rec, kStrCost, c.str_cost);
  put32(rec, kDefCost, c.def_cost);
  put32(rec, kRobCost, c.rob_cost);
  return rec;
}

// The 423 bytes a first start stores, written out at their offsets.
inline std::string creation_image() {
  std::string s(423, '\0');
  s.replace(10, 2, "\x02\x00", 2);           // old_man_game 2
  s.replace(14, 2, "\x04\x00", 2);           // interest 4
  s.replace(16, 4, "\x10\x27\x00\x00", 4);   // fairy_cost 10000
  s.replace(20, 8, "C:\\LORD\\");            // lord_dir
  s.replace(288, 15, "C:\\LORD\\VOVIVI\\");  // tk_dir
  s.replace(369, 13, "Silver Ravens");       // under_pass
  return s;
}

// The record a first start gives, field by field: the same values.
inline configrec creation_record() {
  configrec c{};
  c.old_man_game = 2;
  c.interest = 4;
  c.fairy_cost = 10000;
  set_field_text(c.lord_dir, "C:\\LORD\\");
  set_field_text(c.tk_dir, "C:\\LORD\\VOVIVI\\");
  set_field_text(c.under_pass, "Silver Ravens");
  return c;
}

// `n` bytes of a fixed pattern that no field's value repeats by chance.
inline std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// A directory under /tmp of the test's own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Lays out the sample game directory that `make run` uses.
  void seed_demo() const;
  void put(const std::string& name, const std::string& data) const;
  // The file's bytes, or "<missing>".
  std::string get(const std::string& name) const;
  // Every file in the directory and its bytes, but the undo record a run
  // leaves (is_undo_record).
  std::map<std::string, std::string> snapshot() const;

 private:
  std::string path_;
};

struct ChildProgram;  // pty_session.h, in the POSIX-only tests that run it

// The built tkcfg, to run in `dir` with the small fixed environment of
// `locale`.
ChildProgram tkcfg_in(const ScratchDir& dir, const std::string& locale = "C");

// The bytes of the regular file at `path` itself (a link is not
// followed), or "<missing>", "<not a regular file>", "<unreadable>".
std::string read_regular(const std::string& path);

// The board's user of the tests that run as root: `nobody`.
constexpr uint32_t kNobody = 65534;
// Why a test of a root run in the board user's directory cannot run here
// (not root, or no account for `nobody`), or empty, with nobody's primary
// group in *group.
std::string root_and_nobody_missing(uint32_t* group);

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_TEST_UTIL_H_
