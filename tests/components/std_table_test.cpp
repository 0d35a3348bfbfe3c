// The dataset adapter over local tables of the engine: its definitions,
// a walk both ways, bookmarks (a record number above 2^31 included),
// Locate along a tag and by scanning, with and without values, Lookup of
// one result field and of several, and a detail that follows its master
// through its link fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/database.h"
#include "components/std_table.h"
#include "scratch_dir.h"
#include "components/std_table_tables.h"

namespace qx::components {
namespace {

using platform::TVariant;

// The adapter tests' tables, made once; note 1 has a 3000-byte text.
class StdTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir;
    test::MakeStdTables(dir_->Path(), LongText());
  }
  static std::string LongText() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void Open(TQXStdTable& t, const char* table, const char* index = "") {
    test::OpenStdTable(t, dir_->Path(), table, index);
  }
  // The values of a field from the current record to the end (or start).
  static std::vector<std::string> Walk(TQXStdTable& t, const char* field, bool forward = true) {
    std::vector<std::string> out;
    if (forward) {
      for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->AsString());
    } else {
      for (t.Last(); !t.Bof(); t.Prior()) out.push_back(t.FieldByName(field)->AsString());
    }
    return out;
  }

  static test::ScratchDir* dir_;
};

test::ScratchDir* StdTableTest::dir_ = nullptr;

TEST_F(StdTableTest, DefinitionsComeFromTheTablesFieldsAndTags) {
  TQXStdTable parts;
  Open(parts, "PARTS");
  ASSERT_EQ(parts.FieldDefs().Count(), 3);
  EXPECT_EQ(parts.FieldDefs()[0].Name, "ID");
  EXPECT_EQ(parts.FieldDefs()[0].FieldNo, 1);
  EXPECT_EQ(parts.FieldDefs()[0].DataType, platform::ftLargeint);
  EXPECT_EQ(parts.FieldDefs()[2].FieldNo, 3);
  EXPECT_EQ(parts.FieldCount(), 3);
  // No primary key: no "+" definition; each tag with its fields.
  ASSERT_EQ(parts.IndexDefs().Count(), 3);
  EXPECT_EQ(parts.IndexDefs()[0].Name, "ID");
  EXPECT_EQ(parts.IndexDefs()[0].Options, platform::ixUnique);
  EXPECT_EQ(parts.IndexDefs()[1].Fields, "NAME");
  EXPECT_EQ(parts.IndexDefs()[2].Fields, "CITY");

  TQXStdTable cities;
  Open(cities, "CITIES");
  ASSERT_GE(cities.IndexDefs().Count(), 1);
  EXPECT_EQ(cities.IndexDefs()[0].Name, "+") << "the primary key comes first";
  EXPECT_EQ(cities.IndexDefs()[0].Fields, "ID");
  EXPECT_EQ(cities.IndexDefs()[0].Options, platform::ixPrimary | platform::ixUnique);
  EXPECT_NE(cities.FieldDefs()[0].Attributes & platform::faReadonly, 0) << "an auto-increment field is read-only";
  EXPECT_NE(cities.FieldDefs()[1].Attributes & platform::faRequired, 0);
  EXPECT_THROW(cities.FieldByName("NOPE"), platform::Exception);
  EXPECT_THROW(cities.FieldByName("NAME")->SetAsString("x"), platform::Exception);
}

TEST_F(StdTableTest, WalksBothWaysInRecordAndTagOrder) {
  TQXStdTable parts;
  Open(parts, "PARTS");
  EXPECT_EQ(parts.RecordCount(), 8);
  EXPECT_TRUE(parts.Bof());
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"bolt", "nut", "gear", "axle", "pin", "cam", "belt", "arm"}));
  EXPECT_TRUE(parts.Eof());
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "arm") << "at the end the last record stays";
  // Past the end and back: one step back is the record before the last.
  parts.Next();
  parts.Prior();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "belt");
  EXPECT_EQ(Walk(parts, "ID", false), (std::vector<std::string>{"80", "70", "60", "50", "40", "30", "20", "10"}));
  parts.SetIndexName("NAME");
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"arm", "axle", "belt", "bolt", "cam", "gear", "nut", "pin"}));
  EXPECT_EQ(parts.RecNo(), 5) << "pin is the fifth record";
  parts.SetRecNo(3);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "gear");
  parts.Close();
  EXPECT_THROW(parts.RecordCount(), platform::Exception);
}

