// Walks along a tag that read the tag's items alone.
#include "tables/datasets/tag_walk.h"

#include "data_set_test_support.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;
using platform::TVariant;

class TagWalkTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSAN", "BY_ANALOG", "ANALOG; PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSIX", "BY_INDEKS", "INDEKS; PRC_ID", kTagCaseInsensitive, {}, 0, 0);
    // Analogue groups 0..2 filled out of order, keys shared within a group.
    for (int i = 1; i <= 12; ++i) AddPart(ds, 100 + (i * 7) % 13, "ab" + std::to_string(i % 4), i % 2, i % 3, 100 * i);
  }
  // The records along the tag as the data set's own moves visit them, from
  // its nearest record to the items, onward or back.
  std::vector<std::int64_t> DataSetOrder(const std::string& tag, const TQXKeyItems& from, bool onward) {
    ds.SetIndexName(tag);
    ds.FindNearest(from);
    std::vector<std::int64_t> recs;
    for (bool on = !ds.GetEof(); on;) {
      recs.push_back(ds.GetRecordNo());
      if (onward) {
        ds.Next();
        on = !ds.GetEof();
      } else {
        ds.Prior();
        on = !ds.GetBof();
      }
    }
    return recs;
  }
  std::vector<std::int64_t> WalkOrder(const std::string& tag, const TQXKeyItems& from, bool onward) {
    TQXTagWalk walk(ds, tag);
    std::vector<std::int64_t> recs;
    for (bool on = walk.Seek(from); on; on = onward ? walk.Next() : walk.Prior()) recs.push_back(walk.RecNo());
    EXPECT_FALSE(walk.Valid());
    EXPECT_EQ(walk.RecNo(), 0);
    return recs;
  }
  TQXDataSet ds;
};

TEST_F(TagWalkTest, VisitsTheRecordsTheDataSetsMovesVisitInBothDirections) {
  const std::vector<std::pair<std::string, TQXKeyItems>> cases = {
      {"BY_ANALOG", {{TVariant(1), qftLongInt}}},
      {"BY_ANALOG", {{TVariant(1), qftLongInt}, {TVariant(108), qftLongInt}}},  // inside the group
      {"BY_INDEKS", {{TVariant("AB2"), qftLongString}}},
      {"BY_INDEKS", {{TVariant("a"), qftLongString}}},  // below every key: the whole tag
  };
  for (const auto& [tag, from] : cases) {
    SCOPED_TRACE(tag + " " + from[0].Value.ToString());
    const std::vector<std::int64_t> onward = DataSetOrder(tag, from, true);
    ASSERT_FALSE(onward.empty());
    EXPECT_EQ(WalkOrder(tag, from, true), onward);
    EXPECT_EQ(WalkOrder(tag, from, false), DataSetOrder(tag, from, false));
  }
  // Past every key there is nothing to stand on (FindNearest leaves the
  // data set on the last record there).
  EXPECT_TRUE(WalkOrder("BY_ANALOG", {{TVariant(3), qftLongInt}}, true).empty());
  EXPECT_TRUE(WalkOrder("BY_INDEKS", {{TVariant("AB4"), qftLongString}}, false).empty());
  EXPECT_EQ(WalkOrder("BY_INDEKS", {{TVariant("AB3"), qftLongString}}, true).size(), 3u);
}

// The data set keeps its record, and its own moves go on from it, whether
// the walk went along its current tag or another one.
TEST_F(TagWalkTest, LeavesTheDataSetWhereItStood) {
  const std::vector<std::int64_t> order = DataSetOrder("BY_INDEKS", {{TVariant("A"), qftLongString}}, true);
  ASSERT_EQ(order.size(), 12u);
  for (const char* tag : {"BY_INDEKS", "BY_ANALOG"}) {
    SCOPED_TRACE(tag);
    ds.SetIndexName("BY_INDEKS");
    ds.FindNearest({{TVariant("A"), qftLongString}});
    ds.Next();
    ds.Next();
    ASSERT_EQ(ds.GetRecordNo(), order[2]);
    const std::int64_t prcId = Int(ds, "PRC_ID");
    {
      TQXTagWalk walk(ds, tag);
      ASSERT_TRUE(walk.Seek({{TVariant(0), tag == std::string("BY_ANALOG") ? qftLongInt : qftLongString}}));
      while (walk.Next()) {
      }
    }
    EXPECT_EQ(ds.GetRecordNo(), order[2]);
    EXPECT_EQ(Int(ds, "PRC_ID"), prcId);
    ds.Next();
    EXPECT_EQ(ds.GetRecordNo(), order[3]);
    ds.Prior();
    ds.Prior();
    EXPECT_EQ(ds.GetRecordNo(), order[1]);
  }
}

// A deleted record's item is passed over as the data set's moves pass it.
TEST_F(TagWalkTest, PassesOverDeletedRecordsAsTheDataSetDoes) {
  ds.SetIndexName("");
  ds.GotoRecordNo(4);
  ds.Delete();
  ds.GotoRecordNo(7);
  ds.Delete();
  const TQXKeyItems from = {{TVariant(0), qftLongInt}};
  const std::vector<std::int64_t> onward = DataSetOrder("BY_ANALOG", from, true);
  ASSERT_EQ(onward.size(), 10u);
  EXPECT_EQ(WalkOrder("BY_ANALOG", from, true), onward);
}

// Refusals are the data set's errors (which close the table, as its own do).
TEST_F(TagWalkTest, RefusesAMissingTagAKeyOfNoElementsOrTooManyAndAClosedTable) {
  EXPECT_TRUE(Mentions(RaisedText([&] { TQXTagWalk walk(ds, "NO_SUCH"); }), "Tag \"NO_SUCH\" not found"));
  EXPECT_TRUE(Mentions(RaisedText([&] { TQXTagWalk walk(ds, "BY_ANALOG"); }), "Table must be active"));
  for (std::size_t elements : {0, 3}) {
    OpenExclusive(ds, "PARTS");
    TQXTagWalk walk(ds, "BY_ANALOG");
    EXPECT_TRUE(Mentions(RaisedText([&] { walk.Seek(TQXKeyItems(elements, {TVariant(1), qftLongInt})); }),
                         "Wrong index key size"))
        << elements;
    EXPECT_FALSE(walk.Valid());
  }
}

}  // namespace
}  // namespace qx
