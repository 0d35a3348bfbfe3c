// The table agent in the data server program (a second process on
// 127.0.0.1), driven by raw requests as a remote table sends them: the
// reply layouts checked byte for byte against what the protocol fixes, the
// property query of a table no agent serves, the errors that end a request
// and the advanced mode that shows them to the client instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data_server_process.h"
#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "net_test_support.h"
#include "network/method_codes.h"
#include "network/protocol.h"
#include "network/table_reply.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"
#include "test_paths.h"

namespace qx {
namespace {

using platform::TVariant;
using test::Block;
using test::ErrorOf;
using test::Says;
namespace fs = std::filesystem;

class TableAgentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder_ / "stock");
    {
      // STOCK: CODE (AutoInc32), QTY (LongInt); two rows.
      TQXDataSet ds;
      std::string dir = folder_ / "stock";
      ds.SetLocation(dir);
      ds.SetTableName("STOCK");
      ds.CreateTable(qcpWindows1251, "STOCK", dir);
      ds.AddField("CODE", qftAutoInc32, 0, false, false, 0);
      ds.AddField("QTY", qftLongInt, 0, false, false, 0);
      ds.SetExclusive(true);
      ds.OpenTable();
      ds.AddIndex("STOCKQ", "BY_QTY", "QTY", 0, {}, 0, 0);
      for (int q : {7, 3}) {
        ds.Append();
        ds.SetFieldAsVariant(1, TVariant::Int64(q));
        ds.Post();
      }
      ds.CloseTable(true);
    }
    test::ServerOptions options;
    options.extra = "data_folder = " + folder_.Path() + "\nalias = STOCKDIR=" + (folder_ / "stock") +
                    "\nlibrary = " + QX_TEST_PROCEDURES + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
    client_.Connect();
    client_.CreateAgent(agent_, "TQXTableAgent");
    ASSERT_GE(agent_.Handle, 0);
  }
  void TearDown() override { client_.Disconnect(); }

  TQXMessageAnalyser& A() { return client_.Analyser(); }
  void Request(std::uint16_t code, const std::function<void(TQXMessageManager&)>& items = nullptr) {
    ASSERT_TRUE(client_.BeginRequest("Test", qnmObjectMethod, code));
    if (items) items(A().Manager());
    client_.Transact(&agent_, "Test", false);
  }
  static std::function<void(TQXMessageManager&)> Text(const std::string& s) {
    return [s](TQXMessageManager& m) {
      m.RegisterAnsiString(s);
      m.WriteAnsiString(s);
    };
  }
  static std::function<void(TQXMessageManager&)> Flag(bool v) {
    return [v](TQXMessageManager& m) {
      m.RegisterBoolean(v);
      m.WriteBoolean(v);
    };
  }
  // A view of a field agent of the session: its handle, name, no alias.
  void AddView(std::uint16_t method, const TQXObject& field, const std::string& name) {
    Request(method, [&](TQXMessageManager& mm) {
      mm.RegisterInteger(field.Handle);
      mm.RegisterAnsiString(name);
      mm.RegisterAnsiString("");
      mm.WriteInteger(field.Handle);
      mm.WriteAnsiString(name);
      mm.WriteAnsiString("");
    });
  }
  std::vector<std::uint8_t> View() {
    std::string bytes = A().Manager().ReadBytes(ItemKinds({qikView}));
    return {bytes.begin(), bytes.end()};
  }

  test::ScratchDir folder_;
  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
  TQXObject agent_;
};

