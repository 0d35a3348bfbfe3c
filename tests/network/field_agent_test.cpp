// The field agents: requests built as a client builds them, served by an
// agent that is a field of a real table on disk, and the replies read back;
// then the agents in the data server program, created by class name and
// answered over the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_server_process.h"
#include "foundation/raw_memory.h"
#include "net_test_support.h"
#include "network/field_agents.h"
#include "network/message_manager.h"
#include "network/method_codes.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "platform/conversion_error.h"
#include "tables/datasets/data_set_test_support.h"
#include "tables/datasets/table.h"

namespace qx {
namespace {

using platform::TVariant;
using test::RaisedText;
using test::Says;

using Items = std::function<void(TQXMessageAnalyser&)>;

// A server's objects manager with one table of every stored family, opened
// and holding one appended record, and the agents the tests create.
class FieldAgentTest : public test::DataSetTest {
 protected:
  // Builds the table on disk, then opens it again through the served TQXTable. The column order
  // matters: fields are numbered from 0, so SI is 1 and LS is 7, and tests below use both numbers
  // directly.
  void SetUp() override {
    RegisterServerClasses();
    TQXDataSet ds;
    Create(ds, "PARTS",
           {{"B", qftByte},
            {"SI", qftShortInt},
            {"U64", qftUInt64},
            {"SNG", qftSingle},
            {"D", qftDate},
            {"OK", qftBoolean},
            {"CUR", qftCurrency},
            {"LS", qftLongString, 30},
            {"WS", qftWideString, 30},
            {"LM", qftLongMemo},
            {"WM", qftWideMemo},
            {"BY", qftBytes, 8},
            {"VB", qftVarBytes},
            {"G", qftGUID},
            {"AI", qftAutoInc32}});
    // The manager takes ownership and table_ stays a borrowed pointer. Being the first object
    // pushed, the table sits in slot 0, which matches the Handle set below. The tests therefore
    // name the table by writing the integer 0.
    auto table = std::make_unique<TQXTable>();
    table_ = table.get();
    objects_.Objects.push_back(std::move(table));
    table_->Handle = 0;
    table_->SetLocation(Dir());
    table_->SetTableName("PARTS");
    table_->SetExclusive(true);
    table_->OpenTable();
    // The appended record is never posted. It stays the current record for the whole test, so the
    // values the agents set and the values Stored reads meet in the same record buffer.
    table_->Append();
  }
  void TearDown() override {
    // The null check serves the lookup test, which frees the table itself and clears table_ first.
    // Without it the close would reach a destroyed object.
    if (table_ && table_->GetActive()) table_->CloseTable(true);
  }

  // A new agent of the class, named, bound to the table and writable.
  TQXObject& Agent(const std::string& className, const std::string& name) {
    // The agent belongs to objects_, so the reference holds until FreeAgent or the end of the
    // fixture. An empty name skips all three setup requests and gives a bare agent with no table,
    // which the tests of Initialize, Assign and the lookups start from.
    TQXObject& agent = *objects_.CreateAgent(className);
    if (!name.empty()) {
      Serve(agent, qfmSetName, [&](TQXMessageAnalyser& a) { a.WriteAnsiString(name); });
      Serve(agent, qfmSetDataSet, [](TQXMessageAnalyser& a) { a.WriteInteger(0); });
      Serve(agent, qfmSetReadOnly, [](TQXMessageAnalyser& a) { a.WriteBoolean(false); });
    }
    return agent;
  }

  // One request of type 7 with the items, served by the agent; answers
  // whether the agent prepared a reply (which reply_ then holds).
  bool Serve(TQXObject& agent, std::uint16_t code, const Items& items = nullptr) {
    // Plays both ends of the wire in one process. The request is built in request_, copied to
    // served_, handled there, and a reply written in place is copied on to reply_. If the agent
    // raises or prepares nothing, reply_ still holds the answer to an earlier call, so check the
    // result before reading it.
    TQXMessageManager& m = request_.Manager();
    m.BeginSend(objects_.Handle, qnmObjectMethod, code);
    if (items) items(request_);
    m.PrepareHeader();
    m.SetTargetHandle(agent.Handle);
    Move(request_, served_);
    agent.ProcessRequest(&served_, &objects_);
    // Move left served_ in receive mode, so send mode here means the agent began a reply of its
    // own. The failure tests look at the same flag after an exception to show that no reply was
    // started.
    if (!served_.Manager().SendMode()) return false;
    served_.Manager().PrepareHeader();
    Move(served_, reply_);
    return true;
  }

