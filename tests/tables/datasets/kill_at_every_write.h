// The kill-at-every-write check of a change to a shared table: the change
// runs in a child process that is killed right before its k-th file
// operation in the table's folder, for k = 1, 2, ... until one run finishes
// (at most 400 runs); the folder's files are put back before each run (and
// whatever a run added is removed). After every run the table must open with
// tags that match its records, and pass the caller's own check.
#pragma once

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "child_process.h"
#include "data_set_test_support.h"
#include "platform/files.h"

namespace qx::test {

struct KilledRuns {
  int Killed = 0;
  int LeftRaised = 0;  // deaths that left the index state flag up
  int Writes = -1;     // the file operations the whole change needs; -1: no run finished
};

// prepare runs on the opened table before the count starts (it may be
// empty); change is the counted part; check (it may be empty) runs on the
// table opened again after each run.
inline KilledRuns KillAtEveryWrite(const std::string& dir, const std::string& table,
                                   const std::function<void(TQXDataSet&)>& prepare,
                                   const std::function<void(TQXDataSet&)>& change,
                                   const std::function<void(TQXDataSet&)>& check = nullptr) {
  namespace fs = std::filesystem;
  auto open = [&](TQXDataSet& ds) {
    ds.SetLocation(dir);
    ds.SetTableName(table);
    ds.SetExclusive(false);
    ds.OpenTable();
  };
  const std::string saved = dir + "/saved";
  fs::create_directory(saved);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), saved / e.path().filename());
  KilledRuns runs;
  for (int k = 1; k < 400 && runs.Writes < 0; ++k) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && !fs::exists(saved / e.path().filename())) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(saved))
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    ChildProcess child([&](ChildProcess&) {
      TQXDataSet ds;
      open(ds);
      if (prepare) prepare(ds);
      int seen = 0;
      platform::SetFileFaultHook([&](const char*, const std::string& name, std::int64_t) {
        if (name.rfind(dir, 0) == 0 && ++seen == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      change(ds);
      platform::SetFileFaultHook(nullptr);
      ds.CloseTable(true);
      return 0;
    });
    if (!child.Started()) {
      ADD_FAILURE() << "no child process";
      break;
    }
    const int rc = child.Join();
    if (rc == 0) {
      runs.Writes = k - 1;
    } else if (rc == -SIGKILL) {
      ++runs.Killed;
    } else {
      ADD_FAILURE() << "the child failed on its own at write " << k;
      break;
    }
    SCOPED_TRACE("killed before write " + std::to_string(k));
    if (IndexStateFlagOnDisk(dir + "/" + table + ".QD") == 1) ++runs.LeftRaised;
    TQXDataSet ds;
    open(ds);
    EXPECT_FALSE(ds.IndexesOutOfDate());
    ExpectTagsConsistent(ds);
    if (check) check(ds);
    if (::testing::Test::HasFailure()) break;
  }
  return runs;
}

}  // namespace qx::test
