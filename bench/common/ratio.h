// The timing side shared by the benchmarks that print a ratio to a peer:
// a console reporter that keeps each benchmark's fastest repetition, and a
// runner that lets the repetitions of all benchmarks take turns in random
// order, so that a change of load on the machine falls on every side.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qzbench {

class BestTimes : public benchmark::ConsoleReporter {
 public:
  // cpu_time: count the processor time of the benchmark's thread rather
  // than the wall time.
  explicit BestTimes(bool cpu_time = false) : ConsoleReporter(OO_Tabular), cpu_time_(cpu_time) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double time = cpu_time_ ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      auto it = best_.find(run.run_name.function_name);
      if (it == best_.end() || time < it->second) best_[run.run_name.function_name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The fastest time per iteration of a benchmark, by its registered name,
  // in the benchmark's unit; 0 when it did not run.
  double Best(const std::string& name) const {
    const auto it = best_.find(name);
    return it == best_.end() ? 0 : it->second;
  }

 private:
  bool cpu_time_;
  std::map<std::string, double> best_;
};

// Runs every registered benchmark with the command line's flags into
// `reporter`, the repetitions interleaved in random order.
inline void RunInterleaved(int argc, char** argv, BestTimes& reporter) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace qzbench