  // Moves the message an analyser holds into another, as a frame would.
  static void Move(TQXMessageAnalyser& from, TQXMessageAnalyser& to) {
    // After writing, the buffer position equals the message length, so this must run before
    // anything repositions the source. The bytes pass through a separate string, and the target is
    // sized to exactly that length before it is switched to receiving.
    const auto size = from.Buffer().GetPosition();
    std::string bytes(reinterpret_cast<const char*>(from.Buffer().GetDataStart()), static_cast<std::size_t>(size));
    to.Buffer().SetSize(size);
    to.Buffer().SetEndOffset(size);
    to.Buffer().Write(bytes.data(), size);
    to.Manager().BeginReceive();
  }

  // The reply is the empty one: type 8, subcode 1, no items.
  void ExpectEmptyReply() {
    // Works on the reply left by the latest Serve that returned true, so it has to follow that
    // call directly, before another request replaces reply_.
    EXPECT_EQ(reply_.Manager().MessageType(), qnmReply);
    EXPECT_EQ(reply_.Manager().Subcode(), 1);
    EXPECT_EQ(reply_.Manager().ItemCount(), 0);
  }

 public:
  // The value the table's record holds.
  TVariant Stored(const std::string& name) {
    // Reads through the table and not through the agent. A value that an agent merely cached in
    // itself would not pass this check.
    TVariant v;
    table_->GetFieldAsVariantByName(name, v);
    return v;
  }

