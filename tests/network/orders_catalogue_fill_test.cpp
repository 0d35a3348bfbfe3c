// The orders catalogue's first fill, killed at every step: the first
// "--add-customer" of a deployment fills the sample catalogue into an empty
// data folder and then adds the customer. A process killed right before any
// of its file operations in the folder must leave a folder whose next start
// (the orders module's, as the data server makes it) serves the whole
// sample: what the fill left was whole, or the start fills it again. The
// tables are then read with the engine and their tags checked against the
// records.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"
#include "tables/datasets/data_set_test_support.h"

namespace qx {
namespace {

using platform::TVariant;

const char* const kTables[] = {orders::kMakers,    orders::kGroups,     orders::kModels,    orders::kParts,
                               orders::kStock,     orders::kExpect,     orders::kDiscounts, orders::kOffers,
                               orders::kRates,     orders::kCustomers,  orders::kKits,      orders::kLines,
                               orders::kClosedKits, orders::kClosedLines, orders::kRoutes,  orders::kMeetings,
                               orders::kNews,      orders::kInfo};

// The records of every table of the catalogue in folder, each table opened
// by the engine and its tags checked against its records.
std::map<std::string, std::int64_t> Records(const std::string& folder) {
  std::map<std::string, std::int64_t> counts;
  for (const char* table : kTables) {
    SCOPED_TRACE(table);
    TQXDataSet ds;
    ds.SetLocation(folder);
    ds.SetTableName(table);
    ds.SetExclusive(true);
    try {
      ds.OpenTable();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_FALSE(ds.IndexesOutOfDate());
    test::ExpectTagsConsistent(ds);
    counts[table] = ds.GetFileRecordCount(true);
    ds.CloseTable(true);
  }
  return counts;
}

// The first --add-customer as the program runs it; the fault hook kills
// the process right before its kill-th file operation in folder (never
// with 0). The number of operations it made goes to operations.
int AddFirstCustomer(const std::string& folder, int kill, int* operations = nullptr) {
  int seen = 0;
  platform::SetFileFaultHook([&](const char*, const std::string& name, std::int64_t) {
    if (name.rfind(folder, 0) == 0 && ++seen == kill) raise(SIGKILL);
    return platform::FileFault{};
  });
  TQXOrdersCatalogue(folder).AddCustomer("alpha", "alpha's secret");
  platform::SetFileFaultHook(nullptr);
  if (operations) *operations = seen;
  return 0;
}

// The orders module's start over folder, then a login of "alpha": 1 when
// alpha logs in, 0 when the customer is not there, 2 when the call fails.
int StartAndLogIn(const std::string& folder) {
  RegisterOrdersModule(folder, nullptr);
  const auto module = FindServerModule("KOrder");
  const TQXServerProcedure* exec = module ? module->Find("BufferedExec") : nullptr;
  if (!exec) return 3;
  TQXObjectsManager connection(1);
  TQXRPCCall call(connection, connection.RPCCollection->GetManager("KORDER.BUFFEREDEXEC"));
  call.Params = {TVariant(std::int64_t{0}), TVariant("USERLOGIN"), TVariant("alpha"), TVariant("alpha's secret")};
  if (!(*exec)(call)) return 2;
  TQXMemoryBook answer;
  answer.ReadFromBuffer(call.Output.data(), static_cast<std::int64_t>(call.Output.size()));
  const TQXMemorySheet* common = answer.FindSheetByName("Common");
  const TQXMemoryCell* id = common ? common->Entry(3, 0) : nullptr;
  return id && id->HasValue() && id->ConvertToInt64() > 0 ? 1 : 0;
}

int RunChild(const std::function<int()>& body) {
  test::ChildProcess child([&](test::ChildProcess&) { return body(); });
  if (!child.Started()) return -1000;
  return child.Join();
}

// Each case tries a number of kill points spread evenly over the fill's
// file operations (some thousands: every record the sample writes is one),
// its first and last included: a hundred under the label slow, a few in the
// normal run. The hundred are dealt to four cases, every fourth point to
// each, so that they run at once on a machine with the cores for it: each
// point has a folder of its own.
struct FillKillSweep {
  const char* Name;
  int Points;  // kill points over the whole fill
  int Share;   // this case tries the points whose index modulo Shares is Share
  int Shares;
};

const FillKillSweep kFillKillSweeps[] = {
    {"Sampled", 4, 0, 1}, {"Many1of4", 100, 0, 4}, {"Many2of4", 100, 1, 4},
    {"Many3of4", 100, 2, 4}, {"Many4of4", 100, 3, 4},
};

class CatalogueFillKill : public ::testing::TestWithParam<int> {};

TEST_P(CatalogueFillKill, AStartAfterAKillServesTheWholeSample) {
  const FillKillSweep& sweep = kFillKillSweeps[GetParam()];
  test::ScratchDir scratch;
  // The whole sample with alpha, made without a kill, and the number of
  // file operations that takes.
  int operations = 0;
  AddFirstCustomer(scratch.Path() + "/whole", 0, &operations);
  const std::map<std::string, std::int64_t> whole = Records(scratch.Path() + "/whole");
  ASSERT_EQ(whole.at(orders::kParts), 300);
  ASSERT_EQ(whole.at(orders::kCustomers), 3);  // "demo", "second" and alpha
  ASSERT_GT(operations, 20);
  std::cout << "[ fill ] " << operations << " file operations" << std::endl;
  const int step = std::max(1, (operations - 1) / (sweep.Points - 1));
  std::vector<int> points;
  for (int k = 1; k < operations; k += step) points.push_back(k);
  points.push_back(operations);
  int killed = 0, withAlpha = 0;
  for (std::size_t i = sweep.Share; i < points.size(); i += sweep.Shares) {
    const int k = points[i];
    SCOPED_TRACE("killed before file operation " + std::to_string(k) + " of " + std::to_string(operations));
    const std::string folder = scratch.Path() + "/k" + std::to_string(k);
    ASSERT_EQ(RunChild([&] { return AddFirstCustomer(folder, k); }), -SIGKILL);
    ++killed;
    const int start = RunChild([&] { return StartAndLogIn(folder); });
    ASSERT_TRUE(start == 0 || start == 1) << "the start answered " << start;
    std::map<std::string, std::int64_t> expected = whole;
    if (start == 1) {
      ++withAlpha;
    } else {
      --expected[orders::kCustomers];  // the fill was cut short, or the customer's own change
    }
    EXPECT_EQ(Records(folder), expected);
    EXPECT_FALSE(TQXOrdersCatalogue(folder).Empty());
    std::filesystem::remove_all(folder);
    if (HasFailure()) break;
  }
  std::cout << "[ kill points ] " << killed << " of " << operations << " file operations; alpha kept after "
            << withAlpha << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Fill, CatalogueFillKill, ::testing::Range(0, static_cast<int>(std::size(kFillKillSweeps))),
                         [](const auto& info) { return std::string(kFillKillSweeps[info.param].Name); });

}  // namespace
}  // namespace qx
