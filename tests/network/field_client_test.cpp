// The remote field clients: the record view's value slots decoded for every
// family and written back to memory cells; the calculated clients' stored
// conversions; and what each definition setter sends, recorded by a
// scripted server that answers every request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "data_server_process.h"
#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/calculated_field_clients.h"
#include "network/data_field_clients.h"
#include "network/table_client.h"
#include "scratch_dir.h"
#include "scripted_server.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/table.h"
#include "tables/storage/field_types.h"

namespace qx {
namespace {

using namespace platform;
using test::ErrorOf;
using test::Says;
using test::ScriptedSession;
using test::TSeenRequest;

std::vector<std::uint8_t> Le(std::uint64_t v, std::size_t n) {
  // Writes all eight bytes and keeps the lowest n. For example, 60000 is 0xEA60 and gives 60 EA,
  // while -5 cut to one byte gives FB, which a signed field of that width reads as -5 again.
  std::vector<std::uint8_t> out(8);
  PutLE64(out.data(), v);
  out.resize(n);
  return out;
}
std::vector<std::uint8_t> LeDouble(double d) {
  std::vector<std::uint8_t> out(8);
  PutLEDouble(out.data(), d);
  return out;
}
std::vector<std::uint8_t> Text(const std::string& s, std::size_t n) {
  // Zero-filled to n. A text of n bytes or more is cut and then has no terminating zero.
  std::vector<std::uint8_t> out(n, 0);
  std::memcpy(out.data(), s.data(), std::min(n, s.size()));
  return out;
}
std::vector<std::uint8_t> Wide(const std::u16string& s, std::size_t n) {
  // Here n counts bytes, two for each UTF-16 unit, and a unit that would not fit whole is dropped.
  // Ten characters in 20 bytes fill the slot with no zero at the end, a case the decoding test
  // uses.
  std::vector<std::uint8_t> out(n, 0);
  for (std::size_t i = 0; i < s.size() && 2 * i + 1 < n; ++i) PutLE16(out.data() + 2 * i, s[i]);
  return out;
}

void Read(TQXFieldClient& field, const std::vector<std::uint8_t>& slot, std::int64_t recordNo = 0) {
  // Hands the field a non-empty value as the record view would. The span borrows the vector, so
  // the bytes need to live just as long as this call, and temporaries may be passed.
  TQXNWViewValue v;
  v.Empty = false;
  v.Slot = std::span<const std::uint8_t>(slot.data(), slot.size());
  v.LookupRecordNo = recordNo;
  field.ReadFromBuffer(v);
}

// Each signed integer client sits under its width group, plain and
// auto-increment alike, and takes that group's bounds.
static_assert(std::is_base_of_v<TQXTinyIntDataFieldClient, TQXShortIntDataFieldClient>);
static_assert(std::is_base_of_v<TQXTinyIntDataFieldClient, TQXAutoInc8DataFieldClient>);
static_assert(std::is_base_of_v<TQXCompactIntDataFieldClient, TQXSmallIntDataFieldClient>);
static_assert(std::is_base_of_v<TQXCompactIntDataFieldClient, TQXAutoInc16DataFieldClient>);
static_assert(std::is_base_of_v<TQXWideIntDataFieldClient, TQXLongIntDataFieldClient>);
static_assert(std::is_base_of_v<TQXWideIntDataFieldClient, TQXAutoInc32DataFieldClient>);
static_assert(std::is_base_of_v<TQXLargeIntDataFieldClient, TQXInt64DataFieldClient>);
static_assert(std::is_base_of_v<TQXLargeIntDataFieldClient, TQXAutoInc64DataFieldClient>);
// The groups are separate branches and not a chain: a small integer client does not pass for a
// tiny one, so it cannot pick up the narrower bounds.
static_assert(!std::is_base_of_v<TQXTinyIntDataFieldClient, TQXSmallIntDataFieldClient>);

TEST(FieldClientImageTest, IntegerWidthGroupsSetTheirBounds) {
  TQXAutoInc8DataFieldClient tiny;
  // The lower bounds are not the limits of the C++ types. The 8-bit and 16-bit ones are one above
  // the type's minimum, the 32-bit and 64-bit ones two above. The clients have them from
  // construction, with no table bound.
  EXPECT_EQ(tiny.MinValue, -127);
  EXPECT_EQ(tiny.MaxValue, 127);
  TQXAutoInc16DataFieldClient compact;
  EXPECT_EQ(compact.MinValue, -32767);
  EXPECT_EQ(compact.MaxValue, 32767);
  TQXAutoInc32DataFieldClient wide;
  EXPECT_EQ(wide.MinValue, -2147483646);
  EXPECT_EQ(wide.MaxValue, 2147483647);
  TQXAutoInc64DataFieldClient large;
  EXPECT_EQ(large.MinValue, -9223372036854775806LL);
  EXPECT_EQ(large.MaxValue, 9223372036854775807LL);
}

TEST(FieldClientImageTest, SlotsDecodeByFamilyAndComeBackThroughCells) {
  struct Case {
    // A factory and not an object, because the clients differ in type and each case needs a fresh
    // one.
    std::function<std::unique_ptr<TQXFieldClient>()> make;
    std::uint16_t dataSize;
    std::vector<std::uint8_t> slot;
    TVarType varType;
    std::string text;  // the value as text
  };
  // The stored forms differ from the values shown. Comp is a 64-bit integer read as a double,
  // currency an integer scaled by 10000 (123456 gives 12,3456), and a Boolean is true for the
  // nonzero byte 7. Dates count days from 30 December 1899, so 2.0 is 1 January 1900. Shifting -1
  // left by 40 gives -1099511627776. The first wide text fills its 20 bytes exactly, so there the
  // slot's end closes the text and not a zero.
  const Case cases[] = {
      {[] { return std::make_unique<TQXByteDataFieldClient>(); }, 1, {200}, varByte, "200"},
      {[] { return std::make_unique<TQXWordDataFieldClient>(); }, 2, Le(60000, 2), varWord, "60000"},
      {[] { return std::make_unique<TQXLongWordDataFieldClient>(); }, 4, Le(4000000000u, 4), varLongWord, "4000000000"},
      {[] { return std::make_unique<TQXShortIntDataFieldClient>(); }, 1, Le(static_cast<std::uint64_t>(-5), 1),
       varShortInt, "-5"},
      {[] { return std::make_unique<TQXSmallIntDataFieldClient>(); }, 2, Le(static_cast<std::uint64_t>(-300), 2),
       varSmallint, "-300"},
      {[] { return std::make_unique<TQXAutoInc32DataFieldClient>(); }, 4, Le(70000, 4), varInteger, "70000"},
      {[] { return std::make_unique<TQXInt64DataFieldClient>(); }, 8, Le(static_cast<std::uint64_t>(-1) << 40, 8),
       varInt64, "-1099511627776"},
      {[] { return std::make_unique<TQXDoubleDataFieldClient>(); }, 8, LeDouble(2.5), varDouble, "2,5"},
      {[] { return std::make_unique<TQXCompDataFieldClient>(); }, 8, Le(12345, 8), varDouble, "12345"},
      {[] { return std::make_unique<TQXCurrencyDataFieldClient>(); }, 8, Le(123456, 8), varCurrency, "12,3456"},
      {[] { return std::make_unique<TQXBooleanDataFieldClient>(); }, 1, {7}, varBoolean, "True"},
      {[] { return std::make_unique<TQXDateDataFieldClient>(); }, 8, LeDouble(2.0), varDate, "01.01.1900"},
      // Texts end at their first zero.
      {[] { return std::make_unique<TQXLongStringDataFieldClient>(); }, 10, Text(std::string("ab\0cd", 5), 10),
       varString, "ab"},
      {[] { return std::make_unique<TQXWideStringDataFieldClient>(); }, 20, Wide(u"0123456789", 20), varOleStr,
       "0123456789"},
      {[] { return std::make_unique<TQXWideStringDataFieldClient>(); }, 20, Wide(std::u16string(u"ab\0c", 4), 20),
       varOleStr, "ab"},
  };
  for (const Case& c : cases) {
    auto field = c.make();
    // No table is opened in this test, so the slot width and the flag that a table would supply
    // are set by hand before the read.
    field->DataSize = c.dataSize;
    field->EmptyFlag = false;
    Read(*field, c.slot);
    EXPECT_EQ(field->Value.VarType(), c.varType) << field->ClassName();
    EXPECT_EQ(field->Value.ToString(), c.text) << field->ClassName();

    // The cell holds the slot's form again (texts zero-filled).
    TQXMemoryCell cell;
    // The way back: the cell receives the cached value in its stored form, which is then fed to
    // the same decoder.
    field->AssignToCell(cell);
    ASSERT_FALSE(cell.IsEmpty()) << field->ClassName();
    const TVariant before = field->Value;
    // The cache is cleared so that the second read has to decode the bytes. Otherwise a read that
    // did nothing would leave the old value and pass.
    field->Value = TVariant();
    std::vector<std::uint8_t> back(static_cast<const std::uint8_t*>(cell.Data),
                                   static_cast<const std::uint8_t*>(cell.Data) + cell.Size);
    // A cell may be shorter than the slot, as with a text cut at its zero, so it is filled up with
    // zeros to the full width.
    back.resize(c.dataSize, 0);
    Read(*field, back);
    // Compares values and not bytes, since several byte forms can mean the same value: any nonzero
    // Boolean byte reads as True, and bytes after a text's first zero are ignored.
    EXPECT_EQ(field->Value.ToString(), before.ToString()) << field->ClassName();
  }
}

TEST(FieldClientImageTest, LookupAndCalculatedSlots) {
  // A lookup of an integer result: 8 bytes of Int64, the record number
  // beside them.
  TQXLookupFieldClient lookup;
  // The declared result is a 16-bit integer, yet the slot is eight bytes and the value comes out
  // as Int64. The lookup decodes integers in this one wide form.
  lookup.SetFieldType(qftSmallInt);
  lookup.DataSize = 8;
  Read(lookup, Le(static_cast<std::uint64_t>(-2), 8), 77);
  EXPECT_EQ(lookup.Value.VarType(), varInt64);
  EXPECT_EQ(lookup.Value.ToInt64(), -2);
  EXPECT_EQ(lookup.LookupRecordNo, 77);
  // A type outside the table keeps the cache but takes the record number.
  lookup.SetFieldType(qftLongMemo);
  Read(lookup, Le(5, 8), 78);
  // The slot held 5, but the cache still shows -2 from the earlier read, while the record number
  // moved on to 78. The two are updated independently.
  EXPECT_EQ(lookup.Value.ToInt64(), -2);
  EXPECT_EQ(lookup.LookupRecordNo, 78);

  // A calculated value is decoded only when the server calculates.
  TQXTableClient table;
  // A table client that is never connected. It just supplies the setting that says where
  // calculated fields are computed.
  TQXIntegerCalculatedFieldClient number;
  number.TableClient = &table;
  number.Value = TVariant::Int64(5);
  Read(number, Le(9, 8));
  // With the setting at its default, the 9 in the slot is ignored and the client's own 5 stays.
  // After the switch to qstRemote the same bytes are taken.
  EXPECT_EQ(number.Value.ToInt64(), 5);
  table.SetAutoCalcFieldsType(qstRemote);
  Read(number, Le(9, 8));
  EXPECT_EQ(number.Value.ToInt64(), 9);
  TQXStringCalculatedFieldClient text;
  text.TableClient = &table;
  text.SetFieldType(qftWideString);
  // Four characters take 8 of the 12 bytes, and the zeros after them end the text.
  Read(text, Wide(u"Цена", 12));
  EXPECT_EQ(text.Value.ToWideString(), u"Цена");
  // The pointers were set directly and not through SetDataSet, so they are taken out by hand
  // before the fields and the table are destroyed.
  number.TableClient = nullptr;
  text.TableClient = nullptr;
}

TEST(FieldClientImageTest, CalculatedClientsStoreWhatATextReadsAs) {
  TQXFloatCalculatedFieldClient real;
  // An empty text counts as no value and gives Null, not zero and not a conversion error.
  real.StoreValue(TVariant(std::string()));
  EXPECT_TRUE(real.Value.IsNull());
  // The decimal sign is a comma, the same as in the texts expected by the decoding test above.
  real.StoreValue(TVariant(std::string("1,5")));
  EXPECT_EQ(real.Value.VarType(), varDouble);
  EXPECT_DOUBLE_EQ(real.Value.ToDouble(), 1.5);
  real.StoreValue(TVariant());
  EXPECT_TRUE(real.Value.IsNull());

  TQXIntegerCalculatedFieldClient number;
  // A number is kept with the type it came in, so an integer client can hold the double 2.75.
  // Texts alone are parsed here, and "42" becomes an Int64.
  number.StoreValue(TVariant::Double(2.75));
  EXPECT_EQ(number.Value.VarType(), varDouble);
  number.StoreValue(TVariant(std::string("42")));
  EXPECT_EQ(number.Value.VarType(), varInt64);
  EXPECT_EQ(number.Value.ToInt64(), 42);
  // The empty flag follows the record view alone.
  number.EmptyFlag = true;
  number.StoreValue(TVariant::Int64(1));
  // Storing a real value did not clear the flag. Code that needs to know whether a calculated
  // client holds something must look at Value.
  EXPECT_TRUE(number.EmptyFlag);

  TQXBooleanCalculatedFieldClient flag;
  flag.StoreValue(TVariant(std::string("True")));
  EXPECT_TRUE(flag.Value.ToBoolean());
}

TEST(FieldClientImageTest, MemoPlaceholdersComeFromTheEmptyFlag) {
  TQXLongMemoDataFieldClient memo;
  memo.EmptyFlag = true;
  // The case of the letters carries the information: lower case for an empty memo, upper case for
  // one with contents. The flag decides alone, and no text has to be fetched.
  EXPECT_EQ(memo.GetDisplayText(), "[longmemo]");
  memo.EmptyFlag = false;
  EXPECT_EQ(memo.GetDisplayText(), "[LONGMEMO]");

  TQXCurrencyDataFieldClient price;
  // The quoted name is empty because the client was never named. The highest accepted value, 4,
  // equals the number of decimals a currency value stores.
  EXPECT_TRUE(Says(ErrorOf([&] { price.SetDecimals(5); }), "Field \"\" value 5 must be in range from -1 to 4"));
  // The range is checked before the assignment, so a refused value leaves the default of -1.
  EXPECT_EQ(price.Decimals, -1);
}

// ---- requests, recorded ----------------------------------------------------------

constexpr std::int32_t kFieldClientHandle = 4;

// A server that creates agents with handles 10, 11, ..., answers every
// other request with the empty reply (or with replies[subcode]) and
// records each object-method request.
class Recorder {
 public:
  // The script handles one connection: it logs the client in, then answers request after request
  // until a disconnect. A request is recorded before its reply is sent, and the client waits for
  // that reply. Once a setter has returned, Take therefore finds its request with no further
  // waiting.
  Recorder()
      : server_([this](ScriptedSession& s) {
          if (!s.Login(kFieldClientHandle)) return;
          std::int32_t next = 10;
          while (s.Read()) {
            TSeenRequest r = s.Seen();
            if (r.type == qnmDisconnect) {
              s.Send(-1, qnmReply, r.target);
              return;
            }
            if (r.type == qnmCreateAgent || r.type == qnmFreeAgent) {
              // Creating takes the next handle, counting up from 10, and freeing answers -1.
              // Neither is recorded, so tests count object-method requests alone.
              s.Send(kFieldClientHandle, qnmReply, r.type == qnmCreateAgent ? next++ : -1);
              continue;
            }
            std::function<void(TQXMessageAnalyser&)> items;
            {
              // The lock covers the record list, which the test side empties through Take. The
              // reply items are copied out inside this block so that sending happens after the
              // lock is released.
              std::lock_guard<std::mutex> lock(mutex_);
              if (r.type == qnmObjectMethod) seen_.push_back(r);
              if (auto it = replies.find(r.subcode); it != replies.end()) items = it->second;
            }
            s.Send(kFieldClientHandle, qnmReply, r.target, items);
          }
        }) {
    // The port is known only once the server member exists. It is built in the initialiser list,
    // so it is ready when this body runs.
    client.SetServerName("127.0.0.1");
    client.SetServerPort(server_.Port());
    client.SetTimeOut(20000);
    client.TerminateOnError = false;
    client.Connect();
    table.SetClient(&client);
  }
  // Runs before the members are destroyed, so the script still receives the disconnect, answers it
  // and ends by itself.
  ~Recorder() { client.Disconnect(); }

