// The remote table client against a scripted table agent: what it sends for
// each operation, how it reads record views, where its own filter steps
// over records, and which errors reach the caller.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/table_client.h"
#include "platform/application.h"
#include "scripted_server.h"

namespace qx {
namespace {

using test::ScriptedSession;
using test::TSeenRequest;

// The scripted server hands this handle to the client at login and names it in its replies from
// then on.
constexpr std::int32_t kTableClientHandle = 3;
// Serve gives this handle to the first table agent a connection asks for, so table_ holds it once
// SetClient has run. A second table client on the same connection gets kOtherAgent.
constexpr std::int32_t kAgent = 6;
constexpr std::int32_t kOtherAgent = 9;
// The handle in the fake agent's layout entry and in its answer for field 0. IntFieldClient takes
// it by default, which is how a reply from the agent finds field_.
constexpr std::uint32_t kViewHandle = 21;

// A stored LongInt field's client: the value slot is 4 little-endian bytes.
class IntFieldClient : public TQXDataFieldClient {
 public:
  // Setting Handle by hand ties the field to a view without an agent being created first. Tests
  // that need more than one field pass different handles.
  explicit IntFieldClient(std::int32_t handle = kViewHandle) {
    Handle = handle;
    FieldType = qftLongInt;
    // The name alone: a field client's own setter needs a table client.
    TQXBaseField::SetName("N");
  }
  std::string GetAgentClass() const override { return "TQXLongIntDataFieldAgent"; }
  // Reads the first four bytes of the slot, so the slot must hold at least that many. The cast
  // goes through int32, so FF FF FF FF reads as -1 and not as 4294967295.
  void ReadFromBuffer(const TQXNWViewValue& v) override {
    Value = TVariant::Integer(static_cast<std::int32_t>(GetLE32(v.Slot.data())));
  }
};

// A lookup client whose value is 8 bytes (and the record number after).
class LookupFieldClient : public TQXFieldClient {
 public:
  LookupFieldClient() { FieldKind = qfkLookup; }
  std::string GetAgentClass() const override { return "TQXLookupFieldAgent"; }
};

// Decodes a SmallInt item from its raw bytes, low byte first: 03 00 gives 3 and FF FF gives -1.
// The string must hold two bytes, as its length is not checked.
std::int16_t SmallIntOf(const std::string& bytes) {
  return static_cast<std::int16_t>(GetLE16(reinterpret_cast<const std::uint8_t*>(bytes.data())));
}
// The same for an Int64 item, which needs eight bytes in the string.
std::int64_t Int64Of(const std::string& bytes) {
  return static_cast<std::int64_t>(GetLE64(reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

// A table agent played by the scripted server: records 1..n whose one view
// (a 4-byte LongInt) holds values[i - 1]; a position with Bof and Eof as the
// local table keeps them.
class FakeTableAgent {
 public:
  // The records themselves. Record numbers start at 1, so record i is values[i - 1]. A test fills
  // this before the table is opened, and qtmDelete takes elements out.
  std::vector<std::int32_t> values;
  // 0 means no current record: before the table is opened, and at First or Last of an empty table.
  std::int64_t recNo = 0;
  bool active = false;
  bool bof = true;
  bool eof = true;
  // Reported to the client in the state block while active is true; an inactive agent reports
  // qdsInactive whatever this holds.
  std::uint8_t state = qdsInactive;
  // Subcodes answered with a soft error (the connection stays) or an
  // error (the client drops the connection).
  std::vector<std::uint16_t> refused;
  std::vector<std::uint16_t> failed;
  // Replies written by the test for a subcode.
  std::map<std::uint16_t, std::function<void(ScriptedSession&, const TSeenRequest&)>> custom;
  // Counted by Serve, not by Answer, because the property query is addressed to the server and not
  // to an agent.
  int propertyQueries = 0;

  // Builds a record view as bytes: the 11-byte state block, then the layout entry if asked for,
  // then, when the table is active, one flag byte and the 4-byte value. An active view without
  // layout is therefore 11 + 1 + 4 = 16 bytes, and its value flag is at index 11. Tests that
  // damage a view rely on these offsets.
  std::vector<std::uint8_t> View(bool withLayout) const {
    TQXNWStateBlock b;
    b.State = active ? state : std::uint8_t{qdsInactive};
    b.RecordNo = active ? recNo : 0;
    auto bit = [](bool on, std::uint8_t flag) { return on ? flag : std::uint8_t{0}; };
    // The flags fill the last two bytes of the block: Flags is byte 9 and Flags2 is byte 10, the
    // bytes some tests change by hand.
    b.Flags = TQXNWStateBlock::kHasViews | bit(eof, TQXNWStateBlock::kEof);
    // These bits must agree with what is appended below. The client decides from them whether a
    // layout and values come after the block.
    b.Flags2 = TQXNWStateBlock::kPasswordAccepted | bit(active, TQXNWStateBlock::kValuesFollow) |
               bit(withLayout, TQXNWStateBlock::kLayoutFollows) | bit(bof, TQXNWStateBlock::kBof) |
               bit(values.empty(), TQXNWStateBlock::kEmpty);
    std::vector<std::uint8_t> out(TQXNWStateBlock::kSize);
    b.Encode(out.data());
    if (withLayout) {
      std::uint8_t e[TQXNWViewEntry::kSize];
      TQXNWViewEntry{kViewHandle, 0, 4}.Encode(e);
      out.insert(out.end(), e, e + sizeof e);
    }
    if (active) {
      // Record 0 or a number past the end has no value. The flag byte is then 0x80, and four zero
      // bytes still follow, so the view keeps its length.
      const bool has = recNo >= 1 && recNo <= static_cast<std::int64_t>(values.size());
      out.push_back(has ? 0 : 0x80);
      std::uint8_t v[4] = {};
      if (has) PutLE32(v, static_cast<std::uint32_t>(values[static_cast<std::size_t>(recNo - 1)]));
      out.insert(out.end(), v, v + 4);
    }
    return out;
  }
  // Sends a view as the reply to an operation. For operations that also answer yes or no, such as
  // GotoKey, result adds a boolean in front of the view. Items are registered first and then
  // written in the same order.
  static void SendView(ScriptedSession& s, std::int32_t target, const std::vector<std::uint8_t>& view,
                       const bool* result = nullptr) {
    s.Send(kTableClientHandle, qnmReply, target, [&](TQXMessageAnalyser& a) {
      if (result) a.Manager().RegisterBoolean(*result);
      a.Manager().RegisterItem(static_cast<std::int64_t>(view.size()));
      if (result) a.Manager().WriteBoolean(*result);
      a.Manager().WriteItem(qikView, view.data(), static_cast<std::int64_t>(view.size()));
    });
  }
  // Answers the operations that can change which views exist. It carries the view's entry but no
  // record, and the client follows it with qtmGetView to get the layout and the values.
  static void SendViewsInfo(ScriptedSession& s, std::int32_t target) {
    s.Send(kTableClientHandle, qnmReply, target, [](TQXMessageAnalyser& a) {
      const TQXNWViewEntry entry{kViewHandle, 0, 4};
      WriteViewsInfo(a, true, std::span<const TQXNWViewEntry>(&entry, 1));
    });
  }

  // Answers one object-method request; false ends the session.
  void Answer(ScriptedSession& s, const TSeenRequest& r) {
    // Taken before the switch, so qtmDelete must not use it after erasing: there the new size is
    // read from values again.
    const auto n = static_cast<std::int64_t>(values.size());
    auto view = [&](bool layout = false) { SendView(s, r.target, View(layout)); };
    // A test's own reply is looked up first, so it wins over refused and failed for the same
    // subcode.
    if (auto it = custom.find(r.subcode); it != custom.end()) {
      it->second(s, r);
      return;
    }
    if (std::find(refused.begin(), refused.end(), r.subcode) != refused.end()) {
      s.Send(kTableClientHandle, qnmSoftError, r.target, ScriptedSession::Lines({"refused!.."}));
      return;
    }
    if (std::find(failed.begin(), failed.end(), r.subcode) != failed.end()) {
      s.Send(kTableClientHandle, qnmError, r.target, ScriptedSession::Lines({"failed!.."}));
      return;
    }
    switch (r.subcode) {
      case qtmInitialize:
      case qtmSetLocation:
      case qtmSetTableName:
      case qtmSetPassword:
      case qtmGetViewProps: return SendViewsInfo(s, r.target);
      case qtmGetView: return view(true);
      case qtmGetExists:
        s.Send(kTableClientHandle, qnmReply, r.target, [](TQXMessageAnalyser& a) { a.WriteBoolean(true); });
        return;
      case qtmGetRecordCount:
        s.Send(kTableClientHandle, qnmReply, r.target, [&](TQXMessageAnalyser& a) { a.WriteInt64(n); });
        return;
      case qtmOpenTable:
        active = true;
        state = qdsBrowse;
        // Opening lands on record 1 with Bof set. An empty table opens on record 0 with Bof and
        // Eof both set; qtmFirst does the same.
        recNo = n > 0 ? 1 : 0;
        bof = true;
        eof = n == 0;
        return view();
      case qtmCloseTable:
        active = false;
        state = qdsInactive;
        return view();
      case qtmFirst:
        recNo = n > 0 ? 1 : 0;
        bof = true;
        eof = n == 0;
        return view();
      case qtmLast:
        recNo = n;
        bof = n == 0;
        eof = true;
        return view();
      case qtmNext:
        // Moving past the end keeps the record number and sets Eof. With 2 records, Next on record
        // 1 goes to 2 with Eof clear, and the following Next stays on 2 with Eof set. Eof is thus
        // learnt one request after the last record was reached.
        if (recNo >= n) {
          eof = true;
        } else {
          ++recNo;
          bof = eof = false;
        }
        return view();
      case qtmPrior:
        // The mirror of qtmNext: Prior on record 1 stays there and sets Bof.
        if (recNo <= 1) {
          bof = true;
        } else {
          --recNo;
          bof = eof = false;
        }
        return view();
      case qtmGotoRecordNo:
        // The number is taken as sent, with no range check. One past the end gives a view whose
        // value is flagged empty.
        recNo = Int64Of(r.items.at(0).second);
        bof = eof = false;
        return view();
      case qtmAddMaster:
        return view();
      case qtmAppend:
      case qtmEdit:
        state = r.subcode == qtmAppend ? qdsInsert : qdsEdit;
        return view();
      case qtmPost:
      case qtmCancel:
      case qtmRecall:
        state = qdsBrowse;
        return view();
      case qtmDelete:
        // Needs a current record, as record 0 would erase in front of the first element. The
        // following record moves up into the same number: deleting record 1 of {2, 3, 4, 6} leaves
        // record 1 holding 3. After the last record is deleted, the position falls back to the new
        // last one, or to 0 when none is left.
        values.erase(values.begin() + (recNo - 1));
        if (recNo > static_cast<std::int64_t>(values.size())) recNo = static_cast<std::int64_t>(values.size());
        return view();
      case qtmViewByFieldIndex:
        s.Send(kTableClientHandle, qnmReply, r.target, [&](TQXMessageAnalyser& a) {
          // Field 0 is the one field with a view. For other fields the answer is -1, which matches
          // no view handle.
          a.WriteInteger(SmallIntOf(r.items.at(0).second) == 0 ? static_cast<std::int32_t>(kViewHandle) : -1);
        });
        return;
      // Other subcodes get a reply with no items. That is enough for plain property setters, while
      // a method that expects a result falls back to its failure value.
      default: return (void)s.Send(kTableClientHandle, qnmReply, r.target);
    }
  }
};

// Runs the real client and table client in the test's thread against FakeTableAgent in the
// server's thread. Serve records each request in seen_ before answering it, so a test can check
// both the effect of a call and the exact requests behind it.
class TableClientTest : public ::testing::Test {
 protected:
  // Opening adds the field straight to the list of views and not through AddView, so the link back
  // to the table is set here.
  TableClientTest() { field_.TableClient = &table_; }

  // Serves one connection: agents on creation, the fake agent's answers,
  // the property query (type 14), logout.
  void Serve() {
    server_ = std::make_unique<test::ScriptedServer>([this](ScriptedSession& s) {
      if (!s.Login(kTableClientHandle)) return;
      int agents = 0;
      while (s.Read()) {
        const TSeenRequest r = s.Seen();
        // Held until the answer has been sent, since it covers agent_ as well as seen_. A test
        // that keeps this mutex while it calls the client would deadlock: the client waits for the
        // reply and this thread for the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(r);
        if (r.type == qnmCreateAgent) {
          // The first item of a create request is the agent's class name. The field clients here
          // ask for names that contain "FieldAgent"; anything else is counted as a table agent.
          const bool field = !r.items.empty() && r.items[0].second.find("FieldAgent") != std::string::npos;
          s.Send(kTableClientHandle, qnmReply,
                 field ? static_cast<std::int32_t>(kViewHandle) : agents++ == 0 ? kAgent : kOtherAgent);
        } else if (r.type == qnmFreeAgent) {
          s.Send(kTableClientHandle, qnmReply, -1);
        } else if (r.type == qnmDisconnect) {
          s.Send(-1, qnmReply, r.target);
          return;
        } else if (r.type == qnmServerQuery) {
          // The first two queries describe the table and later ones are refused. This lets a test
          // move from a table that exists to one that does not under the same script.
          if (++agent_.propertyQueries > 2) {
            s.Send(kTableClientHandle, qnmSoftError, -1, ScriptedSession::Lines({"File does not exist!.."}));
            continue;
          }
          s.Send(kTableClientHandle, qnmReply, -1, [](TQXMessageAnalyser& a) {
            TQXNWTableProperties p;
            p.Exists = true;
            p.FileName = "T.QDB";
            TQXFieldInfo memo;
            memo.Name = "NOTE";
            memo.FieldType = qftLongMemo;
            p.Fields = {TQXFieldInfo{.Name = "N", .FieldType = qftLongInt}, memo};
            p.Write(a);
          });
        } else {
          agent_.Answer(s, r);
        }
      }
    });
    client_.SetServerName("127.0.0.1");
    client_.SetServerPort(server_->Port());
    client_.SetTimeOut(20000);
    client_.TerminateOnError = false;
    client_.Connect();
  }
  // A table client with the one LongInt view, initialized and open.
  void Open(std::vector<std::int32_t> values) {
    // The values must be in place before Serve, because the server thread reads them from then on.
    agent_.values = std::move(values);
    Serve();
    table_.SetClient(&client_);
    // From here to Initialize the setters only store their values, so name, index and view reach
    // the agent together.
    table_.RequireInitialize();
    table_.SetTableName("T");
    table_.SetIndexName("BYN");
    table_.GetViews().Add(&field_);
    table_.Initialize();
    table_.OpenTable();
    ASSERT_TRUE(table_.GetActive());
    // Drops the requests made while opening, so the tests see only what their own calls send.
    ClearSeen();
  }
  void TearDown() override {
    if (server_) {
      // The server's loop ends on the disconnect request or on a lost connection, so Join would
      // wait for ever while the client is still connected. Tests that provoke a connection error
      // arrive here disconnected.
      if (client_.Connected()) client_.Disconnect();
      server_->Join();
    }
  }
  void ClearSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }
  // The subcodes of the object methods since the last ClearSeen.
  std::vector<std::uint16_t> Codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint16_t> out;
    for (const auto& r : seen_)
      if (r.type == qnmObjectMethod) out.push_back(r.subcode);
    return out;
  }
  // Like Codes, but with the whole requests, for tests that look at the items. It returns copies,
  // so the result can be read without the mutex.
  std::vector<TSeenRequest> Methods() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TSeenRequest> out;
    for (const auto& r : seen_)
      if (r.type == qnmObjectMethod) out.push_back(r);
    return out;
  }
  // An unassigned value reads as -1, which none of the tests stores in a record.
  std::int32_t Value() const { return field_.Value.IsEmpty() ? -1 : field_.Value.ToInteger(); }
  // Accepts even values only.
  void EvenOnly() {
    table_.SetFilteredRecords(true);
    // The filter handler reads the field's cached value, so the client must have taken over the
    // new record view before it asks. An empty or null value is rejected before it is converted.
    table_.OnFilteredRecords = [this](bool& accept) { accept = !field_.Value.IsEmptyOrNull() && Value() % 2 == 0; };
    ClearSeen();
  }

  // The first three members are used by the server's thread. They are declared before server_, so
  // they are destroyed after it.
  std::mutex mutex_;
  std::vector<TSeenRequest> seen_;
  FakeTableAgent agent_;
  std::unique_ptr<test::ScriptedServer> server_;
  TQXClient client_;
  TQXTableClient table_;
  IntFieldClient field_;  // goes first: it frees its agent through the table
};

// ---------------------------------------------------------------------------
// Life cycle, properties, record buffer

TEST_F(TableClientTest, PendingPropertiesTravelInOneInitializeRequest) {
  agent_.values = {7};
  Serve();
  table_.SetClient(&client_);
  EXPECT_EQ(table_.Handle, kAgent);
  table_.RequireInitialize();
  table_.SetTableName("T");
  table_.SetLocation("DATA");
  table_.SetExclusive(true);
  table_.SetCodePage(qcpWindows1251);
  table_.GetViews().Add(&field_);
  // After RequireInitialize the setters send nothing, even though the agent already exists.
  EXPECT_TRUE(Codes().empty());
  table_.Initialize();
  table_.Initialize();  // nothing pending any more

  const std::vector<TSeenRequest> m = Methods();
  // One qtmInitialize and one qtmGetView; the second call to Initialize adds nothing.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].subcode, qtmInitialize);
  std::vector<std::uint8_t> kinds = {qikString, qikString, qikString, qikGUID};
  kinds.insert(kinds.end(), 12, qikBoolean);
  kinds.insert(kinds.end(), {qikCodePage, qikString, qikString, qikString, qikString, qikDeviceType, qikBoolean,
                             qikBoolean});
  EXPECT_EQ(m[0].Kinds(), kinds);
  // The items have a fixed order, whatever the order of the setters: the location comes first
  // although the name was set before it. Three strings and a GUID fill 0 to 3, the twelve booleans
  // 4 to 15, and the code page is item 16.
  EXPECT_EQ(m[0].items[0].second, "DATA");
  EXPECT_EQ(m[0].items[1].second, "T");
  EXPECT_EQ(m[0].items[4 + 6].second, std::string(1, '\1'));  // exclusive
  EXPECT_EQ(m[0].items[4 + 11].second, std::string(1, '\1'));  // strict seek, true from the start
  EXPECT_EQ(m[0].items[16].second, std::string(1, static_cast<char>(qcpWindows1251)));
  // The views information is followed by the view with its layout.
  EXPECT_EQ(m[1].subcode, qtmGetView);
  // The state block takes 11 bytes, the bookkeeping for one view 9 and its value 4, which makes
  // 24.
  EXPECT_EQ(table_.GetRecordBufferSize(), 11 + 9 + 4);
  EXPECT_EQ(field_.DataSize, 4);
  EXPECT_EQ(field_.FieldNo, 0);
  EXPECT_TRUE(table_.GetPasswordAccepted());
  EXPECT_TRUE(table_.IsLayoutComplete());
}

TEST_F(TableClientTest, APropertyGoesOutOnlyWhenItChanges) {
  Open({1, 2});
  table_.SetFilter("N > 1");
  table_.SetFilter("N > 1");
  table_.SetExclusive(false);  // its value already
  table_.SetActive(true);      // the same
  table_.SetDeletedRecords(true);
  table_.SetGUID(platform::TGUID{1, 2, 3, {4}});
  table_.SetGUID(platform::TGUID{1, 2, 3, {4}});
  // Seven setter calls lead to three requests: the repeated filter and GUID, the exclusive flag
  // and the active flag change nothing.
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmSetFilter, qtmSetDeletedRecords, qtmSetGUID}));
  const auto m = Methods();
  EXPECT_EQ(m[0].items[0], (std::pair<std::uint8_t, std::string>{qikString, "N > 1"}));
  EXPECT_EQ(m[2].Kinds(), std::vector<std::uint8_t>{qikGUID});

  // A new table name brings the views information and the view.
  ClearSeen();
  table_.SetTableName("U");
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmSetTableName, qtmGetView}));
}

