// The table component on real tables: a memory table loaded from answer
// sheets, a file table inside transactions, field components owned by the
// data module, masters and links between tables, and the form stream.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/com_client.h"
#include "components/database.h"
#include "components/fields.h"
#include "components/masters_links.h"
#include "components/std_table.h"
#include "components/table.h"
#include "foundation/memory_sheet.h"
#include "network/data_server_process.h"
#include "platform/streams.h"
#include "foundation/property_stream.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/table.h"
#include "error_text.h"

namespace qx::components {
namespace {

using platform::TComponent;

using test::ErrorText;

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A linked control: records every code it hears.
class Listener : public TComponent {
 public:
  using TComponent::TComponent;
  void Heard(TComponent*) { Codes.push_back(Source->NotifyCode()); }
  void Listen(TQXComDataSource* source) {
    Source = source;
    source->AddLinkComponent(this, TQXLinkCallback(this, &Listener::Heard));
  }
  TQXComDataSource* Source = nullptr;
  std::vector<int> Codes;
};

// A data module with one table of (ID LongInt, CODE string 12, QTY LongInt)
// and a field component per column, owned by the module as the
// application's are.
struct PartsModule {
  // A password is the table's from its creation on, as a database gives it.
  explicit PartsModule(const std::string& folder, TQXDeviceType device = qdtMemory, const char* name = "PARTS",
                       const char* password = nullptr) {
    Module = std::make_unique<TComponent>(nullptr);
    Module->SetName("Module");
    Table = new TQXComTable(Module.get());
    Table->SetName(std::string(name) + "Table");
    Table->SetDevice(device);
    Table->SetLocation(folder);
    Table->SetTableName(name);
    if (password) Table->SetPassword(password);
    Table->CreateTable();
    Table->AddFieldDef("ID", qftLongInt, 0, false, false, 0);
    Table->AddFieldDef("CODE", qftLongString, 12, false, false, 0);
    Table->AddFieldDef("QTY", qftLongInt, 0, false, false, 0);
    Id = AddField<TQXLongIntField>("ID");
    Code = AddField<TQXStringField>("CODE");
    Qty = AddField<TQXLongIntField>("QTY");
    Table->SetExclusive(true);
    Table->SetReadOnly(false);
  }
  template <class F>
  F* AddField(const char* name) {
    auto* f = new F(Module.get());
    f->SetName(Table->Name() + name);
    f->SetFieldKind(qfkData);
    f->SetFieldName(name);
    if constexpr (std::is_same_v<F, TQXStringField>) f->SetLength(12);
    f->SetDataSource(Table);
    return f;
  }
  void AddRows(int from, int to) {
    for (int id = from; id <= to; ++id) {
      Table->Append(false);
      Id->SetAsInteger(id);
      Code->SetAsString("c" + std::to_string(id));
      Qty->SetAsInteger(10 * id);
      Table->Post();
    }
  }
  // ID|CODE|QTY of every record in the current order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    Table->First();
    while (!Table->Eof()) {
      rows.push_back(Id->AsString() + "|" + Code->AsString() + "|" + Qty->AsString());
      Table->Next();
    }
    return rows;
  }

  std::unique_ptr<TComponent> Module;
  TQXComTable* Table;
  TQXLongIntField* Id;
  TQXStringField* Code;
  TQXLongIntField* Qty;
};

// A links item of owner on linked by the parts' code, through its tag
// BY_CODE.
TQXTableLinksItem* LinkByCode(TQXComTable* owner, TQXComTable* linked) {
  auto* item = static_cast<TQXTableLinksItem*>(owner->Links()->Add());
  item->SetAliases("CODE");
  item->SetKeyFields("CODE");
  item->SetIndexName("BY_CODE");
  item->SetTable(linked);
  return item;
}

// A table component as the form designer holds it.
struct DesignTable : TQXComTable {
  explicit DesignTable(TComponent* owner) : TQXComTable(owner) { SetState(platform::csDesigning, true); }
};

// An answer sheet of rows (id, "s<id>", id * 2).
std::unique_ptr<TQXMemorySheet> Sheet(const std::vector<int>& ids) {
  auto sheet = std::make_unique<TQXMemorySheet>(0, 0, 64, 4);
  for (std::size_t r = 0; r < ids.size(); ++r) {
    const auto row = static_cast<std::int32_t>(r);
    sheet->GetCell(row, 0)->SetAsInteger(ids[r]);
    sheet->GetCell(row, 1)->SetAsString("s" + std::to_string(ids[r]));
    sheet->GetCell(row, 2)->SetAsInteger(ids[r] * 2);
  }
  return sheet;
}

// ---------------------------------------------------------------------------
// Loading answer sheets

TEST(TableReadDump, AHundredThousandRowsReachTheControlsAsOneCodeOne) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  m.AddRows(1, 3);
  std::vector<int> ids(100000);
  for (int i = 0; i < 100000; ++i) ids[static_cast<std::size_t>(i)] = 100000 - i;
  auto sheet = Sheet(ids);
  Listener control;
  control.Listen(m.Table);
  m.Table->ReadDump(sheet.get(), {m.Id, m.Code, m.Qty}, true, 0);
  EXPECT_EQ(control.Codes, std::vector<int>{qncControlsEnabled});
  EXPECT_EQ(m.Table->ControlsLevel(), 0);
  EXPECT_EQ(m.Table->RecordCount(), 100000);
  // Natural order: the first sheet row is the first record, and current.
  EXPECT_EQ(m.Id->AsInteger(), 100000);
  EXPECT_EQ(m.Code->AsString(), "s100000");
  EXPECT_EQ(m.Qty->AsInteger(), 200000);
}

TEST(TableReadDump, TheEdgesOfTheSheetAndTheFieldList) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  struct Case {
    const char* what;
    bool nullSheet;
    std::vector<int> ids;
    std::vector<int> fields;  // columns of the table per sheet column; -1 a null element
    bool forward;
    std::uint8_t keep;
    std::vector<std::string> rows;  // ID|CODE|QTY afterwards
  };
  const Case cases[] = {
      {"an empty sheet with keep 0 empties the table", false, {}, {0, 1, 2}, true, 0, {}},
      {"a null sheet leaves the table as it was, keep 0 too", true, {}, {0, 1, 2}, true, 0, {"1|c1|10", "2|c2|20"}},
      {"keep 1 adds after the existing records", false, {7}, {0, 1, 2}, true, 1, {"1|c1|10", "2|c2|20", "7|s7|14"}},
      {"any keep but 1 replaces", false, {7}, {0, 1, 2}, true, 2, {"7|s7|14"}},
      {"backwards the last row comes first", false, {5, 6, 7}, {0, 1, 2}, false, 0, {"7|s7|14", "6|s6|12", "5|s5|10"}},
      {"a null element skips its column, the next reads the next one", false, {5}, {0, -1, 2}, true, 0, {"5||10"}},
      {"a column past the sheet is empty", false, {5}, {0, 1, 2, 1}, true, 0, {"5||10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.Table->ReadDump(Sheet({}).get(), {m.Id}, true, 0);
    m.AddRows(1, 2);
    TQXCustomField* byColumn[] = {m.Id, m.Code, m.Qty};
    std::vector<TQXCustomField*> fields;
    for (int f : c.fields) fields.push_back(f < 0 ? nullptr : byColumn[f]);
    auto sheet = Sheet(c.ids);
    m.Table->ReadDump(c.nullSheet ? nullptr : sheet.get(), fields, c.forward, c.keep);
    EXPECT_EQ(m.Rows(), c.rows);
  }
}

// A row handler that refuses the row whose ID is Refused.
struct RowCheck : TComponent {
  using TComponent::TComponent;
  void Row(platform::TObject* sender) {
    ++Rows;
    Sender = sender;
    if (Id->AsInteger() == Refused) throw std::runtime_error("row refused");
  }
  TQXLongIntField* Id = nullptr;
  std::int64_t Refused = 0;
  int Rows = 0;
  platform::TObject* Sender = nullptr;
};

// A handler that keeps to its row lets the load build the keys at its end:
// it finds the tag still empty at every row, and the loaded rows are keyed
// all the same.
TEST(TableReadDump, ARowOnlyHandlerLeavesTheKeysToTheEnd) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  m.Table->AddIndex({"PARTSID", "BY_ID", "ID", 0, {}, 0, 0});
  m.AddRows(1, 2);
  std::vector<std::size_t> keyed;
  struct Count : TComponent {
    using TComponent::TComponent;
    void Row(platform::TObject*) { seen(); }
    std::function<void()> seen;
  } count(nullptr);
  count.seen = [&] {
    TQXInternalSoftIndex& ix = m.Table->Provider()->LocalTable()->FindIndexTag("BY_ID")->GetIndex();
    std::size_t n = 0;
    if (ix.First())
      do ++n; while (ix.Next() != 0);
    keyed.push_back(n);
  };
  m.Table->SetOnReadDumpRecord(TQXNotifyEvent(&count, &Count::Row));
  auto sheet = Sheet({7, 5, 6});
  for (const bool rowOnly : {false, true}) {
    SCOPED_TRACE(rowOnly);
    keyed.clear();
    m.Table->SetReadDumpRecordRowOnly(rowOnly);
    EXPECT_EQ(m.Table->ReadDumpRecordRowOnly(), rowOnly);
    m.Table->ReadDump(sheet.get(), {m.Id}, true, 0);
    const std::vector<std::size_t> expected = rowOnly ? std::vector<std::size_t>{0, 0, 0}
                                                      : std::vector<std::size_t>{0, 1, 2};
    EXPECT_EQ(keyed, expected);
    m.Table->SetIndexName("BY_ID");
    std::vector<std::int64_t> ids;
    for (m.Table->First(); !m.Table->Eof(); m.Table->Next()) ids.push_back(m.Id->AsInteger());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 6, 7}));
    m.Table->SetIndexName("");
  }
}

