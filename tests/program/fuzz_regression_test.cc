// Replays every committed fuzz input -- the seed corpora and the inputs
// that once found a fault -- through the fuzzers' own checks, so that a
// fault found by fuzzing stays fixed without a fuzzing run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../fuzz/checks.h"

namespace {

namespace fs = std::filesystem;

// Each name is both a directory under the sets below and the key by which the replay picks its
// check, so the two must stay in step.
const char* const kTargets[] = {"line_table", "record", "session"};
const char* const kSets[] = {"corpus", "regressions"};

struct FuzzInput {
  std::string target;
  fs::path file;
  std::string name;  // for the test name
};

void PrintTo(const FuzzInput& input, std::ostream* os) { *os << input.file; }

// Hidden files and README.md don't count, so a directory holding only those has no inputs, both
// for the replay and for the seed test at the end.
bool is_input(const fs::directory_entry& entry) {
  const std::string base = entry.path().filename().string();
  return entry.is_regular_file() && !base.empty() && base[0] != '.' &&
         base != "README.md";
}

// GoogleTest takes only letters, digits and underscores in these names, so every other byte
// becomes an underscore: line_table, corpus and "a-1.bin" give line_table_corpus_a_1_bin.
std::string test_name(const std::string& target, const std::string& set,
                      const std::string& base) {
  std::string name = target + "_" + set + "_" + base;
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9')))
      c = '_';
  return name;
}

std::vector<FuzzInput> all_inputs() {
  std::vector<FuzzInput> out;
  for (const char* target : kTargets) {
    for (const char* set : kSets) {
      const fs::path dir = fs::path(TKCFG_FUZZ_DIR) / set / target;
      // This runs while tests are being registered, outside any test; with an error code a missing
      // directory is skipped here instead of throwing.
      std::error_code ec;
      if (!fs::is_directory(dir, ec)) continue;
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(dir, ec))
        if (is_input(entry)) files.push_back(entry.path());
      // Directory order is unspecified; sorting keeps the test order, and the numbers added below,
      // the same from run to run for the same files.
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files)
        out.push_back(FuzzInput{target, f,
                                test_name(target, set, f.filename().string())});
    }
  }
  // Names that came out the same get a number.
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (out[j].name == out[i].name) {
        // "a-b" and "a.b" both become a_b, and GoogleTest refuses duplicate names. The number is
        // the position in the whole list: a clash at index 7 gets _7.
        out[i].name += "_" + std::to_string(i);
        break;
      }
  return out;
}

struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throwing leaves the check at its first failure and lets the test report it, so the remaining
// inputs still run.
[[noreturn]] void throw_failure(const std::string& message) {
  throw CheckFailed(message);
}

// Binary mode keeps line ends and control bytes exactly as stored.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

class Replay : public ::testing::TestWithParam<FuzzInput> {};

TEST_P(Replay, InputPassesItsCheck) {
  const FuzzInput& r = GetParam();
  const std::string bytes = read_bytes(r.file);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  auto old = tkcfg_fuzz::set_failure_handler(throw_failure);
  try {
    // The last branch takes any other target, so a new entry in kTargets needs its own branch
    // here.
    if (r.target == "line_table")
      tkcfg_fuzz::check_line_table(data, bytes.size());
    else if (r.target == "record")
      tkcfg_fuzz::check_record(data, bytes.size());
    else
      tkcfg_fuzz::check_session(data, bytes.size());
  } catch (const CheckFailed& failed) {
    ADD_FAILURE() << r.file.string() << ":\n" << failed.what();
  }
  tkcfg_fuzz::set_failure_handler(old);
}

INSTANTIATE_TEST_SUITE_P(FuzzRegression, Replay,
                         ::testing::ValuesIn(all_inputs()),
                         [](const auto& tp) { return tp.param.name; });

// A wrong path would make the replay above vanish instead of fail.
TEST(FuzzRegressionCorpus, EveryTargetHasSeedsAndARegressionDirectory) {
  // The assertion comes first because the iterators below throw on a missing directory. A
  // regressions directory may be empty, but a corpus may not.
  for (const char* target : kTargets) {
    const fs::path corpus = fs::path(TKCFG_FUZZ_DIR) / "corpus" / target;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    EXPECT_TRUE(
        std::any_of(fs::directory_iterator(corpus), fs::directory_iterator(),
                    [](const fs::directory_entry& e) { return is_input(e); }))
        << corpus << " holds no seed";
    EXPECT_TRUE(
        fs::is_directory(fs::path(TKCFG_FUZZ_DIR) / "regressions" / target))
        << target;
  }
}

}  // namespace