TEST_F(TableClientTest, ALocalOnlyClientAsksTheServerOnceForItsDescription) {
  Serve();
  // Must come before SetClient, which would otherwise create an agent at once.
  table_.SetLocalOnly(true);
  table_.SetClient(&client_);
  table_.SetTableName("T");
  EXPECT_TRUE(table_.GetExists());
  EXPECT_EQ(table_.GetFileName(), "T.QDB");
  // Field names are compared without regard to case: "note" finds "NOTE", the second field.
  EXPECT_EQ(table_.IndexOfFields("note"), 1);
  EXPECT_EQ(table_.IndexOfFields("none"), -1);
  EXPECT_TRUE(table_.ReadFieldsInfo());  // the memo is a blob field
  EXPECT_EQ(table_.GetRecordCount(), 0);
  // The description has two fields, so 1 is the last valid index.
  TQXFieldInfo info;
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { table_.GetFieldsInfo(2, info); }), "Index out of bounds"));
  {
    // The block ends the lock before the next table name is queried; the server's thread needs
    // this mutex to answer.
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(agent_.propertyQueries, 1);
  }
  table_.SetTableName("U");
  table_.GetExists();
  // A query that fails describes nothing: not the table named before.
  table_.SetTableName("GONE");
  EXPECT_FALSE(table_.GetExists());
  EXPECT_EQ(table_.GetFileName(), "");
  EXPECT_EQ(table_.IndexOfFields("N"), -1);
  std::lock_guard<std::mutex> lock(mutex_);
  // One query for each of the three names. The failed one is remembered too: the three reads after
  // "GONE" cost one query between them.
  EXPECT_EQ(agent_.propertyQueries, 3);
  // Nothing else went out: no agent, no methods.
  for (const auto& r : seen_) EXPECT_NE(r.type, qnmObjectMethod);
  for (const auto& r : seen_) EXPECT_NE(r.type, qnmCreateAgent);
}

