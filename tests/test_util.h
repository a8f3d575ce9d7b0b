// Small helpers shared by the tests.
#ifndef TKCFG_TESTS_TEST_UTIL_H_
#define TKCFG_TESTS_TEST_UTIL_H_

#include <map>
#include <string>

#include "config/config_file.h"
#include "config/configrec.h"

namespace tkcfg {
namespace test {

// The record's 423 bytes as they are stored.
inline std::string image_of(const configrec& c) {
  RecordImage img = encode_record(c);
  return std::string(img.data(), img.size());
}

// The record a first start gives.
inline configrec creation_record() {
  configrec c{};
  set_creation_values(&c);
  return c;
}

// `n` bytes of a fixed pattern that no field's value repeats by chance.
inline std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// A directory under /tmp of the test's own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Lays out the sample game directory that `make run` uses.
  void seed_demo() const;
  void put(const std::string& name, const std::string& data) const;
  // The file's bytes, or "<missing>".
  std::string get(const std::string& name) const;
  // Every file in the directory and its bytes.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::string path_;
};

}  // namespace test
}  // namespace tkcfg

#endif  // TKCFG_TESTS_TEST_UTIL_H_
