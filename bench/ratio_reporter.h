// Console output as usual, then our time over the peer's for each line of
// work: the benchmarks come in pairs named Ours_<line> and <Peer>_<line>
// (Sqlite_<line> unless another peer is named).
//
// Run with --benchmark_repetitions=N (5 is a fair choice on a busy
// machine) and each line gives the ratio of the two medians and its spread:
// the least and the greatest ratio of one repetition of ours to the same
// repetition of the peer's. A single run gives one ratio.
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

  // A further line: one benchmark's time over another's.
  void AddPair(std::string line, std::string ours, std::string theirs) {
    pairs_.push_back({std::move(line), std::move(ours), std::move(theirs)});
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type != Run::RT_Aggregate) times_[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string theirsTitle = peer_ + " (ms)";
    std::printf("\n%-16s %12s %12s %8s %15s %5s\n", "work", "ours (ms)", theirsTitle.c_str(), "ratio", "spread", "runs");
    for (const auto& line : lines_) PrintLine(line, Find("Ours_" + line), Find(peer_ + "_" + line), "");
    for (const auto& p : pairs_) PrintLine(p.Line, Find(p.Ours), Find(p.Theirs), "  (" + p.Ours + " over " + p.Theirs + ")");
  }

 private:
  struct Pair {
    std::string Line, Ours, Theirs;
  };

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  static void PrintLine(const std::string& line, const std::vector<double>& ours, const std::vector<double>& theirs,
                        const std::string& note) {
    if (ours.empty() || theirs.empty()) return;
    const double o = Median(ours), t = Median(theirs);
    if (o <= 0 || t <= 0) return;
    const std::size_t n = std::min(ours.size(), theirs.size());
    double lo = ours[0] / theirs[0], hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
      lo = std::min(lo, ours[i] / theirs[i]);
      hi = std::max(hi, ours[i] / theirs[i]);
    }
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f-%.2f", lo, hi);
    std::printf("%-16s %12.1f %12.1f %8.2f %15s %5zu%s\n", line.c_str(), o, t, o / t, spread, n, note.c_str());
  }

  // The runs of that benchmark (its name, or its name and a "/" suffix).
  std::vector<double> Find(const std::string& name) const {
    std::vector<double> out;
    for (const auto& [run, t] : times_)
      if (run == name || run.rfind(name + "/", 0) == 0) out.insert(out.end(), t.begin(), t.end());
    return out;
  }

  std::vector<std::string> lines_;
  std::vector<Pair> pairs_;
  std::string peer_;
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace qx::bench
