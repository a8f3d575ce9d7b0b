// The checks behind the fuzz targets. Each takes one input of any bytes,
// runs part of the program on it and holds the result against the rules in
// reference.h. A broken rule is reported through the failure handler: by
// default a message on standard error and abort(), which libFuzzer catches
// and saves the input; the unit tests install a handler that throws, so a
// replayed file is named in the test failure.
//
// The input formats are described in fuzz/README.md.
#ifndef TKCFG_FUZZ_CHECKS_H_
#define TKCFG_FUZZ_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tkcfg_fuzz {

using FailureHandler = void (*)(const std::string& message);

// Installs `handler`; returns the one it replaces. nullptr restores the
// default (print and abort). The handler must not return normally.
FailureHandler set_failure_handler(FailureHandler handler);

// LineReader and read_line_table on any bytes.
void check_line_table(const uint8_t* data, size_t size);

// The record file TKL-CFG.DAT (and VOVIVI.CFG) through a Quit-only run.
void check_record(const uint8_t* data, size_t size);

// A whole session: keys, the five host files, faults.
void check_session(const uint8_t* data, size_t size);

// The key streams and file sizes the session check takes; longer parts are
// cut.
constexpr size_t kMaxKeys = 4096;
constexpr size_t kMaxFileBytes = 65536;
constexpr size_t kMaxRecordInput = 1001;  // the mode byte and 1000 bytes

}  // namespace tkcfg_fuzz

#endif  // TKCFG_FUZZ_CHECKS_H_