TEST_F(TableAgentServerTest, RepliesHaveTheLayoutsTheClientReads) {
  // Initialize: location (an alias), name, password, GUID, twelve flags,
  // code page, alias, filter, locate key, index name, device, caching,
  // advanced mode. The views information: loaded, no views, nothing more.
  ASSERT_TRUE(client_.BeginRequest("Test", qnmObjectMethod, qtmInitialize));
  TQXMessageManager& m = A().Manager();
  const std::vector<std::string> first = {"STOCKDIR", "STOCK", ""};
  const std::vector<std::string> later = {"", "", "", "BY_QTY"};
  for (const auto& s : first) m.RegisterAnsiString(s);
  m.RegisterGUID({});
  for (int i = 0; i < 12; ++i) m.RegisterBoolean(false);
  m.RegisterCodePage(qcpWindows1251);
  for (const auto& s : later) m.RegisterAnsiString(s);
  m.RegisterDeviceType(0);
  m.RegisterBoolean(false);
  m.RegisterBoolean(false);
  for (const auto& s : first) m.WriteAnsiString(s);
  m.WriteGUID({});
  for (int i = 0; i < 12; ++i) m.WriteBoolean(false);
  m.WriteCodePage(qcpWindows1251);
  for (const auto& s : later) m.WriteAnsiString(s);
  m.WriteDeviceType(0);
  m.WriteBoolean(false);
  m.WriteBoolean(false);
  client_.Transact(&agent_, "Test", false);
  EXPECT_EQ(m.ItemCount(), 2);
  EXPECT_TRUE(A().ReadBoolean());
  EXPECT_EQ(A().ReadSmallInt(), 0);

  // A table without views: every state reply is the 11-byte block. The
  // AutoInc field is the implicit primary key; in BY_QTY order the row
  // with 3 comes first.
  Request(qtmOpenTable);
  EXPECT_EQ(View(), Block(qdsBrowse, 2, TQXNWStateBlock::kHasPrimaryKey,
                          TQXNWStateBlock::kPasswordAccepted | TQXNWStateBlock::kBof));
  Request(qtmNext);
  EXPECT_EQ(View(), Block(qdsBrowse, 1, TQXNWStateBlock::kHasPrimaryKey, TQXNWStateBlock::kPasswordAccepted));
  Request(qtmGetView);
  EXPECT_EQ(View(), Block(qdsBrowse, 1, TQXNWStateBlock::kHasPrimaryKey,
                          TQXNWStateBlock::kPasswordAccepted | TQXNWStateBlock::kLayoutFollows));
  Request(qtmEdit, Flag(false));
  EXPECT_EQ(View(), Block(qdsEdit, 1, TQXNWStateBlock::kHasPrimaryKey, TQXNWStateBlock::kPasswordAccepted));
  Request(qtmCancel);

  // The Boolean and the whole buffer; MoveBy's count and the buffer.
  Request(qtmFindKey, [](TQXMessageManager& mm) {
    for (bool reg : {true, false}) {
      reg ? mm.RegisterVariant(TVariant::Int64(7)) : mm.WriteVariant(TVariant::Int64(7));
      reg ? mm.RegisterFieldType(qftLongInt) : mm.WriteFieldType(qftLongInt);
    }
  });
  EXPECT_EQ(m.ItemCount(), 2);
  EXPECT_TRUE(A().ReadBoolean());
  EXPECT_EQ(View(), Block(qdsBrowse, 1, TQXNWStateBlock::kHasPrimaryKey, TQXNWStateBlock::kPasswordAccepted));
  Request(qtmMoveBy, [](TQXMessageManager& mm) {
    mm.RegisterInt64(-5);
    mm.WriteInt64(-5);
  });
  EXPECT_EQ(A().ReadInt64(), -1);
  EXPECT_EQ(View(), Block(qdsBrowse, 2, TQXNWStateBlock::kHasPrimaryKey,
                          TQXNWStateBlock::kPasswordAccepted | TQXNWStateBlock::kBof));

  // Value replies.
  Request(qtmGetRecordCount);
  EXPECT_EQ(A().ReadInt64(), 2);
  Request(qtmGetPrimaryFieldName);
  EXPECT_EQ(A().ReadString(), "CODE");
  Request(qtmGetFieldsCount);
  EXPECT_EQ(A().ReadSmallInt(), 2);
  Request(qtmGetIndexesCount);
  EXPECT_EQ(A().ReadByte(), 2);
  Request(qtmIndexOfFields, Text("QTY"));
  EXPECT_EQ(A().ReadSmallInt(), 1);
  Request(qtmGetBookmark);
  EXPECT_EQ(m.ItemCount(), 4);
  TQXBookmark bookmark = ReadBookmark(A());
  EXPECT_EQ(bookmark.RecNo, 2);
  EXPECT_EQ(bookmark.TagName, "BY_QTY");

  // A closed table: record 0; without views the values bit is the block's
  // business no more.
  Request(qtmCloseTable, Flag(true));
  EXPECT_EQ(View(), Block(qdsInactive, 0, TQXNWStateBlock::kHasPrimaryKey | TQXNWStateBlock::kEof,
                          TQXNWStateBlock::kEmpty | TQXNWStateBlock::kBof | TQXNWStateBlock::kPasswordAccepted));
  EXPECT_TRUE(client_.Connected());
}