TEST(TableReadDump, AFailingRowKeepsTheRowsBeforeItAndGivesTheControlsBack) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  m.Table->AddIndex({"PARTSID", "BY_ID", "ID", 0, {}, 0, 0});
  m.AddRows(1, 2);
  m.Table->SetIndexName("BY_ID");
  RowCheck check(nullptr);
  check.Id = m.Id;
  check.Refused = 6;
  m.Table->SetOnReadDumpRecord(TQXNotifyEvent(&check, &RowCheck::Row));
  Listener control;
  control.Listen(m.Table);
  auto sheet = Sheet({5, 6, 7});
  EXPECT_EQ(ErrorText([&] { m.Table->ReadDump(sheet.get(), {m.Id, m.Code, m.Qty}, true, 1); }), "row refused");
  EXPECT_EQ(check.Rows, 2);
  EXPECT_EQ(check.Sender, m.Table);
  // The controls were enabled before the load: they are again, and heard
  // that they are.
  EXPECT_EQ(m.Table->ControlsLevel(), 0);
  EXPECT_EQ(control.Codes, std::vector<int>{qncControlsEnabled});
  EXPECT_EQ(m.Rows(), (std::vector<std::string>{"1|c1|10", "2|c2|20", "5|s5|10"}));
  EXPECT_EQ(m.Table->Provider()->GetIndexName(), "BY_ID");
  // Controls that were disabled before the load stay disabled after it.
  m.Table->SetOnReadDumpRecord(nullptr);
  const std::int32_t level = m.Table->DisableControls(false);
  control.Codes.clear();
  m.Table->ReadDump(sheet.get(), {m.Id}, true, 0);
  EXPECT_EQ(m.Table->ControlsLevel(), -1);
  EXPECT_TRUE(control.Codes.empty());
  m.Table->EnableControls(level);
  EXPECT_EQ(control.Codes, std::vector<int>{qncControlsEnabled});
}

TEST(TableReadDump, AnEmptyFieldListDoesNothingAndAClosedTableRaises) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  auto sheet = Sheet({1});
  m.Table->ReadDump(sheet.get(), {}, true, 0);
  EXPECT_TRUE(Mentions(ErrorText([&] { m.Table->ReadDump(nullptr, {m.Id}, true, 0); }), "Table must be active"));
  EXPECT_EQ(m.Table->ControlsLevel(), -1);
}

// ---------------------------------------------------------------------------
// Transactions around a control's action

struct TransactionCase : ::testing::Test {
  void SetUp() override {
    m = std::make_unique<PartsModule>(dir.Path(), qdtDrive);
    m->Table->Open();
    m->AddRows(1, 3);
    m->Table->SetTransactionControls(true);
  }
  // The record count a second handle on the same files sees.
  std::int64_t CountSeenElsewhere() {
    TQXTable other;
    other.SetLocation(dir.Path());
    other.SetTableName("PARTS");
    other.SetExclusive(false);
    other.OpenTable();
    const std::int64_t n = other.GetRecordCount();
    other.CloseTable(false);
    return n;
  }
  test::ScratchDir dir;
  std::unique_ptr<PartsModule> m;
};

TEST_F(TransactionCase, AFailingActionIsRolledBackEvenWhenItsErrorStepRaises) {
  m->Table->Close();
  m->Table->SetExclusive(false);
  m->Table->Open();
  bool afterRan = false;
  const std::string error = ErrorText([&] {
    ExecuteInTransaction(
        m->Table, false,
        [&] {
          m->AddRows(4, 5);
          throw std::runtime_error("the action failed");
        },
        [] { throw std::runtime_error("the error step failed too"); }, [&] { afterRan = true; });
  });
  EXPECT_EQ(error, "the action failed");
  EXPECT_TRUE(afterRan);
  EXPECT_FALSE(m->Table->InTransaction());
  EXPECT_EQ(CountSeenElsewhere(), 3);
  EXPECT_EQ(m->Table->RecordCount(), 3);
  // Emptying refuses a table inside a transaction.
  m->Table->Close();
  m->Table->SetExclusive(true);
  m->Table->EmptyTable();
  m->Table->Open();
  EXPECT_EQ(m->Table->RecordCount(), 0);
}

TEST_F(TransactionCase, ASucceedingActionIsCommitted) {
  ExecuteInTransaction(m->Table, false, [&] { m->AddRows(4, 4); }, nullptr, nullptr);
  EXPECT_FALSE(m->Table->InTransaction());
  EXPECT_EQ(m->Table->RecordCount(), 4);
}

TEST_F(TransactionCase, ATableAlreadyInATransactionRunsTheActionAlone) {
  ASSERT_TRUE(m->Table->StartTransaction(false));
  ExecuteInTransaction(m->Table, false, [&] { m->AddRows(4, 4); }, nullptr, nullptr);
  // Neither committed nor rolled back: still the caller's transaction.
  EXPECT_TRUE(m->Table->InTransaction());
  m->Table->RollbackTransaction();
  EXPECT_EQ(m->Table->RecordCount(), 3);
}

TEST_F(TransactionCase, WithoutTransactionControlsOrWhileEditingTheActionRunsAlone) {
  m->Table->SetTransactionControls(false);
  bool inside = true;
  ExecuteInTransaction(m->Table, false, [&] { inside = m->Table->InTransaction(); }, nullptr, nullptr);
  EXPECT_FALSE(inside);
  m->Table->SetTransactionControls(true);
  m->Table->Edit(false);
  ExecuteInTransaction(m->Table, true, [&] { inside = m->Table->InTransaction(); }, nullptr, nullptr);
  EXPECT_FALSE(inside);
  m->Table->Cancel();
  ExecuteInTransaction(m->Table, true, [&] { inside = m->Table->InTransaction(); }, nullptr, nullptr);
  EXPECT_TRUE(inside);
}

// ---------------------------------------------------------------------------
// Names, settings and field components

TEST(TableComponent, NamesAndIndexChangesReachTheProviderAndTheControls) {
  test::ScratchDir dir;
  PartsModule m(dir.Path(), qdtDrive);
  m.Table->Open();
  m.Table->AddIndex({"PARTSID", "BY_ID", "ID", 0, {}, 0, 0});
  m.AddRows(1, 3);
  Listener control;
  control.Listen(m.Table);
  // The same name in another case or with spaces does nothing.
  m.Table->SetTableName(" parts ");
  EXPECT_EQ(m.Table->TableName(), "PARTS");
  EXPECT_TRUE(m.Table->Active());
  m.Table->SetIndexName("");
  EXPECT_TRUE(control.Codes.empty());
  m.Table->SetIndexName("BY_ID");
  EXPECT_EQ(control.Codes, std::vector<int>{qncRefreshed});
  EXPECT_EQ(m.Table->Provider()->GetIndexName(), "BY_ID");
  m.Table->Close();
  control.Codes.clear();
  // Closed, any other index still tells the controls (they stay silent
  // only because a closed table sends nothing but code 4).
  m.Table->SetIndexName("");
  EXPECT_EQ(m.Table->IndexName(), "");
  m.Table->SetIndexName("BY_ID");
  m.Table->Open();
  EXPECT_EQ(m.Table->Provider()->GetIndexName(), "BY_ID");
}

