// The orders module ("KOrder", procedure "BufferedExec") as the orders
// client meets it: the real qxdataserver process over a catalogue in a
// scratch data folder, its customers made with --add-customer, every
// request sent through the data client's buffered remote call with the
// memory books serialised both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <iostream>
#include <thread>
#include <cmath>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "data_server_process.h"
#include "generated_catalogue.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "platform/files.h"
#include "net_test_support.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/sockets.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"
#include "tables/datasets/data_set.h"
#include "test_paths.h"

namespace qx {
namespace {

using platform::TVariant;

// The field kinds of the client's tables that the answer columns are
// loaded into.
enum Kind { kInt8, kInt16, kInt32, kInt64, kMoney, kDouble, kDate, kTime, kBool, kText };
struct Col {
  const char* Name;
  Kind Type;
};
struct SheetCols {
  const char* Sheet;
  std::vector<Col> Cols;
};

// Each cell converts to the type of the field it is loaded into.
::testing::AssertionResult Converts(const TQXMemoryCell* cell, Kind kind) {
  if (!cell || !cell->HasValue()) return ::testing::AssertionSuccess();  // an empty cell leaves the field empty
  try {
    auto inRange = [&](std::int64_t lo, std::int64_t hi) {
      if (!cell->IsNumeric()) return false;
      const std::int64_t v = cell->ConvertToInt64();
      return v >= lo && v <= hi;
    };
    bool ok = true;
    switch (kind) {
      case kInt8: ok = inRange(-128, 127); break;
      case kInt16: ok = inRange(-32768, 32767); break;
      case kInt32: ok = inRange(INT32_MIN, INT32_MAX); break;
      case kInt64: ok = cell->IsNumeric(); break;
      case kMoney: cell->ConvertToCurrency(); break;
      case kDouble: ok = cell->IsNumeric(); break;
      case kDate:
      case kTime: cell->ConvertToDateTime(); break;
      case kBool: cell->ConvertToBoolean(); break;
      case kText: ok = cell->ValueType == qmcAnsiString || cell->ValueType == qmcWideString; break;
    }
    if (!ok) return ::testing::AssertionFailure() << "cell of type " << int(cell->ValueType) << " is no " << kind;
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << e.what();
  }
  return ::testing::AssertionSuccess();
}

const std::vector<Col> kPartsCols = {{"ID", kInt32},     {"MAN_ID", kInt16}, {"MAN_NAME", kText}, {"INDEKS", kText},
                                     {"GRP_ID", kInt16}, {"GRP_NAME", kText}, {"MOD_ID", kInt16}, {"MOD_NAME", kText},
                                     {"NAZWA", kText},   {"Q_CAT", kInt8},   {"REF_ID", kInt32},  {"SIGN", kInt8}};
const std::vector<Col> kReferCols = {{"ID", kInt32},     {"MAN_ID", kInt16}, {"MAN_NAME", kText}, {"INDEKS", kText},
                                     {"Q_CAT", kInt8},   {"REF_ID", kInt32}, {"NAZWA", kText},    {"SIGN", kInt8}};
const std::vector<Col> kIDRefsCols = {{"ID", kInt32},   {"MAN_ID", kInt16}, {"MAN_NAME", kText}, {"INDEKS", kText},
                                      {"Q_CAT", kInt8}, {"REF_ID", kInt32}, {"SIGN", kInt8}};
const std::vector<Col> kLineCols = {{"ID", kInt32},          {"INDEKS", kText},     {"MAN_ID", kInt16},
                                    {"MAN_NAME", kText},     {"NUMB", kInt16},      {"CLI_PRICE_UAH", kMoney},
                                    {"PRICE_UAH", kMoney},   {"REC_NO", kInt32},    {"ORD_NO", kInt32}};
const std::vector<Col> kKitCols = {{"CLI_COM", kText}, {"ID", kInt32},    {"K_DATE", kDate},  {"K_NUMB", kInt32},
                                   {"ON_LINE", kInt8}, {"QP_OUT", kInt8}, {"OE_DATE", kDate}, {"OE_TIME", kTime}};
const std::vector<Col> kCurrent = {{nullptr, kInt32}, {nullptr, kText}};
const std::vector<SheetCols> kSearchSheets = {{"Comp", kPartsCols}, {"Refer", kReferCols}, {"IDRefs", kIDRefsCols}};

class OrdersClient {
 public:
  // configure sets the client up further (a proxy) before it connects.
  explicit OrdersClient(const test::DataServerProcess& server,
                        const std::function<void(TQXClient&)>& configure = nullptr) {
    server.SetUp(client_);
    if (configure) configure(client_);
    client_.Connect();
  }
  TQXClient& Client() { return client_; }

  // One request as the orders client sends it; the answer in Answer.
  bool Call(const std::string& name, const TQXValues& values, TQXMemoryBook* input = nullptr,
            std::int64_t clientId = -1) {
    TQXValues params{TVariant::Int64(clientId < 0 ? Id : clientId), TVariant(UpperTrim(name))};
    params.insert(params.end(), values.begin(), values.end());
    TQXMemoryBook empty;
    empty.GetSheet(0);
    TQXMemoryBook& in = input ? *input : empty;
    std::int64_t size = in.GetStreamSize();
    void* data = nullptr;
    AllocMemBlock(data, size);
    in.WriteToBuffer(data);
    const bool ok = client_.RemoteCallBuffer("KOrder", "BufferedExec", params, data, size);
    if (ok) Answer.ReadFromBuffer(data, size);
    FreeMemBlock(data);
    return ok;
  }
  // A call with the values exactly as given (the ClientID and the name
  // too) and the input block's bytes as given.
  bool CallRaw(const TQXValues& params, const std::string& input) {
    std::int64_t size = static_cast<std::int64_t>(input.size());
    void* data = nullptr;
    AllocMemBlock(data, size);
    if (size > 0) std::memcpy(data, input.data(), input.size());
    const bool ok = client_.RemoteCallBuffer("KOrder", "BufferedExec", params, data, size);
    if (ok) Answer.ReadFromBuffer(data, size);
    FreeMemBlock(data);
    return ok;
  }
  // The information line's text of the last answer: where a refusal stands.
  std::string Message() { return TextAt("Common", 0, 11); }
  std::int64_t Login(const std::string& user, const std::string& password) {
    Id = 0;
    EXPECT_TRUE(Call("UserLogin", {TVariant(user), TVariant(password)}));
    TQXMemorySheet* common = Answer.FindSheetByName("Common");
    EXPECT_NE(common, nullptr);
    const TQXMemoryCell* cell = common ? common->Entry(3, 0) : nullptr;
    Id = cell ? cell->ConvertToInt64() : 0;
    return Id;
  }
  TQXMemorySheet& Sheet(const char* name) {
    TQXMemorySheet* s = Answer.FindSheetByName(name);
    if (!s) throw std::runtime_error(std::string("no sheet ") + name);
    return *s;
  }
  std::int64_t IntAt(const char* sheet, int row, int col) {
    const TQXMemoryCell* c = Sheet(sheet).Entry(row, col);
    return c && c->HasValue() ? c->ConvertToInt64() : 0;
  }
  std::string TextAt(const char* sheet, int row, int col) {
    const TQXMemoryCell* c = Sheet(sheet).Entry(row, col);
    return c && c->HasValue() ? c->GetAsString() : "";
  }
  // "Common" and every named sheet present, columns in order and of the
  // client's field types.
  void ExpectSheets(const std::string& request, const std::vector<SheetCols>& sheets) {
    SCOPED_TRACE(request);
    TQXMemorySheet& common = Sheet("Common");
    EXPECT_EQ(common.Entry(0, 0) ? common.Entry(0, 0)->GetAsString() : "", "2.5.0");
    for (int col : {13, 14, 15, 16}) EXPECT_TRUE(Converts(common.Entry(0, col), kBool)) << col;
    EXPECT_TRUE(Converts(common.Entry(0, 3), kDouble));
    EXPECT_TRUE(Converts(common.Entry(0, 6), kDate));
    for (const SheetCols& s : sheets) {
      TQXMemorySheet* sheet = Answer.FindSheetByName(s.Sheet);
      ASSERT_NE(sheet, nullptr) << s.Sheet;
      for (std::size_t c = 0; c < s.Cols.size(); ++c) {
        if (s.Cols[c].Name) {
          const TQXMemoryCell* head = sheet->Header->Entry(static_cast<std::int32_t>(c));
          EXPECT_EQ(head ? head->GetAsString() : "", s.Cols[c].Name) << s.Sheet << " column " << c;
        }
        for (std::int32_t row = 0; row < sheet->GetRowCount(); ++row)
          EXPECT_TRUE(Converts(sheet->Entry(row, static_cast<std::int32_t>(c)), s.Cols[c].Type))
              << s.Sheet << " row " << row << " column " << c;
      }
    }
  }

  std::int64_t Id = 0;
  TQXMemoryBook Answer;

 private:
  TQXClient client_;
};

// A data folder with customers made as a deployment makes them, and the
// server over it (started again at will).
class OrdersServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteConf(data_.Path() + "/setup.conf");
    password_ = test::RandomHex(8);
    secondPassword_ = test::RandomHex(8);
    AddCustomer("alpha", password_);
    AddCustomer("second", secondPassword_);  // a sample customer gets its password
  }
  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->Log();
  }
  void WriteConf(const std::string& file) {
    std::ofstream out(file);
    out << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup "
        << HashPassword("unused") << "\ndata_folder = " << Catalogue() << "\n";
  }
  std::string Catalogue() const { return data_.Path() + "/catalogue"; }
  void AddCustomer(const std::string& name, const std::string& password) {
    const auto r = test::RunCommand("echo " + password + " | " + QX_DATA_SERVER + " " + data_.Path() + "/setup.conf --add-customer " +
                                    name);
    ASSERT_EQ(r.Status, 0) << r.Output;
  }
  // extra: further lines of the server's settings.
  void Start(const std::string& extra = "") {
    test::ServerOptions options;
    options.extra = "module = KOrder\ndata_folder = " + Catalogue() + "\n" + extra;
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running());
  }

  test::ScratchDir data_;
  std::string password_, secondPassword_;
  std::unique_ptr<test::DataServerProcess> server_;
};

// The orders module's one procedure as the server registered it (the
// registry keeps the module), or nullptr when none is registered.
const TQXServerProcedure* OrdersExec() {
  const auto module = FindServerModule("KOrder");
  return module ? module->Find("BufferedExec") : nullptr;
}

// One request of the orders module's procedure on a connection, the input
// block serialised as the client sends it; its answer, or nullptr when the
// procedure failed.
std::unique_ptr<TQXMemoryBook> OrdersCall(const TQXServerProcedure& exec, TQXObjectsManager& connection,
                                          std::vector<TVariant> params, TQXMemoryBook* input = nullptr) {
  TQXRPCCall c(connection, connection.RPCCollection->GetManager("KORDER.BUFFEREDEXEC"));
  c.Params = std::move(params);
  if (input) {
    c.Input.resize(static_cast<std::size_t>(input->GetStreamSize()));
    input->WriteToBuffer(c.Input.data());
  }
  if (!exec(c)) return nullptr;
  auto answer = std::make_unique<TQXMemoryBook>();
  answer->ReadFromBuffer(c.Output.data(), static_cast<std::int64_t>(c.Output.size()));
  return answer;
}

// The orders module over a fresh catalogue, called in-process on
// connections a test makes: the customers given (one password for all) are
// added first, then the module is registered over the folder.
class OrdersModuleSession : public ::testing::Test {
 protected:
  const TQXServerProcedure* Open(std::initializer_list<const char*> customers, TQXServerLog log = nullptr) {
    {
      TQXOrdersCatalogue catalogue(data.Path());
      for (const char* name : customers) ids.push_back(catalogue.AddCustomer(name, "s3cret"));
    }
    RegisterOrdersModule(data.Path(), std::move(log));
    exec = OrdersExec();
    return exec;
  }
  test::ScratchDir data;
  std::vector<std::int64_t> ids;
  const TQXServerProcedure* exec = nullptr;
};

// Who logged in belongs to the connection: once its objects are gone
// (logout, a dropped socket, a failed frame), a later connection that gets
// the same client handle starts logged out and reads nothing of the
// customer before it, even when it sends that customer's ClientID.
TEST_F(OrdersModuleSession, ALoginEndsWithItsConnection) {
  ASSERT_TRUE(Open({"alice"}));
  const std::int64_t id = ids[0];
  // The rows of "Rate" in the answer to one request on that connection.
  auto rates = [&](TQXObjectsManager& connection, std::vector<TVariant> params) {
    TQXRPCCall call(connection, connection.RPCCollection->GetManager("KORDER.BUFFEREDEXEC"));
    call.Params = std::move(params);
    EXPECT_TRUE((*exec)(call));
    TQXMemoryBook answer;
    answer.ReadFromBuffer(call.Output.data(), static_cast<std::int64_t>(call.Output.size()));
    const TQXMemorySheet* rate = answer.FindSheetByName("Rate");
    return rate ? rate->GetRowCount() : -1;
  };
  constexpr std::int32_t kHandle = 7;
  {
    TQXObjectsManager first(kHandle);
    rates(first, {TVariant(std::int64_t{0}), TVariant("USERLOGIN"), TVariant("alice"), TVariant("s3cret")});
    ASSERT_GT(rates(first, {TVariant(id), TVariant("GETRATE")}), 0);
  }
  TQXObjectsManager second(kHandle);
  EXPECT_EQ(rates(second, {TVariant(id), TVariant("GETRATE")}), 0);
}

// A change the disk refuses part-way (every write to the table's files
// failing as on a full disk) fails that one request, and leaves the table
// as usable as before: the same request succeeds once the disk takes
// writes again, for this customer and for another.
TEST_F(OrdersModuleSession, AChangeTheDiskRefusesLeavesItsTableUsable) {
  // What failed goes to the test's output.
  ASSERT_TRUE(Open({"alice", "bob"}, [](const std::string& line) { std::cerr << line << std::endl; }));
  TQXObjectsManager alice(21), bob(22);
  TQXObjectsManager* connections[2] = {&alice, &bob};
  TQXMemoryBook answer;
  auto call = [&](int who, const std::string& name, std::vector<TVariant> values) {
    TQXObjectsManager& connection = *connections[who];
    TQXRPCCall c(connection, connection.RPCCollection->GetManager("KORDER.BUFFEREDEXEC"));
    c.Params = {TVariant::Int64(ids[who]), TVariant(name)};
    c.Params.insert(c.Params.end(), values.begin(), values.end());
    if (!(*exec)(c)) return false;
    answer.ReadFromBuffer(c.Output.data(), static_cast<std::int64_t>(c.Output.size()));
    return true;
  };
  auto message = [&] {
    const TQXMemoryCell* cell = answer.FindSheetByName("Common")->Entry(0, 11);
    return cell && cell->HasValue() ? cell->GetAsString() : std::string();
  };
  auto rows = [&](const char* sheet) { return answer.FindSheetByName(sheet)->GetRowCount(); };
  for (int who : {0, 1}) ASSERT_TRUE(call(who, "USERLOGIN", {TVariant(who ? "bob" : "alice"), TVariant("s3cret")}));
  const std::int64_t route = (1LL << 31) + 100;  // the sample's first route
  const double date = std::floor(platform::Now()) + 30;
  const struct {
    const char* table;
    std::function<bool(int)> change;
    std::function<std::int32_t(int)> count;
  } changes[] = {
      {"KMEET",
       [&](int who) { return call(who, "OSKITMEETING", {TVariant::Int64(route), TVariant(date), TVariant("m")}); },
       [&](int who) { return call(who, "GETMEETINGHISTORYDATA", {}) ? rows("Comp") : -1; }},
      {"KKITS", [&](int who) { return call(who, "EXECUTEACTIVEKITS", {TVariant(-1), TVariant(-1), TVariant("")}); },
       [&](int who) { return call(who, "EXECUTEACTIVEKITS", {TVariant(0), TVariant(0), TVariant("")}) ? rows("Kit") : -1; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.table);
    const std::string files = "/" + std::string(change.table) + ".";
    const std::int32_t before[2] = {change.count(0), change.count(1)};
    platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
      platform::FileFault fault;
      if (name.find(files) != std::string::npos && std::string(op) == "write") fault.Allow = 0;
      return fault;
    });
    const bool refused = change.change(0);
    platform::SetFileFaultHook(nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(change.count(0), before[0]);
    for (int who : {0, 1}) {
      ASSERT_TRUE(change.change(who)) << who;
      EXPECT_EQ(message(), "") << who;
      EXPECT_EQ(change.count(who), before[who] + 1) << who;
    }
  }
}