TEST_F(TableAgentServerTest, ThePropertyQueryNeedsNoAgent) {
  ASSERT_TRUE(client_.BeginRequest("Test", qnmServerQuery, qtmUpdateProperties));
  TQXNWPropertiesQuery query{"TQXTableAgent", "STOCKDIR", "STOCK", ""};
  query.Write(A());
  client_.Transact(nullptr, "Test", false);
  TQXNWTableProperties p = TQXNWTableProperties::Read(A());
  EXPECT_TRUE(p.Exists);
  EXPECT_EQ(p.CodePage, qcpWindows1251);
  EXPECT_EQ(p.PrimaryFieldName, "CODE");
  ASSERT_EQ(p.Fields.size(), 2u);
  EXPECT_EQ(p.Fields[1].Name, "QTY");
  // The AutoInc key counts as the first index.
  ASSERT_EQ(p.Indexes.size(), 2u);
  EXPECT_EQ(p.Indexes[1].TagName, "BY_QTY");
  EXPECT_GT(p.Version, 0);

  // A table that is not there is answered as such; the session goes on.
  ASSERT_TRUE(client_.BeginRequest("Test", qnmServerQuery, qtmUpdateProperties));
  TQXNWPropertiesQuery{"TQXTableAgent", "STOCKDIR", "NOTHERE", ""}.Write(A());
  client_.Transact(nullptr, "Test", false);
  TQXNWTableProperties missing = TQXNWTableProperties::Read(A());
  EXPECT_FALSE(missing.Exists);
  EXPECT_TRUE(missing.Fields.empty());
  EXPECT_TRUE(client_.Connected());

  // Another class, or a location outside the data folder, is an error.
  for (const auto& bad : {TQXNWPropertiesQuery{"TQXDataBaseAgent", "STOCKDIR", "STOCK", ""},
                          TQXNWPropertiesQuery{"TQXTableAgent", "../stock", "STOCK", ""}}) {
    if (!client_.Connected()) client_.Connect();
    ASSERT_TRUE(client_.BeginRequest("Test", qnmServerQuery, qtmUpdateProperties));
    bad.Write(A());
    EXPECT_NE(ErrorOf([&] { client_.Transact(nullptr, "Test", false); }), "<no error>");
  }
}

