// The remote database client against its agent in the data server program
// (a second process on 127.0.0.1): settings and definitions sent, tables
// created all at once or one request per table, restructured in place, the
// agent's own codes, the location aliases and the data folder that confine
// every name a client sends, and a client that talks to no server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "data_server_process.h"
#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/database_agent.h"
#include "network/database_client.h"
#include "network/protocol.h"
#include "network/table_defs_items.h"
#include "scratch_dir.h"
#include "scripted_server.h"

namespace qx {
namespace {

using test::ErrorOf;
using test::Says;
namespace fs = std::filesystem;

platform::TGUID Guid(std::uint32_t d1) {
  platform::TGUID g;
  g.D1 = d1;
  g.D4[0] = 0xA5;
  return g;
}

// The application's kind of schema: a price table with an AutoInc key and
// two tags, a settings table, and a basket.
void DefineSchema(TQXDataBase& db) {
  TQXTableDef* prices = db.AddTableDefWithGUID("T000", Guid(1));
  prices->Fields.Add("ID", qftAutoInc32, 0, false, false, 0);
  prices->Fields.Add("PRC_ID", qftLongInt, 0, true, false, 0);
  prices->Fields.Add("INDEKS", qftLongString, 20, true, true, 0);
  prices->Fields.Add("PRICE", qftCurrency, 0, false, false, 2);
  prices->Indexes.AddIndex("ID_PRC", "PRC_ID", 1, {}, 0, 0);
  prices->Indexes.AddIndex("INDEKS", "INDEKS", 0x06, StrToCharSet(" -."), 1, 2);
  TQXTableDef* settings = db.AddTableDefWithPassword("SETTINGS", "local", Guid(2));
  settings->Fields.Add("USER", qftLongString, 16, true, false, 0);
  settings->Fields.Add("PASS", qftLongString, 16, true, false, 0);
  TQXTableDef* basket = db.AddTableDefWithGUID("BASKET", Guid(3));
  basket->Fields.Add("LINE", qftAutoInc32, 0, false, true, 0);
  basket->Fields.Add("QTY", qftInt64, 0, false, false, 0);
  basket->Indexes.AddIndex("BY_QTY", "QTY", 0, {}, 0, 0);
}

class DataBaseClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder_ / "orders");
    test::ServerOptions options;
    options.extra = "data_folder = " + folder_.Path() + "\nalias = ORDERS=" + Orders() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
    client_.Connect();
  }
  void TearDown() override {
    db_.reset();
    client_.Disconnect();
    // Table passwords never reach the server's log.
    EXPECT_EQ(server_->Log().find("local"), std::string::npos);
  }

  std::string Orders() const { return folder_ / "orders"; }
  bool Exists(const std::string& file) const { return fs::exists(Orders() + "/" + file); }

  // A new session. The remote database goes first: the agent handle it
  // holds belongs to the session that ended.
  void Reconnect() {
    db_.reset();
    client_.Connect();
  }

  // A remote database on the connected client, located by the alias.
  TQXDataBaseClient& Remote() {
    db_ = std::make_unique<TQXDataBaseClient>();
    db_->SetClient(&client_);
    db_->SetLocation("ORDERS");
    db_->SetCodePage(qcpWindows1251);
    return *db_;
  }

  // Raw requests for the codes the client never sends.
  void Request(std::uint16_t code, const std::function<void(TQXMessageAnalyser&)>& items = nullptr) {
    ASSERT_TRUE(client_.BeginRequest("Test", qnmObjectMethod, code));
    if (items) items(client_.Analyser());
    client_.Transact(db_.get(), "Test", false);
  }

  test::ScratchDir folder_;
  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
  std::unique_ptr<TQXDataBaseClient> db_;
};

