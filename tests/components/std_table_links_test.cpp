// The dataset adapter as its followers see it: the bookmark flag of a new
// record (Insert and Append at either end), the data events its links
// hear, the set-key state in which a detail builds its master's range,
// the persistent and default fields, and the saved-states list.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/std_table.h"
#include "components/std_table_tables.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"

namespace qx::components {
namespace {

using platform::TVariant;

// One heard event: what, the field's name for a field change, the
// dataset's state then, and the value of a watched field then.
struct Heard {
  platform::TDataEvent event;
  std::string field;
  platform::TDataSetState state;
  std::string watched;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "{" << int(h.event) << " " << h.field << " " << int(h.state) << " " << h.watched << "}";
}

class RecordingLink : public platform::TDataLink {
 public:
  explicit RecordingLink(std::string watch = {}) : watch_(std::move(watch)) {}
  void DataEvent(platform::TDataEvent event, platform::TField* field) override {
    std::string watched;
    if (!watch_.empty() && DataSet()->Active()) watched = DataSet()->FieldByName(watch_)->AsString();
    heard.push_back({event, field ? field->FieldName() : std::string(), DataSet()->State(), watched});
  }
  std::vector<Heard> heard;

 private:
  std::string watch_;
};

class StdTableLinksTest : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeStdTables(dir_.Path(), "first note"); }
  void Open(TQXStdTable& t, const char* table, const char* index = "") {
    test::OpenStdTable(t, dir_.Path(), table, index);
  }
  static std::vector<std::string> Walk(TQXStdTable& t, const char* field) { return test::WalkStdField(t, field); }
  std::vector<std::string> Stored(const char* table, const char* field) {
    return test::StoredStdField(dir_.Path(), table, field);
  }

  test::ScratchDir dir_;
};

bool HasCurrentRecord(TQXStdTable& t) {
  platform::TRecordBuffer buffer;
  return t.GetCurrentRecord(buffer);
}

TEST_F(StdTableLinksTest, ANewRecordHasNoBookmarkUntilItIsPosted) {
  TQXStdTable parts;
  Open(parts, "PARTS", "NAME");

  // At the first record (the engine stands at its start) and at the last
  // one, the active record is a current one, with a bookmark.
  parts.First();
  const platform::TBookmark arm = parts.GetBookmark();
  ASSERT_FALSE(arm.empty());
  EXPECT_TRUE(HasCurrentRecord(parts));
  parts.Last();
  ASSERT_FALSE(parts.GetBookmark().empty());
  EXPECT_TRUE(HasCurrentRecord(parts));
  // So is a record reached by a search along the tag.
  ASSERT_TRUE(parts.Locate("NAME", {TVariant("arm")}, 0));
  EXPECT_EQ(parts.GetBookmark(), arm);
  EXPECT_TRUE(HasCurrentRecord(parts));

  struct Case {
    const char* what;
    bool atEnd;  // Last and Append, else First and Insert
    bool post;
    const char* name;    // the record on show afterwards
    std::int64_t count;  // records afterwards
  };
  const Case cases[] = {
      {"insert at the start, cancelled", false, false, "arm", 8},
      {"append at the end, cancelled", true, false, "pin", 8},
      {"insert at the start, posted", false, true, "bar", 9},
      {"append at the end, posted", true, true, "zip", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.atEnd) {
      parts.Last();
      parts.Append();
    } else {
      parts.First();
      parts.Insert();
    }
    const platform::TBookmark before = parts.GetBookmark();
    EXPECT_TRUE(before.empty()) << "a record not yet in the table has no bookmark";
    EXPECT_FALSE(HasCurrentRecord(parts));
    EXPECT_FALSE(parts.Bof() || parts.Eof()) << "the new record is on show";
    if (c.post) {
      parts.FieldByName("ID")->SetAsVariant(TVariant::Int64(c.atEnd ? 100 : 90));
      parts.FieldByName("NAME")->SetAsString(c.name);
      parts.Post();
    } else {
      parts.Cancel();
    }
    EXPECT_EQ(parts.FieldByName("NAME")->AsString(), c.name);
    EXPECT_EQ(parts.RecordCount(), c.count);
    // The record on show is a current one again: its bookmark leads back
    // to it from the other end.
    const platform::TBookmark here = parts.GetBookmark();
    ASSERT_FALSE(here.empty());
    EXPECT_TRUE(HasCurrentRecord(parts));
    if (c.atEnd)
      parts.First();
    else
      parts.Last();
    parts.GotoBookmark(here);
    EXPECT_EQ(parts.FieldByName("NAME")->AsString(), c.name);
  }
  EXPECT_EQ(Walk(parts, "NAME"),
            (std::vector<std::string>{"arm", "axle", "bar", "belt", "bolt", "cam", "gear", "nut", "pin", "zip"}));
}

