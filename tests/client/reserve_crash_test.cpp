// A reserve of the basket killed with SIGKILL right before its k-th file
// operation in the program folder (writing the request into the reserve
// table, removing the accepted lines from the basket, removing the request),
// for every k until one reserve runs through, against the real orders
// server. After each death a normal start, which sends an unfinished
// request again, and a second reserve of whatever the basket still holds:
// whatever the point, the server then holds every line of the basket
// exactly once, the basket and the reserve table are empty, and the
// basket's tag lists exactly its records (the engine's own check).
//
// A kill leaves what was written in the system's cache; a power loss keeps
// only what was flushed. Two more tests watch the flushes through the fault
// hook: the request is on the disk before it leaves, the basket before the
// request goes; and a flush the system refuses loses nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "client/data_module.h"
#include "client/reserve_exchange.h"
#include "foundation/file_messages.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/data_server_process.h"
#include "platform/files.h"
#include "platform/datetime.h"
#include "scratch_dir.h"
#include "test_paths.h"
#include "tables/datasets/data_set_test_support.h"
#include "client/start_settings.h"

namespace qx::client {
namespace {

namespace fs = std::filesystem;
using platform::TVariant;

using qx::test::kPassword;

// The orders server's customer, spoken to as the client's executor speaks:
// "BufferedExec" of "KOrder" with the client identifier and the request
// name ahead of the values.
class Customer {
 public:
  Customer(const test::DataServerProcess& server, const std::string& user, const std::string& password) {
    server.SetUp(client_);
    client_.Connect();
    const TQXMemoryBook* answer = Call("UserLogin", {TVariant(user), TVariant(password)});
    const TQXMemorySheet* common = answer ? answer->FindSheetByName("Common") : nullptr;
    const TQXMemoryCell* cell = common ? common->Entry(3, 0) : nullptr;
    id_ = cell ? cell->ConvertToInt64() : 0;
  }
  bool LoggedIn() const { return id_ > 0; }
  // The answer, or none when the call failed.
  const TQXMemoryBook* Call(const std::string& name, const TQXValues& values, const TQXMemoryBook* input = nullptr) {
    TQXValues params{TVariant::Int64(id_), TVariant(UpperTrim(name))};
    params.insert(params.end(), values.begin(), values.end());
    TQXMemoryBook empty;
    empty.GetSheet(0);
    const TQXMemoryBook& in = input ? *input : empty;
    std::int64_t size = in.GetStreamSize();
    void* data = nullptr;
    AllocMemBlock(data, size);
    in.WriteToBuffer(data);
    const bool ok = client_.RemoteCallBuffer("KOrder", "BufferedExec", params, data, size);
    answer_ = std::make_unique<TQXMemoryBook>();
    if (ok) answer_->ReadFromBuffer(data, size);
    FreeMemBlock(data);
    return ok ? answer_.get() : nullptr;
  }
  TReserveExchange::TSend Sender() {
    return [this](const TQXValues& values, const TQXMemoryBook& lines) { return Call("BasketSave", values, &lines); };
  }
  std::int64_t Int(const char* sheet, int row, int col) {
    const TQXMemorySheet* s = answer_->FindSheetByName(sheet);
    const TQXMemoryCell* c = s ? s->Entry(row, col) : nullptr;
    return c && c->HasValue() ? c->ConvertToInt64() : 0;
  }
  int Rows(const char* sheet) {
    const TQXMemorySheet* s = answer_->FindSheetByName(sheet);
    return s ? s->GetRowCount() : -1;
  }

