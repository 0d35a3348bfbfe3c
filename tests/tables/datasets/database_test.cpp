// Databases of table definitions: creating tables from definitions,
// restructuring them in place, and the database's settings and lists.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "data_set_test_support.h"
#include "platform/files.h"
#include "tables/datasets/database.h"

namespace qx {
namespace {

using test::RaisedText;
using test::Mentions;
namespace fs = std::filesystem;

// An identity told apart by its first part: Guid(7) and Guid(8) stand for different tables, while
// two calls with the same number must compare equal after a trip through the file.
platform::TGUID Guid(std::uint32_t d1) {
  platform::TGUID g;
  g.D1 = d1;
  g.D4[7] = 0x5A;
  return g;
}

// Definitions and expected values both go through here, so the tests compare a set with a set and
// not the spelling of a string.
TQXCharSet Strip(const std::string& chars) { return StrToCharSet(chars); }

// Each test starts with an empty scratch folder and a database that points at it but has no
// definitions yet. The helpers read results back through data sets of their own, so they check
// what is on the disk and not what the definitions remember.
class DataBaseTest : public test::DataSetTest {
 protected:
  void SetUp() override {
    // These settings come before any AddTableDef: a definition takes over the database's location
    // and GUID when it is added and keeps them, as the tests of settings and of Assign show.
    db.SetLocation(Dir());
    db.SetCodePage(qcpWindows1251);
    db.GUID = Guid(7);
  }

  // The price table: an AutoInc key given as not required, two tags.
  TQXTableDef* DefinePrices(TQXDataBase& d) {
    // The definition belongs to the database; callers only borrow the pointer. Tests change
    // entries by position, so the order below matters: fields 0 to 3 are ID, PRC_ID, INDEKS and
    // NAME, tags 0 and 1 are ID_PRC and INDEKS.
    TQXTableDef* t = d.AddTableDef("T000");
    t->Fields.Add("ID", qftAutoInc32, 0, false, false, 0);
    t->Fields.Add("PRC_ID", qftLongInt, 0, true, false, 3);
    t->Fields.Add("INDEKS", qftLongString, 20, true, true, 0);
    t->Fields.Add("NAME", qftLongString, 30, false, false, 0);
    t->Indexes.AddIndex("ID_PRC", "PRC_ID", kTagUnique, {}, 0, 0);
    // Every setting here differs from the plain 0 or empty one, so a value lost on the way to the
    // file shows up when the tag is read back.
    t->Indexes.AddIndex("INDEKS", "INDEKS", 0x06, Strip(" -./"), 1, kBuildKeyByKey);
    return t;
  }

  // The stored field by name, read from a fresh data set.
  TQXFieldInfo StoredField(const std::string& table, const std::string& field) {
    // The table is not opened; ReadFieldsInfo is enough to fetch the stored structure.
    TQXDataSet ds;
    ds.SetLocation(Dir());
    ds.SetTableName(table);
    ds.ReadFieldsInfo();
    TQXFieldInfo info;
    const std::int16_t n = ds.IndexOfFields(field);
    // A missing field fails the test but does not end it: the guard below keeps -1 away from
    // GetFieldInfo, and the caller gets an info left at its defaults.
    EXPECT_GE(n, 0) << field;
    if (n >= 0) ds.GetFieldInfo(n, info);
    return info;
  }

  // Works like StoredField, but needs no separate read: naming the table already loads its tags. A
  // missing tag is reported the same way, with a default info as the result.
  TQXIndexInfo StoredTag(const std::string& table, const std::string& tag) {
    TQXDataSet ds;
    ds.SetLocation(Dir());
    ds.SetTableName(table);
    TQXIndexInfo info;
    const std::int16_t n = ds.IndexOfIndexes(tag);
    EXPECT_GE(n, 0) << tag;
    if (n >= 0) ds.GetQXIndexesInfo(n, info);
    return info;
  }

