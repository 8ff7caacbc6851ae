#pragma once

// A console reporter for benchmarks that compare runs of one program with each
// other: it prints as usual and remembers each benchmark's wall and CPU time,
// the median when run with repetitions, under "function/args" (e.g.
// "BM_Grab/24/1"), for the ratios printed after the run.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct RunTime {
  double wall = 0;
  double cpu = 0;
};

class RunTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The time of the benchmark `name`, if it ran without error.
  std::optional<RunTime> Find(const std::string& name) const;

 private:
  std::map<std::string, RunTime> times;
  std::map<std::string, bool> medians;  // names whose time is a median
};

}  // namespace bench
