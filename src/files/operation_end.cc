#include "files/operation_end.h"

namespace tkcfg {

bool end_operation(const OperationEnd& end, Operation& op, std::string* failed,
                   std::string* err) {
  return end ? end(op, failed, err) : op.commit(failed, err);
}

bool end_noting(const OperationEnd& end, Operation& op,
                FileProblems* problems) {
  if (!end) return commit_noting(op, problems);
  // Any other end commits nothing, so nothing goes without a rollback file.
  std::string failed, err;
  if (end(op, &failed, &err)) return true;
  problems->push_back({FileProblem::kWrite, failed, err});
  return false;
}

}  // namespace tkcfg