TEST_F(StdTableLinksTest, DataLinksHearWhatHappensToTheDataset) {
  RecordingLink link("NAME");
  {
    TQXStdTable parts;
    link.SetDataSet(&parts);
    Open(parts, "PARTS");
    using platform::dsBrowse;
    using platform::dsEdit;
    using platform::dsInactive;
    EXPECT_EQ(link.heard, (std::vector<Heard>{{platform::deUpdateState, "", dsBrowse, ""},
                                              {platform::deDataSetChange, "", dsBrowse, "bolt"}}));
    link.heard.clear();
    parts.Next();
    parts.Edit();
    parts.FieldByName("NAME")->SetAsString("nail");
    parts.Post();
    EXPECT_EQ(link.heard, (std::vector<Heard>{{platform::deDataSetScroll, "", dsBrowse, "nut"},
                                              {platform::deUpdateState, "", dsEdit, "nut"},
                                              {platform::deRecordChange, "", dsEdit, "nut"},
                                              {platform::deFieldChange, "NAME", dsEdit, "nail"},
                                              {platform::deUpdateRecord, "", dsEdit, "nail"},
                                              {platform::deUpdateState, "", dsBrowse, "nail"},
                                              {platform::deDataSetChange, "", dsBrowse, "nail"}}));
    link.heard.clear();
    // A found record shows anew; a search that finds nothing moves nothing
    // and says nothing.
    EXPECT_TRUE(parts.Locate("NAME", {TVariant("cam")}, 0));
    EXPECT_FALSE(parts.Locate("NAME", {TVariant("cog")}, 0));
    parts.SetRecNo(2);
    EXPECT_EQ(link.heard, (std::vector<Heard>{{platform::deDataSetChange, "", dsBrowse, "cam"},
                                              {platform::deDataSetChange, "", dsBrowse, "nail"}}));
    link.heard.clear();
    // A step past the end moves nothing and says nothing.
    parts.Last();
    parts.Next();
    parts.Close();
    EXPECT_EQ(link.heard, (std::vector<Heard>{{platform::deDataSetChange, "", dsBrowse, "arm"},
                                              {platform::deUpdateState, "", dsInactive, ""}}));
    // A link freed first leaves the dataset; the dataset freed first
    // leaves the other link without one.
    {
      RecordingLink brief;
      brief.SetDataSet(&parts);
    }
    parts.Open();
  }
  EXPECT_EQ(link.DataSet(), nullptr);
}

TEST_F(StdTableLinksTest, WhileADetailBuildsItsRangeItsLinksHearOnlyDataSetChanges) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  TQXStdTable parts;
  parts.SetMasterSource(&cities);
  parts.SetMasterFields("ID");
  Open(parts, "PARTS", "CITY");
  RecordingLink link("CITY");
  link.SetDataSet(&parts);
  cities.Next();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "pin", "arm"}));

  // Entering set-key state, the range's two ends (the city's key written
  // into the fields each time) and leaving it; the range then shows its
  // first record.
  std::vector<Heard> setKey;
  for (const Heard& h : link.heard)
    if (h.state == platform::dsSetKey) setKey.push_back(h);
  ASSERT_EQ(setKey.size(), 3u) << "the state change and one per end";
  for (const Heard& h : setKey) EXPECT_EQ(h.event, platform::deDataSetChange);
  EXPECT_EQ(setKey.back().watched, "2") << "in set-key state the fields show the key being built";
  ASSERT_GE(link.heard.size(), 5u);
  // Back in browse state the record of the old range shows until the
  // new range's first one is read.
  EXPECT_EQ(link.heard[3], (Heard{platform::deUpdateState, "", platform::dsBrowse, "1"}));
  EXPECT_EQ(link.heard[4], (Heard{platform::deDataSetChange, "", platform::dsBrowse, "2"}));
  EXPECT_EQ(parts.State(), platform::dsBrowse);
  // Nothing of the key reached the table.
  EXPECT_EQ(Stored("PARTS", "CITY"), (std::vector<std::string>{"1", "2", "3", "1", "2", "3", "1", "2"}));
}