  // The object-method requests since the last call.
  std::vector<TSeenRequest> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swaps in an empty list. A test calls this to drop the requests of its setup and then sees
    // just what the next step sent.
    return std::exchange(seen_, {});
  }

  std::map<std::uint16_t, std::function<void(TQXMessageAnalyser&)>> replies;
  TQXClient client;
  TQXTableClient table;

 private:
  // The mutex and the list are declared before the server, whose script uses them. They are thus
  // built earlier and destroyed later than it.
  std::mutex mutex_;
  std::vector<TSeenRequest> seen_;
  test::ScriptedServer server_;
};

TEST(FieldClientRequestTest, PendingDefinitionTravelsOnceInOneRequest) {
  Recorder r;
  TQXAutoInc32DataFieldClient id;
  id.SetDataSet(&r.table);
  std::vector<TSeenRequest> seen = r.Take();
  // Binding also creates the agent on the server, but that request is of another type and does not
  // appear here.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subcode, qfmSetDataSet);
  EXPECT_EQ(seen[0].target, id.Handle);

  // From this call until Initialize, the setters change the client alone and send nothing.
  id.RequireInitialize();
  id.SetName("ID");
  id.SetAlias("Номер");
  id.SetReadOnly(false);
  // An auto-increment field refuses to become writable: false was asked and true stays. The same
  // value goes out in the definition, as the single byte 1 checked below.
  EXPECT_TRUE(id.ReadOnly);
  // Requests to other objects, such as the table's own agent, are allowed here. The test is about
  // this field's handle.
  for (const TSeenRequest& s : r.Take()) EXPECT_NE(s.target, id.Handle) << s.subcode;
  id.Initialize();
  seen = r.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subcode, qfmInitialize);
  // The same six items, in the same order, that the agent's Initialize reads: name, alias,
  // caption, read-only, visible and default value.
  EXPECT_EQ(seen[0].Kinds(),
            (std::vector<std::uint8_t>{qikString, qikString, qikString, qikBoolean, qikBoolean, qikVariant}));
  EXPECT_EQ(seen[0].items[0].second, "ID");
  EXPECT_EQ(seen[0].items[2].second, "ID");  // the caption took the name
  EXPECT_EQ(seen[0].items[3].second, std::string(1, '\1'));
  id.Initialize();
  // The first Initialize ended the pending state, so repeating it sends nothing.
  EXPECT_TRUE(r.Take().empty());