TEST_F(TableClientTest, TheRecordBufferHoldsEveryViewsSlot) {
  // Two stored fields of 4 and 10 bytes and a lookup of 8: 11 + 27 + 22 + 8.
  table_.SetLocalOnly(true);
  IntFieldClient a(1), b(2);
  LookupFieldClient lookup;
  lookup.Handle = 3;
  a.DataSize = 4;
  b.DataSize = 10;
  b.TQXBaseField::SetName("B");
  lookup.DataSize = 8;
  lookup.TQXBaseField::SetName("L");
  table_.AddView(qtmAddLongIntView, &a, "A", "");
  table_.AddView(qtmAddLongStringView, &b, "B", "");
  table_.AddLookupView(&lookup, &a, &b, "L", "");
  // Three views cost 3 * 9 = 27 bytes of bookkeeping, and the values take 4 + 10 + 8 = 22. The
  // last 8 bytes are the record number that follows a lookup's value.
  EXPECT_EQ(table_.GetRecordBufferSize(), 68);
  EXPECT_EQ(table_.GetState(), qdsInactive);
  EXPECT_TRUE(table_.GetBof() && table_.GetEof() && table_.GetEmpty());
  // The same client twice is refused by the list.
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { table_.AddView(qtmAddLongIntView, &a, "A", ""); }),
                         "Field duplicated: \"N\""));
  table_.AddLookupView(&lookup, nullptr, &b, "L", "");  // not all three: nothing
  EXPECT_EQ(table_.GetFieldCount(), 3);
}

