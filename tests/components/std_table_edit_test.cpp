// The dataset adapter writing: edits, inserts and deletes that land in the
// table's files (read back with the engine), posts that are refused and
// keep the edit, cancels that restore, calculated and lookup fields, the
// filter-record bridge, blob writes and the class registration.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/std_table.h"
#include "platform/class_info.h"
#include "platform/streams.h"
#include "foundation/property_stream.h"
#include "platform/ui/forms.h"
#include "scratch_dir.h"
#include "components/std_table_tables.h"
#include "tables/datasets/data_set.h"

namespace qx::components {
namespace {

using platform::TVariant;

std::string ErrorOrNothing(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Handlers the adapter's events call; each records what it saw.
struct Handlers {
  bool refusePost = false;
  bool engineRefuses = false;
  int autoIncChanges = 0;
  std::int64_t lastAutoInc = 0;
  int minCity = 0;
  std::string rejectName;
  bool throwInFilter = false;
  std::vector<std::string> errors;

  void BeforePost(platform::TDataSet*) {
    if (refusePost) throw platform::EAbort();
  }
  void EngineBeforePost(bool& allow) { allow = !engineRefuses; }
  void AutoIncChanged(platform::TField* f) {
    ++autoIncChanges;
    lastAutoInc = f->AsInteger();
  }
  void CalcFields(platform::TDataSet* ds) {
    ds->FieldByName("LABEL")->SetAsString(ds->FieldByName("NAME")->AsString() + "@" +
                                          ds->FieldByName("CITY")->AsString());
  }
  void Filter(platform::TDataSet* ds, bool& accept) {
    if (throwInFilter && ds->FieldByName("NAME")->AsString() == "gear") throw platform::Exception("filter broke");
    accept = ds->FieldByName("CITY")->AsInteger() >= minCity && ds->FieldByName("NAME")->AsString() != rejectName;
  }
  void Exception(platform::TObject*, const std::exception& e) { errors.emplace_back(e.what()); }
  bool newRecordThrows = false;
  void NewRecord(platform::TDataSet* ds) {
    ds->FieldByName("CITY")->SetAsVariant(TVariant::Integer(7));
    if (newRecordThrows) throw platform::Exception("no defaults");
  }
};

// A fresh folder of the adapter tests' tables per test.
class StdTableEditTest : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeStdTables(dir_.Path(), "first note"); }
  void Open(TQXStdTable& t, const char* table, const char* index = "") {
    test::OpenStdTable(t, dir_.Path(), table, index);
  }
  // A field of every live record in record order, read by the engine
  // from the files.
  std::vector<std::string> Stored(const char* table, const char* field) {
    return test::StoredStdField(dir_.Path(), table, field);
  }
  static std::vector<std::string> Walk(TQXStdTable& t, const char* field) { return test::WalkStdField(t, field); }

