// The client's data module against real table files in a scratch program
// folder: the first start creates the local tables with their defaults, a
// later start brings an older basket up to the schema, the password and the
// scrambled fields never reach the files in the clear, and the prices and
// display texts come out of the real calculated fields.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/data_module.h"
#include "client/local_schema.h"
#include "client/params_list.h"
#include "client/prices.h"
#include "client/table_routines.h"
#include "foundation/memory_sheet.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"
#include "scratch_dir.h"
#include "client/start_settings.h"
#include "client/older_settings.h"

namespace qx::client {
namespace {

namespace fs = std::filesystem;
using namespace components;

using qx::test::kFirstHost;
using qx::test::kPassword;
using qx::test::kSecondHost;

// A settings store of the test's own, the process's one while it lives.
class SettingsFixture : public ::testing::Test {
 protected:
  // The store must be in place before Start builds a module, since the start reads settings such
  // as CustomPorts. The rate 41.2 and the markup of 20 percent are the figures behind most
  // expected prices below.
  void SetUp() override {
    platform::ResetFormatSettings();
    params_ = std::make_unique<TParamsList>(dir_ / "qxorders.ini", dir_.Path() + "/");
    SetParams(params_.get());
    Set("Rate", 41.2);
    Set("AddPercent", 20);
  }
  // The module goes first, while the settings it reads are still there. Only then is the process's
  // pointer cleared, before params_ is destroyed with the fixture. The format reset undoes changes
  // such as the time format set in one of the tests.
  void TearDown() override {
    fdm_.reset();
    SetParams(nullptr);
    platform::ResetFormatSettings();
  }
  // Writes into the live store, so a test may call it while a module is running as well as before
  // a start.
  void Set(const char* name, const platform::TVariant& value) { params_->WriteValue("Settings", name, value); }
  // Runs a start as the program would, on the same folder each time, so a second call sees what
  // the first one left on disk. The reference it returns is good until the next Start or reset.
  TFDM& Start(const std::string& password = kPassword) {
    // Frees the old module before the new one is built. With the assignment alone, the new module
    // would open the files while the old one still held them.
    fdm_.reset();
    fdm_ = std::make_unique<TFDM>(nullptr, dir_.Path(), password, kFirstHost, kSecondHost);
    return *fdm_;
  }
  // Works on the running module, so it must not be called between a reset and the next Start.
  TQXCustomField* F(TQXComTable* table, const char* name) { return fdm_->Field(table, name); }
  // Compares prices as text, with the decimal comma of the format settings, which avoids comparing
  // floating-point numbers.
  std::string Currency(TQXComTable* table, const char* name) {
    return platform::CurrToStr(F(table, name)->AsVariant().ToCurrency());
  }

