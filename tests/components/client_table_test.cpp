// The client table against the "Advance" module of a real qxdataserver
// process: pages of 100 rows walked through 10 000 records both ways, post
// and delete round trips, a refused post that keeps the edit, two tables
// loaded by one reflection call; and the application client's retry when
// the server was killed and started again between two calls.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/client_table.h"
#include "components/fields.h"
#include "network/advance_protocol.h"
#include "network/advance_tables.h"
#include "network/data_server_process.h"

namespace qx::components {
namespace {

using namespace platform;

using test::KeysByName;

// A data module with an application client and client tables over the
// module's tables, each with an ID (Int64) and a NAME or TEXT field.
struct ClientModule {
  ClientModule() {
    Module = std::make_unique<TComponent>(nullptr);
    Module->SetName("Module");
    App = new TQXApplicationClient(Module.get());
    App->SetName("App");
  }
  struct Table {
    TQXClientTable* Table;
    TQXInt64Field* Id;
    TQXStringField* Text;
  };
  // The memory table mirrors the server's: its fields and the tag it is
  // walked along (tag NAME: "NAME; ID", any other: the ID).
  Table AddTable(const char* name, const char* textField, std::int32_t frame, const char* tag, const char* component) {
    auto* t = new TQXClientTable(Module.get());
    t->SetName(component);
    // Its own memory table; the server's table is named by the alias.
    t->SetTableName(component);
    t->SetAlias(name);
    t->SetLocation(Dir.Path());
    t->CreateTable();
    t->AddFieldDef("ID", qftInt64, 0, false, false, 0);
    t->AddFieldDef(textField, qftLongString, 20, false, false, 0);
    t->SetReadOnly(false);
    auto* id = new TQXInt64Field(Module.get());
    id->SetName(t->Name() + "ID");
    id->SetFieldKind(qfkData);
    id->SetFieldName("ID");
    id->SetDataSource(t);
    auto* text = new TQXStringField(Module.get());
    text->SetName(t->Name() + textField);
    text->SetFieldKind(qfkData);
    text->SetFieldName(textField);
    text->SetLength(20);
    text->SetDataSource(t);
    // Opened before it has a client: its tag is made on the open table.
    t->Open();
    TQXIndexInfo index;
    index.FileName = component;
    index.TagName = tag;
    index.Expression = std::string(tag) == "NAME" ? "NAME; ID" : "ID";
    index.Options = std::string(tag) == "NAME" ? 0 : kTagUnique;
        t->AddIndex(index);
    t->SetIndexName(tag);
    t->SetApplicationClient(App);
    t->SetKeyField(id);
    t->SetSessionName("Advance");
    t->SetFrameSize(frame);
    if (frame > 0)
      t->First();
    else
      t->Refresh();
    return {t, id, text};
  }
  test::ScratchDir Dir;
  std::unique_ptr<TComponent> Module;
  TQXApplicationClient* App;
};

class ClientTableTest : public testing::WidgetTest {
 protected:
  static void SetUpTestSuite() { advance_ = new test::AdvanceServer; }
  static void TearDownTestSuite() {
    delete advance_;
    advance_ = nullptr;
  }
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_TRUE(advance_->Server.Running()) << advance_->Server.Log();
    m_ = std::make_unique<ClientModule>();
    advance_->Server.SetUp(m_->App->Client()->NetClient());
    m_->App->Client()->SetSessionName("Advance");
    // The suite shares one server: each case starts from an empty NOTES
    // (and so from its first key), whatever ran before it.
    EmptyNotes();
  }
  void EmptyNotes() {
    ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 0, "ID", "NotesCleaner");
    for (int i = 0; i < 1000 && !notes.Table->Empty(); ++i) notes.Table->Delete();
    notes.Table->Refresh();
    ASSERT_TRUE(notes.Table->Empty()) << m_->App->ErrorText();
    delete notes.Table;
  }
  void TearDown() override {
    m_.reset();
    WidgetTest::TearDown();
  }
  std::uint64_t Requests() { return m_->App->Client()->NetClient().Requests(); }

  static test::AdvanceServer* advance_;
  std::unique_ptr<ClientModule> m_;
};