 private:
  TQXClient client_;
  std::int64_t id_ = 0;
  std::unique_ptr<TQXMemoryBook> answer_ = std::make_unique<TQXMemoryBook>();
};

// Stock lines of the sample catalogue: part and quantity.
const std::map<std::int32_t, std::int16_t> kBasket = {{1, 1}, {2, 1}, {4, 2}};

// The real orders server with the customer "alpha", and a program folder a
// start has made with the basket's lines (saved, to be put back).
class ReserveServer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Catalogue());
    fs::create_directories(Program());
    fs::create_directories(Saved());
    {
      std::ofstream conf(data_.Path() + "/setup.conf");
      conf << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup "
           << HashPassword("unused") << "\ndata_folder = " << Catalogue() << "\n";
    }
    password_ = test::RandomHex(4);
    const auto r = test::RunCommand("echo " + password_ + " | " + QX_DATA_SERVER + " " + data_.Path() +
                                    "/setup.conf --add-customer alpha");
    ASSERT_EQ(r.Status, 0) << r.Output;
    test::ServerOptions options;
    options.extra = "module = KOrder\ndata_folder = " + Catalogue() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running());
    // The program folder a start has made, with the basket's lines.
    {
      TFDM dm(nullptr, Program(), kPassword, "orders1.invalid", "orders2.invalid");
      TQXComTable* b = dm.BasketTable;
      for (const auto& [part, numb] : kBasket) {
        b->Append(false);
        dm.Field(b, "ID")->SetAsInteger(part);
        dm.Field(b, "PRC_ID")->SetAsInteger(0);
        dm.Field(b, "NUMB")->SetAsInteger(numb);
        dm.Field(b, "MAN_NAME")->SetAsString("ACME");
        b->Post();
      }
    }
    for (const auto& e : fs::directory_iterator(Program())) fs::copy_file(e.path(), Saved() / e.path().filename());
  }
  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->Log();
  }

  std::string Catalogue() const { return data_.Path() + "/catalogue"; }
  std::string Program() const { return data_.Path() + "/program"; }
  fs::path Saved() const { return fs::path(data_.Path()) / "saved"; }
  void Restore() {
    for (const auto& e : fs::directory_iterator(Program())) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(Saved())) fs::copy_file(e.path(), Program() / e.path().filename());
  }

  // The whole basket as one request into the package.
  static TReserveRequest Everything(TFDM& dm, std::int32_t kit) {
    TReserveRequest request;
    request.KitId = kit;
    request.Date = platform::Date();
    request.Time = 0.5;
    TQXComTable* b = dm.BasketTable;
    for (b->First(); !b->Eof(); b->Next()) {
      const std::int32_t id = static_cast<std::int32_t>(dm.Field(b, "ID")->AsInteger());
      request.Lines.push_back({id, static_cast<std::int16_t>(dm.Field(b, "NUMB")->AsInteger()),
                               dm.Field(b, "PRC_ID")->AsInteger(), 0.0});
      (id > 0 ? request.Stock : request.Ordered) = true;
    }
    return request;
  }

  // A new package of the customer's.
  static std::int32_t NewKit(Customer& customer) {
    if (!customer.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")})) return 0;
    return static_cast<std::int32_t>(customer.Int("Detail", 0, 0));
  }

  // The server's lines of the package: part and quantity, each part once.
  static std::map<std::int32_t, std::int16_t> Held(Customer& customer, std::int32_t kit) {
    std::map<std::int32_t, std::int16_t> held;
    if (!customer.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)})) return held;
    for (int row = 0; row < customer.Rows("Detail"); ++row) {
      const auto part = static_cast<std::int32_t>(customer.Int("Detail", row, 0));
      EXPECT_EQ(held.count(part), 0u) << "part " << part << " reserved twice";
      held[part] = static_cast<std::int16_t>(held[part] + customer.Int("Detail", row, 4));
    }
    return held;
  }

  test::ScratchDir data_;
  std::string password_;
  std::unique_ptr<test::DataServerProcess> server_;
};

struct ReserveScenario {
  const char* Name;
  int Stride;  // kills before operation 1, 1 + Stride, 1 + 2 Stride, ...
};
const ReserveScenario kReserveScenarios[] = {{"Sampled", 7}, {"Every", 1}};