  // PRC_ID falls as the record numbers rise: six rows get 100 down to 95, with INDEKS "A-0" to
  // "A-5". Each call starts at 100 again, so a second call on one table repeats keys of the unique
  // tag ID_PRC.
  void AddRows(const std::string& table, int count) {
    TQXDataSet ds;
    OpenExclusive(ds, table);
    for (int i = 0; i < count; ++i) {
      ds.Append();
      ds.SetFieldInteger("PRC_ID", -1, 100 - i);
      ds.SetFieldString("INDEKS", "A-" + std::to_string(i), -1);
      ds.Post();
    }
    // Compares each record with every tag, which also shows that the tags made from the
    // definitions are kept up by ordinary appends.
    test::ExpectTagsConsistent(ds, "after adding rows");
  }

  // The scratch folder is a member of the base class, so it is constructed before the database and
  // destroyed after it.
  TQXDataBase db;
};

TEST_F(DataBaseTest, CreateDatabaseBuildsEveryTableWithItsFieldsAndTags) {
  TQXTableDef* prices = DefinePrices(db);
  TQXTableDef* plain = db.AddTableDefWithPassword("SETTINGS", "secret", Guid(9));
  plain->Fields.Add("USER", qftLongString, 16, true, false, 0);
  plain->Fields.Add("STAMP", qftDateTime, 0, false, false, 0);
  // The tag was added without a file name; it is put together from table and tag name at once,
  // before anything is created.
  EXPECT_EQ(prices->Indexes.GetItem(0)->FileName, "T000ID_PRC");

  // The 100 added after a table separates the two events: 0, 100, 1, 101 means that each table is
  // finished before the next begins, in the order of the definitions.
  std::vector<int> events;
  db.OnBeforeCreateTable = [&](int i) { events.push_back(i); };
  db.OnAfterCreateTable = [&](int i) { events.push_back(100 + i); };
  db.CreateDatabase(false);
  EXPECT_EQ(events, (std::vector<int>{0, 100, 1, 101}));

  for (const char* file : {"T000.QS", "T000.QD", "T000ID_PRC.QI", "T000INDEKS.QI", "SETTINGS.QS", "SETTINGS.QD"})
    EXPECT_TRUE(fs::exists(scratch / file)) << file;

  // The AutoInc key is required although the definition said otherwise.
  EXPECT_TRUE(prices->Fields.GetItem(0)->Required);
  EXPECT_TRUE(StoredField("T000", "ID").Required);
  // The definition's terms come back under other names: Coded as Scrambled, Param as Precision,
  // and the Size of a string as CharCount.
  const TQXFieldInfo prc = StoredField("T000", "PRC_ID");
  EXPECT_EQ(prc.FieldType, qftLongInt);
  EXPECT_TRUE(prc.Scrambled);
  EXPECT_EQ(prc.Precision, 3);
  EXPECT_EQ(StoredField("T000", "INDEKS").CharCount, 20);
  const TQXIndexInfo tag = StoredTag("T000", "INDEKS");
  EXPECT_EQ(tag.FileName, "T000INDEKS");
  EXPECT_EQ(tag.Options, 0x06);
  EXPECT_EQ(tag.StripSet, Strip(" -./"));
  EXPECT_EQ(tag.BlockKind, 1);
  EXPECT_EQ(tag.BuildMode, kBuildKeyByKey);

  // The definitions' data sets are closed again and not exclusive.
  EXPECT_FALSE(prices->DataSet->GetActive());
  EXPECT_FALSE(prices->DataSet->GetExclusive());
  AddRows("T000", 5);

  // The table's identity and password are the definition's.
  TQXDataBase again;
  again.SetLocation(Dir());
  again.AddTableDefWithPassword("SETTINGS", "wrong", Guid(9));
  EXPECT_TRUE(Mentions(RaisedText([&] { again.ReadInfo(); }), "Password incorrect! Access denied"));
  // ReadInfo ties the definitions to the stored table by filling in FieldNo and IndexNo. STAMP is
  // the second field, hence 1.
  db.ReadInfo();
  EXPECT_EQ(plain->DataSet->GetGUID(), Guid(9));
  EXPECT_EQ(plain->Fields.GetItem(1)->FieldNo, 1);
  EXPECT_EQ(prices->Indexes.GetItem(0)->IndexNo, 1);  // the AutoInc key is index 0
  EXPECT_FALSE(prices->IsChanged());
}

TEST_F(DataBaseTest, WithoutRestructureOnlyMissingFieldsAndTagsAreAdded) {
  DefinePrices(db);
  db.CreateDatabase(false);
  AddRows("T000", 4);

  TQXDataBase changed;
  changed.SetLocation(Dir());
  // Code page and GUID differ from the stored ones on purpose: without restructuring the header
  // must stay as it was too, which is checked at the end.
  changed.SetCodePage(qcpKOI8_UNI);
  changed.GUID = Guid(8);
  TQXTableDef* t = DefinePrices(changed);
  t->Fields.GetItem(3)->Size = 60;                      // NAME wider
  t->Indexes.GetItem(0)->Expression = "PRC_ID; INDEKS";  // ID_PRC other keys
  t->Fields.Add("QTY", qftCurrency, 0, false, false, 0);
  // The new tag is built on the new field, so creation has to add missing fields before missing
  // tags.
  t->Indexes.AddIndex("QTY", "QTY", 0, {}, 0, 0);
  EXPECT_TRUE(t->IsChanged());
  changed.CreateDatabase(false);

  // The wider NAME and the longer key of ID_PRC are ignored because both already exist; only QTY,
  // as field and as tag, is new.
  EXPECT_EQ(StoredField("T000", "NAME").CharCount, 30);
  EXPECT_EQ(StoredTag("T000", "ID_PRC").Expression, "PRC_ID");
  EXPECT_EQ(StoredField("T000", "QTY").FieldType, qftCurrency);
  EXPECT_EQ(StoredTag("T000", "QTY").FileName, "T000QTY");
  TQXDataSet ds;
  ds.SetLocation(Dir());
  ds.SetTableName("T000");
  ds.ReadFieldsInfo();
  EXPECT_EQ(ds.GetStoredCodePage(), qcpWindows1251);
  EXPECT_EQ(ds.GetGUID(), Guid(7));
  // This row has PRC_ID 100 again, the key of the very first row. The unique tag may leave such a
  // record out, and the consistency check allows for that.
  AddRows("T000", 1);
}

// A first creation killed at two points: right after it made the first
// table's structure file, before its header went in; and once the switch
// of a field's rebuild was decided (the mark holds its byte) and before
// its files were renamed into place. The next creation finishes that
// switch before it compares the stored fields with the definitions, and
// adds only what is still missing.
TEST_F(DataBaseTest, ACreationKilledOnTheWayIsCompletedByTheNextOne) {
  // A point is the first file operation of kind Op whose file name contains Name.
  struct Point {
    const char* Op;
    const char* Name;  // part of the file's name
  };
  for (const Point& p : {Point{"write", "T000"}, Point{"rename", "###"}}) {
    SCOPED_TRACE(std::string("killed before the first ") + p.Op + " of " + p.Name);
    // Both rounds use the same folder, so whatever the previous round left must go before the next
    // creation starts from nothing.
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove(e.path());
    test::ChildProcess child([&](test::ChildProcess&) {
      // The hook is set inside the child, so the parent's own file work is not touched. SIGKILL
      // cannot be caught: no destructor or clean-up runs, and the files stay just as they were at
      // that moment.
      platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
        if (std::string(op) == p.Op && Mentions(name, p.Name)) raise(SIGKILL);
        return platform::FileFault{};
      });
      TQXDataBase first;
      first.SetLocation(Dir());
      first.SetCodePage(qcpWindows1251);
      first.GUID = Guid(7);
      DefinePrices(first);
      first.CreateDatabase(false);
      return 0;
    });
    // This also proves that the point was reached: had no operation matched, the body would have
    // returned 0.
    ASSERT_EQ(child.Join(), -SIGKILL);
    TQXDataBase next;
    next.SetLocation(Dir());
    next.SetCodePage(qcpWindows1251);
    next.GUID = Guid(7);
    DefinePrices(next);
    // An empty text means that nothing was raised.
    EXPECT_EQ(RaisedText([&] { next.CreateDatabase(false); }), "");
    // The results are dropped because StoredField itself fails the test when a field is missing.
    for (const char* field : {"ID", "PRC_ID", "INDEKS", "NAME"}) StoredField("T000", field);
    EXPECT_EQ(StoredTag("T000", "INDEKS").Expression, "INDEKS");
    EXPECT_FALSE(fs::exists(Dir() + "/T000###.QR"));
    AddRows("T000", 2);
  }
}

