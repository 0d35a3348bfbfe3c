// Index files: geometry, the bytes of a new file, searches, moves over marked
// items, counting, the bulk build, the leaf and tree balancing cases, errors,
// refused locks, damaged files, what an exclusive index reads and writes,
// and two users of one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "foundation/file_test_support.h"
#include "index_checker.h"
#include "tables/storage/index_block_io.h"
#include "tables/storage/index_file.h"
#include "tables/storage/index_keys.h"
#include "tables/storage/index_list.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ErrorBody;

// ---- geometry -----------------------------------------------------------------

TEST(IndexGeometry, WorkedExamples) {
  struct Case {
    std::int64_t key, requested, block, n, innerBytes, innerPad, m, leafBytes, leafPad;
  } cases[] = {
      {8, 0, 1024, 30, 996, 28, 58, 1014, 10},
      // (300 + 24) * 5 + 36: five entries fit, made even to four.
      {300, 1024, 1656, 4, 36 + 4 * 324, 1656 - (36 + 4 * 324), 4, 28 + 4 * 309, 1656 - (28 + 4 * 309)},
      {20, 2048, 2048, 44, 36 + 44 * 44, 2048 - (36 + 44 * 44), 68, 28 + 68 * 29, 2048 - (28 + 68 * 29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto b = qi::CreationBlockSize(c.key, c.requested);
    EXPECT_EQ(b, c.block);
    auto g = qi::ComputeGeometry(c.key, b, 0);
    ASSERT_TRUE(g.Valid);
    EXPECT_EQ(g.InnerCount, c.n);
    EXPECT_EQ(g.InnerBytes, c.innerBytes);
    EXPECT_EQ(g.InnerPad, c.innerPad);
    EXPECT_EQ(g.LeafCount, c.m);
    EXPECT_EQ(g.LeafBytes, c.leafBytes);
    EXPECT_EQ(g.LeafPad, c.leafPad);
    auto unpadded = qi::ComputeGeometry(c.key, b, -1);
    EXPECT_EQ(unpadded.InnerPad, 0);
    EXPECT_EQ(unpadded.LeafPad, 0);
  }
}

TEST(IndexGeometry, RefusesSizesOutsideTheFormat) {
  EXPECT_FALSE(qi::ComputeGeometry(0, 1024, 0).Valid);
  EXPECT_FALSE(qi::ComputeGeometry(8, 512, 0).Valid);
  EXPECT_FALSE(qi::ComputeGeometry(8, std::int64_t(1) << 40, 0).Valid);
  EXPECT_FALSE(qi::ComputeGeometry(8, 1024, -2).Valid);
  // A block that holds only two separators cannot be split into two halves.
  EXPECT_FALSE(qi::ComputeGeometry(300, 1024, 0).Valid);
  // 65 535 entries per block is the most the 16-bit counts carry.
  EXPECT_FALSE(qi::ComputeGeometry(1, 16 * 1024 * 1024, 0).Valid);
}

// ---- a small fixture over memory images ---------------------------------------

class IndexFixture : public test::FileFixture {
 public:
  void SetUp() override {
    test::FileFixture::SetUp();
    TQIMemoryBlockFile::ClearAll();
  }
  void TearDown() override {
    Index.reset();
    TQIMemoryBlockFile::ClearAll();
    test::FileFixture::TearDown();
  }

  // Creates and opens "t.qi" with keys of K bytes.
  void Make(std::int64_t k, std::int64_t block = 1024, std::uint8_t mode = qi::qbmRightLeft, bool padded = true,
            const std::string& table = "A", const std::string& tag = "B") {
    Order = std::make_unique<TQXKeyOrder>(k);
    Index = NewIndex();
    Index->CreateIndex("t.qi", tag, k, padded, block, table, mode);
    Index->OpenIndex("t.qi");
  }
  std::unique_ptr<TQXIndex> NewIndex() {
    auto ix = std::make_unique<TQXIndex>(Order.get());
    ix->SetBlockFile(std::make_unique<TQIMemoryBlockFile>());
    Order->InstallOn(*ix);
    return ix;
  }
  Bytes Key(int v) const {
    Bytes k(size_t(Order->KeySize), 0);
    k[0] = std::uint8_t(v >> 8);
    k[1] = std::uint8_t(v);
    return k;
  }
  void Add(int v, std::int64_t rec, std::uint8_t flag = 0) {
    auto k = Key(v);
    Index->AddKey(k.data(), flag, rec);
  }
  Bytes& Image() { return *TQIMemoryBlockFile::ImageOf("t.qi"); }
  test::IndexCheck Check() { return test::CheckIndexImage(Image(), *Order); }
  std::vector<std::int64_t> Walk() {
    std::vector<std::int64_t> r;
    if (Index->First()) {
      do {
        r.push_back(Index->RecNo());
      } while (Index->Next() == 1);
    }
    return r;
  }

  std::unique_ptr<TQXKeyOrder> Order;
  std::unique_ptr<TQXIndex> Index;
};

TEST_F(IndexFixture, NewFileLayout) {
  Make(8, 1024, qi::qbmRightLeft, true, "A", "B");
  Index->CloseIndex();
  const auto& f = Image();
  ASSERT_EQ(f.size(), 3072u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), std::string("QUB\0\1\4", 6));
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[6]), 8);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[14]), 1024);
  EXPECT_EQ(test::LoadLE<std::int32_t>(&f[22]), 429);  // 1024 - 591 - 2 - 2
  EXPECT_EQ(f[26], 3);
  EXPECT_EQ(test::LoadLE<std::uint16_t>(&f[283]), 30);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[285]), 1024);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[293]), 1024);
  EXPECT_EQ(test::LoadLE<std::int32_t>(&f[301]), 28);
  EXPECT_EQ(test::LoadLE<std::uint16_t>(&f[433]), 58);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[435]), 2048);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[443]), 2048);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[451]), 2048);
  EXPECT_EQ(test::LoadLE<std::int32_t>(&f[459]), 10);
  EXPECT_EQ(std::string(f.begin() + 591, f.begin() + 595), std::string("\1A\1B", 4));
  // The empty root names the first leaf; the first leaf names the root.
  EXPECT_EQ(test::LoadLE<std::uint16_t>(&f[1024 + 8]), 0);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[1024 + 36 + 8]), 2048);
  EXPECT_EQ(test::LoadLE<std::int64_t>(&f[2048 + 18]), 1024);
  EXPECT_EQ(Check().Error, "");
}

