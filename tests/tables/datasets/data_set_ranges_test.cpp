// Key editing, nearest searches, ranges, bookmarks and the data set cursor.
#include "data_set_test_support.h"
#include "foundation/byte_order.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;
using platform::TVariant;

// Nine parts: PRC_ID 101..109, ANALOG i % 3. Along BY_AN ("ANALOG; PRC_ID")
// the records come as 3 6 9 | 1 4 7 | 2 5 8.
class RangesTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSAN", "BY_AN", "ANALOG; PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSAND", "AN_DESC", "ANALOG; PRC_ID", kTagDescending, {}, 0, 0);
    ds.AddIndex("PARTSCP", "CURP", "SORT_PRICE; PRC_ID", 0, {}, 0, 0);
    for (int i = 1; i <= 9; ++i) AddPart(ds, 100 + i, "P" + std::to_string(i), i % 2, i % 3, 10000 * i);
    ds.SetIndexName("BY_AN");
  }

  // A range over the first key element only.
  void RangeOnAnalog(std::int64_t from, std::int64_t to) {
    ds.SetStrictSeek(false);
    ds.EditRangeStart();
    ds.SetFieldInteger("ANALOG", -1, from);
    ds.EditRangeEnd();
    ds.SetFieldInteger("ANALOG", -1, to);
    ds.ApplyRange();
  }

  // After an error, which closes the table unless it was a record error.
  void Reopen() {
    if (!ds.GetActive()) OpenExclusive(ds, "PARTS");
  }

  TQXDataSet ds;
};

using Records = std::vector<std::int64_t>;

TEST_F(RangesTest, GotoKeyFindsOnlyTheWholeEditedKey) {
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GotoKey(); }), "Table is not in \"SetKey\" mode"));
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("BY_AN");
  ds.GotoRecordNo(2);
  ds.SetKey();
  EXPECT_EQ(ds.GetState(), qdsSetKey);
  ds.SetFieldInteger("ANALOG", -1, 1);
  ds.SetFieldInteger("PRC_ID", -1, 104);
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(ds.GetRecordNo(), 4);
  EXPECT_EQ(ds.GetState(), qdsBrowse);
  // The unassigned PRC_ID takes part with its lowest value: no record has it.
  ds.SetKey();
  ds.SetFieldInteger("ANALOG", -1, 1);
  EXPECT_FALSE(ds.GotoKey());
  EXPECT_EQ(ds.GetRecordNo(), 4);
  EXPECT_EQ(ds.GetState(), qdsBrowse);
  // A second GotoKey right after one searches the key in the buffer again.
  EXPECT_FALSE(ds.GotoKey());
  // The primary key searches the AutoInc value.
  ds.SetIndexName("ID");
  ds.SetKey();
  ds.SetFieldInteger("ID", -1, 6);
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(ds.GetRecordNo(), 6);
}

TEST_F(RangesTest, GotoNearestLandsOnTheFirstKeyNotBelowTheAssignedElements) {
  ds.SetKey();
  ds.SetFieldInteger("ANALOG", -1, 1);
  ds.GotoNearest();
  EXPECT_EQ(ds.GetRecordNo(), 1);
  EXPECT_FALSE(ds.GetBof() || ds.GetEof());
  ds.SetIndexName("AN_DESC");
  ds.SetKey();
  ds.SetFieldInteger("ANALOG", -1, 1);
  ds.GotoNearest();
  EXPECT_EQ(ds.GetRecordNo(), 7);
  // Typed items: the primary key is refused for nearest searches.
  ds.SetIndexName("BY_AN");
  ds.FindNearest({{TVariant(2), qftLongInt}, {TVariant(103), qftLongInt}});
  EXPECT_EQ(ds.GetRecordNo(), 5);
  ds.SetIndexName("ID");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.FindNearest({{TVariant(2), qftAutoInc32}}); }),
                       "Forbidden operation with primary key"));
}