  test::ScratchDir dir_;
  Handlers h_;
};

TEST_F(StdTableEditTest, EditsInsertsAndDeletesLandInTheFiles) {
  TQXStdTable parts;
  Open(parts, "PARTS");
  parts.SetRecNo(3);
  parts.Edit();
  EXPECT_EQ(parts.State(), platform::dsEdit);
  parts.FieldByName("NAME")->SetAsString("cog");
  EXPECT_TRUE(parts.Modified());
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "cog") << "the edit shows before the post";
  parts.Post();
  EXPECT_EQ(parts.State(), platform::dsBrowse);
  EXPECT_EQ(parts.RecNo(), 3);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "cog");

  parts.Append();
  EXPECT_EQ(parts.State(), platform::dsInsert);
  EXPECT_TRUE(parts.FieldByName("NAME")->IsNull());
  EXPECT_EQ(parts.RecNo(), 0) << "a new record has no number yet";
  parts.FieldByName("ID")->SetAsVariant(TVariant::Int64(90));
  parts.FieldByName("NAME")->SetAsString("rod");
  parts.FieldByName("CITY")->SetAsVariant(TVariant::Integer(2));
  parts.Post();
  EXPECT_EQ(parts.RecordCount(), 9);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "rod") << "the posted record is on show";
  EXPECT_EQ(parts.RecNo(), 9);

  // A move posts a pending edit first.
  parts.First();
  parts.Edit();
  parts.FieldByName("CITY")->SetAsVariant(TVariant::Integer(3));
  parts.Next();
  EXPECT_EQ(parts.State(), platform::dsBrowse);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "nut");

  // Deleting the second record shows the one after it; deleting the last
  // shows the one before.
  parts.Delete();
  EXPECT_EQ(parts.RecordCount(), 8);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "cog");
  parts.Last();
  parts.Delete();
  EXPECT_EQ(parts.RecordCount(), 7);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "arm");

  // Another adapter on the same table sees the change once it refreshes.
  TQXStdTable other;
  Open(other, "PARTS");
  ASSERT_EQ(other.FieldByName("NAME")->AsString(), "bolt");
  parts.First();
  parts.Edit();
  parts.FieldByName("NAME")->SetAsString("screw");
  parts.Post();
  EXPECT_EQ(other.FieldByName("NAME")->AsString(), "bolt");
  other.Refresh();
  EXPECT_EQ(other.FieldByName("NAME")->AsString(), "screw");
  other.Close();
  parts.Close();

  EXPECT_EQ(Stored("PARTS", "NAME"), (std::vector<std::string>{"screw", "cog", "axle", "pin", "cam", "belt", "arm"}));
  EXPECT_EQ(Stored("PARTS", "CITY"), (std::vector<std::string>{"3", "3", "1", "2", "3", "1", "2"}));
}

TEST_F(StdTableEditTest, TheNewRecordsAutoIncrementValueShowsAndItsHandlerRuns) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  platform::TField* id = cities.FieldByName("ID");
  id->OnChange = platform::TFieldNotifyEvent(&h_, &Handlers::AutoIncChanged);
  cities.Insert();
  EXPECT_EQ(ErrorOrNothing([&] { id->SetAsVariant(TVariant::Integer(77)); }), "Field 'ID' cannot be modified");
  cities.FieldByName("NAME")->SetAsString("Rivne");
  cities.Post();
  EXPECT_EQ(id->AsInteger(), 4);
  EXPECT_EQ(h_.autoIncChanges, 1);
  EXPECT_EQ(h_.lastAutoInc, 4);
  cities.Close();
  EXPECT_EQ(Stored("CITIES", "ID"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(Stored("CITIES", "NAME").back(), "Rivne");
}

TEST_F(StdTableEditTest, ARefusedOrFailedPostKeepsTheEdit) {
  TQXStdTable parts;
  Open(parts, "PARTS");
  parts.SetRecNo(2);

  // The dataset's own BeforePost refuses: nothing is written, the edit
  // stays, and a later post writes it.
  parts.BeforePost = platform::TDataSetNotifyEvent(&h_, &Handlers::BeforePost);
  h_.refusePost = true;
  parts.Edit();
  parts.FieldByName("NAME")->SetAsString("washer");
  EXPECT_THROW(parts.Post(), platform::EAbort);
  EXPECT_EQ(parts.State(), platform::dsEdit);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "washer");
  EXPECT_EQ(Stored("PARTS", "NAME")[1], "nut");
  h_.refusePost = false;
  parts.Post();
  EXPECT_EQ(Stored("PARTS", "NAME")[1], "washer");

  // The engine's BeforePost refuses and drops its own edit: the post does
  // not pass for a success, and the values come back on the next try.
  parts.Provider().SetOnBeforePost(TQXProviderQueryEvent(&h_, &Handlers::EngineBeforePost));
  h_.engineRefuses = true;
  parts.Edit();
  parts.FieldByName("NAME")->SetAsString("spring");
  EXPECT_THROW(parts.Post(), platform::EAbort);
  EXPECT_EQ(parts.State(), platform::dsEdit);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "spring");
  EXPECT_EQ(Stored("PARTS", "NAME")[1], "washer");
  h_.engineRefuses = false;
  parts.Post();
  EXPECT_EQ(parts.State(), platform::dsBrowse);
  EXPECT_EQ(Stored("PARTS", "NAME")[1], "spring");
  parts.Provider().SetOnBeforePost(TQXProviderQueryEvent());

  // A value the field cannot take is refused at the field; the record
  // keeps what it had.
  parts.Edit();
  EXPECT_FALSE(ErrorOrNothing([&] { parts.FieldByName("CITY")->SetAsString("many"); }).empty());
  EXPECT_EQ(parts.FieldByName("CITY")->AsInteger(), 2);
  parts.Cancel();

  // A required field left empty: the insert stays until it is filled in.
  TQXStdTable cities;
  Open(cities, "CITIES");
  cities.Append();
  EXPECT_EQ(ErrorOrNothing([&] { cities.Post(); }), "Field 'NAME' must have a value");
  EXPECT_EQ(cities.State(), platform::dsInsert);
  cities.FieldByName("NAME")->SetAsString("Dnipro");
  cities.Post();
  EXPECT_EQ(cities.RecordCount(), 4);

  // Closing posts the pending edit.
  cities.Edit();
  cities.FieldByName("NAME")->SetAsString("Dnipro-2");
  cities.Close();
  EXPECT_EQ(Stored("CITIES", "NAME").back(), "Dnipro-2");
}