// A reservation's commit waits for the disk without keeping searches
// waiting: while its commit is held at its first flush of the package
// lines, another connection's search is answered.
TEST_F(OrdersModuleSession, ASearchIsAnsweredWhileAReservationWaitsForItsFlushes) {
  ASSERT_TRUE(Open({"alice"}));
  const std::int64_t id = ids[0];
  // One request on a connection; its answer.
  auto call = [&](TQXObjectsManager& connection, std::vector<TVariant> params, TQXMemoryBook* input = nullptr) {
    return OrdersCall(*exec, connection, std::move(params), input);
  };
  TQXObjectsManager reserving(21), searching(22);
  for (auto* connection : {&reserving, &searching})
    ASSERT_TRUE(call(*connection, {TVariant(std::int64_t{0}), TVariant("USERLOGIN"), TVariant("alice"), TVariant("s3cret")}));
  auto kits = call(reserving, {TVariant(id), TVariant("EXECUTEACTIVEKITS"), TVariant(-1), TVariant(-1), TVariant("")});
  ASSERT_TRUE(kits);
  const std::int32_t kit = kits->FindSheetByName("Detail")->Entry(0, 0)->GetAsInteger();
  ASSERT_GT(kit, 0);

  std::mutex lock;
  std::condition_variable changed;
  bool flushing = false, released = false;
  platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
    if (std::string_view(op) == "flush" && name.find("KLINES") != std::string::npos) {
      std::unique_lock held(lock);
      if (!released) {
        flushing = true;
        changed.notify_all();
        changed.wait_for(held, std::chrono::seconds(60), [&] { return released; });
      }
    }
    return platform::FileFault{};
  });
  std::unique_ptr<TQXMemoryBook> saved;
  std::thread reserve([&] {
    TQXMemoryBook input;
    TQXMemorySheet& in = *input.GetSheet(0);
    in.GetCell(0, 0)->SetAsInteger(1);
    in.GetCell(0, 2)->SetAsSmallInt(1);
    in.GetCell(0, 7)->SetAsInteger(0);
    in.GetCell(0, 9)->SetAsDouble(0);
    saved = call(reserving, {TVariant(id), TVariant("BASKETSAVE"), TVariant(kit), TVariant(platform::Date()), TVariant(0.5),
                             TVariant(true), TVariant(false)},
                 &input);
  });
  {
    std::unique_lock held(lock);
    ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(60), [&] { return flushing; }));
  }
  std::atomic<bool> searched{false};
  std::int32_t rows = -1;
  std::thread search([&] {
    auto answer = call(searching, {TVariant(id), TVariant("FINDPOSREFIDR"), TVariant(20), TVariant("al")});
    rows = answer && answer->FindSheetByName("Comp") ? answer->FindSheetByName("Comp")->GetRowCount() : -1;
    searched = true;
  });
  // The search is answered while the commit still waits (a bounded wait:
  // a search that waits for the commit would otherwise wait for ever).
  for (int i = 0; i < 2000 && !searched; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool answeredWhileHeld = searched;
  {
    std::lock_guard held(lock);
    released = true;
  }
  changed.notify_all();
  search.join();
  reserve.join();
  platform::SetFileFaultHook(nullptr);
  EXPECT_TRUE(answeredWhileHeld);
  EXPECT_GT(rows, 0);
  ASSERT_TRUE(saved);
  TQXMemorySheet* statuses = saved->FindSheetByName("IDRefs");
  ASSERT_NE(statuses, nullptr);
  ASSERT_EQ(statuses->GetRowCount(), 1);
  EXPECT_EQ(statuses->Entry(0, 1)->GetAsInteger(), 1);
}

// What a reservation waits for the disk, counted through the file hook
// (file and folder flushes): a request whose every line is refused changes
// nothing and waits for nothing; one of 1 or of 10 lines is one commit of
// the package lines and takes at most four, however many lines it holds.
// The table's first commit ever makes the journal file the later ones write
// over (one more folder flush, once): a reservation goes first.
TEST_F(OrdersModuleSession, AReservationTakesAtMostFourFlushesAndARefusedOneNone) {
  ASSERT_TRUE(Open({"alice"}));
  const std::int64_t id = ids[0];
  TQXObjectsManager connection(23);
  auto call = [&](std::vector<TVariant> params, TQXMemoryBook* input = nullptr) {
    return OrdersCall(*exec, connection, std::move(params), input);
  };
  ASSERT_TRUE(call({TVariant(std::int64_t{0}), TVariant("USERLOGIN"), TVariant("alice"), TVariant("s3cret")}));
  auto kits = call({TVariant(id), TVariant("EXECUTEACTIVEKITS"), TVariant(-1), TVariant(-1), TVariant("")});
  ASSERT_TRUE(kits);
  const std::int32_t kit = kits->FindSheetByName("Detail")->Entry(0, 0)->GetAsInteger();
  ASSERT_GT(kit, 0);
  std::atomic<int> flushes{0};
  platform::SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
    if (std::string_view(op) == "flush" || std::string_view(op) == "dirflush") ++flushes;
    return platform::FileFault{};
  });
  // (part, quantity) lines in one request; the statuses it answers with and
  // the flushes it took.
  double when = 0.1;
  auto reserve = [&](const std::vector<std::pair<std::int32_t, std::int16_t>>& lines, int& took) {
    TQXMemoryBook input;
    TQXMemorySheet& in = *input.GetSheet(0);
    for (std::size_t row = 0; row < lines.size(); ++row) {
      const auto r = static_cast<std::int32_t>(row);
      in.GetCell(r, 0)->SetAsInteger(lines[row].first);
      in.GetCell(r, 2)->SetAsSmallInt(lines[row].second);
      in.GetCell(r, 7)->SetAsInteger(0);
      in.GetCell(r, 9)->SetAsDouble(0);
    }
    const int before = flushes;
    auto answer = call({TVariant(id), TVariant("BASKETSAVE"), TVariant(kit), TVariant(platform::Date()), TVariant(when += 0.01),
                        TVariant(true), TVariant(false)},
                       &input);
    took = flushes - before;
    std::vector<std::int32_t> statuses;
    const TQXMemorySheet* sheet = answer ? answer->FindSheetByName("IDRefs") : nullptr;
    for (std::int32_t r = 0; sheet && r < sheet->GetRowCount(); ++r) statuses.push_back(sheet->Entry(r, 1)->GetAsInteger());
    return statuses;
  };
  int took = -1;
  ASSERT_EQ(reserve({{1, 1}}, took), std::vector<std::int32_t>{1});
  // Refused: a quantity of none, a part the catalogue does not hold.
  EXPECT_EQ(reserve({{2, 0}, {999999999, 1}}, took), (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(took, 0) << "a refused reservation";
  EXPECT_EQ(reserve({{3, 1}}, took), std::vector<std::int32_t>{1});
  EXPECT_GT(took, 0);
  EXPECT_LE(took, 4) << "a reservation of one line";
  std::vector<std::pair<std::int32_t, std::int16_t>> ten;
  for (std::int32_t part = 10; part < 20; ++part) ten.emplace_back(part, 1);
  const std::vector<std::int32_t> tenSaved = reserve(ten, took);
  EXPECT_GE(std::count(tenSaved.begin(), tenSaved.end(), 1), 5);
  EXPECT_LE(took, 4) << "a reservation of ten lines";
  // And again right after: the commit before it left its journal to be
  // written over.
  EXPECT_EQ(reserve({{4, 1}}, took), std::vector<std::int32_t>{1});
  EXPECT_LE(took, 4) << "a reservation right after another";
  platform::SetFileFaultHook(nullptr);
}

TEST_F(OrdersServerTest, ConnectOrderThenEveryRequestAnswersItsSheetsAndColumns) {
  Start();
  OrdersClient c(*server_);
  // A wrong password logs nobody in; nothing but the login is served then.
  EXPECT_EQ(c.Login("alpha", "wrong"), 0);
  ASSERT_TRUE(c.Call("GetRate", {}));
  EXPECT_EQ(c.Sheet("Rate").GetRowCount(), 0);
  ASSERT_GT(c.Login("alpha", password_), 0);
  c.ExpectSheets("USERLOGIN", {});

  ASSERT_TRUE(c.Call("GetRate", {}));
  c.ExpectSheets("GETRATE", {{"Rate", {{"ID", kInt8}, {"NAME", kText}, {"VALUE", kDouble}, {"INDEX", kInt8}}}});
  // A currency's value is one unit of it in euro: the client divides euro
  // prices by it, so hryvnia's is the inverse of the hryvnia-per-euro rate
  // that "Common" carries.
  long double uah = 0, eur = 0;
  for (int row = 0; row < c.Sheet("Rate").GetRowCount(); ++row) {
    const long double value = c.Sheet("Rate").Entry(row, 2)->ConvertToExtended();
    if (c.IntAt("Rate", row, 0) == 4) uah = value;
    if (c.IntAt("Rate", row, 0) == 1) eur = value;
  }
  EXPECT_EQ(eur, 1);
  ASSERT_GT(uah, 0);
  ASSERT_TRUE(c.Call("Refresh", {}));
  c.ExpectSheets("REFRESH", {});
  EXPECT_FALSE(c.TextAt("Common", 0, 2).empty());  // the customer's name
  const long double rate = c.Sheet("Common").Entry(0, 3)->ConvertToExtended();
  EXPECT_GT(rate, 1);
  EXPECT_NEAR(static_cast<double>(rate * uah), 1.0, 1e-4);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(0), TVariant("")}));
  c.ExpectSheets("EXECUTEACTIVEKITS", {{"Kit", kKitCols}, {"Detail", kCurrent}});
  ASSERT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(0), TVariant(0)}));
  c.ExpectSheets("EXECUTEACTIVEDETAIL", {{"Detail", kLineCols}, {"Kit", kCurrent}});

  // A new package, then the rest of the requests with values as the
  // client sends them.
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const std::int32_t kit = static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
  ASSERT_GT(kit, 0);
  EXPECT_EQ(c.Sheet("Kit").GetRowCount(), 1);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(2), TVariant(kit), TVariant(platform::Utf8ToAnsi("Срочно", 1251))}));
  EXPECT_EQ(c.TextAt("Kit", 0, 0), platform::Utf8ToAnsi("Срочно", 1251));
  // A package comment is kept whole up to the package list's 30
  // characters; a longer one, which the client never sends, is refused
  // with the limit and leaves the comment as it was, never stored cut.
  std::string full;
  for (int i = 0; i < 30; ++i) full += platform::Utf8ToAnsi(i % 2 ? "ж" : "Я", 1251);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(2), TVariant(kit), TVariant(full)}));
  EXPECT_EQ(c.TextAt("Kit", 0, 0), full);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(2), TVariant(kit), TVariant(full + "x")}));
  EXPECT_EQ(c.TextAt("Common", 0, 11),
            platform::Utf8ToAnsi("Комментарий не может быть длиннее 30 символов", 1251));
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
  EXPECT_EQ(c.TextAt("Kit", 0, 0), full);
  ASSERT_TRUE(c.Call("GetCliInfo", {}));
  c.ExpectSheets("GETCLIINFO", {{"Comp", {{nullptr, kText}}}});
  // The markup with a decimal comma, as the client's Russian texts write it.
  EXPECT_NE(c.TextAt("Comp", 0, 0).find(platform::Utf8ToAnsi("\rНаценка, %: 15,00\r", 1251)), std::string::npos)
      << c.TextAt("Comp", 0, 0);

  ASSERT_TRUE(c.Call("FindPosRefIDR", {TVariant(20), TVariant("al")}));
  c.ExpectSheets("FINDPOSREFIDR", kSearchSheets);
  ASSERT_EQ(c.Sheet("Comp").GetRowCount(), 20);
  const std::int32_t first = static_cast<std::int32_t>(c.IntAt("Comp", 0, 0));
  const std::int32_t last = static_cast<std::int32_t>(c.IntAt("Comp", 19, 0));
  EXPECT_GT(c.Sheet("Refer").GetRowCount(), 0);
  EXPECT_GT(c.Sheet("IDRefs").GetRowCount(), 0);
  const std::string number = c.TextAt("Refer", 0, 3);  // an analogue
  ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(20), TVariant("al"), TVariant(true), TVariant(last)}));
  c.ExpectSheets("GETFINDPOSBLOCK", kSearchSheets);
  EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
  ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(20), TVariant("al"), TVariant(false), TVariant(first)}));
  EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0);  // nothing before the first page
  ASSERT_TRUE(c.Call("FindAnalogPosRefIDR", {TVariant(number)}));
  c.ExpectSheets("FINDANALOGPOSREFIDR", kSearchSheets);
  EXPECT_GE(c.Sheet("Comp").GetRowCount(), 2) << number;
  ASSERT_TRUE(c.Call("FindPosition", {TVariant(5)}));
  c.ExpectSheets("FINDPOSITION", kSearchSheets);
  EXPECT_EQ(c.IntAt("Comp", 0, 0), 5);

  ASSERT_TRUE(c.Call("GetPosPriceAmount", {TVariant(5), TVariant(6), TVariant(2), TVariant("")}));
  const std::vector<Col> addTail = {{"AMOUNT", kInt8}, {"PRICE_EUR", kMoney}, {"SUB_PRC", kDouble}, {"AMT", kInt8},
                                    {"SIGN", kInt8},   {"EXP_DATE", kDate}};
  std::vector<Col> addRefer(kIDRefsCols.begin(), kIDRefsCols.begin() + 6), addIDRefs = addRefer;
  addRefer.insert(addRefer.end(), addTail.begin(), addTail.end());
  addRefer.push_back({"NAZWA", kText});
  addRefer.push_back({"INV_PRICE", kBool});
  addIDRefs.insert(addIDRefs.end(), addTail.begin(), addTail.end());
  addIDRefs.push_back({"INV_PRICE", kBool});
  c.ExpectSheets("GETPOSPRICEAMOUNT", {{"Comp", {{"AMOUNT", kInt8}, {"PRICE_EUR", kMoney}, {"SUB_PRC", kDouble},
                                                 {"AMT", kInt8}, {"SIGN", kInt8}, {"EXP_DATE", kDate},
                                                 {"INV_PRICE", kBool}}},
                                       {"AddRefer", addRefer},
                                       {"AddIDRefs", addIDRefs}});
  EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 1);
  EXPECT_GT(c.Sheet("AddRefer").GetRowCount(), 0);
  // "Comp" goes into the current parts row: it carries that part's figures
  // (part 5's), whichever analogue was asked about; part 6's own come in
  // its analogue rows (in the sample 5 and 6 have different prices).
  const auto figures = [&c](const char* sheet, int row, int first) {
    std::vector<std::string> f;
    for (int col = first; col < first + 6; ++col) f.push_back(c.Sheet(sheet).Entry(row, col)->GetAsString());
    return f;
  };
  const std::vector<std::string> askedAbout6 = figures("Comp", 0, 0);
  int row6 = -1;
  for (int row = 0; row < c.Sheet("AddRefer").GetRowCount(); ++row)
    if (c.IntAt("AddRefer", row, 0) == 6) row6 = row;
  ASSERT_GE(row6, 0);
  const std::vector<std::string> own6 = figures("AddRefer", row6, 6);
  ASSERT_TRUE(c.Call("GetPosPriceAmount", {TVariant(5), TVariant(5), TVariant(2), TVariant("")}));
  EXPECT_EQ(askedAbout6, figures("Comp", 0, 0));
  EXPECT_NE(askedAbout6, own6);

  ASSERT_TRUE(c.Call("GetPosInfo", {TVariant(10)}));
  c.ExpectSheets("GETPOSINFO", {{"Comp", {{nullptr, kInt16}, {nullptr, kText}, {nullptr, kInt32}, {nullptr, kText},
                                          {nullptr, kInt16}, {nullptr, kText}, {nullptr, kInt16}, {nullptr, kText},
                                          {nullptr, kText},  {nullptr, kInt8}, {nullptr, kInt32}, {nullptr, kText},
                                          {nullptr, kText},  {nullptr, kInt8}, {nullptr, kInt8},  {nullptr, kDate},
                                          {nullptr, kMoney}, {nullptr, kInt8}, {nullptr, kDouble}, {nullptr, kBool}}}});
  EXPECT_EQ(c.IntAt("Comp", 0, 2), 10);
  EXPECT_GT(c.IntAt("Comp", 0, 14), 0);  // part 10 is in stock
  EXPECT_GT(c.Sheet("Comp").Entry(0, 15)->ConvertToDateTime(), 0);  // and an arrival expected
  ASSERT_TRUE(c.Call("GetDiscAmount", {TVariant(10)}));
  c.ExpectSheets("GETDISCAMOUNT",
                 {{"Comp", {{"AMOUNT", kInt16}, {"DISCOUNT", kDouble}, {"CLI_PRICE_EUR", kMoney}}}});
  EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
  ASSERT_TRUE(c.Call("GetPresData", {TVariant(10)}));
  c.ExpectSheets("GETPRESDATA", {{"Comp", {{"AMOUNT", kInt8}, {"CITY_NAME", kText}, {"STORE_NAME", kText}}}});
  EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
  ASSERT_TRUE(c.Call("GetExpectData", {TVariant(10)}));
  c.ExpectSheets("GETEXPECTDATA",
                 {{"Comp", {{"MAN_NAME", kText}, {"INDEKS", kText}, {"AMOUNT", kInt8}, {"DATE", kDate}}}});
  EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 1);

  TQXMemoryBook query;
  query.GetSheet(0)->GetCell(0, 0)->SetAsInteger(1);
  query.GetSheet(0)->GetCell(0, 1)->SetAsSmallInt(2);
  ASSERT_TRUE(c.Call("BasketQuery", {}, &query));
  c.ExpectSheets("BASKETQUERY", {{"Comp", {{"ID", kInt32}, {"AMOUNT", kInt16}, {"PRICE_EUR", kMoney}}}});
  EXPECT_EQ(c.IntAt("Comp", 0, 0), 1);

  ASSERT_TRUE(c.Call("GetClosedKits", {}));
  c.ExpectSheets("GETCLOSEDKITS", {{"Kit", {{"C_DATE", kDate}, {"CLI_COM", kText}, {"CUR_COURSE", kDouble},
                                            {"ID", kInt32}, {"K_DATE", kDate}, {"K_NUMB", kInt32},
                                            {"SUMM_DM", kMoney}, {"DISP_COM", kText}}}});
  ASSERT_TRUE(c.Call("GetClosedDetails", {TVariant(1)}));
  c.ExpectSheets("GETCLOSEDDETAILS", {{"Detail", {{"ID", kInt32}, {"INDEKS", kText}, {"MAN_NAME", kText},
                                                  {"NUMB", kInt16}, {"ORD_NO", kInt32}, {"PERCENT", kDouble},
                                                  {"PRICE_DM", kMoney}, {"PRICE_GRN", kMoney}, {"DESC", kText}}}});
  ASSERT_TRUE(c.Call("GetOBDetails", {}));
  c.ExpectSheets("GETOBDETAILS", {{"Detail", {{"ID", kInt32}, {"INDEKS", kText}, {"K_DATE", kDate},
                                              {"MAN_NAME", kText}, {"NUMB", kInt16}, {"ORD_NO", kInt32},
                                              {"PRICE_EUR", kMoney}, {"PRICE_GRN", kMoney}, {"DESC", kText}}}});
  EXPECT_EQ(c.Sheet("Detail").GetRowCount(), 0);  // a new customer has closed nothing
  ASSERT_TRUE(c.Call("GetClientRoutes", {TVariant(true)}));
  c.ExpectSheets("GETCLIENTROUTES", {{"Kit", {{"END_POINTS", kText}, {"ID", kInt64}, {"PERIODS", kText},
                                              {"TIME_IO", kTime}, {"TIME_OUT", kTime}, {"TRANS_NO", kText},
                                              {"TRANSPORT", kText}}}});
  ASSERT_GT(c.Sheet("Kit").GetRowCount(), 0);
  const std::int64_t route = c.IntAt("Kit", 0, 1);
  EXPECT_GE(route, 1LL << 31);
  ASSERT_TRUE(c.Call("GetNewArrData", {}));
  c.ExpectSheets("GETNEWARRDATA", {{"Comp", {{"DATE", kDate}, {"MAN_NAME", kText}, {"COMMENT", kText}}}});
  EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
  const double later = std::floor(platform::Now()) + 30;
  ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(later), TVariant("meet")}));
  c.ExpectSheets("OSKITMEETING", {});
  ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(later), TVariant("10:30"),
                                       TVariant("door")}));
  c.ExpectSheets("OSKITDELIVERY", {});
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
  EXPECT_EQ(c.IntAt("Kit", 0, 5), 1);  // the delivery is set
  // A package with a delivery set is kept.
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}));
  EXPECT_FALSE(c.TextAt("Detail", 0, 1).empty());
  EXPECT_EQ(c.Sheet("Kit").GetRowCount(), 1);

  const std::vector<Col> descCols = {{"ID", kInt32}, {"MAN_NAME", kText}, {"NAZWA", kText}, {"INDEKS", kText}};
  const std::string filters = platform::Utf8ToAnsi("фильтр", 1251);  // letter case aside
  ASSERT_TRUE(c.Call("FindDesc", {TVariant(filters), TVariant(10)}));
  c.ExpectSheets("FINDDESC", {{"Desc", descCols}});
  ASSERT_EQ(c.Sheet("Desc").GetRowCount(), 10);
  const std::int32_t descLast = static_cast<std::int32_t>(c.IntAt("Desc", 9, 0));
  const std::int32_t descFirst = static_cast<std::int32_t>(c.IntAt("Desc", 0, 0));
  ASSERT_TRUE(c.Call("GetFindDescBlock", {TVariant(filters), TVariant(10), TVariant(true), TVariant(descLast)}));
  c.ExpectSheets("GETFINDDESCBLOCK", {{"Desc", descCols}});
  ASSERT_GT(c.Sheet("Desc").GetRowCount(), 0);
  const std::int32_t next = static_cast<std::int32_t>(c.IntAt("Desc", 0, 0));
  EXPECT_NE(next, descLast);
  ASSERT_TRUE(c.Call("GetFindDescBlock", {TVariant(filters), TVariant(10), TVariant(false), TVariant(next)}));
  EXPECT_EQ(c.IntAt("Desc", c.Sheet("Desc").GetRowCount() - 1, 0), descLast);
  ASSERT_TRUE(c.Call("GetFindDescBlock", {TVariant(filters), TVariant(10), TVariant(false), TVariant(descFirst)}));
  EXPECT_EQ(c.Sheet("Desc").GetRowCount(), 0);

  ASSERT_TRUE(c.Call("GetMeetingHistoryData", {}));
  c.ExpectSheets("GETMEETINGHISTORYDATA", {{"Comp", {{"CARGO", kText}, {"COMMENT", kText}, {"DESTINAT", kText},
                                                     {"OUT_TIME", kTime}, {"PACK_DATE", kDate}, {"RATE", kDouble},
                                                     {"SENDED", kText}}}});
  EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 1);  // the meeting above
  ASSERT_TRUE(c.Call("GetOrdersState", {}));
  c.ExpectSheets("GETORDERSSTATE",
                 {{"Comp", {{"K_DATE", kDate}, {"K_TIME", kTime}, {"MAN_ID", kInt16}, {"MAN_NAME", kText},
                            {"MARK", kInt8}, {"O_NUMB", kInt16}, {"PART_NO", kInt64}, {"POS_NO", kText},
                            {"PRICE_GRN", kMoney}, {"KES_ID", kInt32}, {"COMMENT", kText}, {"I_NUMB", kInt16},
                            {"IN_PRICE_GRN", kMoney}, {"STATUS", kText}, {"OUT_DATE", kText}, {"EXE_DATE", kDate},
                            {"BK_DAYS", kInt16}}}});
  ASSERT_TRUE(c.Call("FindCRParts", {TVariant("vd"), TVariant(false)}));
  c.ExpectSheets("FINDCRPARTS", {{"Comp", {{"ID", kInt64}, {"MAN_NAME", kText}, {"POS_NAME", kText},
                                           {"REF_ID", kInt64}, {"DESC", kText}, {"MAN_ID", kInt16}}}});
  ASSERT_GT(c.Sheet("Comp").GetRowCount(), 0);
  const std::int64_t offered = c.IntAt("Comp", 0, 0);
  ASSERT_TRUE(c.Call("CRPartsDetail", {TVariant::Int64(offered), TVariant::Int64(1), TVariant("")}));
  c.ExpectSheets("CRPARTSDETAIL",
                 {{"Comp", {{"DATE", kDate},        {"DESC", kText},       {"EXP_DATE", kDate},   {"ID", kInt64},
                            {"IN_PRC_EUR", kMoney}, {"MAN_ID", kInt16},    {"MAN_NAME", kText},   {"PARTNER", kBool},
                            {"POS_NAME", kText},    {"PRES", kText},       {"PRICE_EUR", kMoney}, {"Q_CAT", kInt8},
                            {"RETURN", kInt16},     {"SIGN", kInt8},       {"SUB_PRC", kDouble},  {"SUP_DAYS", kInt16},
                            {"SUP_ID", kInt16},     {"SUP_NAME", kText},   {"KES_ID", kInt32},    {"ANALOG", kInt8},
                            {"ADD_PRC", kDouble},   {"KES_MAN_ID", kInt16}}}});
  ASSERT_GT(c.Sheet("Comp").GetRowCount(), 0);
  EXPECT_GE(c.IntAt("Comp", 0, 3), 1LL << 31);  // offer ids lie above 2^31
  ASSERT_TRUE(c.Call("SpecProposition", {}));
  c.ExpectSheets("SPECPROPOSITION", {{"Comp", {}}});
  EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
  for (TVariant percent : {TVariant(5), TVariant(static_cast<long long>(5)), TVariant(7.5)}) {
    ASSERT_TRUE(c.Call("PriceExport", {TVariant(true), percent}));
    c.ExpectSheets("PRICEEXPORT", {{"Comp", {}}});
    EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
  }
  ASSERT_TRUE(c.Call("Reconciliation", {TVariant(40000.0), TVariant(60000.0)}));
  c.ExpectSheets("RECONCILIATION", {{"Comp", {}}});

  // An unknown request is answered with a refusal, not a failed call that
  // the client would send again over a new connection.
  ASSERT_TRUE(c.Call("NoSuchRequest", {}));
  EXPECT_FALSE(c.Message().empty());
}