TEST_F(RangesTest, ARangeShowsItsRecordsAndCountsThemFromTheIndex) {
  RangeOnAnalog(1, 1);
  EXPECT_TRUE(ds.GetRanged());
  EXPECT_EQ(ds.GetRecordNo(), 1);
  EXPECT_EQ(Order(ds), (Records{1, 4, 7}));
  EXPECT_EQ(ds.GetRecordCount(), 3);
  // Next on the range's last record sets Eof without moving.
  ds.Last();
  EXPECT_EQ(ds.Next(), 0);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_TRUE(ds.GetEof());
  EXPECT_FALSE(ds.GetBof());
  ds.First();
  EXPECT_EQ(ds.Prior(), 0);
  EXPECT_TRUE(ds.GetBof());
  EXPECT_FALSE(ds.GetEof());
  // MoveBy stops at the range's end.
  ds.First();
  EXPECT_EQ(ds.MoveBy(5), 2);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_EQ(ds.GetRecordNo(), 1);
  EXPECT_TRUE(ds.GetBof());
  // Wider ranges, and one over whole keys with StrictSeek on.
  RangeOnAnalog(1, 2);
  EXPECT_EQ(Order(ds), (Records{1, 4, 7, 2, 5, 8}));
  EXPECT_EQ(ds.GetRecordCount(), 6);
  ds.SetStrictSeek(true);
  ds.EditRangeStart();
  ds.SetFieldInteger("ANALOG", -1, 0);
  ds.SetFieldInteger("PRC_ID", -1, 106);
  ds.EditRangeEnd();
  ds.SetFieldInteger("ANALOG", -1, 1);
  ds.SetFieldInteger("PRC_ID", -1, 104);
  ds.ApplyRange();
  EXPECT_EQ(Order(ds), (Records{6, 9, 1, 4}));
  ds.CancelRange();
  EXPECT_FALSE(ds.GetRanged());
  EXPECT_EQ(Order(ds), (Records{3, 6, 9, 1, 4, 7, 2, 5, 8}));
  EXPECT_EQ(ds.GetRecordCount(), 9);
}

// Exact and nearest searches inside an applied range, on an ascending and a
// descending tag, over whole keys (StrictSeek on) and over the first element
// (off). A key outside the range is not found and the data set stays where
// it was; the nearest search of a key outside lands on the range's first
// record; every move afterwards stays inside the range.
TEST_F(RangesTest, SearchesFindOnlyKeysInsideTheRange) {
  struct Range {
    const char* tag;
    bool strict;
    std::int64_t fromAnalog, fromPrc, toAnalog, toPrc;  // Prc ignored when not strict
    Records view;
  };
  struct Search {
    std::int64_t analog, prc;
    bool found;             // FindKey and GotoKey
    std::int64_t nearest;   // where FindNearest lands
  };
  const std::vector<std::pair<Range, std::vector<Search>>> cases = {
      // Along BY_AN: 3 6 9 | 1 4 7 | 2 5 8.
      {{"BY_AN", true, 1, 104, 1, 107, {4, 7}},
       {{0, 103, false, 4},     // below, another first element
        {1, 101, false, 4},     // below, same first element
        {1, 104, true, 4},      // at the start
        {1, 105, false, 7},     // inside, no such key
        {1, 107, true, 7},      // at the end
        {2, 102, false, 4},     // above
        {2, 108, false, 4}}},
      {{"BY_AN", false, 1, 0, 1, 0, {1, 4, 7}},
       {{0, 109, false, 1}, {1, 101, true, 1}, {1, 107, true, 7}, {2, 102, false, 1}}},
      {{"BY_AN", false, 0, 0, 1, 0, {3, 6, 9, 1, 4, 7}},
       {{0, 103, true, 3}, {1, 107, true, 7}, {2, 102, false, 3}, {2, 105, false, 3}}},
      // Along AN_DESC: 8 5 2 | 7 4 1 | 9 6 3; the range runs from 2 down to 1.
      {{"AN_DESC", false, 2, 0, 1, 0, {8, 5, 2, 7, 4, 1}},
       {{2, 108, true, 8}, {1, 101, true, 1}, {0, 109, false, 8}, {0, 103, false, 8}}},
      {{"AN_DESC", true, 2, 105, 1, 104, {5, 2, 7, 4}},
       {{2, 108, false, 5}, {2, 105, true, 5}, {1, 104, true, 4}, {1, 101, false, 5}, {0, 106, false, 5}}},
  };
  auto applyRange = [&](const Range& r) {
    ds.SetIndexName(r.tag);
    ds.SetStrictSeek(r.strict);
    ds.EditRangeStart();
    ds.SetFieldInteger("ANALOG", -1, r.fromAnalog);
    if (r.strict) ds.SetFieldInteger("PRC_ID", -1, r.fromPrc);
    ds.EditRangeEnd();
    ds.SetFieldInteger("ANALOG", -1, r.toAnalog);
    if (r.strict) ds.SetFieldInteger("PRC_ID", -1, r.toPrc);
    ds.ApplyRange();
  };
  for (const auto& [range, searches] : cases) {
    applyRange(range);
    ASSERT_EQ(Order(ds), range.view) << range.tag << " strict " << range.strict;
    for (const Search& s : searches) {
      SCOPED_TRACE(std::string(range.tag) + " strict " + std::to_string(range.strict) + " key " +
                   std::to_string(s.analog) + "/" + std::to_string(s.prc));
      const std::int64_t start = range.view.back();
      const TQXKeyItems key = {{TVariant(s.analog), qftLongInt}, {TVariant(s.prc), qftLongInt}};
      // Typed key.
      ds.GotoRecordNo(start);
      EXPECT_EQ(ds.FindKey(key), s.found);
      EXPECT_EQ(ds.GetRecordNo(), s.found ? s.prc - 100 : start);
      EXPECT_EQ(ds.GetState(), qdsBrowse);
      // Every move stays inside the range.
      Records walked;
      for (ds.First(); !ds.GetEof(); ds.Next()) walked.push_back(ds.GetRecordNo());
      EXPECT_EQ(walked, range.view);
      // Edited key.
      ds.GotoRecordNo(start);
      ds.SetKey();
      ds.SetFieldInteger("ANALOG", -1, s.analog);
      ds.SetFieldInteger("PRC_ID", -1, s.prc);
      EXPECT_EQ(ds.GotoKey(), s.found);
      EXPECT_EQ(ds.GetRecordNo(), s.found ? s.prc - 100 : start);
      EXPECT_FALSE(ds.GetBof() && ds.GetEof());
      // Nearest.
      ds.FindNearest(key);
      EXPECT_EQ(ds.GetRecordNo(), s.nearest);
      EXPECT_EQ(Order(ds), range.view);
    }
  }
}

