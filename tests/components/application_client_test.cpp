// The application-server client against the real qxdataserver on loopback,
// offering its "Advance" module over tables of our engine: every call kind
// round-trips a dump request, dumps page through a large table, a refused
// request comes back as a failure with the server's reason, the call log,
// the blocking reflection, and the progress form's stop button stopping a
// progress call of the server's test module.
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/application_client.h"
#include "network/advance_protocol.h"
#include "network/advance_tables.h"
#include "network/data_server_process.h"
#include "platform/locale_settings.h"

namespace qx::components {
namespace {

using namespace platform;

using test::KeysByName;

// A dump request's values: table, tag, key field, key, mode, frame, no
// request packet, the fields.
// Where the field aliases start in a dump request.
constexpr std::size_t kDumpFieldsAt = 7;

TQXValues Dump(const std::string& table, const std::string& tag, std::int64_t key, int mode, int frame) {
  return {TVariant(table),  TVariant(tag),           TVariant("ID"),           TVariant::Int64(key),
          TVariant::Byte(static_cast<std::uint8_t>(mode)), TVariant::Integer(frame), TVariant(std::string()),
          TVariant("ID"), TVariant("NAME")};
}

// The keys in column 0 of a dump answer, without its two trailing rows
// (the server's time and the end flag).
std::vector<std::int64_t> KeysOf(TQXMemorySheet& sheet) {
  std::vector<std::int64_t> keys;
  for (int r = 0; r + 2 < sheet.GetRowCount(); ++r) keys.push_back(sheet.Entry(r, 0)->ConvertToInt64());
  return keys;
}
bool EndOf(TQXMemorySheet& sheet) { return sheet.Entry(sheet.GetRowCount() - 1, 0)->ConvertToBoolean(); }

std::string AdvanceBookImage() {
  TQXMemoryBook book;
  book.ForceSheetByName(advance::kAdvanceSheet);
  return book.SaveToString();
}

std::vector<std::int64_t> KeysOfBookImage(const std::string& image) {
  TQXMemoryBook book;
  book.LoadFromString(image);
  TQXMemorySheet* sheet = book.FindSheetByName(advance::kAdvanceSheet);
  return sheet ? KeysOf(*sheet) : std::vector<std::int64_t>{};
}

// Counts the events it is bound to.
struct Counter {
  int n = 0;
  void Hit(TObject*) { ++n; }
  TNotifyEvent Event() { return TNotifyEvent(this, &Counter::Hit); }
};

// Presses the progress form's stop button while the third step is shown,
// as a user would.
class StoppedClient : public TQXApplicationClient {
 public:
  using TQXApplicationClient::TQXApplicationClient;
  int Steps = 0;
  int StopAtStep = 0;  // none

 protected:
  void ProgressStep(bool& terminate, int step) override {
    if (++Steps == StopAtStep) {
      QWidget* button = WidgetOf(Form()->TerminateButton);
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    TQXApplicationClient::ProgressStep(terminate, step);
  }
};

class ApplicationClientTest : public testing::WidgetTest {
 protected:
  static void SetUpTestSuite() {
    advance_ = new test::AdvanceServer;
    server_ = &advance_->Server;
  }
  static void TearDownTestSuite() {
    delete advance_;
    advance_ = nullptr;
    server_ = nullptr;
  }
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_TRUE(server_->Running()) << server_->Log();
    app_ = std::make_unique<StoppedClient>();
    app_->SetName("App");
    // The deployment settings replace the built-in endpoint.
    server_->SetUp(app_->Client()->NetClient());
    app_->Client()->SetSessionName("Advance");
  }
  void TearDown() override {
    app_.reset();
    WidgetTest::TearDown();
  }