  // Declared first and so destroyed last: the module and the settings store are gone before the
  // folder object is.
  test::ScratchDir dir_;
  std::unique_ptr<TParamsList> params_;
  std::unique_ptr<TFDM> fdm_;
};

// Reads in binary mode so that no byte is translated before the search. A file that cannot be
// opened gives an empty string.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// Start-up

using DataModuleStartUp = SettingsFixture;

TEST_F(DataModuleStartUp, AFirstStartInAnEmptyFolderCreatesTheFileTablesWithTheirDefaults) {
  TFDM& dm = Start();
  // These are the files a start must make by itself. The index file is named after its table and
  // index, T000 and ID_PRC.
  for (const char* file : {"T000.QS", "T000.QD", "T000ID_PRC.QI", "T001.QS", "T001.QD", "T002.QS", "T002.QD"})
    EXPECT_TRUE(fs::exists(dir_ / file)) << file;
  // Memory tables never reach the folder.
  for (const TSchemaTable& t : MemoryTablesSchema()) EXPECT_FALSE(fs::exists(dir_ / (t.TableName + ".QS"))) << t.TableName;
  TQXComTable* s = dm.SettingsTable;
  ASSERT_EQ(s->RecordCount(), 1);
  // The host names come from the arguments of Start, the ports and the rate from the client's
  // constants.
  EXPECT_EQ(F(s, "SVR_NM")->AsString(), kFirstHost);
  EXPECT_EQ(F(s, "SVR_PRT")->AsInteger(), kDefaultServerPort);
  EXPECT_EQ(F(s, "SVR_NM1")->AsString(), kSecondHost);
  EXPECT_EQ(F(s, "SVR_PRT1")->AsInteger(), kDefaultServerPort);
  EXPECT_EQ(F(s, "PRX_TP")->AsInteger(), 0);
  EXPECT_EQ(F(s, "RATE_ID")->AsInteger(), kDefaultRateId);
  // Every table is open; the information card has its one record.
  for (TQXComTable* t : {dm.BasketTable, dm.RateTable, dm.SPartsTable, dm.CRDetailsTable, dm.TrDetHistTable})
    EXPECT_TRUE(t->Active()) << t->Name();
  // The other tests rely on this record: they call Edit on the card without appending first.
  EXPECT_EQ(dm.TempPosTable->RecordCount(), 1);
  EXPECT_TRUE(dm.BasketTable->Empty());
  EXPECT_EQ(dm.BasketTable->Alias(), "Basket");
  EXPECT_EQ(dm.SettingsTable->Alias(), "Settings");
}

TEST_F(DataModuleStartUp, EveryStoredFieldAndTagOfTheSchemaIsInItsTable) {
  TFDM& dm = Start();
  // The file tables are copied so that the memory tables can be appended. The begin and end come
  // from two separate calls, so MemoryTablesSchema must hand out the same container each time.
  std::vector<TSchemaTable> all = FileTablesSchema();
  all.insert(all.end(), MemoryTablesSchema().begin(), MemoryTablesSchema().end());
  // The total is fixed here, so adding a table to either schema means changing this number too.
  ASSERT_EQ(all.size(), 23u);
  for (const TSchemaTable& s : all) {
    // The cast gives null both for a missing component and for one of another class, so the single
    // check below covers the two cases.
    auto* table = dynamic_cast<TQXComTable*>(dm.FindComponent(s.Component));
    ASSERT_NE(table, nullptr) << s.Component;
    // The count must match exactly. Together with the search by name below, this also catches a
    // field the schema does not know. Calculated fields are not counted and are looked up
    // separately.
    EXPECT_EQ(table->FieldCount(), static_cast<int>(s.Fields.size())) << s.TableName;
    for (const TSchemaField& f : s.Fields) {
      EXPECT_GE(table->FieldIndexByName(f.Name), 0) << s.TableName << "." << f.Name;
      // Field throws on a name it cannot find, so it never returns null here.
      TQXCustomField* component = dm.Field(table, f.Name);
      EXPECT_EQ(component->FieldType(), f.Type) << s.TableName << "." << f.Name;
    }
    for (const TSchemaTag& t : s.Tags) EXPECT_GE(table->IndexByName(t.Name), 0) << s.TableName << " " << t.Name;
    for (const TSchemaCalcField& c : s.Calcs) EXPECT_NO_THROW(dm.Field(table, c.Name)) << c.Name;
  }
}

// Field remembers what it found; a renamed or freed component must not be
// handed out under its old name.
TEST_F(DataModuleStartUp, AFieldFoundOnceFollowsRenamesAndRemovals) {
  TFDM& dm = Start();
  TQXComTable* parts = dm.SPartsTable;
  TQXCustomField* nazwa = dm.Field(parts, "NAZWA");
  EXPECT_EQ(dm.Field(parts, "NAZWA"), nazwa);
  // Found by the table's component name, case as the names go.
  EXPECT_EQ(dm.Field(parts, "nazwa"), nazwa);
  // A field component is named after its table component and the field, here "SPartsTable" plus
  // "NAZWA". The rename makes it answer to NAZWA2 instead, and the remembered entry for NAZWA must
  // stop working.
  nazwa->SetName("SPartsTableNAZWA2");
  EXPECT_THROW(dm.Field(parts, "NAZWA"), platform::EComponentError);
  EXPECT_EQ(dm.Field(parts, "NAZWA2"), nazwa);
  nazwa->SetName("SPartsTableNAZWA");
  EXPECT_EQ(dm.Field(parts, "NAZWA"), nazwa);

  TQXCustomField* indeks = dm.Field(parts, "INDEKS");
  // After this the remembered pointer would dangle, so the lookup has to throw. Forgetting one
  // field must not disturb the others, which the last line checks.
  indeks->Free();
  EXPECT_THROW(dm.Field(parts, "INDEKS"), platform::EComponentError);
  EXPECT_EQ(dm.Field(parts, "NAZWA"), nazwa);
}

TEST_F(DataModuleStartUp, TheClearPasswordsAreNowhereInTheTableFiles) {
  {
    // The block fills the user name and both passwords with texts that are easy to search for,
    // then closes the module.
    TFDM& dm = Start();
    TQXComTable* s = dm.SettingsTable;
    s->Edit(false);
    F(s, "USR_NM")->SetAsString("client7");
    F(s, "USR_PSW")->SetAsString("Usr9secr");
    F(s, "PRX_PSW")->SetAsString("Prx8secr");
    s->Post();
    // The module is closed before the files are read, so that the search sees what is left on disk
    // after a run.
    fdm_.reset();
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    // Only the table files count; the folder may hold others, such as the settings file.
    if (name.rfind("T00", 0) != 0) continue;
    ++files;
    const std::string bytes = FileBytes(entry.path());
    // The password of the database itself is searched for along with the three field values.
    for (const char* secret : {kPassword, "Usr9secr", "Prx8secr", "client7"})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << name;
  }
  // Guards against a loop that found nothing to check and therefore passed.
  EXPECT_GE(files, 5);
  // And they come back through the password.
  TFDM& dm = Start();
  // Reading the values back shows that they were stored in scrambled form and not simply dropped.
  EXPECT_EQ(F(dm.SettingsTable, "USR_PSW")->AsString(), "Usr9secr");
  EXPECT_EQ(F(dm.SettingsTable, "PRX_PSW")->AsString(), "Prx8secr");
}

TEST_F(DataModuleStartUp, AWrongPasswordStopsTheStart) {
  // The first start creates the tables under the right password, which gives the second start
  // something to refuse.
  Start();
  fdm_.reset();
  EXPECT_THROW(Start("not-the-password"), std::exception);
}

TEST_F(DataModuleStartUp, AnOlderBasketGainsTheNewFieldAndKeepsItsLines) {
  {
    // The basket as an earlier version of the client made it: no RETURN.
    platform::TDataModule module(nullptr);
    // The module owns the database and the table, so the end of this block releases the files
    // before Start opens them.
    auto* db = new TQXComDataBase(&module);
    db->SetCodePage(qcpWindows1251);
    db->SetLocation(dir_.Path());
    db->SetPassword(kPassword);
    TQXTableDef* def = db->AddTableDef("T000");
    // The basket must be the first table of the file schema, as the loop takes entry 0 and creates
    // it as T000.
    for (const TSchemaField& f : FileTablesSchema()[0].Fields)
      if (f.Name != "RETURN") def->Fields.Add(f.Name, f.Type, f.Size, true, false, 0);
    def->Indexes.AddIndex("ID_PRC", "ID; PRC_ID", 0, {}, 0, 0);
    db->CreateDataBase(0);
    auto* basket = new TQXComTable(&module);
    basket->SetDataBase(db);
    basket->SetTableName("T000");
    basket->Open();
    // Checks the starting point: if RETURN were already there, the rest of the test would prove
    // nothing.
    EXPECT_LT(basket->FieldIndexByName("RETURN"), 0);
    basket->Append(false);
    // Fields are reached by index because no client data module exists yet, so F cannot be used.
    basket->SetFieldAsVariant(basket->FieldIndexByName("ID"), platform::TVariant(31));
    basket->SetFieldAsVariant(basket->FieldIndexByName("INDEKS"), platform::TVariant("0986494104"));
    basket->Post();
    basket->Close();
  }
  TFDM& dm = Start();
  TQXComTable* b = dm.BasketTable;
  // The start has to add the missing field and keep the record. The new field comes out empty, not
  // zero, in the old line.
  ASSERT_GE(b->FieldIndexByName("RETURN"), 0);
  ASSERT_EQ(b->RecordCount(), 1);
  b->First();
  EXPECT_EQ(F(b, "ID")->AsInteger(), 31);
  EXPECT_EQ(F(b, "INDEKS")->AsString(), "0986494104");
  EXPECT_TRUE(F(b, "RETURN")->IsEmpty());
  b->Edit(false);
  // A value written to the added field must survive another start, which shows that the field is
  // really stored.
  F(b, "RETURN")->SetAsInteger(-1);
  b->Post();
  fdm_.reset();
  TFDM& again = Start();
  again.BasketTable->First();
  EXPECT_EQ(F(again.BasketTable, "RETURN")->AsInteger(), -1);
}

// The settings record as an older build made it (Word ports): the start
// alters its ports; those it held stay, an empty one stays empty, and
// every port from 1 to 65535 fits after it; a later start rewrites no table.
TEST_F(DataModuleStartUp, AnOlderSettingsRecordKeepsItsPortsAndTakesEveryPortAfterTheStart) {
  // Without this setting the start would put the default port in place of 5000, and the kept ports
  // could not be checked.
  Set("CustomPorts", true);
  test_support::MakeOlderSettingsRecord(dir_.Path(), kPassword);
  TFDM& dm = Start();
  TQXComTable* s = dm.SettingsTable;
  ASSERT_EQ(s->RecordCount(), 1);
  EXPECT_EQ(F(s, "SVR_NM")->AsString(), "old1.example.net");
  EXPECT_EQ(F(s, "SVR_PRT")->AsInteger(), 5000);
  EXPECT_EQ(F(s, "SVR_PRT1")->AsInteger(), 65534);
  EXPECT_EQ(F(s, "PRX_NM")->AsString(), "proxy.example.net");
  // An empty port must stay empty when the field is altered; turning it into 0 would make a
  // missing value look like a chosen one.
  EXPECT_TRUE(F(s, "PRX_PRT")->IsEmpty());
  EXPECT_EQ(F(s, "PRX_PRT")->AsString(), "");
  s->Edit(false);
  // 65535 is the top of the port range. One port is set as a number and the other as text, so both
  // ways in are covered.
  F(s, "SVR_PRT")->SetAsInteger(65535);
  F(s, "PRX_PRT")->SetAsString("65535");
  s->Post();
  fdm_.reset();
  // The files of the tables as they are now: a rebuild would put new ones
  // in their place (the data files of the basket and the reserve table
  // are packed at every start).
  auto identities = [this] {
    // The inode number stands for the file itself, so a new file put in the place of an old one
    // shows even when the contents are equal.
    std::vector<std::uintmax_t> ids;
    for (const char* name : {"T000.QS", "T001.QS", "T001.QD", "T002.QS"}) {
      struct stat st {};
      EXPECT_EQ(::stat((dir_ / name).c_str(), &st), 0) << name;
      ids.push_back(static_cast<std::uintmax_t>(st.st_ino));
    }
    return ids;
  };
  const std::vector<std::uintmax_t> before = identities();
  TFDM& again = Start();
  EXPECT_EQ(F(again.SettingsTable, "SVR_PRT")->AsInteger(), 65535);
  EXPECT_EQ(F(again.SettingsTable, "PRX_PRT")->AsString(), "65535");
  EXPECT_EQ(identities(), before);
}

// Each row stores port 5000 and starts again. Only a CustomPorts setting that is truly on keeps
// it; a missing, false or unreadable one brings back the default.
TEST_F(DataModuleStartUp, PortsReturnToTheDefaultUnlessTheUserMayChooseThem) {
  struct Case {
    const char* What;
    platform::TVariant CustomPorts;
    std::int64_t Expected;
  } const cases[] = {
      {"no setting", platform::TVariant(), kDefaultServerPort},
      {"custom ports off", platform::TVariant(false), kDefaultServerPort},
      {"custom ports on", platform::TVariant(true), 5000},
      {"no Boolean", platform::TVariant("maybe"), kDefaultServerPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Removes what the previous row wrote, so that "no setting" really means an absent value. The
    // empty variant in a row then stands for writing nothing.
    params_->DeleteValue("Settings", "CustomPorts");
    if (!c.CustomPorts.IsEmpty()) Set("CustomPorts", c.CustomPorts);
    TFDM& dm = Start();
    dm.SettingsTable->Edit(false);
    // Written straight to the table, past any check in the client, so it is the next start that
    // has to decide about it.
    F(dm.SettingsTable, "SVR_PRT")->SetAsInteger(5000);
    dm.SettingsTable->Post();
    fdm_.reset();
    TFDM& again = Start();
    EXPECT_EQ(F(again.SettingsTable, "SVR_PRT")->AsInteger(), c.Expected);
  }
}

TEST_F(DataModuleStartUp, DeletedBasketLinesArePackedAway) {
  {
    TFDM& dm = Start();
    for (int id : {1, 2, 3}) {
      dm.BasketTable->Append(false);
      F(dm.BasketTable, "ID")->SetAsInteger(id);
      dm.BasketTable->Post();
    }
    dm.BasketTable->First();
    dm.BasketTable->Delete();
    fdm_.reset();
  }
  TFDM& dm = Start();
  // Makes the table count removed records as well. Of the three lines one was deleted, so 2 means
  // it is gone from the file; without packing the count would be 3.
  dm.BasketTable->SetDeletedRecords(true);
  EXPECT_EQ(dm.BasketTable->RecordCount(), 2);
  // The start must not leave the table open for exclusive use after packing it.
  EXPECT_EQ(dm.BasketTable->Exclusive(), false);
}

// A program folder of a client that had no reserve table keeps its basket
// and settings and gains the table; the table's removed records (every
// finished request leaves some) are packed away at each start, like the
// basket's.
TEST_F(DataModuleStartUp, AnOlderFolderGainsTheReserveTableWhichIsPackedAtEachStart) {
  {
    TFDM& dm = Start();
    dm.BasketTable->Append(false);
    F(dm.BasketTable, "ID")->SetAsInteger(7);
    F(dm.BasketTable, "NUMB")->SetAsInteger(3);
    dm.BasketTable->Post();
    fdm_.reset();
  }
  // Deleting both files turns the folder into one from a client without this table, while the
  // basket and settings stay as they were.
  for (const char* file : {"T002.QS", "T002.QD"}) ASSERT_TRUE(fs::remove(dir_ / file)) << file;
  {
    TFDM& dm = Start();
    EXPECT_TRUE(fs::exists(dir_ / "T002.QD"));
    // Making the new table must not recreate the ones already there, so the basket line and the
    // first host are still found.
    ASSERT_EQ(dm.BasketTable->RecordCount(), 1);
    EXPECT_EQ(F(dm.BasketTable, "NUMB")->AsInteger(), 3);
    EXPECT_EQ(F(dm.SettingsTable, "SVR_NM")->AsString(), kFirstHost);
    ASSERT_TRUE(dm.ReserveTable->Active());
    EXPECT_TRUE(dm.ReserveTable->Empty());
    for (int id : {1, 2, 3}) {
      dm.ReserveTable->Append(false);
      // All three records carry the same request and differ in ID only.
      F(dm.ReserveTable, "REQ_ID")->SetAsString("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
      F(dm.ReserveTable, "ID")->SetAsInteger(id);
      dm.ReserveTable->Post();
    }
    dm.ReserveTable->First();
    dm.ReserveTable->Delete();
    fdm_.reset();
  }
  TFDM& dm = Start();
  // Counts removed records too, so 2 of the 3 proves that the deleted one was packed away.
  dm.ReserveTable->SetDeletedRecords(true);
  EXPECT_EQ(dm.ReserveTable->RecordCount(), 2);
  EXPECT_EQ(dm.ReserveTable->Exclusive(), false);
}

TEST_F(DataModuleStartUp, TheCardCaptionAndTheOwnPartFilter) {
  TFDM& dm = Start();
  // The card already has its one record, so it is edited and never appended.
  dm.TempPosTable->Edit(false);
  F(dm.TempPosTable, "INDEKS")->SetAsString("123-45");
  F(dm.TempPosTable, "MAN_NAME")->SetAsString("ACME");
  dm.TempPosTable->Post();
  EXPECT_EQ(dm.FormatTempPosName(), "123-45 - ACME");

  // Analogues are loaded whole; each list shows those of the current part.
  for (auto [table, rows] : std::vector<std::pair<TQXComTable*, std::vector<std::pair<int, int>>>>{
           {dm.SRefsTable, {{7, 70}, {8, 70}, {9, 70}, {10, 71}}},
           {dm.SIDRefsTable, {{7, 7}, {11, 7}, {12, 8}}}}) {
    // Column 0 of the sheet goes to ID and column 1 to REF_ID, in the order of the field list
    // passed to ReadDump.
    TQXMemorySheet sheet(0, 0, 8, 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      sheet.GetCell(static_cast<std::int32_t>(i), 0)->SetAsInteger(rows[i].first);
      sheet.GetCell(static_cast<std::int32_t>(i), 1)->SetAsInteger(rows[i].second);
    }
    table->ReadDump(&sheet, {F(table, "ID"), F(table, "REF_ID")}, true, 0);
  }
  dm.SPartsTable->Append(false);
  // The current part is ID 7 with REF_ID 70. SRefs matches on REF_ID, so 10 with 71 drops out.
  // SIDRefs compares its REF_ID with the part's ID, so 12 with 8 drops out.
  F(dm.SPartsTable, "ID")->SetAsInteger(7);
  F(dm.SPartsTable, "REF_ID")->SetAsInteger(70);
  dm.SPartsTable->Post();
  // The refresh makes the filter look at the part that is current now. The IDs are sorted because
  // only their set is checked, not their order.
  auto shown = [&](TQXComTable* r) {
    std::vector<std::int64_t> ids;
    r->Refresh();
    for (r->First(); !r->Eof(); r->Next()) ids.push_back(F(r, "ID")->AsInteger());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // The part itself is never among its own analogues.
  EXPECT_EQ(shown(dm.SRefsTable), (std::vector<std::int64_t>{8, 9}));
  // This list does not leave out the part's own ID: the row 7 with REF_ID 7 stays in.
  EXPECT_EQ(shown(dm.SIDRefsTable), (std::vector<std::int64_t>{7, 11}));
}

// ---------------------------------------------------------------------------
// Prices

using DataModulePrices = SettingsFixture;

// One SParts row with the price and discount, current.
void AddPart(TFDM& dm, const char* price, double discount, int amount = 0) {
  // Posting leaves the new row current, so the calculated fields read afterwards belong to it. The
  // price is text with a decimal comma, as in "1,3375".
  TQXComTable* t = dm.SPartsTable;
  t->Append(false);
  dm.Field(t, "PRICE_EUR")->SetAsString(price);
  dm.Field(t, "SUB_PRC")->SetAsVariant(platform::TVariant(discount));
  dm.Field(t, "AMOUNT")->SetAsInteger(amount);
  t->Post();
}

TEST_F(DataModulePrices, TheWorkedExampleHoldsThroughTheTablesAndTheAnswerSheet) {
  TFDM& dm = Start();
  AddPart(dm, "10", 5);
  // 10 less 5 percent is 9.5 in euro; times the rate 41.2 that is 391.4, and with the markup of 20
  // percent it is 469.68.
  EXPECT_EQ(Currency(dm.SPartsTable, "CCliPriceEUR"), "9,5");
  EXPECT_EQ(Currency(dm.SPartsTable, "CCliPrice"), "391,4");
  EXPECT_EQ(Currency(dm.SPartsTable, "CKesPrice"), "469,68");

  // An analogue loaded from an answer sheet gets its sort price while read.
  TQXMemorySheet sheet(0, 0, 4, 3);
  sheet.GetCell(0, 0)->SetAsInteger(11);
  sheet.GetCell(0, 1)->SetAsCurrency(100000);  // 10.0000
  sheet.GetCell(0, 2)->SetAsDouble(5);
  TQXComTable* r = dm.SRefsTable;
  r->ReadDump(&sheet, {F(r, "ID"), F(r, "PRICE_EUR"), F(r, "SUB_PRC")}, true, 0);
  // Only the one filled row of the sheet becomes a record.
  ASSERT_EQ(r->RecordCount(), 1);
  r->First();
  // The sort price is the client price in hryvnia, 9.5 x 41.2, without the markup.
  EXPECT_EQ(Currency(r, "SORT_PRICE"), "391,4");
  EXPECT_EQ(Currency(r, "CKesPrice"), "469,68");
}

// Each row gives price, discount, rate and markup, then the three expected texts. The euro price
// keeps four places, the other two are rounded to two. With a price of 10, a rate of 10 and a
// markup of -10 the results are 10, 100 and 90.
TEST_F(DataModulePrices, EdgesOfThePriceRules) {
  struct Case {
    const char* What;
    const char* Price;
    double Discount;
    double Rate;
    double AddPercent;
    const char *Eur, *Cli, *Kes;
  } const cases[] = {
      {"full discount", "10", 100, 41.2, 20, "0", "0", "0"},
      {"negative markup", "10", 0, 10, -10, "10", "100", "90"},
      // 1.3375 x 2 = 2.675 is halfway at two places: away from zero.
      {"halfway rounds up", "1,3375", 0, 2, 0, "1,3375", "2,68", "2,68"},
      {"negative halfway", "-1,3375", 0, 2, 0, "-1,3375", "-2,68", "-2,68"},
      // A markup far outside any sane range reads as none.
      {"absurd markup", "10", 0, 10, 1e9, "10", "100", "100"},
  };
  TFDM& dm = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The module stays open while the settings change, so the calculation must read rate and
    // markup each time and not keep those found at the start.
    Set("Rate", c.Rate);
    Set("AddPercent", c.AddPercent);
    AddPart(dm, c.Price, c.Discount);
    EXPECT_EQ(Currency(dm.SPartsTable, "CCliPriceEUR"), c.Eur);
    EXPECT_EQ(Currency(dm.SPartsTable, "CCliPrice"), c.Cli);
    EXPECT_EQ(Currency(dm.SPartsTable, "CKesPrice"), c.Kes);
  }
}

TEST_F(DataModulePrices, AnEmptyPriceLeavesEveryCalculatedFieldEmptyAndAmountsReadAsText) {
  TFDM& dm = Start();
  dm.SPartsTable->Append(false);
  // The amount is set but the price is not, and CAmount is still expected empty: without a price
  // even the amount is not shown.
  F(dm.SPartsTable, "AMOUNT")->SetAsInteger(5);
  dm.SPartsTable->Post();
  for (const char* f : {"CCliPriceEUR", "CCliPrice", "CKesPrice", "CAmount", "CSignStr"})
    EXPECT_EQ(F(dm.SPartsTable, f)->AsString(), "") << f;
  // 10 is shown as ">10", 0 as nothing, and a number between them as it is.
  for (const auto& [amount, text] : std::vector<std::pair<int, std::string>>{{10, ">10"}, {0, ""}, {5, "5"}}) {
    AddPart(dm, "1", 0, amount);
    EXPECT_EQ(F(dm.SPartsTable, "CAmount")->AsString(), text) << amount;
  }
  dm.SPartsTable->Edit(false);
  // The row edited is the last one added. The expected text is converted because the fields hold
  // text in the ANSI code page while this source is UTF-8.
  F(dm.SPartsTable, "SIGN")->SetAsInteger(2);
  dm.SPartsTable->Post();
  EXPECT_EQ(F(dm.SPartsTable, "CSignStr")->AsString(), platform::Utf8ToAnsi("спеццена"));
}

TEST_F(DataModulePrices, OffersShowTheChosenCurrencyWhenItHasARate) {
  TFDM& dm = Start();
  dm.RateTable->Append(false);
  // The first start stores this same ID as the chosen currency in the settings record, which is
  // what links the offer to the rate of 0.5.
  F(dm.RateTable, "ID")->SetAsInteger(kDefaultRateId);
  F(dm.RateTable, "NAME")->SetAsString("USD");
  F(dm.RateTable, "VALUE")->SetAsVariant(platform::TVariant(0.5));
  dm.RateTable->Post();
  auto offer = [&] {
    TQXComTable* t = dm.CRDetailsTable;
    t->Append(false);
    F(t, "PRICE_EUR")->SetAsString("10");
    F(t, "SUB_PRC")->SetAsVariant(platform::TVariant(5.0));
    F(t, "SUP_DAYS")->SetAsInteger(-1);
    F(t, "SIGN")->SetAsInteger(3);
    t->Post();
  };
  dm.SettingsTable->Refresh();
  offer();
  // 391.40 / 41.2 / 0.5 and 469.68 / 41.2 / 0.5.
  EXPECT_EQ(Currency(dm.CRDetailsTable, "CCliPrice"), "19");
  // The steps in between are 391.40 / 41.2 = 9.5 and 469.68 / 41.2 = 11.4; dividing by 0.5 doubles
  // them to 19 and 22.8.
  EXPECT_EQ(Currency(dm.CRDetailsTable, "CKesPrice"), "22,8");
  // A delivery time of -1 days is shown as text and not as a number.
  EXPECT_EQ(F(dm.CRDetailsTable, "CSupDaysStr")->AsString(), platform::Utf8ToAnsi("в наличии"));
  EXPECT_EQ(F(dm.CRDetailsTable, "CSignStr")->AsString(), platform::Utf8ToAnsi("К"));

  // A currency without a rate row keeps hryvnia.
  dm.SettingsTable->Edit(false);
  // No rate row has the ID 99, so a new offer must show the hryvnia amounts undivided.
  F(dm.SettingsTable, "RATE_ID")->SetAsInteger(99);
  dm.SettingsTable->Post();
  offer();
  EXPECT_EQ(Currency(dm.CRDetailsTable, "CCliPrice"), "391,4");
  EXPECT_EQ(Currency(dm.CRDetailsTable, "CKesPrice"), "469,68");
}

TEST_F(DataModulePrices, LineSumsSalePricesAndTheEndOfOrdering) {
  TFDM& dm = Start();
  dm.BasketTable->Append(false);
  F(dm.BasketTable, "CLI_PRICE_UAH")->SetAsString("100");
  dm.BasketTable->Post();
  // The markup of 20 percent from SetUp turns 100 into 120.
  EXPECT_EQ(Currency(dm.BasketTable, "AddCliPriceUAH"), "120");

  dm.OBDetHistTable->Append(false);
  F(dm.OBDetHistTable, "NUMB")->SetAsInteger(3);
  F(dm.OBDetHistTable, "PRICE_EUR")->SetAsString("1,1111");
  F(dm.OBDetHistTable, "PRICE_GRN")->SetAsString("45,5");
  dm.OBDetHistTable->Post();
  // Line sums are the number times the price: 3 x 1.1111 = 3.3333 keeps all four places, and 3 x
  // 45.5 = 136.5.
  EXPECT_EQ(Currency(dm.OBDetHistTable, "SumEUR"), "3,3333");
  EXPECT_EQ(Currency(dm.OBDetHistTable, "SumGRN"), "136,5");

  // Sets the format the expected times are written in; TearDown puts the format settings back for
  // the next test.
  platform::FormatSettings().LongTimeFormat = "hh:mm:ss";
  Set("DispDelMin", 90);
  // Times are fractions of a day, and ordering ends 90 minutes before departure. 14:00 gives
  // 12:30, while 01:00 goes back past midnight and must read 23:30, not a negative time.
  for (const auto& [out, text] : std::vector<std::pair<double, std::string>>{
           {14.0 / 24, "12:30:00"}, {1.0 / 24, "23:30:00"}}) {
    dm.TimeRouteTable->Append(false);
    F(dm.TimeRouteTable, "TIME_OUT")->SetAsVariant(platform::TVariant::Date(out));
    dm.TimeRouteTable->Post();
    EXPECT_EQ(F(dm.TimeRouteTable, "EndOrdTime")->AsString(), text);
  }
}

// ---------------------------------------------------------------------------
// Table routines

using TableRoutines = SettingsFixture;

TEST_F(TableRoutines, ClearTableEmptiesAndReopensAndCancelOrRefreshDropsAnEdit) {
  TFDM& dm = Start();
  AddPart(dm, "1", 0);
  AddPart(dm, "2", 0);
  // Clearing must leave the table open, as callers go on using it at once; the second call checks
  // the same for a table that is already empty.
  ClearTable(dm.SPartsTable);
  EXPECT_TRUE(dm.SPartsTable->Active());
  EXPECT_TRUE(dm.SPartsTable->Empty());
  ClearTable(dm.SPartsTable);  // nothing to do
  EXPECT_TRUE(dm.SPartsTable->Active());

  TQXComTable* s = dm.SettingsTable;
  s->Edit(false);
  F(s, "USR_NM")->SetAsString("changed");
  // In the middle of an edit the routine cancels: the unsaved name is lost, the table is back to
  // browsing, and the field shows its stored empty value.
  CancelOrRefresh(s);
  EXPECT_EQ(s->State(), qdsBrowse);
  EXPECT_EQ(F(s, "USR_NM")->AsString(), "");
  CancelOrRefresh(s);  // browsing: a refresh
  EXPECT_EQ(F(s, "SVR_NM")->AsString(), kFirstHost);
}

}  // namespace
}  // namespace qx::client