test::AdvanceServer* ClientTableTest::advance_ = nullptr;

TEST_F(ClientTableTest, WalksTenThousandRecordsInPagesOfAHundredBothWays) {
  ClientModule::Table parts = m_->AddTable("PARTS", "NAME", 100, "NAME", "PartsTable");
  parts.Table->First();
  ASSERT_TRUE(parts.Table->PageLoaded()) << m_->App->ErrorText();
  EXPECT_EQ(parts.Table->RecordCount(), 100);
  const std::vector<std::int64_t> expected = KeysByName();

  const std::uint64_t before = Requests();
  std::vector<std::int64_t> seen;
  while (!parts.Table->Eof()) {
    seen.push_back(parts.Id->AsInteger());
    ASSERT_LE(seen.size(), expected.size()) << "the walk never ended";
    parts.Table->Next();
  }
  EXPECT_EQ(seen, expected);
  // The table never held more than a page (and the record it came from).
  EXPECT_LE(parts.Table->RecordCount(), 100);
  const std::uint64_t pages = Requests() - before;
  EXPECT_GE(pages, 99u);
  EXPECT_LE(pages, 102u);
  // The names came with the keys.
  parts.Table->Last();
  EXPECT_EQ(parts.Id->AsInteger(), expected.back());
  EXPECT_EQ(parts.Text->AsString(), test::PartName(0));

  // Backwards from the last record across several page boundaries.
  std::vector<std::int64_t> back;
  for (int i = 0; i < 250; ++i) {
    back.push_back(parts.Id->AsInteger());
    parts.Table->Prior();
  }
  EXPECT_EQ(back, std::vector<std::int64_t>(expected.rbegin(), expected.rbegin() + 250));
  EXPECT_FALSE(parts.Table->Bof());
  // Back at the start, Prior stops at the first record.
  parts.Table->First();
  EXPECT_EQ(parts.Id->AsInteger(), expected.front());
  parts.Table->Prior();
  EXPECT_TRUE(parts.Table->Bof());
  EXPECT_EQ(parts.Id->AsInteger(), expected.front());
  // The server's clock comes with every answer: a synchroniser set a day
  // off is put right by the next page.
  m_->App->Synchronizer().SetServerNow(Now() + 1.0);
  ASSERT_GT(m_->App->Synchronizer().Difference(), 0.9);
  parts.Table->Last();
  EXPECT_LT(std::fabs(m_->App->Synchronizer().Difference()), 1.0 / 24 / 60);
}

// Bof and Eof over pages of two rows: each step's record and flags as the
// whole table of five cities would show them, whatever page the step
// fetched; every loop of Next until Eof or Prior until Bof ends on the
// data's own end.
TEST_F(ClientTableTest, BofAndEofAcrossPageFetchesAreThoseOfTheWholeTable) {
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 2, "ID", "CitiesTable");
  TQXClientTable& t = *cities.Table;
  enum Move { kFirst, kLast, kNext, kPrior };
  struct Step {
    Move move;
    std::int64_t id;
    bool bof, eof;
  };
  const Step steps[] = {
      {kFirst, 1, true, false}, {kNext, 2, false, false}, {kNext, 3, false, false}, {kNext, 4, false, false},
      {kNext, 5, false, false}, {kNext, 5, false, true},  {kNext, 5, false, true},  {kPrior, 4, false, false},
      {kPrior, 3, false, false}, {kPrior, 2, false, false}, {kPrior, 1, false, false}, {kPrior, 1, true, false},
      {kPrior, 1, true, false}, {kNext, 2, false, false}, {kPrior, 1, false, false}, {kPrior, 1, true, false},
      {kLast, 5, false, true},  {kPrior, 4, false, false}, {kPrior, 3, false, false}, {kNext, 4, false, false},
      {kNext, 5, false, false}, {kNext, 5, false, true},
  };
  int i = 0;
  for (const Step& step : steps) {
    switch (step.move) {
      case kFirst: t.First(); break;
      case kLast: t.Last(); break;
      case kNext: t.Next(); break;
      case kPrior: t.Prior(); break;
    }
    EXPECT_EQ(cities.Id->AsInteger(), step.id) << "step " << i;
    EXPECT_EQ(t.Bof(), step.bof) << "step " << i;
    EXPECT_EQ(t.Eof(), step.eof) << "step " << i;
    EXPECT_LE(t.RecordCount(), 2) << "step " << i;
    ++i;
  }
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;

  // The loops a caller writes, from either end, with a bound against a hang.
  std::vector<std::int64_t> seen;
  for (t.First(); !t.Eof() && seen.size() < 20; t.Next()) seen.push_back(cities.Id->AsInteger());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  seen.clear();
  for (t.Last(); !t.Bof() && seen.size() < 20; t.Prior()) seen.push_back(cities.Id->AsInteger());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
  // A move of the engine's own after a fetch answers the page's flags.
  t.Last();
  t.Prior();
  t.Prior();
  ASSERT_EQ(cities.Id->AsInteger(), 3);
  EXPECT_EQ(t.MoveBy(-2), 0) << "nothing before the page's first record without a fetch";
  EXPECT_TRUE(t.Bof());
}