  TQXObjectsManager objects_{7};
  TQXTable* table_ = nullptr;
  // Three separate analysers keep the roles apart: what the client sent, what the agent received
  // and turned into its answer, and what the client reads back.
  TQXMessageAnalyser request_, served_, reply_;
};

TEST_F(FieldAgentTest, InitializeSetsTheDefinitionInOrderAndGetFieldNoAnswersOneItem) {
  auto& agent = static_cast<TQXField&>(Agent("TQXLongStringDataFieldAgent", ""));
  // This agent is its own owner. Memo agents differ: their Owner is null, as the test of sizes and
  // memo contents shows.
  EXPECT_EQ(agent.Owner, &agent);
  ASSERT_TRUE(Serve(agent, qfmInitialize, [](TQXMessageAnalyser& a) {
    // A request with several items takes two passes: all items are registered first, then written
    // in the same order. The agent reads them by position as name, alias, caption, read-only,
    // visible and default value, so swapping the two Booleans would still parse but would set the
    // wrong properties.
    TQXMessageManager& m = a.Manager();
    TVariant none = TVariant::Null();
    m.RegisterAnsiString("LS");
    m.RegisterAnsiString("Part");
    m.RegisterAnsiString("Номер");
    m.RegisterBoolean(true);
    m.RegisterBoolean(false);
    m.RegisterVariant(none);
    m.WriteAnsiString("LS");
    m.WriteAnsiString("Part");
    m.WriteAnsiString("Номер");
    m.WriteBoolean(true);
    m.WriteBoolean(false);
    m.WriteVariant(none);
  }));
  ExpectEmptyReply();
  EXPECT_EQ(agent.Name(), "LS");
  EXPECT_EQ(agent.Alias, "Part");
  EXPECT_EQ(agent.Caption, "Номер");
  EXPECT_TRUE(agent.GetReadOnly());
  EXPECT_FALSE(agent.Visible);
  EXPECT_TRUE(agent.DefaultValue.IsNull());

  // Initialize carries no table, so the binding needs a request of its own. The field number asked
  // for next depends on it.
  ASSERT_TRUE(Serve(agent, qfmSetDataSet, [](TQXMessageAnalyser& a) { a.WriteInteger(0); }));
  ExpectEmptyReply();
  ASSERT_TRUE(Serve(agent, qfmGetFieldNo));
  EXPECT_EQ(reply_.Manager().ItemCount(), 1);
  // LS is the eighth column created in SetUp. Counting from 0 (B is 0, SI is 1, CUR is 6) gives 7.
  EXPECT_EQ(reply_.ReadSmallInt(), 7);
  EXPECT_EQ(agent.GetDataSet(), table_);
}

// An agent has two ways to treat an unknown code. Integer and floating-point agents prepare
// nothing and leave the answer to the server, while the other kinds listed fall through to the
// empty reply.
TEST_F(FieldAgentTest, EveryCodeANumberAgentDoesNotKnowIsLeftToTheServer) {
  struct Case {
    const char* agent;
    bool replies;
  };
  const Case cases[] = {
      {"TQXByteDataFieldAgent", false},         {"TQXInt64DataFieldAgent", false},
      {"TQXDoubleDataFieldAgent", false},       {"TQXDateDataFieldAgent", true},
      {"TQXBooleanDataFieldAgent", true},       {"TQXCurrencyDataFieldAgent", true},
      {"TQXGUIDDataFieldAgent", true},          {"TQXLongStringDataFieldAgent", true},
      {"TQXWideMemoDataFieldAgent", true},      {"TQXBytesDataFieldAgent", true},
      {"TQXVarBytesDataFieldAgent", true},      {"TQXStringCalculatedFieldAgent", true},
      {"TQXIntegerCalculatedFieldAgent", true}, {"TQXLookupFieldAgent", true},
  };
  for (const Case& c : cases) {
    TQXObject& agent = Agent(c.agent, "");
    // 200 is no code; 117 is a date setter, foreign to all but the date
    // and lookup agents (its item is then never read).
    for (std::uint16_t code : {std::uint16_t{200}, std::uint16_t{qfmSetAsDateTime}}) {
      const std::string name = c.agent;
      // These two agents do know the date setter. Sending it to them unnamed and unbound would
      // test the setter and not the handling of an unknown code.
      if (code == qfmSetAsDateTime && (name == "TQXDateDataFieldAgent" || name == "TQXLookupFieldAgent")) continue;
      const bool replied = Serve(agent, code, [](TQXMessageAnalyser& a) { a.WriteDateTime(40000.0); });
      EXPECT_EQ(replied, c.replies) << c.agent << " " << code;
      if (replied) ExpectEmptyReply();
    }
  }
}

// One setter per case, checked in the record afterwards. The agents pile up in the manager and
// several share a field, such as the two on LS and the two on SI. This works because they all
// write to the same appended record, and each check runs before the next case overwrites the
// value.
TEST_F(FieldAgentTest, ValuesReachTheTableRecord) {
  struct Case {
    const char* agent;
    const char* field;
    std::uint16_t code;
    Items items;
    std::function<void(FieldAgentTest&, TQXField&)> check;
  };
  // The item kind follows the setter and not the column width: the one-byte B and SI both travel
  // as 64-bit integers, and the single-precision 2.5 as an extended. Currency is an integer scaled
  // by 10000, so 123456 means 12.3456. The value -127 is the lowest SI accepts. BY is 8 bytes
  // wide, so the three bytes sent come back followed by five zeros.
  const Case cases[] = {
      {"TQXByteDataFieldAgent", "B", qfmSetAsCardinal, [](TQXMessageAnalyser& a) { a.WriteUInt64(254); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("B").ToInt64(), 254); }},
      {"TQXShortIntDataFieldAgent", "SI", qfmSetAsInteger, [](TQXMessageAnalyser& a) { a.WriteInt64(-127); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("SI").ToInt64(), -127); }},
      {"TQXSingleDataFieldAgent", "SNG", qfmSetAsFloat, [](TQXMessageAnalyser& a) { a.WriteExtended(2.5L); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_DOUBLE_EQ(t.Stored("SNG").ToDouble(), 2.5); }},
      {"TQXDateDataFieldAgent", "D", qfmSetAsDateTime, [](TQXMessageAnalyser& a) { a.WriteDateTime(45000.0); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_DOUBLE_EQ(t.Stored("D").ToDouble(), 45000.0); }},
      {"TQXBooleanDataFieldAgent", "OK", qfmSetAsBoolean, [](TQXMessageAnalyser& a) { a.WriteBoolean(true); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_TRUE(t.Stored("OK").ToBoolean()); }},
      {"TQXCurrencyDataFieldAgent", "CUR", qfmSetAsCurrency, [](TQXMessageAnalyser& a) { a.WriteCurrency(123456); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("CUR").ToCurrency(), 123456); }},
      {"TQXLongStringDataFieldAgent", "LS", qfmSetAsLongString,
       [](TQXMessageAnalyser& a) { a.WriteAnsiString("Фильтр"); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("LS").ToString(), "Фильтр"); }},
      {"TQXWideStringDataFieldAgent", "WS", qfmSetAsUnicodeString,
       [](TQXMessageAnalyser& a) { a.WriteUnicodeString(u"масло"); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("WS").ToWideString(), u"масло"); }},
      {"TQXLongStringDataFieldAgent", "LS", qfmSetAsString, [](TQXMessageAnalyser& a) { a.WriteAnsiString("abc"); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("LS").ToString(), "abc"); }},
      {"TQXShortIntDataFieldAgent", "SI", qfmSetAsVariant,
       [](TQXMessageAnalyser& a) { a.WriteVariant(TVariant::Int64(12)); },
       [](FieldAgentTest& t, TQXField&) { EXPECT_EQ(t.Stored("SI").ToInt64(), 12); }},
      {"TQXBytesDataFieldAgent", "BY", qfmSetBytes, [](TQXMessageAnalyser& a) { a.WriteBuffer("\x01\x02\x03", 3); },
       [](FieldAgentTest&, TQXField& f) { EXPECT_EQ(f.GetAsRawString(), std::string("\x01\x02\x03\0\0\0\0\0", 8)); }},
      {"TQXGUIDDataFieldAgent", "G", qfmSetAsGUID,
       [](TQXMessageAnalyser& a) {
         // The GUID is given field by field. The check compares the first group alone, read back
         // through the agent.
         a.WriteGUID(platform::TGUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}});
       },
       [](FieldAgentTest&, TQXField& f) { EXPECT_EQ(f.GetAsGUID().D1, 0x11223344u); }},
  };
  for (const Case& c : cases) {
    TQXObject& agent = Agent(c.agent, c.field);
    ASSERT_TRUE(Serve(agent, c.code, c.items)) << c.agent << " " << c.code;
    ExpectEmptyReply();
    c.check(*this, static_cast<TQXField&>(agent));
  }
  // Empty clears the stored value.
  TQXObject& b = Agent("TQXByteDataFieldAgent", "B");
  // The first case above stored 254 in this field, so the empty result comes from this request and
  // not from a record that was never filled.
  ASSERT_TRUE(Serve(b, qfmEmpty));
  EXPECT_TRUE(static_cast<TQXField&>(b).IsEmpty());
}