TEST_F(IndexFixture, LongNamesAndUnpaddedFiles) {
  std::string longName(300, 'x');
  Make(8, 1024, qi::qbmRightLeft, true, longName, longName);
  EXPECT_EQ(Index->TableName().size(), 255u);
  // 591 + 256 + 256 leaves no room in the first block: the root follows the names.
  EXPECT_EQ(test::LoadLE<std::int32_t>(&Image()[22]), 0);
  EXPECT_EQ(Index->Header().Root, 591 + 256 + 256);
  Index.reset();
  TQIMemoryBlockFile::ClearAll();

  Make(8, 1024, qi::qbmRightLeft, false);
  EXPECT_EQ(test::LoadLE<std::int32_t>(&Image()[22]), -1);
  EXPECT_EQ(Index->Header().Root, 595);
  EXPECT_EQ(Index->Header().FirstLeaf, 595 + 996);
  EXPECT_EQ(Image().size(), 595u + 996 + 1014);
  for (int i = 1; i <= 300; ++i) Add(i, i);
  EXPECT_EQ(Check().Error, "");
  EXPECT_EQ(Index->GetKeyCount(), 300);
}

// ---- searches and moves ----------------------------------------------------------

TEST_F(IndexFixture, FindKeyOnEmptyIndexKeepsPosition) {
  Make(8);
  auto k = Key(5);
  EXPECT_FALSE(Index->FindKey(k.data(), 0));
  EXPECT_EQ(Index->GetKeyCount(), 0);
  EXPECT_FALSE(Index->First());
  EXPECT_TRUE(Index->Bof());
  EXPECT_TRUE(Index->Eof());
  EXPECT_EQ(Index->MoveBy(1), 0);
}

TEST_F(IndexFixture, FindKeyWithAndWithoutRecordNumber) {
  Make(8);
  // Enough items for several leaves, with one key repeated across a leaf edge.
  for (int i = 1; i <= 200; ++i) Add(i < 50 || i > 80 ? i : 50, i);
  auto k = Key(50);
  ASSERT_TRUE(Index->FindKey(k.data(), 0));
  EXPECT_EQ(Index->RecNo(), 50);  // the first of the 31 equal keys
  ASSERT_TRUE(Index->FindKey(k.data(), 51));
  EXPECT_EQ(Index->RecNo(), 51);
  ASSERT_TRUE(Index->FindKey(k.data(), 80));
  EXPECT_EQ(Index->RecNo(), 80);
  EXPECT_FALSE(Index->FindKey(k.data(), 120));

  auto between = Key(60);  // no item: positions on the next key
  EXPECT_FALSE(Index->FindKey(between.data(), 0));
  EXPECT_EQ(Index->RecNo(), 81);
  auto above = Key(1000);
  EXPECT_FALSE(Index->FindKey(above.data(), 0));
  EXPECT_EQ(Index->RecNo(), 200);  // the last item
  auto below = Key(0);
  EXPECT_FALSE(Index->FindKey(below.data(), 0));
  EXPECT_EQ(Index->RecNo(), 1);
}

