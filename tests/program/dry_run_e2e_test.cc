// --dry-run through the real binary on the real file system: the directory
// keeps every name, byte, inode and modification time, and patch, given
// the printed diff, makes of the old files exactly what the real run
// leaves (the record compared as the lines `tkcfg show` prints).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/apply_diff.h"
#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::describe_status;
using test::exited_with;
using test::PipeResult;
using test::ScratchDir;

// Runs a program with `dir` as its working directory and nothing on its standard input. Both tkcfg
// and patch go through here, so the relative names each of them uses resolve in the directory
// under test.
PipeResult run_in(const std::string& dir, const std::string& binary,
                  std::vector<std::string> args) {
  test::ChildProgram child;
  child.binary = binary;
  child.cwd = dir;
  child.env = test::test_environment("C");
  child.argv = {binary};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  return test::run_with_pipes(child, "");
}

PipeResult tkcfg(const ScratchDir& dir, std::vector<std::string> args) {
  return run_in(dir.path(), TKCFG_BINARY, std::move(args));
}

// What the directory holds, to the last detail a write would change.
struct Entry {
  std::string bytes;
  // Tells a file replaced by a new one from a file left alone, even when the bytes are equal;
  // mtime_ns does the same for a rewrite in place.
  ino_t inode = 0;
  long long mtime_ns = 0;
  mode_t mode = 0;
  bool operator==(const Entry& o) const {
    return bytes == o.bytes && inode == o.inode && mtime_ns == o.mtime_ns &&
           mode == o.mode;
  }
};
// gtest calls this when a comparison fails. The cut at 80 bytes keeps the list of 8 MiB out of the
// message.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << ::testing::PrintToString(e.bytes.substr(0, 80)) << " inode " << e.inode
      << " mtime " << e.mtime_ns << " mode " << std::oct << e.mode;
}

std::map<std::string, Entry> everything_in(const ScratchDir& dir) {
  std::map<std::string, Entry> all;
  DIR* d = opendir(dir.path().c_str());
  if (!d) return all;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat describes a symbolic link itself, not the file it points to.
    if (::lstat((dir.path() + "/" + name).c_str(), &st) != 0) continue;
    // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005; the LL constant
    // keeps the product in 64 bits.
    all[name] = Entry{dir.get(name), st.st_ino,
                      st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                      st.st_mode};
  }
  closedir(d);
  return all;
}

// `lay_out` runs once for each of three directories and must leave the same contents every time.
// `args` starts with the command word, and `status` is expected of the dry run and the real run
// alike.
struct E2eCase {
  const char* name;
  std::function<void(const ScratchDir&)> lay_out;  // the files before
  std::vector<std::string> args;
  int status;
};
void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

const std::string kEntry =
    "C:\\LORD\\VOVIVI.EXE *\r\n`2The `$Tamberlyn`2 Tavern\r\n";

// Goes through the binary, so the cases built on this start from a record the program wrote
// itself.
void entered(const ScratchDir& dir) {
  tkcfg(dir, {"set", "lord_dir=C:\\LORD\\", "tk_dir=C:\\LORD\\TK\\"});
}

void with_host_files(const ScratchDir& dir) {
  entered(dir);
  dir.put("3RDPARTY.DAT", "OTHER.EXE *\r\nOther\r\n");
  dir.put("LOGNOW.TXT", "old news\r\n");
  std::string bar;
  // The lines are numbered so that one dropped or moved shows up in the comparison.
  for (int i = 1; i <= 20; ++i) bar += "line " + std::to_string(i) + "\r\n";
  dir.put("BAR.TXT", bar);
}

void installed(const ScratchDir& dir) {
  with_host_files(dir);
  tkcfg(dir, {"install"});
}

// A big list with the entry near its start.
void installed_in_a_big_list(const ScratchDir& dir) {
  entered(dir);
  std::string list = "FIRST.EXE *\r\nFirst\r\n" + kEntry;
  for (int i = 0; list.size() < (8u << 20); ++i)
    list += "OTHER" + std::to_string(i) + ".EXE *\r\nOther\r\n";
  dir.put("3RDPARTY.DAT", list);
}

void needs_mending(const ScratchDir& dir) {
  installed(dir);
  // Bare LF on the first two lines, CRLF on the rest, and the entry present twice.
  dir.put("3RDPARTY.DAT",
          "OTHER.EXE *\nOther\n" + kEntry + "X.EXE\r\nX\r\n" + kEntry);
  // No newline after the last line, so the printed diff has to get that across to patch.
  dir.put("LOGNOW.TXT", "news\nmore news");
  dir.put("VOVIVI.CFG",
          "1\r\n\r\n1\r\nC:\\LORD\\\r\n\r\n\r\n\r\nC:\\TK\\\r\n"
          "\r\n\r\n3\r\n4\r\n5\r\n600\r\n");
}

