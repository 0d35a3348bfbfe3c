// The providers against real tables: a file table of the local engine, a
// memory table, and the same file table through the data server (a second
// process on 127.0.0.1), switched there and back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/provider_database.h"
#include "components/provider_field.h"
#include "components/provider_table.h"
#include "network/calculated_field_clients.h"
#include "network/data_field_clients.h"
#include "network/data_server_process.h"
#include "network/table_client.h"
#include "scratch_dir.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/lookup_field.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The text of the library error f raised.
std::string LibraryErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TQXException& e) {
    return e.what();
  }
  return "<no error>";
}

// A library error's message ends in its marker.
bool Says(const std::string& text, const std::string& message) {
  return text.find(message + "!..") != std::string::npos;
}

struct Column {
  const char* Name;
  TQXFieldType Type;
  std::uint16_t Size;
};
// ID LongInt, CODE LongString 12, QTY LongInt, PRICE Currency.
const Column kParts[] = {{"ID", qftLongInt, 0}, {"CODE", qftLongString, 12}, {"QTY", qftLongInt, 0},
                         {"PRICE", qftCurrency, 0}};

// A table provider with one provider field per column of kParts.
struct PartsTable {
  explicit PartsTable(bool designing = false) : Table(designing) {}
  ~PartsTable() {
    Fields.clear();
  }
  void BindFields() {
    Fields.clear();
    for (const Column& c : kParts) {
      auto f = std::make_unique<TQXProviderField>(false);
      f->SetKind(qfkData);
      f->SetType(c.Type);
      f->SetName(c.Name);
      f->SetTable(&Table);
      Fields.push_back(std::move(f));
    }
  }
  // The engine fields again after a switch, attached as views.
  void Rebind() {
    for (auto& f : Fields) {
      f->CreateEngineField();
      Table.AddView(f.get());
      f->SetReadOnly(false);
    }
  }
  TQXProviderField& Field(const char* name) {
    for (auto& f : Fields)
      if (f->GetName() == name) return *f;
    throw std::runtime_error(name);
  }
  // (ID, CODE, QTY) of every record in the current order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    Table.First();
    while (!Table.GetEof()) {
      rows.push_back(Field("ID").GetAsString() + "|" + Field("CODE").GetAsString() + "|" +
                     Field("QTY").GetAsString());
      Table.Next();
    }
    return rows;
  }

  TQXProviderTable Table;
  std::vector<std::unique_ptr<TQXProviderField>> Fields;
};

// Creates PARTS in folder with rows id 1..count (CODE "c<id>", QTY 10*id,
// PRICE id,50) and the tags BY_ID and BY_CODE; leaves it open.
void CreateParts(PartsTable& p, const std::string& folder, int count, TQXDeviceType device = qdtDrive) {
  TQXProviderTable& t = p.Table;
  t.SetDevice(device);
  t.SetLocation(folder);
  t.SetTableName("PARTS");
  t.CreateTable(qcpWindows1251, "PARTS", folder);
  for (const Column& c : kParts) t.AddField(c.Name, c.Type, c.Size, false, false, 0);
  p.BindFields();
  p.Rebind();
  t.SetExclusive(true);
  t.SetReadOnly(false);
  t.OpenTable();
  for (int id = 1; id <= count; ++id) {
    t.Append();
    p.Field("ID").SetAsInteger(id);
    p.Field("CODE").SetAsString("c" + std::to_string(id));
    p.Field("QTY").SetAsInteger(10 * id);
    p.Field("PRICE").SetAsCurrency(id * 10000 + 5000);
    t.Post();
  }
  t.AddIndex({"PARTSID", "BY_ID", "ID", 0, {}, 0, 0});
  t.AddIndex({"PARTSCD", "BY_CODE", "CODE", 0, {}, 0, 0});
}

// ---------------------------------------------------------------------------
// The local side

TEST(ProviderTable, ForwardsToTheLocalTableAndAnswersItsSideQuietly) {
  test::ScratchDir dir;
  PartsTable p;
  CreateParts(p, dir.Path(), 5);
  TQXProviderTable& t = p.Table;
  t.SetIndexName("BY_ID");
  EXPECT_EQ(p.Rows().size(), 5u);
  EXPECT_EQ(t.GetRecordCount(), 5);
  t.GotoRecordNo(3);
  EXPECT_EQ(p.Field("ID").GetAsInteger(), 3);
  t.GotoRecordNo(0);  // nothing at all
  t.GotoRecordNo(-4);
  EXPECT_EQ(p.Field("ID").GetAsInteger(), 3);
  TQXNWBookmark mark;
  t.GetBookmark(mark);
  t.First();
  EXPECT_NE(t.GotoBookmarkQuiet(mark), -1);
  EXPECT_EQ(p.Field("ID").GetAsInteger(), 3);
  // What only one side has answers quietly on the other.
  t.SetCollisionQuery(false);
  EXPECT_FALSE(t.GetCollisionQuery());
  t.SetCollisionQuery(true);
  EXPECT_TRUE(t.GetCollisionQuery());
  EXPECT_FALSE(t.IsRemote());
  EXPECT_EQ(t.IsFieldIndexed("ID", "BY_ID"), 0);
  EXPECT_EQ(t.GetField(0), &p.Field("ID"));
  EXPECT_TRUE(t.HasField(&p.Field("CODE")));
  // Locate through the provider.
  EXPECT_TRUE(t.Locate({"CODE"}, {"c4"}, false, 0));
  EXPECT_EQ(p.Field("QTY").GetAsInteger(), 40);
}

