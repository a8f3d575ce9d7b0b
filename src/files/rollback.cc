#include "files/rollback.h"

namespace tkcfg {

std::string rollback_name(const std::string& file) {
  return file + ".rollback";
}

bool settle_changes(Term& t, FileSystem& fs) {
  (void)t;
  (void)fs;
  return true;
}

}  // namespace tkcfg