TEST_F(IndexFixture, MarkedItemsAreSkippedWhenHidden) {
  Make(8);
  for (int i = 1; i <= 10; ++i) Add(i, i, i <= 3 || i == 6 || i == 10 ? 1 : 0);
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{4, 5, 7, 8, 9}));
  ASSERT_TRUE(Index->First());
  EXPECT_EQ(Index->RecNo(), 4);
  ASSERT_TRUE(Index->Last());
  EXPECT_EQ(Index->RecNo(), 9);
  EXPECT_EQ(Index->GetKeyCount(), 5);
  auto k6 = Key(6);
  EXPECT_FALSE(Index->FindKey(k6.data(), 0));  // lands on 7, not the marked 6
  EXPECT_EQ(Index->RecNo(), 7);

  Index->SetShowMarked(true);
  EXPECT_EQ(Index->GetKeyCount(), 10);
  ASSERT_TRUE(Index->FindKey(k6.data(), 0));
  EXPECT_EQ(Index->RecNo(), 6);
  Index->RecallCurrentKey();
  Index->SetShowMarked(false);
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(Index->FindKey(k6.data(), 0));
  Index->MarkCurrentKey();  // moves on to the next shown item
  EXPECT_EQ(Index->RecNo(), 7);
  EXPECT_EQ(Check().Error, "");
}

TEST_F(IndexFixture, EveryItemMarkedAndHidden) {
  Make(8);
  for (int i = 1; i <= 5; ++i) Add(i, i, 1);
  EXPECT_FALSE(Index->First());
  EXPECT_TRUE(Index->Eof());
  EXPECT_EQ(Index->GetKeyCount(), 0);
  auto k = Key(3);
  EXPECT_FALSE(Index->FindKey(k.data(), 0));
}

TEST_F(IndexFixture, MovesAcrossLeavesAndCounting) {
  Make(8);
  for (int i = 1; i <= 300; ++i) Add(i, i);
  ASSERT_TRUE(Index->Last());
  EXPECT_EQ(Index->MoveBy(-1), -1);  // second to last
  EXPECT_EQ(Index->MoveBy(3), 1);
  EXPECT_TRUE(Index->Eof());
  EXPECT_EQ(Index->RecNo(), 300);
  ASSERT_TRUE(Index->First());
  EXPECT_EQ(Index->MoveBy(150), 150);
  EXPECT_EQ(Index->RecNo(), 151);
  EXPECT_EQ(Index->MoveBy(-500), -150);
  EXPECT_TRUE(Index->Bof());
  EXPECT_EQ(Index->RecNo(), 1);

  auto k100 = Key(100), k250 = Key(250);
  ASSERT_TRUE(Index->FindKey(k100.data(), 0));
  auto from = Index->GetPosition();
  EXPECT_EQ(Index->CountBetween(from, from), 1);
  ASSERT_TRUE(Index->FindKey(k250.data(), 0));
  auto to = Index->GetPosition();
  EXPECT_EQ(Index->CountBetween(from, to), 151);
  EXPECT_EQ(Index->RecNo(), 250);  // counting keeps the position
  EXPECT_EQ(Index->CountBetween({0, 0}, to), 0);

  Index->SavePosition();
  Index->First();
  Index->RestorePosition();
  EXPECT_EQ(Index->RecNo(), 250);
  EXPECT_FALSE(Index->SetPosition({from.Leaf, 57 + 1}));
  EXPECT_EQ(Index->RecNo(), 250);
  // Positions come from bookmarks: one that names no leaf is refused, and the
  // index stays open where it was.
  std::int64_t root = Index->Header().Root;
  for (TQIPosition bad : {TQIPosition{1 << 30, 0}, TQIPosition{root, 0}, TQIPosition{from.Leaf + 5, 1},
                          TQIPosition{-7, 0}, TQIPosition{from.Leaf, -1}, TQIPosition{100, 0}}) {
    bool accepted = true;
    EXPECT_NO_THROW(accepted = Index->SetPosition(bad));
    EXPECT_FALSE(accepted) << bad.Leaf;
    ASSERT_TRUE(Index->GetActive());
  }
  Index->RestorePosition();
  EXPECT_EQ(Index->RecNo(), 250);
}