// The cells of an answer's sheets as text, row by row, but for the server's
// clock in "Common".
std::string AnswerText(TQXMemoryBook& book) {
  std::string text;
  for (std::int32_t i = 0; i < book.GetSheetCount(); ++i) {
    TQXMemorySheet* sheet = book.GetSheet(i);
    const std::string name = sheet->GetName();
    text += "[" + name + "]";
    for (std::int32_t row = 0; row < sheet->GetRowCount(); ++row) {
      for (std::int32_t col = 0; col < sheet->GetColCount(); ++col) {
        if (name == "Common" && row == 0 && col == 6) continue;
        const TQXMemoryCell* c = sheet->Entry(row, col);
        text += (c && c->HasValue() ? c->GetAsString() : std::string()) + "|";
      }
      text += "\n";
    }
  }
  return text;
}

// Guessing passwords costs the guesser: four connections try passwords of
// a known name and of made-up names, while another customer searches and
// the owner of the guessed name logs in with the right password.
TEST_F(OrdersServerTest, ALoginFloodLetsOthersSearchAndTheRightPasswordIn) {
  // The guessers keep their connections for the whole flood: a session that
  // logs no customer in would be ended after the claim time-out otherwise.
  Start("claim_timeout = 600000\n");
  {
    // A known name with a wrong password and a name nobody has are refused
    // with the same answer.
    OrdersClient probe(*server_);
    EXPECT_EQ(probe.Login("alpha", "wrong"), 0);
    const std::string known = AnswerText(probe.Answer);
    EXPECT_EQ(probe.Login("nobody-by-this-name", "wrong"), 0);
    EXPECT_EQ(AnswerText(probe.Answer), known);
    EXPECT_NE(known.find("[Common]"), std::string::npos);
  }
  OrdersClient other(*server_);
  ASSERT_GT(other.Login("second", secondPassword_), 0);
  std::atomic<bool> stop{false}, alphaWaits{false};
  std::atomic<int> tries{0};
  std::vector<std::thread> flood;
  // The guessers' connections, cut when the flood ends: a guess waiting
  // for its turn then ends at once.
  std::mutex guessersLock;
  std::vector<platform::TSocketHandle> guessers;
  for (int t = 0; t < 4; ++t) {
    flood.emplace_back([&, t] {
      OrdersClient guesser(*server_);
      {
        std::lock_guard guard(guessersLock);
        guessers.push_back(guesser.Client().Socket().Handle());
      }
      for (int n = 0; !stop; ++n) {
        const bool alpha = n % 2 == 1;
        const std::string name = alpha ? "alpha" : "ghost" + std::to_string(t) + "-" + std::to_string(n);
        const auto t0 = std::chrono::steady_clock::now();
        bool answered = false;
        try {
          answered = guesser.Call("UserLogin", {TVariant(name), TVariant("guess" + std::to_string(n))});
        } catch (const std::exception&) {
        }
        if (stop) break;
        ASSERT_TRUE(answered);
        EXPECT_EQ(guesser.IntAt("Common", 3, 0), 0);
        ++tries;
        if (alpha && std::chrono::steady_clock::now() - t0 >= std::chrono::seconds(1)) alphaWaits = true;
      }
    });
  }
  // Until "alpha" has failed often enough to make its tries wait long: a
  // guess of it has waited a second for its turn.
  for (int i = 0; i < 6000 && !alphaWaits; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(alphaWaits.load());
  // The other customer's searches meanwhile, timed for the record.
  std::vector<double> ms;
  for (int i = 0; i < 40; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(other.Call("FindPosRefIDR", {TVariant(20), TVariant("al")}));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GT(other.Sheet("Comp").GetRowCount(), 0);
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "search during the login flood: median " << ms[ms.size() / 2] << " ms, slowest " << ms.back()
            << " ms over " << ms.size() << " searches (" << tries.load() << " guesses so far)" << std::endl;
  // The owner logs in with the right password while the guessing goes on:
  // later than usual, but in; the other customer is served before that
  // login is answered.
  std::atomic<bool> ownerAnswered{false};
  std::int64_t ownerId = 0;
  OrdersClient alpha(*server_);
  std::thread owner([&] {
    ownerId = alpha.Login("alpha", password_);
    ownerAnswered = true;
  });
  // Time for the owner's login to reach the server; then ten searches in a
  // row, none of which waits for a guess or for the owner's login.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(other.Call("FindPosRefIDR", {TVariant(20), TVariant("al")}));
  EXPECT_FALSE(ownerAnswered.load()) << "the searches waited for the logins";
  owner.join();
  EXPECT_GT(ownerId, 0);
  stop = true;
  {
    std::lock_guard guard(guessersLock);
    for (platform::TSocketHandle h : guessers) platform::SocketShutdown(h, platform::kSdBoth);
  }
  for (auto& t : flood) t.join();
}

// Reserving: three lines, one over stock, plus ordered lines from two
// supplier offers, one whose id lies above 2^31 (sent as its low 32 bits)
// and one below.
TEST_F(OrdersServerTest, BasketSaveReservesOncePersistsAndKeepsCustomersApart) {
  Start();
  std::int32_t kit = 0;
  std::map<std::int32_t, std::int64_t> before;
  TQXMemoryBook save;
  auto available = [](OrdersClient& c, std::vector<std::int32_t> ids) {
    TQXMemoryBook query;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      query.GetSheet(0)->GetCell(static_cast<std::int32_t>(i), 0)->SetAsInteger(ids[i]);
      query.GetSheet(0)->GetCell(static_cast<std::int32_t>(i), 1)->SetAsSmallInt(1);
    }
    std::map<std::int32_t, std::int64_t> out;
    EXPECT_TRUE(c.Call("BasketQuery", {}, &query));
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row)
      out[static_cast<std::int32_t>(c.IntAt("Comp", row, 0))] = c.IntAt("Comp", row, 1);
    return out;
  };
  const std::int64_t offer = (1LL << 31) + 3 * 7;  // the sample's offer for part 3
  const std::int64_t narrow = 1'000'000 + 6 * 7;   // and for part 6
  const TQXValues values = {TVariant(0), TVariant(platform::Date()), TVariant(0.5), TVariant(true), TVariant(true)};
  auto statuses = [](OrdersClient& c) {
    std::vector<std::int64_t> s;
    for (int row = 0; row < c.Sheet("IDRefs").GetRowCount(); ++row) s.push_back(c.IntAt("IDRefs", row, 1));
    return s;
  };
  std::int64_t alpha = 0;
  {
    OrdersClient c(*server_);
    alpha = c.Login("alpha", password_);
    ASSERT_GT(alpha, 0);
    ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
    kit = static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
    ASSERT_GT(kit, 0);
    before = available(c, {1, 3, 2});
    ASSERT_GT(before[1], 1);
    ASSERT_GT(before[3], 2);
    TQXMemorySheet& in = *save.GetSheet(0);
    const std::int64_t lines[][3] = {{1, 1, 0}, {3, 2, 0}, {2, before[2] + 1, 0}, {0, 4, offer}, {0, 1, narrow}};
    for (int row = 0; row < 5; ++row) {
      in.GetCell(row, 0)->SetAsInteger(static_cast<std::int32_t>(lines[row][0]));
      in.GetCell(row, 2)->SetAsSmallInt(static_cast<std::int16_t>(lines[row][1]));
      in.GetCell(row, 7)->SetAsInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(lines[row][2])));
      in.GetCell(row, 9)->SetAsDouble(0);
    }
    TQXValues v = values;
    v[0] = TVariant(kit);
    ASSERT_TRUE(c.Call("BasketSave", v, &save));
    c.ExpectSheets("BASKETSAVE", {{"Comp", {{nullptr, kText}}},
                                  {"IDRefs", {{nullptr, kInt32}, {nullptr, kInt32}, {nullptr, kInt16}, {nullptr, kInt64}}},
                                  {"Refer", kLineCols}});
    EXPECT_EQ(c.TextAt("Comp", 0, 0), "");
    EXPECT_EQ(statuses(c), (std::vector<std::int64_t>{1, 1, 0, 1, 1}));
    EXPECT_EQ(c.IntAt("IDRefs", 2, 2), before[2]);  // what is there to take
    EXPECT_EQ(c.IntAt("IDRefs", 3, 3), offer);
    EXPECT_EQ(c.IntAt("IDRefs", 4, 3), narrow);
    EXPECT_EQ(c.Sheet("Refer").GetRowCount(), 4);
    // The line is charged the price the search showed: the client takes
    // PRICE_EUR less SUB_PRC per cent, in hryvnia at the rate's value.
    long double charged = -1;
    for (int row = 0; row < c.Sheet("Refer").GetRowCount(); ++row)
      if (c.IntAt("Refer", row, 0) == 1) charged = c.Sheet("Refer").Entry(row, 5)->ConvertToExtended();
    ASSERT_GT(charged, 0);
    ASSERT_TRUE(c.Call("GetRate", {}));
    long double uahValue = 0;
    for (int row = 0; row < c.Sheet("Rate").GetRowCount(); ++row)
      if (c.IntAt("Rate", row, 0) == 4) uahValue = c.Sheet("Rate").Entry(row, 2)->ConvertToExtended();
    ASSERT_GT(uahValue, 0);
    ASSERT_TRUE(c.Call("GetPosPriceAmount", {TVariant(1), TVariant(1), TVariant(2), TVariant("")}));
    const long double listEur = c.Sheet("Comp").Entry(0, 1)->ConvertToExtended();
    const long double discount = c.Sheet("Comp").Entry(0, 2)->ConvertToExtended();
    const long double shown = listEur * (1 - discount / 100) / uahValue;
    EXPECT_NEAR(static_cast<double>(charged), static_cast<double>(shown), 0.05) << "list " << static_cast<double>(listEur);
    auto after = available(c, {1, 3, 2});
    EXPECT_EQ(after[1], before[1] - 1);
    EXPECT_EQ(after[3], before[3] - 2);
    EXPECT_EQ(after[2], before[2]);
    // The price list (every part, in ID order) shows the same quantities;
    // the stock list leaves out what has none.
    ASSERT_TRUE(c.Call("PriceExport", {TVariant(true), TVariant(0)}));
    const std::int32_t everyPart = c.Sheet("Comp").GetRowCount();
    for (std::int32_t id : {1, 2, 3}) EXPECT_EQ(c.IntAt("Comp", id - 1, 4), after[id]) << "part " << id;
    ASSERT_TRUE(c.Call("PriceExport", {TVariant(false), TVariant(0)}));
    EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0);
    EXPECT_LT(c.Sheet("Comp").GetRowCount(), everyPart);
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row) ASSERT_GT(c.IntAt("Comp", row, 4), 0) << row;
    // The client's retry of the same request reserves nothing again.
    ASSERT_TRUE(c.Call("BasketSave", v, &save));
    EXPECT_EQ(statuses(c), (std::vector<std::int64_t>{1, 1, 0, 1, 1}));
    EXPECT_EQ(c.Sheet("Refer").GetRowCount(), 4);
    EXPECT_EQ(available(c, {1, 3, 2}), after);
  }
  // A crash after the answer loses nothing.
  server_->Kill();
  Start();
  {
    OrdersClient c(*server_);
    ASSERT_EQ(c.Login("alpha", password_), alpha);
    ASSERT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}));
    EXPECT_EQ(c.Sheet("Detail").GetRowCount(), 4);
    auto after = available(c, {1, 3});
    EXPECT_EQ(after[1], before[1] - 1);
    EXPECT_EQ(after[3], before[3] - 2);
  }
  // And so does an orderly stop.
  server_.reset();
  Start();
  OrdersClient c(*server_);
  ASSERT_EQ(c.Login("alpha", password_), alpha);
  ASSERT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}));
  EXPECT_EQ(c.Sheet("Detail").GetRowCount(), 4);

  // The second customer gets nothing of the first's, with the first's
  // ClientID or with its own.
  OrdersClient other(*server_);
  const std::int64_t second = other.Login("second", secondPassword_);
  ASSERT_GT(second, 0);
  ASSERT_NE(second, alpha);
  // A sample customer's order book: the one line of its closed package that
  // was ordered from a supplier.
  ASSERT_TRUE(other.Call("GetOBDetails", {}));
  ASSERT_EQ(other.Sheet("Detail").GetRowCount(), 1);
  EXPECT_NE(other.IntAt("Detail", 0, 5), 0);
  ASSERT_TRUE(other.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}, nullptr, alpha));
  EXPECT_EQ(other.Sheet("Kit").GetRowCount(), 0);
  ASSERT_TRUE(other.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}, nullptr, alpha));
  EXPECT_EQ(other.Sheet("Detail").GetRowCount(), 0);
  ASSERT_TRUE(other.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
  EXPECT_EQ(other.Sheet("Kit").GetRowCount(), 0);
  ASSERT_TRUE(other.Call("ExecuteActiveDetail", {TVariant(1), TVariant(kit), TVariant(0)}, &save));
  EXPECT_EQ(other.Sheet("Detail").GetRowCount(), 0);
  EXPECT_FALSE(other.TextAt("Kit", 0, 1).empty());
  TQXValues v = values;
  v[0] = TVariant(kit);
  ASSERT_TRUE(other.Call("BasketSave", v, &save));
  EXPECT_FALSE(other.TextAt("Comp", 0, 0).empty());  // refused, and said so
  EXPECT_EQ(other.Sheet("IDRefs").GetRowCount(), 0);
  ASSERT_TRUE(other.Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}));
  EXPECT_FALSE(other.TextAt("Detail", 0, 1).empty());
  // The first customer's package is whole.
  ASSERT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}));
  EXPECT_EQ(c.Sheet("Detail").GetRowCount(), 4);
  // Its own removal of a line gives the stock back, also when the server
  // was asked for the quantities just before (it keeps them between
  // requests).
  TQXMemoryBook remove;
  remove.GetSheet(0)->GetCell(0, 1)->SetAsInteger(static_cast<std::int32_t>(c.IntAt("Detail", 0, 7)));
  const auto held = available(c, {1, 3});
  EXPECT_EQ(held.at(1), before[1] - 1);
  EXPECT_EQ(held.at(3), before[3] - 2);
  ASSERT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(1), TVariant(kit), TVariant(0)}, &remove));
  EXPECT_EQ(c.Sheet("Detail").GetRowCount(), 3);
  EXPECT_EQ(available(c, {1})[1], before[1]);
  // Deleting the package gives back what its other lines held.
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}));
  EXPECT_EQ(c.TextAt("Detail", 0, 1), "");
  EXPECT_EQ(available(c, {1, 3}), (std::map<std::int32_t, std::int64_t>{{1, before[1]}, {3, before[3]}}));
}

