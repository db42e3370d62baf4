// The console table of Google Benchmark as usual, and the median
// throughput of every benchmark kept for the ratios the programs print.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // "name/args" (e.g. "crc32_zlib/65536") -> median bytes per second; a
  // single run counts as its own median.
  std::map<std::string, double> bytesPerSecond;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      auto it = run.counters.find("bytes_per_second");
      if ((median || single) && it != run.counters.end()) {
        bytesPerSecond[run.run_name.function_name + "/" + run.run_name.args] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