TEST(TableComponent, AutoLookupFieldsHoldsAutoLinksOnUntilItIsSwitchedOff) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  EXPECT_FALSE(m.Table->AutoLinks());
  m.Table->SetAutoLookupFields(true);
  EXPECT_TRUE(m.Table->AutoLinks());
  m.Table->Open();
  EXPECT_TRUE(m.Table->AutoLinks());
  m.Table->SetAutoLookupFields(false);
  EXPECT_FALSE(m.Table->AutoLinks());
  m.Table->SetAutoLinks(true);
  m.Table->SetAutoLookupFields(true);
  m.Table->SetAutoLookupFields(false);
  EXPECT_TRUE(m.Table->AutoLinks());
  // Opening forgets the AutoLinks value from before AutoLookupFields: links
  // held on by it go off with it, even where AutoLinks was on before.
  m.Table->Close();
  m.Table->SetAutoLookupFields(true);
  m.Table->Open();
  m.Table->SetAutoLookupFields(false);
  EXPECT_FALSE(m.Table->AutoLinks());
  // The same on a table that was never open, with AutoLinks on from the
  // start: only the opening forgets it.
  PartsModule fresh(dir.Path(), qdtMemory, "FRESH");
  fresh.Table->SetAutoLinks(true);
  fresh.Table->SetAutoLookupFields(true);
  fresh.Table->Open();
  fresh.Table->SetAutoLookupFields(false);
  EXPECT_FALSE(fresh.Table->AutoLinks());
}

// StrictSeek is the caller's across Close and Open, whether the masters
// ever ranged the table or not: with AutoMasters on and no masters items
// there is no range whose end could give back an older value.
TEST(TableComponent, StrictSeekSetOnAnOpenTableOutlivesCloseWithAutoMasters) {
  test::ScratchDir dir;
  for (bool value : {true, false}) {
    SCOPED_TRACE(value);
    PartsModule m(dir.Path(), qdtMemory, value ? "ON" : "OFF");
    m.Table->SetAutoMasters(true);
    m.Table->SetStrictSeek(!value);
    m.Table->Open();
    m.Table->SetStrictSeek(value);
    m.Table->Close();
    EXPECT_EQ(m.Table->StrictSeek(), value);
    m.Table->Open();
    EXPECT_EQ(m.Table->StrictSeek(), value);
  }
}

// Generic code sets the table's events by name: each goes through the
// table's setter, so the engine fires the handler, and a Before event set
// so vetoes its operation.
TEST(TableComponent, PublishedEventsReachTheEngineThroughTheSetters) {
  std::vector<std::pair<std::string, std::string>> events;
  for (const platform::TPropInfo* p : TQXComTable::StaticClass().Properties())
    if (p->Kind == platform::TTypeKind::Method) events.emplace_back(p->Name, p->EventType);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"OnAfterCancel", "TQXNotifyEvent"},     {"OnAfterClose", "TQXNotifyEvent"},
      {"OnAfterDelete", "TQXNotifyEvent"},     {"OnAfterEdit", "TQXNotifyEvent"},
      {"OnAfterInsert", "TQXNotifyEvent"},     {"OnAfterOpen", "TQXNotifyEvent"},
      {"OnAfterPost", "TQXNotifyEvent"},       {"OnAfterRecall", "TQXNotifyEvent"},
      {"OnAfterRefresh", "TQXNotifyEvent"},    {"OnAfterScroll", "TQXNotifyEvent"},
      {"OnBeforeCancel", "TQXExecuteQuery"},   {"OnBeforeClose", "TQXNotifyEvent"},
      {"OnBeforeDelete", "TQXExecuteQuery"},   {"OnBeforeEdit", "TQXExecuteQuery"},
      {"OnBeforeInsert", "TQXExecuteQuery"},   {"OnBeforeOpen", "TQXNotifyEvent"},
      {"OnBeforePost", "TQXExecuteQuery"},     {"OnBeforeRecall", "TQXExecuteQuery"},
      {"OnBeforeRefresh", "TQXExecuteQuery"},  {"OnBeforeScroll", "TQXExecuteQuery"},
      {"OnCalcFields", "TQXNotifyEvent"},      {"OnFilteredRecords", "TQXFilteredRecordsEvent"},
      {"OnLookupFields", "TQXNotifyEvent"},    {"OnReadDumpRecord", "TQXNotifyEvent"},
      {"OnWriteDumpRecord", "TQXNotifyEvent"}};
  EXPECT_EQ(events, expected);

  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  m.AddRows(1, 2);
  struct Handlers {
    void AfterPost(platform::TObject* sender) { posted.push_back(sender); }
    void BeforeEdit(platform::TObject*, bool& allow) { allow = false; }
    std::vector<platform::TObject*> posted;
  } h;
  const platform::TMetaClass& meta = m.Table->ClassInfo();
  meta.FindProperty("OnAfterPost")->SetMethod(*m.Table, std::any(TQXNotifyEvent(&h, &Handlers::AfterPost)));
  meta.FindProperty("OnBeforeEdit")->SetMethod(*m.Table, std::any(TQXExecuteQuery(&h, &Handlers::BeforeEdit)));
  EXPECT_TRUE(meta.FindProperty("OnAfterPost")->MethodAssigned(*m.Table));
  m.Table->Last();
  m.Table->Edit(false);
  EXPECT_EQ(m.Table->State(), 3) << "the Before event vetoed the edit: still browsing";
  meta.FindProperty("OnBeforeEdit")->SetMethod(*m.Table, std::any());
  m.Table->Edit(false);
  m.Qty->SetAsInteger(5);
  m.Table->Post();
  EXPECT_EQ(h.posted, std::vector<platform::TObject*>{m.Table});
  EXPECT_EQ(m.Table->OnAfterPost(), TQXNotifyEvent(&h, &Handlers::AfterPost));
  // A handler of another event's type is refused.
  EXPECT_THROW(meta.FindProperty("OnAfterPost")->SetMethod(*m.Table, std::any(TQXExecuteQuery())),
               platform::EConvertError);
  // SourceType follows Client and is never stored or read from a form.
  const platform::TPropInfo* source = meta.FindProperty("SourceType");
  EXPECT_TRUE(source->ReadOnly);
  EXPECT_EQ(source->GetOrd(*m.Table), qstLocal);
}

// The rows of an open memory table exist only in it: a change of side is
// refused, and the table stays open with its rows.
TEST(TableComponent, AnOpenMemoryTableRefusesAnotherClientAndKeepsItsRows) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  m.AddRows(1, 3);
  TQXComClient client;
  const std::string error = ErrorText([&] { m.Table->SetClient(&client); });
  EXPECT_TRUE(Mentions(error, "An open memory table cannot change its client")) << error;
  EXPECT_EQ(m.Table->GetClient(), nullptr);
  EXPECT_EQ(m.Table->SourceType(), qstLocal);
  ASSERT_TRUE(m.Table->Active());
  EXPECT_EQ(m.Rows(), (std::vector<std::string>{"1|c1|10", "2|c2|20", "3|c3|30"}));
}

TEST(TableComponent, FieldsAreFoundByNameAndAliasAmongTheModulesComponents) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  EXPECT_EQ(m.Table->FieldByName("code"), m.Code);
  EXPECT_EQ(m.Table->FieldByAlias("Qty"), m.Qty);
  EXPECT_EQ(m.Table->FieldByName("NOPE"), nullptr);
  EXPECT_TRUE(m.Table->IsTableField(m.Id));
  EXPECT_EQ(m.Table->GetFieldComponent(m.Table->Provider()->GetFieldCount() - 1), m.Qty);
  int walked = 0;
  EXPECT_FALSE(m.Table->ForEachOwnField(false, [&](TComponent* owner, TQXCustomField*) {
    EXPECT_EQ(owner, m.Module.get());
    ++walked;
    return false;
  }));
  EXPECT_EQ(walked, 3);
  EXPECT_TRUE(m.Table->ForEachOwnField(true, [&](TComponent*, TQXCustomField* f) { return f == m.Code; }));
  EXPECT_TRUE(m.Table->OwnsField(m.Qty));
}