TEST_F(TableClientTest, TheClientChecksErrorReachesTheCallerOnce) {
  TQXTableClient lone;  // no data client
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { lone.First(); }), "Undefined message client-manager"));
  // The guard is set: later operations do nothing, silently; a property
  // is only stored.
  EXPECT_EQ(test::ErrorOf([&] {
              lone.Next();
              lone.SetTableName("T");
            }),
            "<no error>");
  EXPECT_EQ(lone.GetTableName(), "T");
}

TEST_F(TableClientTest, ErrorsNameTheServerTheLocationAndTheTable) {
  Open({1});
  table_.SetIndexName("");
  const std::string text = test::ErrorOf([&] { table_.GotoKey(); });
  EXPECT_TRUE(test::Says(text, "No associated index")) << text;
  EXPECT_NE(text.find("\\\\127.0.0.1\\"), std::string::npos) << text;
  EXPECT_NE(text.find("T"), std::string::npos) << text;
  // The check comes before any request.
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{qtmSetIndexName});
}

TEST_F(TableClientTest, ARecordViewThatDoesNotFitIsRefusedAndTheBufferKept) {
  Open({5, 6});
  const std::vector<std::uint8_t> before(table_.RecordView().begin(), table_.RecordView().end());
  agent_.custom[qtmNext] = [this](ScriptedSession& s, const TSeenRequest& r) {
    std::vector<std::uint8_t> view = agent_.View(false);
    // The regular view is 16 bytes, so this one has 48, while the buffer holds 24.
    view.resize(view.size() + 32, 0xEE);  // longer than the buffer
    FakeTableAgent::SendView(s, r.target, view);
  };
  table_.Next();
  EXPECT_EQ(std::vector<std::uint8_t>(table_.RecordView().begin(), table_.RecordView().end()), before);
  EXPECT_EQ(Value(), 5);
  // A view that does not fit is dropped without an exception and without ending the session.
  EXPECT_TRUE(client_.Connected());

  // A view shorter than its own values is refused whole, position and all.
  agent_.custom[qtmNext] = [this](ScriptedSession& s, const TSeenRequest& r) {
    agent_.recNo = 2;
    std::vector<std::uint8_t> view = agent_.View(false);
    // Cuts the 4-byte value in half. The state block in front of it is intact and says record 2,
    // yet the client must stay on record 1.
    view.erase(view.end() - 2, view.end());
    FakeTableAgent::SendView(s, r.target, view);
  };
  table_.Next();
  EXPECT_EQ(table_.GetRecordNo(), 1);
  EXPECT_EQ(Value(), 5);
  // A reply without values leaves every cached value as it was.
  agent_.custom[qtmNext] = [this](ScriptedSession& s, const TSeenRequest& r) {
    std::vector<std::uint8_t> view = agent_.View(false);
    view.resize(TQXNWStateBlock::kSize);
    // Without clearing this bit, the view would promise values it does not carry and be refused
    // like the one before. The agent is still on record 2 from the last handler, so the client now
    // takes over that position while its value remains 5.
    view[10] &= static_cast<std::uint8_t>(~TQXNWStateBlock::kValuesFollow);
    FakeTableAgent::SendView(s, r.target, view);
  };
  table_.Next();
  EXPECT_EQ(table_.GetRecordNo(), 2);
  EXPECT_EQ(Value(), 5);
}

