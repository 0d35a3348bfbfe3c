// Console output as usual, then our time over the peer's for each line of
// work: the benchmarks come in pairs named Ours_<line> and <Peer>_<line>
// (Sqlite_<line> unless another peer is named).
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
  explicit RatioReporter(std::vector<std::string> lines, std::string peer = "Sqlite")
      : lines_(std::move(lines)), peer_(std::move(peer)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string theirsTitle = peer_ + " (ms)";
    std::printf("\n%-16s %12s %12s %8s\n", "work", "ours (ms)", theirsTitle.c_str(), "ratio");
    for (const auto& line : lines_) {
      double ours = Find("Ours_" + line), theirs = Find(peer_ + "_" + line);
      if (ours > 0 && theirs > 0)
        std::printf("%-16s %12.1f %12.1f %8.2f\n", line.c_str(), ours, theirs, ours / theirs);
    }
  }

 private:
  // The run of that benchmark (its name, or its name and a "/" suffix).
  double Find(const std::string& name) const {
    for (const auto& [run, t] : times_)
      if (run == name || run.rfind(name + "/", 0) == 0) return t;
    return -1;
  }

  std::vector<std::string> lines_;
  std::string peer_;
  std::map<std::string, double> times_;
};

}  // namespace qx::bench