TEST_F(TableAgentServerTest, AdvancedModeShowsTheErrorAndTheRequestStillEnds) {
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  Request(qtmSetReadOnly, Flag(true));
  Request(qtmSetActive, Flag(true));
  // Without advanced mode the table's error ends the session.
  EXPECT_NE(ErrorOf([&] { Request(qtmAppend, Flag(false)); }), "<no error>");
  EXPECT_FALSE(client_.Connected());

  client_.Connect();
  client_.CreateAgent(agent_, "TQXTableAgent");
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  Request(qtmSetReadOnly, Flag(true));
  Request(qtmSetActive, Flag(true));
  Request(qtmSetAdvancedMode, Flag(true));
  std::vector<std::string> shown;
  std::vector<std::string> captions;
  client_.OnRPCDialog = [&](const std::string& text, const std::string& caption, int flags) {
    shown.push_back(text);
    captions.push_back(caption + "/" + std::to_string(flags));
    return 1;
  };
  Request(qtmAppend, Flag(false));
  EXPECT_EQ(A().Manager().ItemCount(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(captions[0], "Exception/48");
  EXPECT_TRUE(client_.Connected());
  // The table is left as it was: browsing.
  Request(qtmGetView);
  EXPECT_EQ(View()[0], qdsBrowse);

  // Unknown codes the same way.
  Request(219);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[1].find(kUndefinedObjectMessage), std::string::npos);
}


TEST_F(TableAgentServerTest, ViewsOfFieldAgentsTravelByteForByte) {
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  Request(qtmSetIndexName, Text("BY_QTY"));
  // Field agents of the session become the views, by handle.
  TQXObject code, qty;
  client_.CreateAgent(code, "TQXAutoInc32DataFieldAgent");
  client_.CreateAgent(qty, "TQXLongIntDataFieldAgent");
  AddView(qtmAddAutoInc32View, code, "CODE");
  AddView(qtmAddLongIntView, qty, "QTY");
  // A closed table: the layout, the flag bytes' and values' room unwritten.
  std::vector<std::uint8_t> expected = Block(qdsInactive, 0, TQXNWStateBlock::kHasPrimaryKey | TQXNWStateBlock::kEof |
                                                                  TQXNWStateBlock::kHasViews,
                                             TQXNWStateBlock::kEmpty | TQXNWStateBlock::kBof |
                                                 TQXNWStateBlock::kLayoutFollows | TQXNWStateBlock::kPasswordAccepted);
  auto entry = [&](std::vector<std::uint8_t>& out, const TQXObject& field, std::int16_t no) {
    std::uint8_t e[8];
    TQXNWViewEntry{static_cast<std::uint32_t>(field.Handle), no, 4}.Encode(e);
    out.insert(out.end(), e, e + 8);
  };
  entry(expected, code, 0);
  entry(expected, qty, 1);
  expected.resize(11 + 2 * 9 + 2 * 4, 0);
  EXPECT_EQ(View(), expected);

  // Open: the first row in BY_QTY order is CODE 2, QTY 3.
  Request(qtmSetActive, Flag(true));
  Request(qtmGetView);
  std::vector<std::uint8_t> open = Block(qdsBrowse, 2, TQXNWStateBlock::kHasPrimaryKey | TQXNWStateBlock::kHasViews,
                                         TQXNWStateBlock::kBof | TQXNWStateBlock::kLayoutFollows |
                                             TQXNWStateBlock::kValuesFollow | TQXNWStateBlock::kPasswordAccepted);
  entry(open, code, 0);
  entry(open, qty, 1);
  for (std::uint32_t v : {2u, 3u}) {
    open.push_back(0);
    std::uint8_t b[4];
    PutLE32(b, v);
    open.insert(open.end(), b, b + 4);
  }
  EXPECT_EQ(View(), open);

  // A plain state after a move: no layout, the values of row 1.
  Request(qtmNext);
  std::vector<std::uint8_t> next = Block(qdsBrowse, 1, TQXNWStateBlock::kHasPrimaryKey | TQXNWStateBlock::kHasViews,
                                         TQXNWStateBlock::kValuesFollow | TQXNWStateBlock::kPasswordAccepted);
  for (std::uint32_t v : {1u, 7u}) {
    next.push_back(0);
    std::uint8_t b[4];
    PutLE32(b, v);
    next.insert(next.end(), b, b + 4);
  }
  EXPECT_EQ(View(), next);

  // The views information names both agents; freeing one drops its view.
  Request(qtmGetViewProps);
  EXPECT_TRUE(A().ReadBoolean());
  ASSERT_EQ(A().ReadSmallInt(), 2);
  std::uint8_t e[8];
  A().Manager().ReadViewEntry(e);
  TQXByteReader reader(e, 8, "Test");
  EXPECT_EQ(TQXNWViewEntry::Decode(reader), (TQXNWViewEntry{static_cast<std::uint32_t>(code.Handle), 0, 4}));
  Request(qtmViewByName, Text("QTY"));
  EXPECT_EQ(A().ReadInteger(), qty.Handle);
  client_.FreeAgent(code);
  Request(qtmGetViewProps);
  A().ReadBoolean();
  EXPECT_EQ(A().ReadSmallInt(), 1);
  Request(qtmGetView);
  EXPECT_EQ(View().size(), 11u + 9 + 4);
  EXPECT_TRUE(client_.Connected());
}


TEST_F(TableAgentServerTest, ProceduresComeOnlyFromListedLibraries) {
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  TQXObject qty, twice;
  client_.CreateAgent(qty, "TQXLongIntDataFieldAgent");
  client_.CreateAgent(twice, "TQXIntegerCalculatedFieldAgent");
  AddView(qtmAddLongIntView, qty, "QTY");
  AddView(qtmAddIntegerCalculatedView, twice, "TWICE");
  auto setProc = [&](std::uint16_t method, const std::string& library, const std::string& procedure,
                     std::vector<std::int32_t> handles, std::int16_t count) {
    Request(method, [&](TQXMessageManager& mm) {
      for (bool reg : {true, false}) {
        reg ? mm.RegisterAnsiString(library) : mm.WriteAnsiString(library);
        reg ? mm.RegisterAnsiString(procedure) : mm.WriteAnsiString(procedure);
        reg ? mm.RegisterSmallInt(count) : mm.WriteSmallInt(count);
        for (auto h : handles) reg ? mm.RegisterInteger(h) : mm.WriteInteger(h);
      }
    });
    return A().ReadBoolean();
  };
  // Not listed, or not in the listed library: False, and the handles the
  // count announces are not looked for.
  EXPECT_FALSE(setProc(qtmSetFilterProc, "libc.so.6", "abs", {}, 2));
  EXPECT_FALSE(setProc(qtmSetFilterProc, "TESTPROCS", "NoSuchProcedure", {}, 3));
  EXPECT_TRUE(client_.Connected());

  // Listed: the filter keeps the row with 7, the calculation doubles QTY.
  EXPECT_TRUE(setProc(qtmSetFilterProc, "testprocs", "AcceptAboveFive", {qty.Handle}, 1));
  EXPECT_TRUE(setProc(qtmSetCalcProc, "TESTPROCS.DLL", "TwiceFirst", {qty.Handle, twice.Handle}, 2));
  Request(qtmSetAutoCalcFields, Flag(true));
  Request(qtmSetFilteredRecords, Flag(true));
  Request(qtmSetActive, Flag(true));
  Request(qtmFirst);
  std::vector<std::uint8_t> view = View();
  ASSERT_EQ(view.size(), 11u + 2 * 1 + 4 + 8);
  EXPECT_EQ(GetLE64(view.data() + 1), 1u);
  EXPECT_EQ(GetLE32(view.data() + 12), 7u);
  EXPECT_EQ(GetLE64(view.data() + 17), 14u);
  Request(qtmNext);
  EXPECT_TRUE(View()[9] & TQXNWStateBlock::kEof);

  // Cleared: every row again.
  Request(qtmClearFilterProc);
  Request(qtmRefresh);
  Request(qtmLast);
  EXPECT_EQ(GetLE64(View().data() + 1), 2u);
}

// Whether the server still serves: a second connection logs in and
// creates an agent.
void ExpectServed(const test::DataServerProcess& server) {
  TQXClient other;
  server.SetUp(other);
  other.Connect();
  TQXObject agent;
  other.CreateAgent(agent, "TQXTableAgent");
  EXPECT_GE(agent.Handle, 0);
  other.Disconnect();
}

TEST_F(TableAgentServerTest, CopyAndMoveTargetsStayBesideTheTable) {
  // A table without index files (a copy keeps its QI files' names, so an
  // indexed table cannot be copied into its own folder).
  const std::string stock = folder_ / "stock";
  {
    TQXDataSet ds;
    ds.SetLocation(stock);
    ds.SetTableName("PLAIN");
    ds.CreateTable(qcpWindows1251, "PLAIN", stock);
    ds.AddField("N", qftLongInt, 0, false, false, 0);
  }
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("PLAIN"));
  // A plain name goes beside the table, not where the server runs.
  Request(qtmCopyTable, Text("ESCAPED"));
  EXPECT_TRUE(fs::exists(fs::path(stock) / "ESCAPED.QD"));
  EXPECT_TRUE(fs::exists(fs::path(stock) / "ESCAPED.QS"));
  // The served table itself moves within its folder.
  Request(qtmMoveTable, Text("MOVED"));
  EXPECT_TRUE(fs::exists(fs::path(stock) / "MOVED.QD"));
  EXPECT_FALSE(fs::exists(fs::path(stock) / "PLAIN.QD"));
  for (const char* name : {"ESCAPED.QD", "ESCAPED.QS", "MOVED.QD", "MOVED.QS"}) {
    EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
  }
  // A folder outside the data folder is refused.
  EXPECT_TRUE(Says(ErrorOf([&] { Request(qtmCopyTable, Text("..\\ESCAPED")); }),
                   "Location \"..\\\" is outside the data folder"));
  ExpectServed(*server_);
}