// A resend is told from another reserve by exactly what names it: the
// request identifier the client sends after the flags, or, from a client
// that sends none, the values at their full precision. Two reserves of the
// same line a third of a second apart are two reserves (their times are the
// same to the second); the same request again, and the same identifier
// again, are applied once; two identifiers with equal values are two
// reserves; a sixth value that is no identifier is refused, said so.
TEST_F(OrdersServerTest, BasketSaveTellsAResendFromAnotherReserveInTheSameSecond) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const std::int32_t kit = static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
  ASSERT_GT(kit, 0);
  const std::int32_t part = 1;
  auto available = [&] {
    TQXMemoryBook query;
    query.GetSheet(0)->GetCell(0, 0)->SetAsInteger(part);
    query.GetSheet(0)->GetCell(0, 1)->SetAsSmallInt(1);
    EXPECT_TRUE(c.Call("BasketQuery", {}, &query));
    return c.IntAt("Comp", 0, 1);
  };
  auto packageLines = [&] {
    EXPECT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}));
    return c.Sheet("Detail").GetRowCount();
  };
  TQXMemoryBook line;
  line.GetSheet(0)->GetCell(0, 0)->SetAsInteger(part);
  line.GetSheet(0)->GetCell(0, 2)->SetAsSmallInt(1);
  line.GetSheet(0)->GetCell(0, 7)->SetAsInteger(0);
  line.GetSheet(0)->GetCell(0, 9)->SetAsDouble(0);
  const double today = std::floor(platform::Date());
  const double at100 = (10 * 3600 + 0.100) / 86400.0, at400 = (10 * 3600 + 0.400) / 86400.0;
  // Each reserve answers its line accepted, and nothing else.
  auto reserve = [&](double time, std::vector<TVariant> extra = {}) {
    TQXValues v{TVariant(kit), TVariant::Date(today), TVariant::Date(time), TVariant(true), TVariant(false)};
    v.insert(v.end(), extra.begin(), extra.end());
    EXPECT_TRUE(c.Call("BasketSave", v, &line));
    EXPECT_EQ(c.TextAt("Comp", 0, 0), "");
    EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 1);
    EXPECT_EQ(c.IntAt("IDRefs", 0, 0), part);
    EXPECT_EQ(c.IntAt("IDRefs", 0, 1), 1);
  };
  const std::int64_t before = available();
  ASSERT_GT(before, 6);

  reserve(at100);
  reserve(at400);
  EXPECT_EQ(available(), before - 2);
  EXPECT_EQ(packageLines(), 2);
  reserve(at400);  // the second one sent again
  EXPECT_EQ(available(), before - 2);
  EXPECT_EQ(packageLines(), 2);

  const std::string first = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  const std::string second = "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}";
  reserve(at100, {TVariant(first)});
  reserve(at100, {TVariant(second)});
  EXPECT_EQ(available(), before - 4);
  EXPECT_EQ(packageLines(), 4);
  // The first identifier again, written in lower case: the same request.
  std::string lower = first;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  reserve(at100, {TVariant(lower)});
  EXPECT_EQ(available(), before - 4);
  EXPECT_EQ(packageLines(), 4);

  // Reserving locked afterwards: the request carried out already is still
  // answered as accepted (its lines are held), a new one is refused.
  std::ofstream(Catalogue() + "/orders.conf") << "reserve_locked = yes\n";
  reserve(at100, {TVariant(second)});
  ASSERT_TRUE(c.Call("BasketSave", {TVariant(kit), TVariant::Date(today), TVariant::Date(at100), TVariant(true),
                                    TVariant(false), TVariant("{5A1B8C2D-0E3F-4A5B-8C7D-9E0F1A2B3C4D}")},
                     &line));
  EXPECT_NE(c.TextAt("Comp", 0, 0), "");
  EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 0);
  std::filesystem::remove(Catalogue() + "/orders.conf");
  EXPECT_EQ(available(), before - 4);
  EXPECT_EQ(packageLines(), 4);

  for (const TVariant& bad : {TVariant("not-a-guid"), TVariant(17)}) {
    ASSERT_TRUE(c.Call("BasketSave", {TVariant(kit), TVariant::Date(today), TVariant::Date(at400), TVariant(true),
                                      TVariant(false), bad},
                       &line));
    EXPECT_NE(c.TextAt("Comp", 0, 0), "");
    EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 0);
  }
  EXPECT_EQ(available(), before - 4);
  EXPECT_EQ(packageLines(), 4);
}

// The price list is kept between requests for what only the catalogue
// holds, while what package lines hold is taken off at every request: a
// reservation made after a first list shows in the next one, a customer's
// percentage moves only the prices, and giving the package up brings the
// first list back whole.
TEST_F(OrdersServerTest, PriceListFollowsReservationsMadeAfterTheFirstList) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  // Number, maker, description, price, quantity.
  using Line = std::tuple<std::string, std::string, std::string, long double, std::int64_t>;
  auto list = [&c](bool everyPart, int percent) {
    std::vector<Line> rows;
    EXPECT_TRUE(c.Call("PriceExport", {TVariant(everyPart), TVariant(percent)}));
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row)
      rows.emplace_back(c.TextAt("Comp", row, 0), c.TextAt("Comp", row, 1), c.TextAt("Comp", row, 2),
                        c.Sheet("Comp").Entry(row, 3)->ConvertToExtended(), c.IntAt("Comp", row, 4));
    return rows;
  };
  const std::vector<Line> first = list(true, 0), stockFirst = list(false, 0);
  ASSERT_GE(first.size(), 3u);
  const std::int64_t part1 = std::get<4>(first[0]), part2 = std::get<4>(first[1]);
  ASSERT_GT(part1, 1);
  ASSERT_GT(part2, 0);

  // Part 1 less one, part 2 all it has.
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const auto kit = static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
  ASSERT_GT(kit, 0);
  TQXMemoryBook save;
  const std::int64_t lines[][2] = {{1, 1}, {2, part2}};
  for (int row = 0; row < 2; ++row) {
    save.GetSheet(0)->GetCell(row, 0)->SetAsInteger(static_cast<std::int32_t>(lines[row][0]));
    save.GetSheet(0)->GetCell(row, 2)->SetAsSmallInt(static_cast<std::int16_t>(lines[row][1]));
    save.GetSheet(0)->GetCell(row, 7)->SetAsInteger(0);
    save.GetSheet(0)->GetCell(row, 9)->SetAsDouble(0);
  }
  ASSERT_TRUE(c.Call("BasketSave", {TVariant(kit), TVariant(platform::Date()), TVariant(0.5), TVariant(true), TVariant(false)},
                     &save));
  ASSERT_EQ(c.TextAt("Comp", 0, 0), "");

  std::vector<Line> expected = first;
  std::get<4>(expected[0]) = part1 - 1;
  std::get<4>(expected[1]) = 0;
  const std::vector<Line> after = list(true, 0);
  EXPECT_EQ(after, expected);
  std::vector<Line> stockExpected;
  for (const Line& line : expected)
    if (std::get<4>(line) > 0) stockExpected.push_back(line);
  EXPECT_EQ(list(false, 0), stockExpected);
  EXPECT_EQ(stockExpected.size(), stockFirst.size() - 1);

  const std::vector<Line> dearer = list(true, 10);
  ASSERT_EQ(dearer.size(), after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    Line same = dearer[i];
    std::get<3>(same) = std::get<3>(after[i]);
    EXPECT_EQ(same, after[i]) << "row " << i;
    EXPECT_GT(std::get<3>(dearer[i]), std::get<3>(after[i])) << "row " << i;
  }

  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}));
  EXPECT_EQ(list(true, 0), first);
  EXPECT_EQ(list(false, 0), stockFirst);
}

// The search key as the client's users see it: upper case without
// spaces, dashes, dots and slashes.
std::string Normalized(const std::string& number) {
  std::string key;
  for (char ch : number)
    if (ch != ' ' && ch != '-' && ch != '.' && ch != '/') key += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return key;
}

