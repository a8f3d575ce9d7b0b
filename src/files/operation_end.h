// How a run's operations end. Every run commits them; a dry run lays what
// each would make of its files over the files the rest of the run reads
// (files/preview_fs.h) and writes nothing. A step that ends an operation
// of its own takes the end from its caller.
#ifndef TKCFG_FILES_OPERATION_END_H_
#define TKCFG_FILES_OPERATION_END_H_

#include <functional>
#include <string>

#include "files/operation.h"
#include "util/file_problem.h"

namespace tkcfg {

// Ends `op`; false when it could not (*failed: the file, *err: why). An
// empty one commits.
using OperationEnd =
    std::function<bool(Operation& op, std::string* failed, std::string* err)>;

// Ends `op` by `end`: op.commit() when it is empty.
bool end_operation(const OperationEnd& end, Operation& op, std::string* failed,
                   std::string* err);

// The same, said as commit_noting says a commit: a failure added to
// *problems as a write of the file that failed, and a commit made without
// a rollback file as a notice for each file it changed.
bool end_noting(const OperationEnd& end, Operation& op, FileProblems* problems);

}  // namespace tkcfg

#endif  // TKCFG_FILES_OPERATION_END_H_