TEST_F(DataBaseTest, RestructureAltersChangedHeaderFieldsAndTagsInPlaceAndDropsNothing) {
  DefinePrices(db);
  db.CreateDatabase(false);
  AddRows("T000", 6);
  {
    // A field and a tag the definitions do not name.
    TQXDataSet ds;
    // The block ends this data set's life before the restructuring needs the table. The field is
    // added while the table is closed, the tag after opening it exclusively.
    ds.SetLocation(Dir());
    ds.SetTableName("T000");
    ds.AddField("EXTRA", qftLongInt, 0, false, false, 0);
    OpenExclusive(ds, "T000");
    ds.AddIndex("T000BY_NAME", "BY_NAME", "NAME", 0, {}, 0, 0);
  }

  TQXDataBase changed;
  changed.SetLocation(Dir());
  changed.SetCodePage(qcpWindows1251);
  changed.GUID = Guid(8);
  TQXTableDef* t = DefinePrices(changed);
  t->Fields.GetItem(3)->Size = 60;
  // INDEKS is part of the keys of both tags once ID_PRC is changed below, so widening it means
  // that their keys must be made anew and not just the records.
  t->Fields.GetItem(2)->Size = 24;  // indexed by INDEKS
  t->Fields.GetItem(1)->Param = 4;
  t->Indexes.GetItem(0)->Expression = "PRC_ID; INDEKS";
  changed.CreateDatabase(true);

  EXPECT_EQ(StoredField("T000", "NAME").CharCount, 60);
  EXPECT_EQ(StoredField("T000", "PRC_ID").Precision, 4);
  EXPECT_EQ(StoredTag("T000", "ID_PRC").Expression, "PRC_ID; INDEKS");
  EXPECT_EQ(StoredField("T000", "EXTRA").FieldType, qftLongInt);
  EXPECT_EQ(StoredTag("T000", "BY_NAME").Expression, "NAME");
  TQXDataSet ds;
  OpenExclusive(ds, "T000");
  EXPECT_EQ(ds.GetGUID(), Guid(8));
  EXPECT_EQ(ds.GetFileRecordCount(true), 6);
  ds.SetIndexName("ID_PRC");
  ds.First();
  // The lowest PRC_ID is 100 - 5 = 95, in the row added last. Finding it first, with its own
  // "A-5", shows that the rows kept their values and that the tag is ordered by the new
  // expression.
  EXPECT_EQ(Int(ds, "PRC_ID"), 95);
  EXPECT_EQ(Str(ds, "INDEKS"), "A-5");
  test::ExpectTagsConsistent(ds, "after restructuring");
  // Closed before the time stamp is taken, so that nothing this data set writes can be mistaken
  // for a change by the second CreateDatabase.
  ds.CloseTable(true);

  // Restructuring a table that matches its definitions changes nothing.
  const auto stamp = fs::last_write_time(scratch / "T000.QS");
  changed.CreateDatabase(true);
  EXPECT_EQ(fs::last_write_time(scratch / "T000.QS"), stamp);
}

