// The database component on its own: the link registry and the settings
// it passes on, creating the schema with the progress bar and the label,
// and the password kept out of streams and error texts.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "components/database.h"
#include "components/table.h"
#include "foundation/object.h"
#include "platform/streams.h"
#include "foundation/property_stream.h"
#include "platform/ui/stdctrls.h"
#include "scratch_dir.h"
#include "../platform/ui/qt_harness.h"

namespace qx::components {
namespace {

namespace fs = std::filesystem;

// Stands in for a linked table: records each time it is told.
class Follower : public TComponent {
 public:
  using TComponent::TComponent;
  void Take(TQXComDataBase* dataBase, TComponent* component) {
    ++Calls;
    EXPECT_EQ(component, this);
    Location = dataBase->Location();
  }
  void TakeOther(TQXComDataBase*, TComponent*) { ++OtherCalls; }
  int Calls = 0;
  int OtherCalls = 0;
  std::string Location;
};

TEST(DataBaseLinks, EachSettingTellsEveryLinkedComponentOnceAndRegistrationsCount) {
  TComponent owner;
  auto* db = new TQXComDataBase(&owner);
  Follower a(nullptr), b(nullptr);
  db->AddLinkComponent(&a, TQXDataBaseLinkCallback(&a, &Follower::Take));
  db->AddLinkComponent(&b, TQXDataBaseLinkCallback(&b, &Follower::Take));
  // Ignored: no component, no callback.
  db->AddLinkComponent(nullptr, TQXDataBaseLinkCallback(&a, &Follower::Take));
  db->AddLinkComponent(&a, TQXDataBaseLinkCallback());
  // A second registration only counts up: one call per change.
  db->AddLinkComponent(&a, TQXDataBaseLinkCallback(&a, &Follower::Take));
  ASSERT_EQ(db->LinkComponents()->Entries().size(), 2u);

  struct Change {
    const char* Name;
    void (*Apply)(TQXComDataBase&);
  };
  const Change changes[] = {
      {"Location", [](TQXComDataBase& d) { d.SetLocation(" /data/parts "); }},
      {"Password", [](TQXComDataBase& d) { d.SetPassword("from-settings"); }},
      {"CodePage", [](TQXComDataBase& d) { d.SetCodePage(qcpWindows1251); }},
      {"ReadOnly", [](TQXComDataBase& d) { d.SetReadOnly(true); }},
      {"Flushing", [](TQXComDataBase& d) { d.SetFlushing(true); }},
  };
  int expected = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.Name);
    change.Apply(*db);
    ++expected;
    EXPECT_EQ(a.Calls, expected);
    EXPECT_EQ(b.Calls, expected);
  }
  // The location is stored trimmed, and the followers saw the new value.
  EXPECT_EQ(a.Location, "/data/parts");
  EXPECT_EQ(db->Password(), "from-settings");
  EXPECT_EQ(db->CodePage(), qcpWindows1251);
  EXPECT_TRUE(db->ReadOnly());
  EXPECT_TRUE(db->Flushing());
  EXPECT_EQ(db->SourceType(), qstLocal);
  // The same client again is no change.
  db->SetClient(nullptr);
  EXPECT_EQ(a.Calls, expected);

  // Removal goes by component alone, whatever callback it came with; the
  // doubled registration needs two removals.
  db->RemoveLinkComponent(&b);
  db->RemoveLinkComponent(nullptr);
  db->SetLocation("x");
  EXPECT_EQ(b.Calls, expected);
  EXPECT_EQ(a.Calls, ++expected);
  db->RemoveLinkComponent(&a);
  db->SetLocation("y");
  EXPECT_EQ(a.Calls, ++expected);
  db->RemoveLinkComponent(&a);
  db->SetLocation("z");
  EXPECT_EQ(a.Calls, expected);
  EXPECT_TRUE(db->LinkComponents()->Entries().empty());
}

TEST(DataBaseLinks, AnotherCallbackOfTheSameComponentIsItsOwnEntry) {
  TQXComDataBase db;
  Follower a(nullptr);
  db.AddLinkComponent(&a, TQXDataBaseLinkCallback(&a, &Follower::Take));
  db.AddLinkComponent(&a, TQXDataBaseLinkCallback(&a, &Follower::TakeOther));
  db.SetReadOnly(true);
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(a.OtherCalls, 1);
}