  // After initialisation the value asked is sent, and an auto-increment
  // field still stays read-only here.
  id.SetReadOnly(false);
  seen = r.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subcode, qfmSetReadOnly);
  EXPECT_EQ(seen[0].items[0].second, std::string(1, '\0'));
  // Setting the same name sends nothing.
  id.SetName("ID");
  EXPECT_TRUE(r.Take().empty());
}

TEST(FieldClientRequestTest, SettersSendOnceAndOnlyChanges) {
  Recorder r;
  TQXLongStringDataFieldClient name;
  // Without this entry a size request would get the empty reply, which has no word to read.
  r.replies[qfmGetSize] = [](TQXMessageAnalyser& a) { a.WriteWord(30); };
  name.SetDataSet(&r.table);
  name.SetName("NAME");
  r.Take();
  name.SetSizing(true);
  // Repeats the value already set, so the list below holds one request and not two.
  name.SetSizing(true);
  std::vector<TSeenRequest> seen = r.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subcode, qfmSetSizing);
  EXPECT_EQ(seen[0].Kinds(), std::vector<std::uint8_t>{qikBoolean});

  TQXCurrencyCalculatedFieldClient total;
  total.SetDataSet(&r.table);
  r.Take();
  total.SetDecimals(2);
  seen = r.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subcode, qfmSetDecimals);
  // The decimals travel as one byte with the value 2.
  EXPECT_EQ(seen[0].items[0].second, std::string(1, '\2'));

  // A lookup takes a currency result's decimals.
  TQXLookupFieldClient lookup;
  lookup.SetDataSet(&r.table);
  lookup.SetResultField(&total);
  // Taken over from the total field above, whose decimals were set to 2.
  EXPECT_EQ(lookup.Decimals, 2);
  seen = r.Take();
  // The first request is the binding, since the list was not emptied after it, and the second sets
  // the result field. The copied decimals caused no request of their own.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].subcode, qfmSetResultField);
  // A handle is an item of four bytes, lowest byte first.
  EXPECT_EQ(static_cast<std::int32_t>(GetLE32(reinterpret_cast<const std::uint8_t*>(seen[1].items[0].second.data()))),
            total.Handle);
}