TEST_F(StdTableLinksTest, ADetailKeepsItsRangeWhileItsMasterEditsAndFollowsThePostedRecord) {
  TQXStdTable cities;
  Open(cities, "CITIES");
  TQXStdTable parts;
  parts.SetMasterSource(&cities);
  parts.SetMasterFields("ID");
  Open(parts, "PARTS", "CITY");
  cities.Next();
  // The new city is not the master's record until it is posted: the
  // detail keeps the range of the city it had.
  cities.Insert();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "pin", "arm"}));
  cities.Cancel();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"nut", "pin", "arm"}));
  cities.Append();
  cities.FieldByName("NAME")->SetAsString("Rivne");
  cities.Post();
  EXPECT_EQ(cities.FieldByName("ID")->AsInteger(), 4);
  EXPECT_TRUE(Walk(parts, "NAME").empty()) << "the posted city has no parts";
  cities.First();
  EXPECT_EQ(Walk(parts, "NAME"), (std::vector<std::string>{"bolt", "axle", "belt"}));
}

TEST_F(StdTableLinksTest, PersistentDataFieldsAreBoundByNameAndDefaultOnesNamedAfterTheAdapter) {
  TQXStdTable whole;
  whole.SetName("Parts");
  Open(whole, "PARTS");
  ASSERT_EQ(whole.FieldCount(), 3);
  EXPECT_EQ(whole.Fields(1)->Name(), "PartsNAME");
  EXPECT_EQ(whole.Fields(1)->FieldName(), "NAME");
  EXPECT_EQ(whole.FieldByName("name")->FieldNo(), 2);
  whole.Close();
  EXPECT_EQ(whole.FieldCount(), 3) << "fields are kept across a close";

  // Two persistent fields, in an order of their own: only they show, each
  // reading and writing its own column.
  TQXStdTable some;
  platform::TField* city = some.AddField("CITY", platform::ftUnknown, platform::fkData);
  platform::TField* name = some.AddField("NAME", platform::ftUnknown, platform::fkData);
  Open(some, "PARTS");
  ASSERT_EQ(some.FieldCount(), 2);
  EXPECT_EQ(some.FindField("ID"), nullptr);
  EXPECT_EQ(city->FieldNo(), 3);
  EXPECT_EQ(city->DataType(), platform::ftInteger);
  EXPECT_EQ(name->Index(), 1);
  EXPECT_EQ(Walk(some, "NAME"), (std::vector<std::string>{"bolt", "nut", "gear", "axle", "pin", "cam", "belt", "arm"}));
  some.Last();
  some.Edit();
  name->SetAsString("awl");
  city->SetAsVariant(TVariant::Integer(3));
  some.Post();
  some.Close();
  EXPECT_EQ(Stored("PARTS", "NAME").back(), "awl");
  EXPECT_EQ(Stored("PARTS", "CITY").back(), "3");

  // A persistent field the table lacks, or of another type, refuses the
  // open and leaves the table closed.
  struct Case {
    const char* name;
    platform::TFieldType type;
    std::string error;
  };
  const Case cases[] = {
      {"WEIGHT", platform::ftUnknown, "Field 'WEIGHT' not found"},
      {"ID", platform::ftString, "Field 'ID' is not of the type of the table's field of that name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQXStdTable bad;
    bad.AddField(c.name, c.type, platform::fkData);
    bad.SetTableName("PARTS");
    bad.SetLocation(dir_.Path());
    try {
      bad.Open();
      ADD_FAILURE() << "opened";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_FALSE(bad.Active());
    EXPECT_FALSE(bad.Provider().GetActive());
  }
}

TEST_F(StdTableLinksTest, SavedStatesLiveAsLongAsTheAdapter) {
  TQXStdTable parts;
  EXPECT_EQ(parts.States().Count(), 0u);
  parts.States().Add().Blocks[1] = {1, 2, 3};
  Open(parts, "PARTS");
  parts.Close();
  Open(parts, "PARTS");
  ASSERT_EQ(parts.States().Count(), 1u) << "opening and closing leave the states alone";
  EXPECT_EQ(parts.States()[0].Blocks[1], (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_THROW(parts.States()[1], std::out_of_range);
}

}  // namespace
}  // namespace qx::components