TEST(TableComponent, DestroyingATableFreesTheFieldsBoundToItThatTheModuleOwns) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  m.Table->Open();
  m.AddRows(1, 2);
  auto* other = new TQXLongIntField(m.Module.get());
  other->SetName("Unbound");
  EXPECT_EQ(m.Module->ComponentCount(), 5);
  delete m.Table;
  ASSERT_EQ(m.Module->ComponentCount(), 1);
  EXPECT_EQ(m.Module->Component(0), other);
}

// Which fields the current edit changed: while inserting only the fields
// given a value; in an edit the fields written; never a field that is not a
// data field of this table.
TEST(TableComponent, IsFieldChangedFollowsTheEditAndSkipsFieldsNotGivenAValueOnInsert) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  PartsModule other(dir.Path(), qdtMemory, "OTHER");
  m.Table->Open();
  m.AddRows(1, 2);
  auto* calc = new TQXLongIntField(m.Module.get());
  calc->SetFieldKind(qfkCalculated);
  calc->SetFieldName("TWICE");
  calc->SetDataSource(m.Table);
  m.Table->First();
  for (TQXCustomField* f : {static_cast<TQXCustomField*>(m.Id), static_cast<TQXCustomField*>(m.Code),
                            static_cast<TQXCustomField*>(m.Qty), static_cast<TQXCustomField*>(calc)})
    EXPECT_FALSE(m.Table->IsFieldChanged(f)) << f->FieldName() << " while browsing";
  m.Table->Append(false);
  m.Code->SetAsString("new");
  EXPECT_TRUE(m.Table->IsFieldChanged(m.Code));
  EXPECT_FALSE(m.Table->IsFieldChanged(m.Id)) << "not given a value";
  EXPECT_FALSE(m.Table->IsFieldChanged(m.Qty)) << "not given a value";
  m.Id->SetAsInteger(3);
  EXPECT_TRUE(m.Table->IsFieldChanged(m.Id));
  m.Table->Post();
  EXPECT_FALSE(m.Table->IsFieldChanged(m.Code)) << "after the post";
  m.Table->Edit(false);
  m.Qty->SetAsInteger(5);
  EXPECT_TRUE(m.Table->IsFieldChanged(m.Qty));
  EXPECT_FALSE(m.Table->IsFieldChanged(m.Code));
  EXPECT_FALSE(m.Table->IsFieldChanged(calc));
  EXPECT_FALSE(m.Table->IsFieldChanged(other.Qty)) << "another table's field";
  EXPECT_FALSE(m.Table->IsFieldChanged(nullptr));
  m.Table->Cancel();
}

// Assigning hands over the table's identity on the same side; the
// component's own names follow. Itself and other components are ignored.
TEST(TableComponent, AssignCopiesTheIdentityOfAnotherTableOnlyAndKeepsTheNamesInStep) {
  test::ScratchDir dir;
  PartsModule source(dir.Path(), qdtMemory, "PARTS");
  TQXComTable target(nullptr);
  target.SetTableName("EMPTY");
  target.Assign(*source.Table);
  EXPECT_EQ(target.TableName(), "PARTS");
  EXPECT_EQ(target.Provider()->GetTableName(), "PARTS");
  EXPECT_EQ(target.Location(), source.Table->Location());
  EXPECT_FALSE(target.ReadOnly());
  EXPECT_TRUE(target.Exclusive());
  target.SetTableName("OTHER");
  target.Assign(target);
  target.Assign(*source.Id);
  EXPECT_EQ(target.TableName(), "OTHER");
  EXPECT_EQ(target.Provider()->GetTableName(), "OTHER");
}

// A table renamed at design time renames the field components bound to
// it after itself; a refused field name leaves every name as it was.
TEST(TableComponent, RenamingATableAtDesignTimeRenamesItsFieldsOrNothing) {
  TComponent module(nullptr);
  auto* table = new DesignTable(&module);
  table->SetName("PartsTable");
  const auto field = [&](const char* component, const char* name) {
    auto* f = new TQXLongIntField(&module);
    f->SetName(component);
    f->SetFieldKind(qfkData);
    f->SetFieldName(name);
    f->SetDataSource(table);
    return f;
  };
  TQXLongIntField* id = field("PartsTableID", "ID");
  TQXLongIntField* qty = field("Quantity", "QTY");
  auto* stranger = new TQXLongIntField(&module);
  stranger->SetName("Stranger");
  table->SetName("Stock");
  EXPECT_EQ(table->Name(), "Stock");
  EXPECT_EQ(id->Name(), "StockID");
  EXPECT_EQ(qty->Name(), "StockQTY");
  EXPECT_EQ(stranger->Name(), "Stranger");
  // "GoodsQTY" is taken: nothing is renamed.
  stranger->SetName("GoodsQTY");
  EXPECT_TRUE(Mentions(ErrorText([&] { table->SetName("Goods"); }), "already exists"));
  EXPECT_EQ(table->Name(), "Stock");
  EXPECT_EQ(id->Name(), "StockID");
  EXPECT_EQ(qty->Name(), "StockQTY");
  // Outside design time the fields keep their names.
  test::ScratchDir dir;
  PartsModule running(dir.Path());
  running.Table->SetName("Running");
  EXPECT_EQ(running.Id->Name(), "PARTSTableID");
}

TEST(TableComponent, AFieldWithoutAnEngineFieldCannotBeAdded) {
  test::ScratchDir dir;
  PartsModule m(dir.Path());
  TQXLongIntField loose(nullptr);
  EXPECT_TRUE(Mentions(ErrorText([&] { m.Table->AddField(&loose); }), "Field is not created"));
  EXPECT_TRUE(Mentions(ErrorText([&] { m.Table->AddField(nullptr); }), "AddView"));
  m.Table->RemoveField(nullptr);
}

// ---------------------------------------------------------------------------
// Masters and links

// Two tables in one module: ORDERS (ID, CODE = the part's code, QTY) and
// PARTS, each with its tags.
struct Related : ::testing::Test {
  void SetUp() override {
    parts = std::make_unique<PartsModule>(dir.Path(), qdtMemory, "PARTS");
    parts->Table->Open();
    parts->Table->AddIndex({"PARTSCD", "BY_CODE", "CODE", 0, {}, 0, 0});
    parts->AddRows(1, 4);
    orders = std::make_unique<PartsModule>(dir.Path(), qdtMemory, "ORDERS");
    orders->Table->Open();
    orders->Table->AddIndex({"ORDERSCD", "BY_CODE", "CODE", 0, {}, 0, 0});
    int id = 0;
    for (int i : {2, 2, 3, 4, 4, 4}) {
      orders->Table->Append(false);
      orders->Id->SetAsInteger(++id);
      orders->Code->SetAsString("c" + std::to_string(i));
      orders->Qty->SetAsInteger(i);
      orders->Table->Post();
    }
  }
  test::ScratchDir dir;
  std::unique_ptr<PartsModule> parts, orders;
};

TEST_F(Related, AMastersItemRangesTheDetailOnTheMastersRecordUntilCancelled) {
  orders->Table->SetIndexName("BY_CODE");
  parts->Table->SetIndexName("BY_CODE");
  auto* item = static_cast<TQXTableMastersItem*>(orders->Table->Masters()->Add());
  item->SetIndexName("BY_CODE");
  item->SetAliases("CODE");
  item->SetKeyFields("CODE");
  item->SetTable(parts->Table);
  EXPECT_TRUE(item->Applied());
  orders->Table->SetAutoMasters(true);
  parts->Table->Locate({"CODE"}, {"c4"}, false, 0);
  EXPECT_EQ(orders->Rows().size(), 3u);
  parts->Table->Locate({"CODE"}, {"c2"}, false, 0);
  EXPECT_EQ(orders->Rows().size(), 2u);
  // The same table again keeps the relation applied.
  item->SetTable(parts->Table);
  EXPECT_TRUE(item->Applied());
  item->Cancel();
  EXPECT_FALSE(item->Applied());
  EXPECT_EQ(orders->Rows().size(), 6u);
  // A removed master takes its items with it.
  delete parts->Table;
  EXPECT_EQ(orders->Table->Masters()->Count(), 0);
}