TEST_F(TableClientTest, AnEmptyValueLeavesTheCacheUnassignedAndFlaggedEmpty) {
  Open({5});
  EXPECT_FALSE(field_.EmptyFlag);
  agent_.custom[qtmRefresh] = [this](ScriptedSession& s, const TSeenRequest& r) {
    std::vector<std::uint8_t> view = agent_.View(false);
    // Index 11 is the flag byte right after the state block. The four bytes of the value 5 still
    // follow, but the flag makes the client ignore them.
    view[11] = 0x80;
    FakeTableAgent::SendView(s, r.target, view);
  };
  table_.Refresh();
  EXPECT_TRUE(field_.EmptyFlag);
  EXPECT_TRUE(field_.Value.IsEmpty());
}

TEST_F(TableClientTest, GetRecordCountNeedsBrowseState) {
  Open({1, 2, 3});
  EXPECT_EQ(table_.GetRecordCount(), 3);
  table_.Edit();
  EXPECT_EQ(table_.GetState(), qdsEdit);
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { table_.GetRecordCount(); }), "Table must be in browse mode"));
}

// ---------------------------------------------------------------------------
// Navigation and the client's own filter

TEST_F(TableClientTest, MoveByCountsOnlyAcceptedRecords) {
  Open({0, 1, 2, 3, 4, 5, 6, 7});
  EvenOnly();
  EXPECT_EQ(table_.MoveBy(3), 3);
  EXPECT_EQ(Value(), 6);
  // From value 0 the client steps over 1, 3 and 5 and counts 2, 4 and 6: six requests for a
  // distance of 3.
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>(6, qtmNext));
  EXPECT_FALSE(table_.GetEof());

  // Eof before the distance: back to the last accepted record, Eof set.
  ClearSeen();
  EXPECT_EQ(table_.MoveBy(1), 0);
  EXPECT_EQ(Value(), 6);
  EXPECT_TRUE(table_.GetEof());
  // The first Next lands on 7, which is rejected, and the second meets the end. The client then
  // returns to record 7, which holds 6. The agent clears Eof in that last reply, so the Eof the
  // caller sees is set by the client itself.
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmNext, qtmNext, qtmGotoRecordNo}));

  // Going back, 4, 2 and 0 are accepted before the start is reached, hence -3 and not -5.
  EXPECT_EQ(table_.MoveBy(-5), -3);
  EXPECT_EQ(Value(), 0);
  EXPECT_TRUE(table_.GetBof());
}