TEST_F(StdTableTest, BookmarksRoundTripAndKeepSixtyFourBitRecordNumbers) {
  TQXStdTable parts;
  Open(parts, "PARTS", "NAME");
  parts.First();
  parts.Next();
  parts.Next();
  const platform::TBookmark belt = parts.GetBookmark();
  ASSERT_GT(belt.size(), TQXStdBookmark::kSize) << "the record's key follows the fixed part";
  EXPECT_TRUE(parts.BookmarkValid(belt));
  parts.Last();
  parts.GotoBookmark(belt);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "belt");
  EXPECT_EQ(parts.RecNo(), 7);
  // The walk goes on from the bookmark in the tag's order.
  parts.Next();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "bolt");

  // A record number above 2^31 survives the block whole: record 2^32 + 7
  // is no record, not record 7.
  TQXStdBookmark block = TQXStdBookmark::DecodeFrom(belt.data(), belt.size());
  block.RecNo = (std::int64_t{1} << 32) + 7;
  platform::TBookmark far(TQXStdBookmark::kSize);
  block.EncodeTo(far.data());
  EXPECT_EQ(TQXStdBookmark::DecodeFrom(far.data(), far.size()).RecNo, (std::int64_t{1} << 32) + 7);
  block.Tag = -1;
  block.EncodeTo(far.data());
  EXPECT_FALSE(parts.BookmarkValid(far));
  // Under the same tag the tag's order decides: arm (record 8) comes
  // before belt (record 7), which comes before bolt (record 1).
  parts.First();
  const platform::TBookmark arm = parts.GetBookmark();
  parts.Locate("NAME", {TVariant("bolt")}, 0);
  const platform::TBookmark bolt = parts.GetBookmark();
  EXPECT_EQ(parts.CompareBookmarks(arm, belt), -1);
  EXPECT_EQ(parts.CompareBookmarks(bolt, belt), 1);
  EXPECT_EQ(parts.CompareBookmarks(belt, arm), 1);
  EXPECT_EQ(parts.CompareBookmarks(belt, belt), 0);
  // Bookmarks of different tags compare by record number, as signed
  // 64-bit numbers.
  parts.SetIndexName("");
  parts.SetRecNo(2);
  const platform::TBookmark second = parts.GetBookmark();
  EXPECT_EQ(parts.CompareBookmarks(second, belt), -1);
  EXPECT_EQ(parts.CompareBookmarks(far, belt), 1);
  // Going to it names the whole number and stays where it was.
  std::string farError;
  try {
    parts.GotoBookmark(far);
  } catch (const std::exception& e) {
    farError = e.what();
  }
  EXPECT_EQ(farError, "Record #4294967303 not exists");
  EXPECT_EQ(parts.RecNo(), 2);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "nut");
  EXPECT_EQ(parts.CompareBookmarks(belt, belt), 0);
  EXPECT_EQ(parts.CompareBookmarks({}, belt), -1);
  EXPECT_EQ(parts.CompareBookmarks({}, {}), 0);
  EXPECT_FALSE(parts.BookmarkValid({}));
  // Short bytes are refused, not read past.
  EXPECT_THROW(parts.GotoBookmark(platform::TBookmark(5, 1)), TQXException);
}

