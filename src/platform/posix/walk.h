// Reaching a name one component at a time from a directory descriptor,
// without ever following a symbolic link by its name: each link is
// examined through a descriptor of the link itself (its owner, its
// target) and followed from the directory that holds it, so that a link
// swapped in between the check and the use is never followed.
#ifndef TKCFG_PLATFORM_POSIX_WALK_H_
#define TKCFG_PLATFORM_POSIX_WALK_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkcfg {

// A descriptor this code owns, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Which symbolic links a walk follows: every one, or only those of `owner`.
struct LinkRule {
  bool own_links_only = false;
  uid_t owner = 0;
};

// Where a walk ended.
struct Walked {
  int dir = -1;      // the directory that holds `leaf`: the walk's `base`
                     // itself, or the descriptor in `owned`
  Fd owned;          // what the walk opened to get there, if anything
  std::string leaf;  // the last component ("." for `dir` itself); when
                     // reached with follow_last it was no link
  std::string path;  // the same as a path: where the name leads
  std::vector<LinkStep> links;  // the links followed, in order
  // A directory on the way does not exist: only `path` is meaningful.
  bool dir_missing = false;
};

// Walks `path` from the directory `base` (from the root when `path` starts
// with '/'), following the links that `rule` allows, the one in the last
// place only with `follow_last`. A missing last component is no error.
// `base` stays the caller's: a name directly in it is reached without a
// descriptor of its own, and without a look at the name unless
// `follow_last` asks for one.
// False, with the reason in *err, for a link the rule refuses
// (kForeignLink), a loop, a non-directory on the way, or a failed call.
bool walk(int base, const std::string& path, bool follow_last,
          const LinkRule& rule, Walked* out, std::string* err);

}  // namespace tkcfg

#endif  // TKCFG_PLATFORM_POSIX_WALK_H_