TEST_F(FieldAgentTest, SizesAndMemoAndByteContentsComeBackAsItems) {
  TQXObject& ls = Agent("TQXLongStringDataFieldAgent", "LS");
  ASSERT_TRUE(Serve(ls, qfmGetSize));
  // Size is in bytes. LS was declared with 30 one-byte characters and gives 30, while WS, with 30
  // characters of two bytes, gives 60 below.
  EXPECT_EQ(reply_.ReadWord(), 30);
  TQXObject& ws = Agent("TQXWideStringDataFieldAgent", "WS");
  ASSERT_TRUE(Serve(ws, qfmGetSize));
  EXPECT_EQ(reply_.ReadWord(), 60);

  TQXObject& lm = Agent("TQXLongMemoDataFieldAgent", "LM");
  // Unlike the long string agent, which owns itself, a memo agent has no owner.
  EXPECT_EQ(static_cast<TQXField&>(lm).Owner, nullptr);
  ASSERT_TRUE(Serve(lm, qfmSetAsLongString, [](TQXMessageAnalyser& a) { a.WriteAnsiString("memo text"); }));
  ExpectEmptyReply();
  ASSERT_TRUE(Serve(lm, qfmGetAsString));
  // The two text requests on this memo answer with different item kinds: this one is read with
  // ReadString, the long string one below with ReadAnsiString. The reader has to match the code
  // sent.
  EXPECT_EQ(reply_.ReadString(), "memo text");
  ASSERT_TRUE(Serve(lm, qfmGetDataSize));
  EXPECT_EQ(reply_.ReadInt64(), 9);
  ASSERT_TRUE(Serve(lm, qfmGetAsLongString));
  EXPECT_EQ(reply_.ReadAnsiString(), "memo text");

  TQXObject& wm = Agent("TQXWideMemoDataFieldAgent", "WM");
  ASSERT_TRUE(Serve(wm, qfmSetAsWideString, [](TQXMessageAnalyser& a) { a.WriteWideString(u"три"); }));
  ASSERT_TRUE(Serve(wm, qfmGetLength));
  // Length counts characters and data size counts bytes: three UTF-16 units here, six bytes in the
  // next answer.
  EXPECT_EQ(reply_.ReadInt64(), 3);
  ASSERT_TRUE(Serve(wm, qfmGetDataSize));
  EXPECT_EQ(reply_.ReadInt64(), 6);
  ASSERT_TRUE(Serve(wm, qfmGetAsUnicodeString));
  EXPECT_EQ(reply_.ReadWideString(), u"три");

  // GetBytes answers what the field holds, whatever count was asked, and a
  // huge count reserves nothing beyond it.
  TQXObject& vb = Agent("TQXVarBytesDataFieldAgent", "VB");
  // The explicit length of 3 is needed because the value starts with a zero byte. Built from the
  // literal alone, the string would be empty.
  ASSERT_TRUE(Serve(vb, qfmSetAsRawString, [](TQXMessageAnalyser& a) { a.WriteRawString(std::string("\0\xFFz", 3)); }));
  // The count is clamped to what is stored. With three bytes held, asking for 2 gives 2, asking
  // for 100 or 2^62 gives 3, and -5 gives none.
  for (std::int64_t asked : {std::int64_t{2}, std::int64_t{100}, std::int64_t{1} << 62, std::int64_t{-5}}) {
    ASSERT_TRUE(Serve(vb, qfmGetBytes, [&](TQXMessageAnalyser& a) { a.WriteInt64(asked); }));
    std::int64_t size = 0;
    // ReadBuffer hands the block to the caller. The bytes are copied into a string first, and the
    // block is then released with FreeMemBlock, the matching call.
    void* block = reply_.ReadBuffer(size);
    std::string got(static_cast<const char*>(block), static_cast<std::size_t>(size));
    FreeMemBlock(block);
    EXPECT_EQ(got, std::string("\0\xFFz", 3).substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(asked, 0, 3))))
        << asked;
  }
  // The partial reads above did not shorten or move the stored value: all three bytes are still
  // there.
  ASSERT_TRUE(Serve(vb, qfmGetAsRawString));
  EXPECT_EQ(reply_.ReadRawString(), std::string("\0\xFFz", 3));
}