TEST_F(TableClientTest, TheFilterEventSkipsRejectedRecordsBothWays) {
  Open({1, 3, 4, 5});
  int scrolls = 0;
  table_.OnAfterScroll = [&] { ++scrolls; };
  EvenOnly();
  table_.First();
  EXPECT_EQ(Value(), 4);
  table_.Last();  // 5 rejected: backwards to 4
  EXPECT_EQ(Value(), 4);
  // One event for First and one for Last, although First had to step over 1 and 3 to reach 4.
  EXPECT_EQ(scrolls, 2);

  // Going to a rejected record ends on the one before, without the After
  // event and without an error reaching the caller.
  table_.GotoRecordNo(2);
  EXPECT_EQ(Value(), 4);
  EXPECT_EQ(table_.GetRecordNo(), 3);
  EXPECT_EQ(scrolls, 2);

  // The current record: nothing sent, only Bof and Eof cleared.
  ClearSeen();
  table_.GotoRecordNo(3);
  EXPECT_TRUE(Codes().empty());
  EXPECT_FALSE(table_.GetBof() || table_.GetEof());
}

TEST_F(TableClientTest, GotoNearestJudgesTheRecordItLandedOn) {
  Open({2, 3, 4});
  table_.SetFilteredRecords(true);
  std::vector<std::int32_t> judged;
  table_.OnFilteredRecords = [&](bool& accept) {
    judged.push_back(Value());
    accept = Value() % 2 == 0;
  };
  agent_.custom[qtmGotoNearest] = [this](ScriptedSession& s, const TSeenRequest& r) {
    agent_.recNo = 2;
    agent_.bof = agent_.eof = false;
    FakeTableAgent::SendView(s, r.target, agent_.View(false));
  };
  table_.GotoNearest();
  // The record that was current before the search, 2, is not judged. The landing record 3 is
  // rejected, and the client moves forward to 4.
  EXPECT_EQ(judged, (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(Value(), 4);
}

TEST_F(TableClientTest, WhenEveryRecordIsRejectedThePositionIsReset) {
  Open({1, 3, 5});
  table_.SetFilteredRecords(true);
  table_.OnFilteredRecords = [](bool& accept) { accept = false; };
  table_.First();
  // Both flags set with record number 0 is how an empty table looks as well. The field's value
  // becomes null here, unlike an empty value in a view, which leaves it unassigned.
  EXPECT_TRUE(table_.GetBof() && table_.GetEof());
  EXPECT_EQ(table_.GetRecordNo(), 0);
  EXPECT_TRUE(field_.Value.IsNull());
}

TEST_F(TableClientTest, WithoutAFilterEventNothingIsSkipped) {
  Open({1, 3, 5});
  table_.SetFilteredRecords(true);  // but no handler
  ClearSeen();
  table_.First();
  table_.Next();
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmFirst, qtmNext}));
  EXPECT_EQ(Value(), 3);
}

TEST_F(TableClientTest, KeysRangesAndBookmarksTravelAsTheirItems) {
  Open({1, 2});
  table_.SetKey();
  EXPECT_EQ(table_.GetState(), qdsSetKey);
  agent_.custom[qtmGotoKey] = [this](ScriptedSession& s, const TSeenRequest& r) {
    agent_.recNo = 2;
    // Travels as the boolean in front of the view and becomes the return value of GotoKey.
    const bool found = true;
    FakeTableAgent::SendView(s, r.target, agent_.View(false), &found);
  };
  EXPECT_TRUE(table_.GotoKey());
  EXPECT_EQ(Value(), 2);

  TQXNWBookmark mark{7, "BYN", {42, 3}};
  table_.GotoBookmark(mark);
  EXPECT_FALSE(table_.BookmarkValid(mark));  // the fake answers nothing: failure value
  table_.Locate({}, 0, 0, {});
  const auto m = Methods();
  // SetKey, GotoKey, GotoBookmark, BookmarkValid and Locate send one request each, so index 2 is
  // the bookmark and index 4 the Locate.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[2].subcode, qtmGotoBookmark);
  EXPECT_EQ(m[2].Kinds(), (std::vector<std::uint8_t>{qikInt64, qikString, qikInt64, qikSmallInt}));
  EXPECT_EQ(Int64Of(m[2].items[0].second), 7);
  EXPECT_EQ(m[2].items[1].second, "BYN");
  EXPECT_EQ(Int64Of(m[2].items[2].second), 42);
  EXPECT_EQ(SmallIntOf(m[2].items[3].second), 3);
  // An empty name list is a count of 0 and no names.
  EXPECT_EQ(m[4].subcode, qtmLocate);
  EXPECT_EQ(m[4].Kinds(), (std::vector<std::uint8_t>{qikSmallInt, qikSmallInt, qikLocateFlag, qikLocateOptions}));
}

// ---------------------------------------------------------------------------
// Editing

TEST_F(TableClientTest, ARefusedEditAppendPostOrDeleteReachesTheCaller) {
  Open({1, 2});
  bool afterPost = false, afterDelete = false, afterEdit = false, afterInsert = false;
  table_.OnAfterPost = [&] { afterPost = true; };
  table_.OnAfterDelete = [&] { afterDelete = true; };
  table_.OnAfterEdit = [&] { afterEdit = true; };
  table_.OnAfterInsert = [&] { afterInsert = true; };
  agent_.refused = {qtmEdit, qtmAppend};
  // The server's soft error reaches the caller as the server's text.
  EXPECT_EQ(test::ErrorOf([&] { table_.Edit(true); }), "refused");
  EXPECT_EQ(test::ErrorOf([&] { table_.Append(); }), "refused");
  // Replaces the list, so Edit is accepted again and the refusals now hit Post and Delete.
  agent_.refused = {qtmPost, qtmDelete};
  table_.Edit();
  EXPECT_EQ(test::ErrorOf([&] { table_.Post(); }), "refused");
  EXPECT_EQ(test::ErrorOf([&] { table_.Delete(); }), "refused");
  EXPECT_FALSE(afterPost || afterDelete || afterInsert);
  EXPECT_TRUE(afterEdit);  // the second edit only
  EXPECT_TRUE(table_.GetActive());
  // Other operations still catch the server's refusal.
  agent_.refused = {qtmRecall};
  EXPECT_NO_THROW(table_.Recall());
}

