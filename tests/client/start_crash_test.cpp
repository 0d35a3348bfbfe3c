// The client's start (the data module: create or open the local database,
// pack the basket, open every table) killed with SIGKILL right before its
// k-th file operation in the program folder (a creation, write, flush, cut,
// rename, deletion or folder flush, as the fault hook sees them), for every
// k until one start runs through; after each death a normal start. Whatever
// the point, that start must succeed with the basket holding exactly its
// lines, the basket's tag must list exactly its records (the engine's own
// check over every key), and nothing the dead start wrote may be left
// beside the tables.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "client/data_module.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set_test_support.h"
#include "client/start_settings.h"
#include "client/older_settings.h"

namespace qx::client {
namespace {

namespace fs = std::filesystem;
using namespace components;

using qx::test::kFirstHost;
using qx::test::kPassword;
using qx::test::kSecondHost;

// ID, PRC_ID, NUMB of a basket line.
using Line = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

std::vector<Line> BasketLines(TFDM& dm) {
  std::vector<Line> lines;
  TQXComTable* b = dm.BasketTable;
  for (b->First(); !b->Eof(); b->Next())
    lines.emplace_back(dm.Field(b, "ID")->AsInteger(), dm.Field(b, "PRC_ID")->AsInteger(),
                       dm.Field(b, "NUMB")->AsInteger());
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Files a start makes for a moment only: a rebuild's "###" files and its
// mark, a rewrite's or a build's file beside its target, a journal.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find("###") != std::string::npos || name.find(".~") != std::string::npos || name.ends_with(".QT") ||
        name.ends_with(".QR"))
      out.push_back(name);
  }
  return out;
}

struct StartScenario {
  const char* Name;
  bool WithBasket;  // a program folder a start has made, with basket lines
  int First;        // kills before operation First, First + Stride, ...
  int Stride;       // 0: the stride QX_KILL_STRIDE asks for (default 4)
  int Share = 0;    // of those points, this case tries every Shares-th
  int Shares = 1;   // from the Share-th on
};

// The first start makes both tables field by field and takes some 450
// file operations: the normal run kills it at every 23rd; the slow one at
// every 4th from the 2nd (other points than the normal run's), or at every
// one with QX_KILL_STRIDE=1, dealt to four cases that run at once where
// there are the cores for it (each has a program folder of its own). A
// start with a basket takes some 30, all of them every time.
const StartScenario kStartScenarios[] = {
    {"FirstStartSampled", false, 1, 23},
    {"FirstStartDense1of4", false, 2, 0, 0, 4},
    {"FirstStartDense2of4", false, 2, 0, 1, 4},
    {"FirstStartDense3of4", false, 2, 0, 2, 4},
    {"FirstStartDense4of4", false, 2, 0, 3, 4},
    {"BasketStartEvery", true, 1, 1},
};

int StrideOf(const StartScenario& s) {
  if (s.Stride > 0) return s.Stride;
  const char* asked = std::getenv("QX_KILL_STRIDE");
  const int stride = asked ? std::atoi(asked) : 0;
  return stride > 0 ? stride : 4;
}

class ClientStartCrash : public ::testing::TestWithParam<int> {
 protected:
  std::string Dir() const { return dir_.Path(); }

  // A start that runs through, and three lines: the first, deleted, stands
  // before the two kept ones, so that the pack gives them new record
  // numbers.
  void MakeBasket() {
    TFDM dm(nullptr, Dir(), kPassword, kFirstHost, kSecondHost);
    TQXComTable* b = dm.BasketTable;
    for (const Line& l : {Line{100, 0, 1}, Line{101, 0, 2}, Line{102, 7000000001, 5}}) {
      b->Append(false);
      dm.Field(b, "ID")->SetAsInteger(std::get<0>(l));
      dm.Field(b, "PRC_ID")->SetAsInteger(std::get<1>(l));
      dm.Field(b, "NUMB")->SetAsInteger(std::get<2>(l));
      dm.Field(b, "MAN_NAME")->SetAsString("ACME");
      b->Post();
    }
    b->First();
    ASSERT_EQ(dm.Field(b, "ID")->AsInteger(), 100);
    b->Delete();
  }