TEST_F(StdTableTest, LocateAlongATagByScanningAndWithoutValues) {
  TQXStdTable parts;
  Open(parts, "PARTS");
  parts.SetRecNo(2);
  struct Case {
    const char* what;
    const char* fields;
    std::vector<TVariant> values;
    std::uint8_t options;
    bool found;
    const char* name;  // the record afterwards
  };
  const Case cases[] = {
      {"along the NAME tag", "NAME", {TVariant("gear")}, 0, true, "gear"},
      {"along the unique ID tag", "ID", {TVariant::Int64(70)}, 0, true, "belt"},
      {"a key that is not there stays put", "ID", {TVariant::Int64(75)}, 0, false, "belt"},
      {"case-insensitive", "NAME", {TVariant("PIN")}, platform::loCaseInsensitive, true, "pin"},
      {"partial: the start of the last field", "NAME", {TVariant("ax")}, platform::loPartialKey, true, "axle"},
      {"without partial the start is not enough", "NAME", {TVariant("ca")}, 0, false, "axle"},
      {"two fields, both compared (scan)", "CITY;NAME", {TVariant::Integer(2), TVariant("arm")}, 0, true, "arm"},
      {"two fields, the second differs", "CITY;NAME", {TVariant::Integer(1), TVariant("arm")}, 0, false, "arm"},
      {"one value for two fields: the first field only", "CITY;NAME", {TVariant::Integer(3)}, 0, true, "gear"},
      {"no values find nothing", "NAME", {}, 0, false, "gear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parts.Locate(c.fields, c.values, c.options), c.found);
    EXPECT_EQ(parts.FieldByName("NAME")->AsString(), c.name);
  }
  // The current tag is the one it was.
  EXPECT_EQ(parts.GetIndexName(), "");
  EXPECT_THROW(parts.Locate("NOPE", {TVariant("x")}, 0), platform::Exception);

  EXPECT_EQ(parts.Lookup("ID", {TVariant::Int64(40)}, "NAME").ToString(), "axle");
  EXPECT_TRUE(parts.Lookup("ID", {TVariant::Int64(41)}, "NAME").IsEmptyOrNull());
  // Several result fields answer an array of their values, in the order
  // named.
  const TVariant both = parts.Lookup("ID", {TVariant::Int64(40)}, "CITY;NAME");
  ASSERT_TRUE(both.IsArray());
  ASSERT_EQ(both.Elements().size(), 2u);
  EXPECT_EQ(both.Elements()[0].ToInt64(), 1);
  EXPECT_EQ(both.Elements()[1].ToString(), "axle");
  EXPECT_TRUE(parts.Lookup("ID", {TVariant::Int64(41)}, "CITY;NAME").IsNull());
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "gear") << "Lookup does not move";
  parts.Next();
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "axle");
}

TEST_F(StdTableTest, ADetailFollowsItsMaster) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  TQXStdTable parts;
  parts.SetMasterSource(&cities);
  parts.SetMasterFields("ID");
  Open(parts, "PARTS", "CITY");
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"bolt", "axle", "belt"}));
  cities.Next();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "pin", "arm"}));
  cities.Last();
  EXPECT_EQ(Walk(parts, "ID"), (std::vector<std::string>{"30", "60"}));
  // The master closing lifts the range.
  cities.Close();
  EXPECT_EQ(Walk(parts, "ID").size(), 8u);
}

// Counts a provider's moves.
struct ScrollCounter {
  int scrolls = 0;
  void Scrolled() { ++scrolls; }
};

TEST_F(StdTableTest, TheLinkFieldsPairTheMastersFieldsWithTheCurrentIndexFields) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  TQXStdTable parts;
  parts.SetMasterSource(&cities);
  parts.SetMasterFields("ID");
  Open(parts, "PARTS", "CITY");
  std::vector<platform::TField*> master, detail;
  parts.GetDetailLinkFields(master, detail);
  EXPECT_EQ(master, std::vector<platform::TField*>{cities.FieldByName("ID")});
  EXPECT_EQ(detail, std::vector<platform::TField*>{parts.FieldByName("CITY")});

  // Without IndexName the primary key's fields are the detail's.
  TQXStdTable partsOnly;
  Open(partsOnly, "PARTS");
  TQXStdTable cityOfPart;
  Open(cityOfPart, "CITIES");
  cityOfPart.SetMasterSource(&partsOnly);
  cityOfPart.SetMasterFields("CITY");
  cityOfPart.GetDetailLinkFields(master, detail);
  EXPECT_EQ(master, std::vector<platform::TField*>{partsOnly.FieldByName("CITY")});
  EXPECT_EQ(detail, std::vector<platform::TField*>{cityOfPart.FieldByName("ID")});

  // Without master fields both lists are emptied.
  cityOfPart.SetMasterFields("");
  cityOfPart.GetDetailLinkFields(master, detail);
  EXPECT_TRUE(master.empty());
  EXPECT_TRUE(detail.empty());

  // The range the master sets already puts the engine on the detail's
  // first record: showing it takes no second move of the engine.
  ScrollCounter counter;
  parts.Provider().SetOnAfterScroll(TQXProviderNotifyEvent(&counter, &ScrollCounter::Scrolled));
  cities.Next();
  EXPECT_EQ(counter.scrolls, 1);
  EXPECT_EQ(parts.FieldByName("NAME")->AsString(), "nut");
  parts.Provider().SetOnAfterScroll(nullptr);
}

