// Key search on the current index.
#include "data_set_test_support.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;
using platform::TVariant;

// Record i has PRC_ID 100 + i, so a search result can be checked by its record number. BY_INDEKS
// strips the hyphen and ignores case, so "ab-7" is stored under the key AB7.
class KeysTest : public DataSetTest {
 protected:
  void SetUp() override {
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    TQXCharSet strip;
    strip.Include('-');
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSIX", "BY_INDEKS", "INDEKS; PRC_ID", kTagStripChars | kTagCaseInsensitive, strip, 0, 0);
    ds.AddIndex("PARTSCUR", "CUR_POS", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", kTagDescending, {}, 0, 0);
    for (int i = 1; i <= 9; ++i) AddPart(ds, 100 + i, "ab-" + std::to_string(i), i % 2, i % 3, 10000 * i);
  }
  TQXDataSet ds;
};

TEST_F(KeysTest, FindKeyFindsTypedKeysOnEveryKindOfElement) {
  ds.SetIndexName("BY_PRC");
  EXPECT_TRUE(ds.FindKey({{TVariant(105), qftLongInt}}));
  EXPECT_EQ(ds.GetRecordNo(), 5);
  // A failed search leaves the data set on its record and in browse state.
  EXPECT_FALSE(ds.FindKey({{TVariant(500), qftLongInt}}));
  EXPECT_EQ(ds.GetRecordNo(), 5);
  EXPECT_EQ(ds.GetState(), qdsBrowse);
  // A text followed by an integer: each value goes to its own element, the
  // text padded, stripped and upper-cased as the stored keys are.
  ds.SetIndexName("BY_INDEKS");
  EXPECT_TRUE(ds.FindKey({{TVariant("AB7"), qftLongString}, {TVariant(107), qftLongInt}}));
  EXPECT_EQ(ds.GetRecordNo(), 7);
  ds.SetIndexName("CUR_POS");
  // Record 8 has ANALOG 8 % 3 = 2, PARTNER false and a price of 80000 ten-thousandths, which is
  // 8.0. The last item must be the computed value the tag stores, 10000 - 8.0, not the price.
  EXPECT_TRUE(ds.FindKey({{TVariant(2), qftLongInt}, {TVariant(false), qftBoolean},
                          {TVariant(10000 - 8.0), qftCurrency}}));
  EXPECT_EQ(ds.GetRecordNo(), 8);
  ds.SetIndexName("ID");
  EXPECT_TRUE(ds.FindKey({{TVariant(3), qftAutoInc32}}));
  EXPECT_EQ(ds.GetRecordNo(), 3);
  EXPECT_EQ(ds.GetKeySize(), 8);
  ds.SetIndexName("");
  EXPECT_EQ(ds.GetKeySize(), -1);
}

TEST_F(KeysTest, KeyItemsThatNoKeyCanHoldAreRefused) {
  ds.SetIndexName("BY_PRC");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.FindKey({{TVariant(1), qftLongMemo}}); }), "Wrong index key element type"));
  // The error before closes the table, so each case opens it and chooses its tag again.
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("BY_PRC");
  // The value would fit, but the item's type must suit the element: PRC_ID is searched as a
  // LongInt, and AutoInc is refused.
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.FindKey({{TVariant(1), qftAutoInc32}}); }), "Wrong index key element type"));
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("BY_PRC");
  // BY_PRC has a single element, so a second item has no place in the key even though its type is
  // right.
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.FindKey({{TVariant(1), qftLongInt}, {TVariant(2), qftLongInt}}); }),
                       "Wrong index key size"));
  OpenExclusive(ds, "PARTS");
  ds.SetIndexName("");
  EXPECT_TRUE(Mentions(RaisedText([&] { ds.FindKey({{TVariant(1), qftLongInt}}); }), "No associated index"));
}

}  // namespace
}  // namespace qx