  void Save() {
    for (const auto& e : fs::directory_iterator(Dir()))
      fs::copy_file(e.path(), fs::path(saved_.Path()) / e.path().filename());
  }
  void Restore() {
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(saved_.Path()))
      fs::copy_file(e.path(), fs::path(Dir()) / e.path().filename());
  }

  // A start (or the part of it that step runs) in a child killed before
  // its k-th file operation in the folder: 0 when it ran through, -SIGKILL
  // when it died.
  int KilledStart(int k, const std::function<void(const std::string& dir)>& step = nullptr) {
    const std::string dir = Dir();
    test::ChildProcess child([&](test::ChildProcess&) {
      int seen = 0;
      platform::SetFileFaultHook([&](const char*, const std::string& name, std::int64_t) {
        if (name.rfind(dir, 0) == 0 && ++seen == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      if (step)
        step(dir);
      else
        TFDM dm(nullptr, dir, kPassword, kFirstHost, kSecondHost);
      platform::SetFileFaultHook(nullptr);
      return 0;
    });
    return child.Started() ? child.Join() : -1;
  }

  // A normal start after a death, then the engine's own check of the
  // basket's files.
  void CheckNextStart(const std::vector<Line>& expected) {
    {
      std::unique_ptr<TFDM> dm;
      const std::string error = test::RaisedText(
          [&] { dm = std::make_unique<TFDM>(nullptr, Dir(), kPassword, kFirstHost, kSecondHost); });
      ASSERT_EQ(error, "");
      EXPECT_EQ(BasketLines(*dm), expected);
      EXPECT_EQ(dm->SettingsTable->RecordCount(), 1);
      EXPECT_EQ(dm->Field(dm->SettingsTable, "SVR_NM")->AsString(), kFirstHost);
    }
    EXPECT_EQ(Leftovers(Dir()), std::vector<std::string>{});
    TQXDataSet basket;
    basket.SetCodePage(qcpWindows1251);
    basket.SetPassword(kPassword);
    basket.SetLocation(Dir());
    basket.SetTableName("T000");
    basket.SetExclusive(true);
    basket.OpenTable();
    EXPECT_FALSE(basket.IndexesOutOfDate());
    EXPECT_EQ(basket.GetTagCount(), 1);
    test::ExpectTagsConsistent(basket);
    basket.CloseTable(true);
  }

  test::ScratchDir dir_;
  test::ScratchDir saved_;
};

TEST_P(ClientStartCrash, TheNextStartSucceedsWithTheBasketWhereverAStartWasKilled) {
  const StartScenario& s = kStartScenarios[GetParam()];
  std::vector<Line> expected;
  if (s.WithBasket) {
    MakeBasket();
    expected = {Line{101, 0, 2}, Line{102, 7000000001, 5}};
  }
  Save();
  int killed = 0, finished = 0;
  const int stride = StrideOf(s);
  for (int k = s.First + s.Share * stride; k < 5000 && !finished; k += stride * s.Shares) {
    Restore();
    const int rc = KilledStart(k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "the start failed on its own before operation " << k << ": " << rc;
    if (rc == 0)
      finished = k;
    else
      ++killed;
    SCOPED_TRACE("killed before file operation " + std::to_string(k));
    CheckNextStart(expected);
    if (HasFailure()) break;
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(killed, 0);
  std::printf("%s: %d kill points (every %d), a start without a kill after %d\n", s.Name, killed, stride * s.Shares,
              finished);
}

// The ports of an older build's settings record, as the engine reads them:
// the stored type and each port's value (-1: empty).
struct StoredPorts {
  TQXFieldType Type = qftUnknown;
  std::vector<std::int64_t> Ports;
  std::string Server;
  bool operator==(const StoredPorts&) const = default;
};

StoredPorts ReadPorts(const std::string& dir) {
  StoredPorts out;
  TQXDataSet t;
  t.SetCodePage(qcpWindows1251);
  t.SetPassword(kPassword);
  t.SetLocation(dir);
  t.SetTableName("T001");
  t.SetExclusive(true);
  t.OpenTable();
  EXPECT_EQ(t.GetFileRecordCount(true), 1);
  t.First();
  for (const char* name : {"SVR_PRT", "SVR_PRT1", "PRX_PRT"}) {
    for (int i = 0; i < t.GetLoadedFieldCount(); ++i) {
      TQXFieldInfo info;
      t.GetFieldInfo(i, info);
      if (info.Name == name) out.Type = static_cast<TQXFieldType>(info.FieldType);
    }
    std::int64_t port = -1;
    if (!t.IsEmptyField(name, -1)) {
      std::string text;
      t.GetFieldAsStringByName(name, text);
      port = std::stoll(text);
    }
    out.Ports.push_back(port);
  }
  t.GetFieldString("SVR_NM", out.Server, -1);
  t.CloseTable(true);
  return out;
}

// The start that alters an older build's settings record, killed before
// each of its file operations: the record is the old one or the new one
// with the same ports, and the next start finishes the change.
using OlderSettingsStartCrash = ClientStartCrash;

TEST_F(OlderSettingsStartCrash, AnOlderSettingsRecordKeepsItsPortsWhereverItsStartWasKilled) {
  test_support::MakeOlderSettingsRecord(Dir(), kPassword);
  const StoredPorts old = ReadPorts(Dir());
  ASSERT_EQ(old, (StoredPorts{qftWord, {5000, 65534, -1}, "old1.example.net"}));
  StoredPorts altered = old;
  altered.Type = qftLongInt;
  Save();
  int killed = 0, finished = 0, sawNew = 0;
  for (int k = 1; k < 2000 && !finished; ++k) {
    Restore();
    const int rc = KilledStart(k, [](const std::string& dir) { AlterFileTables(dir, kPassword); });
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "the change failed on its own before operation " << k << ": " << rc;
    SCOPED_TRACE("killed before file operation " + std::to_string(k));
    if (rc == 0)
      finished = k;
    else
      ++killed;
    const StoredPorts now = ReadPorts(Dir());
    EXPECT_TRUE(now == old || now == altered) << "type " << int(now.Type);
    sawNew += now == altered;
    EXPECT_EQ(Leftovers(Dir()), std::vector<std::string>{});
    AlterFileTables(Dir(), kPassword);
    EXPECT_EQ(ReadPorts(Dir()), altered);
    if (HasFailure()) break;
  }
  EXPECT_GT(finished, 1);
  EXPECT_GT(sawNew, 1);
  std::printf("older settings record: %d kill points, the change ran through after %d\n", killed, finished);
}

INSTANTIATE_TEST_SUITE_P(Kills, ClientStartCrash, ::testing::Range(0, static_cast<int>(std::size(kStartScenarios))),
                         [](const ::testing::TestParamInfo<int>& info) { return kStartScenarios[info.param].Name; });

}  // namespace
}  // namespace qx::client
