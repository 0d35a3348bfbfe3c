// The database component with table components: a data module built in
// code creates its file tables and gives its memory tables their structure
// at every start, restructuring leaves alone what it must, and every way
// out of a restructure gives the table back its settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "components/database.h"
#include "components/fields.h"
#include "components/table.h"
#include "platform/components.h"
#include "scratch_dir.h"

namespace qx::components {
namespace {

namespace fs = std::filesystem;

// A data module as the client builds it: one database, a file table (the
// basket) and a memory table (the search answer), each with its typed
// field components; the schema is made in code at every start.
class TestDataModule : public platform::TDataModule {
 public:
  // Builds the whole module in the order a start needs: components and fields first, then location
  // and password, then the schema. The table names must be set before the schema part, because a
  // restructure finds a table's definition by exact name. Every component is created with the
  // module as owner, so none is deleted by hand.
  TestDataModule(const std::string& location, bool basketHasNote)
      : TDataModule(nullptr) {
    DataBase = new TQXComDataBase(this);
    DataBase->SetName("DataBase");
    DataBase->SetCodePage(qcpWindows1251);
    Basket = new TQXComTable(this);
    Basket->SetName("BasketTable");
    Basket->SetDataBase(DataBase);
    Basket->SetTableName("BASKET");
    BasketINDEKS = AddField<TQXStringField>(Basket, "BasketTableINDEKS", "INDEKS", 25);
    BasketQTY = AddField<TQXLongIntField>(Basket, "BasketTableQTY", "QTY");
    // BasketNOTE stays null when the module is built without the note, so only a test that passes
    // true may use it.
    if (basketHasNote) BasketNOTE = AddField<TQXStringField>(Basket, "BasketTableNOTE", "NOTE", 40);
    Parts = new TQXComTable(this);
    Parts->SetName("SPartsTable");
    Parts->SetDataBase(DataBase);
    Parts->SetTableName("SParts");
    Parts->SetDevice(qdtMemory);
    Parts->SetExclusive(true);
    PartsID = AddField<TQXLongIntField>(Parts, "SPartsTableID", "ID");
    PartsINDEKS = AddField<TQXStringField>(Parts, "SPartsTableINDEKS", "INDEKS", 25);
    PartsPRICE = AddField<TQXCurrencyField>(Parts, "SPartsTablePRICE_EUR", "PRICE_EUR");

    // The start: location and password from the settings, the file tables
    // created where missing, then the memory tables' definitions.
    DataBase->SetLocation(location);
    DataBase->SetPassword("local-db-secret");
    TQXTableDef* basket = DataBase->AddTableDef("BASKET");
    basket->Fields.Add("INDEKS", qftLongString, 25, false, false, 0);
    basket->Fields.Add("QTY", qftLongInt, 0, false, false, 0);
    if (basketHasNote) basket->Fields.Add("NOTE", qftLongString, 40, false, false, 0);
    basket->Indexes.AddIndex("BY_INDEKS", "INDEKS", 0, {}, 0, 0);
    // The basket's files are handled here and nowhere else. Its definition is cleared before
    // RestructureTables runs, so the NOTE column that a second start expects cannot come from that
    // later call.
    DataBase->CreateDataBase(0);
    // From here on the database holds no definition for BASKET; the one added next, for SParts, is
    // all that RestructureTables finds.
    DataBase->ClearTableDefs();
    AddPartsDef();
    // With nullptr the call takes the tables that share the database's owner, here Basket and
    // Parts. Basket has no definition left and is passed over.
    DataBase->RestructureTables(nullptr);
  }

  // An index name need not match its field: PRICE orders by PRICE_EUR, and SetIndexName and
  // IndexByName take the index name.
  void AddPartsDef() {
    TQXTableDef* parts = DataBase->AddTableDef("SParts");
    parts->Fields.Add("ID", qftLongInt, 0, false, false, 0);
    parts->Fields.Add("INDEKS", qftLongString, 25, false, false, 0);
    parts->Fields.Add("PRICE_EUR", qftCurrency, 0, false, false, 0);
    parts->Indexes.AddIndex("INDEKS", "INDEKS", 2, {}, 0, 0);
    parts->Indexes.AddIndex("PRICE", "PRICE_EUR", 0, {}, 0, 0);
  }