TEST_F(RangesTest, AOneRecordRangeShowsItsRecordOnce) {
  ds.SetStrictSeek(true);
  ds.EditRangeStart();
  ds.SetFieldInteger("ANALOG", -1, 2);
  ds.SetFieldInteger("PRC_ID", -1, 105);
  ds.EditRangeEnd();
  ds.SetFieldInteger("ANALOG", -1, 2);
  ds.SetFieldInteger("PRC_ID", -1, 105);
  ds.ApplyRange();
  EXPECT_EQ(ds.GetRecordNo(), 5);
  EXPECT_FALSE(ds.GetEof());
  EXPECT_EQ(Order(ds), (Records{5}));
  EXPECT_EQ(ds.GetRecordCount(), 1);
  ds.First();
  EXPECT_EQ(ds.MoveBy(1), 0);
  EXPECT_FALSE(ds.GetBof());
  EXPECT_TRUE(ds.GetEof());
  ds.Last();
  EXPECT_FALSE(ds.GetBof());
}

TEST_F(RangesTest, ARangeWhoseStartLiesAboveItsEndIsEmpty) {
  RangeOnAnalog(2, 1);
  EXPECT_TRUE(ds.GetBof());
  EXPECT_TRUE(ds.GetEof());
  EXPECT_EQ(ds.GetRecordNo(), 0);
  EXPECT_EQ(ds.GetRecordCount(), 0);
  EXPECT_TRUE(Order(ds).empty());
  // A range beyond every key is empty too; one over the first or the last
  // key's records is not.
  RangeOnAnalog(5, 7);
  EXPECT_EQ(ds.GetRecordCount(), 0);
  RangeOnAnalog(2, 9);
  EXPECT_EQ(Order(ds), (Records{2, 5, 8}));
  RangeOnAnalog(-3, 0);
  EXPECT_EQ(Order(ds), (Records{3, 6, 9}));
}

TEST_F(RangesTest, ApplyRangeAgainOnlyOnItsOwnTag) {
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.ApplyRange(); }), "Table is not in \"SetKey\" mode"));
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("BY_AN");
  RangeOnAnalog(0, 0);
  ds.CancelRange();
  ds.ApplyRange();
  EXPECT_EQ(Order(ds), (Records{3, 6, 9}));
  ds.SetIndexName("CURP");
  EXPECT_FALSE(ds.GetRanged());
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.ApplyRange(); }), "The current index is not a range index"));
}

