// The orders module ("KOrder", procedure "BufferedExec") as the orders
// client meets it: the real qxdataserver process over a catalogue in a
// scratch data folder, its customers made with --add-customer, every
// request sent through the data client's buffered remote call with the
// memory books serialised both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <climits>
#include <functional>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "data_server_process.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "net_test_support.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "platform/codepage.h"
#include "scratch_dir.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"
#include "tables/datasets/data_set.h"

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
    const auto r = test::RunCommand("echo " + password + " | " QX_DATA_SERVER " " + data_.Path() + "/setup.conf --add-customer " +
                                    name);
    ASSERT_EQ(r.Status, 0) << r.Output;
  }
  void Start() {
    test::ServerOptions options;
    options.extra = "module = KOrder\ndata_folder = " + Catalogue() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running());
  }

  test::ScratchDir data_;
  std::string password_, secondPassword_;
  std::unique_ptr<test::DataServerProcess> server_;
};

// Who logged in belongs to the connection: once its objects are gone
// (logout, a dropped socket, a failed frame), a later connection that gets
// the same client handle starts logged out and reads nothing of the
// customer before it, even when it sends that customer's ClientID.
TEST(OrdersModuleSession, ALoginEndsWithItsConnection) {
  test::ScratchDir data;
  std::int64_t id = 0;
  {
    TQXOrdersCatalogue catalogue(data.Path());
    id = catalogue.AddCustomer("alice", "s3cret");
  }
  RegisterOrdersModule(data.Path(), nullptr);
  const auto module = FindServerModule("KOrder");
  ASSERT_TRUE(module);
  const TQXServerProcedure* exec = module->Find("BufferedExec");
  ASSERT_TRUE(exec);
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
  ASSERT_TRUE(c.Call("GetCliInfo", {}));
  c.ExpectSheets("GETCLIINFO", {{"Comp", {{nullptr, kText}}}});
  EXPECT_FALSE(c.TextAt("Comp", 0, 0).empty());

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

  ASSERT_TRUE(c.Call("GetPosInfo", {TVariant(10)}));
  c.ExpectSheets("GETPOSINFO", {{"Comp", {{nullptr, kInt16}, {nullptr, kText}, {nullptr, kInt32}, {nullptr, kText},
                                          {nullptr, kInt16}, {nullptr, kText}, {nullptr, kInt16}, {nullptr, kText},
                                          {nullptr, kText},  {nullptr, kInt8}, {nullptr, kInt32}, {nullptr, kText},
                                          {nullptr, kText},  {nullptr, kInt8}, {nullptr, kInt8},  {nullptr, kDate},
                                          {nullptr, kMoney}, {nullptr, kInt8}, {nullptr, kDouble}, {nullptr, kBool}}}});
  EXPECT_EQ(c.IntAt("Comp", 0, 2), 10);
  EXPECT_GT(c.IntAt("Comp", 0, 14), 0);  // part 10 has an arrival expected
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
  ASSERT_TRUE(c.Call("OSKitMeeting", {TVariant::Int64(route), TVariant(46000.0), TVariant("meet")}));
  c.ExpectSheets("OSKITMEETING", {});
  ASSERT_TRUE(c.Call("OSKitDelivery", {TVariant(kit), TVariant::Int64(route), TVariant(46000.0), TVariant("10:30"),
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

  // An unknown request is a failed call, not an answer.
  EXPECT_FALSE(c.Call("NoSuchRequest", {}));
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
  const TQXValues values = {TVariant(0), TVariant(46000.0), TVariant(0.5), TVariant(true), TVariant(true)};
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
  ASSERT_TRUE(c.Call("BasketSave", {TVariant(kit), TVariant(46000.0), TVariant(0.5), TVariant(true), TVariant(false)},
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
// its REF_ID group), each row under its own part and marked ANALOG 2, and
// every offer id whole on either side of 2^31; a notice the server is set
// to give comes in the search's sheet "Temp".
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
    EXPECT_EQ(c.IntAt("Comp", row, 18), expected[row].Part) << row;
    EXPECT_EQ(c.IntAt("Comp", row, 19), expected[row].Analog) << row;
  }
  EXPECT_NE(c.TextAt("Comp", 0, 8), c.TextAt("Comp", 1, 8));  // each under its own number
  ASSERT_TRUE(c.Call("FindCRParts", {TVariant("vd"), TVariant(false)}));
  EXPECT_EQ(c.Answer.FindSheetByName("Temp"), nullptr);

  std::ofstream(Catalogue() + "/orders.conf") << "offer_search_message = Поиск временно недоступен\n";
  ASSERT_TRUE(c.Call("FindCRParts", {TVariant("vd"), TVariant(false)}));
  EXPECT_EQ(c.TextAt("Temp", 0, 0), platform::Utf8ToAnsi("Поиск временно недоступен", 1251));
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
  const auto made = test::RunCommand(QX_DATA_SERVER " " + big.Path() + "/setup.conf --generate-catalogue 100000", 900000);
  ASSERT_EQ(made.Status, 0) << made.Output;
  const auto added = test::RunCommand("echo " + password_ + " | " QX_DATA_SERVER " " + big.Path() +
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