  // Creates a field owned by the module, not by the table, and attaches it to the table last, when
  // its kind, name and length are set. The length counts for string fields only; for other types
  // the argument is ignored.
  template <class F>
  F* AddField(TQXComTable* table, const char* name, const char* fieldName, int length = 0) {
    auto* field = new F(this);
    field->SetName(name);
    field->SetFieldKind(qfkData);
    field->SetFieldName(fieldName);
    // A plain if would have to compile SetLength for every F; the constexpr branch is dropped for
    // types other than TQXStringField.
    if constexpr (std::is_same_v<F, TQXStringField>) field->SetLength(length);
    field->SetDataSource(table);
    return field;
  }

  TQXComDataBase* DataBase;
  TQXComTable* Basket;
  TQXCustomField* BasketINDEKS;
  TQXCustomField* BasketQTY;
  TQXCustomField* BasketNOTE = nullptr;
  TQXComTable* Parts;
  TQXCustomField* PartsID;
  TQXCustomField* PartsINDEKS;
  TQXCustomField* PartsPRICE;
};

bool FileExists(const test::ScratchDir& dir, const std::string& name) { return fs::exists(dir / name); }

// Each start runs in its own block, so the first module is destroyed before the second opens the
// same files. The directory is declared outside both and carries the row from one to the other.
TEST(DataModuleStart, CreatesItsFilesAndRestructuresANewFieldIn) {
  test::ScratchDir dir;
  {
    TestDataModule dm(dir.Path(), false);
    // An index file is named after the table and the index together: BASKET plus BY_INDEKS gives
    // BASKETBY_INDEKS.QI.
    for (const char* file : {"BASKET.QS", "BASKET.QD", "BASKETBY_INDEKS.QI"})
      EXPECT_TRUE(FileExists(dir, file)) << file;
    dm.Basket->Open();
    dm.Basket->Append(false);
    dm.BasketINDEKS->SetAsString("0986494104");
    dm.BasketQTY->SetAsInteger(4);
    dm.Basket->Post();
    dm.Basket->Close();

    dm.Parts->Open();
    dm.Parts->Append(false);
    dm.PartsID->SetAsInteger(7);
    dm.PartsINDEKS->SetAsString("gdb1550");
    dm.Parts->Post();
    // The single row was posted without a price. Ordering by PRICE must still leave it counted.
    dm.Parts->SetIndexName("PRICE");
    EXPECT_EQ(dm.Parts->RecordCount(), 1);
    dm.Parts->Close();
  }
  {
    // The second start: the basket's definition gained a field.
    TestDataModule dm(dir.Path(), true);
    dm.Basket->Open();
    ASSERT_EQ(dm.Basket->RecordCount(), 1);
    EXPECT_EQ(dm.BasketINDEKS->AsString(), "0986494104");
    EXPECT_EQ(dm.BasketQTY->AsInteger(), 4);
    // The row was posted before the field existed, so its note must read as empty, while the two
    // older values come through unchanged.
    EXPECT_TRUE(dm.BasketNOTE->IsEmpty());
    dm.Basket->Edit(false);
    dm.BasketNOTE->SetAsString("urgent");
    dm.Basket->Post();
    EXPECT_EQ(dm.BasketNOTE->AsString(), "urgent");
    dm.Basket->Close();

  }
}

// The first module is built and destroyed at once, only to see what it leaves on disk. The second
// has to make the fields and indexes again from the definition.
TEST(DataModuleStart, MemoryTablesLeaveNoFilesAndGetTheirFieldsAndTagsAtEveryStart) {
  test::ScratchDir dir;
  { TestDataModule dm(dir.Path(), false); }
  EXPECT_FALSE(FileExists(dir, "SParts.QS"));
  {
    TestDataModule dm(dir.Path(), false);
    dm.Parts->Open();
    EXPECT_GE(dm.Parts->IndexByName("INDEKS"), 0);
    EXPECT_GE(dm.Parts->IndexByName("PRICE"), 0);
    dm.Parts->SetIndexName("INDEKS");
    dm.Parts->Append(false);
    dm.PartsINDEKS->SetAsString("x");
    dm.PartsPRICE->SetAsString("12,5");
    dm.Parts->Post();
    EXPECT_EQ(dm.PartsINDEKS->AsString(), "x");
    dm.Parts->Close();
  }
}

// ---------------------------------------------------------------------------
// One table and the database, for the cases that do nothing and the
// restoring paths.

struct SavedSettings {
  std::string IndexName;
  bool Exclusive, AutoLinks, AutoLookupFields, AutoMasters, AutoOpenRelations, Relations;
  bool operator==(const SavedSettings&) const = default;
};

// The values are matched to the struct by position. A new setting has to be added at the same
// place in both, since two swapped bools would still compile.
SavedSettings SettingsOf(TQXCustomTable& t) {
  return {t.IndexName(),   t.Exclusive(),         t.AutoLinks(),
          t.AutoLookupFields(), t.AutoMasters(), t.AutoOpenRelations(),
          t.Provider()->GetRelationsFlag()};
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of SavedSettings.
// Without it a failed comparison prints raw bytes instead of names.
std::ostream& operator<<(std::ostream& os, const SavedSettings& s) {
  return os << "{" << s.IndexName << " excl " << s.Exclusive << " links " << s.AutoLinks << " lookups "
            << s.AutoLookupFields << " masters " << s.AutoMasters << " open relations " << s.AutoOpenRelations
            << " relations " << s.Relations << "}";
}

// Members are public because the case lambdas reach them through a Restructure reference, which
// protected access would not allow from a test's derived class.
class Restructure : public ::testing::Test {
 public:
  // Serves as a before-open handler that makes every attempt to open the table fail.
  void Refuse(TObject*) { throw std::runtime_error("not now"); }
  // Also called by the tests that loop over cases, so it must work again after the module's
  // components are destroyed. The table starts as a memory table; tests about files switch the
  // device themselves.
  void SetUp() override {
    db_ = new TQXComDataBase(&module_);
    db_->SetLocation(dir_.Path());
    table_ = new TQXComTable(&module_);
    table_->SetDataBase(db_);
    table_->SetTableName("PARTS");
    table_->SetDevice(qdtMemory);
  }
  TQXTableDef* AddPartsDef(const std::string& name = "PARTS") {
    TQXTableDef* def = db_->AddTableDef(name);
    def->Fields.Add("ID", qftLongInt, 0, false, false, 0);
    def->Fields.Add("NAME", qftLongString, 30, false, false, 0);
    def->Indexes.AddIndex("BY_NAME", "NAME", 0, {}, 0, 0);
    return def;
  }
  // The table was given a structure: it opens with fields.
  bool Structured() {
    if (!table_->Provider()->GetExists() && table_->Device() != qdtMemory) return false;
    try {
      table_->Open();
    } catch (const std::exception&) {
      return false;
    }
    const bool has = table_->GetTableFieldCount() > 0 || table_->FieldIndexByName("ID") >= 0;
    table_->Close();
    return has;
  }
  // Settings that differ from every forced one.
  void SetUnusualSettings() {
    table_->SetIndexName("BY_NAME");
    table_->SetExclusive(false);
    table_->SetAutoLinks(true);
    table_->SetAutoLookupFields(true);
    table_->SetAutoMasters(true);
    table_->SetAutoOpenRelations(true);
  }

  // Declared first so that it is destroyed last: module_ goes before it and takes the database and
  // tables along while their folder still exists.
  test::ScratchDir dir_;
  platform::TDataModule module_{nullptr};
  TQXComDataBase* db_ = nullptr;
  TQXComTable* table_ = nullptr;
};

TEST_F(Restructure, DoesNothingWithoutAMatchingDefinitionWithFields) {
  struct Case {
    const char* Name;
    std::function<void(Restructure&)> Arrange;
  };
  const Case cases[] = {
      {"no definition", [](Restructure&) {}},
      {"another table's definition", [](Restructure& t) { t.AddPartsDef("STOCK"); }},
      // Names are compared exactly.
      {"the name in another case", [](Restructure& t) { t.AddPartsDef("Parts"); }},
      {"a definition without fields", [](Restructure& t) { t.db_->AddTableDef("PARTS"); }},
      {"another database's table",
       [](Restructure& t) {
         // The definition stays with db_ while the table moves to the other database, so name and
         // fields match and only the link is wrong.
         t.AddPartsDef();
         auto* other = new TQXComDataBase(&t.module_);
         other->SetLocation(t.dir_.Path());
         t.table_->SetDataBase(other);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // GoogleTest has already run SetUp once, so every pass, the first included, drops the existing
    // components and starts with a fresh database and table. The scratch folder is shared by all
    // cases.
    TearDown();
    module_.DestroyComponents();
    SetUp();
    c.Arrange(*this);
    SetUnusualSettings();
    const SavedSettings before = SettingsOf(*table_);
    db_->RestructureTable(table_);
    EXPECT_EQ(SettingsOf(*table_), before);
    EXPECT_FALSE(table_->Active());
    // No fields at all shows that the table was not given a structure by mistake.
    EXPECT_EQ(table_->GetTableFieldCount(), 0);
  }
}

TEST_F(Restructure, AFileTableWhoseFilesExistIsLeftAsItIs) {
  table_->SetDevice(qdtDrive);
  // Made with one field only; the definition now has two.
  TQXTableDef* def = db_->AddTableDef("PARTS");
  def->Fields.Add("ID", qftLongInt, 0, false, false, 0);
  db_->CreateDataBase(0);
  db_->ClearTableDefs();
  AddPartsDef();
  db_->RestructureTable(table_);
  table_->Open();
  // A negative index means that the field is absent: the existing files still have ID alone,
  // although the definition now lists NAME too.
  EXPECT_LT(table_->FieldIndexByName("NAME"), 0);
  EXPECT_GE(table_->FieldIndexByName("ID"), 0);
  table_->Close();

  // Without files the same table is created from the definition.
  fs::remove_all(dir_.Path());
  // remove_all deletes the folder itself as well, so it has to be made again before the table can
  // be created in it.
  fs::create_directories(dir_.Path());
  db_->RestructureTable(table_);
  EXPECT_TRUE(fs::exists(dir_ / "PARTS.QS"));
  EXPECT_TRUE(fs::exists(dir_ / "PARTSBY_NAME.QI"));
  table_->Open();
  EXPECT_GE(table_->FieldIndexByName("NAME"), 0);
  table_->Close();
}

TEST_F(Restructure, TablesOfTheOwnerAreRestructuredAndOthersNot) {
  AddPartsDef();
  TQXTableDef* stock = db_->AddTableDef("STOCK");
  stock->Fields.Add("QTY", qftLongInt, 0, false, false, 0);
  auto* second = new TQXComTable(&module_);
  second->SetDataBase(db_);
  second->SetTableName("STOCK");
  second->SetDevice(qdtMemory);
  platform::TComponent elsewhere;
  // Same database, table name and device as second; the owner is the only difference.
  auto* foreign = new TQXComTable(&elsewhere);
  foreign->SetDataBase(db_);
  foreign->SetTableName("STOCK");
  foreign->SetDevice(qdtMemory);

  db_->RestructureTables(nullptr);
  table_->Open();
  EXPECT_GE(table_->FieldIndexByName("NAME"), 0);
  table_->Close();
  second->Open();
  EXPECT_GE(second->FieldIndexByName("QTY"), 0);
  second->Close();
  // The foreign table is destroyed with elsewhere at the end of this test, while db_ lives on with
  // the fixture, so it is detached first.
  foreign->SetDataBase(nullptr);
}

// Every way a restructure can fail: the table keeps nothing it was given.
TEST_F(Restructure, AnErrorAtAnyStepGivesTheTableItsSettingsBackAndLeavesItClosed) {
  struct Case {
    const char* Name;
    std::function<void(Restructure&)> Arrange;
  };
  const Case cases[] = {
      {"creating the table",
       [](Restructure& t) {
         t.AddPartsDef();
         t.table_->SetDevice(qdtDrive);
         // The folder does not exist, so creating the files fails. The closed table takes this
         // location from its database.
         t.db_->SetLocation(t.dir_ / "no/such/folder");
       }},
      {"adding a field",
       [](Restructure& t) {
         TQXTableDef* def = t.AddPartsDef();
         // AddPartsDef has already added an ID, so the second one is a duplicate and is refused
         // when the fields are added.
         def->Fields.Add("ID", qftLongInt, 0, false, false, 0);
       }},
      {"opening",
       [](Restructure& t) {
         t.AddPartsDef();
         t.table_->SetOnBeforeOpen(TQXNotifyEvent(&t, &Restructure::Refuse));
       }},
      {"adding an index",
       [](Restructure& t) {
         TQXTableDef* def = t.AddPartsDef();
         // The latest failure of the four: the fields are valid and the error comes only from an
         // index over a field that does not exist.
         def->Indexes.AddIndex("BAD", "NO_SUCH_FIELD", 0, {}, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    module_.DestroyComponents();
    SetUp();
    c.Arrange(*this);
    SetUnusualSettings();
    // Taken after Arrange, so what the case itself changed, such as the device or location, is
    // part of the starting point and not a difference.
    const SavedSettings before = SettingsOf(*table_);
    EXPECT_THROW(db_->RestructureTable(table_), std::exception);
    EXPECT_EQ(SettingsOf(*table_), before);
    EXPECT_FALSE(table_->Active());
  }
}

TEST_F(Restructure, ASuccessfulRestructureAlsoGivesTheSettingsBack) {
  AddPartsDef();
  SetUnusualSettings();
  // SetUnusualSettings does not touch this flag, so it is set separately to check that it comes
  // back as well.
  table_->Provider()->SetRelationsFlag(false);
  const SavedSettings before = SettingsOf(*table_);
  db_->RestructureTable(table_);
  EXPECT_EQ(SettingsOf(*table_), before);
  EXPECT_FALSE(table_->Active());
  table_->Open();
  // The name was set before the index existed. After the restructure the table has BY_NAME and
  // opens with it.
  EXPECT_EQ(table_->IndexName(), "BY_NAME");
  table_->Close();
}

TEST_F(Restructure, ALocationChangeReachesClosedTablesOnly) {
  AddPartsDef();
  auto* closed = new TQXComTable(&module_);
  closed->SetDataBase(db_);
  // Gives the table its structure so that it can be opened; the other table is never opened and
  // needs neither a name nor a definition.
  db_->RestructureTable(table_);
  table_->Open();
  const std::string before = table_->Location();
  EXPECT_EQ(before, dir_.Path());
  db_->SetLocation(dir_ / "elsewhere");
  EXPECT_EQ(table_->Location(), before);
  EXPECT_EQ(closed->Location(), dir_ / "elsewhere");
  table_->Close();
  // Closed now, it takes the next change.
  db_->SetLocation(dir_.Path());
  EXPECT_EQ(table_->Location(), dir_.Path());
}

TEST_F(Restructure, TheDataBaseLeavingItsOwnerDetachesItsTables) {
  // Deleted directly although the module owns it. From here db_ points to freed memory and must
  // not be used, while the table lives on and has to hold null instead of the old address.
  delete db_;
  EXPECT_EQ(table_->DataBase(), nullptr);
}

}  // namespace
}  // namespace qx::components
