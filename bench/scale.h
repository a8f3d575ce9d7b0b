// The host files at scale: installation (A), the tavern conversation
// refresh, the removals (`remove`, U) and a listing of a list of one long
// line on big files, and the usual and the first run, each beside its
// floor (bench/floors/), with cp and dd of the same file as details.
#ifndef TKCFG_BENCH_SCALE_H_
#define TKCFG_BENCH_SCALE_H_

#include <string>
#include <vector>

namespace tkbench {

struct ScaleOptions {
  std::string tkcfg;
  std::string tmp;
  std::string floors;  // the directory of the floor programs
  std::vector<int> factors = {1, 10, 100};  // of a 0.5 MB, 10,000-line list
  int runs = 21;
  int fixed_runs = 51;  // of the usual and the first run
};

// The Markdown section of the results: a table per scale and the time
// growth. *measured is false when no run could be timed.
std::string measure_scale(const ScaleOptions& o, bool* measured);

}  // namespace tkbench

#endif  // TKCFG_BENCH_SCALE_H_