TEST_F(StdTableEditTest, CancelRestoresTheRecordAndThePosition) {
  TQXStdTable parts;
  Open(parts, "PARTS", "NAME");
  ASSERT_TRUE(parts.Locate("NAME", {TVariant("gear")}, 0));
  parts.Edit();
  parts.FieldByName("NAME")->SetAsString("zzz");
  parts.Cancel();
  EXPECT_EQ(parts.State(), platform::dsBrowse);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "gear");
  EXPECT_FALSE(parts.Modified());

  parts.Insert();
  parts.FieldByName("NAME")->SetAsString("aaa");
  parts.Cancel();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "gear") << "back on the record the insert started from";
  EXPECT_EQ(parts.RecordCount(), 8);
  // Delete while inserting drops the new record.
  parts.Insert();
  parts.Delete();
  EXPECT_EQ(parts.RecordCount(), 8);
  parts.Next();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "nut") << "the walk goes on in the tag's order";

  // OnNewRecord gives the new record its defaults; one that fails leaves
  // no half-made record behind.
  parts.OnNewRecord = platform::TDataSetNotifyEvent(&h_, &Handlers::NewRecord);
  parts.Insert();
  EXPECT_EQ(parts.FieldByName("CITY")->AsInteger(), 7);
  parts.Cancel();
  h_.newRecordThrows = true;
  EXPECT_EQ(ErrorOrNothing([&] { parts.Insert(); }), "no defaults");
  EXPECT_EQ(parts.State(), platform::dsBrowse);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "nut");
  parts.OnNewRecord = nullptr;
  EXPECT_EQ(parts.RecordCount(), 8);
  parts.Close();
  EXPECT_EQ(Stored("PARTS", "NAME"), (std::vector<std::string>(std::begin(test::kStdParts), std::end(test::kStdParts))));

  // Writes need an edit, and a read-only adapter refuses them all.
  parts.Open();
  EXPECT_EQ(ErrorOrNothing([&] { parts.FieldByName("NAME")->SetAsString("x"); }), platform::kMsgNotEditing);
  parts.Close();
  parts.SetReadOnly(true);
  parts.Open();
  EXPECT_EQ(ErrorOrNothing([&] { parts.Edit(); }), platform::kMsgDataSetReadOnly);
  EXPECT_EQ(ErrorOrNothing([&] { parts.Insert(); }), platform::kMsgDataSetReadOnly);
  EXPECT_EQ(ErrorOrNothing([&] { parts.Delete(); }), platform::kMsgDataSetReadOnly);
}

TEST_F(StdTableEditTest, CancelAtEitherEndOfAFilteredTableStaysOnAPassingRecord) {
  TQXStdTable parts;
  parts.SetFilter("CITY = 2");
  parts.SetFiltered(true);
  Open(parts, "PARTS");
  // The first record: an edit that would take it out of the filter is
  // dropped, and the walk goes on from it.
  ASSERT_TRUE(parts.Bof());
  parts.Edit();
  parts.FieldByName("CITY")->SetAsString("3");
  parts.Cancel();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "nut");
  parts.Next();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "pin");
  // An append from the last record is dropped and the last record shows.
  parts.Last();
  parts.Append();
  parts.FieldByName("NAME")->SetAsString("new");
  parts.Cancel();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "arm");
  parts.Prior();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "pin");
  EXPECT_EQ(parts.RecordCount(), 3);
}