TEST_F(RangesTest, SaveRangeAndRestoreRangeComeBackToTheIndexAndRange) {
  RangeOnAnalog(2, 2);
  ds.SaveRange();
  ds.SetIndexName("CURP");
  EXPECT_EQ(ds.GetRecordCount(), 9);
  ds.RestoreRange();
  EXPECT_EQ(ds.GetIndexName(), "BY_AN");
  EXPECT_TRUE(ds.GetRanged());
  EXPECT_EQ(Order(ds), (Records{2, 5, 8}));
  // A saved state without a range cancels the one applied since.
  ds.CancelRange();
  ds.SaveRange();
  RangeOnAnalog(1, 1);
  ds.RestoreRange();
  EXPECT_FALSE(ds.GetRanged());
  EXPECT_EQ(ds.GetRecordCount(), 9);
}

TEST_F(RangesTest, EditsAndMovesRespectTheRange) {
  RangeOnAnalog(1, 1);
  // A record outside the range cannot be reached by number.
  ds.GotoRecordNo(4);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GotoRecordNo(5); }), "Record #5 not exists"));
  EXPECT_EQ(ds.GetRecordNo(), 4);
  EXPECT_TRUE(ds.RecordExists(7));
  EXPECT_FALSE(ds.RecordExists(5));
  // A record whose key leaves the range: the data set stays inside.
  ds.Edit();
  ds.SetFieldInteger("ANALOG", -1, 2);
  ds.Post();
  EXPECT_EQ(Order(ds), (Records{1, 7}));
  EXPECT_EQ(ds.GetRecordCount(), 2);
  // A new record inside it is shown.
  AddPart(ds, 110, "P10", false, 1, 1);
  EXPECT_EQ(Order(ds), (Records{1, 7, 10}));
  // Deleting the range's first record moves the range's start.
  ds.First();
  ds.Delete();
  EXPECT_EQ(ds.GetRecordNo(), 7);
  EXPECT_EQ(Order(ds), (Records{7, 10}));
  test::ExpectTagsConsistent(ds);
}

TEST_F(RangesTest, BookmarksReturnAlongTheTagAndInsideTheRange) {
  ds.GotoRecordNo(5);
  TQXBookmark mark;
  ds.GetBookmark(mark);
  EXPECT_EQ(mark.RecNo, 5);
  EXPECT_EQ(mark.TagName, "BY_AN");
  ds.First();
  EXPECT_TRUE(ds.BookmarkValid(mark));
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.GetRecordNo(), 5);
  EXPECT_EQ(ds.Next(), 1);
  EXPECT_EQ(ds.GetRecordNo(), 8);
  // The saved bookmark.
  ds.SetBookmark();
  ds.First();
  ds.GotoSavedBookmark();
  EXPECT_EQ(ds.GetRecordNo(), 8);
  // A bookmark of record 0 does nothing; one of another tag is refused.
  TQXBookmark none;
  ds.GotoBookmark(none);
  EXPECT_EQ(ds.GetRecordNo(), 8);
  ds.SetIndexName("CURP");
  EXPECT_FALSE(ds.BookmarkValid(mark));
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GotoBookmark(mark); }), "Bookmark index does not correspond"));
  // In record order a bookmark has no tag; it is invalid once a tag is current.
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("");
  ds.GotoRecordNo(3);
  TQXBookmark plain;
  ds.GetBookmark(plain);
  EXPECT_TRUE(ds.BookmarkValid(plain));
  ds.SetIndexName("BY_AN");
  EXPECT_FALSE(ds.BookmarkValid(plain));
  // A bookmark to a record outside the applied range goes back and raises.
  ds.GotoRecordNo(5);
  ds.GetBookmark(mark);
  RangeOnAnalog(1, 1);
  ds.GotoRecordNo(4);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GotoBookmark(mark); }), "Record #5 not exists"));
}

TEST_F(RangesTest, BookmarksAfterAGoToAMarkedRecordAreRefused) {
  ds.GotoRecordNo(4);
  TQXBookmark mark;
  ds.GetBookmark(mark);
  ds.Delete();
  ds.First();
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.GotoBookmark(mark); }), "Record/key deleted"));
}

// ---------------------------------------------------------------------------
// The cursor