// The offers for a number come with those for its analogues (the parts of
// its REF_ID group), each row under its own part's number and marked
// ANALOG 2, and every offer id whole on either side of 2^31; a notice the
// server is set to give comes in the search's sheet "Temp".
TEST_F(OrdersServerTest, OfferDetailListsThePartsOffersThenItsAnaloguesAndTheSearchCarriesTheNotice) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  // Part 33's group is parts 33 to 36; the sample offers parts 33 (an id
  // above 2^31) and 36 (one below).
  ASSERT_TRUE(c.Call("CRPartsDetail", {TVariant::Int64(33), TVariant::Int64(3), TVariant("")}));
  ASSERT_EQ(c.Sheet("Comp").GetRowCount(), 2);
  const struct {
    std::int64_t Offer, Part, Analog;
  } expected[] = {{(1LL << 31) + 33 * 7, 33, 0}, {1'000'000 + 36 * 7, 36, 2}};
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(c.IntAt("Comp", row, 3), expected[row].Offer) << row;
    EXPECT_EQ(c.IntAt("Comp", row, 19), expected[row].Analog) << row;
    const std::string number = c.TextAt("Comp", row, 8);
    ASSERT_TRUE(c.Call("FindPosition", {TVariant(static_cast<std::int32_t>(expected[row].Part))}));
    EXPECT_EQ(number, c.TextAt("Comp", 0, 3)) << row;
    ASSERT_TRUE(c.Call("CRPartsDetail", {TVariant::Int64(33), TVariant::Int64(3), TVariant("")}));
  }
  ASSERT_TRUE(c.Call("FindCRParts", {TVariant("vd"), TVariant(false)}));
  EXPECT_EQ(c.Answer.FindSheetByName("Temp"), nullptr);

  std::ofstream(Catalogue() + "/orders.conf") << "offer_search_message = Поиск временно недоступен\n";
  ASSERT_TRUE(c.Call("FindCRParts", {TVariant("vd"), TVariant(false)}));
  EXPECT_EQ(c.TextAt("Temp", 0, 0), platform::Utf8ToAnsi("Поиск временно недоступен", 1251));
}

// A line of a reserve request as the basket sends it: its ID (0 or less for
// an ordered line), quantity, offer id (the request carries its low 32
// bits) and surcharge.
struct SentLine {
  std::int32_t Id;
  std::int16_t Numb;
  std::int64_t Offer;
  double AddPrc = 0;
};

std::int32_t NewPackage(OrdersClient& c) {
  EXPECT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  return static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
}

// "BasketSave" of the lines into the package, the input sheet in the
// basket's columns (0, 2, 7 and 9).
bool Reserve(OrdersClient& c, std::int32_t kit, const std::vector<SentLine>& lines) {
  TQXMemoryBook book;
  TQXMemorySheet& in = *book.GetSheet(0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto row = static_cast<std::int32_t>(i);
    in.GetCell(row, 0)->SetAsInteger(lines[i].Id);
    in.GetCell(row, 2)->SetAsSmallInt(lines[i].Numb);
    in.GetCell(row, 7)->SetAsInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(lines[i].Offer)));
    in.GetCell(row, 9)->SetAsDouble(lines[i].AddPrc);
  }
  return c.Call("BasketSave", {TVariant(kit), TVariant(platform::Date()), TVariant(0.5), TVariant(true), TVariant(true)}, &book);
}

std::int64_t PackageLines(OrdersClient& c, std::int32_t kit) {
  EXPECT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}));
  return c.Sheet("Detail").GetRowCount();
}

// The client finds the basket line an "IDRefs" row answers by (ID, offer
// id): every line is answered under the ids it was sent with. An ordered
// line whose offer the server does not have is refused (status 0, nothing
// to take) under its own ids, never under offer 0, and holds nothing.
TEST_F(OrdersServerTest, ARefusedOfferLineIsAnsweredUnderTheIdsItWasSentWith) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  const std::int32_t kit = NewPackage(c);
  ASSERT_GT(kit, 0);
  const std::int64_t narrow = 1'000'000 + 6 * 7;  // the sample's offer for part 6
  // Part 7 has no offer: 1'000'049 names none; nor does any negative id.
  const std::vector<SentLine> sent = {{0, 1, 999'999}, {0, 2, narrow}, {-7, 1, -2}, {0, 1, 1'000'000 + 7 * 7}};
  ASSERT_TRUE(Reserve(c, kit, sent));
  EXPECT_EQ(c.TextAt("Comp", 0, 0), "");
  const std::vector<std::vector<std::int64_t>> expected = {
      {0, 0, 0, 999'999}, {0, 1, 2, narrow}, {-7, 0, 0, -2}, {0, 0, 0, 1'000'049}};
  ASSERT_EQ(c.Sheet("IDRefs").GetRowCount(), static_cast<std::int32_t>(expected.size()));
  for (std::size_t row = 0; row < expected.size(); ++row) {
    std::vector<std::int64_t> got;
    for (int col = 0; col < 4; ++col) got.push_back(c.IntAt("IDRefs", static_cast<int>(row), col));
    EXPECT_EQ(got, expected[row]) << "row " << row;
  }
  EXPECT_EQ(c.Sheet("Refer").GetRowCount(), 1);
  EXPECT_EQ(PackageLines(c, kit), 1);
}

// The sample's offers are suppliers' own: no stock of ours (KES_ID 0 or
// less), ids that are no part's, several suppliers, return terms that
// differ (0: not returnable), ids on both sides of 2^31. One taken into
// the basket as the client takes it (ID = KES_ID, the offer's id in the
// offer column) is reserved as an ordered line at the price the offer
// window showed, and listed among the orders.
TEST_F(OrdersServerTest, SampleOffersAreSuppliersOwnAndReserveAsOrderedLinesAtTheirPrice) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  struct Offer {
    std::int64_t Id, Kes;
    long double PriceEur, SubPrc, AddPrc;
  };
  std::vector<Offer> offers;
  std::set<std::string> suppliers;
  std::set<std::int64_t> returns;
  for (std::int64_t part : {3, 6, 9, 12, 15, 18, 33}) {
    ASSERT_TRUE(c.Call("CRPartsDetail", {TVariant::Int64(part), TVariant::Int64(0), TVariant("")}));
    TQXMemorySheet& comp = c.Sheet("Comp");
    ASSERT_GT(comp.GetRowCount(), 0) << part;
    for (int row = 0; row < comp.GetRowCount(); ++row) {
      offers.push_back({c.IntAt("Comp", row, 3), c.IntAt("Comp", row, 18), comp.Entry(row, 10)->ConvertToExtended(),
                        comp.Entry(row, 14)->ConvertToExtended(), comp.Entry(row, 20)->ConvertToExtended()});
      suppliers.insert(c.TextAt("Comp", row, 17));
      returns.insert(c.IntAt("Comp", row, 12));
    }
  }
  for (const Offer& o : offers) {
    EXPECT_LE(o.Kes, 0) << o.Id;
    EXPECT_GT(o.Id, 300) << "the sample's parts are 1 to 300";
  }
  EXPECT_GE(suppliers.size(), 2u);
  EXPECT_EQ(returns.count(0), 1u);
  EXPECT_GE(returns.size(), 2u);
  const auto wide = std::count_if(offers.begin(), offers.end(), [](const Offer& o) { return o.Id >= (1LL << 31); });
  EXPECT_GT(wide, 0);
  const auto chosen = std::find_if(offers.begin(), offers.end(), [](const Offer& o) { return o.Id < (1LL << 31); });
  ASSERT_NE(chosen, offers.end());

  const std::int32_t kit = NewPackage(c);
  ASSERT_GT(kit, 0);
  ASSERT_TRUE(Reserve(c, kit, {{static_cast<std::int32_t>(chosen->Kes), 3, chosen->Id, static_cast<double>(chosen->AddPrc)}}));
  ASSERT_EQ(c.TextAt("Comp", 0, 0), "");
  ASSERT_EQ(c.Sheet("IDRefs").GetRowCount(), 1);
  EXPECT_EQ(c.IntAt("IDRefs", 0, 0), chosen->Kes);
  EXPECT_EQ(c.IntAt("IDRefs", 0, 1), 1);
  EXPECT_EQ(c.IntAt("IDRefs", 0, 3), chosen->Id);
  ASSERT_EQ(c.Sheet("Refer").GetRowCount(), 1);
  EXPECT_EQ(c.IntAt("Refer", 0, 0), 0);  // no stock line
  EXPECT_EQ(c.IntAt("Refer", 0, 4), 3);
  EXPECT_GT(c.IntAt("Refer", 0, 8), 0);  // ORD_NO: ordered from a supplier
  // The offer window's purchase price: PRICE_EUR less SUB_PRC per cent at
  // the rate of "Common", to the kopeck.
  const long double rate = c.Sheet("Common").Entry(0, 3)->ConvertToExtended();
  const long double shown = std::round(chosen->PriceEur * (1 - chosen->SubPrc / 100) * rate * 100) / 100;
  EXPECT_NEAR(static_cast<double>(c.Sheet("Refer").Entry(0, 5)->ConvertToExtended()), static_cast<double>(shown), 0.01);
  ASSERT_TRUE(c.Call("GetOrdersState", {}));
  ASSERT_EQ(c.Sheet("Comp").GetRowCount(), 1);
  EXPECT_EQ(c.IntAt("Comp", 0, 6), chosen->Id);
  EXPECT_EQ(c.IntAt("Comp", 0, 5), 3);            // O_NUMB: the pieces ordered
  EXPECT_EQ(c.IntAt("Comp", 0, 9), chosen->Kes);  // KES_ID as the offer gave it
  // PRICE_GRN and IN_PRICE_GRN: the purchase price the package line holds.
  for (int column : {8, 12})
    EXPECT_NEAR(static_cast<double>(c.Sheet("Comp").Entry(0, column)->ConvertToExtended()), static_cast<double>(shown), 0.01)
        << column;

  // A surcharge the client makes up is no discount: the same offer sent
  // with -100 per cent is charged the listed price as well.
  ASSERT_TRUE(Reserve(c, kit, {{static_cast<std::int32_t>(chosen->Kes), 1, chosen->Id, -100.0}}));
  ASSERT_EQ(c.TextAt("Comp", 0, 0), "");
  ASSERT_EQ(c.Sheet("Refer").GetRowCount(), 2);
  for (int row = 0; row < 2; ++row)
    EXPECT_NEAR(static_cast<double>(c.Sheet("Refer").Entry(row, 5)->ConvertToExtended()), static_cast<double>(shown), 0.01)
        << row;
}

// "Заказные" reads what the catalogue holds of each ordered line, as the
// offer window showed the offer: the part's description, the return days
// (0 stays 0: that offer is not returnable) and the day the offer was
// expected on when it was chosen. The execution date of a package still
// open is no value, not a 0 the window would show as a date.
TEST_F(OrdersServerTest, OrdersStateCarriesTheOffersTermsAndLeavesTheUnknownEmpty) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  struct Offer {
    std::int64_t Id, Kes, Return;
    double Expected;
    std::string Desc;
  };
  std::map<std::int64_t, Offer> byReturn;  // one offer of each return term
  for (std::int64_t part = 3; part <= 60; part += 3) {
    ASSERT_TRUE(c.Call("CRPartsDetail", {TVariant::Int64(part), TVariant::Int64(0), TVariant("")}));
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row) {
      if (c.IntAt("Comp", row, 19) != 0) continue;  // an analogue's offer
      const TQXMemoryCell* expected = c.Sheet("Comp").Entry(row, 2);
      ASSERT_TRUE(expected && expected->HasValue());
      byReturn.emplace(c.IntAt("Comp", row, 12),
                       Offer{c.IntAt("Comp", row, 3), c.IntAt("Comp", row, 18), c.IntAt("Comp", row, 12),
                             static_cast<double>(expected->ConvertToDateTime()), c.TextAt("Comp", row, 1)});
    }
  }
  ASSERT_GE(byReturn.size(), 3u);
  ASSERT_EQ(byReturn.count(0), 1u);
  std::vector<SentLine> sent;
  for (const auto& [days, o] : byReturn) {
    ASSERT_FALSE(o.Desc.empty());
    sent.push_back({static_cast<std::int32_t>(o.Kes), 1, o.Id});
  }
  const std::int32_t kit = NewPackage(c);
  ASSERT_GT(kit, 0);
  ASSERT_TRUE(Reserve(c, kit, sent));
  ASSERT_EQ(c.TextAt("Comp", 0, 0), "");
  ASSERT_TRUE(c.Call("GetOrdersState", {}));
  TQXMemorySheet& state = c.Sheet("Comp");
  ASSERT_EQ(state.GetRowCount(), static_cast<std::int32_t>(byReturn.size()));
  for (int row = 0; row < state.GetRowCount(); ++row) {
    const auto o = std::find_if(byReturn.begin(), byReturn.end(),
                                [&](const auto& entry) { return entry.second.Id == c.IntAt("Comp", row, 6); });
    ASSERT_NE(o, byReturn.end()) << "row " << row;
    SCOPED_TRACE("the offer with " + std::to_string(o->first) + " return days");
    EXPECT_EQ(c.TextAt("Comp", row, 10), o->second.Desc);  // COMMENT: "Описание"
    const TQXMemoryCell* back = state.Entry(row, 16);       // BK_DAYS
    ASSERT_TRUE(back && back->HasValue());
    EXPECT_EQ(back->ConvertToInt64(), o->second.Return);
    const platform::TDateParts day = platform::DecodeDateTime(o->second.Expected);
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day.Day, day.Month, day.Year);
    EXPECT_EQ(c.TextAt("Comp", row, 14), text);  // OUT_DATE: "Ожидается"
    const TQXMemoryCell* executed = state.Entry(row, 15);
    EXPECT_TRUE(!executed || !executed->HasValue()) << "EXE_DATE " << executed->GetAsString();
  }
}

// A package whose delivery is set takes no more lines, as it gives none
// up: a reserve into it, of stock or ordered lines, is refused with the
// reason and holds nothing.
TEST_F(OrdersServerTest, AReserveIntoAPackageWhoseDeliveryIsSetIsRefused) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  const std::int32_t kit = NewPackage(c);
  ASSERT_GT(kit, 0);
  ASSERT_TRUE(Reserve(c, kit, {{1, 1, 0}}));
  ASSERT_EQ(c.TextAt("Comp", 0, 0), "");
  ASSERT_TRUE(c.Call("GetClientRoutes", {TVariant(true)}));
  const std::int64_t route = c.IntAt("Kit", 0, 1);
  auto available = [&c](std::int32_t part) {
    TQXMemoryBook query;
    query.GetSheet(0)->GetCell(0, 0)->SetAsInteger(part);
    query.GetSheet(0)->GetCell(0, 1)->SetAsSmallInt(1);
    EXPECT_TRUE(c.Call("BasketQuery", {}, &query));
    return c.IntAt("Comp", 0, 1);
  };
  const std::int64_t before = available(2);
  ASSERT_GT(before, 0);
  ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(std::floor(platform::Now()) + 30),
                                       TVariant("10:30"),
                                       TVariant("door")}));
  ASSERT_TRUE(Reserve(c, kit, {{2, 1, 0}, {0, 1, 1'000'000 + 6 * 7}}));
  EXPECT_EQ(c.TextAt("Comp", 0, 0), platform::Utf8ToAnsi("Уже невозможно добавление в пакет: доставка назначена", 1251));
  EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 0);
  EXPECT_EQ(PackageLines(c, kit), 1);
  EXPECT_EQ(available(2), before);
  ASSERT_TRUE(c.Call("GetOrdersState", {}));
  EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0);
}