// The masters' range holds the detail's StrictSeek off while it stands;
// however often the master moves, the end of the range (Close) gives back
// the value from before the first one.
TEST_F(Related, AMastersRangeGivesStrictSeekBackAsItWasBeforeTheFirstRange) {
  orders->Table->SetIndexName("BY_CODE");
  parts->Table->SetIndexName("BY_CODE");
  orders->Table->SetStrictSeek(true);
  auto* item = static_cast<TQXTableMastersItem*>(orders->Table->Masters()->Add());
  item->SetIndexName("BY_CODE");
  item->SetAliases("CODE");
  item->SetKeyFields("CODE");
  item->SetTable(parts->Table);
  orders->Table->SetAutoMasters(true);
  for (const char* code : {"c4", "c2", "c3"}) parts->Table->Locate({"CODE"}, {code}, false, 0);
  ASSERT_EQ(orders->Rows().size(), 1u);
  EXPECT_FALSE(orders->Table->StrictSeek()) << "off while the range stands";
  orders->Table->Close();
  EXPECT_TRUE(orders->Table->StrictSeek());
}

TEST_F(Related, ALinksItemMakesTheEngineLinkOnlyWithAnIndexName) {
  parts->Table->SetIndexName("BY_CODE");
  auto* item = static_cast<TQXTableLinksItem*>(orders->Table->Links()->Add());
  item->SetAliases("CODE");
  item->SetKeyFields("CODE");
  item->SetTable(parts->Table);
  EXPECT_FALSE(item->Applied()) << "no index name";
  item->SetIndexName("BY_CODE");
  EXPECT_TRUE(item->Applied());
  EXPECT_EQ(orders->Table->Provider()->LinkIndex(parts->Table->Provider(), nullptr), 0);
  orders->Table->SetAutoLinks(true);
  EXPECT_TRUE(orders->Table->AutoLinks());
  // Cancelling the engine's links leaves the item as it was.
  orders->Table->CancelLinks();
  EXPECT_TRUE(item->Applied());
  item->Cancel();
  EXPECT_FALSE(item->Applied());
  EXPECT_EQ(orders->Table->Provider()->LinkIndex(parts->Table->Provider(), nullptr), -1);
}

TEST_F(Related, LinkFieldsAndValuesComeFromTheEnginesLinkToTheLookupTable) {
  parts->Table->SetIndexName("BY_CODE");
  auto* item = LinkByCode(orders->Table, parts->Table);
  ASSERT_TRUE(item->Applied());
  const TQXLinkFields code{static_cast<std::int16_t>(orders->Code->FieldNo())};
  EXPECT_EQ(orders->Table->GetLinkFields(parts->Table, orders->Code), code);
  EXPECT_TRUE(orders->Table->GetLinkFields(parts->Table, nullptr).empty()) << "no field, no link";
  EXPECT_TRUE(orders->Table->GetLinkFields(parts->Table, orders->Qty).empty()) << "not a key field of the link";
  EXPECT_TRUE(parts->Table->GetLinkFields(orders->Table, parts->Code).empty()) << "the link goes one way";
  EXPECT_TRUE(orders->Table->GetLinkFields(nullptr, nullptr).empty());
  // The values are the lookup table's current key values.
  parts->Table->Locate({"CODE"}, {"c3"}, false, 0);
  const TQXLinkValues values = orders->Table->GetLinkValues(parts->Table, code);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].ToString(), "c3");
  item->Cancel();
  EXPECT_TRUE(orders->Table->GetLinkFields(parts->Table, orders->Code).empty());
  EXPECT_TRUE(orders->Table->GetLinkValues(parts->Table, code).empty());
}

TEST_F(Related, AnItemNamingItsOwnTableRaisesAndStaysEmpty) {
  auto* master = static_cast<TQXTableMastersItem*>(orders->Table->Masters()->Add());
  EXPECT_TRUE(Mentions(ErrorText([&] { master->SetTable(orders->Table); }), "Circular links are not allowed"));
  EXPECT_EQ(master->Table(), nullptr);
  auto* link = static_cast<TQXTableLinksItem*>(orders->Table->Links()->Add());
  EXPECT_TRUE(Mentions(ErrorText([&] { link->SetTable(orders->Table); }), "SetTable"));
  EXPECT_EQ(link->Table(), nullptr);
}

// At design time an item fills in what its tables already say: the related
// table's index, the owner's key from its index, and the other side of the
// key from an index chosen on the item. Outside design time nothing is
// filled in.
TEST(MastersLinksDesign, ItemsTakeIndexAndKeysFromTheirTablesOnlyAtDesignTime) {
  test::ScratchDir dir;
  for (const char* name : {"PARTS", "ORDERS"}) {
    PartsModule files(dir.Path(), qdtDrive, name);
    files.Table->Open();
    files.Table->AddIndex({std::string(name) + "CD", "BY_CODE", "CODE", 0, {}, 0, 0});
    files.Table->AddIndex({std::string(name) + "QT", "BY_QTY", "QTY", 0, {}, 0, 0});
    files.AddRows(1, 3);
    files.Table->Close();
  }
  TComponent form(nullptr);
  const auto table = [&](const char* name) {
    auto* t = new DesignTable(&form);
    t->SetName(std::string(name) + "Table");
    t->SetLocation(dir.Path());
    t->SetTableName(name);
    t->SetIndexName("BY_CODE");
    return t;
  };
  TQXComTable* parts = table("PARTS");
  TQXComTable* orders = table("ORDERS");
  orders->ReadIndexesInfo();

  auto* master = static_cast<TQXTableMastersItem*>(orders->Masters()->Add());
  master->SetTable(parts);
  EXPECT_EQ(master->IndexName(), "BY_CODE") << "the master's index";
  EXPECT_EQ(master->KeyFields(), "CODE") << "the key of the owner's index";
  EXPECT_EQ(master->Aliases(), "CODE") << "the index taken through IndexName gives the master's key";
  master->SetIndexName("BY_QTY");
  EXPECT_EQ(master->Aliases(), "QTY") << "the key of the chosen index";
  // A key already given is kept when the table changes.
  master->SetTable(nullptr);
  master->SetKeyFields("ID");
  master->SetTable(parts);
  EXPECT_EQ(master->KeyFields(), "ID");

  auto* link = static_cast<TQXTableLinksItem*>(orders->Links()->Add());
  link->SetTable(parts);
  EXPECT_EQ(link->IndexName(), "BY_CODE");
  EXPECT_EQ(link->KeyFields(), "CODE") << "the index taken through IndexName gives the linked table's key";
  link->SetIndexName("BY_QTY");
  EXPECT_EQ(link->KeyFields(), "QTY");
  EXPECT_TRUE(link->Aliases().empty()) << "the owner's side is the designer's to give";

  // The same steps on running tables fill in nothing.
  TComponent module(nullptr);
  auto* runningParts = new TQXComTable(&module);
  runningParts->SetLocation(dir.Path());
  runningParts->SetTableName("PARTS");
  runningParts->SetIndexName("BY_CODE");
  auto* runningOrders = new TQXComTable(&module);
  runningOrders->SetLocation(dir.Path());
  runningOrders->SetTableName("ORDERS");
  runningOrders->SetIndexName("BY_CODE");
  auto* runningMaster = static_cast<TQXTableMastersItem*>(runningOrders->Masters()->Add());
  runningMaster->SetTable(runningParts);
  runningMaster->SetIndexName("BY_QTY");
  EXPECT_TRUE(runningMaster->KeyFields().empty());
  EXPECT_TRUE(runningMaster->Aliases().empty());
  auto* runningLink = static_cast<TQXTableLinksItem*>(runningOrders->Links()->Add());
  runningLink->SetTable(runningParts);
  EXPECT_TRUE(runningLink->IndexName().empty());
  runningLink->SetIndexName("BY_QTY");
  EXPECT_TRUE(runningLink->KeyFields().empty());
}

// ---------------------------------------------------------------------------
// Form streaming