TEST_F(IndexFixture, ReplaceAndDelete) {
  Make(8);
  for (int i = 1; i <= 100; ++i) Add(i, i);
  auto k = Key(40);
  ASSERT_TRUE(Index->FindKey(k.data(), 0));
  ASSERT_TRUE(Index->ReplaceCurrentKey(k.data()));
  EXPECT_EQ(Index->GetKeyCount(), 100);
  auto k500 = Key(500);
  ASSERT_TRUE(Index->FindKey(k.data(), 0));
  ASSERT_TRUE(Index->ReplaceCurrentKey(k500.data()));
  EXPECT_FALSE(Index->FindKey(k.data(), 0));
  ASSERT_TRUE(Index->FindKey(k500.data(), 0));
  EXPECT_EQ(Index->RecNo(), 40);
  EXPECT_TRUE(Index->Last());
  EXPECT_EQ(Index->RecNo(), 40);
  EXPECT_EQ(Check().Error, "");

  ASSERT_TRUE(Index->First());
  while (!Index->IsEmpty()) ASSERT_TRUE(Index->DeleteCurrentKey());
  EXPECT_TRUE(Index->Bof() && Index->Eof());
  EXPECT_FALSE(Index->DeleteKey(0, Index->Header().FirstLeaf));
  auto r = Check();
  EXPECT_EQ(r.Error, "");
  // Deleting the only item of the only leaf leaves it as first leaf, heading
  // the free chain it keeps in its next link.
  EXPECT_EQ(Index->Header().LeafFree, Index->Header().FirstLeaf);
}

TEST_F(IndexFixture, KeysOfLeavesAreCodedAndSeparatorsPlain) {
  Order = std::make_unique<TQXKeyOrder>(8);
  Order->Coder = [](std::uint8_t* key, std::int64_t n, int dir) {
    for (std::int64_t i = 0; i < n; ++i) key[i] ^= std::uint8_t(dir == 0 ? 0xA5 : 0xA5);
  };
  Index = NewIndex();
  Index->CreateIndex("t.qi", "B", 8, true, 1024, "A", 3);
  Index->OpenIndex("t.qi");
  Add(0x0102, 7);
  const auto& f = Image();
  std::int64_t leaf = 2048, root = 1024;
  EXPECT_EQ(f[leaf + 28 + 9], 0x01 ^ 0xA5);
  EXPECT_EQ(f[leaf + 28 + 10], 0x02 ^ 0xA5);
  EXPECT_EQ(f[root + 36 + 24], 0x01);
  EXPECT_EQ(f[root + 36 + 25], 0x02);
  auto k = Key(0x0102);
  EXPECT_TRUE(Index->FindKey(k.data(), 0));
  EXPECT_EQ(std::memcmp(Index->CurrentKey(), k.data(), 8), 0);
}

TEST_F(IndexFixture, KeysCodedWithTheTableCodec) {
  Order = std::make_unique<TQXKeyOrder>(8);
  TQXPermutation perm;
  for (int i = 0; i < 256; ++i) perm[size_t(i)] = std::uint8_t((i * 37 + 11) & 0xFF);
  Order->UseBlockCodec(perm, 0x5C, true);
  Index = NewIndex();
  Index->CreateIndex("t.qi", "B", 8, true, 1024, "A", 3);
  Index->OpenIndex("t.qi");
  for (int i = 1; i <= 500; ++i) Add(i * 13 % 500, i);
  // The first item's key on disk is the codec's stored form of the key.
  Bytes k = Key(0), stored = k;
  EncodeBlock(stored.data(), perm.data(), 8, 0x5C, true, true, 0, false);
  EXPECT_EQ(Bytes(Image().begin() + 2048 + 28 + 9, Image().begin() + 2048 + 28 + 17), stored);
  auto r = Check();
  ASSERT_EQ(r.Error, "");
  for (size_t i = 0; i < r.Items.size(); ++i) ASSERT_EQ(r.Items[i].Key, Key(int(i)));
  ASSERT_TRUE(Index->FindKey(Key(77).data(), 0));
  EXPECT_EQ(std::memcmp(Index->CurrentKey(), Key(77).data(), 8), 0);
}

// ---- bulk build -------------------------------------------------------------------

struct BulkItem {
  std::uint8_t flag;
  std::int64_t rec;
  std::uint8_t key[8];
} __attribute__((packed));