TEST_F(StdTableEditTest, DeletingEverythingLeavesAnEmptyDatasetThatTakesAnInsert) {
  TQXStdTable notes;
  Open(notes, "NOTES");
  notes.Delete();
  notes.Delete();
  EXPECT_TRUE(notes.IsEmpty());
  EXPECT_EQ(ErrorOrNothing([&] { notes.Delete(); }), platform::kMsgDataSetEmpty);
  // Edit on an empty dataset inserts.
  notes.Edit();
  EXPECT_EQ(notes.State(), platform::dsInsert);
  notes.FieldByName("ID")->SetAsVariant(TVariant::Integer(5));
  notes.Post();
  EXPECT_FALSE(notes.IsEmpty());
  EXPECT_EQ(notes.FieldByName("ID")->AsInteger(), 5);
  notes.Close();
  EXPECT_EQ(Stored("NOTES", "ID"), (std::vector<std::string>{"5"}));
}

TEST_F(StdTableEditTest, CalculatedAndLookupFieldsFollowTheRecord) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  TQXStdTable parts;
  platform::TField* label = parts.AddField("LABEL", platform::ftString, platform::fkCalculated, 30);
  platform::TField* city = parts.AddField("CITYNAME", platform::ftString, platform::fkLookup, 20);
  city->SetLookupDataSet(&cities);
  city->SetKeyFields("CITY");
  city->SetLookupKeyFields("ID");
  city->SetLookupResultField("NAME");
  parts.OnCalcFields = platform::TDataSetNotifyEvent(&h_, &Handlers::CalcFields);
  Open(parts, "PARTS");
  ASSERT_EQ(parts.FieldCount(), 5);
  EXPECT_EQ(parts.Fields(0)->FieldName(), "ID") << "the data fields come first";
  EXPECT_EQ(label->Index(), 3);
  EXPECT_EQ(Walk(parts, "LABEL"),
            (std::vector<std::string>{"bolt@1", "nut@2", "gear@3", "axle@1", "pin@2", "cam@3", "belt@1", "arm@2"}));
  EXPECT_EQ(Walk(parts, "CITYNAME"),
            (std::vector<std::string>{"Kyiv", "Lviv", "Odesa", "Kyiv", "Lviv", "Odesa", "Kyiv", "Lviv"}));
  EXPECT_EQ(cities.FieldByName("NAME")->AsString(), "Kyiv") << "the lookups leave their dataset where it was";

  // Both follow a value changed in an edit, before the post.
  parts.First();
  parts.Edit();
  parts.FieldByName("CITY")->SetAsVariant(TVariant::Integer(3));
  EXPECT_EQ(label->AsString(), "bolt@3");
  EXPECT_EQ(city->AsString(), "Odesa");
  // A key with no record looks up nothing.
  parts.FieldByName("CITY")->SetAsVariant(TVariant::Integer(9));
  EXPECT_TRUE(city->IsNull());
  parts.Cancel();
  EXPECT_EQ(city->AsString(), "Kyiv");
  EXPECT_EQ(ErrorOrNothing([&] { label->SetAsString("x"); }), platform::kMsgNotEditing);

  // Without AutoCalcFields only the lookups are made.
  parts.SetAutoCalcFields(false);
  parts.Next();
  EXPECT_TRUE(label->IsNull());
  EXPECT_EQ(city->AsString(), "Lviv");

  EXPECT_EQ(ErrorOrNothing([&] { parts.AddField("MORE", platform::ftString, platform::fkCalculated); }),
            platform::kMsgFieldsOnOpen);
  parts.Close();
  EXPECT_EQ(ErrorOrNothing([&] { parts.AddField("LABEL", platform::ftString, platform::fkCalculated); }),
            "Duplicate field name 'LABEL'");
  city->SetLookupResultField("");
  EXPECT_EQ(ErrorOrNothing([&] { parts.Open(); }),
            "Lookup field 'CITYNAME' needs its dataset, key fields and result field");
  EXPECT_FALSE(parts.Active());
  city->SetLookupResultField("NAME");
  city->SetLookupDataSet(&parts);
  EXPECT_EQ(ErrorOrNothing([&] { parts.Open(); }), "Lookup field 'CITYNAME' cannot look up its own dataset");
  EXPECT_EQ(Stored("PARTS", "CITY")[0], "1") << "calculated values are never written";
}