TEST_F(FieldAgentTest, FailuresLeaveNoReply) {
  TQXObject& si = Agent("TQXShortIntDataFieldAgent", "SI");
  TQXObject& byte = Agent("TQXByteDataFieldAgent", "B");
  // The local field's range check.
  EXPECT_TRUE(Says(RaisedText([&] { Serve(si, qfmSetAsInteger, [](TQXMessageAnalyser& a) { a.WriteInt64(200); }); }),
                   "Field \"SI\" value 200 must be in range from -127 to 127"));
  // The exception left served_ in receive mode, so no half-built answer could be taken for a
  // success. In the server program, this is the state in which an error can be reported instead.
  EXPECT_FALSE(served_.Manager().SendMode());
  // An item of the wrong kind.
  EXPECT_TRUE(Says(RaisedText([&] { Serve(si, qfmSetAsInteger, [](TQXMessageAnalyser& a) { a.WriteInteger(5); }); }),
                   "Types mismatch"));
  // The setter expects a 64-bit item, and WriteInteger wrote a 32-bit one. The value 5 is in
  // range, so the kind alone caused the refusal.
  EXPECT_FALSE(served_.Manager().SendMode());

  // Handles are checked by class: a field is no table, a table is no field,
  // a freed slot and a handle outside the table are refused.
  EXPECT_THROW(Serve(si, qfmSetDataSet, [&](TQXMessageAnalyser& a) { a.WriteInteger(byte.Handle); }),
               platform::EInvalidCast);
  // The refused handle did not disturb the earlier binding: the agent still points at the table
  // from its setup.
  EXPECT_EQ(static_cast<TQXField&>(si).GetDataSet(), table_);
  TQXObject& lookup = Agent("TQXLookupFieldAgent", "");
  // Handle 0 is a live object, but it is the table, so the cast to a field fails.
  EXPECT_THROW(Serve(lookup, qfmSetSourceField, [](TQXMessageAnalyser& a) { a.WriteInteger(0); }),
               platform::EInvalidCast);
  // Created just to obtain a handle that was valid once. After the free the slot index is still
  // inside the list but empty, which gives a different message from 999, an index beyond its end.
  const std::int32_t freed = Agent("TQXByteDataFieldAgent", "").Handle;
  objects_.FreeAgent(freed);
  EXPECT_TRUE(Says(RaisedText([&] { Serve(si, qfmAssign, [&](TQXMessageAnalyser& a) { a.WriteInteger(freed); }); }),
                   kUndefinedObjectHandle));
  EXPECT_TRUE(Says(RaisedText([&] { Serve(si, qfmSetDataSet, [](TQXMessageAnalyser& a) { a.WriteInteger(999); }); }),
                   "Index out of bounds"));
  // Speaks for the last request alone, since each Serve refills served_.
  EXPECT_FALSE(served_.Manager().SendMode());

  // Assign copies the definition of a field agent of the same class and
  // refuses any other.
  TQXObject& other = Agent("TQXByteDataFieldAgent", "");
  ASSERT_TRUE(Serve(other, qfmAssign, [&](TQXMessageAnalyser& a) { a.WriteInteger(byte.Handle); }));
  EXPECT_EQ(static_cast<TQXField&>(other).Name(), "B");
  // The definition is copied but the owner is not: the target keeps pointing to itself. A copied
  // owner would tie it to the other agent's lifetime.
  EXPECT_EQ(static_cast<TQXField&>(other).Owner, &other);
  EXPECT_THROW(Serve(other, qfmAssign, [&](TQXMessageAnalyser& a) { a.WriteInteger(si.Handle); }),
               platform::EInvalidCast);
}