TEST_F(TableAgentServerTest, SymbolicLinksDoNotLeadOutOfTheDataFolder) {
  // A table outside the data folder, and links to it inside.
  test::ScratchDir outside;
  {
    TQXDataSet ds;
    ds.SetLocation(outside.Path());
    ds.SetTableName("OUT");
    ds.CreateTable(qcpWindows1251, "OUT", outside.Path());
    ds.AddField("N", qftLongInt, 0, false, false, 0);
  }
  const fs::path out(outside.Path());
  const fs::path stock(folder_ / "stock");
  fs::create_directory_symlink(out, fs::path(folder_.Path()) / "link");
  for (const char* ext : {".QS", ".QD"}) fs::create_symlink(out / (std::string("OUT") + ext), stock / (std::string("LINKED") + ext));
  fs::create_symlink(out / "TRAP.QD", stock / "TRAP.QD");  // leads to nothing yet
  const auto outBefore = fs::last_write_time(out / "OUT.QD");
  auto reconnect = [&] {
    EXPECT_FALSE(client_.Connected());
    ExpectServed(*server_);
    client_.Connect();
    client_.CreateAgent(agent_, "TQXTableAgent");
  };

  // A folder that is a link leading out: refused by name.
  EXPECT_TRUE(Says(ErrorOf([&] { Request(qtmSetLocation, Text("link")); }), "Location \"link\" is outside the data folder"));
  reconnect();
  ASSERT_TRUE(client_.BeginRequest("Test", qnmServerQuery, qtmUpdateProperties));
  TQXNWPropertiesQuery{"TQXTableAgent", "link", "OUT", ""}.Write(A());
  EXPECT_TRUE(Says(ErrorOf([&] { client_.Transact(nullptr, "Test", false); }),
                   "Location \"link\" is outside the data folder"));
  reconnect();

  // Table files that are links: the table is not there for the session.
  Request(qtmSetLocation, Text("stock"));
  EXPECT_NE(ErrorOf([&] {
              Request(qtmSetTableName, Text("LINKED"));
              Request(qtmSetActive, Flag(true));
            }),
            "<no error>");
  reconnect();

  // A copy onto a link that leads out creates nothing out there.
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  EXPECT_NE(ErrorOf([&] { Request(qtmCopyTable, Text("TRAP")); }), "<no error>");
  EXPECT_FALSE(fs::exists(out / "TRAP.QD"));
  EXPECT_EQ(fs::last_write_time(out / "OUT.QD"), outBefore);
  reconnect();

  // The served table itself still works.
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  Request(qtmSetActive, Flag(true));
  Request(qtmGetRecordCount);
  EXPECT_EQ(A().ReadInt64(), 2);
}