TEST(FieldClientRequestTest, ALostAgentIsReportedOnceAndThenIgnored) {
  Recorder r;
  TQXWordDataFieldClient qty;
  qty.SetDataSet(&r.table);
  r.Take();
  // Stands in for an agent that has gone. The first setter afterwards raises, and later calls,
  // including those to other setters, return quietly without sending.
  qty.Handle = -1;
  EXPECT_TRUE(Says(ErrorOf([&] { qty.SetAlias("Кол-во"); }), kUndefinedObjectHandle));
  EXPECT_NO_THROW(qty.SetAlias("again"));
  EXPECT_NO_THROW(qty.SetCaption("again"));
  EXPECT_TRUE(r.Take().empty());
  // The ignored call did not change the client's copy either.
  EXPECT_NE(qty.Alias, "again");

  // Binding to no table frees the agent and raises.
  TQXByteDataFieldClient b;
  b.SetDataSet(&r.table);
  EXPECT_TRUE(Says(ErrorOf([&] { b.SetDataSet(nullptr); }), "Table unknown"));
  // The error comes after the agent was released, so the client is left unbound even though the
  // call failed.
  EXPECT_EQ(b.Handle, -1);
}

// ---- against the data server program ---------------------------------------------

class FieldClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is made directly on disk before the server starts. Its folder lies under the one
    // given to the server as data_folder, which is why the client can name it simply as "db".
    std::filesystem::create_directory(folder_ / "db");
    TQXDataSet ds;
    ds.SetLocation(folder_ / "db");
    ds.SetTableName("PARTS");
    ds.CreateTable(qcpWindows1251, "PARTS", folder_ / "db");
    // The order fixes the field numbers, counted from 0: NOTE is the fifth column and so number 4,
    // as a test below expects.
    ds.AddField("ID", qftLongInt, 0, false, false, 0);
    ds.AddField("NAME", qftLongString, 20, true, false, 0);
    ds.AddField("QTY", qftWord, 0, false, false, 0);
    ds.AddField("PRICE", qftCurrency, 0, false, false, 0);
    ds.AddField("NOTE", qftLongMemo, 0, false, false, 0);
    ds.AddField("WIDE", qftWideString, 10, false, false, 0);
    test::ServerOptions options;
    options.extra = "data_folder = " + folder_.Path() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
    client_.Connect();
    table_.SetClient(&client_);
    table_.SetLocation("db");
    table_.SetTableName("PARTS");
  }
  void TearDown() override {
    // The table is closed while the connection still works, since closing it needs the server.
    if (table_.GetActive()) table_.CloseTable();
    client_.Disconnect();
  }

  // Binds a field client the way a provider does and adds it as a view.
  void Bind(TQXFieldClient& field, const std::string& name) {
    // The order matters. Binding creates the agent, the pending state then holds back name and
    // alias, and Initialize sends them together. The view is added last, when the field has its
    // name. The tests do all this before OpenTable.
    field.SetDataSet(&table_);
    field.RequireInitialize();
    field.SetName(name);
    field.SetAlias(name);
    field.Initialize();
    table_.AddView(&field, name, name);
  }

  // Declared first and so destroyed last: the folder outlives the server process that has files in
  // it.
  test::ScratchDir folder_;
  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
  TQXTableClient table_;
};