TEST_F(DataBaseClientTest, StepwiseCreationMakesOneTableBetweenEachPairOfEvents) {
  TQXDataBaseClient& db = Remote();
  EXPECT_GE(db.Handle, 0);
  DefineSchema(db);
  const char* files[] = {"T000.QS", "SETTINGS.QS", "BASKET.QS"};
  std::vector<int> events;
  db.OnBeforeCreateTable = [&](int i) {
    events.push_back(i);
    EXPECT_FALSE(Exists(files[i])) << i;
  };
  db.OnAfterCreateTable = [&](int i) {
    events.push_back(10 + i);
    EXPECT_TRUE(Exists(files[i])) << i;
  };
  db.CreateDatabase(false);
  EXPECT_EQ(events, (std::vector<int>{0, 10, 1, 11, 2, 12}));
  EXPECT_TRUE(Exists("T000ID_PRC.QI"));
  EXPECT_TRUE(Exists("BASKETBY_QTY.QI"));

  // The tables are what the definitions say, read here with the local
  // engine: nothing differs, and the password is the definition's.
  TQXDataBase local;
  local.SetLocation(Orders());
  local.SetCodePage(qcpWindows1251);
  DefineSchema(local);
  local.ReadInfo();
  for (int t = 0; t < local.GetTableDefsCount(); ++t) {
    TQXTableDef& def = *local.GetTableDef(t);
    EXPECT_FALSE(def.IsChanged()) << def.TableName;
    for (auto& f : def.Fields.Items) {
      EXPECT_TRUE(f->Exists()) << f->Name;
      EXPECT_FALSE(f->IsChanged()) << f->Name;
    }
    for (auto& x : def.Indexes.Items) {
      EXPECT_TRUE(x->Exists()) << x->TagName;
      EXPECT_FALSE(x->IsChanged()) << x->TagName;
    }
  }
  TQXDataBase wrong;
  wrong.SetLocation(Orders());
  wrong.AddTableDefWithPassword("SETTINGS", "other", Guid(2));
  EXPECT_NE(ErrorOf([&] { wrong.ReadInfo(); }).find("Password incorrect! Access denied"), std::string::npos);

  // A restructure in one request: a wider text and a changed tag.
  db.OnBeforeCreateTable = nullptr;
  db.OnAfterCreateTable = nullptr;
  db.GetTableDef(0)->Fields.GetItem(2)->Size = 40;
  db.GetTableDef(0)->Indexes.GetItem(0)->Expression = "PRC_ID; PRICE";
  db.CreateDatabase(true);
  local.ReadInfo();
  TQXFieldInfo info;
  local.GetTableDef(0)->DataSet->GetFieldInfo(2, info);
  EXPECT_EQ(info.CharCount, 40);
  TQXIndexInfo tag;
  local.GetTableDef(0)->DataSet->GetQXIndexesInfo(1, tag);
  EXPECT_EQ(tag.Expression, "PRC_ID; PRICE");
  EXPECT_TRUE(client_.Connected());
}

TEST_F(DataBaseClientTest, TheCreateRequestsFailureIsDroppedButATablesFailureIsRaised) {
  // A tag on a field the table lacks: the server reports an error (and
  // ends the session, as after every error message).
  auto define = [](TQXDataBase& db) {
    TQXTableDef* t = db.AddTableDef("BROKEN");
    t->Fields.Add("N", qftLongInt, 0, false, false, 0);
    t->Indexes.AddIndex("BAD", "NOPE", 0, {}, 0, 0);
  };
  TQXDataBaseClient& db = Remote();
  define(db);
  db.CreateDatabase(false);
  EXPECT_FALSE(client_.Connected());
  // The table was made and closed again; the tag was not.
  EXPECT_TRUE(Exists("BROKEN.QS"));
  EXPECT_FALSE(Exists("BROKENBAD.QI"));

  Reconnect();
  TQXDataBaseClient& again = Remote();
  define(again);
  int after = 0;
  again.OnAfterCreateTable = [&](int) { ++after; };
  const std::string error = ErrorOf([&] { again.CreateDatabase(false); });
  EXPECT_NE(error.find("NOPE"), std::string::npos) << error;
  EXPECT_EQ(after, 0);
}