// A frame of one record: a page fetched from the record a move starts on
// must still bring the record beyond it, or every walk would stop on its
// first page.
TEST_F(ClientTableTest, PagesOfOneRecordStillWalkTheWholeTableBothWays) {
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 1, "ID", "CitiesTable");
  TQXClientTable& t = *cities.Table;
  ASSERT_EQ(t.RecordCount(), 1);
  std::vector<std::int64_t> seen;
  for (t.First(); !t.Eof() && seen.size() < 20; t.Next()) {
    seen.push_back(cities.Id->AsInteger());
    EXPECT_LE(t.RecordCount(), 2);
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  seen.clear();
  for (t.Last(); !t.Bof() && seen.size() < 20; t.Prior()) {
    seen.push_back(cities.Id->AsInteger());
    EXPECT_LE(t.RecordCount(), 2);
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
}

// Records removed on the server between two fetches: the previous page
// holds only the record the move was asked from, which it cannot leave;
// Bof says so, as Eof does at the other end, and the loops end there.
TEST_F(ClientTableTest, AMoveThatCannotLeaveItsRecordAfterAFetchIsAtTheEnd) {
  ClientModule::Table all = m_->AddTable("NOTES", "TEXT", 0, "ID", "AllNotes");
  ClientModule::Table page = m_->AddTable("NOTES", "TEXT", 2, "ID", "NotePage");
  for (const char* text : {"n1", "n2", "n3", "n4"}) {
    all.Table->Append(false);
    all.Text->SetAsString(text);
    all.Table->Post();
  }
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
  page.Table->Last();
  page.Table->Prior();
  ASSERT_EQ(page.Id->AsInteger(), 3);
  ASSERT_EQ(page.Table->RecordCount(), 2);
  all.Table->First();
  ASSERT_EQ(all.Id->AsInteger(), 1);
  all.Table->Delete();
  all.Table->First();
  ASSERT_EQ(all.Id->AsInteger(), 2);
  all.Table->Delete();
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;

  page.Table->Prior();
  EXPECT_EQ(page.Id->AsInteger(), 3);
  EXPECT_TRUE(page.Table->Bof());
  EXPECT_FALSE(page.Table->Eof());
  page.Table->Next();
  EXPECT_EQ(page.Id->AsInteger(), 4);
  EXPECT_FALSE(page.Table->Eof());
  // Removed after the last one too: the next page holds only record 4.
  all.Table->Last();
  ASSERT_EQ(all.Id->AsInteger(), 4);
  page.Table->Next();
  EXPECT_EQ(page.Id->AsInteger(), 4);
  EXPECT_TRUE(page.Table->Eof());
  std::vector<std::int64_t> seen;
  for (page.Table->First(); !page.Table->Eof() && seen.size() < 20; page.Table->Next())
    seen.push_back(page.Id->AsInteger());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 4}));
}