TEST_F(IndexFixture, BulkBuildFillsEveryLeafButTheLast) {
  Make(8);
  std::vector<BulkItem> items(100);
  for (int i = 0; i < 100; ++i) {
    items[size_t(i)] = {std::uint8_t(i == 0 ? 1 : 0), i + 1, {}};
    items[size_t(i)].key[0] = std::uint8_t(i >> 8);
    items[size_t(i)].key[1] = std::uint8_t(i);
  }
  Index->CreateItemsFromMemory(items.data(), 100, sizeof(BulkItem), offsetof(BulkItem, flag), offsetof(BulkItem, rec),
                               offsetof(BulkItem, key));
  auto r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.LeafCounts, (std::vector<std::int64_t>{58, 42}));
  EXPECT_EQ(r.Items.size(), 100u);
  EXPECT_EQ(r.Items[0].Flag, 1);
  EXPECT_EQ(Index->GetKeyCount(), 99);
  EXPECT_EQ(Index->RecNo(), 2);

  // On a non-empty index: an error, and the file stays as it was.
  Bytes before = Image();
  EXPECT_QX_ERROR(Index->CreateItemsFromMemory(items.data(), 100, sizeof(BulkItem), 0, 1, 9), "Index must be empty");
  EXPECT_FALSE(Index->GetActive());
  EXPECT_EQ(Image(), before);
}

TEST_F(IndexFixture, BulkBuildOfManyLeavesThenChanges) {
  Make(300, 1024);  // four items per leaf and four separators per inner block
  std::vector<std::uint8_t> data(size_t(500) * 309);
  for (int i = 0; i < 500; ++i) {
    auto* p = &data[size_t(i) * 309];
    p[0] = 0;
    test::StoreLE<std::int64_t>(p + 1, i + 1);
    std::memset(p + 9, 0, 300);
    p[9] = std::uint8_t(i >> 8);
    p[10] = std::uint8_t(i);
  }
  Index->CreateItemsFromMemory(data.data(), 500, 309, 0, 1, 9);
  auto r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Leaves, 125);
  EXPECT_GE(r.Depth, 3);
  for (int i = 0; i < 500; i += 7) {
    auto k = Key(i);
    ASSERT_TRUE(Index->FindKey(k.data(), 0));
    ASSERT_EQ(Index->RecNo(), i + 1);
    ASSERT_TRUE(Index->DeleteCurrentKey());
  }
  EXPECT_EQ(Check().Error, "");
}

// ---- balancing cases ----------------------------------------------------------------

TEST_F(IndexFixture, AscendingInsertionFillsEveryLeaf) {
  Make(300, 1024, qi::qbmRightLeft);
  for (int i = 1; i <= 41; ++i) Add(i, i);
  auto r = Check();
  ASSERT_EQ(r.Error, "");
  std::vector<std::int64_t> expect(10, 4);
  expect.push_back(1);
  EXPECT_EQ(r.LeafCounts, expect);
}

TEST_F(IndexFixture, LeafInsertionCases) {
  Make(300, 1024, qi::qbmRightLeft);
  // Leaves [10 20 30 40] [50 60]: the first is full, its right neighbour has room.
  for (int v : {10, 20, 30, 40, 50, 60}) Add(v, v);
  ASSERT_EQ(Check().LeafCounts, (std::vector<std::int64_t>{4, 2}));
  Add(25, 25);  // the full leaf's last item moves to the front of the neighbour
  auto r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.LeafCounts, (std::vector<std::int64_t>{4, 3}));
  EXPECT_EQ(r.Items[4].RecNo, 40);
  Add(5, 5);  // before the first item: both leaves' first items change
  r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.LeafCounts, (std::vector<std::int64_t>{4, 4}));
  Add(3, 3);  // full leaf, full neighbour, before everything: a new leaf in front
  r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.LeafCounts, (std::vector<std::int64_t>{1, 4, 4}));
  Add(22, 22);  // middle of a full leaf: its first item moves to the left neighbour
  r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.LeafCounts, (std::vector<std::int64_t>{2, 4, 4}));
  EXPECT_EQ(r.Items[1].RecNo, 5);
  Add(4, 4);
  Add(1, 1);
  ASSERT_EQ(Check().LeafCounts, (std::vector<std::int64_t>{4, 4, 4}));
  Add(21, 21);  // middle of a full leaf with full neighbours: a new leaf after it takes its last item
  r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.LeafCounts, (std::vector<std::int64_t>{4, 4, 1, 4}));
  EXPECT_EQ(r.Items[8].RecNo, 25);
}

TEST_F(IndexFixture, RootSplitsWhenNoNeighbourHasRoom) {
  Make(300, 1024, qi::qbmRightLeft);
  // Four separators fill the root block; the fifth splits it: the middle one
  // goes up into a new root, two stay, the rest and the new one go right.
  for (int i = 1; i <= 16; ++i) Add(i, i);
  auto r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.InnerBlocks, 1);
  Add(17, 17);
  r = Check();
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.InnerBlocks, 3);
  EXPECT_EQ(r.Depth, 2);
  const auto& f = Image();
  std::int64_t root = Index->Header().Root;
  EXPECT_EQ(test::LoadLE<std::uint16_t>(&f[size_t(root) + 8]), 1);
  std::int64_t left = test::LoadLE<std::int64_t>(&f[size_t(root)]);
  std::int64_t right = test::LoadLE<std::int64_t>(&f[size_t(root) + 36]);
  EXPECT_EQ(test::LoadLE<std::uint16_t>(&f[size_t(left) + 8]), 2);
  EXPECT_EQ(test::LoadLE<std::uint16_t>(&f[size_t(right) + 8]), 2);
}

TEST_F(IndexFixture, DeletingCollapsesTheTreeBackToEmpty) {
  Make(300, 1024, qi::qbmSplit);
  for (int i = 1; i <= 200; ++i) Add(i * 3 % 200, i);
  ASSERT_GE(Check().Depth, 3);
  for (int i = 1; i <= 200; ++i) {
    auto k = Key(i * 7 % 200);
    ASSERT_TRUE(Index->FindKey(k.data(), 0)) << i;
    ASSERT_TRUE(Index->DeleteCurrentKey());
    ASSERT_EQ(Check().Error, "") << i;
  }
  EXPECT_TRUE(Index->IsEmpty());
  auto size = Image().size();
  for (int i = 1; i <= 200; ++i) Add(i, i);
  EXPECT_EQ(Check().Error, "");
  EXPECT_EQ(Image().size(), size);
}

TEST_F(IndexFixture, EmptyIndexStartsAfresh) {
  Make(8);
  for (int i = 1; i <= 500; ++i) Add(i, i);
  Index->EmptyIndex();
  EXPECT_TRUE(Index->IsEmpty());
  EXPECT_EQ(Image().size(), 3072u);
  EXPECT_EQ(Check().Error, "");
  Add(1, 1);
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{1}));
}

// ---- errors and settings -------------------------------------------------------------

TEST_F(IndexFixture, StateErrors) {
  Order = std::make_unique<TQXKeyOrder>(8);
  Index = NewIndex();
  auto k = Key(1);
  EXPECT_QX_ERROR(Index->AddKey(k.data(), 0, 1), "Index must be opened");
  Index->CreateIndex("t.qi", "B", 8, true, 1024, "A", 3);
  Index->SetCompareKeysFunc(nullptr);
  Index->OpenIndex("t.qi");
  EXPECT_QX_ERROR(Index->FindKey(k.data(), 0), "Property \"xCompareKeysFunc\" is not assigned");
  Order->InstallOn(*Index);
  Index->OpenIndex("t.qi");
  EXPECT_QX_ERROR(Index->SetExclusive(true), "Index must not be opened");
  EXPECT_FALSE(Index->GetActive());
  EXPECT_FALSE(Index->Exclusive());
  Index->OpenIndex("t.qi");
  EXPECT_QX_ERROR(Index->SetFileName("u.qi"), "Index must not be opened");
  Index->OpenIndex("t.qi");
  EXPECT_QX_ERROR(Index->DeleteIndex(), "Index must not be opened");
  EXPECT_QX_ERROR(Index->CreateIndex("t.qi", "B", 8, true, 1024, "A", 3), "File already exists");
  Index->DeleteIndex();
  EXPECT_EQ(TQIMemoryBlockFile::ImageOf("t.qi"), nullptr);
  EXPECT_QX_ERROR(Index->OpenIndex("t.qi"), "File not found");
}

TEST_F(IndexFixture, ReadOnlyIndexIgnoresChanges) {
  Make(8);
  Add(1, 1);
  Index->CloseIndex();
  TQIMemoryBlockFile::SetReadOnlyImage("t.qi", true);
  Index->OpenIndex("t.qi");
  EXPECT_TRUE(Index->ReadOnly());
  Index->SetReadOnly(false);  // the file itself is read-only
  EXPECT_TRUE(Index->ReadOnly());
  Bytes before = Image();
  Add(2, 2);
  EXPECT_FALSE(Index->ReplaceCurrentKey(Key(5).data()));
  Index->MarkCurrentKey();
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{1}));
}

// A change that cannot lock the header raises instead of silently dropping
// the key, and leaves the file as it was.
TEST_F(IndexFixture, RefusedHeaderLockRaises) {
  Make(8);
  for (int i = 1; i <= 100; ++i) Add(i, i);
  struct Op {
    const char* name;
    std::function<void(TQXIndex&, IndexFixture&)> run;
  } ops[] = {
      {"AddKey", [](TQXIndex& ix, IndexFixture& f) { ix.AddKey(f.Key(500).data(), 0, 500); }},
      {"ReplaceKey", [](TQXIndex& ix, IndexFixture& f) { ix.ReplaceCurrentKey(f.Key(600).data()); }},
      {"DeleteKey", [](TQXIndex& ix, IndexFixture&) { ix.DeleteCurrentKey(); }},
      {"SetItemFlag", [](TQXIndex& ix, IndexFixture&) { ix.MarkCurrentKey(); }},
      {"EmptyIndex", [](TQXIndex& ix, IndexFixture&) { ix.EmptyIndex(); }},
  };
  for (auto& op : ops) {
    SCOPED_TRACE(op.name);
    ASSERT_TRUE(Index->First());
    Bytes before = Image();
    TQIMemoryBlockFile::RefuseLocks(1);
    EXPECT_QX_ERROR(op.run(*Index, *this), "Index header is locked by another user");
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(Index->GetKeyCount(), 100);
  }
  Index->EmptyIndex();
  BulkItem item{0, 1, {}};
  TQIMemoryBlockFile::RefuseLocks(1);
  EXPECT_QX_ERROR(Index->CreateItemsFromMemory(&item, 1, sizeof item, 0, 1, 9), "Index header is locked");
  EXPECT_TRUE(Index->IsEmpty());
}

// ---- damaged files --------------------------------------------------------------------

TEST_F(IndexFixture, DamagedHeadersAreRefusedOnOpen) {
  Make(8);
  Add(1, 1);
  Index->CloseIndex();
  const Bytes good = Image();
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  } cases[] = {
      {"tag", [](Bytes& f) { f[0] = 'X'; }},
      {"version", [](Bytes& f) { f[5] = 9; }},
      {"key size 0", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[6], 0); }},
      {"huge key size", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[6], std::int64_t(1) << 40); }},
      {"negative block size", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[14], -1024); }},
      {"huge block size", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[14], std::int64_t(1) << 50); }},
      {"balance mode", [](Bytes& f) { f[26] = 7; }},
      {"root past the end", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[285], 1 << 20); }},
      {"root in the header", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[285], 100); }},
      {"first leaf negative", [](Bytes& f) { test::StoreLE<std::int64_t>(&f[435], -5); }},
      {"truncated", [](Bytes& f) { f.resize(400); }},
      {"truncated block", [](Bytes& f) { f.resize(2100); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Image() = good;
    c.apply(Image());
    EXPECT_QX_ERROR(Index->OpenIndex("t.qi"), "Index file is corrupt");
    EXPECT_FALSE(Index->GetActive());
  }
  Image() = good;
  Index->OpenIndex("t.qi");
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{1}));
}

TEST_F(IndexFixture, CyclesAndBadCountsGiveErrorsNotHangs) {
  Make(300);  // small blocks: a tree of several levels
  for (int i = 1; i <= 300; ++i) Add(i, i);
  const Bytes good = Image();
  std::int64_t first = Index->Header().FirstLeaf;
  std::int64_t last = Index->Header().LastLeaf;
  std::int64_t root = Index->Header().Root;

  // The last leaf links back to the first: walking never reaches an end.
  test::StoreLE<std::int64_t>(&Image()[size_t(last) + 8], first);
  ASSERT_TRUE(Index->First());
  EXPECT_QX_ERROR(Index->MoveBy(1000), "Index file is corrupt");
  EXPECT_FALSE(Index->GetActive());

  // A separator whose child is the root itself.
  Image() = good;
  Index->OpenIndex("t.qi");
  ASSERT_GT(test::LoadLE<std::int64_t>(&Image()[size_t(root)]), 0);
  test::StoreLE<std::int64_t>(&Image()[size_t(root)], root);
  auto k = Key(0);
  EXPECT_QX_ERROR(Index->FindKey(k.data(), 0), "Index file is corrupt");

  // A leaf count beyond the block.
  Image() = good;
  Index->OpenIndex("t.qi");
  test::StoreLE<std::uint16_t>(&Image()[size_t(first) + 16], 9999);
  EXPECT_QX_ERROR(Index->First(), "Index file is corrupt");

  // A link that points outside the file.
  Image() = good;
  Index->OpenIndex("t.qi");
  test::StoreLE<std::int64_t>(&Image()[size_t(first) + 8], 1 << 30);
  Index->First();
  EXPECT_QX_ERROR(Index->MoveBy(100), "Index file is corrupt");
}

// ---- an index held exclusively ---------------------------------------------------------------

// A memory image that counts the block reads by position and size and the
// bytes written.
class CountingBlockFile : public TQIMemoryBlockFile {
 public:
  std::int64_t ReadAt(std::int64_t pos, void* buf, std::int64_t count) override {
    ++Reads[{pos, count}];
    return TQIMemoryBlockFile::ReadAt(pos, buf, count);
  }
  std::int64_t WriteAt(std::int64_t pos, const void* buf, std::int64_t count) override {
    Written += count;
    return TQIMemoryBlockFile::WriteAt(pos, buf, count);
  }
  // Reads of whole blocks of the given size, and the most of one block.
  std::int64_t BlockReads(std::int64_t size, std::int64_t* most = nullptr) const {
    std::int64_t n = 0, top = 0;
    for (const auto& [at, times] : Reads)
      if (at.second == size) {
        n += times;
        top = std::max(top, times);
      }
    if (most) *most = top;
    return n;
  }
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> Reads;
  std::int64_t Written = 0;
};

// No one else writes a file opened exclusively, so the index reads its inner
// blocks once and keeps them, and an addition starts from the leaf the one
// before it ended in. Ascending keys, the commonest additions (record
// numbers, dates), then read a leaf only when they move on past a full one,
// and each writes the leaf's count and the new item instead of the whole
// leaf. A shared index reads every block it passes, every time.
TEST_F(IndexFixture, ExclusiveAdditionsReadAndWriteOnlyWhatChanges) {
  Order = std::make_unique<TQXKeyOrder>(8);
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TQIMemoryBlockFile::ClearAll();
    auto counting = std::make_unique<CountingBlockFile>();
    CountingBlockFile& io = *counting;
    Index = std::make_unique<TQXIndex>(Order.get());
    Index->SetBlockFile(std::move(counting));
    Order->InstallOn(*Index);
    Index->CreateIndex("t.qi", "B", 8, true, 1024, "A", qi::qbmRightLeft);
    Index->SetExclusive(exclusive);
    Index->OpenIndex("t.qi");
    const auto& g = Index->Geometry();
    ASSERT_NE(g.InnerBytes, g.LeafBytes);
    io.Reads.clear();
    io.Written = 0;
    const int n = 3000;
    for (int i = 1; i <= n; ++i) Add(i, i);
    std::int64_t mostInner = 0;
    const std::int64_t innerReads = io.BlockReads(g.InnerBytes, &mostInner), leafReads = io.BlockReads(g.LeafBytes);
    const std::int64_t leaves = n / g.LeafCount + 1;
    if (exclusive) {
      EXPECT_LE(mostInner, 1) << "an inner block read again";
      EXPECT_LE(leafReads, 2 * leaves) << "leaves read per addition";
      EXPECT_LT(io.Written, std::int64_t(n) * g.LeafBytes / 8) << "whole leaves written per addition";
    } else {
      EXPECT_GE(innerReads, n);
      EXPECT_GE(leafReads, n);
    }
    auto r = Check();
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Items.size(), size_t(n));
    for (int i = 1; i <= n; ++i) ASSERT_EQ(r.Items[size_t(i - 1)].RecNo, i);
    auto k = Key(1234);
    ASSERT_TRUE(Index->FindKey(k.data(), 0));
    EXPECT_EQ(Index->RecNo(), 1234);
    Index.reset();
  }
}

// ---- two users of one file ----------------------------------------------------------------

TEST_F(IndexFixture, TwoUsersSeeEachOthersChanges) {
  Make(8);
  auto other = NewIndex();
  other->OpenIndex("t.qi");
  for (int i = 1; i <= 400; ++i) {
    auto& writer = i % 2 ? *Index : *other;
    auto k = Key(i * 37 % 400);
    writer.AddKey(k.data(), 0, i);
  }
  EXPECT_EQ(Index->GetKeyCount(), 400);
  EXPECT_EQ(other->GetKeyCount(), 400);
  auto k = Key(37);
  ASSERT_TRUE(other->FindKey(k.data(), 0));
  EXPECT_EQ(other->RecNo(), 1);
  ASSERT_TRUE(Index->FindKey(k.data(), 0));
  ASSERT_TRUE(Index->DeleteCurrentKey());
  EXPECT_FALSE(other->FindKey(k.data(), 0));
  EXPECT_EQ(Check().Error, "");

  // While one user holds the header lock, the other's change is refused.
  TQIMemoryBlockFile holder;
  holder.Open("t.qi", false);
  ASSERT_TRUE(holder.Lock(0, qi::kHeaderSize));
  EXPECT_QX_ERROR(other->AddKey(k.data(), 0, 999), "Index header is locked by another user");
  holder.Unlock(0, qi::kHeaderSize);
  other->OpenIndex("t.qi");
  other->AddKey(k.data(), 0, 999);
  EXPECT_EQ(Index->GetKeyCount(), 400);
}

}  // namespace
}  // namespace qx