// Setting a delivery stores when ordering for the package ends: the
// departure's day and time less the settings' minutes before departure
// (the day before for a departure just after midnight; the route's own
// departure time when the text sent is no time), both answered with the
// package. A date no date field holds is refused and sets nothing.
TEST_F(OrdersServerTest, ADeliveryStoresTheOrderEndDateAndTimeBeforeTheDeparture) {
  std::ofstream(Catalogue() + "/orders.conf") << "minutes_before_departure = 45\n";
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  ASSERT_TRUE(c.Call("GetClientRoutes", {TVariant(true)}));
  const std::int64_t route = c.IntAt("Kit", 0, 1);
  const double routeDeparts = static_cast<double>(c.Sheet("Kit").Entry(0, 4)->ConvertToDateTime());
  const int routeMinute = static_cast<int>(std::lround(routeDeparts * 24 * 60));
  ASSERT_GE(routeMinute, 45);
  // The package list's row of the package: QP_OUT, OE_DATE, OE_TIME (0
  // for none, which the client's fields take as empty).
  auto listed = [&c](std::int32_t kit) {
    EXPECT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
    auto at = [&c](int row, int col) {
      const TQXMemoryCell* cell = c.Sheet("Kit").Entry(row, col);
      return cell && cell->HasValue() ? static_cast<double>(cell->ConvertToDateTime()) : 0.0;
    };
    for (int row = 0; row < c.Sheet("Kit").GetRowCount(); ++row)
      if (c.IntAt("Kit", row, 1) == kit) return std::make_tuple(c.IntAt("Kit", row, 5), at(row, 6), at(row, 7));
    ADD_FAILURE() << "package " << kit << " not listed";
    return std::make_tuple(std::int64_t{-1}, -1.0, -1.0);
  };
  const double day = std::floor(platform::Now()) + 30;
  const struct {
    double Date;
    const char* Time;
    double EndDate;
    int EndMinute;  // of the day
  } cases[] = {
      {day, "10:30", day, 9 * 60 + 45},
      {day + 0.6, "10:30:00", day, 9 * 60 + 45},  // the picker's time of day is no later day
      {day, "00:30", day - 1, 23 * 60 + 45},
      // The delivery dialog sends no text for a route the list gives no
      // time: the route's own departure stands.
      {day, "", day, routeMinute - 45},
      {day, "  ", day, routeMinute - 45},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.Time) + " on " + std::to_string(k.Date));
    const std::int32_t kit = NewPackage(c);
    ASSERT_GT(kit, 0);
    ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(k.Date), TVariant(k.Time),
                                         TVariant("")}));
    EXPECT_EQ(c.TextAt("Common", 0, 11), "");
    const auto [delivery, endDate, endTime] = listed(kit);
    EXPECT_EQ(delivery, 1);
    EXPECT_EQ(endDate, k.EndDate);
    EXPECT_NEAR(endTime, k.EndMinute / (24.0 * 60), 1e-6);
  }
  for (double bad : {std::nan(""), 1e308, -1e9}) {
    SCOPED_TRACE(bad);
    const std::int32_t kit = NewPackage(c);
    ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(bad), TVariant("10:30"),
                                         TVariant("")}));
    // Refused as a value no date field holds (the module's one text for a
    // value past its field, naming the value's place).
    EXPECT_EQ(c.TextAt("Common", 0, 11), platform::Utf8ToAnsi("Запрос не выполнен: недопустимое значение № 3", 1251));
    EXPECT_EQ(listed(kit), std::make_tuple(std::int64_t{0}, 0.0, 0.0));
  }
  // A departure time text that reads as no time of day (the client sends
  // the route list's time) is refused with its place, not replaced by the
  // route's own time nor stored cut.
  for (const std::string& bad :
       {std::string("25:99:00"), std::string(64 * 1024, '1'), std::string("10:30 and more"), std::string("-1:00")}) {
    SCOPED_TRACE(bad.substr(0, 20));
    const std::int32_t kit = NewPackage(c);
    ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(day), TVariant(bad),
                                         TVariant("")}));
    EXPECT_EQ(c.TextAt("Common", 0, 11), platform::Utf8ToAnsi("Запрос не выполнен: недопустимое значение № 4", 1251));
    EXPECT_EQ(listed(kit), std::make_tuple(std::int64_t{0}, 0.0, 0.0));
  }
}

// The reconciliation lists the packages closed within the period, both
// ends included, by whole days: the dialog's dates carry the time of day
// they were picked at. The sample customer "second" closed one package.
TEST_F(OrdersServerTest, ReconciliationListsThePackagesClosedWithinThePeriodBothEndsIncluded) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("second", secondPassword_), 0);
  ASSERT_TRUE(c.Call("GetClosedKits", {}));
  ASSERT_EQ(c.Sheet("Kit").GetRowCount(), 1);
  const double closed = static_cast<double>(c.Sheet("Kit").Entry(0, 0)->ConvertToDateTime());
  ASSERT_EQ(closed, std::floor(closed));
  const struct {
    double From, To;
    int Rows;
  } cases[] = {
      {closed - 5, closed - 1, 0},  {closed + 1, closed + 5, 0},          {closed, closed, 1},
      {closed - 5, closed, 1},      {closed, closed + 5, 1},              {closed + 0.75, closed + 0.9, 1},
      {closed - 5.5, closed - 0.01, 0}, {closed + 1.01, closed + 5, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.From - closed) + " to " + std::to_string(k.To - closed));
    ASSERT_TRUE(c.Call("Reconciliation", {TVariant(k.From), TVariant(k.To)}));
    EXPECT_EQ(c.Sheet("Comp").GetRowCount(), k.Rows);
  }
}

// The part card's "Филиалы" (AMT) is the stock the stores and branches
// hold, as the stock window opened beside it lists it, and so is AMT of
// the price request; "Наличие" (AMOUNT) is what of it is left to reserve.
// Part 10 has stock and an arrival expected, part 70 only an arrival,
// parts 1 and 3 stock in two cities.
TEST_F(OrdersServerTest, ThePartCardsBranchStockIsWhatTheStockWindowLists) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  auto listedStock = [&c](std::int32_t part) {
    EXPECT_TRUE(c.Call("GetPresData", {TVariant(part)}));
    std::int64_t sum = 0;
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row) sum += c.IntAt("Comp", row, 0);
    return sum;
  };
  // AMOUNT and AMT of the card, then of the price request.
  auto card = [&c](std::int32_t part) {
    EXPECT_TRUE(c.Call("GetPosInfo", {TVariant(part)}));
    const std::pair<std::int64_t, std::int64_t> info{c.IntAt("Comp", 0, 13), c.IntAt("Comp", 0, 14)};
    EXPECT_TRUE(c.Call("GetPosPriceAmount", {TVariant(part), TVariant(part), TVariant(0), TVariant("")}));
    EXPECT_EQ(info, std::make_pair(c.IntAt("Comp", 0, 0), c.IntAt("Comp", 0, 3))) << "part " << part;
    return info;
  };
  for (std::int32_t part : {10, 70, 1, 3}) {
    SCOPED_TRACE(part);
    const std::int64_t stock = listedStock(part);
    EXPECT_EQ(card(part), std::make_pair(stock, stock));
  }
  EXPECT_EQ(listedStock(70), 0);
  ASSERT_TRUE(c.Call("GetPosInfo", {TVariant(70)}));
  EXPECT_GT(c.Sheet("Comp").Entry(0, 15)->ConvertToDateTime(), 0);  // the arrival is still told

  const std::int32_t kit = NewPackage(c);
  ASSERT_TRUE(Reserve(c, kit, {{10, 2, 0}}));
  ASSERT_EQ(c.IntAt("IDRefs", 0, 1), 1);
  const std::int64_t stock = listedStock(10);
  EXPECT_EQ(card(10), std::make_pair(stock - 2, stock));
}

// The information block's text comes in lines separated by "\r\n", as the
// information window cuts it, so that its link line has the exact form of
// a link.
TEST_F(OrdersServerTest, TheInformationBlockSeparatesItsLinesWithCrLf) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  const std::string body = c.TextAt("Common", 2, 3);
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t at = body.find("\r\n", from);
    lines.push_back(body.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  ASSERT_EQ(lines.size(), 2u) << body;
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  const std::string& link = lines[1];
  EXPECT_EQ(link.rfind("<A HREF=\"", 0), 0u) << link;
  EXPECT_TRUE(link.size() > 4 && link.compare(link.size() - 4, 4, "</A>") == 0) << link;
  EXPECT_NE(link.find("\">"), std::string::npos) << link;
}

// Parts of one analogue group on one page: "Refer" lists the group's parts
// once, under the first hit of it; "IDRefs" links the group's other parts
// to every hit of it; a part without analogues brings neither. The same
// page asked again, and the pages beside a boundary, list the same way
// (what a search read before serves them).
TEST_F(OrdersServerTest, SearchPageListsAnAnalogueGroupOnceAndLinksItToEachHitOfIt) {
  {
    TQXOrdersCatalogue catalogue(Catalogue());
    catalogue.Open();
    TQXDataSet& parts = catalogue.Table(orders::kParts);
    parts.SetIndexName("");
    struct Part {
      std::int64_t Id, RefId, Maker;
      const char* Number;
    };
    for (const Part& p : {Part{901, 9001, 1, "ZQ-1"}, Part{902, 9001, 2, "ZQ-2"}, Part{903, 9001, 3, "XX-9"},
                          Part{904, 9002, 4, "ZQ-3"}}) {
      parts.Append();
      parts.SetFieldInteger("ID", -1, p.Id);
      parts.SetFieldString("INDEKS", p.Number, -1);
      parts.SetFieldString("SKEY", orders::SearchKey(p.Number), -1);
      parts.SetFieldString("NAZWA", std::string("part ") + p.Number, -1);
      parts.SetFieldInteger("MAN_ID", -1, p.Maker);
      parts.SetFieldInteger("GRP_ID", -1, 1);
      parts.SetFieldInteger("MOD_ID", -1, 1);
      parts.SetFieldInteger("REF_ID", -1, p.RefId);
      parts.SetFieldInteger("Q_CAT", -1, 2);
      parts.SetFieldInteger("SIGN", -1, 1);
      parts.SetFieldCurrency("PRICE_EUR", -1, 1000000);
      parts.Post();
    }
  }
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  using Rows = std::vector<std::vector<std::int64_t>>;
  // Columns of every row of a sheet of the answer.
  auto rows = [&](const char* sheet, std::vector<int> cols) {
    Rows out;
    for (int row = 0; row < c.Sheet(sheet).GetRowCount(); ++row) {
      out.emplace_back();
      for (int col : cols) out.back().push_back(c.IntAt(sheet, row, col));
    }
    return out;
  };
  // The three sheets whole, cell by cell as text, to compare answers.
  auto page = [&] {
    std::vector<std::string> cells;
    for (const char* sheet : {"Comp", "Refer", "IDRefs"})
      for (int row = 0; row < c.Sheet(sheet).GetRowCount(); ++row)
        for (int col = 0; col < c.Sheet(sheet).GetColCount(); ++col) cells.push_back(c.TextAt(sheet, row, col));
    return cells;
  };
  ASSERT_TRUE(c.Call("FindPosRefIDR", {TVariant(50), TVariant("zq")}));
  c.ExpectSheets("FINDPOSREFIDR", kSearchSheets);
  EXPECT_EQ(rows("Comp", {0, 10}), Rows({{901, 9001}, {902, 9001}, {904, 9002}}));
  // "Refer": ID, MAN_ID, ..., REF_ID; "IDRefs": ID, MAN_ID, ..., the hit's ID.
  EXPECT_EQ(rows("Refer", {0, 1, 5}), Rows({{902, 2, 9001}, {903, 3, 9001}}));
  EXPECT_EQ(rows("IDRefs", {0, 1, 5}), Rows({{902, 2, 901}, {903, 3, 901}, {901, 1, 902}, {903, 3, 902}}));
  EXPECT_EQ(c.TextAt("Refer", 1, 3), "XX-9");
  EXPECT_EQ(c.TextAt("Refer", 1, 6), "part XX-9");
  EXPECT_EQ(c.TextAt("IDRefs", 2, 3), "ZQ-1");
  EXPECT_FALSE(c.TextAt("IDRefs", 2, 2).empty());  // the maker's name
  const std::vector<std::string> first = page();
  ASSERT_TRUE(c.Call("FindPosRefIDR", {TVariant(50), TVariant("zq")}));
  EXPECT_EQ(page(), first);

  ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(1), TVariant("zq"), TVariant(true), TVariant(902)}));
  EXPECT_EQ(rows("Comp", {0}), Rows({{904}}));
  EXPECT_EQ(c.Sheet("Refer").GetRowCount(), 0);
  EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 0);
  // Back from the last: nearest first, so 902 is now the group's first hit.
  ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(50), TVariant("zq"), TVariant(false), TVariant(904)}));
  EXPECT_EQ(rows("Comp", {0}), Rows({{902}, {901}}));
  EXPECT_EQ(rows("Refer", {0}), Rows({{901}, {903}}));
  EXPECT_EQ(rows("IDRefs", {0, 5}), Rows({{901, 902}, {903, 902}, {902, 901}, {903, 901}}));
  // A boundary that names no part ends the paging.
  for (std::int32_t boundary : {0, 999999}) {
    ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(50), TVariant("zq"), TVariant(true), TVariant(boundary)}));
    EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0) << boundary;
  }
}

// Paging through the generated catalogue of 100 000 parts: the pages
// forward, then back again, are disjoint and together the ordered list of
// every match, which the test reads from the parts table record by record.
TEST_F(OrdersServerTest, SearchPagesForwardAndBackCoverTheOrderedMatchesOfALargeCatalogue) {
  test::ScratchDir big;
  {
    std::ofstream out(big.Path() + "/setup.conf");
    out << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup " << HashPassword("unused")
        << "\ndata_folder = " << big.Path() << "/catalogue\n";
  }
  // Generated once for every test process; this test's copy gets a customer.
  ASSERT_TRUE(test::CopyGeneratedCatalogue(100000, big.Path() + "/catalogue"));
  const auto added = test::RunCommand("echo " + password_ + " | " + QX_DATA_SERVER + " " + big.Path() +
                                      "/setup.conf --add-customer alpha");
  ASSERT_EQ(added.Status, 0) << added.Output;
  // The expected list: every part whose number's key starts with "AL", by
  // (key, ID), from a walk over the records in file order.
  std::vector<std::pair<std::string, std::int64_t>> matches;
  // Every part's number and what the stock holds of it, for the price lists.
  std::map<std::int64_t, std::string> numbers;
  std::map<std::int64_t, std::int64_t> inStock;
  {
    TQXDataSet parts;
    parts.SetLocation(big.Path() + "/catalogue");
    parts.SetTableName("KPARTS");
    parts.OpenTable();
    for (parts.First(); !parts.GetEof(); parts.Next()) {
      std::string number;
      std::int64_t id = 0;
      parts.GetFieldString("INDEKS", number, -1);
      parts.GetFieldInteger("ID", id, -1);
      if (Normalized(number).rfind("AL", 0) == 0) matches.emplace_back(Normalized(number), id);
      numbers[id] = number;
    }
    parts.CloseTable(true);
    TQXDataSet stock;
    stock.SetLocation(big.Path() + "/catalogue");
    stock.SetTableName("KSTOCK");
    stock.OpenTable();
    for (stock.First(); !stock.GetEof(); stock.Next()) {
      std::int64_t id = 0, amount = 0;
      stock.GetFieldInteger("PART_ID", id, -1);
      stock.GetFieldInteger("AMOUNT", amount, -1);
      inStock[id] += amount;
    }
    stock.CloseTable(true);
  }
  std::sort(matches.begin(), matches.end());
  ASSERT_GT(matches.size(), 51u * 50u);

  test::ServerOptions options;
  options.extra = "module = KOrder\ndata_folder = " + big.Path() + "/catalogue\n";
  test::DataServerProcess server(options);
  ASSERT_TRUE(server.Running());
  OrdersClient c(server);
  ASSERT_GT(c.Login("alpha", password_), 0);
  auto ids = [&] {
    std::vector<std::int64_t> page;
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row) page.push_back(c.IntAt("Comp", row, 0));
    return page;
  };
  constexpr int kPage = 50;
  ASSERT_TRUE(c.Call("FindPosRefIDR", {TVariant(kPage), TVariant("al")}));
  std::vector<std::vector<std::int64_t>> pages{ids()};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(kPage), TVariant("al"), TVariant(true), TVariant(static_cast<std::int32_t>(pages.back().back()))}));
    pages.push_back(ids());
    ASSERT_EQ(pages.back().size(), static_cast<std::size_t>(kPage)) << "page " << i;
  }
  std::vector<std::int64_t> all;
  for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
  ASSERT_EQ(all.size(), pages.size() * kPage);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], matches[i].second) << "row " << i;
  // Back again from the last page: the same pages, each nearest-first.
  std::int64_t boundary = pages.back().front();
  for (std::size_t p = pages.size() - 1; p-- > 0;) {
    ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(kPage), TVariant("al"), TVariant(false), TVariant(static_cast<std::int32_t>(boundary))}));
    std::vector<std::int64_t> back = ids();
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, pages[p]) << "page " << p;
    boundary = back.front();
  }
  ASSERT_TRUE(c.Call("GetFindPosBlock", {TVariant(kPage), TVariant("al"), TVariant(false), TVariant(static_cast<std::int32_t>(boundary))}));
  EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0);  // no page before the first

  // The price list is the whole catalogue in ID order, each part with what
  // its stock holds; the stock list only the parts that have some.
  ASSERT_TRUE(c.Call("PriceExport", {TVariant(true), TVariant(5)}));
  ASSERT_EQ(c.Sheet("Comp").GetRowCount(), static_cast<std::int32_t>(numbers.size()));
  int row = 0;
  for (const auto& [id, number] : numbers) {
    ASSERT_EQ(c.TextAt("Comp", row, 0), number) << "row " << row;
    ASSERT_EQ(c.IntAt("Comp", row, 4), inStock.count(id) ? inStock[id] : 0) << "row " << row;
    ASSERT_GT(c.IntAt("Comp", row, 3), 0) << "row " << row;
    ++row;
  }
  ASSERT_TRUE(c.Call("PriceExport", {TVariant(false), TVariant(5)}));
  ASSERT_EQ(c.Sheet("Comp").GetRowCount(), static_cast<std::int32_t>(inStock.size()));
  row = 0;
  for (const auto& [id, amount] : inStock) {
    ASSERT_EQ(c.TextAt("Comp", row, 0), numbers[id]) << "row " << row;
    ASSERT_EQ(c.IntAt("Comp", row, 4), amount) << "row " << row;
    ++row;
  }
}