// An empty table over pages: every move stands at both ends at once.
TEST_F(ClientTableTest, AnEmptyPagedTableIsAtBothEndsAfterEveryMove) {
  ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 2, "ID", "NotesTable");
  TQXClientTable& t = *notes.Table;
  for (int move = 0; move < 4; ++move) {
    switch (move) {
      case 0: t.First(); break;
      case 1: t.Next(); break;
      case 2: t.Prior(); break;
      case 3: t.Last(); break;
    }
    EXPECT_TRUE(t.Empty()) << move;
    EXPECT_TRUE(t.Bof()) << move;
    EXPECT_TRUE(t.Eof()) << move;
  }
  std::size_t n = 0;
  for (t.First(); !t.Eof() && n < 20; t.Next()) ++n;
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
}

TEST_F(ClientTableTest, WithoutAFrameSizeARefreshLoadsEveryRecord) {
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 0, "ID", "CitiesTable");
  cities.Table->Refresh();
  EXPECT_EQ(cities.Table->RecordCount(), test::kCities);
  std::vector<std::string> names;
  for (cities.Table->First(); !cities.Table->Eof(); cities.Table->Next()) names.push_back(cities.Text->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"CITY1", "CITY2", "CITY3", "CITY4", "CITY5"}));
  // A refresh stays on the record it was on.
  cities.Table->First();
  cities.Table->Next();
  cities.Table->Next();
  cities.Table->Refresh();
  EXPECT_EQ(cities.Id->AsInteger(), 3);
}

TEST_F(ClientTableTest, ARequestPacketInItsSecondModeFetchesEveryRecordFromTheFirst) {
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 2, "ID", "CitiesTable");
  EXPECT_EQ(cities.Table->RecordCount(), 2);
  cities.Table->Next();
  // The packet travels as a book image; in its second mode the dump has
  // no frame and starts at the first record.
  cities.Table->Request().SelectFirstSheet();
  cities.Table->Request().MarkPresent();
  ASSERT_TRUE(m_->App->ErrorText().empty()) << m_->App->ErrorText();
  EXPECT_EQ(cities.Table->RecordCount(), test::kCities);
  EXPECT_EQ(cities.Id->AsInteger(), 1);
  EXPECT_FALSE(cities.Table->Loading());
  // Reset: back to pages of the frame size.
  cities.Table->Request().Reset();
  EXPECT_EQ(cities.Table->RecordCount(), 2);
  EXPECT_EQ(cities.Id->AsInteger(), 1);
}

TEST_F(ClientTableTest, PostAndDeleteGoToTheServerAndComeBack) {
  ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 10, "ID", "NotesTable");
  notes.Table->Refresh();
  ASSERT_TRUE(notes.Table->Empty());

  // Inserts: the server gives each the next key.
  for (const char* text : {"first", "second", "third"}) {
    notes.Table->Append(false);
    notes.Text->SetAsString(text);
    notes.Table->Post();
    ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
  }
  EXPECT_EQ(notes.Id->AsInteger(), 3);
  EXPECT_EQ(notes.Text->AsString(), "third");

  // An edit changes only the changed field, on the record of its key.
  notes.Table->First();
  ASSERT_EQ(notes.Id->AsInteger(), 1);
  notes.Table->Next();
  notes.Table->Edit(false);
  notes.Text->SetAsString("SECOND");
  notes.Table->Post();
  EXPECT_EQ(notes.Id->AsInteger(), 2);

  // A second table reads what the server now holds.
  ClientModule::Table check = m_->AddTable("NOTES", "TEXT", 0, "ID", "CheckTable");
  auto Texts = [&] {
    check.Table->Refresh();
    std::vector<std::string> texts;
    for (check.Table->First(); !check.Table->Eof(); check.Table->Next()) texts.push_back(check.Text->AsString());
    return texts;
  };
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "SECOND", "third"}));

  // Delete: the server deletes the key's record; the page after it loads.
  notes.Table->First();
  notes.Table->Next();
  ASSERT_EQ(notes.Id->AsInteger(), 2);
  notes.Table->Delete();
  EXPECT_EQ(notes.Id->AsInteger(), 3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "third"}));

  // A post the server refuses (its record was deleted meanwhile) raises,
  // keeps the edit and what was typed, and the session goes on.
  notes.Table->First();
  ASSERT_EQ(notes.Id->AsInteger(), 1);
  check.Table->First();
  check.Table->Delete();
  notes.Table->Edit(false);
  notes.Text->SetAsString("lost?");
  EXPECT_THROW(notes.Table->Post(), TQXException);
  EXPECT_EQ(notes.Table->State(), qdsEdit);
  EXPECT_EQ(notes.Text->AsString(), "lost?");
  EXPECT_NE(m_->App->ErrorText().find("No record has the key 1"), std::string::npos) << m_->App->ErrorText();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  notes.Table->Cancel();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"third"}));
  EXPECT_FALSE(Application::Instance().Terminated());
}

// What a post sends is what the edit wrote, as the table's field
// information marks it: a field written with the value the page showed
// goes to the server too, over a change another user made meanwhile; a
// field the edit did not write does not.
TEST_F(ClientTableTest, APostSendsTheFieldsTheEditWroteEvenWithTheValueTheyHeld) {
  ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 10, "ID", "NotesTable");
  notes.Table->Append(false);
  notes.Text->SetAsString("mine");
  notes.Table->Post();
  ASSERT_EQ(notes.Id->AsInteger(), 1);
  ClientModule::Table other = m_->AddTable("NOTES", "TEXT", 0, "ID", "OtherUser");
  ASSERT_EQ(other.Table->RecordCount(), 1);
  other.Table->Edit(false);
  other.Text->SetAsString("theirs");
  other.Table->Post();
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
  ASSERT_EQ(notes.Text->AsString(), "mine") << "the page as it was loaded";

  const std::uint64_t before = Requests();
  notes.Table->Edit(false);
  notes.Text->SetAsString("mine");
  notes.Table->Post();
  EXPECT_EQ(Requests() - before, 1u) << "one post";
  EXPECT_EQ(notes.Text->AsString(), "mine");
  other.Table->Refresh();
  EXPECT_EQ(other.Text->AsString(), "mine");
  // An edit that writes nothing sends nothing and leaves the record.
  const std::uint64_t idle = Requests();
  notes.Table->Edit(false);
  notes.Table->Post();
  EXPECT_EQ(Requests(), idle);
  EXPECT_EQ(notes.Table->State(), qdsBrowse);
}

// The table's own steps are not the application's events: a post or a
// delete settled by the server fires no cancel (a handler that would
// refuse one cannot stop the post) and no scroll of the page it loads; a
// move that fetches a page fires its scroll events once.
TEST_F(ClientTableTest, AServerPostOrDeleteAndAPagedMoveFireOnlyTheirOwnEvents) {
  ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 2, "ID", "NotesTable");
  struct Counts {
    int beforeCancel = 0, afterCancel = 0, beforeScroll = 0, afterScroll = 0;
    void BeforeCancel(TObject*, bool& allow) {
      ++beforeCancel;
      allow = false;
    }
    void AfterCancel(TObject*) { ++afterCancel; }
    void BeforeScroll(TObject*, bool&) { ++beforeScroll; }
    void AfterScroll(TObject*) { ++afterScroll; }
  } counts;
  TQXClientTable& t = *notes.Table;
  t.SetOnBeforeCancel(TQXExecuteQuery(&counts, &Counts::BeforeCancel));
  t.SetOnAfterCancel(TQXNotifyEvent(&counts, &Counts::AfterCancel));
  t.SetOnBeforeScroll(TQXExecuteQuery(&counts, &Counts::BeforeScroll));
  t.SetOnAfterScroll(TQXNotifyEvent(&counts, &Counts::AfterScroll));
  for (const char* text : {"a", "b", "c", "d", "e"}) {
    t.Append(false);
    notes.Text->SetAsString(text);
    t.Post();
    ASSERT_EQ(t.State(), qdsBrowse) << text;
  }
  ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
  t.First();
  t.Edit(false);
  notes.Text->SetAsString("A");
  t.Post();
  EXPECT_EQ(t.State(), qdsBrowse);
  EXPECT_EQ(notes.Text->AsString(), "A");
  t.Delete();
  EXPECT_EQ(notes.Id->AsInteger(), 2);
  EXPECT_EQ(counts.beforeCancel, 0);
  EXPECT_EQ(counts.afterCancel, 0);
  // The application's own scrolls: First, then Next three times (pages of
  // two: one of them fetches), one pair each.
  counts.beforeScroll = counts.afterScroll = 0;
  t.First();
  for (int i = 0; i < 3; ++i) t.Next();
  EXPECT_EQ(notes.Id->AsInteger(), 5);
  EXPECT_EQ(counts.beforeScroll, 4);
  EXPECT_EQ(counts.afterScroll, 4);
  // A cancel of the application's still asks its handler, which refuses.
  t.Edit(false);
  notes.Text->SetAsString("x");
  t.Cancel();
  EXPECT_EQ(counts.beforeCancel, 1);
  EXPECT_EQ(t.State(), qdsEdit);
  t.SetOnBeforeCancel(TQXExecuteQuery());
  t.Cancel();
  EXPECT_EQ(counts.afterCancel, 1);
}

TEST_F(ClientTableTest, TheBlockingReflectionLoadsTwoTablesInOneCall) {
  ClientModule::Table parts = m_->AddTable("PARTS", "NAME", 100, "NAME", "PartsTable");
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 0, "ID", "CitiesTable");
  // Away from where the reflection will put them.
  parts.Table->Last();
  cities.Table->Last();
  struct Count {
    int n = 0;
    void Hit(TObject*) { ++n; }
  } refreshed;
  cities.Table->SetOnAfterRefresh(TQXNotifyEvent(&refreshed, &Count::Hit));
  const std::uint64_t before = Requests();
  m_->App->Reflection().Begin();
  parts.Table->First();
  cities.Table->Refresh();
  // The refresh waits for the reflection; its after-refresh comes with the
  // load.
  refreshed.n = 0;
  EXPECT_EQ(Requests(), before) << "nothing is sent before the reflection runs";
  EXPECT_EQ(m_->App->Reflection().Count(), 2);
  ASSERT_TRUE(m_->App->Reflection().End()) << m_->App->ErrorText();
  EXPECT_EQ(Requests() - before, 1u);
  EXPECT_EQ(parts.Table->RecordCount(), 100);
  EXPECT_EQ(parts.Id->AsInteger(), KeysByName().front());
  EXPECT_EQ(cities.Table->RecordCount(), test::kCities);
  EXPECT_EQ(cities.Id->AsInteger(), 5) << "a refresh stays on its record";
  EXPECT_EQ(refreshed.n, 1) << "the reflection's load is the table's refresh";
  // A table of another session is refused by the reflection.
  ClientModule::Table foreign = m_->AddTable("CITIES", "NAME", 0, "ID", "ForeignTable");
  foreign.Table->SetSessionName("Orders");
  m_->App->Reflection().Begin();
  EXPECT_THROW(foreign.Table->Refresh(), TQXException);
  m_->App->Reflection().End();
}

TEST_F(ClientTableTest, WithoutAReadyClientTheTableStaysLocal) {
  ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 10, "ID", "NotesTable");
  notes.Table->SetKeyField(nullptr);
  EXPECT_FALSE(notes.Table->ApplicationClientReady());
  const std::int64_t count = notes.Table->RecordCount();
  const std::uint64_t before = Requests();
  notes.Table->Refresh();
  notes.Table->Append(false);
  notes.Id->SetAsInteger(1000);
  notes.Text->SetAsString("local");
  notes.Table->Post();
  EXPECT_EQ(notes.Table->RecordCount(), count + 1);
  EXPECT_EQ(Requests(), before);
  // A client without any endpoint is not ready either: nothing is tried.
  ClientModule other;
  other.App->Client()->SetServerName("");
  notes.Table->SetKeyField(notes.Id);
  notes.Table->SetApplicationClient(other.App);
  EXPECT_FALSE(notes.Table->ApplicationClientReady());
}

// The data client is a sub-component that can be destroyed on its own: the
// application client clears its reference, and its tables then work as
// plain memory tables; a reflection registers without asking it.
TEST_F(ClientTableTest, AfterTheDataClientIsDestroyedTheTablesStayLocal) {
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 0, "ID", "CitiesTable");
  ASSERT_EQ(cities.Table->RecordCount(), test::kCities);
  delete m_->App->Client();
  ASSERT_EQ(m_->App->Client(), nullptr);
  EXPECT_FALSE(cities.Table->ApplicationClientReady());
  cities.Table->Refresh();
  cities.Table->First();
  EXPECT_EQ(cities.Id->AsInteger(), 1);
  cities.Table->Edit(false);
  cities.Text->SetAsString("LOCAL");
  cities.Table->Post();
  EXPECT_EQ(cities.Text->AsString(), "LOCAL");
  cities.Table->Delete();
  EXPECT_EQ(cities.Table->RecordCount(), test::kCities - 1);
  TQXValues values;
  EXPECT_FALSE(m_->App->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values));
  m_->App->Reflection().Begin();
  EXPECT_NE(m_->App->Reflection().RegisterTable(cities.Table), nullptr);
  EXPECT_FALSE(m_->App->Reflection().End());
  EXPECT_EQ(cities.Table->RecordCount(), test::kCities - 1);
  EXPECT_FALSE(Application::Instance().Terminated());
}

// A table freed while a reflection holds its request, before the call or
// while it runs, is dropped from it; the other tables load their answers.
TEST_F(ClientTableTest, ATableFreedDuringAReflectionIsLeftOutOfIt) {
  ClientModule::Table parts = m_->AddTable("PARTS", "NAME", 100, "NAME", "PartsTable");
  ClientModule::Table cities = m_->AddTable("CITIES", "NAME", 0, "ID", "CitiesTable");
  ClientModule::Table notes = m_->AddTable("NOTES", "TEXT", 0, "ID", "NotesTable");
  cities.Table->Last();
  m_->App->Reflection().Begin();
  parts.Table->First();
  cities.Table->Refresh();
  notes.Table->Refresh();
  ASSERT_EQ(m_->App->Reflection().Count(), 3);
  delete parts.Table;
  // The call's own event frees another one between the answer and the
  // loading of the tables.
  struct Freer {
    TQXClientTable* table;
    void Free(TObject*) {
      delete table;
      table = nullptr;
    }
  } freer{notes.Table};
  m_->App->OnAfterExecute = TNotifyEvent(&freer, &Freer::Free);
  ASSERT_TRUE(m_->App->Reflection().End()) << m_->App->ErrorText();
  EXPECT_EQ(freer.table, nullptr);
  EXPECT_EQ(cities.Table->RecordCount(), test::kCities);
  EXPECT_EQ(cities.Id->AsInteger(), 5);
  m_->App->OnAfterExecute = nullptr;
}