TEST_F(DataBaseTest, ADefinitionWithoutFieldsCreatesTheFilesButNoTag) {
  TQXTableDef* t = db.AddTableDef("EMPTY");
  // The tag names a field that does not exist. In a table with fields that raises an error; here
  // the tag is passed over, even with restructuring on.
  t->Indexes.AddIndex("X", "X", 0, {}, 0, 0);
  db.CreateDatabase(true);
  EXPECT_TRUE(fs::exists(scratch / "EMPTY.QS"));
  EXPECT_FALSE(fs::exists(scratch / "EMPTYX.QI"));
  EXPECT_TRUE(t->Exists());
}

// A field or tag that cannot be made is reported, and the definition's data
// set is left closed in the exclusive mode it had.
TEST_F(DataBaseTest, AFailingFieldOrTagChangeClosesTheTableAndRaises) {
  DefinePrices(db);
  db.CreateDatabase(false);
  // Each case makes one change to a good definition and names a part of the error text it must
  // lead to.
  struct Case {
    const char* what;
    std::function<void(TQXTableDef&)> change;
    bool restructure;
    const char* message;
  };
  // Additions fail without restructuring already. The last two cases alter a field and a tag that
  // are stored, which are left alone unless restructure is true.
  const std::vector<Case> cases = {
      {"field of no type", [](TQXTableDef& t) { t.Fields.Add("BAD", qftUnknown, 0, false, false, 0); }, false,
       "Field type not implemented"},
      {"field of a type code beyond the table",
       [](TQXTableDef& t) { t.Fields.Add("BAD", static_cast<TQXFieldType>(99), 0, false, false, 0); }, false,
       "Field type not implemented"},
      {"tag of an unknown field", [](TQXTableDef& t) { t.Indexes.AddIndex("BAD", "NOPE", 0, {}, 0, 0); }, false,
       "NOPE"},
      {"indexed field made a memo",
       [](TQXTableDef& t) {
         // PRC_ID is the key of ID_PRC, so turning it into a memo must be refused on account of
         // the tag.
         t.Fields.GetItem(1)->FieldType = qftLongMemo;
         t.Fields.GetItem(1)->Size = 512;
       },
       true, "Forbidden type in index"},
      {"tag altered to an unknown field", [](TQXTableDef& t) { t.Indexes.GetItem(1)->Expression = "NOPE"; }, true,
       "NOPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both modes are tried because CreateDatabase has to put back the one it found: a version that
    // simply ended with false would pass the first round only.
    for (bool exclusive : {false, true}) {
      // The definitions are new in every round, but the table on the disk is shared by all of
      // them, so a failed change that left something behind would carry over into later rounds.
      TQXDataBase bad;
      bad.SetLocation(Dir());
      bad.SetCodePage(qcpWindows1251);
      bad.GUID = Guid(7);
      TQXTableDef* t = DefinePrices(bad);
      c.change(*t);
      t->DataSet->SetExclusive(exclusive);
      const std::string error = RaisedText([&] { bad.CreateDatabase(c.restructure); });
      EXPECT_TRUE(Mentions(error, c.message)) << error;
      EXPECT_FALSE(t->DataSet->GetActive());
      EXPECT_EQ(t->DataSet->GetExclusive(), exclusive);
    }
  }
  // The table is still whole and usable.
  AddRows("T000", 3);
}

// Each difference a field or tag definition can have from the stored one.
TEST_F(DataBaseTest, DefinitionsTellEveryDifferenceFromTheStoredTable) {
  // The two extra fields take positions 4 and 5. Together with INDEKS they bring in types whose
  // size is chosen by the definition, unlike that of PRC_ID.
  TQXTableDef* base = DefinePrices(db);
  base->Fields.Add("W", qftWideString, 12, false, false, 0);
  base->Fields.Add("B", qftBytes, 8, false, false, 0);
  db.CreateDatabase(false);

  struct FieldCase {
    int position;
    std::function<void(TQXFieldDef&)> change;
    bool changed;
  };
  // The untouched entries are controls: a comparison that always reported a difference would fail
  // on them.
  const std::vector<FieldCase> fieldCases = {
      {1, [](TQXFieldDef&) {}, false},
      {1, [](TQXFieldDef& f) { f.Name = "prc_id"; }, true},  // found, but spelt otherwise
      {1, [](TQXFieldDef& f) { f.FieldType = qftInt64; }, true},
      {1, [](TQXFieldDef& f) { f.Size = 99; }, false},  // the type fixes the size
      {1, [](TQXFieldDef& f) { f.Coded = false; }, true},
      {1, [](TQXFieldDef& f) { f.Required = true; }, true},
      {1, [](TQXFieldDef& f) { f.Param = 0; }, true},
      {2, [](TQXFieldDef& f) { f.Size = 21; }, true},
      {4, [](TQXFieldDef& f) { f.Size = 13; }, true},
      {4, [](TQXFieldDef&) {}, false},
      {5, [](TQXFieldDef& f) { f.Size = 9; }, true},
  };
  for (const FieldCase& c : fieldCases) {
    TQXDataBase d;
    d.SetLocation(Dir());
    TQXTableDef* t = DefinePrices(d);
    t->Fields.Add("W", qftWideString, 12, false, false, 0);
    t->Fields.Add("B", qftBytes, 8, false, false, 0);
    TQXFieldDef& f = *t->Fields.GetItem(c.position);
    c.change(f);
    // Resolved after the change, since the field is looked up by its name. "prc_id" still finds
    // PRC_ID, so Exists holds although the spelling counts as a difference.
    t->Fields.Resolve();
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.IsChanged(), c.changed) << "field " << c.position << " as " << f.Name;
  }

  struct TagCase {
    std::function<void(TQXIndexDef&)> change;
    bool changed;
  };
  // Expressions are compared as written: "INDEKS;" counts as changed although it names the same
  // single field.
  const std::vector<TagCase> tagCases = {
      {[](TQXIndexDef&) {}, false},
      {[](TQXIndexDef& i) { i.FileName = "OTHER"; }, true},
      {[](TQXIndexDef& i) { i.Expression = "INDEKS;"; }, true},
      {[](TQXIndexDef& i) { i.Options = 0x02; }, true},
      {[](TQXIndexDef& i) { i.StripSet = Strip(" -"); }, true},
      {[](TQXIndexDef& i) { i.BlockKind = 0; }, true},
      {[](TQXIndexDef& i) { i.BuildMode = kBuildInMemory; }, true},
  };
  for (size_t n = 0; n < tagCases.size(); ++n) {
    TQXDataBase d;
    d.SetLocation(Dir());
    TQXTableDef* t = DefinePrices(d);
    TQXIndexDef& i = *t->Indexes.GetItem(1);
    tagCases[n].change(i);
    t->Indexes.Resolve(true);
    // The AutoInc key is index 0 and ID_PRC is 1, so INDEKS is 2. No change in the list touches
    // the tag's name, so it is found in every case.
    EXPECT_EQ(i.IndexNo, 2);
    EXPECT_EQ(i.IsChanged(), tagCases[n].changed) << "tag case " << n;
  }

  // A tag the table lacks is neither there nor changed.
  TQXIndexDef* missing = base->Indexes.AddIndex("NONE", "NAME", 0, {}, 0, 0);
  // NONE was defined after the table had been created, so the file has no such tag although its
  // expression names a stored field.
  base->Indexes.Resolve(true);
  EXPECT_FALSE(missing->Exists());
  EXPECT_FALSE(missing->IsChanged());
}

