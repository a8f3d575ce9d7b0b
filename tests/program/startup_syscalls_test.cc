// What the usual run asks of the system: the binary under strace, Q only,
// in a game directory whose record is there and unchanged. The directory
// is listed once and the record opened once; no locale file is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_session.h"
#include "support/test_util.h"

namespace tkcfg {
namespace {

using test::ChildProgram;
using test::describe_status;
using test::exited_with;
using test::ScratchDir;
using test::tkcfg_in;

const char* const kStraceCandidates[] = {"/usr/bin/strace", "/bin/strace"};

std::string strace_path() {
  for (const char* p : kStraceCandidates)
    if (access(p, X_OK) == 0) return p;
  return "";
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(StartUpSystemCalls, UsualRunListsOnceAndOpensTheRecordOnce) {
  const std::string strace = strace_path();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  ChildProgram first = tkcfg_in(dir, "C.UTF-8");
  ASSERT_TRUE(exited_with(test::run_with_pipes(first, "q").status, 0));
  const std::string record = dir.get("TKL-CFG.DAT");

  ChildProgram c = tkcfg_in(dir, "C.UTF-8");
  const std::string log = dir.path() + ".strace";
  c.argv = {"strace", "-f", "-qq", "-o", log, "-e", "trace=%file,%desc",
            c.binary};
  c.binary = strace;
  // The leak checker of a sanitized build refuses to run under ptrace; the
  // other builds ignore the setting.
  c.env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  const test::PipeResult r = test::run_with_pipes(c, "q");
  std::ifstream in(log);
  std::stringstream trace;
  trace << in.rdbuf();
  unlink(log.c_str());
  if (trace.str().empty())
    GTEST_SKIP() << "strace could not trace here (" << describe_status(r.status)
                 << "): " << r.err;
  ASSERT_TRUE(exited_with(r.status, 0)) << describe_status(r.status) << r.err;
  const std::string& t = trace.str();
  EXPECT_EQ(count(t, "getdents64(") + count(t, "getdents("), 2u)
      << "the directory read once (its names, then its end)\n"
      << t;
  EXPECT_EQ(count(t, "\"TKL-CFG.DAT\", O_"), 1u) << "the record opened once\n"
                                                 << t;
  EXPECT_EQ(count(t, "/usr/lib/locale"), 0u) << "no locale loaded\n" << t;
  EXPECT_EQ(count(t, "pwrite64("), 0u) << "nothing written\n" << t;
  EXPECT_EQ(dir.get("TKL-CFG.DAT"), record);
}

}  // namespace
}  // namespace tkcfg