class ReserveCrash : public ReserveServer, public ::testing::WithParamInterface<int> {
 protected:
  // A reserve of the whole basket in a child killed before its k-th file
  // operation in the program folder: 0 when it ran through, -SIGKILL when
  // it died.
  int KilledReserve(std::int32_t kit, int k) {
    const std::string dir = Program();
    test::ChildProcess child([&](test::ChildProcess&) {
      TFDM dm(nullptr, dir, kPassword, "orders1.invalid", "orders2.invalid");
      Customer customer(*server_, "alpha", password_);
      if (!customer.LoggedIn()) return 3;
      TReserveExchange exchange(dm, customer.Sender());
      int seen = 0;
      platform::SetFileFaultHook([&](const char*, const std::string& name, std::int64_t) {
        if (name.rfind(dir, 0) == 0 && ++seen == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      const auto result = exchange.Reserve(Everything(dm, kit));
      platform::SetFileFaultHook(nullptr);
      return result && result->Accepted == static_cast<int>(kBasket.size()) ? 0 : 4;
    });
    return child.Started() ? child.Join() : -1;
  }
};

TEST_P(ReserveCrash, EveryLineIsReservedExactlyOnceWhereverAReserveWasKilled) {
  const ReserveScenario& s = kReserveScenarios[GetParam()];
  Customer customer(*server_, "alpha", password_);
  ASSERT_TRUE(customer.LoggedIn());
  int killed = 0, finished = 0, resent = 0;
  for (int k = 1; k < 2000 && !finished; k += s.Stride) {
    SCOPED_TRACE("killed before file operation " + std::to_string(k));
    Restore();
    const std::int32_t kit = NewKit(customer);
    ASSERT_GT(kit, 0);
    const int rc = KilledReserve(kit, k);
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "the reserve failed on its own: " << rc;
    if (rc == 0)
      finished = k;
    else
      ++killed;
    {
      // The next start sends what waits, then the user reserves the rest.
      TFDM dm(nullptr, Program(), kPassword, "orders1.invalid", "orders2.invalid");
      TReserveExchange exchange(dm, customer.Sender());
      if (exchange.Pending()) {
        ++resent;
        const TReserveRequest waiting = exchange.PendingRequest();
        EXPECT_EQ(waiting.KitId, kit);
        const auto result = exchange.SendPending();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->Refusal, "");
        EXPECT_TRUE(result->Unnamed.empty());
        EXPECT_FALSE(exchange.Pending());
      }
      if (!dm.BasketTable->Empty()) {
        const auto result = exchange.Reserve(Everything(dm, kit));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->Refusal, "");
      }
      EXPECT_TRUE(dm.BasketTable->Empty());
      EXPECT_FALSE(exchange.Pending());
    }
    // The server's lines of the package: each part once, its quantity whole.
    EXPECT_EQ(Held(customer, kit), kBasket);
    // The package goes, and its stock with it, for the next point.
    ASSERT_TRUE(customer.Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}));
    TQXDataSet basket;
    basket.SetCodePage(qcpWindows1251);
    basket.SetPassword(kPassword);
    basket.SetLocation(Program());
    basket.SetTableName("T000");
    basket.SetExclusive(true);
    basket.OpenTable();
    EXPECT_FALSE(basket.IndexesOutOfDate());
    test::ExpectTagsConsistent(basket);
    basket.CloseTable(true);
    if (HasFailure()) break;
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(killed, 0);
  EXPECT_GT(resent, 0);
  std::printf("%s: %d kill points (%d with a request sent again at the next start), a reserve without a kill after %d\n",
              s.Name, killed, resent, finished);
}

// The program folder's files written since their last flush, as the fault
// hook sees the operations: what a power loss may give back older.
class UnflushedFiles {
 public:
  explicit UnflushedFiles(std::string dir) : dir_(std::move(dir)) {}
  // Notes one operation; true for a write or cut of a file of the table.
  bool Note(const std::string& op, const std::string& name, const char* table) {
    if (name.rfind(dir_, 0) != 0) return false;
    if (op == "flush") {
      written_.erase(name);
      return false;
    }
    if (op != "write" && op != "truncate") return false;
    written_.insert(name);
    return Of(name, table);
  }
  // The table's files among them ("T000", "T002": its QD, QE and QI files).
  std::vector<std::string> Of(const char* table) const {
    std::vector<std::string> out;
    for (const std::string& name : written_)
      if (Of(name, table)) out.push_back(name.substr(name.find_last_of('/') + 1));
    return out;
  }

 private:
  static bool Of(const std::string& name, const char* table) {
    return UpperTrim(name.substr(name.find_last_of('/') + 1)).rfind(table, 0) == 0;
  }
  std::string dir_;
  std::set<std::string> written_;
};