TEST_F(TableClientTest, ALockQuestionAnsweredWithCancelEndsTheEditWithAnError) {
  Open({1});
  auto& app = platform::Application::Instance();
  platform::ScriptedMessageBoxes boxes;
  app.SetMessageBoxHandler(&boxes);
  boxes.Answer(platform::IDCANCEL);
  // Starts as true so that the check below fails if the handler never gets to read a reply.
  bool answer = true;
  // The server's record lock collides: it asks whether to try again and,
  // told no, ends the request with an error (which ends the session).
  agent_.custom[qtmEdit] = [&](ScriptedSession& s, const TSeenRequest& r) {
    s.Send(kTableClientHandle, qnmConfirm, r.target,
           ScriptedSession::Lines({"File \"%s\" is locked by another user. Try to lock again?", "stock\\T.QD"}));
    // The client's answer is the next message on the connection. It is read here inside the
    // handler, not by the loop in Serve, so it is not recorded in seen_.
    if (!s.Read()) return;
    const TSeenRequest reply = s.Seen();
    answer = !reply.items.empty() && reply.items[0].second != std::string(1, '\0');
    s.Send(kTableClientHandle, qnmError, r.target, ScriptedSession::Lines({"TQXFile.Lock", "stock\\T.QD", "Network access!.."}));
  };
  bool afterEdit = false;
  table_.OnAfterEdit = [&] { afterEdit = true; };
  const std::string text = test::ErrorOf([&] { table_.Edit(true); });
  // The handler is a local object, so the application must let go of it before the test returns,
  // including an early return from the ASSERT below.
  app.SetMessageBoxHandler(nullptr);
  EXPECT_NE(text.find("Network access"), std::string::npos) << text;
  EXPECT_FALSE(answer);
  EXPECT_FALSE(afterEdit);
  EXPECT_FALSE(client_.Connected());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The server sends the text and its argument as separate lines; the client puts the second in
  // place of %s.
  EXPECT_EQ(boxes.Shown()[0].Text, "File \"stock\\T.QD\" is locked by another user. Try to lock again?");
}

TEST_F(TableClientTest, ARefusedBeforePostCancelsWithoutTheCancelEvents) {
  Open({1});
  std::vector<std::string> events;
  table_.OnBeforePost = [&](bool& allow) { allow = false; };
  table_.OnAfterPost = [&] { events.push_back("after post"); };
  table_.OnBeforeCancel = [&](bool&) { events.push_back("before cancel"); };
  table_.OnAfterCancel = [&] { events.push_back("after cancel"); };
  table_.Edit();
  table_.Post();
  // The client sends a cancel in place of the post, which ends the edit on the server too.
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmEdit, qtmCancel}));
  EXPECT_EQ(table_.GetState(), qdsBrowse);
  EXPECT_TRUE(events.empty());
}

TEST_F(TableClientTest, DeleteStaysOnAMarkedRecordOnlyWithDeletedRecords) {
  Open({2, 3, 4, 6});
  EvenOnly();
  table_.Next();  // 3 rejected: on 4
  ASSERT_EQ(Value(), 4);
  table_.GotoRecordNo(1);
  table_.Delete();  // the next record (3) is rejected: on to 4
  // Deleting 2 leaves {3, 4, 6} with the agent on record 1. The filter rejects 3, so the client
  // moves on to record 2.
  EXPECT_EQ(Value(), 4);

  table_.SetDeletedRecords(true);
  agent_.custom[qtmDelete] = [this](ScriptedSession& s, const TSeenRequest& r) {
    // 5 is odd on purpose: if the client applied its filter after this delete, it would leave the
    // record and end on 6.
    agent_.values[static_cast<std::size_t>(agent_.recNo - 1)] = 5;  // marked, still there
    FakeTableAgent::SendView(s, r.target, agent_.View(false));
  };
  table_.Delete();
  EXPECT_EQ(Value(), 5);
}

TEST_F(TableClientTest, CloseTableLeavesTheCachedValues) {
  Open({8});
  table_.CloseTable();
  EXPECT_FALSE(table_.GetActive());
  // The view of a closed table has record number 0 and no values after the state block, so nothing
  // overwrites the cached 8.
  EXPECT_EQ(table_.GetRecordNo(), 0);
  EXPECT_EQ(Value(), 8);
  // Open again: nothing when active, a request when not.
  ClearSeen();
  table_.OpenTable();
  table_.OpenTable();
  // Opening asks whether the table exists before the open request. The second call finds the table
  // active and sends neither.
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmGetExists, qtmOpenTable}));
}

TEST_F(TableClientTest, OpenTableOfAMissingTableRaisesBeforeAnyEvent) {
  agent_.custom[qtmGetExists] = [](ScriptedSession& s, const TSeenRequest& r) {
    s.Send(kTableClientHandle, qnmReply, r.target, [](TQXMessageAnalyser& a) { a.WriteBoolean(false); });
  };
  Serve();
  table_.SetClient(&client_);
  bool before = false;
  table_.OnBeforeOpen = [&] { before = true; };
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { table_.OpenTable(); }), "Table not exists"));
  EXPECT_FALSE(before);
}