TEST_F(FieldAgentTest, CalculatedAgentsEmptyAndTakeTheirDefinition) {
  auto& cur = static_cast<TQXCurrencyCalculatedField&>(Agent("TQXCurrencyCalculatedFieldAgent", ""));
  ASSERT_TRUE(Serve(cur, qfmSetDecimals, [](TQXMessageAnalyser& a) { a.WriteShortInt(2); }));
  ExpectEmptyReply();
  EXPECT_EQ(cur.Decimals, 2);
  // The value is put in directly because a request to set it would be refused outside the
  // calculation pass, as the end of this test shows. It gives EmptyValue something to clear.
  cur.Value = TVariant::Currency(10000);
  ASSERT_TRUE(Serve(cur, qfmEmptyValue));
  ExpectEmptyReply();
  EXPECT_TRUE(cur.Value.IsNull());

  auto& text = static_cast<TQXStringCalculatedField&>(Agent("TQXStringCalculatedFieldAgent", ""));
  ASSERT_TRUE(Serve(text, qfmSetLength, [](TQXMessageAnalyser& a) { a.WriteWord(12); }));
  // The length travels as a word, and no table is needed for it: this agent was never bound.
  EXPECT_EQ(text.GetLength(), 12);

  // A calculated value is written only in the table's calculation pass.
  TQXObject& number = Agent("TQXIntegerCalculatedFieldAgent", "N");
  // The wording of the error is left open. The test asks just that something was raised, as
  // opposed to the text RaisedText gives when nothing was.
  EXPECT_NE(RaisedText([&] { Serve(number, qfmSetAsInteger, [](TQXMessageAnalyser& a) { a.WriteInt64(5); }); }),
            "<no error>");
  EXPECT_FALSE(served_.Manager().SendMode());
}

