#include "util/path.h"

#include <algorithm>

namespace tkcfg {

namespace {

constexpr std::string_view kTemporaryTag = ".tkcfg-";

std::string temporary_stem(std::string_view target) {
  return directory_of(target) + "." + base_of(target) +
         std::string(kTemporaryTag);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string directory_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos
             ? std::string()
             : std::string(path.substr(0, slash + 1));
}

std::string base_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

std::string temporary_name(std::string_view target, uint64_t n) {
  return temporary_stem(target) + std::to_string(n);
}

bool is_temporary_for(std::string_view path, std::string_view target) {
  const std::string stem = temporary_stem(target);
  return path.size() > stem.size() && path.substr(0, stem.size()) == stem &&
         all_digits(path.substr(stem.size()));
}

}  // namespace tkcfg
