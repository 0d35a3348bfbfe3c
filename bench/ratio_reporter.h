// Console output as usual, then our time over the peer's for each line of
// work: the benchmarks come in pairs named Ours_<line> and <Peer>_<line>
// (Sqlite_<line> unless another peer is named). Benchmarks run with
// repetitions also get the median of the per-repetition ratios (repetition
// i of ours over repetition i of the peer's) with their lowest and highest.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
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
    for (const auto& r : runs) {
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Iteration) reps_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    }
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
    bool header = false;
    for (const auto& line : lines_) {
      auto o = reps_.find("Ours_" + line), t = reps_.find(peer_ + "_" + line);
      if (o == reps_.end() || t == reps_.end()) continue;
      const std::size_t n = std::min(o->second.size(), t->second.size());
      if (n < 2) continue;
      std::vector<double> ratios;
      for (std::size_t i = 0; i < n; ++i) ratios.push_back(o->second[i] / t->second[i]);
      std::sort(ratios.begin(), ratios.end());
      const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
      if (!header) {
        std::printf("\n%-16s %6s %14s %8s\n", "work", "runs", "median ratio", "spread");
        header = true;
      }
      std::printf("%-16s %6zu %14.3f %3.3f-%.3f\n", line.c_str(), n, median, ratios.front(), ratios.back());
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
  std::map<std::string, std::vector<double>> reps_;
};

}  // namespace qx::bench
