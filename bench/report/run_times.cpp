/*
 * Prints each batch of runs as the console reporter does, then keeps their times by name for
 * lookup afterwards.
 */
#include "report/run_times.h"

namespace bench {

void RunTimeReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type != Run::RT_Iteration && !median) continue;
    // BM_Tick with Arg(2) becomes "BM_Tick/2", without suffixes such as "/real_time" that the full
    // run name carries.
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    // Once a median is known, the single repetitions no longer replace it.
    if (median || !medians.count(name)) {
      // Times are in the run's own unit, so compare only benchmarks sharing one; until a median
      // comes, the latest repetition overwrites.
      times[name] = RunTime{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    if (median) medians[name] = true;
  }
}

std::optional<RunTime> RunTimeReporter::Find(const std::string& name) const {
  const auto found = times.find(name);
  if (found == times.end()) return std::nullopt;
  return found->second;
}

}  // namespace bench