TEST_F(ReserveServer, TheRequestIsOnTheDiskBeforeItLeavesAndTheBasketBeforeTheRequestGoes) {
  Customer customer(*server_, "alpha", password_);
  ASSERT_TRUE(customer.LoggedIn());
  const std::int32_t kit = NewKit(customer);
  ASSERT_GT(kit, 0);
  TFDM dm(nullptr, Program(), kPassword, "orders1.invalid", "orders2.invalid");
  UnflushedFiles unflushed(Program());
  bool sent = false, removing = false;
  std::vector<std::string> requestAtSend, basketAtRemoval;
  platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
    // The first write of the reserve table after the answer starts the
    // request's removal.
    if (unflushed.Note(op, name, "T002") && sent && !removing) {
      removing = true;
      basketAtRemoval = unflushed.Of("T000");
    }
    return platform::FileFault{};
  });
  TReserveExchange exchange(dm, [&](const TQXValues& values, const TQXMemoryBook& lines) {
    requestAtSend = unflushed.Of("T002");
    sent = true;
    return customer.Call("BasketSave", values, &lines);
  });
  const auto result = exchange.Reserve(Everything(dm, kit));
  const std::vector<std::string> requestAtEnd = unflushed.Of("T002");
  platform::SetFileFaultHook(nullptr);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Accepted, static_cast<int>(kBasket.size()));
  ASSERT_TRUE(sent);
  ASSERT_TRUE(removing);
  EXPECT_EQ(requestAtSend, std::vector<std::string>{}) << "the request left before it was on the disk";
  EXPECT_EQ(basketAtRemoval, std::vector<std::string>{}) << "the request went before the basket was on the disk";
  EXPECT_EQ(requestAtEnd, std::vector<std::string>{}) << "the request's removal is not on the disk";
  EXPECT_TRUE(dm.BasketTable->Empty());
  EXPECT_EQ(Held(customer, kit), kBasket);
}

// A flush the system refuses: of the request before it leaves (nothing is
// sent), or of the basket once the answer is applied (the request stays).
// The reserve reports the error, and the next start sends what waits: the
// server then holds every line once and the basket is empty.
TEST_F(ReserveServer, AFlushTheSystemRefusesLosesNothing) {
  Customer customer(*server_, "alpha", password_);
  ASSERT_TRUE(customer.LoggedIn());
  struct Refused {
    const char* Table;
    bool Sent;
  };
  for (const Refused& r : {Refused{"T002", false}, Refused{"T000", true}}) {
    SCOPED_TRACE(std::string("a flush of ") + r.Table + " refused");
    Restore();
    const std::int32_t kit = NewKit(customer);
    ASSERT_GT(kit, 0);
    {
      TFDM dm(nullptr, Program(), kPassword, "orders1.invalid", "orders2.invalid");
      bool sent = false;
      TReserveExchange exchange(dm, [&](const TQXValues& values, const TQXMemoryBook& lines) {
        sent = true;
        return customer.Call("BasketSave", values, &lines);
      });
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        platform::FileFault fault;
        const std::string file = UpperTrim(name.substr(name.find_last_of('/') + 1));
        if (std::string(op) == "flush" && name.rfind(Program(), 0) == 0 && file.rfind(r.Table, 0) == 0) {
          fault.Allow = 0;
          fault.ErrorCode = EIO;
        }
        return fault;
      });
      const std::string error = test::RaisedText([&] { exchange.Reserve(Everything(dm, kit)); });
      platform::SetFileFaultHook(nullptr);
      EXPECT_TRUE(test::Mentions(error, kMsgUncertain)) << error;
      EXPECT_EQ(sent, r.Sent);
      EXPECT_TRUE(exchange.Pending());
      EXPECT_EQ(Held(customer, kit).size(), r.Sent ? kBasket.size() : 0u);
    }
    TFDM dm(nullptr, Program(), kPassword, "orders1.invalid", "orders2.invalid");
    TReserveExchange exchange(dm, customer.Sender());
    ASSERT_TRUE(exchange.Pending());
    const auto result = exchange.SendPending();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Accepted, static_cast<int>(kBasket.size()));
    EXPECT_FALSE(exchange.Pending());
    EXPECT_TRUE(dm.BasketTable->Empty());
    EXPECT_EQ(Held(customer, kit), kBasket);
    ASSERT_TRUE(customer.Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, ReserveCrash, ::testing::Range(0, static_cast<int>(std::size(kReserveScenarios))),
                         [](const ::testing::TestParamInfo<int>& info) { return kReserveScenarios[info.param].Name; });

}  // namespace
}  // namespace qx::client