TEST_F(FieldAgentTest, LookupAgentsTakeBothFieldsAndEmptyTheSource) {
  TQXObject& source = Agent("TQXShortIntDataFieldAgent", "SI");
  TQXObject& result = Agent("TQXLongStringDataFieldAgent", "LS");
  auto& lookup = static_cast<TQXLookupField&>(Agent("TQXLookupFieldAgent", ""));
  ASSERT_TRUE(Serve(lookup, qfmSetLookupFields, [&](TQXMessageAnalyser& a) {
    // Both handles go in one request, source first. The registration pass uses zeros as the
    // values, and the handles come in the write pass. The checks below show that the agent
    // receives the written ones.
    a.Manager().RegisterInteger(0);
    a.Manager().RegisterInteger(0);
    a.Manager().WriteInteger(source.Handle);
    a.Manager().WriteInteger(result.Handle);
  }));
  ExpectEmptyReply();
  EXPECT_EQ(lookup.SourceField, &source);
  EXPECT_EQ(lookup.ResultField, &result);
  // The type comes from the result field, LS, and not from the source, which is a short integer.
  EXPECT_EQ(lookup.FieldType, qftLongString);

  // Field 1 is SI. A value is stored behind the agents' backs so that emptying the lookup has a
  // visible effect on its source.
  table_->SetFieldAsVariant(1, TVariant::Int64(9));
  Serve(lookup, qfmSetName, [](TQXMessageAnalyser& a) { a.WriteAnsiString("L"); });
  Serve(lookup, qfmSetDataSet, [](TQXMessageAnalyser& a) { a.WriteInteger(0); });
  ASSERT_TRUE(Serve(lookup, qfmEmpty));
  EXPECT_TRUE(static_cast<TQXField&>(source).IsEmpty());

  // Freed objects are let go: the lookup's source, then the table of
  // every field.
  objects_.FreeAgent(source.Handle);
  // Freeing an object clears the pointers that other agents hold to it, and just those: the result
  // stays linked. The source reference itself is dead from here on and must not be used again.
  EXPECT_EQ(lookup.SourceField, nullptr);
  EXPECT_EQ(lookup.ResultField, &result);
  // The order matters. The table is closed while it still exists, then table_ is cleared so that
  // TearDown skips it, and then slot 0 is freed.
  table_->CloseTable(true);
  table_ = nullptr;
  objects_.FreeAgent(0);
  EXPECT_EQ(lookup.GetDataSet(), nullptr);
  auto& text = static_cast<TQXLongStringDataField&>(result);
  EXPECT_EQ(text.GetDataSet(), nullptr);
  // Losing the table also resets the field number to -1, the value of an unbound field.
  EXPECT_EQ(text.FieldNo, -1);
  // A value for the freed table is refused, not written through a stale
  // pointer.
  EXPECT_TRUE(
      Says(RaisedText([&] { Serve(result, qfmSetAsString, [](TQXMessageAnalyser& a) { a.WriteAnsiString("x"); }); }),
           "Table unknown"));
}

// ---- in the data server program ------------------------------------------------

class FieldAgentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::DataServerProcess>(test::ServerOptions{});
    ASSERT_TRUE(server_->Running()) << server_->Log();
    // The client is configured from the running server before it connects, so this has to come
    // between the start check and Connect.
    server_->SetUp(client_);
    client_.Connect();
  }
  void TearDown() override { client_.Disconnect(); }

  void Request(TQXObject& agent, std::uint16_t code, const Items& items = nullptr) {
    // Returns nothing because ASSERT_TRUE can be used only in a function returning void. The reply
    // stays in the client's analyser, where tests read it right after the call and before the next
    // request replaces it.
    ASSERT_TRUE(client_.BeginRequest("Test", qnmObjectMethod, code));
    if (items) items(client_.Analyser());
    client_.Transact(&agent, "Test", false);
  }

  // Declared before client_, so it is destroyed after it: the server process is still there while
  // the client goes away.
  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
};