TEST_F(DataBaseTest, SettingsReachOnlyDataSetsThatAreNotOpen) {
  TQXTableDef* a = db.AddTableDef("A");
  TQXTableDef* b = db.AddTableDef("B");
  b->Fields.Add("N", qftLongInt, 0, false, false, 0);
  db.CreateDatabase(false);
  // From here on B is open and A is closed; the setters below must pass over B without raising an
  // error.
  b->DataSet->OpenTable();
  db.SetReadOnly(true);
  db.SetFlushing(true);
  db.SetPassword("pw");
  EXPECT_TRUE(a->DataSet->GetReadOnly());
  EXPECT_TRUE(a->DataSet->GetFlushing());
  EXPECT_EQ(a->DataSet->GetPassword(), "pw");
  EXPECT_FALSE(b->DataSet->GetReadOnly());
  EXPECT_EQ(b->DataSet->GetPassword(), "");
  // The definitions keep their own values.
  EXPECT_EQ(a->Password, "");
  b->DataSet->CloseTable(true);

  // Surrounding blanks are cut off. The folder "sub" does not exist, so setting a location does
  // not depend on it.
  db.SetLocation("  " + Dir() + "/sub  ");
  EXPECT_EQ(db.Location, Dir() + "/sub");
  EXPECT_EQ(a->DataSet->GetLocation(), Dir() + "/sub");
  // The definition still has the location it was given when it was added; only its data set
  // followed the database.
  EXPECT_EQ(a->Location, Dir());
}