TEST(TableStreaming, ThePublishedPropertiesGoWithoutPasswordOrAutomaticLinksAndReadingOpensNothing) {
  test::ScratchDir dir;
  PartsModule parts(dir.Path(), qdtMemory, "PARTS");
  parts.Table->Open();
  parts.Table->AddIndex({"PARTSCD", "BY_CODE", "CODE", 0, {}, 0, 0});
  PartsModule orders(dir.Path(), qdtMemory, "ORDERS", "secret-from-settings");
  orders.Table->SetTransactionControls(true);
  orders.Table->SetAutoOpenRelations(false);
  LinkByCode(orders.Table, parts.Table);
  // An automatic item as a lookup field makes one.
  auto* lookup = new TQXStringField(orders.Module.get());
  lookup->SetFieldKind(qfkLookup);
  lookup->SetLookupTable(parts.Table);
  lookup->SetLookupFields("ID");
  lookup->SetKeyFields("QTY");
  orders.Table->Links()->AddAutomaticLink(lookup, "BY_CODE");
  ASSERT_EQ(orders.Table->Links()->Count(), 2);
  orders.Table->Open();

  platform::TMemoryStream stream;
  platform::WriteComponent(stream, *orders.Table);
  const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  EXPECT_FALSE(Mentions(bytes, "secret-from-settings"));
  EXPECT_FALSE(Mentions(bytes, "Password"));
  EXPECT_TRUE(Mentions(bytes, "TransactionControls"));
  EXPECT_TRUE(Mentions(bytes, "AutoOpenRelations"));
  EXPECT_TRUE(Mentions(bytes, "ORDERS"));
  // One Links item written: the designed one, with its aliases and key.
  EXPECT_EQ(bytes.find("KeyFields"), bytes.rfind("KeyFields"));

  TComponent module(nullptr);
  auto* read = new TQXComTable(&module);
  stream.SetPosition(0);
  platform::ReadComponent(stream, *read);
  EXPECT_EQ(read->TableName(), "ORDERS");
  EXPECT_TRUE(read->TransactionControls());
  EXPECT_FALSE(read->AutoOpenRelations());
  EXPECT_EQ(read->Password(), "");
  EXPECT_FALSE(read->Active());
  ASSERT_EQ(read->Links()->Count(), 1);
  EXPECT_EQ(read->Links()->Items(0)->KeyFields(), "CODE");
  EXPECT_EQ(read->Links()->Items(0)->AutomaticField(), nullptr);
}

// ---------------------------------------------------------------------------
// Changing sides: the same tables through the data server

class TableServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ServerOptions options;
    // The server names the folder by the text the local engine uses, so one
    // location serves both sides.
    std::string name = folder_.Path();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    options.extra = "alias = " + name + "=" + folder_.Path() + "\n";
    // A location only the server knows.
    options.extra += "alias = SRVDATA=" + folder_.Path() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_.NetClient());
    client_.NetClient().Connect();
  }
  void TearDown() override { client_.NetClient().Disconnect(); }

  // A shared file table of rows 1..count in the served folder, open on the
  // local engine.
  std::unique_ptr<PartsModule> LocalParts(const char* name, int count) {
    auto m = std::make_unique<PartsModule>(folder_.Path(), qdtDrive, name);
    m->Table->Open();
    m->Table->AddIndex({std::string(name) + "CD", "BY_CODE", "CODE", 0, {}, 0, 0});
    m->AddRows(1, count);
    m->Table->Close();
    m->Table->SetExclusive(false);
    m->Table->Open();
    return m;
  }

  test::ScratchDir folder_;
  std::unique_ptr<test::DataServerProcess> server_;
  TQXComClient client_;
};

TEST_F(TableServerTest, SwitchingClientOnAnOpenTableGivesEveryFieldAnEngineFieldOfTheNewSide) {
  auto m = LocalParts("PARTS", 4);
  m->Table->GotoRecordNo(2);
  ASSERT_NE(m->Id->ProviderField()->LocalField(), nullptr);
  m->Table->SetClient(&client_);
  EXPECT_EQ(m->Table->SourceType(), qstRemote);
  EXPECT_TRUE(m->Table->Active());
  for (TQXCustomField* f : {static_cast<TQXCustomField*>(m->Id), static_cast<TQXCustomField*>(m->Code),
                            static_cast<TQXCustomField*>(m->Qty)}) {
    EXPECT_NE(f->ProviderField()->RemoteField(), nullptr) << f->FieldName();
    EXPECT_TRUE(m->Table->IsTableField(f)) << f->FieldName();
  }
  m->Table->GotoRecordNo(3);
  EXPECT_EQ(m->Code->AsString(), "c3");
  EXPECT_EQ(m->Qty->AsInteger(), 30);
  // And back.
  m->Table->SetClient(nullptr);
  EXPECT_NE(m->Id->ProviderField()->LocalField(), nullptr);
  m->Table->GotoRecordNo(4);
  EXPECT_EQ(m->Id->AsInteger(), 4);
}