TEST_F(RangesTest, SavedCursorsHaveTheBookmarkSizesOfTheirTag) {
  ds.SetIndexName("");
  ds.GotoRecordNo(2);
  std::string cursor = ds.GetCursor();
  ASSERT_EQ(cursor.size(), 18u);
  EXPECT_EQ(cursor[8], 0);
  EXPECT_EQ(GetLEI64(reinterpret_cast<const std::uint8_t*>(cursor.data())), 2);
  EXPECT_EQ(GetLEI64(reinterpret_cast<const std::uint8_t*>(cursor.data()) + 9), 3);
  // "CURP": four letters and a 12-byte key (a Currency and a LongInt).
  ds.SetIndexName("CURP");
  ASSERT_EQ(ds.CurrentTag()->GetKeyLength(), 12);
  cursor = ds.GetCursor();
  ASSERT_EQ(cursor.size(), 70u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cursor.data());
  EXPECT_EQ(bytes[8], 4);
  EXPECT_EQ(cursor.substr(9, 4), "CURP");
  EXPECT_EQ(GetLEI64(bytes + 13), 12);
  EXPECT_EQ(GetLEI16(bytes + 33), 1);  // the last element that counts
  EXPECT_EQ(GetLEI64(bytes + 35), 3);  // the next record along the tag
  EXPECT_EQ(ds.GetRecordNo(), 2);
}

TEST_F(RangesTest, ASavedCursorComesBackToItsRecordOrItsNeighbour) {
  ds.Last();
  const std::string atEnd = ds.GetCursor();
  ASSERT_EQ(ds.GetRecordNo(), 8);
  // On the last record the neighbour is the prior one.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(atEnd.data());
  const std::size_t size = atEnd.size() / 2;
  EXPECT_EQ(GetLEI64(bytes + size), 5);
  ds.First();
  ds.SetCursor(atEnd);
  EXPECT_EQ(ds.GetRecordNo(), 8);
  // An empty string changes nothing.
  ds.SetCursor("");
  EXPECT_EQ(ds.GetRecordNo(), 8);
  // The saved record deleted: its neighbour.
  ds.GotoRecordNo(4);
  const std::string atFour = ds.GetCursor();
  ds.Delete();
  ds.First();
  ds.SetCursor(atFour);
  EXPECT_EQ(ds.GetRecordNo(), 7);
  // Inside a range the neighbour is the range's.
  RangeOnAnalog(2, 2);
  ds.Last();
  const std::string inRange = ds.GetCursor();
  EXPECT_EQ(GetLEI64(reinterpret_cast<const std::uint8_t*>(inRange.data()) + inRange.size() / 2), 5);
}

TEST_F(RangesTest, ACursorOfATableWithOneRecordHoldsItTwice) {
  TQXDataSet one;
  Create(one, "ONE", test::PartFields());
  OpenExclusive(one, "ONE");
  one.AddIndex("ONEAN", "BY_AN", "ANALOG; PRC_ID", 0, {}, 0, 0);
  AddPart(one, 1, "A", false, 1, 1);
  one.SetIndexName("BY_AN");
  const std::string cursor = one.GetCursor();
  EXPECT_EQ(cursor.substr(0, cursor.size() / 2), cursor.substr(cursor.size() / 2));
}

TEST_F(RangesTest, ACursorWithLengthsBeyondItsImageIsRefusedWithoutReadingPastIt) {
  ds.GotoRecordNo(4);
  std::string cursor = ds.GetCursor();
  const std::size_t size = cursor.size() / 2;
  // A key length larger than what is left of the string.
  std::string bad = cursor;
  PutLE64(reinterpret_cast<std::uint8_t*>(bad.data()) + 9 + 5, 4000);
  PutLE64(reinterpret_cast<std::uint8_t*>(bad.data()) + size + 9 + 5, 4000);
  ds.First();
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.SetCursor(bad); }), "key"));
  // A name of another tag whose length runs past the image.
  Reopen();
  ds.SetIndexName("BY_AN");
  bad = cursor;
  bad[8] = static_cast<char>(200);
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.SetCursor(bad); }), "tag name"));
  // A cursor saved on another tag has another size: refused.
  Reopen();
  ds.SetIndexName("AN_DESC");
  ds.GotoRecordNo(2);
  const std::string other = ds.GetCursor();
  ds.SetIndexName("BY_AN");
  ds.First();
  ASSERT_NE(other.size(), cursor.size());
  EXPECT_FALSE(RaisedText([&] { ds.SetCursor(other); }).empty());
}

}  // namespace
}  // namespace qx