// Answers come back per alias: two tables of one alias in one reflection
// would both load one of the two answers. Outside a reflection both work;
// inside one the second is refused where it joins: the move goes on over
// its page as loaded, the refusal is shown once per request, and nothing
// of it reaches the reflection, whose table loads its own answer.
TEST_F(ClientTableTest, ASecondTableOfTheSameAliasIsRefusedWhereItJoinsTheReflection) {
  ClientModule::Table all = m_->AddTable("CITIES", "NAME", 0, "ID", "AllCities");
  ClientModule::Table page = m_->AddTable("CITIES", "NAME", 2, "ID", "CityPage");
  ASSERT_EQ(all.Table->RecordCount(), test::kCities);
  ASSERT_EQ(page.Table->RecordCount(), 2);
  page.Table->Last();
  EXPECT_EQ(page.Id->AsInteger(), test::kCities) << "outside a reflection each table fetches its own pages";
  page.Table->First();
  ASSERT_EQ(page.Id->AsInteger(), 1);
  all.Table->Last();
  boxes.Clear();

  TQXBlockingReflection& reflection = m_->App->Reflection();
  reflection.Begin();
  all.Table->Refresh();
  ASSERT_EQ(reflection.Count(), 1);
  const std::uint64_t before = Requests();
  EXPECT_NO_THROW(page.Table->Last());
  EXPECT_NO_THROW(page.Table->Refresh());
  EXPECT_EQ(Requests(), before) << "a refused table sends nothing of its own meanwhile";
  ASSERT_EQ(boxes.Shown().size(), 2u);
  for (const MessageBoxRecord& box : boxes.Shown())
    EXPECT_NE(box.Text.find("Another table of \"CITIES\" is already in the reflection"), std::string::npos)
        << box.Text;
  EXPECT_EQ(reflection.Count(), 1);
  EXPECT_EQ(page.Table->RecordCount(), 2);
  EXPECT_EQ(page.Id->AsInteger(), 2) << "the move stayed on the loaded page";
  EXPECT_FALSE(page.Table->Loading());
  EXPECT_TRUE(page.Table->ControlsEnabled());
  // Called directly, the join raises the refusal.
  EXPECT_THROW(reflection.RegisterTable(page.Table), TQXReflectionRefused);
  EXPECT_EQ(reflection.Count(), 1);

  ASSERT_TRUE(reflection.End()) << m_->App->ErrorText();
  EXPECT_EQ(all.Table->RecordCount(), test::kCities);
  EXPECT_EQ(all.Id->AsInteger(), 5);
  EXPECT_EQ(page.Table->RecordCount(), 2);
  EXPECT_EQ(page.Id->AsInteger(), 2);
  // Once the reflection has ended the refused table fetches as before.
  page.Table->Last();
  EXPECT_EQ(page.Id->AsInteger(), test::kCities);
  EXPECT_EQ(boxes.Shown().size(), 2u);

  // Either table may be the one that joins: the second reflection takes
  // the paged one, and the same table joining again keeps its one request.
  reflection.Begin();
  page.Table->First();
  page.Table->First();
  EXPECT_EQ(reflection.Count(), 1);
  all.Table->Refresh();
  EXPECT_EQ(boxes.Shown().size(), 3u);
  ASSERT_TRUE(reflection.End()) << m_->App->ErrorText();
  EXPECT_EQ(page.Table->RecordCount(), 2);
  EXPECT_EQ(page.Id->AsInteger(), 1);
  EXPECT_EQ(all.Table->RecordCount(), test::kCities);
}

// The server process killed between two calls and a new one started: the
// first call's connection is dead, the second call fails on it, closes it
// and is tried once more on a new connection, which works.
class ApplicationClientRetry : public testing::WidgetTest {};

TEST_F(ApplicationClientRetry, ACallAfterTheServerWasKilledAndRestartedIsRetriedOnANewConnection) {
  auto first = std::make_unique<test::AdvanceServer>();
  ASSERT_TRUE(first->Server.Running()) << first->Server.Log();
  TQXApplicationClient app;
  first->Server.SetUp(app.Client()->NetClient());
  app.Client()->SetSessionName("Advance");
  int connects = 0;
  struct Hits {
    int* n;
    void Hit(TObject*) { ++*n; }
  } hits{&connects};
  app.OnAfterConnect = TNotifyEvent(&hits, &Hits::Hit);
  auto Dump = [] {
    return TQXValues{TVariant("CITIES"), TVariant("ID"), TVariant("ID"), TVariant::Int64(-1),
                     TVariant::Byte(advance::qdmFirst), TVariant::Integer(2), TVariant(std::string()),
                     TVariant("ID")};
  };
  TQXValues values = Dump();
  ASSERT_TRUE(app.Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values)) << app.ErrorText();
  EXPECT_EQ(connects, 1);

  first->Server.Kill();
  test::AdvanceServer second;
  ASSERT_TRUE(second.Server.Running()) << second.Server.Log();
  // The deployment settings now name the new server; the data client still
  // holds the connection to the killed one.
  second.Server.SetUp(app.Client()->NetClient());
  app.Client()->SetSessionName("Advance");
  const std::uint64_t before = app.Client()->NetClient().Requests();
  values = Dump();
  ASSERT_TRUE(app.Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, "", values)) << app.ErrorText();
  EXPECT_EQ(connects, 2) << "one new connection for the retry";
  EXPECT_GE(app.Client()->NetClient().Requests() - before, 1u);
  EXPECT_EQ(app.GetAdvanceSheet()->Entry(1, 0)->ConvertToInt64(), 2);
  EXPECT_TRUE(app.ErrorText().empty());
  EXPECT_TRUE(boxes.Shown().empty()) << "a retried call that worked shows no box";
  EXPECT_FALSE(Application::Instance().Terminated());
  first.reset();
}

}  // namespace
}  // namespace qx::components