// The server gone: the switch to it fails before anything of the table
// changed, so the table stays on its side as it was, open on its record
// with its fields and its relations.
// A data client freed under an open table of the module: the table goes
// back to the local engine and opens there when it can; a table the local
// engine cannot open (a memory table made on the server, a location only
// the server's alias names) is closed, its controls hear it close, and no
// error leaves the client's destruction. The module's own teardown, which
// frees the client (made after the table) first, runs to its end.
TEST_F(TableServerTest, LosingTheClientClosesATableTheLocalEngineCannotOpen) {
  struct Case {
    const char* name;
    TQXDeviceType device;
    const char* location;  // empty: the served folder
    bool reopens;
    bool moduleTeardown;  // the module frees the client, not the test
  };
  int n = 0;
  for (const Case& c : {Case{"a file table of the served folder", qdtDrive, "", true, false},
                        Case{"a memory table made on the server", qdtMemory, "", false, false},
                        Case{"a file table at the server's alias", qdtDrive, "SRVDATA", false, false},
                        Case{"a memory table, the module torn down", qdtMemory, "", false, true},
                        Case{"the alias, the module torn down", qdtDrive, "SRVDATA", false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string name = "RELEASED" + std::to_string(++n);
    auto m = std::make_unique<PartsModule>(folder_.Path(), c.device, name.c_str());
    if (c.device == qdtDrive) {
      // Its file, with a row, in the served folder, shared: the server's
      // session may still hold it a moment after the client has gone.
      m->Table->Open();
      m->AddRows(1, 1);
      m->Table->Close();
      m->Table->SetExclusive(false);
    }
    if (*c.location) m->Table->SetLocation(c.location);
    auto* client = new TQXComClient(m->Module.get());
    client->SetName("Client");
    client->SetTerminateOnError(false);
    server_->SetUp(client->NetClient());
    client->NetClient().Connect();
    ASSERT_TRUE(client->Active());
    m->Table->SetClient(client);
    if (c.device == qdtMemory) {
      m->Table->CreateTable();
      m->Table->AddFieldDef("ID", qftLongInt, 0, false, false, 0);
      m->Table->AddFieldDef("CODE", qftLongString, 12, false, false, 0);
      m->Table->AddFieldDef("QTY", qftLongInt, 0, false, false, 0);
    }
    const std::int32_t closedLevel = m->Table->ControlsLevel();
    m->Table->Open();
    if (c.device == qdtMemory) m->AddRows(1, 1);
    ASSERT_EQ(m->Rows(), std::vector<std::string>{"1|c1|10"});
    ASSERT_EQ(m->Table->SourceType(), qstRemote);
    Listener control;
    control.Listen(m->Table);
    if (c.moduleTeardown) {
      EXPECT_NO_THROW(m.reset());
      continue;
    }
    EXPECT_NO_THROW(delete client);
    EXPECT_EQ(m->Table->GetClient(), nullptr);
    EXPECT_EQ(m->Table->SourceType(), qstLocal);
    EXPECT_EQ(m->Table->Provider()->GetClient(), nullptr);
    EXPECT_EQ(m->Table->Active(), c.reopens);
    if (c.reopens) {
      EXPECT_EQ(control.Codes, std::vector<int>{qncRefreshed});
      EXPECT_NE(m->Id->ProviderField()->LocalField(), nullptr);
      EXPECT_EQ(m->Rows(), std::vector<std::string>{"1|c1|10"});
    } else {
      EXPECT_EQ(control.Codes, std::vector<int>{qncClosed});
      EXPECT_EQ(m->Table->ControlsLevel(), closedLevel);
      // Closed as any table: opening again is the caller's, and says why.
      EXPECT_THROW(m->Table->Open(), std::exception);
    }
  }
}

TEST_F(TableServerTest, AFailedSwitchToTheServerLeavesTheTableAsItWas) {
  auto parts = LocalParts("PARTS", 4);
  auto orders = LocalParts("ORDERS", 4);
  auto* item = static_cast<TQXTableMastersItem*>(orders->Table->Masters()->Add());
  item->SetIndexName("BY_CODE");
  item->SetAliases("CODE");
  item->SetKeyFields("CODE");
  item->SetTable(parts->Table);
  ASSERT_TRUE(item->Applied());
  orders->Table->SetIndexName("BY_CODE");
  orders->Table->SetAutoMasters(true);
  parts->Table->GotoRecordNo(2);
  server_->Kill();
  EXPECT_THROW(parts->Table->SetClient(&client_), std::exception);
  EXPECT_EQ(parts->Table->GetClient(), nullptr);
  EXPECT_EQ(parts->Table->SourceType(), qstLocal);
  EXPECT_TRUE(parts->Table->Active());
  EXPECT_EQ(parts->Code->AsString(), "c2");
  for (TQXCustomField* f : {static_cast<TQXCustomField*>(parts->Id), static_cast<TQXCustomField*>(parts->Code),
                            static_cast<TQXCustomField*>(parts->Qty)})
    EXPECT_TRUE(parts->Table->IsTableField(f)) << f->FieldName();
  EXPECT_EQ(orders->Table->Provider()->MasterIndex(parts->Table->Provider()), 0);
  EXPECT_TRUE(item->Applied());
  // The detail still follows its master.
  parts->Table->GotoRecordNo(3);
  EXPECT_EQ(orders->Rows(), (std::vector<std::string>{"3|c3|30"}));
  EXPECT_EQ(parts->Rows(), (std::vector<std::string>{"1|c1|10", "2|c2|20", "3|c3|30", "4|c4|40"}));
}

TEST_F(TableServerTest, ADetailWithMastersButNoLinksMakesItsMasterRelationAgainWhenTheMasterChangesSides) {
  auto parts = LocalParts("PARTS", 4);
  auto orders = LocalParts("ORDERS", 4);
  auto* item = static_cast<TQXTableMastersItem*>(orders->Table->Masters()->Add());
  item->SetIndexName("BY_CODE");
  item->SetAliases("CODE");
  item->SetKeyFields("CODE");
  item->SetTable(parts->Table);
  ASSERT_TRUE(item->Applied());
  ASSERT_EQ(orders->Table->Provider()->MasterIndex(parts->Table->Provider()), 0);
  // A local detail cannot follow a remote master: the relation is dropped
  // before the switch and made again when the master comes back.
  parts->Table->SetClient(&client_);
  EXPECT_EQ(orders->Table->Provider()->MastersRegistry.GetCount(), 0);
  parts->Table->SetClient(nullptr);
  EXPECT_EQ(orders->Table->Provider()->MasterIndex(parts->Table->Provider()), 0);
  EXPECT_EQ(orders->Table->Provider()->MastersRegistry.GetCount(), 1);
  EXPECT_TRUE(item->Applied());
}

TEST_F(TableServerTest, LinkFieldsAndValuesAndChangedFieldsComeFromTheServer) {
  auto parts = LocalParts("PARTS", 4);
  auto orders = LocalParts("ORDERS", 4);
  parts->Table->SetIndexName("BY_CODE");
  parts->Table->SetClient(&client_);
  orders->Table->SetClient(&client_);
  auto* item = LinkByCode(orders->Table, parts->Table);
  ASSERT_TRUE(item->Applied());
  const TQXLinkFields code{static_cast<std::int16_t>(orders->Code->FieldNo())};
  EXPECT_EQ(orders->Table->GetLinkFields(parts->Table, orders->Code), code);
  EXPECT_TRUE(orders->Table->GetLinkFields(parts->Table, nullptr).empty()) << "no field, no link";
  EXPECT_TRUE(orders->Table->GetLinkFields(parts->Table, orders->Qty).empty());
  parts->Table->Locate({"CODE"}, {"c2"}, false, 0);
  const TQXLinkValues values = orders->Table->GetLinkValues(parts->Table, code);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].ToString(), "c2");

  // The changed flags are the server's.
  orders->Table->First();
  orders->Table->Edit(false);
  orders->Qty->SetAsInteger(99);
  EXPECT_TRUE(orders->Table->IsFieldChanged(orders->Qty));
  EXPECT_FALSE(orders->Table->IsFieldChanged(orders->Code));
  orders->Table->Cancel();
  orders->Table->Append(false);
  orders->Code->SetAsString("c9");
  EXPECT_TRUE(orders->Table->IsFieldChanged(orders->Code));
  EXPECT_FALSE(orders->Table->IsFieldChanged(orders->Qty));
  orders->Table->Cancel();

  // A local table is not linked to a remote one through the engine.
  parts->Table->SetClient(nullptr);
  EXPECT_TRUE(orders->Table->GetLinkFields(parts->Table, orders->Code).empty());
  EXPECT_TRUE(orders->Table->GetLinkValues(parts->Table, code).empty());
}

TEST_F(TableServerTest, AssignWorksOnOneSideOnlyAndLeavesATableOfTheOtherSideAlone) {
  auto parts = LocalParts("PARTS", 2);
  TQXComTable remote(nullptr);
  remote.SetTableName("ORDERS");
  remote.SetClient(&client_);
  remote.Assign(*parts->Table);
  EXPECT_EQ(remote.TableName(), "ORDERS");
  EXPECT_EQ(remote.Provider()->GetTableName(), "ORDERS");
  TQXComTable twin(nullptr);
  twin.SetClient(&client_);
  twin.Assign(remote);
  EXPECT_EQ(twin.TableName(), "ORDERS");
  EXPECT_EQ(twin.Provider()->GetTableName(), "ORDERS");
}

// The database hands its client to the tables that follow it: closed ones
// change sides and read the server's records; an open one stays where it
// is until it is closed and the database changes again.
TEST_F(TableServerTest, ADatabaseSwitchesItsClosedTablesToTheServerAndBack) {
  auto parts = LocalParts("PARTS", 3);
  auto orders = LocalParts("ORDERS", 2);
  parts->Table->Close();
  TQXComDataBase db(nullptr);
  db.SetLocation(folder_.Path());
  parts->Table->SetDataBase(&db);
  orders->Table->SetDataBase(&db);
  ASSERT_EQ(parts->Table->SourceType(), qstLocal);
  db.SetClient(&client_);
  EXPECT_EQ(parts->Table->SourceType(), qstRemote);
  EXPECT_EQ(orders->Table->SourceType(), qstLocal) << "open tables keep their side";
  parts->Table->Open();
  EXPECT_NE(parts->Id->ProviderField()->RemoteField(), nullptr);
  EXPECT_EQ(parts->Rows(), (std::vector<std::string>{"1|c1|10", "2|c2|20", "3|c3|30"}));
  parts->Table->Close();
  orders->Table->Close();
  db.SetClient(nullptr);
  EXPECT_EQ(parts->Table->SourceType(), qstLocal);
  EXPECT_EQ(orders->Table->SourceType(), qstLocal);
  db.SetClient(&client_);
  EXPECT_EQ(orders->Table->SourceType(), qstRemote);
  // A database that goes takes its client with it from no table.
  orders->Table->SetDataBase(nullptr);
  db.SetClient(nullptr);
  EXPECT_EQ(orders->Table->SourceType(), qstRemote);
  EXPECT_EQ(parts->Table->SourceType(), qstLocal);
}