  static test::AdvanceServer* advance_;
  static test::DataServerProcess* server_;
  std::unique_ptr<StoppedClient> app_;
};

test::AdvanceServer* ApplicationClientTest::advance_ = nullptr;
test::DataServerProcess* ApplicationClientTest::server_ = nullptr;

TEST(ApplicationClientDefaults, BuiltInEndpointIsOnlyADefaultAndNothingConnectsAtCreation) {
  // The component owns a form: the toolkit must run, headless, even when
  // this test runs alone.
  qx::platform::testing::StartToolkit();
  TQXApplicationClient app;
  EXPECT_EQ(app.Client()->ServerName(), "LocalHost");
  EXPECT_EQ(app.Client()->ServerPort(), "4128");
  EXPECT_EQ(app.Client()->SessionName(), "");
  EXPECT_FALSE(app.Client()->TerminateOnError());
  EXPECT_FALSE(app.Client()->Active());
  EXPECT_EQ(app.SaveDialog()->DefaultExt(), "HTM");
  EXPECT_EQ(app.SaveDialog()->FilterIndex(), 2);
  EXPECT_EQ(app.OpenDialog()->Title(), "A file to load");
  EXPECT_EQ(app.OpenDialog()->FilterIndex(), 1);
  EXPECT_EQ(app.OpenDialog()->Options(),
            static_cast<std::uint32_t>(platform::ofHideReadOnly | platform::ofShowHelp | platform::ofPathMustExist |
                                       platform::ofFileMustExist | platform::ofNoNetworkButton |
                                       platform::ofEnableSizing | platform::ofDontAddToRecent));
  EXPECT_EQ(app.TransferChunk(), 102400);
  app.SetName("Orders");
  EXPECT_EQ(app.Form()->Name(), "OrdersForm");
  EXPECT_EQ(app.Client()->Name(), "OrdersClient");
  EXPECT_EQ(app.SaveDialog()->Name(), "OrdersSaveDialog");
  EXPECT_EQ(app.OpenDialog()->Name(), "OrdersOpenDialog");
  // An empty request name calls nothing.
  TQXValues values;
  EXPECT_FALSE(app.Execute(TQXCustomApplicationClient::kMemBook, "  ", "", values));
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(app.Client()->Active());
}

TEST_F(ApplicationClientTest, EveryCallKindRoundTripsADumpRequest) {
  const std::vector<std::int64_t> want{1, 2, 3};
  const TQXValues request = Dump("CITIES", "ID", -1, advance::qdmFirst, 3);
  Counter firstConnects, before, after;
  app_->OnFirstConnect = firstConnects.Event();
  app_->OnBeforeExecute = before.Event();
  app_->OnAfterExecute = after.Event();

  TQXValues values = request;
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values)) << app_->ErrorText();
  EXPECT_EQ(KeysOf(*app_->GetAdvanceSheet()), want);
  EXPECT_TRUE(EndOf(*app_->GetAdvanceSheet()) == false);
  // The values went out with the client handle and the name upper-cased;
  // the parameters keep what the caller gave.
  ASSERT_EQ(values.size(), request.size() + 2);
  EXPECT_EQ(values[request.size()].ToInt64(), app_->Client()->LoginResult());
  EXPECT_EQ(values.back().ToString(), "RPC_ADVANCEGETDUMP");
  EXPECT_EQ(app_->Parameters().Count(), static_cast<std::int32_t>(request.size()));

  values = request;
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kRepSheet, advance::kGetDump, "", values)) << app_->ErrorText();
  EXPECT_EQ(KeysOf(app_->ReportSheet()), want);

  values = request;
  app_->SetAnswerBlock(AdvanceBookImage());
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBuffer, advance::kGetDump, "", values)) << app_->ErrorText();
  EXPECT_EQ(KeysOfBookImage(app_->AnswerBlock()), want);

  values = request;
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kVarArray, advance::kGetDump, "", values)) << app_->ErrorText();
  ASSERT_EQ(app_->Results().Count(), 1);
  TQXMemorySheet sheet(1, 1, 1, 1);
  sheet.LoadFromString(app_->Results()[0].ToString());
  EXPECT_EQ(KeysOf(sheet), want);

  // The transfer block goes out in many small chunks.
  values = request;
  app_->SetAnswerBlock("");
  app_->SetTransferBlock(AdvanceBookImage());
  app_->SetTransferChunk(16);
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kTransBuffer, advance::kGetDump, "", values))
      << app_->ErrorText();
  EXPECT_EQ(KeysOfBookImage(app_->AnswerBlock()), want);

  // An unknown kind fails without a box.
  values = request;
  EXPECT_FALSE(app_->Execute(6, advance::kGetDump, "", values));
  EXPECT_EQ(firstConnects.n, 1);
  EXPECT_EQ(before.n, 6);
  EXPECT_EQ(after.n, 6);
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ApplicationClientTest, DumpsPageAHundredRowsAtATimeThroughTenThousand) {
  const std::vector<std::int64_t> expected = KeysByName();
  std::vector<std::int64_t> seen;
  TQXValues values = Dump("PARTS", "NAME", -1, advance::qdmFirst, 100);
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values)) << app_->ErrorText();
  int pages = 1;
  for (;;) {
    TQXMemorySheet& sheet = *app_->GetAdvanceSheet();
    std::vector<std::int64_t> keys = KeysOf(sheet);
    ASSERT_FALSE(keys.empty());
    ASSERT_LE(keys.size(), 100u);
    // A next page starts at the key it was asked from.
    const std::size_t from = seen.empty() ? 0 : 1;
    if (!seen.empty()) {
      EXPECT_EQ(keys.front(), seen.back());
    }
    seen.insert(seen.end(), keys.begin() + static_cast<std::ptrdiff_t>(from), keys.end());
    if (EndOf(sheet)) break;
    ASSERT_LT(pages, 200) << "the end flag never came";
    values = Dump("PARTS", "NAME", keys.back(), advance::qdmNext, 100);
    ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values))
        << app_->ErrorText();
    ++pages;
  }
  EXPECT_EQ(seen, expected);
  EXPECT_GE(pages, 100);
}