TEST_F(TableAgentServerTest, RepliesNameTheLocationAsTheClientDidAndCarryTheClientHandle) {
  // The property query (type 14, sent without a client handle).
  ASSERT_TRUE(client_.BeginRequest("Test", qnmServerQuery, qtmUpdateProperties));
  TQXNWPropertiesQuery{"TQXTableAgent", "STOCKDIR", "STOCK", ""}.Write(A());
  client_.Transact(nullptr, "Test", false);
  EXPECT_EQ(A().Manager().Handle(), client_.Handle);
  TQXNWTableProperties p = TQXNWTableProperties::Read(A());
  EXPECT_EQ(p.FileName.find(folder_.Path()), std::string::npos) << p.FileName;
  EXPECT_EQ(p.FileName.rfind("STOCKDIR\\", 0), 0u) << p.FileName;
  Request(qtmSetLocation, Text("stock"));
  Request(qtmSetTableName, Text("STOCK"));
  Request(qtmGetFileName);
  EXPECT_EQ(A().ReadString().rfind("stock\\", 0), 0u);

  // An error text holding the marker arrives whole, one item per line.
  ASSERT_TRUE(client_.BeginRequest("Test", qnmCreateAgent, 0));
  A().WriteAnsiString("line two !..end");
  const std::string text = ErrorOf([&] { client_.Transact(nullptr, "Test", false); });
  EXPECT_NE(text.find("Undefined class of objects: \"line two end\""), std::string::npos) << text;
  EXPECT_NE(text.find("System error"), std::string::npos) << text;
  client_.Connect();

  // The logout's reply (the analyser keeps the last message read).
  const std::int32_t handle = client_.Handle;
  client_.Disconnect();
  EXPECT_EQ(A().Manager().MessageType(), qnmReply);
  EXPECT_EQ(A().Manager().Handle(), handle);
  EXPECT_FALSE(client_.Connected());
}

}  // namespace
}  // namespace qx
