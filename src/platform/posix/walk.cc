#include "platform/posix/walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace tkcfg {

namespace {

// As many links as the kernel itself follows for one name.
constexpr int kMaxLinks = 40;

bool fail(std::string* err) {
  *err = std::strerror(errno);
  return false;
}

std::deque<std::string> components_of(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

std::string joined(const std::deque<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

Fd open_dir(int at, const char* name) {
#ifdef O_PATH
  constexpr int kHow = O_PATH;
#else
  constexpr int kHow = O_RDONLY;
#endif
  return Fd(::openat(at, name, kHow | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// What `name` in `dir` is, without following it: *node (where the system
// can open a link itself) and *st. With a descriptor of the link, its
// owner and target belong together; without one, the name is examined
// before and after the target is read and must be the same link both
// times.
bool examine(int dir, const std::string& name, Fd* node, struct stat* st) {
#ifdef O_PATH
  node->reset(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return node->get() >= 0 && ::fstat(node->get(), st) == 0;
#else
  node->reset();
  return ::fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

bool read_link(int dir, const std::string& name, const Fd& node,
               const struct stat& st, std::string* target) {
  std::string buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1,
                  '\0');
#ifdef O_PATH
  (void)dir;
  (void)name;
  const ssize_t n = ::readlinkat(node.get(), "", buf.data(), buf.size());
#else
  (void)node;
  const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
  struct stat again;
  if (n >= 0 &&
      (::fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
       again.st_ino != st.st_ino || again.st_uid != st.st_uid)) {
    errno = EAGAIN;  // swapped while it was read
    return false;
  }
#endif
  if (n < 0) return false;
  // A target longer than the size the link had: it changed meanwhile.
  if (static_cast<size_t>(n) >= buf.size()) {
    errno = EAGAIN;
    return false;
  }
  buf.resize(static_cast<size_t>(n));
  *target = std::move(buf);
  return true;
}

// One walk under way: where it stands, as a descriptor and as a path, and
// the components still to go.
class Walker {
 public:
  Walker(int base, const LinkRule& rule, Walked* out)
      : cur_(base), rule_(rule), out_(out) {}

  bool run(const std::string& path, bool follow_last, std::string* err);

 private:
  void enter(Fd next) {
    owned_ = std::move(next);
    cur_ = owned_.get();
  }
  bool enter_root() {
    enter(open_dir(AT_FDCWD, "/"));
    text_ = "/";
    return cur_ >= 0;
  }
  bool done(std::string leaf);
  bool dir_missing(std::string name);
  bool enter_on_the_way(const std::string& name);
  bool follow(const std::string& name, const Fd& node, const struct stat& st,
              std::string* err);
  bool enter_examined(const std::string& name, Fd node, const struct stat& st,
                      std::string* err);

  int cur_;  // `owned_` once the walk has left `base`
  Fd owned_;
  std::string text_;  // `cur_` as a path, '/' ended
  std::deque<std::string> parts_;
  int links_ = 0;
  const LinkRule& rule_;
  Walked* out_;
};

bool Walker::done(std::string leaf) {
  out_->path = leaf == "." ? (text_.empty() ? "." : text_) : text_ + leaf;
  out_->leaf = std::move(leaf);
  out_->owned = std::move(owned_);
  out_->dir = cur_;
  return true;
}

bool Walker::dir_missing(std::string name) {
  parts_.push_front(std::move(name));
  out_->path = text_ + joined(parts_);
  out_->dir_missing = true;
  return true;
}

// The usual directory on the way opens as one: O_NOFOLLOW and O_DIRECTORY
// let no link through. Anything else is looked at by the caller.
bool Walker::enter_on_the_way(const std::string& name) {
  Fd next = open_dir(cur_, name.c_str());
  if (next.get() < 0) return false;
  enter(std::move(next));
  text_ += name + "/";
  return true;
}

// The link `name`, examined as `node` and `st`, if the rule lets it be
// followed: its target's components go first among those still to go.
bool Walker::follow(const std::string& name, const Fd& node,
                    const struct stat& st, std::string* err) {
  if (rule_.own_links_only && st.st_uid != rule_.owner) {
    errno = EACCES;  // for callers that look at errno
    *err = kForeignLink;
    return false;
  }
  if (++links_ > kMaxLinks) {
    errno = ELOOP;
    return fail(err);
  }
  std::string target;
  if (!read_link(cur_, name, node, st, &target)) return fail(err);
  out_->links.push_back(
      LinkStep{text_ + name, static_cast<uint32_t>(st.st_uid)});
  if (!target.empty() && target[0] == '/' && !enter_root()) return fail(err);
  const std::deque<std::string> more = components_of(target);
  parts_.insert(parts_.begin(), more.begin(), more.end());
  return true;
}

bool Walker::enter_examined(const std::string& name, Fd node,
                            const struct stat& st, std::string* err) {
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return fail(err);
  }
#ifdef O_PATH
  enter(std::move(node));
#else
  node.reset();
  Fd next = open_dir(cur_, name.c_str());
  if (next.get() < 0) return fail(err);
  enter(std::move(next));
#endif
  text_ += name + "/";
  return true;
}

bool Walker::run(const std::string& path, bool follow_last, std::string* err) {
  out_->links.clear();
  out_->dir_missing = false;
  if (!path.empty() && path[0] == '/' && !enter_root()) return fail(err);
  parts_ = components_of(path);
  while (!parts_.empty()) {
    std::string name = std::move(parts_.front());
    parts_.pop_front();
    const bool last = parts_.empty();
    if (last && !follow_last) return done(std::move(name));
    if (!last && enter_on_the_way(name)) continue;
    Fd node;
    struct stat st;
    if (!examine(cur_, name, &node, &st)) {
      if (errno != ENOENT) return fail(err);
      return last ? done(std::move(name)) : dir_missing(std::move(name));
    }
    if (S_ISLNK(st.st_mode)) {
      if (!follow(name, node, st, err)) return false;
      if (parts_.empty()) return done(".");
    } else if (last) {
      return done(std::move(name));
    } else if (!enter_examined(name, std::move(node), st, err)) {
      return false;
    }
  }
  return done(".");
}

}  // namespace

bool walk(int base, const std::string& path, bool follow_last,
          const LinkRule& rule, Walked* out, std::string* err) {
  Walker walker(base, rule, out);
  return walker.run(path, follow_last, err);
}

}  // namespace tkcfg