TEST_F(DataBaseClientTest, LocationsAndFileNamesStayInsideTheDataFolder) {
  TQXDataBaseClient& db = Remote();
  // A folder under the data folder, by a relative name.
  fs::create_directory(folder_ / "sub");
  db.SetLocation("sub");
  EXPECT_EQ(db.Location, "sub");
  db.AddTableDef("INSIDE")->Fields.Add("N", qftLongInt, 0, false, false, 0);
  db.CreateDatabase(false);
  EXPECT_TRUE(fs::exists(folder_ / "sub/INSIDE.QS"));

  const std::string outside = fs::path(folder_.Path()).parent_path().string();
  // A sibling of the scratch folder no one else can have made.
  const std::string sibling = fs::path(folder_.Path()).filename().string() + "-outside";
  struct Case {
    const char* what;
    std::function<void(TQXDataBaseClient&)> act;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a parent folder", [&](TQXDataBaseClient& d) { d.SetLocation("..\\" + sibling); }, "is outside the data folder"},
      {"an absolute folder", [&](TQXDataBaseClient& d) { d.SetLocation(outside); }, "is outside the data folder"},
      {"a table definition's folder",
       [&](TQXDataBaseClient& d) {
         d.AddTableDefEx(outside, "ESCAPE", "", qcpDefault, {})->Fields.Add("N", qftLongInt, 0, false, false, 0);
         d.CreateDatabase(false);
       },
       "is outside the data folder"},
      {"a table name with a path",
       [](TQXDataBaseClient& d) {
         d.AddTableDef("../ESCAPE")->Fields.Add("N", qftLongInt, 0, false, false, 0);
         d.CreateDatabase(false);
       },
       "is not a file name"},
      {"an index file with a path",
       [](TQXDataBaseClient& d) {
         TQXTableDef* t = d.AddTableDef("TAGGED");
         t->Fields.Add("N", qftLongInt, 0, false, false, 0);
         t->Indexes.Add("..\\ESCAPE", "N", "N", 0, {}, 0, 0);
         d.CreateDatabase(false);
       },
       "is not a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reconnect();
    TQXDataBaseClient& d = Remote();
    const std::string before = d.Location;
    const std::string error = ErrorOf([&] { c.act(d); });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A setting the server refused is not applied here.
    EXPECT_EQ(d.Location, before);
  }
  EXPECT_FALSE(fs::exists(outside + "/ESCAPE.QS"));
  EXPECT_FALSE(fs::exists(outside + "/" + sibling));
  EXPECT_FALSE(fs::exists(fs::path(folder_.Path()) / "../ESCAPE.QS"));
  EXPECT_FALSE(Exists("TAGGED.QS"));
}

TEST_F(DataBaseClientTest, TheAgentAnswersItsOwnCodes) {
  TQXDataBaseClient& db = Remote();
  DefineSchema(db);
  ASSERT_TRUE(db.SendDefs());

  // The definitions come back as they were sent, locations as the server
  // resolved them.
  Request(qdmGetDefs);
  TQXDataBase back;
  ReadTableDefs(client_.Analyser(), back, [](const std::string& l) { return l; }, [](const std::string&) {});
  ASSERT_EQ(back.GetTableDefsCount(), 3);
  for (int t = 0; t < 3; ++t) {
    const TQXTableDef& a = *db.GetTableDef(t);
    const TQXTableDef& b = *back.GetTableDef(t);
    EXPECT_EQ(b.Location, Orders());
    EXPECT_EQ(b.TableName, a.TableName);
    EXPECT_EQ(b.Password, a.Password);
    EXPECT_EQ(b.CodePage, a.CodePage);
    EXPECT_EQ(b.GUID, a.GUID);
    ASSERT_EQ(b.Fields.GetCount(), a.Fields.GetCount());
    for (int f = 0; f < a.Fields.GetCount(); ++f) {
      const TQXFieldDef& x = *a.Fields.GetItem(f);
      const TQXFieldDef& y = *b.Fields.GetItem(f);
      EXPECT_EQ(std::tie(y.Name, y.FieldType, y.Size, y.Coded, y.Required, y.Param),
                std::tie(x.Name, x.FieldType, x.Size, x.Coded, x.Required, x.Param));
    }
    ASSERT_EQ(b.Indexes.GetCount(), a.Indexes.GetCount());
    for (int i = 0; i < a.Indexes.GetCount(); ++i) {
      const TQXIndexDef& x = *a.Indexes.GetItem(i);
      const TQXIndexDef& y = *b.Indexes.GetItem(i);
      EXPECT_EQ(std::tie(y.FileName, y.TagName, y.Expression, y.Options, y.StripSet, y.BlockKind, y.BuildMode),
                std::tie(x.FileName, x.TagName, x.Expression, x.Options, x.StripSet, x.BlockKind, x.BuildMode));
    }
  }

  // A stepwise creation driven by hand: steps beyond the last do nothing.
  Request(qdmCreateNextTable);
  EXPECT_FALSE(Exists("T000.QS"));
  Request(qdmBeginCreateTables, [](TQXMessageAnalyser& a) { a.WriteBoolean(false); });
  for (int step = 0; step < 4; ++step) Request(qdmCreateNextTable);
  EXPECT_TRUE(Exists("BASKET.QS"));

  // The table names of the folder, here and at another location.
  auto names = [&] {
    std::vector<std::string> list(static_cast<size_t>(client_.Analyser().ReadSmallInt()));
    for (auto& name : list) name = client_.Analyser().ReadString();
    std::sort(list.begin(), list.end());
    return list;
  };
  Request(qdmGetTableNames);
  EXPECT_EQ(names(), (std::vector<std::string>{"BASKET", "SETTINGS", "T000"}));
  fs::create_directory(folder_ / "empty");
  Request(qdmGetTableNamesAt, [](TQXMessageAnalyser& a) { a.WriteAnsiString("empty"); });
  EXPECT_TRUE(names().empty());

  Request(qdmSetGUID, [](TQXMessageAnalyser& a) { a.WriteGUID(Guid(9)); });
  EXPECT_TRUE(client_.Connected());

  // The stored password is checked when the agent reads the tables.
  Request(qdmSetLocation, [](TQXMessageAnalyser& a) { a.WriteAnsiString("ORDERS"); });
  Request(qdmSetPassword, [](TQXMessageAnalyser& a) { a.WriteAnsiString("not the one"); });
  EXPECT_NE(ErrorOf([&] { Request(qdmReadInfo); }).find("Password incorrect! Access denied"), std::string::npos);

  // Codes outside the table.
  for (std::uint16_t code : {std::uint16_t{100}, std::uint16_t{116}}) {
    Reconnect();
    Remote();
    EXPECT_TRUE(Says(ErrorOf([&] { Request(code); }), kUndefinedObjectMessage)) << code;
  }
}

TEST_F(DataBaseClientTest, SettingsGoOutOnlyWhenTheyChangeAndLocalOnlySendsNothing) {
  TQXDataBaseClient& db = Remote();
  const std::int64_t sent = client_.Socket().BytesSent;
  db.SetLocation("ORDERS");
  db.SetCodePage(qcpWindows1251);
  db.SetPassword("");
  db.SetFlushing(false);
  EXPECT_EQ(client_.Socket().BytesSent, sent);
  db.SetReadOnly(true);
  EXPECT_GT(client_.Socket().BytesSent, sent);
  EXPECT_TRUE(db.ReadOnly);

  TQXDataBaseClient local;
  local.LocalOnly = true;
  local.SetClient(&client_);
  EXPECT_EQ(local.Handle, -1);
  const std::int64_t before = client_.Socket().BytesSent;
  local.SetLocation("ORDERS");
  local.SetPassword("pw");
  DefineSchema(local);
  local.CreateDatabase(false);
  local.Clear();
  EXPECT_EQ(local.Location, "ORDERS");
  EXPECT_EQ(local.Password, "pw");
  EXPECT_EQ(local.GetTableDefsCount(), 0);
  EXPECT_EQ(client_.Socket().BytesSent, before);
  EXPECT_FALSE(Exists("T000.QS"));

  // Without a data client the first request raises with the location
  // line; later ones answer false and change nothing.
  TQXDataBaseClient lone;
  const std::string error = ErrorOf([&] { lone.SetPassword("x"); });
  EXPECT_TRUE(Says(error, kUndefinedMessageClientManager)) << error;
  EXPECT_EQ(lone.Password, "");
  EXPECT_FALSE(lone.SendDefs());
  lone.SetPassword("x");
  EXPECT_EQ(lone.Password, "");
}

TEST_F(DataBaseClientTest, AClientFreesItsAgentAndAssignSendsTheDefinitions) {
  auto first = std::make_unique<TQXDataBaseClient>();
  first->SetClient(&client_);
  const std::int32_t handle = first->Handle;
  ASSERT_GE(handle, 0);
  first->SetClient(&client_);  // the same client: nothing
  EXPECT_EQ(first->Handle, handle);
  first.reset();
  TQXDataBaseClient& db = Remote();
  EXPECT_EQ(db.Handle, handle);  // the freed slot is taken again

  TQXDataBase source;
  source.SetLocation("ORDERS");
  DefineSchema(source);
  db.Assign(&source);
  Request(qdmGetDefs);
  EXPECT_EQ(client_.Analyser().ReadSmallInt(), 3);

  // Definitions sent with none empty the agent's list.
  db.TQXDataBase::Clear();
  ASSERT_TRUE(db.SendDefs());
  Request(qdmGetDefs);
  EXPECT_EQ(client_.Analyser().ReadSmallInt(), 0);
}

// A stepwise creation keeps its bounds when the definitions are replaced:
// a position the new list lacks is refused, never read.
TEST_F(DataBaseClientTest, AStepwiseCreationOverAShorterListIsRefusedPastItsEnd) {
  TQXDataBaseClient& db = Remote();
  DefineSchema(db);
  ASSERT_TRUE(db.SendDefs());
  Request(qdmBeginCreateTables, [](TQXMessageAnalyser& a) { a.WriteBoolean(false); });
  db.TQXDataBase::Clear();
  db.AddTableDef("ONLY")->Fields.Add("N", qftLongInt, 0, false, false, 0);
  ASSERT_TRUE(db.SendDefs());
  Request(qdmCreateNextTable);
  EXPECT_TRUE(Exists("ONLY.QS"));
  const std::string error = ErrorOf([&] { Request(qdmCreateNextTable); });
  EXPECT_TRUE(Says(error, kIndexOutOfBounds)) << error;
  EXPECT_NE(error.find(Orders()), std::string::npos) << error;
}

// Agent handles are numbered per session: an object whose agent belonged to
// a session that ended must not reach the agent that has its number now.
TEST_F(DataBaseClientTest, AHandleFromAnEndedSessionIsNeverSent) {
  auto stale = std::make_unique<TQXDataBaseClient>();
  stale->SetClient(&client_);
  client_.Disconnect();
  client_.Connect();
  TQXDataBaseClient& db = Remote();
  ASSERT_EQ(db.Handle, stale->Handle);
  DefineSchema(db);
  ASSERT_TRUE(db.SendDefs());

  EXPECT_TRUE(Says(ErrorOf([&] { stale->SetPassword("x"); }), kUndefinedObjectHandle));
  EXPECT_EQ(stale->Handle, -1);
  stale.reset();
  EXPECT_TRUE(client_.Connected());
  Request(qdmGetDefs);
  EXPECT_EQ(client_.Analyser().ReadSmallInt(), 3);
}

using test::TSeenRequest;

class DataBaseClientWireTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kClientHandle = 3;
  static constexpr std::int32_t kAgent = 6;

  // Answers every request with an empty reply, the subcode refused with an
  // error message; logs what arrived.
  std::unique_ptr<test::ScriptedServer> Serve(std::uint16_t refused = 0) {
    auto server = std::make_unique<test::ScriptedServer>([this, refused](test::ScriptedSession& s) {
      if (!s.Login(kClientHandle)) return;
      while (s.Read()) {
        const TSeenRequest r = s.Seen();
        Log(r.type == qnmCreateAgent ? "agent" : r.type == qnmDisconnect ? "logout" : std::to_string(r.subcode));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(r);
        }
        if (r.type == qnmObjectMethod && r.subcode == refused) {
          s.Send(kClientHandle, qnmError, kAgent, test::ScriptedSession::Lines({"refused!.."}));
          return;
        }
        const std::int32_t target = r.target;
        if (r.type == qnmDisconnect) {
          s.Send(-1, qnmReply, target);
          return;
        }
        s.Send(kClientHandle, qnmReply,
               r.type == qnmCreateAgent ? kAgent : r.type == qnmFreeAgent ? -1 : target);
      }
    });
    client_.SetServerName("127.0.0.1");
    client_.SetServerPort(server->Port());
    client_.SetTimeOut(20000);
    client_.TerminateOnError = false;
    client_.Connect();
    db_.SetClient(&client_);
    db_.CreateAgent();
    return server;
  }
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
  }
  // The requests of the database's methods, in order.
  std::vector<TSeenRequest> Methods() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TSeenRequest> out;
    for (const auto& r : seen_)
      if (r.type == qnmObjectMethod) out.push_back(r);
    return out;
  }

  std::mutex mutex_;
  std::vector<TSeenRequest> seen_;
  std::vector<std::string> log_;
  TQXClient client_;
  TQXDataBaseClient db_;
};