TEST_F(ApplicationClientTest, ARefusedRequestFailsWithTheServersReasonForEveryKind) {
  for (std::int32_t kind = 1; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    boxes.Clear();
    TQXValues values = Dump("NO_SUCH_TABLE", "ID", -1, advance::qdmFirst, 3);
    app_->SetAnswerBlock(AdvanceBookImage());
    app_->SetTransferBlock(AdvanceBookImage());
    EXPECT_FALSE(app_->Execute(kind, advance::kGetDump, "", values));
    EXPECT_NE(app_->ErrorText().find("NO_SUCH_TABLE"), std::string::npos) << app_->ErrorText();
    // The user sees it in a warning box titled with the progress form's
    // caption; the login never appears in it.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, app_->ErrorText());
    EXPECT_EQ(boxes.Shown()[0].Caption, "Operation");
    EXPECT_EQ(boxes.Shown()[0].Text.find(server_->Password()), std::string::npos);
    if (kind == TQXCustomApplicationClient::kRepSheet) {
      EXPECT_EQ(app_->ReportSheet().GetRowCount(), 0);
    }
    EXPECT_FALSE(Application::Instance().Terminated());
  }
  // The session goes on.
  TQXValues values = Dump("CITIES", "ID", -1, advance::qdmFirst, 3);
  EXPECT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values))
      << app_->ErrorText();
  EXPECT_TRUE(app_->ErrorText().empty());
}

TEST_F(ApplicationClientTest, AnUnreachableServerFailsTheCallWithoutEndingTheProgram) {
  // A port nothing listens on: the call fails with the connection's reason.
  app_->Client()->SetServerPort("1");
  TQXValues values = Dump("CITIES", "ID", -1, advance::qdmFirst, 3);
  EXPECT_FALSE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values));
  EXPECT_FALSE(app_->ErrorText().empty());
  EXPECT_EQ(app_->ErrorText().find(server_->Password()), std::string::npos);
  EXPECT_EQ(app_->Client()->ServerName(), "127.0.0.1") << "no fallback to the built-in endpoint";
  EXPECT_FALSE(Application::Instance().Terminated());
}

TEST_F(ApplicationClientTest, TheMonitorLogsEveryCallBetweenItsMarkers) {
  Counter chained;
  app_->Client()->OnAfterQuery = chained.Event();
  app_->Monitor().Start();
  TQXValues values = Dump("CITIES", "ID", -1, advance::qdmFirst, 3);
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values));
  app_->Monitor().Stop();
  EXPECT_EQ(chained.n, 1);
  ASSERT_EQ(app_->Monitor().Count(), 3);
  EXPECT_EQ(app_->Monitor().Query(0).Text, "[Start monitoring]");
  EXPECT_EQ(app_->Monitor().Query(0).Number, -1);
  EXPECT_EQ(app_->Monitor().Query(1).Text, "RPC_AdvanceGetDump(Advance.ExecuteMemBook)");
  EXPECT_EQ(app_->Monitor().Query(1).Number, 0);
  EXPECT_EQ(app_->Monitor().Query(2).Text, "[Stop monitoring]");
  EXPECT_EQ(app_->Monitor().Query(2).Number, -2);
  const std::vector<std::string> lines = app_->Monitor().Lines();
  EXPECT_EQ(lines[2].substr(lines[2].size() - 3), ";-2");
  // The parts are split by the locale's list separator; the list form
  // carries each entry's number with its line.
  {
    platform::ScopedFormatSettings locale;
    platform::FormatSettings().ListSeparator = ',';
    std::vector<TQXMonitorLine> list{TQXMonitorLine{"kept", 7}};
    app_->Monitor().AddLinesTo(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Text, "kept") << "the lines are appended";
    EXPECT_EQ(list[1].Number, -1);
    EXPECT_EQ(list[2].Number, 0);
    EXPECT_EQ(list[3].Number, -2);
    EXPECT_EQ(list[3].Text.rfind("[Stop monitoring],", 0), 0u) << list[3].Text;
    EXPECT_EQ(list[3].Text.substr(list[3].Text.size() - 3), ",-2");
    EXPECT_EQ(list[2].Text, app_->Monitor().Lines()[1]);
  }
  // Unchained: a further call is not logged, the owner's handler still runs.
  values = Dump("CITIES", "ID", -1, advance::qdmFirst, 3);
  ASSERT_TRUE(app_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values));
  EXPECT_EQ(app_->Monitor().Count(), 3);
  EXPECT_EQ(chained.n, 2);
}