TEST_F(FieldClientServerTest, ValuesGoToTheServerAndComeBackInTheRecordView) {
  TQXLongIntDataFieldClient id;
  TQXLongStringDataFieldClient name;
  TQXWordDataFieldClient qty;
  TQXCurrencyDataFieldClient price;
  TQXLongMemoDataFieldClient note;
  TQXWideStringDataFieldClient wide;
  Bind(id, "ID");
  // Bound second although WIDE is the last column. The views follow the order of binding, not that
  // of the table, and the values must still reach the right fields.
  Bind(wide, "WIDE");
  Bind(name, "NAME");
  Bind(qty, "QTY");
  Bind(price, "PRICE");
  Bind(note, "NOTE");
  table_.OpenTable();
  // The length was never set on the client. It arrives with the opened table, as does the field
  // number.
  EXPECT_EQ(name.MaxLength, 20);
  EXPECT_EQ(note.FieldNo, 4);

  table_.Append();
  id.SetAsInteger(5);
  name.SetAsString("\xD4\xE8\xEB\xFC\xF2\xF0");  // "Фильтр" in the ANSI code page
  qty.SetAsCardinal(7);
  price.SetDecimals(2);
  // The amount is scaled by 10000, so 123400 is 12.3400. Two decimals affect just the display,
  // which shows 12,34 further down.
  price.SetAsCurrency(123400);
  note.SetAsLongString("first note");
  wide.SetAsWideString(u"\u4e2d\u6587 text");
  // A value outside the type is refused here, before anything is sent.
  const std::int64_t sent = client_.Socket().BytesSent;
  EXPECT_TRUE(Says(ErrorOf([&] { qty.SetAsCardinal(70000); }), "Field \"QTY\" value 70000 must be in range from 0 to 65534"));
  // The byte counter has not moved, which shows that the range check runs on the client. The limit
  // is 65534, one below the largest 16-bit value.
  EXPECT_EQ(client_.Socket().BytesSent, sent);
  table_.Post();

  // The second record leaves price and note unset, to test the empty case after a filled one.
  table_.Append();
  id.SetAsInteger(6);
  name.SetAsString("second");
  table_.Post();

  // The record view fills the caches; the memo is fetched.
  table_.First();
  // All these reads depend on First having refreshed the caches. The values assigned before the
  // second Append are no longer there.
  EXPECT_EQ(id.GetAsInteger(), 5);
  EXPECT_EQ(name.GetAsString(), "\xD4\xE8\xEB\xFC\xF2\xF0");
  EXPECT_EQ(qty.GetAsCardinal(), 7u);
  EXPECT_EQ(price.GetAsCurrency(), 123400);
  EXPECT_EQ(price.GetDisplayText(), "12,34 \xF0.");
  EXPECT_EQ(note.GetAsLongString(), "first note");
  // "first note" is ten one-byte characters.
  EXPECT_EQ(note.GetDataSize(), 10);
  // The placeholder remains even though the text has been fetched: the display text of a memo does
  // not show its contents.
  EXPECT_EQ(note.GetDisplayText(), "[LONGMEMO]");
  // A wide text keeps what the ANSI code page cannot hold.
  EXPECT_EQ(wide.GetAsWideString(), u"\u4e2d\u6587 text");
  EXPECT_EQ(wide.MaxLength, 10);
  table_.Next();
  EXPECT_EQ(id.GetAsInteger(), 6);
  EXPECT_TRUE(price.IsEmpty());
  // Moving to the second record turned the placeholder to lower case, so the empty flag follows
  // the current record.
  EXPECT_EQ(note.GetDisplayText(), "[longmemo]");

  // A local lookup shows the remote field's cached value and record.
  table_.First();
  // This local table is never opened. The lookup needs it as an owner, while its result comes from
  // the remote field.
  TQXTable orders;
  TQXLookupField lookup;
  lookup.Create(-1);
  lookup.SetDataSet(&orders);
  lookup.SetName("LNAME");
  TQXLongIntDataField source;
  source.SetName("PART");
  lookup.SetSourceField(&source);
  // A remote client is accepted as the result of a local lookup. The lookup copies its type and
  // its length of 20 at this moment.
  lookup.SetResultField(&name);
  EXPECT_EQ(lookup.FieldType, qftLongString);
  EXPECT_EQ(lookup.MaxLength, 20);
  // The local side sees the remote field through this interface alone: whether a result is there,
  // its cached value, and its record number. First made the first record current, hence number 1.
  TQXLookupResult& remote = name;
  EXPECT_TRUE(remote.CheckLookupResult());
  EXPECT_EQ(remote.LookupValue().ToString(), "\xD4\xE8\xEB\xFC\xF2\xF0");
  EXPECT_EQ(remote.LookupRecordNo(), 1);

  // The rows are in the table file.
  table_.CloseTable();
  TQXDataSet check;
  check.SetLocation(folder_ / "db");
  check.SetTableName("PARTS");
  check.OpenTable();
  check.First();
  TVariant v;
  check.GetFieldAsVariantByName("NAME", v);
  EXPECT_EQ(v.ToString(), "\xD4\xE8\xEB\xFC\xF2\xF0");
  check.GetFieldAsVariantByName("PRICE", v);
  EXPECT_EQ(v.ToCurrency(), 123400);
  EXPECT_EQ(check.GetRecordCount(), 2);
}