TEST_F(TableServerTest, ARemoteTableLoadsNothingFromASheetAndItsControlsStillHearCodeOne) {
  auto m = LocalParts("PARTS", 3);
  m->Table->SetClient(&client_);
  Listener control;
  control.Listen(m->Table);
  auto sheet = Sheet({7, 8});
  m->Table->ReadDump(sheet.get(), {m->Id, m->Code, m->Qty}, true, 0);
  EXPECT_EQ(control.Codes, std::vector<int>{qncControlsEnabled});
  EXPECT_EQ(m->Table->RecordCount(), 3);
}

}  // namespace
}  // namespace qx::components
namespace qx::components {
namespace {
// A link's re-seek that finds nothing, on each side the two tables can be:
// the owner's lookup field reads empty on every side. A link from a local
// owner to a remote table is the owner's own and moves the linked table:
// left without a record, the table is empty, at both ends, its fields
// without values. A link the engine keeps (both tables local, or both on
// the server) only looks the key up and puts the linked table back where
// it was: the table keeps its record and is not empty.
TEST_F(TableServerTest, AFailedReSeekLeavesTheLookupEmptyAndAMovedLinkedTableWithoutARecord) {
  struct Case {
    const char* name;
    bool ownerRemote, linkedRemote;
    bool linkedMoves;
  };
  int n = 0;
  for (const Case& c : {Case{"local to local", false, false, false}, Case{"local to remote", false, true, true},
                        Case{"remote to remote", true, true, false}}) {
    SCOPED_TRACE(c.name);
    ++n;
    auto parts = LocalParts(("PARTS" + std::to_string(n)).c_str(), 4);
    auto orders = LocalParts(("ORDERS" + std::to_string(n)).c_str(), 4);
    // An order of a part the parts table lacks.
    orders->AddRows(5, 5);
    orders->Table->Last();
    orders->Table->Edit(false);
    orders->Code->SetAsString("c9");
    orders->Table->Post();
    parts->Table->SetIndexName("BY_CODE");
    if (c.linkedRemote) parts->Table->SetClient(&client_);
    if (c.ownerRemote) orders->Table->SetClient(&client_);
    auto* item = LinkByCode(orders->Table, parts->Table);
    ASSERT_TRUE(item->Applied());
    auto* partQty = new TQXLongIntField(orders->Module.get());
    partQty->SetName("PartQty");
    partQty->SetFieldKind(qfkLookup);
    partQty->SetFieldName("PART_QTY");
    partQty->SetLookupTable(parts->Table);
    partQty->SetLookupIndexName("BY_CODE");
    partQty->SetLookupFields("CODE");
    partQty->SetKeyFields("CODE");
    partQty->SetSourceField(orders->Code);
    partQty->SetResultField(parts->Qty);
    partQty->SetDataSource(orders->Table);
    orders->Table->SetAutoLookupFields(true);
    // The linked table stands on its third record before the owner moves.
    parts->Table->First();
    parts->Table->Next();
    parts->Table->Next();
    ASSERT_EQ(parts->Code->AsString(), "c3");
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      orders->Table->First();
      orders->Table->Next();
      ASSERT_EQ(orders->Code->AsString(), "c2");
      EXPECT_EQ(partQty->AsInteger(), 20);
      EXPECT_FALSE(partQty->IsEmpty());
      EXPECT_EQ(parts->Code->AsString(), c.linkedMoves ? "c2" : "c3");
      EXPECT_FALSE(parts->Table->Empty());
      EXPECT_FALSE(parts->Code->IsEmpty());
      orders->Table->Last();
      ASSERT_EQ(orders->Code->AsString(), "c9");
      EXPECT_EQ(partQty->AsString(), "");
      EXPECT_EQ(partQty->AsInteger(), 0);
      EXPECT_TRUE(partQty->IsEmpty());
      if (c.linkedMoves) {
        EXPECT_EQ(parts->Code->AsString(), "");
        EXPECT_EQ(parts->Id->AsInteger(), 0);
        EXPECT_TRUE(parts->Table->Empty());
        EXPECT_TRUE(parts->Table->Bof());
        EXPECT_TRUE(parts->Table->Eof());
        // Whoever asks the fields first (a check box greys only an empty
        // field) hears the same.
        for (TQXCustomField* f : {static_cast<TQXCustomField*>(parts->Id), static_cast<TQXCustomField*>(parts->Code),
                                  static_cast<TQXCustomField*>(parts->Qty)})
          EXPECT_TRUE(f->IsEmpty()) << f->FieldName();
      } else {
        EXPECT_EQ(parts->Code->AsString(), "c3");
        EXPECT_FALSE(parts->Table->Empty());
      }
    }
    // A value emptied on this side reads empty on every side too.
    orders->Table->First();
    orders->Table->Edit(false);
    orders->Qty->Empty();
    EXPECT_TRUE(orders->Qty->IsEmpty());
    EXPECT_EQ(orders->Qty->AsString(), "");
    orders->Table->Cancel();
    EXPECT_FALSE(orders->Qty->IsEmpty());
    orders->Table->Close();
    parts->Table->Close();
  }
}
}  // namespace
}  // namespace qx::components
namespace qx::components {
namespace {
// The dataset adapter as the linked table of a table component's link, on
// either side. On the server the link is the owner's own and moves the
// adapter's table: a re-seek that finds nothing leaves it without a
// record, and the adapter says so (empty, at both ends, fields without
// values) as the table component does; a re-seek that finds the key shows
// that record again. Locally the engine's link only looks the key up and
// the adapter keeps its record.
TEST_F(TableServerTest, AnAdapterLinkedToATableShowsWhereTheLinkLeftItsTable) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "on the server" : "local");
    const std::string suffix = remote ? "R" : "L";
    auto orders = LocalParts(("ORDERS" + suffix).c_str(), 4);
    // An order of a part the parts table lacks.
    orders->AddRows(5, 5);
    orders->Table->Last();
    orders->Table->Edit(false);
    orders->Code->SetAsString("c9");
    orders->Table->Post();
    {
      auto made = LocalParts(("PARTS" + suffix).c_str(), 4);
      made->Table->Close();
    }
    TQXStdTable parts;
    parts.SetTableName("PARTS" + suffix);
    parts.SetLocation(folder_.Path());
    parts.SetIndexName("BY_CODE");
    if (remote) {
      // Its settings made on the local engine go with it to the server.
      parts.Open();
      parts.Close();
      parts.Provider().SetClient(&client_.NetClient());
    }
    parts.Open();
    platform::TField* code = parts.FieldByName("CODE");
    platform::TField* qty = parts.FieldByName("QTY");
    ASSERT_EQ(parts.RecordCount(), 4);
    // Links followed, and a key not found leaves the linked table without
    // a record.
    orders->Table->SetAutoLinks(true);
    orders->Table->SetAutoLookupFields(true);
    ASSERT_TRUE(orders->Table->Provider()->AddLink("CODE", &parts.Provider(), "BY_CODE", "CODE"));
    orders->Table->Provider()->ApplyLinks();
    parts.First();
    parts.Next();
    parts.Next();
    ASSERT_EQ(code->AsString(), "c3");
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      orders->Table->First();
      orders->Table->Next();
      ASSERT_EQ(orders->Code->AsString(), "c2");
      EXPECT_EQ(code->AsString(), remote ? "c2" : "c3");
      EXPECT_FALSE(parts.IsEmpty());
      EXPECT_FALSE(parts.Bof() || parts.Eof());
      orders->Table->Last();
      ASSERT_EQ(orders->Code->AsString(), "c9");
      if (remote) {
        EXPECT_EQ(code->AsString(), "");
        EXPECT_EQ(qty->AsInteger(), 0);
        EXPECT_TRUE(parts.IsEmpty());
        EXPECT_TRUE(parts.Bof());
        EXPECT_TRUE(parts.Eof());
      } else {
        EXPECT_EQ(code->AsString(), "c3");
        EXPECT_EQ(qty->AsInteger(), 30);
        EXPECT_FALSE(parts.IsEmpty());
      }
    }
    // Found again, the adapter walks its whole table from the record shown.
    orders->Table->First();
    EXPECT_EQ(code->AsString(), remote ? "c1" : "c3");
    EXPECT_EQ(qty->AsInteger(), remote ? 10 : 30);
    std::vector<std::string> codes;
    for (parts.First(); !parts.Eof(); parts.Next()) codes.push_back(code->AsString());
    EXPECT_EQ(codes, (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    orders->Table->Provider()->DeleteLink(&parts.Provider(), "CODE");
    parts.Close();
    orders->Table->Close();
  }
}
}  // namespace
}  // namespace qx::components
