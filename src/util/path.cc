/*
 * Splits a path at its last slash, so that directory_of followed by base_of gives back the whole
 * path.
 */
#include "util/path.h"

namespace tkcfg {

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

}  // namespace tkcfg