TEST_F(StdTableTest, AFilterShowsOnlyTheRecordsThatPassIt) {
  TQXStdTable parts;
  parts.SetFilter("CITY = 2");
  parts.SetFiltered(true);
  Open(parts, "PARTS");
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "pin", "arm"}));
  EXPECT_EQ(Walk(parts, "NAME", false), (std::vector<std::string>{"arm", "pin", "nut"}));
  parts.SetFilter("CITY = 3");
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"gear", "cam"}));
  parts.SetFiltered(false);
  EXPECT_EQ(Walk(parts, "NAME").size(), 8u);
}

TEST_F(StdTableTest, TheDatabaseGivesItsLocationWhileTheAdapterIsClosed) {
  TQXComDataBase db;
  db.SetLocation(dir_->Path());
  TQXStdTable parts;
  parts.SetTableName("PARTS");
  parts.SetDataBase(&db);
  EXPECT_EQ(parts.GetLocation(), dir_->Path());
  parts.Open();
  EXPECT_EQ(parts.RecordCount(), 8);
  parts.Close();
  // Freed first, the database leaves no dangling link behind.
  {
    TQXComDataBase other;
    other.SetLocation(dir_->Path());
    parts.SetDataBase(&other);
  }
  EXPECT_EQ(parts.DataBase(), nullptr);
}

// The cursor-state machine read through GetRecord, as the dataset calls it.
class ProbedTable : public TQXStdTable {
 public:
  using TQXStdTable::TQXStdTable;
  platform::TGetResult Get(platform::TGetMode mode, bool check) {
    platform::TRecordBuffer buffer;
    return GetRecord(buffer, mode, check);
  }
  void GoFirst() { InternalFirst(); }
  void GoLast() { InternalLast(); }
};

TEST_F(StdTableTest, GetRecordFollowsTheCursorState) {
  ProbedTable parts;
  EXPECT_THROW(parts.Get(platform::gmNext, true), TQXException) << "Table must be active";
  EXPECT_EQ(parts.Get(platform::gmNext, false), platform::grError);
  Open(parts, "PARTS");
  parts.GoFirst();
  EXPECT_EQ(parts.CursorState(), 1);
  EXPECT_EQ(parts.Get(platform::gmPrior, true), platform::grBOF) << "prior before the first record";
  EXPECT_EQ(parts.CursorState(), 2);
  parts.GoLast();
  EXPECT_EQ(parts.CursorState(), 3);
  EXPECT_EQ(parts.Get(platform::gmNext, true), platform::grEOF) << "next after the last record";
  EXPECT_EQ(parts.Get(platform::gmCurrent, true), platform::grOK);
  EXPECT_EQ(parts.Get(platform::gmNext, true), platform::grEOF);
  // An empty range: every read answers EOF.
  parts.SetFilter("CITY = 9");
  parts.SetFiltered(true);
  EXPECT_TRUE(parts.IsEmpty());
  EXPECT_EQ(parts.Get(platform::gmPrior, true), platform::grEOF);
  EXPECT_EQ(parts.RecNo(), 0);
  EXPECT_FALSE(parts.Locate("NAME", {TVariant("arm")}, 0));
  EXPECT_TRUE(parts.GetBookmark().empty());
}

TEST_F(StdTableTest, ABlobStreamReadsTheFieldAndANullOneReadsZeros) {
  TQXStdTable notes;
  Open(notes, "NOTES");
  auto stream = notes.CreateBlobStream(*notes.FieldByName("TEXT"), TQXBlobStream::kRead);
  ASSERT_EQ(stream->Size(), 3000);
  std::string got(1000, '\0');
  EXPECT_EQ(stream->Read(got.data(), 1000), 1000);
  EXPECT_EQ(got, LongText().substr(0, 1000));
  EXPECT_EQ(stream->Seek(-10, platform::kSeekEnd), 2990);
  std::string tail(16, 'x');
  EXPECT_EQ(stream->Read(tail.data(), 16), 10) << "no read past the blob";
  EXPECT_EQ(tail, LongText().substr(2990) + std::string(6, '\0'));
  EXPECT_THROW(stream->Write("x", 1), TQXException) << "Stream not in write mode";
  EXPECT_THROW(notes.CreateBlobStream(*notes.FieldByName("TEXT"), TQXBlobStream::kWrite), platform::Exception);

  notes.Next();
  auto empty = notes.CreateBlobStream(*notes.FieldByName("TEXT"), TQXBlobStream::kRead);
  EXPECT_EQ(empty->Size(), 0);
  std::string zeros(8, 'x');
  EXPECT_EQ(empty->Read(zeros.data(), 8), 0);
  EXPECT_EQ(zeros, std::string(8, '\0'));
}

}  // namespace
}  // namespace qx::components