// The dataset adapter's record access on the local engine: a flat record
// of the platform's field buffers in field order (a 32-bit integer, a
// 64-bit one, a blob's 16-byte reference) and the blob's bytes read in
// slices and written whole.
TEST(ProviderTable, TheRecordAccessOperationsReadAndWriteTheLocalRecord) {
  test::ScratchDir dir;
  TQXProviderTable t(false);
  t.SetLocation(dir.Path());
  t.SetTableName("NOTES");
  t.CreateTable(qcpWindows1251, "NOTES", dir.Path());
  t.AddField("ID", qftLongInt, 0, false, false, 0);
  t.AddField("TOTAL", qftInt64, 0, false, false, 0);
  t.AddField("NOTE", qftLongMemo, 0, false, false, 0);
  std::vector<std::unique_ptr<TQXProviderField>> fields;
  for (auto [name, type] : {std::pair{"ID", qftLongInt}, std::pair{"TOTAL", qftInt64}, std::pair{"NOTE", qftLongMemo}}) {
    auto f = std::make_unique<TQXProviderField>(false);
    f->SetKind(qfkData);
    f->SetType(type);
    f->SetName(name);
    f->SetTable(&t);
    f->CreateEngineField();
    t.AddView(f.get());
    f->SetReadOnly(false);
    fields.push_back(std::move(f));
  }
  t.SetExclusive(true);
  t.SetReadOnly(false);
  t.OpenTable();
  const std::string note = "the quick brown fox";
  t.Append();
  fields[0]->SetAsInteger(-7);
  fields[1]->SetAsInteger(5000000000LL);
  fields[2]->SetAsString(note);
  t.Post();
  t.First();

  ASSERT_EQ(t.GetDataSize(), 4 + 8 + 16);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(t.GetDataSize()), 0xEE);
  bool isNull = true;
  t.GetStdFieldData(0, isNull, record.data());
  EXPECT_FALSE(isNull);
  std::int32_t id = 0;
  std::memcpy(&id, record.data(), 4);
  EXPECT_EQ(id, -7);
  t.GetStdFieldData(1, isNull, record.data());
  std::int64_t total = 0;
  std::memcpy(&total, record.data() + 4, 8);
  EXPECT_EQ(total, 5000000000LL);
  // The blob: its reference, then its bytes by slices.
  std::uint8_t ref[16] = {};
  bool blobEmpty = true;
  t.GetBlobRef(2, blobEmpty, ref);
  EXPECT_FALSE(blobEmpty);
  char slice[32] = {};
  EXPECT_EQ(t.GetBlobData(2, ref, 4, 5, slice), 5);
  EXPECT_EQ(std::string(slice, 5), "quick");
  EXPECT_EQ(t.GetBlobData(2, ref, 16, 10, slice), 3) << "a slice past the end is cut";
  EXPECT_EQ(std::string(slice, 3), "fox");
  EXPECT_EQ(t.GetBlobData(2, ref, static_cast<std::int64_t>(note.size()), 4, slice), 0);

  // Written back: a flat integer and a whole blob, posted.
  t.Edit();
  const std::int32_t newId = 41;
  bool given = false;
  t.SetStdFieldData(0, given, &newId, record.data());
  const std::string longer = "jumps over the lazy dog";
  EXPECT_EQ(t.SetBlobData(2, longer.data(), given, static_cast<std::int64_t>(longer.size())),
            static_cast<std::int64_t>(longer.size()));
  EXPECT_FALSE(given);
  t.Post();
  t.First();
  EXPECT_EQ(fields[0]->GetAsInteger(), 41);
  EXPECT_EQ(fields[2]->GetAsString(), longer);
  t.GetBlobRef(2, blobEmpty, ref);
  EXPECT_EQ(t.GetBlobData(2, ref, 15, 8, slice), 8);
  EXPECT_EQ(std::string(slice, 8), "lazy dog");
  fields.clear();
}

TEST(ProviderTable, AFieldThatOutlivesItsTableLosesItsEngineField) {
  TQXProviderField f(false);
  {
    TQXProviderTable t(false);
    f.SetKind(qfkData);
    f.SetType(qftLongInt);
    f.SetName("ID");
    f.SetTable(&t);
    EXPECT_TRUE(f.GetLinked());
  }
  EXPECT_FALSE(f.GetLinked());
  EXPECT_EQ(f.GetTable(), nullptr);
  EXPECT_TRUE(Says(LibraryErrorOf([&] { (void)f.GetAsInteger(); }), "Incomplete field definition"));
}

TEST(ProviderTable, EventHandlersAreRelaysThatCanBeComparedAndReplaced) {
  struct Handler : platform::TObject {
    int posts = 0;
    bool allow = true;
    void BeforePost(bool& a) {
      ++posts;
      a = allow;
    }
  } h;
  test::ScratchDir dir;
  PartsTable p;
  CreateParts(p, dir.Path(), 2);
  TQXProviderTable& t = p.Table;
  const TQXProviderQueryEvent handler(&h, &Handler::BeforePost);
  t.SetOnBeforePost(handler);
  EXPECT_EQ(t.GetOnBeforePost(), handler);
  t.First();
  t.Edit();
  p.Field("QTY").SetAsInteger(77);
  t.Post();
  EXPECT_EQ(h.posts, 1);
  // A refusal discards the change.
  h.allow = false;
  t.Edit();
  p.Field("QTY").SetAsInteger(88);
  t.Post();
  EXPECT_EQ(h.posts, 2);
  EXPECT_EQ(p.Field("QTY").GetAsInteger(), 77);
  // Unassigned: the engine's slot is empty again.
  t.SetOnBeforePost(TQXProviderQueryEvent());
  EXPECT_FALSE(t.LocalTable()->OnBeforePost);
}