TEST_F(DataBaseTest, TableNamesAreTheStructureFilesOfTheFolder) {
  DefinePrices(db);
  db.AddTableDef("SETTINGS")->Fields.Add("N", qftLongInt, 0, false, false, 0);
  db.CreateDatabase(false);
  fs::create_directory(scratch / "NESTED");
  { std::ofstream(scratch / "NOTES.TXT") << "x"; }

  // The entry already in the list must survive, because GetTableNames appends. It is left out of
  // the sort, which is there since a folder's listing has no fixed order.
  std::vector<std::string> names{"KEPT"};
  db.GetTableNames(names);
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KEPT", "SETTINGS", "T000"}));

  // A location ending in a separator, and the current folder.
  TQXDataBase other;
  other.SetLocation(Dir() + "/");
  names.clear();
  other.GetTableNames(names);
  EXPECT_EQ(names.size(), 2u);
  // The current folder belongs to the whole process, so it is put back before the check, ahead of
  // anything that could depend on it.
  const fs::path before = fs::current_path();
  fs::current_path(Dir());
  // With no location set, the database lists the current folder.
  TQXDataBase here;
  names.clear();
  here.GetTableNames(names);
  fs::current_path(before);
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(DataBaseTest, AssignCopiesSettingsEventsAndTablesWithoutTheirDefinitions) {
  db.SetPassword("pw");
  db.SetFlushing(true);
  int calls = 0;
  db.OnAfterCreateTable = [&](int) { ++calls; };
  // DefinePrices names each table T000, so it is renamed right after. Nothing is created on the
  // disk in this test.
  for (const char* name : {"A", "B", "C"}) DefinePrices(db)->TableName = name;
  TQXDataBase copy;
  // This definition must be gone after Assign: a copy that only added tables would count four.
  copy.AddTableDef("OLD");
  copy.Assign(&db);
  ASSERT_EQ(copy.GetTableDefsCount(), 3);
  EXPECT_EQ(copy.Password, "pw");
  EXPECT_TRUE(copy.Flushing);
  EXPECT_EQ(copy.Location, Dir());
  EXPECT_EQ(copy.CodePage, qcpWindows1251);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.GetTableDef(i)->Fields.GetCount(), 0);
    EXPECT_EQ(copy.GetTableDef(i)->Indexes.GetCount(), 0);
    EXPECT_EQ(copy.GetTableDef(i)->GUID, Guid(7));
  }
  EXPECT_EQ(copy.GetTableDef(2)->TableName, "C");
  // Calling the copy's handler raises the counter captured by the original's, which shows that the
  // event was copied too.
  copy.OnAfterCreateTable(0);
  EXPECT_EQ(calls, 1);
  // Assigning null leaves the copy as it is.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.GetTableDefsCount(), 3);
  // With three tables the valid positions are 0 to 2. The field list of a copied table is empty,
  // so there even 0 is out of bounds.
  EXPECT_TRUE(Mentions(RaisedText([&] { copy.GetTableDef(3); }), "Index out of bounds"));
  EXPECT_TRUE(Mentions(RaisedText([&] { copy.GetTableDef(0)->Fields.GetItem(0); }), "Index out of bounds"));
}

}  // namespace
}  // namespace qx