TEST(DataBaseLinks, AFollowerThatLeavesDuringTheCallIsNotToldAgain) {
  TQXComDataBase db;
  Follower a(nullptr), b(nullptr);
  struct Leaver : Follower {
    using Follower::Follower;
    TQXComDataBase* Db = nullptr;
    TComponent* Other = nullptr;
    void Take(TQXComDataBase* d, TComponent* c) {
      Follower::Take(d, c);
      Db->RemoveLinkComponent(Other);
    }
  } leaver(nullptr);
  leaver.Db = &db;
  leaver.Other = &b;
  db.AddLinkComponent(&leaver, TQXDataBaseLinkCallback(&leaver, &Leaver::Take));
  db.AddLinkComponent(&b, TQXDataBaseLinkCallback(&b, &Follower::Take));
  db.SetFlushing(true);
  EXPECT_EQ(leaver.Calls, 1);
  EXPECT_EQ(b.Calls, 0);
  EXPECT_EQ(db.LinkComponents()->Entries().size(), 1u);
}

TEST(DataBaseStream, ThePasswordIsNeverWrittenAndTheOtherSettingsAre) {
  TComponent root;
  root.SetName("DM");
  auto* db = new TQXComDataBase(&root);
  db->SetName("LocalDataBase");
  db->SetLocation("/srv/orders-data");
  db->SetCodePage(qcpWindows1251);
  db->SetPassword("secret-from-settings");
  platform::TMemoryStream stream;
  platform::WriteComponent(stream, *db);
  const std::string bytes(stream.Bytes().begin(), stream.Bytes().end());
  EXPECT_EQ(bytes.find("secret-from-settings"), std::string::npos);
  EXPECT_NE(bytes.find("/srv/orders-data"), std::string::npos);
  EXPECT_NE(bytes.find("qcpWindows1251"), std::string::npos);
  // SourceType is shown (local without a client) but never stored.
  const platform::TPropInfo* source = db->ClassInfo().FindProperty("SourceType");
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->ReadOnly);
  EXPECT_EQ(source->Enum->NameOf(source->GetOrd(*db)), "qstLocal");
  EXPECT_EQ(bytes.find("SourceType"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Creating the schema.

// Three tables: two with fields and a tag, one bare.
void AddSchema(TQXCustomDataBase& db) {
  TQXTableDef* params = db.AddTableDef("PARAMS");
  params->Fields.Add("NAME", qftLongString, 20, false, false, 0);
  params->Fields.Add("VALUE", qftLongString, 60, false, false, 0);
  params->Indexes.AddIndex("BY_NAME", "NAME", 1, {}, 0, 0);
  TQXTableDef* basket = db.AddTableDef("BASKET");
  basket->Fields.Add("INDEKS", qftLongString, 25, false, false, 0);
  basket->Fields.Add("QTY", qftLongInt, 0, false, false, 0);
  basket->Fields.Add("PRICE_EUR", qftCurrency, 0, false, false, 0);
  basket->Indexes.AddIndex("BY_INDEKS", "INDEKS", 0, {}, 0, 0);
  TQXTableDef* notes = db.AddTableDef("NOTES");
  notes->Fields.Add("TEXT", qftLongString, 80, false, false, 0);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class DataBaseCreate : public platform::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    db_.SetLocation(dir_.Path());
    db_.SetPassword(kSecret);
    AddSchema(db_);
  }
  // A table file of the same name made beforehand with another password:
  // the database cannot open it.
  void PlantForeignTable(const std::string& name) {
    TQXComDataBase other;
    other.SetLocation(dir_.Path());
    other.SetPassword("another-one");
    other.AddTableDef(name)->Fields.Add("X", qftLongInt, 0, false, false, 0);
    other.CreateDataBase(0);
  }
  static constexpr const char* kSecret = "s3cret-from-settings";
  test::ScratchDir dir_;
  TQXComDataBase db_;
};

TEST_F(DataBaseCreate, AnEmptyFolderGetsEveryTableAndTheControlsEndCleared) {
  platform::TForm* form = ShownForm(320, 80);
  auto* bar = new platform::TProgressBar(form);
  bar->SetParent(form);
  bar->SetBounds(10, 10, 300, 20);
  auto* label = new platform::TLabel(form);
  label->SetParent(form);
  label->SetBounds(10, 40, 300, 20);
  label->SetCaption("before");
  db_.SetProgressBar(bar);
  db_.SetDisplayLabel(label);

  db_.CreateDataBase(0);
  const auto files = FilesIn(dir_.Path());
  for (const char* table : {"PARAMS", "BASKET", "NOTES"}) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(Has(files, std::string(table) + ".QS"));
    EXPECT_TRUE(Has(files, std::string(table) + ".QD"));
  }
  EXPECT_TRUE(Has(files, "PARAMSBY_NAME.QI"));
  EXPECT_TRUE(Has(files, "BASKETBY_INDEKS.QI"));
  EXPECT_EQ(bar->Max(), 3);
  EXPECT_EQ(bar->Step(), 1);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(label->Caption(), "");
  // A second run over the existing files changes nothing and succeeds.
  db_.CreateDataBase(1);
  EXPECT_EQ(FilesIn(dir_.Path()), files);
}