TEST_F(TableClientTest, SetFieldAsStringSafeFindsTheViewFirst) {
  Open({1});
  int changes = 0;
  field_.OnChange = [&] { ++changes; };
  // The agent answers -1 for this field. The set request still goes out, but no field client
  // matches, so there is no change event.
  table_.SetFieldAsStringSafe(4, "x");  // no view has field 4
  EXPECT_EQ(changes, 0);
  table_.Edit();
  table_.SetFieldAsStringSafe(0, "12");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Value(), 1);  // the cache waits for the next record view
  EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{qtmViewByFieldIndex, qtmSetFieldAsStringSafe, qtmEdit,
                                                  qtmViewByFieldIndex, qtmSetFieldAsStringSafe}));
  // A read-only field refuses before anything is sent.
  field_.ReadOnly = true;
  ClearSeen();
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { table_.SetFieldAsStringSafe(0, "3"); }),
                         "Cannot modify a read-only field"));
  // The lookup still goes out, because the client has to know which field is meant before it can
  // check ReadOnly. The set request is held back.
  EXPECT_EQ(Codes(), std::vector<std::uint16_t>{qtmViewByFieldIndex});
}

TEST_F(TableClientTest, AFailedExchangeAnswersTheFailureValue) {
  Open({1});
  agent_.refused = {qtmGetFieldAsVariant, qtmStartTransaction, qtmIndexOfFields, qtmGetRecordCount};
  TVariant v = TVariant::Integer(4);
  table_.GetFieldAsVariant(0, v);
  // The 4 from before the call is overwritten, so a caller cannot take an old value for the
  // answer.
  EXPECT_TRUE(v.IsNull());
  EXPECT_FALSE(table_.StartTransaction(false));
  EXPECT_EQ(table_.IndexOfFields("N"), -1);
  EXPECT_EQ(table_.GetRecordCount(), 0);
  // A soft error costs the result of one call; the connection and the open table survive all four
  // refusals.
  EXPECT_TRUE(table_.GetActive());
  // An error that ends the connection ends the table's activity too.
  agent_.failed = {qtmRefresh};
  table_.Refresh();
  EXPECT_FALSE(client_.Connected());
  EXPECT_FALSE(table_.GetActive());
}

// ---------------------------------------------------------------------------
// Links, masters and views

TEST_F(TableClientTest, LinksAndMastersNeedTheOtherTablesAgent) {
  Open({1});
  TQXTableClient other;
  // Without an agent: false or -1, and the handle errors for the rest.
  EXPECT_FALSE(table_.AddMaster(&other, "I", "A", "B"));
  EXPECT_EQ(table_.MasterIndex(&other), -1);
  EXPECT_TRUE(test::Says(test::ErrorOf([&] { table_.DeleteLink(&other); }), "Undefined object handle"));
  EXPECT_TRUE(Codes().empty());

  other.SetClient(&client_);
  // The second table agent on this connection, so it gets the other handle. Its requests and those
  // of table_ arrive at the same fake agent.
  ASSERT_EQ(other.Handle, kOtherAgent);
  EXPECT_TRUE(table_.AddMaster(&other, "I", "A", "B"));
  // The client records the link on the master's side alone: other lists table_ as a detail, while
  // the masters of table_ stay empty.
  EXPECT_EQ(other.GetDetails().IndexOf(&table_), 0);
  EXPECT_TRUE(table_.GetMasters().IsEmpty());
  agent_.custom[qtmGetLinkValues] = [](ScriptedSession& s, const TSeenRequest& r) {
    s.Send(kTableClientHandle, qnmReply, r.target, [](TQXMessageAnalyser& a) {
      const TQXValues values = {TVariant::Integer(5), TVariant::String("x")};
      a.Manager().WriteItems([&] { WriteCountedValues(a.Manager(), values); });
    });
  };
  TQXLinkValues values;
  table_.GetLinkValues(&other, {2, 0, 1}, values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].ToString(), "x");
  const auto m = Methods();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Kinds(), (std::vector<std::uint8_t>{qikInteger, qikString, qikString, qikString}));
  EXPECT_EQ(m[1].Kinds(),
            (std::vector<std::uint8_t>{qikInteger, qikSmallInt, qikSmallInt, qikSmallInt, qikSmallInt}));
  EXPECT_EQ(SmallIntOf(m[1].items[1].second), 3);
  EXPECT_EQ(SmallIntOf(m[1].items[2].second), 2);
}

TEST_F(TableClientTest, DeletingTheLastViewLeavesOnlyTheStateBlock) {
  Open({1});
  agent_.custom[qtmDeleteView] = [this](ScriptedSession& s, const TSeenRequest& r) {
    std::vector<std::uint8_t> view = agent_.View(false);
    // Leaves the state block alone, with HasViews off and LayoutFollows on. A layout without
    // entries tells the client to drop the one it has.
    view.resize(TQXNWStateBlock::kSize);
    view[9] &= static_cast<std::uint8_t>(~TQXNWStateBlock::kHasViews);
    view[10] |= TQXNWStateBlock::kLayoutFollows;
    FakeTableAgent::SendView(s, r.target, view);
  };
  auto* extra = new IntFieldClient(22);
  // DeleteView frees the client it is given, so it must get one made with new. field_ is a member
  // of the fixture and is taken off the list first. Changing the list directly sends no request.
  table_.GetViews().Remove(&field_);
  table_.GetViews().Add(extra);
  table_.DeleteView(extra);  // frees it
  EXPECT_EQ(table_.GetRecordBufferSize(), 11);
  EXPECT_TRUE(table_.GetLayout().empty());
  EXPECT_EQ(table_.GetFieldCount(), 0);
  const auto m = Methods();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Kinds(), std::vector<std::uint8_t>{qikInteger});
  // The view is named by its handle, sent as four bytes with the low byte first.
  EXPECT_EQ(GetLE32(reinterpret_cast<const std::uint8_t*>(m[0].items[0].second.data())), 22u);
}

}  // namespace
}  // namespace qx
