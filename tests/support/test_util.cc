/*
 * Gives tests real directories under /tmp to fill, run the built program in and read back. The
 * file readers return marker strings such as "<missing>" in place of an error, so a comparison of
 * contents shows what went wrong. A ScratchDir must outlive a child set up by tkcfg_in, which
 * takes only its path.
 */
#include "support/test_util.h"

#include <dirent.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/program_files.h"
#include "support/pty_session.h"

namespace tkcfg {
namespace test {

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/tkcfg_test.XXXXXX";
  // mkdtemp fills in the X's in place, so the template is a writable array; path_ copies the
  // result before it goes out of scope.
  const char* made = mkdtemp(tmpl);
  // The destructor compares with this same name to skip its rm, so the two must stay alike.
  path_ = made ? made : "/nonexistent";
}

ScratchDir::~ScratchDir() {
  // A directory left behind is no failure of the test that made it.
  if (path_ != "/nonexistent" &&
      std::system(("rm -rf '" + path_ + "'").c_str()) != 0) {
  }
}

void ScratchDir::seed_demo() const {
  // A demo not laid out shows in the test that runs on it.
  if (std::system(("sh '" TKCFG_SOURCE_DIR "/scripts/make-demo.sh' --reset '" +
                   path_ + "' >/dev/null")
                      .c_str()) != 0) {
  }
}

void ScratchDir::put(const std::string& name, const std::string& data) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << data;
}

std::string ScratchDir::get(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> ScratchDir::snapshot() const {
  std::map<std::string, std::string> files;
  DIR* d = opendir(path_.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && !is_undo_record(n)) files[n] = get(n);
  }
  closedir(d);
  return files;
}

ChildProgram tkcfg_in(const ScratchDir& dir, const std::string& locale) {
  ChildProgram c;
  c.binary = TKCFG_BINARY;
  c.cwd = dir.path();
  c.env = test_environment(locale);
  return c;
}

std::string read_regular(const std::string& path) {
  struct stat st;
  // lstat sees a link itself, and the kind is checked before fopen, which would wait on a FIFO
  // without a writer.
  if (::lstat(path.c_str(), &st) != 0) return "<missing>";
  if (!S_ISREG(st.st_mode)) return "<not a regular file>";
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<unreadable>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return data;
}

// *group is written only when the result is empty; otherwise it keeps the caller's value.
std::string root_and_nobody_missing(uint32_t* group) {
  if (geteuid() != 0) return "needs root, and nobody to act as";
  const passwd* pw = getpwuid(kNobody);
  if (!pw) return "there is no account for uid 65534";
  *group = pw->pw_gid;
  return "";
}

}  // namespace test
}  // namespace tkcfg
