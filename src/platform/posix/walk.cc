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

}  // namespace

bool walk(int base, const std::string& path, bool follow_last,
          const LinkRule& rule, Walked* out, std::string* err) {
  out->links.clear();
  out->dir_missing = false;
  const bool absolute = !path.empty() && path[0] == '/';
  Fd owned;
  int cur = base;  // `owned` once the walk has left `base`
  auto enter = [&](Fd next) {
    owned = std::move(next);
    cur = owned.get();
  };
  if (absolute) {
    enter(open_dir(AT_FDCWD, "/"));
    if (cur < 0) return fail(err);
  }
  std::string text = absolute ? "/" : "";  // `cur` as a path, '/' ended
  std::deque<std::string> parts = components_of(path);
  int links = 0;
  auto done = [&](std::string leaf) {
    out->path = leaf == "." ? (text.empty() ? "." : text) : text + leaf;
    out->leaf = std::move(leaf);
    out->owned = std::move(owned);
    out->dir = cur;
    return true;
  };
  while (!parts.empty()) {
    std::string name = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    if (last && !follow_last) return done(std::move(name));
    if (!last) {
      // The usual directory on the way opens as one: O_NOFOLLOW and
      // O_DIRECTORY let no link through. Anything else is looked at below.
      Fd next = open_dir(cur, name.c_str());
      if (next.get() >= 0) {
        enter(std::move(next));
        text += name + "/";
        continue;
      }
    }
    Fd node;
    struct stat st;
    if (!examine(cur, name, &node, &st)) {
      if (errno != ENOENT) return fail(err);
      if (last) return done(std::move(name));
      parts.push_front(std::move(name));
      out->path = text + joined(parts);
      out->dir_missing = true;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (rule.own_links_only && st.st_uid != rule.owner) {
        errno = EACCES;  // for callers that look at errno
        *err = kForeignLink;
        return false;
      }
      std::string target;
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return fail(err);
      }
      if (!read_link(cur, name, node, st, &target)) return fail(err);
      out->links.push_back(
          LinkStep{text + name, static_cast<uint32_t>(st.st_uid)});
      if (!target.empty() && target[0] == '/') {
        enter(open_dir(AT_FDCWD, "/"));
        if (cur < 0) return fail(err);
        text = "/";
      }
      const std::deque<std::string> more = components_of(target);
      parts.insert(parts.begin(), more.begin(), more.end());
      if (parts.empty()) return done(".");
      continue;
    }
    if (last) return done(std::move(name));
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return fail(err);
    }
#ifdef O_PATH
    enter(std::move(node));
#else
    Fd next = open_dir(cur, name.c_str());
    if (next.get() < 0) return fail(err);
    enter(std::move(next));
#endif
    text += name + "/";
  }
  return done(".");
}

}  // namespace tkcfg