// The mode reaches the engine as given: 1 restructures a table whose
// definition changed; an unknown mode never alters a stored table.
TEST_F(DataBaseCreate, OnlyModeOneRestructuresAnExistingTable) {
  db_.CreateDataBase(0);
  // The characters the stored TEXT field of NOTES holds.
  auto storedLength = [&] {
    TQXComTable notes;
    notes.SetLocation(dir_.Path());
    notes.SetPassword(kSecret);
    notes.SetTableName("NOTES");
    notes.Open();
    TQXFieldInfo info;
    notes.GetFieldInfo(0, info);
    notes.Close();
    return info.CharCount;
  };
  ASSERT_EQ(storedLength(), 80);
  db_.ClearTableDefs();
  AddSchema(db_);
  db_.Provider()->Engine()->TableDefs.back()->Fields.GetItem(0)->Size = 120;
  db_.CreateDataBase(2);
  EXPECT_EQ(storedLength(), 80);
  db_.CreateDataBase(0);
  EXPECT_EQ(storedLength(), 80);
  db_.CreateDataBase(1);
  EXPECT_EQ(storedLength(), 120);
}

TEST_F(DataBaseCreate, AnEngineErrorLeavesTheBarOnTheTablesDoneAndTheLabelOnTheFailedOne) {
  platform::TForm* form = ShownForm(320, 80);
  auto* bar = new platform::TProgressBar(form);
  bar->SetParent(form);
  bar->SetBounds(10, 10, 300, 20);
  auto* label = new platform::TLabel(form);
  label->SetParent(form);
  label->SetBounds(10, 40, 300, 20);
  db_.SetProgressBar(bar);
  db_.SetDisplayLabel(label);
  PlantForeignTable("NOTES");

  try {
    db_.CreateDataBase(1);
    FAIL() << "the foreign table was opened";
  } catch (const platform::Exception& e) {
    // The password is the deployment's secret: no error text carries it.
    EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos) << e.what();
  }
  // One step per table made, none for the failed one, whose name shows.
  EXPECT_EQ(bar->Position(), 2);
  EXPECT_EQ(label->Caption(), "NOTES");
  QApplication::processEvents();
  Grab(form).save("database_create_failed.png");
}

TEST_F(DataBaseCreate, ABarAloneStepsOnceATableAndNeitherControlShowsNothing) {
  PlantForeignTable("NOTES");
  platform::TForm* form = ShownForm(320, 40);
  auto* bar = new platform::TProgressBar(form);
  bar->SetParent(form);
  db_.SetProgressBar(bar);
  EXPECT_THROW(db_.CreateDataBase(0), platform::Exception);
  EXPECT_EQ(bar->Position(), 2);

  // Without controls the relays are gone from the engine too.
  db_.SetProgressBar(nullptr);
  EXPECT_FALSE(db_.Provider()->Engine()->OnAfterCreateTable);
  EXPECT_FALSE(db_.Provider()->Engine()->OnBeforeCreateTable);
  EXPECT_THROW(db_.CreateDataBase(0), platform::Exception);
  EXPECT_EQ(bar->Position(), 2);
}

TEST_F(DataBaseCreate, ControlsFreedElsewhereAreForgotten) {
  auto* bar = new platform::TProgressBar(nullptr);
  auto* label = new platform::TLabel(nullptr);
  db_.SetProgressBar(bar);
  db_.SetDisplayLabel(label);
  delete bar;
  delete label;
  EXPECT_EQ(db_.ProgressBar(), nullptr);
  EXPECT_EQ(db_.DisplayLabel(), nullptr);
  db_.CreateDataBase(0);
  EXPECT_TRUE(fs::exists(dir_ / "BASKET.QS"));
}

TEST_F(DataBaseCreate, ClearingTheSchemaLeavesNothingToCreate) {
  EXPECT_EQ(db_.TableDefsCount(), 3);
  db_.ClearTableDefs();
  EXPECT_EQ(db_.TableDefsCount(), 0);
  db_.CreateDataBase(0);
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());
}

}  // namespace
}  // namespace qx::components