TEST_F(StdTableEditTest, TheFilterHandlerSeesEachRecordWithItsLookups) {
  platform::TApplication& app = platform::TApplication::Instance();
  const platform::TExceptionEvent savedHandler = app.OnException;
  app.OnException = platform::TExceptionEvent(&h_, &Handlers::Exception);

  TQXStdTable parts;
  parts.SetOnFilterRecord(platform::TFilterRecordEvent(&h_, &Handlers::Filter));
  h_.minCity = 2;
  parts.SetFiltered(true);
  Open(parts, "PARTS");
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "gear", "pin", "cam", "arm"}));
  // The expression and the handler both decide.
  parts.SetFilter("CITY = 2");
  h_.rejectName = "pin";
  parts.SetFiltered(false);
  parts.SetFiltered(true);
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "arm"}));
  parts.SetFilter("");
  h_.rejectName.clear();

  // A handler that raises goes to the application's handler; the record
  // keeps the answer the handler left (here: accepted).
  h_.throwInFilter = true;
  h_.minCity = 0;
  parts.SetFiltered(false);
  parts.SetFiltered(true);
  EXPECT_EQ(Walk(parts, "NAME").size(), 8u);
  EXPECT_FALSE(h_.errors.empty());
  EXPECT_EQ(h_.errors.front(), "filter broke");
  h_.throwInFilter = false;

  // An edit that takes the record out of the filter: the post writes it
  // and the dataset shows a record that passes.
  h_.minCity = 2;
  parts.SetFiltered(false);
  parts.SetFiltered(true);
  ASSERT_EQ(parts.FieldByName("NAME")->AsString(), "nut");
  parts.Edit();
  parts.FieldByName("CITY")->SetAsVariant(TVariant::Integer(1));
  parts.Post();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"gear", "pin", "cam", "arm"}));

  // No handler: every record again.
  parts.SetOnFilterRecord(nullptr);
  parts.SetFiltered(false);
  parts.SetFiltered(true);
  EXPECT_EQ(Walk(parts, "NAME").size(), 8u);
  app.OnException = savedHandler;
}

TEST_F(StdTableEditTest, ABlobWrittenThroughAStreamLandsWhole) {
  TQXStdTable notes;
  Open(notes, "NOTES");
  notes.Next();
  platform::TField* text = notes.FieldByName("TEXT");
  EXPECT_EQ(ErrorOrNothing([&] { notes.CreateBlobStream(*text, TQXBlobStream::kWrite); }), platform::kMsgNotEditing);
  notes.Edit();
  std::string big;
  for (int i = 0; i < 5000; ++i) big += static_cast<char>('A' + i % 26);
  {
    auto out = notes.CreateBlobStream(*text, TQXBlobStream::kWrite);
    EXPECT_EQ(out->Write(big.data(), 3000), 3000);
    EXPECT_EQ(out->Write(big.data() + 3000, 2000), 2000);
    char c = 0;
    EXPECT_THROW(out->Read(&c, 1), TQXException) << "Stream not in read mode";
  }
  notes.Post();
  auto in = notes.CreateBlobStream(*text, TQXBlobStream::kRead);
  ASSERT_EQ(in->Size(), 5000);
  std::string back(5000, '\0');
  EXPECT_EQ(in->Read(back.data(), 5000), 5000);
  EXPECT_EQ(back, big);

  // A write stream starts the blob empty.
  notes.First();
  notes.Edit();
  notes.CreateBlobStream(*text, TQXBlobStream::kWrite);
  EXPECT_TRUE(text->IsNull());
  notes.Post();
  notes.Close();
  EXPECT_EQ(Stored("NOTES", "TEXT"), (std::vector<std::string>{"", big}));
}

TEST_F(StdTableEditTest, ADetailsNewRecordTakesTheMastersKey) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  cities.Next();
  TQXStdTable parts;
  parts.SetMasterSource(&cities);
  parts.SetMasterFields("ID");
  Open(parts, "PARTS", "CITY");
  parts.Append();
  EXPECT_EQ(parts.FieldByName("CITY")->AsInteger(), 2);
  parts.FieldByName("ID")->SetAsVariant(TVariant::Int64(90));
  parts.FieldByName("NAME")->SetAsString("rod");
  parts.Post();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "pin", "arm", "rod"}));
  // The master moving posts the detail's pending edit first.
  parts.Edit();
  parts.FieldByName("NAME")->SetAsString("rod2");
  cities.Next();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"gear", "cam"}));
  parts.Close();
  EXPECT_EQ(Stored("PARTS", "NAME").back(), "rod2");
}

TEST_F(StdTableEditTest, TheAdapterIsRegisteredAndOpensOnceReadFromAForm) {
  const platform::TMetaClass* meta = platform::FindClass("TQXStdTable");
  ASSERT_NE(meta, nullptr);
  std::unique_ptr<platform::TComponent> made(meta->CreateComponent(nullptr));
  auto* table = dynamic_cast<TQXStdTable*>(made.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(&table->ClassInfo(), meta);
  meta->FindProperty("TableName")->SetString(*table, "PARTS");
  meta->FindProperty("Location")->SetString(*table, dir_.Path());
  table->SetIndexName("NAME");
  table->SetFilter("CITY = 2");
  table->SetFiltered(true);
  table->Open();

  // Active comes first in the stream, before the table it opens: the
  // value waits for the end of the reading.
  platform::TMemoryStream stream;
  platform::WriteComponent(stream, *table);
  platform::TComponent module(nullptr);
  auto* read = new TQXStdTable(&module);
  stream.SetPosition(0);
  platform::ReadComponent(stream, *read);
  ASSERT_TRUE(read->Active());
  EXPECT_EQ(read->TableName(), "PARTS");
  EXPECT_EQ(Walk(*read, "NAME"), (std::vector<std::string>{"arm", "nut", "pin"}));

  // A table stored closed reads its fields' information with the form.
  table->Close();
  platform::TMemoryStream closedStream;
  platform::WriteComponent(closedStream, *table);
  auto* closed = new TQXStdTable(&module);
  closedStream.SetPosition(0);
  platform::ReadComponent(closedStream, *closed);
  EXPECT_FALSE(closed->Active());
  EXPECT_EQ(closed->Provider().GetFieldsCount(), 3);
}

TEST_F(StdTableEditTest, ScrollEventsIndexFieldsAndTheCurrentRecord) {
  struct Counter {
    int before = 0, after = 0;
    void Before(platform::TDataSet*) { ++before; }
    void After(platform::TDataSet*) { ++after; }
  } count;
  TQXStdTable parts;
  Open(parts, "PARTS", "NAME");
  parts.BeforeScroll = platform::TDataSetNotifyEvent(&count, &Counter::Before);
  parts.AfterScroll = platform::TDataSetNotifyEvent(&count, &Counter::After);
  parts.Next();
  parts.Last();
  parts.Locate("NAME", {TVariant("cam")}, 0);
  parts.Locate("NAME", {TVariant("none")}, 0);
  EXPECT_EQ(count.before, 4);
  EXPECT_EQ(count.after, 3) << "a Locate that finds nothing does not scroll";
  EXPECT_FALSE(parts.IsSequenced());

  EXPECT_TRUE(parts.FieldByName("NAME")->IsIndexField());
  EXPECT_FALSE(parts.FieldByName("CITY")->IsIndexField());
  platform::TRecordBuffer buffer;
  ASSERT_TRUE(parts.GetCurrentRecord(buffer));
  EXPECT_EQ(buffer.Values.at(1).ToString(), "cam");
  parts.Insert();
  EXPECT_FALSE(parts.GetCurrentRecord(buffer)) << "a record being inserted is not a current record";
}

}  // namespace
}  // namespace qx::components