TEST_F(DataBaseClientWireTest, TheDefinitionsFollowTheFiveSettingsItemByItem) {
  auto server = Serve();
  EXPECT_EQ(db_.Handle, kAgent);
  TQXTableDef* t = db_.AddTableDefEx("DATA", "T1", "pw", qcpWindows1251, Guid(4));
  t->Fields.Add("A", qftLongString, 12, true, false, 7);
  t->Fields.Add("B", qftAutoInc32, 0, false, false, 0);
  ASSERT_TRUE(db_.SendDefs());
  client_.Disconnect();
  server->Join();

  const std::vector<TSeenRequest> methods = Methods();
  ASSERT_EQ(methods.size(), 1u);
  const TSeenRequest& r = methods[0];
  EXPECT_EQ(r.subcode, 109);
  const std::vector<std::uint8_t> kinds = {
      qikBoolean, qikBoolean, qikString, qikString, qikCodePage,                   // the settings
      qikSmallInt,                                                                 // one table
      qikString, qikString, qikString, qikCodePage, qikGUID,                       // its five items
      qikSmallInt,                                                                 // two fields
      qikString, qikFieldType, qikWord, qikBoolean, qikBoolean, qikWord,           // A
      qikString, qikFieldType, qikWord, qikBoolean, qikBoolean, qikWord,           // B
      qikSmallInt};                                                                // no index
  EXPECT_EQ(r.Kinds(), kinds);
  ASSERT_EQ(r.items.size(), kinds.size());
  auto smallInt = [&](size_t i) { return GetLE16(reinterpret_cast<const std::uint8_t*>(r.items[i].second.data())); };
  EXPECT_EQ(smallInt(5), 1);
  EXPECT_EQ(smallInt(11), 2);
  EXPECT_EQ(smallInt(24), 0);
  EXPECT_EQ(r.items[7].second, "T1");
  EXPECT_EQ(r.items[8].second, "pw");
  EXPECT_EQ(r.items[10].second.size(), 16u);
  EXPECT_EQ(r.items[13].second, std::string(1, static_cast<char>(qftLongString)));
  EXPECT_EQ(r.items[14].second, std::string("\x0C\x00", 2));
  EXPECT_EQ(r.items[17].second, std::string("\x07\x00", 2));
  // The AutoInc field travels as required.
  EXPECT_EQ(r.items[22].second, std::string(1, '\x01'));
}