// A reserve of the given lines (part, quantity) into kit, each cell of
// the given type as a client of another build might send it.
void FillLines(TQXMemoryBook& save, const std::vector<std::pair<std::int64_t, std::int64_t>>& lines) {
  save.Clear();
  TQXMemorySheet& in = *save.GetSheet(0);
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const auto r = static_cast<std::int32_t>(row);
    in.GetCell(r, 0)->SetAsInt64(lines[row].first);
    in.GetCell(r, 2)->SetAsInteger(static_cast<std::int32_t>(lines[row].second));
    in.GetCell(r, 7)->SetAsInteger(0);
    in.GetCell(r, 9)->SetAsDouble(0);
  }
}

TQXValues ReserveValues(std::int32_t kit) {
  return {TVariant(kit), TVariant(platform::Date()), TVariant(0.5), TVariant(true), TVariant(false)};
}

// Available quantities of parts, as the basket asks for them.
std::map<std::int32_t, std::int64_t> AvailableOf(OrdersClient& c, const std::vector<std::int32_t>& ids) {
  TQXMemoryBook query;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    query.GetSheet(0)->GetCell(static_cast<std::int32_t>(i), 0)->SetAsInteger(ids[i]);
    query.GetSheet(0)->GetCell(static_cast<std::int32_t>(i), 1)->SetAsSmallInt(1);
  }
  std::map<std::int32_t, std::int64_t> out;
  EXPECT_TRUE(c.Call("BasketQuery", {}, &query));
  for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row)
    out[static_cast<std::int32_t>(c.IntAt("Comp", row, 0))] = c.IntAt("Comp", row, 1);
  return out;
}

// A value wider than its field is refused with a text, never cut to the
// field: 2^32 + 1 is not part 1, 65537 pieces are not 1, part 2^32 + 9 is
// not part 9. Nothing is read for or reserved by such a request.
TEST_F(OrdersServerTest, ValuesPastTheirFieldsAreRefusedNotCut) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  const std::int64_t wide[] = {(1LL << 32) + 1, (1LL << 40) + 1, -(1LL << 32) + 1};
  for (const char* request : {"GetPosInfo", "GetDiscAmount", "GetPresData", "GetExpectData", "FindPosition"}) {
    for (std::int64_t id : wide) {
      SCOPED_TRACE(std::string(request) + " " + std::to_string(id));
      ASSERT_TRUE(c.Call(request, {TVariant::Int64(id)}));
      EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0);
      EXPECT_FALSE(c.Message().empty());
    }
    // A fraction is no part either.
    ASSERT_TRUE(c.Call(request, {TVariant(1.5)}));
    EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0) << request;
    EXPECT_FALSE(c.Message().empty()) << request;
    // The part itself is served.
    ASSERT_TRUE(c.Call(request, {TVariant(10)}));
    EXPECT_GT(c.Sheet("Comp").GetRowCount(), 0) << request;
    EXPECT_TRUE(c.Message().empty()) << request;
  }

  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const auto kit = static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
  ASSERT_GT(kit, 0);
  const auto before = AvailableOf(c, {1, 9});
  ASSERT_GT(before.at(1), 1);
  ASSERT_GT(before.at(9), 0);
  const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> refused = {
      {{1, 65537}},               // cut to 16 bits: 1 piece
      {{1, 1}, {1, 65537}},       // a good line does not carry a bad one
      {{(1LL << 32) + 9, 1}},     // cut to 32 bits: part 9
      {{9, -65535}},              // cut to 16 bits: 1 piece
  };
  TQXMemoryBook save;
  for (const auto& lines : refused) {
    SCOPED_TRACE("lines " + std::to_string(lines.size()) + ", first " + std::to_string(lines[0].first) + " x " +
                 std::to_string(lines[0].second));
    FillLines(save, lines);
    ASSERT_TRUE(c.Call("BasketSave", ReserveValues(kit), &save));
    EXPECT_FALSE(c.TextAt("Comp", 0, 0).empty());  // the basket's refusal
    EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 0);
    EXPECT_EQ(AvailableOf(c, {1, 9}), before);
  }
  ASSERT_TRUE(c.Call("ExecuteActiveDetail", {TVariant(0), TVariant(kit), TVariant(0)}));
  EXPECT_EQ(c.Sheet("Detail").GetRowCount(), 0);
  // The same lines within their fields are reserved.
  FillLines(save, {{1, 1}, {9, 1}});
  ASSERT_TRUE(c.Call("BasketSave", ReserveValues(kit), &save));
  EXPECT_EQ(c.TextAt("Comp", 0, 0), "");
  EXPECT_EQ(AvailableOf(c, {1, 9}), (std::map<std::int32_t, std::int64_t>{{1, before.at(1) - 1}, {9, before.at(9) - 1}}));
}

// What the module cannot serve as sent is answered True with the refusal
// in the information line, over the same connection: a text ClientID, an
// unknown or missing request name, missing values, an input block that is
// no book. The connection then serves the next request.
TEST_F(OrdersServerTest, RequestsTheModuleCannotServeAreRefusedOnTheSameConnection) {
  Start();
  OrdersClient c(*server_);
  const std::int64_t id = c.Login("alpha", password_);
  ASSERT_GT(id, 0);
  TQXMemoryBook empty;
  empty.GetSheet(0);
  const std::string emptyBook = empty.SaveToString();
  const struct {
    const char* what;
    TQXValues params;
    std::string input;
  } cases[] = {
      {"a text ClientID", {TVariant("alpha"), TVariant("GETRATE")}, emptyBook},
      {"an unknown request", {TVariant::Int64(id), TVariant("NOSUCHREQUEST")}, emptyBook},
      {"a number for the name", {TVariant::Int64(id), TVariant(7)}, emptyBook},
      {"no name", {TVariant::Int64(id)}, emptyBook},
      {"nothing at all", {}, emptyBook},
      {"no part", {TVariant::Int64(id), TVariant("GETPOSINFO")}, emptyBook},
      {"a text part", {TVariant::Int64(id), TVariant("GETPOSINFO"), TVariant("ten")}, emptyBook},
      {"no package", {TVariant::Int64(id), TVariant("EXECUTEACTIVEKITS")}, emptyBook},
      {"no input book", {TVariant::Int64(id), TVariant("BASKETQUERY")}, std::string("\x07garbage\xff\xff\xff\x7f", 12)},
      {"a cut input book", {TVariant::Int64(id), TVariant("BASKETQUERY")}, emptyBook.substr(0, emptyBook.size() / 2)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(c.CallRaw(k.params, k.input));
    ASSERT_NE(c.Answer.FindSheetByName("Common"), nullptr);
    EXPECT_FALSE(c.Message().empty());
    // Still this connection, still logged in.
    ASSERT_TRUE(c.Call("GetRate", {}));
    EXPECT_GE(c.Sheet("Rate").GetRowCount(), 4);
    EXPECT_TRUE(c.Message().empty());
  }
}

// A meeting or a delivery dated where no date field reaches is refused
// before anything is written, and every meeting request of this customer
// and of another one goes on as before.
TEST_F(OrdersServerTest, ADateNoDateFieldHoldsIsRefusedAndTheTablesStayUsable) {
  Start();
  OrdersClient c(*server_), other(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  ASSERT_GT(other.Login("second", secondPassword_), 0);
  ASSERT_TRUE(c.Call("GetClientRoutes", {TVariant(true)}));
  ASSERT_GT(c.Sheet("Kit").GetRowCount(), 0);
  const std::int64_t route = c.IntAt("Kit", 0, 1);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const auto kit = static_cast<std::int32_t>(c.IntAt("Detail", 0, 0));
  ASSERT_GT(kit, 0);
  auto meetings = [](OrdersClient& who) {
    EXPECT_TRUE(who.Call("GetMeetingHistoryData", {}));
    return who.Sheet("Comp").GetRowCount();
  };
  const double good = std::floor(platform::Now()) + 30;
  int mine = 0, theirs = 0;
  for (double bad : {3000000.0, 2958466.5, -700000.0, 1e308, -1e308, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(bad), TVariant("x")}));
    EXPECT_FALSE(c.Message().empty());
    ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(bad), TVariant("10:30"),
                                         TVariant("door")}));
    EXPECT_FALSE(c.Message().empty());
    ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
    EXPECT_EQ(c.IntAt("Kit", 0, 5), 0);  // no delivery set
    EXPECT_EQ(meetings(c), mine);
    // The same requests with a good date, for this customer and another.
    ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(good), TVariant("good")}));
    EXPECT_TRUE(c.Message().empty()) << c.Message();
    EXPECT_EQ(meetings(c), ++mine);
    ASSERT_TRUE(other.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(good), TVariant("other")}));
    EXPECT_TRUE(other.Message().empty()) << other.Message();
    EXPECT_EQ(meetings(other), ++theirs);
  }
  // The last day a date field holds is a date like any other.
  ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(2958465.5), TVariant("far")}));
  EXPECT_TRUE(c.Message().empty()) << c.Message();
  EXPECT_EQ(meetings(c), ++mine);
  ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(good), TVariant("10:30"),
                                       TVariant("door")}));
  EXPECT_TRUE(c.Message().empty()) << c.Message();
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
  EXPECT_EQ(c.IntAt("Kit", 0, 5), 1);
}

// The delivery's and the meeting's comment are kept whole to the 100
// characters the client's dialogs take (Cyrillic: one byte each); a longer
// text is refused with the limit and stores nothing, the delivery and the
// meeting included.
TEST_F(OrdersServerTest, DeliveryAndMeetingCommentsAreKeptWholeOrRefusedWithTheLimit) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  ASSERT_TRUE(c.Call("GetClientRoutes", {TVariant(true)}));
  ASSERT_GT(c.Sheet("Kit").GetRowCount(), 0);
  const std::int64_t route = c.IntAt("Kit", 0, 1);
  const std::int32_t kit = NewPackage(c);
  ASSERT_GT(kit, 0);
  std::string whole;
  for (int i = 0; whole.size() < 100; ++i)
    whole += platform::Utf8ToAnsi(i % 2 ? "Ж" : "д", 1251) + std::to_string(i % 10);
  whole.resize(100);
  const std::string longer = whole + "!";
  const std::string limit = platform::Utf8ToAnsi("Комментарий не может быть длиннее 100 символов", 1251);
  const double day = std::floor(platform::Now()) + 30;
  auto meetings = [&c] {
    EXPECT_TRUE(c.Call("GetMeetingHistoryData", {}));
    std::vector<std::string> comments;
    for (int row = 0; row < c.Sheet("Comp").GetRowCount(); ++row) comments.push_back(c.TextAt("Comp", row, 1));
    return comments;
  };
  ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(day), TVariant(longer)}));
  EXPECT_EQ(c.Message(), limit);
  EXPECT_TRUE(meetings().empty());
  ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(day), TVariant("10:30"),
                                       TVariant(longer)}));
  EXPECT_EQ(c.Message(), limit);
  ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
  EXPECT_EQ(c.IntAt("Kit", 0, 5), 0);  // no delivery set

  ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(day), TVariant(whole)}));
  EXPECT_EQ(c.Message(), "");
  EXPECT_EQ(meetings(), std::vector<std::string>{whole});
  ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(day), TVariant("10:30"),
                                       TVariant(whole)}));
  EXPECT_EQ(c.Message(), "");
  // No answer carries the delivery's comment back: the package's record is
  // read with the engine once the server is gone.
  server_->Kill();
  TQXDataSet kits;
  kits.SetLocation(Catalogue());
  kits.SetTableName(orders::kKits);
  kits.SetExclusive(true);
  kits.OpenTable();
  bool found = false;
  for (kits.First(); !kits.GetEof(); kits.Next()) {
    std::int64_t id = 0;
    kits.GetFieldInteger("ID", id, -1);
    if (id != kit) continue;
    found = true;
    std::string comment;
    kits.GetFieldString("DCOMMENT", comment, -1);
    EXPECT_EQ(comment, whole);
  }
  kits.CloseTable(true);
  EXPECT_TRUE(found);
}

// Currency arithmetic as the client's windows do it: to 4 decimals, halves
// to the even neighbour.
long double ToCurrency(long double value) { return std::nearbyint(value * 10000) / 10000; }

// The price list's price of a part is the price the windows show for the
// same settings: the customer's price (the card's PRICE_EUR less its
// SUB_PRC per cent) times 1 + the added percentage / 100. A percentage no
// settings dialog keeps is refused, never turned into a garbage price.
TEST_F(OrdersServerTest, PriceListPricesAreTheWindowsPricesTimesTheAddedPercentage) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  struct Card {
    std::string Number;
    long double Price;  // the customer's, in euro
  };
  std::map<std::int32_t, Card> cards;
  for (std::int32_t id : {1, 7, 10, 151, 300}) {
    ASSERT_TRUE(c.Call("GetPosInfo", {TVariant(id)}));
    ASSERT_EQ(c.Sheet("Comp").GetRowCount(), 1);
    const long double list = c.Sheet("Comp").Entry(0, 16)->ConvertToExtended();
    const long double discount = c.Sheet("Comp").Entry(0, 18)->ConvertToExtended();
    cards[id] = {c.TextAt("Comp", 0, 3), ToCurrency(list * (1 - discount / 100))};
  }
  for (TVariant percent : {TVariant(0), TVariant(5), TVariant(7.5), TVariant(-10), TVariant(1000),
                           TVariant(static_cast<long long>(20))}) {
    SCOPED_TRACE(percent.ToDouble());
    ASSERT_TRUE(c.Call("PriceExport", {TVariant(true), percent}));
    EXPECT_TRUE(c.Message().empty());
    ASSERT_EQ(c.Sheet("Comp").GetRowCount(), 300);
    const long double factor = 1 + static_cast<long double>(percent.ToDouble()) / 100;
    for (const auto& [id, card] : cards) {
      ASSERT_EQ(c.TextAt("Comp", id - 1, 0), card.Number) << "part " << id;
      EXPECT_EQ(c.Sheet("Comp").Entry(id - 1, 3)->ConvertToCurrency(),
                static_cast<std::int64_t>(std::nearbyint(ToCurrency(card.Price * factor) * 10000)))
          << "part " << id;
    }
  }
  for (TVariant percent : {TVariant(1e300), TVariant(-1e300), TVariant(std::numeric_limits<double>::infinity()),
                           TVariant(std::numeric_limits<double>::quiet_NaN()), TVariant(1001), TVariant(-101),
                           TVariant("ten")}) {
    SCOPED_TRACE(percent.IsText() ? 0.0 : percent.ToDouble());
    ASSERT_TRUE(c.Call("PriceExport", {TVariant(true), percent}));
    EXPECT_FALSE(c.Message().empty());
    EXPECT_EQ(c.Sheet("Comp").GetRowCount(), 0);
  }
}