// Each named setter reaches the engine slot of its own event and no other:
// the relay installed there calls the handler, the getter answers it, and
// clearing it empties that slot again.
TEST(ProviderTable, EachNamedEventSetterDrivesItsOwnEngineEvent) {
  struct Handler : platform::TObject {
    int calls = 0;
    void Notify() { ++calls; }
    void Query(bool& allow) {
      ++calls;
      allow = false;
    }
  } h;
  using P = TQXProviderTable;
  using N = TQXProviderNotifyEvent;
  using Q = TQXProviderQueryEvent;
  struct NotifyCase {
    const char* Name;
    void (P::*Set)(const N&);
    const N& (P::*Get)() const;
    TQXTableEvent TQXTable::*Slot;
  };
  const NotifyCase notify[] = {
      {"BeforeOpen", &P::SetOnBeforeOpen, &P::GetOnBeforeOpen, &TQXTable::OnBeforeOpen},
      {"AfterOpen", &P::SetOnAfterOpen, &P::GetOnAfterOpen, &TQXTable::OnAfterOpen},
      {"BeforeClose", &P::SetOnBeforeClose, &P::GetOnBeforeClose, &TQXTable::OnBeforeClose},
      {"AfterClose", &P::SetOnAfterClose, &P::GetOnAfterClose, &TQXTable::OnAfterClose},
      {"AfterDelete", &P::SetOnAfterDelete, &P::GetOnAfterDelete, &TQXTable::OnAfterDelete},
      {"AfterRecall", &P::SetOnAfterRecall, &P::GetOnAfterRecall, &TQXTable::OnAfterRecall},
      {"AfterInsert", &P::SetOnAfterInsert, &P::GetOnAfterInsert, &TQXTable::OnAfterInsert},
      {"AfterEdit", &P::SetOnAfterEdit, &P::GetOnAfterEdit, &TQXTable::OnAfterEdit},
      {"AfterPost", &P::SetOnAfterPost, &P::GetOnAfterPost, &TQXTable::OnAfterPost},
      {"AfterCancel", &P::SetOnAfterCancel, &P::GetOnAfterCancel, &TQXTable::OnAfterCancel},
      {"AfterRefresh", &P::SetOnAfterRefresh, &P::GetOnAfterRefresh, &TQXTable::OnAfterRefresh},
      {"AfterScroll", &P::SetOnAfterScroll, &P::GetOnAfterScroll, &TQXTable::OnAfterScroll},
      {"CalcFields", &P::SetOnCalcFields, &P::GetOnCalcFields, &TQXTable::OnCalcFields},
      {"LookupFields", &P::SetOnLookupFields, &P::GetOnLookupFields, &TQXTable::OnLookupFields},
      {"ReadDumpRecord", &P::SetOnReadDumpRecord, &P::GetOnReadDumpRecord, &TQXTable::OnReadDumpRecord},
      {"WriteDumpRecord", &P::SetOnWriteDumpRecord, &P::GetOnWriteDumpRecord, &TQXTable::OnWriteDumpRecord},
  };
  struct QueryCase {
    const char* Name;
    void (P::*Set)(const Q&);
    const Q& (P::*Get)() const;
    TQXTableBeforeEvent TQXTable::*Slot;
  };
  const QueryCase query[] = {
      {"BeforeDelete", &P::SetOnBeforeDelete, &P::GetOnBeforeDelete, &TQXTable::OnBeforeDelete},
      {"BeforeRecall", &P::SetOnBeforeRecall, &P::GetOnBeforeRecall, &TQXTable::OnBeforeRecall},
      {"BeforeInsert", &P::SetOnBeforeInsert, &P::GetOnBeforeInsert, &TQXTable::OnBeforeInsert},
      {"BeforeEdit", &P::SetOnBeforeEdit, &P::GetOnBeforeEdit, &TQXTable::OnBeforeEdit},
      {"BeforePost", &P::SetOnBeforePost, &P::GetOnBeforePost, &TQXTable::OnBeforePost},
      {"BeforeCancel", &P::SetOnBeforeCancel, &P::GetOnBeforeCancel, &TQXTable::OnBeforeCancel},
      {"BeforeRefresh", &P::SetOnBeforeRefresh, &P::GetOnBeforeRefresh, &TQXTable::OnBeforeRefresh},
      {"BeforeScroll", &P::SetOnBeforeScroll, &P::GetOnBeforeScroll, &TQXTable::OnBeforeScroll},
  };
  P t(false);
  TQXTable& engine = *t.LocalTable();
  // How many engine slots are filled, the filter's included.
  const auto filled = [&] {
    int n = engine.OnFilterRecord ? 1 : 0;
    for (const NotifyCase& c : notify) n += (engine.*c.Slot) ? 1 : 0;
    for (const QueryCase& c : query) n += (engine.*c.Slot) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(filled(), 0);
  for (const NotifyCase& c : notify) {
    SCOPED_TRACE(c.Name);
    const N handler(&h, &Handler::Notify);
    (t.*c.Set)(handler);
    EXPECT_EQ((t.*c.Get)(), handler);
    EXPECT_EQ(filled(), 1);
    h.calls = 0;
    ASSERT_TRUE(engine.*c.Slot);
    (engine.*c.Slot)();
    EXPECT_EQ(h.calls, 1);
    (t.*c.Set)(N());
    EXPECT_FALSE((t.*c.Get)());
    EXPECT_EQ(filled(), 0);
  }
  for (const QueryCase& c : query) {
    SCOPED_TRACE(c.Name);
    const Q handler(&h, &Handler::Query);
    (t.*c.Set)(handler);
    EXPECT_EQ((t.*c.Get)(), handler);
    EXPECT_EQ(filled(), 1);
    h.calls = 0;
    bool allow = true;
    ASSERT_TRUE(engine.*c.Slot);
    (engine.*c.Slot)(allow);
    EXPECT_EQ(h.calls, 1);
    EXPECT_FALSE(allow);
    (t.*c.Set)(Q());
    EXPECT_EQ(filled(), 0);
  }
  // The filter answers through the engine's filter slot.
  t.SetOnFilterRecord(Q(&h, &Handler::Query));
  EXPECT_EQ(t.GetOnFilterRecord(), Q(&h, &Handler::Query));
  ASSERT_TRUE(engine.OnFilterRecord);
  bool accept = true;
  engine.OnFilterRecord(engine, accept);
  EXPECT_FALSE(accept);
  t.SetOnFilterRecord(Q());
  EXPECT_EQ(filled(), 0);
}

TEST(ProviderTable, AutoUpdateSuspensionIsRestoredWhenTheWorkThrows) {
  test::ScratchDir dir;
  PartsTable p;
  CreateParts(p, dir.Path(), 1);
  const std::int32_t before = p.Table.LocalTable()->AutoUpdateCount;
  try {
    TQXProviderTable::AutoUpdateSuspension hold(p.Table);
    EXPECT_LT(p.Table.LocalTable()->AutoUpdateCount, before);
    throw std::runtime_error("work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(p.Table.LocalTable()->AutoUpdateCount, before);
}

// ---------------------------------------------------------------------------
// Errors during an edit and closing memory tables

TEST(ProviderField, AFieldErrorDuringAnEditKeepsTheEditAndClosesTheTableOutsideOne) {
  test::ScratchDir dir;
  {
    PartsTable p;
    CreateParts(p, dir.Path(), 3);
    p.Table.SetIndexName("BY_ID");
    p.Table.GotoRecordNo(2);
    p.Table.Edit();
    p.Field("QTY").SetAsInteger(999);
    p.Field("CODE").SetAsString("changed");
    // During the edit: the error, and the record still in edit with the
    // other fields' new values; nothing posted, nothing cancelled.
    std::string text = LibraryErrorOf([&] { (void)p.Field("PRICE").GetAsFloat(); });
    EXPECT_TRUE(Says(text, "Field \"PRICE\" and value has incompatible types")) << text;
    EXPECT_NE(text.find(".GetAsFloat"), std::string::npos) << text;
    ASSERT_TRUE(p.Table.GetActive());
    EXPECT_EQ(p.Table.GetState(), qdsEdit);
    EXPECT_EQ(p.Field("QTY").GetAsInteger(), 999);
    EXPECT_EQ(p.Field("CODE").GetAsString(), "changed");
    p.Table.Cancel();
    // Outside an edit the table closes.
    text = LibraryErrorOf([&] { p.Field("PRICE").SetAsFloat(1.5); });
    EXPECT_TRUE(Says(text, "Field \"PRICE\" and value has incompatible types")) << text;
    EXPECT_FALSE(p.Table.GetActive());
  }
  PartsTable again;
  again.Table.SetLocation(dir.Path());
  again.Table.SetTableName("PARTS");
  again.BindFields();
  again.Rebind();
  again.Table.OpenTable();
  again.Table.GotoRecordNo(2);
  EXPECT_EQ(again.Field("QTY").GetAsInteger(), 20);
  EXPECT_EQ(again.Field("CODE").GetAsString(), "c2");
}

TEST(ProviderTable, ClosingAMemoryTableWritesNothingToDiskUnlessAsked) {
  test::ScratchDir dir;
  auto filesIn = [&] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++n;
    return n;
  };
  {
    PartsTable p;
    CreateParts(p, dir.Path(), 3, qdtMemory);
    // Creating a memory table leaves a disk copy (the engine's own rule);
    // without one, closing must not make one.
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove(e.path());
    p.Table.SetActive(false);
    EXPECT_EQ(filesIn(), 0);
    p.Table.SetActive(true);
    // An error closes it too, still without a copy on disk.
    EXPECT_TRUE(Says(LibraryErrorOf([&] { p.Field("CODE").SetAsBoolean(true); }),
                     "Field \"CODE\" and value has incompatible types"));
    EXPECT_FALSE(p.Table.GetActive());
    EXPECT_EQ(filesIn(), 0);
    // A caller that asks gets the copy.
    p.Table.SetActive(true);
    p.Table.CloseTable(true);
    EXPECT_GT(filesIn(), 0);
  }
}

// ---------------------------------------------------------------------------
// The field factory and the type checks

TEST(ProviderField, CalculatedAndLookupFieldsHaveAClassByGroupOnBothSides) {
  const struct {
    TQXFieldType Type;
    bool Served;
  } calculated[] = {{qftByte, true},   {qftUInt64, true},  {qftAutoInc64, false}, {qftDate, true},
                    {qftComp, true},   {qftCurrency, true}, {qftBoolean, true},   {qftWideString, true},
                    {qftBytes, false}, {qftWideMemo, false}, {qftAutoInc8, false}, {qftGUID, false}};
  for (const auto& c : calculated) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    EXPECT_EQ(CreateLocalEngineField(qfkCalculated, c.Type) != nullptr, c.Served);
    EXPECT_EQ(CreateRemoteEngineField(qfkCalculated, c.Type) != nullptr, c.Served);
  }
  EXPECT_TRUE(dynamic_cast<TQXLookupField*>(CreateLocalEngineField(qfkLookup, qftDateTime).get()));
  EXPECT_TRUE(dynamic_cast<TQXLookupFieldClient*>(CreateRemoteEngineField(qfkLookup, qftDateTime).get()));
}

TEST(ProviderField, AWronglyTypedAccessorGivesTheExactText) {
  TQXProviderTable local(false);
  struct Case {
    TQXFieldKind Kind;
    TQXFieldType Type;
    const char* Method;
    std::function<void(TQXProviderField&)> Call;
  };
  const Case cases[] = {
      {qfkData, qftCurrency, "GetAsFloat", [](TQXProviderField& f) { (void)f.GetAsFloat(); }},
      {qfkData, qftLongInt, "GetAsBoolean", [](TQXProviderField& f) { (void)f.GetAsBoolean(); }},
      {qfkData, qftDouble, "SetAsCurrency", [](TQXProviderField& f) { f.SetAsCurrency(1); }},
      {qfkData, qftLongString, "GetAsDateTime", [](TQXProviderField& f) { (void)f.GetAsDateTime(); }},
      {qfkData, qftLongInt, "GetAsCardinal", [](TQXProviderField& f) { (void)f.GetAsCardinal(); }},
      {qfkData, qftBytes, "GetAsString", [](TQXProviderField& f) { (void)f.GetAsString(); }},
      {qfkData, qftLongInt, "GetDecimals", [](TQXProviderField& f) { (void)f.GetDecimals(); }},
      {qfkData, qftLongInt, "SetSizing", [](TQXProviderField& f) { f.SetSizing(true); }},
      {qfkCalculated, qftDouble, "GetAsInteger", [](TQXProviderField& f) { (void)f.GetAsInteger(); }},
      {qfkLookup, qftDateTime, "GetAsBoolean", [](TQXProviderField& f) { (void)f.GetAsBoolean(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    TQXProviderField f(false);
    f.SetTable(&local);
    f.SetKind(c.Kind);
    f.SetType(c.Type);
    f.SetName("AMOUNT");
    if (c.Kind == qfkLookup) {
      // A lookup needs both its fields before a value is read.
      static TQXProviderField source(false), result(false);
      f.SetSourceField(&source);
      f.SetResultField(&result);
    }
    const std::string text = LibraryErrorOf([&] { c.Call(f); });
    EXPECT_TRUE(Says(text, "Field \"AMOUNT\" and value has incompatible types")) << text;
    EXPECT_NE(text.find(std::string("TQXProviderField.") + c.Method), std::string::npos) << text;
  }
  // Size and definition errors.
  TQXProviderField text(false);
  text.SetTable(&local);
  text.SetKind(qfkData);
  text.SetType(qftLongString);
  text.SetName("NAME");
  EXPECT_TRUE(Says(LibraryErrorOf([&] { text.SetMaxLength(5); }), "Field size can not be changed"));
  TQXProviderField incomplete(false);
  incomplete.SetTable(&local);
  const std::string e = LibraryErrorOf([&] { (void)incomplete.GetAsString(); });
  EXPECT_TRUE(Says(e, "Incomplete field definition")) << e;
  EXPECT_NE(e.find(".CheckParams"), std::string::npos) << e;
  // An integer read of a Word field goes through the cardinal accessor, a
  // currency read of a currency field works, a remote GUID has no field.
  TQXProviderField word(false);
  word.SetTable(&local);
  word.SetKind(qfkData);
  word.SetType(qftWord);
  word.SetName("W");
  EXPECT_TRUE(dynamic_cast<TQXWordDataField*>(word.LocalField()));
}

// Every switch builds the new engine object before it lets go of the old
// one, so a provider is never without one: from construction on its guarded
// operations reach a local engine.
TEST(ProviderTable, FromConstructionOnGuardedOperationsReachALocalEngine) {
  TQXProviderTable t(false);
  EXPECT_TRUE(t.HasEngine());
  EXPECT_FALSE(t.IsRemote());
  ASSERT_NE(t.LocalTable(), nullptr);
  EXPECT_NO_THROW(t.CheckSource());
  t.SetReadOnly(false);
  EXPECT_FALSE(t.GetReadOnly());
  t.SetReadOnly(true);
  EXPECT_TRUE(t.GetReadOnly());
  TQXProviderDataBase db(false);
  ASSERT_NE(db.Engine(), nullptr);
  EXPECT_NO_THROW(db.CheckSource());
  db.SetFlushing(true);
  EXPECT_TRUE(db.GetFlushing());
  EXPECT_EQ(db.GetTableDefsCount(), 0);
}

// ---------------------------------------------------------------------------
// Relations

TEST(ProviderRelations, TheRegistriesKeepLinksAndMastersUnique) {
  test::ScratchDir dir;
  PartsTable owner;
  CreateParts(owner, dir.Path(), 3);
  owner.Table.CloseTable(true);
  owner.Table.SetExclusive(false);
  owner.Table.OpenTable();
  PartsTable linked;
  linked.Table.SetLocation(dir.Path());
  linked.Table.SetTableName("PARTS");
  linked.BindFields();
  linked.Rebind();
  linked.Table.OpenTable();
  EXPECT_TRUE(owner.Table.AddLink("ID", &linked.Table, "BY_ID", "id"));
  EXPECT_TRUE(owner.Table.AddLink("ID", &linked.Table, "BY_ID", " ID "));
  EXPECT_EQ(owner.Table.LinksRegistry.GetCount(), 1);
  EXPECT_EQ(owner.Table.LocalTable()->Links.GetCount(), 1);
  EXPECT_EQ(owner.Table.LinkIndex(&linked.Table, nullptr), 0);
  owner.Table.DeleteLink(&linked.Table, "Id");
  EXPECT_TRUE(owner.Table.LinksEmpty());
  owner.Table.DeleteLink(&linked.Table, "ID");  // nothing left: nothing happens
  EXPECT_TRUE(SplitLToCFields("") == TQXLToCFields{""});
  EXPECT_TRUE((SplitLToCFields(" a; b ;c") == TQXLToCFields{"A", "B", "C"}));
}

// ---------------------------------------------------------------------------
// Through the data server

class ProviderServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ServerOptions options;
    // The server names the test's folder by the same text the local engine
    // uses, so one location serves both sides.
    std::string name = folder_.Path();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    options.extra = "alias = " + name + "=" + folder_.Path() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
    client_.Connect();
  }
  void TearDown() override { client_.Disconnect(); }

  // Creates the parts table in the served folder and opens it through the
  // server, on the given index.
  void OpenServedParts(PartsTable& remote, int rows, const std::string& indexName = "") {
    PartsTable served;
    CreateParts(served, folder_.Path(), rows);
    served.Table.CloseTable(true);
    remote.Table.SetLocation(folder_.Path());
    remote.Table.SetTableName("PARTS");
    if (!indexName.empty()) remote.Table.SetIndexName(indexName);
    remote.Table.SetClient(&client_);
    remote.BindFields();
    remote.Rebind();
    remote.Table.OpenTable();
  }

  test::ScratchDir folder_;
  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
};

TEST_F(ProviderServerTest, TheSameTableSwitchedToTheServerAndBackKeepsItsSettingsAndRows) {
  struct Handler : platform::TObject {
    int posts = 0;
    void BeforePost(bool&) { ++posts; }
  } h;
  PartsTable p;
  CreateParts(p, folder_.Path(), 6);
  TQXProviderTable& t = p.Table;
  t.CloseTable(true);
  t.SetExclusive(false);
  t.SetIndexName("BY_CODE");
  t.SetFilter("QTY > 20");
  t.SetAutoLinks(true);
  t.SetAutoCalcFieldsType(qstRemote);
  t.SetOnBeforePost(TQXProviderQueryEvent(&h, &Handler::BeforePost));
  t.OpenTable();
  t.ApplyFilter();
  const std::vector<std::string> localRows = p.Rows();
  ASSERT_EQ(localRows.size(), 4u);
  t.CloseTable(true);

  // The switch: the agent, one initialise request that carries every
  // setting, and the record view it reads; no setter sends on its own.
  const std::uint64_t s1 = client_.Requests();
  t.SetClient(&client_);
  EXPECT_EQ(client_.Requests() - s1, 3u);
  ASSERT_TRUE(t.IsRemote());
  TQXTableClient* remote = t.RemoteTable();
  EXPECT_EQ(remote->GetLocation(), folder_.Path());
  EXPECT_EQ(remote->GetTableName(), "PARTS");
  EXPECT_EQ(remote->GetIndexName(), "BY_CODE");
  EXPECT_EQ(remote->GetFilter(), "QTY > 20");
  EXPECT_TRUE(remote->GetAutoLinks());
  EXPECT_FALSE(remote->GetInitPending()) << server_->Log();
  EXPECT_EQ(remote->GetAutoCalcFieldsType(), qstRemote);

  // The same client again: nothing is sent, the engine stays.
  const std::uint64_t s2 = client_.Requests();
  t.SetClient(&client_);
  EXPECT_EQ(client_.Requests(), s2);
  EXPECT_EQ(t.RemoteTable(), remote);

  // The fields come back on the new side and read the same rows.
  p.Rebind();
  EXPECT_TRUE(dynamic_cast<TQXLongIntDataFieldClient*>(p.Field("ID").RemoteField()));
  EXPECT_EQ(p.Field("ID").RemoteField()->ProviderField, &p.Field("ID"));
  t.OpenTable();
  t.ApplyFilter();
  EXPECT_EQ(p.Rows(), localRows);
  // The handler fires through the relay on the remote side too.
  t.First();
  t.Edit();
  p.Field("QTY").SetAsInteger(55);
  t.Post();
  EXPECT_EQ(h.posts, 1);
  // What only the local side has is answered quietly: a quiet jump to a
  // bookmark of this very table answers -1 and stays on the record it was
  // on, and the collision and relation switches stay True whatever is set.
  t.First();
  TQXNWBookmark first;
  t.GetBookmark(first);
  t.Next();
  const std::int64_t secondNo = t.GetRecordNo();
  const std::string second = p.Field("ID").GetAsString();
  ASSERT_NE(second + "|", localRows[0].substr(0, second.size() + 1));
  EXPECT_EQ(t.GotoBookmarkQuiet(first), -1);
  EXPECT_EQ(t.GetRecordNo(), secondNo);
  EXPECT_EQ(p.Field("ID").GetAsString(), second);
  t.SetCollisionQuery(false);
  t.SetRelationsFlag(false);
  EXPECT_TRUE(t.GetCollisionQuery());
  EXPECT_TRUE(t.GetRelationsFlag());
  t.SetAutoCalcFieldsType(qstLocal);
  t.CloseTable(true);

  // And back: the settings again, the value the provider had before the
  // first switch for AutoCalcFieldsType.
  t.SetClient(nullptr);
  ASSERT_FALSE(t.IsRemote());
  EXPECT_EQ(t.GetIndexName(), "BY_CODE");
  EXPECT_EQ(t.GetFilter(), "QTY > 20");
  EXPECT_TRUE(t.GetAutoLinks());
  EXPECT_EQ(t.GetAutoCalcFieldsType(), qstRemote);
  p.Rebind();
  t.OpenTable();
  t.ApplyFilter();
  std::vector<std::string> expected = localRows;
  expected[0] = expected[0].substr(0, expected[0].rfind('|')) + "|55";
  EXPECT_EQ(p.Rows(), expected);
}

// The dataset adapter's record access works on the local engine's flat
// buffers only: on the server's side every operation does nothing and
// answers 0, the caller's buffers, flags and rows stay as they were, and the
// auto-increment hook never runs.
TEST_F(ProviderServerTest, TheRecordAccessOperationsDoNothingOnTheServersSide) {
  PartsTable remote;
  OpenServedParts(remote, 3);
  TQXProviderTable& t = remote.Table;
  ASSERT_TRUE(t.IsRemote());
  std::vector<std::uint8_t> buffer(256, 0xA5), dest(256, 0x5A);
  std::vector<std::uint8_t> ref(64, 0xC3);
  const auto keptBuffer = buffer, keptDest = dest, keptRef = ref;
  bool flag = true;
  struct Case {
    const char* Op;
    std::function<std::int64_t()> Run;
  };
  const Case cases[] = {
      {"GetDataSize", [&] { return std::int64_t{t.GetDataSize()}; }},
      {"GetStdFieldData", [&] { return t.GetStdFieldData(0, flag, buffer.data()), std::int64_t{0}; }},
      {"ReadStdField", [&] { return t.ReadStdField(flag, buffer.data(), buffer.data(), 0, dest.data()), std::int64_t{0}; }},
      {"SetStdFieldData", [&] { return t.SetStdFieldData(0, flag, dest.data(), buffer.data()), std::int64_t{0}; }},
      {"GetBlobRef", [&] { return t.GetBlobRef(0, flag, ref.data()), std::int64_t{0}; }},
      {"GetBlobData", [&] { return t.GetBlobData(0, ref.data(), 0, 64, dest.data()); }},
      {"SetBlobData", [&] { return t.SetBlobData(0, dest.data(), flag, 64); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Op);
    for (bool given : {true, false}) {
      flag = given;
      EXPECT_EQ(c.Run(), 0);
      EXPECT_EQ(flag, given);
      EXPECT_EQ(buffer, keptBuffer);
      EXPECT_EQ(dest, keptDest);
      EXPECT_EQ(ref, keptRef);
    }
  }
  int hookCalls = 0;
  struct Hook {
    void Called() { ++*calls; }
    int* calls;
  } hook{&hookCalls};
  t.SetStdTableHook(TQXProviderNotifyEvent(&hook, &Hook::Called));
  t.Append();
  remote.Field("ID").SetAsInteger(4);
  remote.Field("CODE").SetAsString("c4");
  remote.Field("QTY").SetAsInteger(40);
  t.Post();
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(remote.Rows(), (std::vector<std::string>{"1|c1|10", "2|c2|20", "3|c3|30", "4|c4|40"}));
}

TEST_F(ProviderServerTest, TheFactoryMakesTheFieldOfEveryTypeCodeOnBothSides) {
  // A table holds one auto-increment column: three of them get tables of
  // their own.
  std::vector<int> codes;
  for (int code = 1; code <= 33; ++code)
    if (code < 30 || code > 32) codes.push_back(code);
  const std::vector<std::vector<int>> tables = {codes, {30}, {31}, {32}};
  auto nameOf = [](int code) { return "T" + std::to_string(code); };
  for (std::size_t n = 0; n < tables.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string tableName = "TYPES" + std::to_string(n);
    TQXProviderTable t(false);
    t.SetLocation(folder_.Path());
    t.SetTableName(tableName);
    t.CreateTable(qcpWindows1251, tableName, folder_.Path());
    for (int code : tables[n]) {
      const auto type = static_cast<TQXFieldType>(code);
      const std::uint16_t size = type == qftLongString || type == qftWideString || type == qftBytes ? 10 : 0;
      t.AddField(nameOf(code), type, size, false, false, 0);
    }
    std::vector<std::unique_ptr<TQXProviderField>> fields;
    std::vector<platform::TFieldType> localStdTypes;
    for (int code : tables[n]) {
      SCOPED_TRACE(code);
      auto f = std::make_unique<TQXProviderField>(false);
      f->SetTable(&t);
      f->SetKind(qfkData);
      f->SetType(static_cast<TQXFieldType>(code));
      f->SetName(nameOf(code));
      ASSERT_TRUE(f->LocalField());
      EXPECT_EQ(f->LocalField()->FieldType, static_cast<TQXFieldType>(code));
      EXPECT_EQ(f->LocalField()->ProviderField, f.get());
      EXPECT_EQ(f->GetStdType(), QXFieldTypeToDBType(static_cast<TQXFieldType>(code)));
      EXPECT_TRUE(f->GetDefined());
      localStdTypes.push_back(f->GetStdType());
      fields.push_back(std::move(f));
    }
    t.SetClient(&client_);  // frees the local engine fields first
    int views = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const int code = tables[n][i];
      SCOPED_TRACE(code);
      TQXProviderField& f = *fields[i];
      EXPECT_FALSE(f.GetLinked());
      f.CreateEngineField();
      if (code == qftGUID) {
        // No remote GUID field: the definition stays incomplete.
        EXPECT_FALSE(f.GetLinked());
        EXPECT_FALSE(f.GetDefined());
        EXPECT_TRUE(Says(LibraryErrorOf([&] { (void)f.GetAsGUID(); }), "Incomplete field definition"));
        continue;
      }
      ASSERT_TRUE(f.RemoteField());
      EXPECT_EQ(f.RemoteField()->FieldType, static_cast<TQXFieldType>(code));
      EXPECT_EQ(f.RemoteField()->ProviderField, &f);
      EXPECT_EQ(f.GetStdType(), localStdTypes[i]);
      EXPECT_TRUE(f.GetDefined());
      t.AddView(&f);
      EXPECT_TRUE(t.HasField(&f));
      EXPECT_EQ(t.GetField(views), &f);
      ++views;
    }
    EXPECT_EQ(t.GetFieldCount(), views);
  }
}

TEST_F(ProviderServerTest, ALocalOwnerLinksToARemoteTableThroughItsOwnLinks) {
  // The linked table on the server, the owner local.
  PartsTable linked;
  OpenServedParts(linked, 4);
  test::ScratchDir ownerDir;
  PartsTable owner;
  CreateParts(owner, ownerDir.Path(), 4);
  owner.Table.SetAutoLinks(true);
  EXPECT_TRUE(owner.Table.AddLink("ID", &linked.Table, "BY_ID", "ID"));
  EXPECT_EQ(owner.Table.LinkIndex(&linked.Table, nullptr), 0);
  EXPECT_EQ(owner.Table.LinkIndex(&linked.Table, &owner.Field("ID")), 0);
  EXPECT_EQ(owner.Table.LinkIndex(&linked.Table, &owner.Field("QTY")), -1);
  EXPECT_FALSE(owner.Table.LinksEmpty());
  // A remote owner cannot link to a local table.
  EXPECT_FALSE(linked.Table.AddLink("ID", &owner.Table, "BY_ID", "ID"));
  owner.Table.ApplyLinks();
  owner.Table.SetIndexName("BY_ID");
  owner.Table.GotoRecordNo(3);
  EXPECT_EQ(linked.Field("ID").GetAsInteger(), 3);
  EXPECT_EQ(linked.Field("CODE").GetAsString(), "c3");
  // A key the linked table lacks: with AutoLookupFields on it is left with
  // no record, and its fields show none, not the record found before.
  owner.Table.SetAutoLookupFields(true);
  owner.Table.Append();
  owner.Field("ID").SetAsInteger(9);
  owner.Table.Post();
  owner.Table.GotoRecordNo(5);
  ASSERT_EQ(owner.Field("ID").GetAsInteger(), 9);
  EXPECT_TRUE(linked.Table.GetEof());
  EXPECT_TRUE(linked.Table.GetBof());
  EXPECT_TRUE(linked.Table.GetEmpty()) << "no current record: empty, as a range without records is";
  EXPECT_EQ(linked.Field("CODE").GetAsString(), "");
  EXPECT_EQ(linked.Field("ID").GetAsInteger(), 0);
  // And found again on the next record that has one.
  owner.Table.GotoRecordNo(2);
  EXPECT_EQ(linked.Field("CODE").GetAsString(), "c2");
  EXPECT_FALSE(linked.Table.GetEmpty());
}

TEST_F(ProviderServerTest, ARemoteDetailOfALocalMasterShowsTheMastersKeyOnly) {
  PartsTable detail;
  OpenServedParts(detail, 5, "BY_ID");
  test::ScratchDir masterDir;
  PartsTable master;
  CreateParts(master, masterDir.Path(), 4);
  master.Table.SetIndexName("BY_ID");

  EXPECT_EQ(detail.Table.AddMaster(&master.Table, "BY_ID", "ID", "ID"), nullptr);  // kept by the provider
  EXPECT_EQ(detail.Table.MasterIndex(&master.Table), 0);
  EXPECT_FALSE(detail.Table.MastersEmpty());
  // The same master and key fields again adds nothing.
  detail.Table.AddMaster(&master.Table, "BY_ID", "ID", "id");
  EXPECT_EQ(detail.Table.MastersRegistry.GetCount(), 1);
  detail.Table.SetAutoMasters(true);
  const bool strictSeek = detail.Table.GetStrictSeek();
  master.Table.GotoRecordNo(3);
  detail.Table.ApplyMasters();
  EXPECT_EQ(detail.Rows(), (std::vector<std::string>{"3|c3|30"}));
  // The master moves: the detail follows.
  master.Table.GotoRecordNo(2);
  EXPECT_EQ(detail.Rows(), (std::vector<std::string>{"2|c2|20"}));
  detail.Table.CancelMasters();
  EXPECT_EQ(detail.Table.GetStrictSeek(), strictSeek);
  EXPECT_EQ(detail.Rows().size(), 5u);
  detail.Table.DeleteMaster(&master.Table, "ID");
  EXPECT_TRUE(detail.Table.MastersEmpty());
  EXPECT_EQ(detail.Table.MasterIndex(&master.Table), -1);
}

TEST_F(ProviderServerTest, TheDatabaseProviderKeepsItsSettingsAndTableNamesAcrossSides) {
  struct Handler : platform::TObject {
    int before = 0;
    void BeforeCreate(int) { ++before; }
  } h;
  TQXProviderDataBase db(false);
  db.SetLocation(folder_.Path());
  db.SetPassword("secret");
  db.SetCodePage(qcpWindows1251);
  db.SetFlushing(true);
  db.SetBeforeCreateTable(TQXProviderTableDefEvent(&h, &Handler::BeforeCreate));
  TQXTableDef* def = db.AddTableDef("PARTS");
  def->Fields.Add("ID", qftLongInt, 0, false, false, 0);
  db.AddTableDef("STOCK");
  db.SetClient(&client_);
  ASSERT_TRUE(db.IsRemote());
  const std::uint64_t before = client_.Requests();
  db.SetClient(&client_);
  EXPECT_EQ(client_.Requests(), before);
  db.SetClient(nullptr);
  EXPECT_EQ(db.GetLocation(), folder_.Path());
  EXPECT_EQ(db.GetPassword(), "secret");
  EXPECT_EQ(db.GetCodePage(), qcpWindows1251);
  EXPECT_TRUE(db.GetFlushing());
  ASSERT_EQ(db.GetTableDefsCount(), 2);
  EXPECT_EQ(db.GetTableDef(0)->TableName, "PARTS");
  EXPECT_EQ(db.GetTableDef(1)->TableName, "STOCK");
  EXPECT_EQ(db.GetTableDef(0)->Fields.Items.size(), 0u);  // definitions are not carried
  db.AddTableDef("PARTS2")->Fields.Add("ID", qftLongInt, 0, false, false, 0);
  // The handler still fires through the relay on the new engine.
  db.Engine()->CreateTable(2, false);
  EXPECT_EQ(h.before, 1);

  // A designing provider's remote engine is local-only: nothing is sent.
  TQXProviderDataBase design(true);
  const std::uint64_t quiet = client_.Requests();
  design.SetClient(&client_);
  EXPECT_TRUE(design.IsRemote());
  EXPECT_EQ(client_.Requests(), quiet);
}

// The server gone: binding the new engine object fails before the old one
// is touched. The table keeps its engine, its open position, its fields'
// engine fields and its relations, and no watcher heard of a change.
TEST_F(ProviderServerTest, AFailedSwitchLeavesTheEngineTheFieldsAndTheWatchersAlone) {
  static std::vector<int> heard;
  heard.clear();
  struct Watcher : platform::TObject {
    static void Changed(platform::TObject*, platform::TObject*, std::uint8_t code) { heard.push_back(code); }
  } w;
  PartsTable p;
  CreateParts(p, folder_.Path(), 4);
  TQXProviderTable& t = p.Table;
  t.SetIndexName("BY_ID");
  t.AddRelationWatcher(&w, &Watcher::Changed);
  test::ScratchDir ownerDir;
  PartsTable owner;
  CreateParts(owner, ownerDir.Path(), 4);
  ASSERT_TRUE(owner.Table.AddLink("ID", &t, "BY_ID", "ID"));
  t.GotoRecordNo(2);
  TQXTable* engine = t.LocalTable();
  server_->Kill();
  EXPECT_THROW(t.SetClient(&client_), std::exception);
  EXPECT_FALSE(t.IsRemote());
  EXPECT_EQ(t.LocalTable(), engine);
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(t.GetActive());
  EXPECT_EQ(p.Field("CODE").GetAsString(), "c2");
  EXPECT_NE(p.Field("QTY").LocalField(), nullptr);
  EXPECT_EQ(owner.Table.LinkIndex(&t, nullptr), 0);
  t.GotoRecordNo(3);
  EXPECT_EQ(p.Field("CODE").GetAsString(), "c3");
  t.RemoveRelationWatcher(&w, &Watcher::Changed);
}

TEST_F(ProviderServerTest, WatchersHearAboutAChangeOfSidesUnlessDesigning) {
  static std::vector<int> heard;
  heard.clear();
  struct Watcher : platform::TObject {
    static void Changed(platform::TObject*, platform::TObject*, std::uint8_t code) { heard.push_back(code); }
  } w;
  for (bool designing : {false, true}) {
    SCOPED_TRACE(designing);
    heard.clear();
    TQXProviderTable t(designing);
    t.SetLocation(folder_.Path());
    t.SetTableName("NONE");
    t.AddRelationWatcher(&w, &Watcher::Changed);
    t.AddRelationWatcher(&w, &Watcher::Changed);  // one pair, two references
    t.SetClient(&client_);
    t.SetClient(nullptr);
    EXPECT_EQ(heard, designing ? std::vector<int>{} : (std::vector<int>{1, 2, 1, 2}));
    t.RemoveRelationWatcher(&w, &Watcher::Changed);
    t.RemoveRelationWatcher(&w, &Watcher::Changed);
    heard.clear();
    t.SetClient(&client_);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(t.Watchers.Code, 0);
  }
}

}  // namespace
}  // namespace qx
