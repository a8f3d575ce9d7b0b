// The host files at scale: installation (A), removal (U) and the tavern
// conversation refresh on big files, beside cp and dd of the same file.
#ifndef TKCFG_BENCH_SCALE_H_
#define TKCFG_BENCH_SCALE_H_

#include <string>
#include <vector>

namespace tkbench {

struct ScaleOptions {
  std::string tkcfg;
  std::string tmp;
  std::vector<int> factors = {1, 10, 100};  // of a 0.5 MB, 1,000-line list
  int runs = 5;
};

// The Markdown section of the results: a table per scale and the time
// growth. *measured is false when no run could be timed.
std::string measure_scale(const ScaleOptions& o, bool* measured);

}  // namespace tkbench

#endif  // TKCFG_BENCH_SCALE_H_