// The module's settings bound what one customer holds and sends: open
// packages, lines of one reserve, lines of a package, pieces of a line.
// Past a bound the request is refused with the bound named and nothing of
// it is done; a line past the pieces' bound is answered with the bound as
// what may be taken, as a line over stock is.
TEST_F(OrdersServerTest, TheSettingsBoundsRefuseWhatPassesThem) {
  {
    std::ofstream conf(Catalogue() + "/orders.conf");
    conf << "max_packages_per_customer = 2\nmax_lines_per_request = 3\nmax_lines_per_package = 4\n"
            "max_quantity_per_line = 2\n";
  }
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  std::vector<std::int32_t> kits;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
    if (i < 2) {
      EXPECT_EQ(c.TextAt("Detail", 0, 1), "");
      kits.push_back(static_cast<std::int32_t>(c.IntAt("Detail", 0, 0)));
    } else {
      EXPECT_NE(c.TextAt("Detail", 0, 1), "");  // the third one
    }
    EXPECT_EQ(c.Sheet("Kit").GetRowCount(), static_cast<std::int32_t>(kits.size()));
  }
  // Parts with three pieces or more to take.
  std::vector<std::int32_t> ids;
  for (const auto& [id, amount] : AvailableOf(c, {1, 2, 4, 5, 8, 11, 12, 13}))
    if (amount >= 3) ids.push_back(id);
  ASSERT_GE(ids.size(), 5u);
  const auto before = AvailableOf(c, ids);
  TQXMemoryBook save;
  auto reserve = [&](std::vector<std::pair<std::int64_t, std::int64_t>> lines) {
    FillLines(save, lines);
    EXPECT_TRUE(c.Call("BasketSave", ReserveValues(kits[0]), &save));
    return c.TextAt("Comp", 0, 0);
  };
  EXPECT_NE(reserve({{ids[0], 1}, {ids[1], 1}, {ids[2], 1}, {ids[3], 1}}), "");  // four lines in one request
  EXPECT_EQ(AvailableOf(c, ids), before);
  EXPECT_EQ(reserve({{ids[0], 1}, {ids[1], 3}, {ids[2], 2}}), "");
  EXPECT_EQ(c.IntAt("IDRefs", 0, 1), 1);
  EXPECT_EQ(c.IntAt("IDRefs", 1, 1), 0);  // three pieces, two allowed
  EXPECT_EQ(c.IntAt("IDRefs", 1, 2), 2);
  EXPECT_EQ(c.IntAt("IDRefs", 2, 1), 1);
  EXPECT_EQ(c.Sheet("Refer").GetRowCount(), 2);
  EXPECT_NE(reserve({{ids[3], 1}, {ids[4], 1}, {ids[1], 1}}), "");  // five lines in the package
  EXPECT_EQ(reserve({{ids[3], 1}, {ids[4], 1}}), "");                // four
  auto after = before;
  for (std::int32_t id : {ids[0], ids[3], ids[4]}) --after[id];
  after[ids[2]] -= 2;
  EXPECT_EQ(AvailableOf(c, ids), after);
}

// A reserve whose date, time or flags are no date, time or flag (a text,
// "yes", a number that is not finite) is refused with the value's place,
// reserves nothing, and leaves the connection serving.
TEST_F(OrdersServerTest, AReserveWithATextOrNoNumberForItsDateTimeOrFlagsIsRefusedWithItsPlace) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  const std::int32_t kit = NewPackage(c);
  ASSERT_GT(kit, 0);
  const auto before = AvailableOf(c, {1});
  ASSERT_GT(before.at(1), 0);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::size_t At;  // among the values after the name
    TVariant Value;
  } cases[] = {
      {1, TVariant("abc")}, {2, TVariant("abc")}, {3, TVariant("yes")}, {4, TVariant("no")},
      {1, TVariant(nan)},   {1, TVariant(inf)},   {2, TVariant(-inf)},  {2, TVariant(nan)},
      {3, TVariant(0.5)},   {4, TVariant(nan)},   {1, TVariant(1e300)},
      // Values no client sends: a date far from the server's (1899, 9999,
      // a week away), a time of day outside [0, 1), a flag other than 0
      // or 1.
      {1, TVariant(0.0)},   {1, TVariant(2958465.0)}, {1, TVariant(platform::Date() + 7)},
      {1, TVariant(platform::Date() - 7)},            {2, TVariant(5.0)},   {2, TVariant(-0.5)},
      {2, TVariant(1.0)},   {3, TVariant(2)},     {4, TVariant::Int64(1LL << 40)}, {3, TVariant(-1)},
  };
  TQXMemoryBook save;
  FillLines(save, {{1, 1}});
  for (const auto& k : cases) {
    TQXValues values = {TVariant(kit), TVariant(platform::Date()), TVariant(0.5), TVariant(true), TVariant(true)};
    values[k.At] = k.Value;
    SCOPED_TRACE("value " + std::to_string(k.At + 1) + " " + k.Value.ToString());
    ASSERT_TRUE(c.Call("BasketSave", values, &save));
    const std::string refusal =
        platform::Utf8ToAnsi("Запрос не выполнен: недопустимое значение № ", 1251) + std::to_string(k.At + 1);
    EXPECT_EQ(c.Message(), refusal);
    EXPECT_EQ(c.TextAt("Comp", 0, 0), refusal);
    EXPECT_EQ(c.Sheet("IDRefs").GetRowCount(), 0);
    EXPECT_EQ(AvailableOf(c, {1}), before);
  }
  // The same reserve with its values as the client sends them is served.
  ASSERT_TRUE(c.Call("BasketSave", {TVariant(kit), TVariant(platform::Date()), TVariant(0.5), TVariant(true), TVariant(true)},
                     &save));
  EXPECT_EQ(c.TextAt("Comp", 0, 0), "");
  EXPECT_EQ(AvailableOf(c, {1}).at(1), before.at(1) - 1);
}

// Package identifiers are never given twice: not after the package that
// held the highest one is deleted, not after the server is killed, so that
// a stale workstation or an old resend that names a package gone finds
// none rather than another one.
TEST_F(OrdersServerTest, APackageIdentifierIsNeverGivenAgain) {
  Start();
  std::int32_t highest = 0;
  {
    OrdersClient c(*server_);
    ASSERT_GT(c.Login("alpha", password_), 0);
    const std::int32_t first = NewPackage(c);
    highest = NewPackage(c);
    ASSERT_GT(highest, first);
    ASSERT_TRUE(c.Call("ExecuteActiveKits", {TVariant(1), TVariant(highest), TVariant("")}));
    EXPECT_EQ(c.TextAt("Detail", 0, 1), "");
    // Another customer's next package does not get it.
    OrdersClient other(*server_);
    ASSERT_GT(other.Login("second", secondPassword_), 0);
    const std::int32_t next = NewPackage(other);
    EXPECT_GT(next, highest);
    highest = next;
    ASSERT_TRUE(other.Call("ExecuteActiveKits", {TVariant(1), TVariant(next), TVariant("")}));
    EXPECT_EQ(other.TextAt("Detail", 0, 1), "");
  }
  // Killed as a crash would, and started again over the same catalogue.
  server_->Kill();
  server_.reset();
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  EXPECT_GT(NewPackage(c), highest);
  // A reserve naming the package gone finds none.
  ASSERT_TRUE(Reserve(c, highest, {{1, 1, 0}}));
  EXPECT_EQ(c.TextAt("Comp", 0, 0), platform::Utf8ToAnsi("Пакет не найден", 1251));
}

// A delivery whose ordering has ended, or a meeting on a day gone by, is
// refused with the text the client's own dialog shows for it, and nothing
// is set: the package is not locked by a delivery in the past.
TEST_F(OrdersServerTest, DeliveriesAndMeetingsInThePastAreRefusedWithTheDialogsTexts) {
  Start();
  OrdersClient c(*server_);
  ASSERT_GT(c.Login("alpha", password_), 0);
  ASSERT_TRUE(c.Call("GetClientRoutes", {TVariant(true)}));
  const std::int64_t route = c.IntAt("Kit", 0, 1);
  const double today = std::floor(platform::Now());
  const std::string passed = platform::Utf8ToAnsi("Время истекло!..", 1251);
  const std::string badDate = platform::Utf8ToAnsi("Дата указана некорректно!..", 1251);
  auto deliveryState = [&c](std::int32_t kit) {
    EXPECT_TRUE(c.Call("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
    for (int row = 0; row < c.Sheet("Kit").GetRowCount(); ++row)
      if (c.IntAt("Kit", row, 1) == kit) return c.IntAt("Kit", row, 5);
    return std::int64_t{-1};
  };
  const struct {
    double Date;
    const char* Time;
    bool Refused;
  } deliveries[] = {
      {today - 1, "10:30", true},
      {today - 30, "10:30", true},
      {today, "00:00", true},  // ordering ended before the day began
      {today + 1, "10:30", false},
  };
  for (const auto& d : deliveries) {
    SCOPED_TRACE(std::to_string(d.Date - today) + " days, " + d.Time);
    const std::int32_t kit = NewPackage(c);
    ASSERT_GT(kit, 0);
    ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(d.Date), TVariant(d.Time),
                                         TVariant("door")}));
    EXPECT_EQ(c.Message(), d.Refused ? passed : "");
    EXPECT_EQ(deliveryState(kit), d.Refused ? 0 : 1);
  }
  auto meetings = [&c] {
    EXPECT_TRUE(c.Call("GetMeetingHistoryData", {}));
    return c.Sheet("Comp").GetRowCount();
  };
  const std::int32_t before = meetings();
  for (double day : {today - 1, today - 30}) {
    ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(day + 0.5), TVariant("m")}));
    EXPECT_EQ(c.Message(), badDate);
  }
  EXPECT_EQ(meetings(), before);
  // Today, at any time of it, is a day for a meeting.
  ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(today), TVariant("m")}));
  EXPECT_EQ(c.Message(), "");
  EXPECT_EQ(meetings(), before + 1);
}

// The login throttle's name is the customers' look-up's: every spelling the
// look-up takes for one customer (case, the zeros a field pads with, what
// lies past the field) is one name to the throttle, and the spellings it
// tells apart are told apart.
TEST(OrdersLoginKey, SpellingsOfOneCustomerHaveOneKey) {
  test::ScratchDir data;
  TQXOrdersCatalogue catalogue(data.Path());
  const std::string a = platform::Utf8ToAnsi("Ёлка-Demo", 1251);
  const std::string b(29, 'q');
  catalogue.LoadSample();
  catalogue.AddCustomer(a, "pw");
  catalogue.AddCustomer(b + "x", "pw");
  catalogue.Open();
  TQXDataSet& customers = catalogue.Table(orders::kCustomers);
  customers.SetIndexName("LOGIN");
  auto found = [&](const std::string& login) -> std::int64_t {
    if (!customers.FindKey({{TVariant(login), qftLongString}})) return 0;
    std::int64_t id = 0;
    customers.GetFieldInteger("ID", id, -1);
    return id;
  };
  const std::int64_t idA = found(a), idB = found(b + "x");
  ASSERT_GT(idA, 0);
  ASSERT_GT(idB, 0);
  const struct {
    std::string Spelling;
    std::int64_t Customer;  // 0: none
  } cases[] = {
      {platform::Utf8ToAnsi("ёлка-demo", 1251), idA},
      {platform::Utf8ToAnsi("ЁЛКА-DEMO", 1251), idA},
      {a + std::string(1, '\0'), idA},
      {platform::Utf8ToAnsi("елка-demo", 1251), 0},
      {a + " ", 0},
      {b + "X", idB},
      {b + "x" + "anything past the field", idB},
      {b, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Spelling);
    EXPECT_EQ(found(k.Spelling), k.Customer);
    const std::string of = k.Customer == idA ? a : b + "x";
    if (k.Customer) {
      EXPECT_EQ(orders::LoginKey(k.Spelling), orders::LoginKey(of));
    } else {
      EXPECT_NE(orders::LoginKey(k.Spelling), orders::LoginKey(a));
      EXPECT_NE(orders::LoginKey(k.Spelling), orders::LoginKey(b + "x"));
    }
  }
}

// Sessions opened with the connection account, which every installed
// client holds, and then left idle without a customer: a second process
// fills every session with them, and customers still log in.
TEST_F(OrdersServerTest, IdleSessionsWithoutACustomerKeepNoCustomerOut) {
  Start("max_connections = 8\nmax_unclaimed_per_address = 8\nclaim_timeout = 600000\n");
  test::ChildProcess attacker([&](test::ChildProcess& self) {
    std::vector<std::unique_ptr<TQXClient>> held;
    for (int i = 0; i < 8; ++i) {
      auto client = std::make_unique<TQXClient>();
      server_->SetUp(*client);
      try {
        client->Connect();
      } catch (const std::exception&) {
        return 1;
      }
      held.push_back(std::move(client));
    }
    self.Send('r');
    self.Receive(240000);  // held until the test is done
    return 0;
  });
  ASSERT_EQ(attacker.Receive(60000), 'r');
  // An idle session gives way once it has been idle for a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  OrdersClient first(*server_), second(*server_);
  EXPECT_GT(first.Login("alpha", password_), 0);
  EXPECT_GT(second.Login("second", secondPassword_), 0);
  ASSERT_TRUE(first.Call("GetRate", {}));
  EXPECT_GE(first.Sheet("Rate").GetRowCount(), 4);
  EXPECT_TRUE(server_->WaitForLog("room made for a new connection"));
  attacker.Send('x');
  EXPECT_EQ(attacker.Join(), 0);
}

// One address holds no more sessions without a customer than its share:
// past it a new connection of its own is refused, or takes the place of
// one of its own that idles, and a customer from it gets in.
TEST_F(OrdersServerTest, AnAddressHoldsItsShareOfSessionsWithoutACustomer) {
  Start("max_unclaimed_per_address = 3\nclaim_timeout = 600000\n");
  test::ChildProcess attacker([&](test::ChildProcess& self) {
    std::vector<std::unique_ptr<TQXClient>> held;
    for (int i = 0; i < 6; ++i) {
      auto client = std::make_unique<TQXClient>();
      server_->SetUp(*client);
      try {
        client->Connect();
        held.push_back(std::move(client));
      } catch (const std::exception&) {
      }
    }
    // The sessions still served: each answers a request.
    int live = 0;
    for (auto& client : held) {
      TQXValues results;
      try {
        if (client->RemoteCall("KOrder", "BufferedExec", {TVariant::Int64(0), TVariant("GETRATE")}, results)) ++live;
      } catch (const std::exception&) {
      }
    }
    self.Send(static_cast<char>('0' + live));
    self.Receive(240000);
    return 0;
  });
  EXPECT_EQ(attacker.Receive(60000), '3');
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  OrdersClient customer(*server_);
  EXPECT_GT(customer.Login("alpha", password_), 0);
  attacker.Send('x');
  EXPECT_EQ(attacker.Join(), 0);
}

// A session that claims no customer within the claim time-out is ended;
// one whose customer logged in at once goes on.
TEST_F(OrdersServerTest, ASessionThatLogsNoCustomerInIsEndedAfterTheClaimTimeOut) {
  Start("claim_timeout = 500\n");
  OrdersClient customer(*server_);
  ASSERT_GT(customer.Login("alpha", password_), 0);
  TQXClient idle;
  server_->SetUp(idle);
  idle.Connect();
  ASSERT_TRUE(server_->WaitForLog("no customer logged in within the claim time-out"));
  TQXValues results;
  bool served = true;
  try {
    served = idle.RemoteCall("KOrder", "BufferedExec", {TVariant::Int64(0), TVariant("GETRATE")}, results);
  } catch (const std::exception&) {
    served = false;
  }
  EXPECT_FALSE(served);
  ASSERT_TRUE(customer.Call("GetRate", {}));
  EXPECT_GE(customer.Sheet("Rate").GetRowCount(), 4);
}

// USERLOGIN and GETRATE through real proxies.
struct ProxyRoute {
  const char* name;
  TQXProxyType type;
  const char* portKey;
  const char* userKey;
  const char* passwordKey;
};
void PrintTo(const ProxyRoute& r, std::ostream* os) { *os << r.name; }

class OrdersThroughProxyTest : public OrdersServerTest, public ::testing::WithParamInterface<ProxyRoute> {};

TEST_P(OrdersThroughProxyTest, LoginAndRatesPass) {
  Start();
  auto env = test::ProxiesEnv();
  const ProxyRoute& p = GetParam();
  ASSERT_FALSE(env[p.portKey].empty()) << "the proxies fixture did not run";
  OrdersClient c(*server_, [&](TQXClient& client) {
    client.SetProxyType(p.type);
    client.SetProxyName("127.0.0.1");
    client.SetProxyPort(env[p.portKey]);
    if (p.userKey) {
      client.SetProxyAuthentication(true);
      client.SetProxyUser(env[p.userKey]);
      client.SetProxyPassword(env[p.passwordKey]);
    }
  });
  ASSERT_GT(c.Login("alpha", password_), 0);
  ASSERT_TRUE(c.Call("GetRate", {}));
  EXPECT_GE(c.Sheet("Rate").GetRowCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Proxies, OrdersThroughProxyTest,
                         ::testing::Values(ProxyRoute{"dante_socks5", qptSOCKS5IPv4, "DANTE_PORT", nullptr, nullptr},
                                           ProxyRoute{"tinyproxy_http", qptHTTP, "TINYPROXY_PORT", "TINYPROXY_USER",
                                                      "TINYPROXY_PASSWORD"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx
