// Console output as usual, then our time over SQLite's for each line of work:
// the benchmarks come in pairs named Ours_<line> and Sqlite_<line>.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace qx::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-16s %12s %12s %8s\n", "work", "ours (ms)", "sqlite (ms)", "ratio");
    for (const auto& line : lines_) {
      double ours = Find("Ours_" + line), theirs = Find("Sqlite_" + line);
      if (ours > 0 && theirs > 0)
        std::printf("%-16s %12.1f %12.1f %8.2f\n", line.c_str(), ours, theirs, ours / theirs);
    }
  }

 private:
  double Find(const std::string& prefix) const {
    for (const auto& [name, t] : times_)
      if (name.rfind(prefix, 0) == 0) return t;
    return -1;
  }

  std::vector<std::string> lines_;
  std::map<std::string, double> times_;
};

}  // namespace qx::bench