TEST_F(FieldClientServerTest, CalculatedAndLookupClientsOnAnOpenTable) {
  TQXLongIntDataFieldClient id;
  TQXLongStringDataFieldClient name;
  TQXIntegerCalculatedFieldClient total;
  TQXStringCalculatedFieldClient label;
  TQXLookupFieldClient lookup;
  Bind(id, "ID");
  Bind(name, "NAME");
  // The table has no column of this name. A calculated field is not stored, so it just needs a
  // name and a view.
  Bind(total, "TOTAL");
  // Set up without the pending state, so these setters do not wait for an Initialize call.
  label.SetDataSet(&table_);
  label.SetName("LABEL");
  label.SetLength(5);
  table_.AddView(&label, "LABEL", "LABEL");
  lookup.SetDataSet(&table_);
  lookup.SetName("LOOK");
  // The arguments give the source first and the result second: NAME supplies the key and ID the
  // value. The two setters below repeat the same pair on the field itself.
  table_.AddLookupView(&lookup, &name, &id, "LOOK", "LOOK");
  lookup.SetSourceField(&name);
  lookup.SetResultField(&id);
  table_.OpenTable();
  table_.Append();
  id.SetAsInteger(3);
  table_.Post();

  // The client's own calculation: nothing travels.
  int changes = 0;
  total.OnChange = [&] { ++changes; };
  const std::int64_t sent = client_.Socket().BytesSent;
  total.SetAsInteger(5);
  EXPECT_EQ(total.GetAsInteger(), 5);
  // The counter stands at 1 after the assignment and still at 1 after EmptyValue, so clearing a
  // value does not raise OnChange.
  EXPECT_EQ(changes, 1);
  total.EmptyValue();
  EXPECT_TRUE(total.Value.IsNull());
  // A Null value reads as 0. A caller that must tell the two apart has to look at Value.
  EXPECT_EQ(total.GetAsInteger(), 0);
  EXPECT_EQ(changes, 1);
  // The member is assigned directly and not through its setter. With sizing on, the text is cut to
  // the length of 5 set above; with it off, all eight characters stay.
  label.Sizing = true;
  label.SetAsString("abcdefgh");
  EXPECT_EQ(label.GetAsString(), "abcde");
  label.Sizing = false;
  label.SetAsString("abcdefgh");
  EXPECT_EQ(label.GetAsString(), "abcdefgh");
  // One comparison covers the whole block since the counter was read: neither the values nor the
  // clearing reached the server.
  EXPECT_EQ(client_.Socket().BytesSent, sent);

  // A lookup checks its own type on reads and Boolean writes, its source's
  // type on integer writes.
  EXPECT_EQ(lookup.FieldType, qftLongInt);
  EXPECT_TRUE(Says(ErrorOf([&] { lookup.GetAsBoolean(); }), "Field \"LOOK\" and value has incompatible types"));
  EXPECT_TRUE(Says(ErrorOf([&] { lookup.SetAsBoolean(true); }), "Field \"LOOK\" and value has incompatible types"));
  table_.Edit();
  // The lookup's own type is an integer, yet the write fails: an integer write is meant for the
  // source, and NAME is a text field.
  EXPECT_TRUE(Says(ErrorOf([&] { lookup.SetAsInteger(1); }), "Field \"LOOK\" and value has incompatible types"));
  table_.Cancel();
  TQXLookupFieldClient bare;
  bare.SetDataSet(&table_);
  bare.SetName("BARE");
  // The type is set by hand because there is no result field to take it from. With a source
  // present as well, the missing result is what the read reports.
  bare.SetFieldType(qftLongInt);
  bare.SetSourceField(&name);
  EXPECT_TRUE(Says(ErrorOf([&] { bare.GetAsString(); }), "Result unknown"));
}

}  // namespace
}  // namespace qx