TEST_F(DataBaseClientWireTest, WithATableEventEachTableIsARequestBetweenTheEvents) {
  auto server = Serve();
  for (const char* name : {"A", "B", "C"}) db_.AddTableDef(name);
  db_.OnAfterCreateTable = [&](int i) { Log("after " + std::to_string(i)); };
  db_.CreateDatabase(true);
  client_.Disconnect();
  server->Join();
  EXPECT_EQ(log_, (std::vector<std::string>{"agent", "109", "112", "113", "after 0", "113", "after 1", "113",
                                           "after 2", "logout"}));
  const std::vector<TSeenRequest> methods = Methods();
  ASSERT_EQ(methods.size(), 5u);
  EXPECT_EQ(methods[1].Kinds(), std::vector<std::uint8_t>{qikBoolean});
  EXPECT_EQ(methods[1].items[0].second, std::string(1, '\x01'));
  EXPECT_TRUE(methods[2].items.empty());
}

TEST_F(DataBaseClientWireTest, AFailedCreateRequestIsDroppedAndNothingFollows) {
  auto server = Serve(qdmCreateDatabase);
  db_.AddTableDef("A");
  db_.CreateDatabase(false);
  EXPECT_FALSE(client_.Connected());
  server->Join();
  EXPECT_EQ(log_, (std::vector<std::string>{"agent", "109", "107"}));

  // With events the failed start request ends the work before any table.
  auto again = Serve(qdmBeginCreateTables);
  int events = 0;
  db_.OnBeforeCreateTable = [&](int) { ++events; };
  db_.CreateDatabase(false);
  again->Join();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(log_.back(), "112");
}

}  // namespace
}  // namespace qx