// A client table as the reflection sees it: its request and what it loaded.
class FakeReflectedTable : public TQXReflectedTable {
 public:
  FakeReflectedTable(std::string alias, bool ready) : alias_(std::move(alias)), ready_(ready) {}
  std::string ReflectionSessionName() const override { return session; }
  std::string ReflectionAlias() const override { return alias_; }
  bool ApplicationClientReady() const override { return ready_; }
  void LoadReflection(TQXMemorySheet& answer, const std::vector<std::string>& f, std::int32_t m) override {
    keys = KeysOf(answer);
    fields = f;
    mode = m;
    ++loads;
  }
  std::string session = "advance";
  std::vector<std::int64_t> keys;
  std::vector<std::string> fields;
  std::int32_t mode = -1;
  int loads = 0;

 private:
  std::string alias_;
  bool ready_;
};

// Row 0 the request, row 1 the aliases of the fields it names, cell (2, 0)
// the mode, as a client table writes them.
void WriteRequest(TQXMemorySheet* sheet, const TQXValues& request, std::int32_t mode) {
  for (std::size_t c = 0; c < request.size(); ++c) sheet->GetCell(0, static_cast<std::int32_t>(c))->SetAsVariant(request[c]);
  for (std::size_t c = kDumpFieldsAt; c < request.size(); ++c)
    sheet->GetCell(1, static_cast<std::int32_t>(c - kDumpFieldsAt))->SetAsVariant(request[c]);
  sheet->GetCell(2, 0)->SetAsVariant(TVariant::Integer(mode));
}

TEST_F(ApplicationClientTest, TheBlockingReflectionLoadsTwoTablesInOneCall) {
  FakeReflectedTable parts("PARTS", true), cities("CITIES", true), idle("NOTES", false), foreign("X", true);
  foreign.session = "Orders";
  app_->Connect();
  const std::uint64_t before = app_->Client()->NetClient().Requests();
  TQXBlockingReflection& reflection = app_->Reflection();
  reflection.Begin();
  WriteRequest(reflection.RegisterTable(&parts), Dump("PARTS", "NAME", -1, advance::qdmFirst, 100), 2);
  WriteRequest(reflection.RegisterTable(&cities), Dump("CITIES", "ID", -1, advance::qdmFirst, 100), 7);
  WriteRequest(reflection.RegisterTable(&idle), Dump("NOTES", "ID", -1, advance::qdmFirst, 100), 2);
  EXPECT_THROW(reflection.RegisterTable(&foreign), TQXException);
  EXPECT_EQ(reflection.Count(), 3);
  ASSERT_TRUE(reflection.End()) << app_->ErrorText();
  EXPECT_EQ(app_->Client()->NetClient().Requests() - before, 1u);
  const std::vector<std::int64_t> byName = KeysByName();
  EXPECT_EQ(parts.keys, std::vector<std::int64_t>(byName.begin(), byName.begin() + 100));
  EXPECT_EQ(parts.mode, 2);
  EXPECT_EQ(cities.keys, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(cities.fields, (std::vector<std::string>{"ID", "NAME"})) << "the fields the request named";
  EXPECT_EQ(cities.mode, 7);
  EXPECT_EQ(idle.loads, 0) << "a table that was not ready is not loaded";
  EXPECT_FALSE(reflection.Active());
  EXPECT_EQ(app_->ResultBook().GetSheetCount(), 0);
}

TEST_F(ApplicationClientTest, TheStopButtonStopsAProgressCallOfTheTestModule) {
  app_->StopAtStep = 3;
  Counter shown, hidden;
  app_->OnShowForm = shown.Event();
  app_->OnHideForm = hidden.Event();
  app_->Connect();
  TQXValues results;
  EXPECT_FALSE(app_->Client()->RemoteCall("Test", "Progress", {TVariant::Integer(50)}, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToInteger(), 3) << "the server stopped after the step the button was pressed in";
  EXPECT_TRUE(app_->Cancelled());
  EXPECT_TRUE(app_->Form()->Visible());
  EXPECT_EQ(app_->Steps, 3);
  EXPECT_EQ(shown.n, 1);
  // The next showing starts with the stop request cleared.
  app_->Form()->Hide();
  EXPECT_EQ(hidden.n, 1);
  app_->Form()->Show();
  EXPECT_FALSE(app_->Cancelled());
  app_->Form()->Hide();
}

}  // namespace
}  // namespace qx::components