TEST_F(FieldAgentServerTest, EveryAgentClassIsCreatedByNameAndEveryRequestGetsOneReply) {
  // The order is part of the test. Indexes used below count from 0 in this list: 4 is the short
  // integer agent, 22 the Boolean and 25 the long string. Inserting a name means adjusting them.
  const char* names[] = {
      "TQXByteDataFieldAgent",           "TQXWordDataFieldAgent",
      "TQXLongWordDataFieldAgent",       "TQXUInt64DataFieldAgent",
      "TQXShortIntDataFieldAgent",       "TQXSmallIntDataFieldAgent",
      "TQXLongIntDataFieldAgent",        "TQXInt64DataFieldAgent",
      "TQXAutoInc64DataFieldAgent",      "TQXAutoInc32DataFieldAgent",
      "TQXAutoInc16DataFieldAgent",      "TQXAutoInc8DataFieldAgent",
      "TQXSingleDataFieldAgent",         "TQXReal48DataFieldAgent",
      "TQXCompDataFieldAgent",           "TQXDoubleDataFieldAgent",
      "TQXExtendedDataFieldAgent",       "TQXDateDataFieldAgent",
      "TQXSmallTimeDataFieldAgent",      "TQXTimeDataFieldAgent",
      "TQXDateTimeDataFieldAgent",       "TQXSmallDateTimeDataFieldAgent",
      "TQXBooleanDataFieldAgent",        "TQXCurrencyDataFieldAgent",
      "TQXGUIDDataFieldAgent",           "TQXLongStringDataFieldAgent",
      "TQXWideStringDataFieldAgent",     "TQXLongMemoDataFieldAgent",
      "TQXWideMemoDataFieldAgent",       "TQXBytesDataFieldAgent",
      "TQXVarBytesDataFieldAgent",       "TQXIntegerCalculatedFieldAgent",
      "TQXFloatCalculatedFieldAgent",    "TQXBooleanCalculatedFieldAgent",
      "TQXDateTimeCalculatedFieldAgent", "TQXCurrencyCalculatedFieldAgent",
      "TQXStringCalculatedFieldAgent",   "TQXLookupFieldAgent",
  };
  std::vector<std::unique_ptr<TQXObject>> agents;
  for (const char* name : names) {
    // Each client-side object sits on the heap, so its address stays the same while the vector
    // grows.
    agents.push_back(std::make_unique<TQXObject>());
    client_.CreateAgent(*agents.back(), name);
    // The server numbers agents from 0 in order of creation within this connection, so the newest
    // one has the list size minus 1.
    EXPECT_EQ(agents.back()->Handle, static_cast<int>(agents.size()) - 1) << name;
    // The definition travels in one request, for every class.
    Request(*agents.back(), qfmSetCaption, [](TQXMessageAnalyser& a) { a.WriteAnsiString("Цена"); });
  }
  // A stored field's number; a text field's size.
  Request(*agents[0], qfmGetFieldNo);
  // Agent 0 has never been bound to a table, hence -1. The text size read below is 0 for the same
  // reason, even after sizing is turned on.
  EXPECT_EQ(client_.Analyser().ReadSmallInt(), -1);
  Request(*agents[25], qfmSetSizing, [](TQXMessageAnalyser& a) { a.WriteBoolean(true); });
  Request(*agents[25], qfmGetSize);
  EXPECT_EQ(client_.Analyser().ReadWord(), 0);
  // A code no step of a Boolean agent knows gets the empty reply; one that
  // a number agent leaves unanswered gets the server's error.
  Request(*agents[22], 200);
  // The unknown code neither raised an error nor cost the connection, so the next request can use
  // it.
  EXPECT_TRUE(client_.Connected());
  EXPECT_TRUE(Says(RaisedText([&] { Request(*agents[4], 200); }), "Not supported operation"));
}

}  // namespace
}  // namespace qx