const E2eCase kE2eCases[] = {
    {"set_on_a_first_run",
     [](const ScratchDir&) {},
     {"set", "lord_dir=C:\\GAME\\", "fairy_cost=20000"},
     0},
    {"set", entered, {"set", "under_pass=OPEN SESAME", "interest=-9"}, 0},
    {"install_into_host_files", with_host_files, {"install"}, 0},
    {"install_into_an_empty_directory", entered, {"install"}, 0},
    {"remove", installed, {"remove"}, 0},
    {"remove_near_the_start_of_a_big_list",
     installed_in_a_big_list,
     {"remove"},
     0},
    {"check_fix", needs_mending, {"check", "--fix"}, 0},
    {"install_refused", [](const ScratchDir&) {}, {"install"}, 1},
    {"remove_with_nothing_to_remove", entered, {"remove"}, 0},
    {"undo", installed, {"undo"}, 0},
};

// Writes `text` into a file of its own outside any game directory.
std::string written(const ScratchDir& where, const std::string& name,
                    const std::string& text) {
  where.put(name, text);
  // Keeps the directory in the name, because patch may run in a different one.
  return where.path() + "/" + name;
}

class DryRunBinary : public ::testing::TestWithParam<E2eCase> {};

// `dry` takes the dry run, `real` the real run and `patched` the printed diff. `scratch` holds the
// diffs and record texts, which would otherwise turn up in the snapshots.
TEST_P(DryRunBinary, ChangesNothingAndPatchMakesWhatTheRunMakes) {
  const E2eCase& c = GetParam();
  ScratchDir dry, real, patched, scratch;
  for (const ScratchDir* d : {&dry, &real, &patched}) c.lay_out(*d);
  // Runs before the inventory, so that nothing `show` does can be blamed on the dry run.
  const std::string old_record = tkcfg(dry, {"-q", "show"}).out;
  const std::map<std::string, Entry> before = everything_in(dry);

  std::vector<std::string> args = c.args;
  // Goes right after the command word: check --fix becomes check --dry-run --fix.
  args.insert(args.begin() + 1, "--dry-run");
  const PipeResult r = tkcfg(dry, args);
  EXPECT_TRUE(exited_with(r.status, c.status))
      << describe_status(r.status) << r.err;
  EXPECT_EQ(everything_in(dry), before);

  const std::map<std::string, std::string> old_files = real.snapshot();
  const PipeResult rr = tkcfg(real, c.args);
  EXPECT_TRUE(exited_with(rr.status, c.status))
      << describe_status(rr.status) << rr.err;
  // Catches a diff printed for no change. The opposite, a change left out of the diff, fails in
  // the comparisons below.
  if (real.snapshot() == old_files) {
    EXPECT_EQ(r.out, "");  // nothing to change, nothing printed
  }

  // The host files' sections through patch, in the game directory; the
  // record's onto its lines.
  std::string host, record_section;
  // Either name will do, since a diff that creates or deletes a file may carry the real name on
  // one side only.
  for (const test::FileDiff& d : test::split_file_diffs(r.out))
    (d.before_name == "TKL-CFG.DAT" || d.after_name == "TKL-CFG.DAT"
         ? record_section
         : host) += d.text;
  if (!host.empty()) {
    // -t and -N keep patch from asking questions or reversing a diff, and without backups no extra
    // file enters the snapshot.
    const PipeResult p =
        run_in(patched.path(), "/usr/bin/patch",
               {"-p0", "-s", "-t", "-N", "--no-backup-if-mismatch", "-i",
                written(scratch, "host.diff", host)});
    ASSERT_TRUE(exited_with(p.status, 0)) << p.out << p.err << host;
  }
  std::map<std::string, std::string> want = real.snapshot(),
                                     got = patched.snapshot();
  // The record's diff is in lines of `show`, not the file's bytes, so `patched` still has its old
  // record; it is compared separately below.
  want.erase("TKL-CFG.DAT");
  got.erase("TKL-CFG.DAT");
  EXPECT_EQ(got, want);

  std::string record = old_record;
  // With no record section the old text stands, and must then equal what the real run's record
  // shows.
  if (!record_section.empty()) {
    const std::string file = written(scratch, "record.txt", old_record);
    // Naming the file to patch overrides the names in the diff's header, so TKL-CFG.DAT need not
    // exist here.
    const PipeResult p =
        run_in(scratch.path(), "/usr/bin/patch",
               {"-s", "-t", "--no-backup-if-mismatch", file, "-i",
                written(scratch, "record.diff", record_section)});
    ASSERT_TRUE(exited_with(p.status, 0)) << p.out << p.err << record_section;
    record = scratch.get("record.txt");
  }
  EXPECT_EQ(record, tkcfg(real, {"-q", "show"}).out);
}

INSTANTIATE_TEST_SUITE_P(Operations, DryRunBinary,
                         ::testing::ValuesIn(kE2eCases), [](const auto& tp) {
                           // Becomes part of the test's name, so a case name must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace tkcfg
