// Randomized differential test of the index: thousands of adds, removals,
// replacements, flag changes and searches, checked after every step against
// a sorted list of (key, record number, flag) and by the independent image
// checker, for every balance mode, small and ordinary block geometries,
// hidden and shown marked items and coded keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "index_checker.h"
#include "tables/storage/index_block_io.h"
#include "tables/storage/index_file.h"
#include "tables/storage/index_keys.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Model {
  struct Item {
    Bytes Key;
    std::int64_t RecNo;
    std::uint8_t Flag;
  };
  std::vector<Item> Items;

  static bool Less(const Item& a, const Item& b) {
    int c = std::memcmp(a.Key.data(), b.Key.data(), a.Key.size());
    return c != 0 ? c < 0 : a.RecNo < b.RecNo;
  }
  void Add(Bytes key, std::int64_t rec, std::uint8_t flag) {
    Item it{std::move(key), rec, flag};
    Items.insert(std::upper_bound(Items.begin(), Items.end(), it, Less), std::move(it));
  }
  std::vector<std::int64_t> Visible(bool showMarked) const {
    std::vector<std::int64_t> r;
    for (auto& it : Items)
      if (showMarked || !(it.Flag & 1)) r.push_back(it.RecNo);
    return r;
  }
};

struct RandomCase {
  std::int64_t KeySize;
  std::int64_t BlockSize;
  std::uint8_t Mode;
  bool ShowMarked;
  bool Coded;
  int Steps;
  int KeyRange;
  // Opened exclusively (mode 2 always is): the index then keeps inner
  // blocks and the leaf an addition ended in, and reads them from memory.
  bool Exclusive = false;
};

std::string CaseName(const testing::TestParamInfo<RandomCase>& info) {
  std::ostringstream s;
  s << "K" << info.param.KeySize << "_mode" << int(info.param.Mode) << (info.param.ShowMarked ? "_shown" : "_hidden")
    << (info.param.Coded ? "_coded" : "") << (info.param.Exclusive ? "_exclusive" : "");
  return s.str();
}

class IndexRandomTest : public testing::TestWithParam<RandomCase> {
 protected:
  void SetUp() override {
    TQIMemoryBlockFile::ClearAll();
    const auto& p = GetParam();
    Order = std::make_unique<TQXKeyOrder>(p.KeySize);
    if (p.Coded)
      Order->Coder = [](std::uint8_t* key, std::int64_t size, int direction) {
        for (std::int64_t i = 0; i < size; ++i) key[i] = std::uint8_t(direction == 0 ? key[i] * 5 + 1 : (key[i] - 1) * 205);
      };
    Index = std::make_unique<TQXIndex>(Order.get());
    Index->SetBlockFile(std::make_unique<TQIMemoryBlockFile>());
    Order->InstallOn(*Index);
    Index->CreateIndex("rand.qi", "T", p.KeySize, true, p.BlockSize, "R", p.Mode);
    // One mode runs on an exclusively opened file, which trusts its header
    // image instead of reading it again before each change.
    Index->SetExclusive(p.Mode == 2 || p.Exclusive);
    Index->OpenIndex("rand.qi");
    Index->SetShowMarked(p.ShowMarked);
  }

  Bytes MakeKey(int v) const {
    Bytes k(size_t(GetParam().KeySize), std::uint8_t(v * 7));
    k[0] = std::uint8_t(v >> 8);
    if (k.size() > 1) k[1] = std::uint8_t(v);
    return k;
  }

  // Positions the index on the model item I, showing marked items meanwhile.
  TQIPosition PositionOf(const Model::Item& it) {
    bool shown = Index->ShowMarked();
    Index->SetShowMarked(true);
    bool found = Index->FindKey(it.Key.data(), it.RecNo);
    Index->SetShowMarked(shown);
    EXPECT_TRUE(found);
    EXPECT_EQ(Index->RecNo(), it.RecNo);
    return Index->GetPosition();
  }

  void CheckImage(const std::string& what) {
    const auto* img = TQIMemoryBlockFile::ImageOf("rand.qi");
    ASSERT_NE(img, nullptr);
    auto r = test::CheckIndexImage(*img, *Order);
    ASSERT_EQ(r.Error, "") << what;
    ASSERT_EQ(r.Items.size(), M.Items.size()) << what;
    for (size_t i = 0; i < r.Items.size(); ++i) {
      ASSERT_EQ(r.Items[i].RecNo, M.Items[i].RecNo) << what << " item " << i;
      ASSERT_EQ(r.Items[i].Key, M.Items[i].Key) << what << " item " << i;
      ASSERT_EQ(r.Items[i].Flag, M.Items[i].Flag) << what << " item " << i;
    }
    ASSERT_EQ(Index->IsEmpty(), M.Items.empty()) << what;
  }

  void CheckWalks(const std::string& what) {
    auto expect = M.Visible(GetParam().ShowMarked);
    std::vector<std::int64_t> fwd, back;
    if (Index->First()) {
      do fwd.push_back(Index->RecNo());
      while (Index->Next() == 1);
      ASSERT_TRUE(Index->Eof()) << what;
    }
    ASSERT_EQ(fwd, expect) << what;
    if (Index->Last()) {
      do back.push_back(Index->RecNo());
      while (Index->Prior() == -1);
      ASSERT_TRUE(Index->Bof()) << what;
    }
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, expect) << what;
    ASSERT_EQ(Index->GetKeyCount(), std::int64_t(expect.size())) << what;
  }

  void CheckFind(int v, const std::string& what) {
    Bytes key = MakeKey(v);
    bool shown = GetParam().ShowMarked;
    // Expected: the first visible item at or after the first item not below
    // the key; failing that, the last visible item before it.
    auto lb = std::lower_bound(M.Items.begin(), M.Items.end(), Model::Item{key, 0, 0},
                               [](const Model::Item& a, const Model::Item& b) {
                                 return std::memcmp(a.Key.data(), b.Key.data(), a.Key.size()) < 0;
                               });
    auto vis = [&](const Model::Item& it) { return shown || !(it.Flag & 1); };
    auto at = std::find_if(lb, M.Items.end(), vis);
    bool expectFound = at != M.Items.end() && at->Key == key;
    std::int64_t expectRec = -2;
    if (at != M.Items.end()) {
      expectRec = at->RecNo;
    } else {
      auto rb = std::find_if(std::make_reverse_iterator(lb), M.Items.rend(), vis);
      if (rb != M.Items.rend()) expectRec = rb->RecNo;
    }
    bool found = Index->FindKey(key.data(), 0);
    ASSERT_EQ(found, expectFound) << what << " key " << v;
    if (expectRec != -2) {
      ASSERT_EQ(Index->RecNo(), expectRec) << what << " key " << v;
    }
  }

  std::unique_ptr<TQXKeyOrder> Order;
  std::unique_ptr<TQXIndex> Index;
  Model M;
};

TEST_P(IndexRandomTest, MatchesSortedListModel) {
  const auto& p = GetParam();
  std::mt19937 rng(unsigned(p.KeySize * 131 + p.Mode * 17 + p.ShowMarked * 3 + p.Coded));
  std::int64_t nextRec = 1;
  auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
  for (int step = 0; step < p.Steps; ++step) {
    std::string what = "step " + std::to_string(step);
    // Grow for the first half, shrink towards empty in the last quarter.
    int phase = step * 4 / p.Steps;
    int addWeight = phase < 2 ? 60 : (phase == 2 ? 35 : 15);
    int r = rnd(100);
    if (M.Items.empty() || r < addWeight) {
      int v = rnd(p.KeyRange);
      std::uint8_t flag = rnd(8) == 0 ? 1 : 0;
      Bytes key = MakeKey(v);
      Index->AddKey(key.data(), flag, nextRec);
      ASSERT_EQ(Index->RecNo(), nextRec) << what;
      M.Add(key, nextRec, flag);
      ++nextRec;
    } else if (r < addWeight + 25) {
      size_t i = size_t(rnd(int(M.Items.size())));
      auto pos = PositionOf(M.Items[i]);
      ASSERT_TRUE(Index->DeleteKey(pos.Index, pos.Leaf)) << what;
      M.Items.erase(M.Items.begin() + std::ptrdiff_t(i));
    } else if (r < addWeight + 32) {
      size_t i = size_t(rnd(int(M.Items.size())));
      auto it = M.Items[i];
      auto pos = PositionOf(it);
      Bytes key = MakeKey(rnd(p.KeyRange));
      ASSERT_TRUE(Index->ReplaceKey(key.data(), pos.Index, pos.Leaf)) << what;
      M.Items.erase(M.Items.begin() + std::ptrdiff_t(i));
      M.Add(key, it.RecNo, it.Flag);
    } else if (r < addWeight + 38) {
      size_t i = size_t(rnd(int(M.Items.size())));
      auto pos = PositionOf(M.Items[i]);
      std::uint8_t flag = M.Items[i].Flag ^ 1;
      Index->SetItemFlag(pos.Index, flag, pos.Leaf);
      M.Items[i].Flag = flag;
    } else {
      ASSERT_NO_FATAL_FAILURE(CheckFind(rnd(p.KeyRange + 2) - 1, what));
    }
    ASSERT_NO_FATAL_FAILURE(CheckImage(what));
    if (step % 97 == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckWalks(what));
    }
  }
  // Empty it completely: the empty marks come back and the free chains hold
  // every block for later insertions.
  while (!M.Items.empty()) {
    auto pos = PositionOf(M.Items.back());
    ASSERT_TRUE(Index->DeleteKey(pos.Index, pos.Leaf));
    M.Items.pop_back();
  }
  ASSERT_NO_FATAL_FAILURE(CheckImage("emptied"));
  ASSERT_TRUE(Index->IsEmpty());
  auto size = TQIMemoryBlockFile::ImageOf("rand.qi")->size();
  for (int v = 0; v < 40; ++v) {
    Bytes key = MakeKey(v);
    Index->AddKey(key.data(), 0, nextRec);
    M.Add(key, nextRec++, 0);
  }
  ASSERT_NO_FATAL_FAILURE(CheckImage("refilled"));
  EXPECT_EQ(TQIMemoryBlockFile::ImageOf("rand.qi")->size(), size) << "refilling reuses freed blocks";
}

std::vector<RandomCase> Cases() {
  std::vector<RandomCase> v;
  for (std::uint8_t mode = 0; mode <= 3; ++mode) {
    // Four entries per block of either kind: deep trees, every split, shift,
    // borrow and merge path within a few hundred items.
    v.push_back({300, 1024, mode, true, false, 3000, 400});
    v.push_back({300, 1024, mode, false, mode == 3, 2500, 60});
    // The ordinary geometry (30 inner, 58 leaf entries) with many equal keys.
    v.push_back({8, 1024, mode, true, mode == 1, 4000, 90});
  }
  // The default balance mode on an exclusive file, its keys plain and coded.
  v.push_back({300, 1024, qi::qbmRightLeft, false, true, 2500, 60, true});
  v.push_back({8, 1024, qi::qbmRightLeft, true, false, 4000, 90, true});
  // Plain keys on an exclusive file are added where the file holds the
  // blocks: every balance mode's moves made there (mode 2 is above).
  v.push_back({8, 1024, qi::qbmSplit, false, false, 4000, 90, true});
  v.push_back({8, 1024, qi::qbmLeft, false, false, 4000, 90, true});
  v.push_back({300, 1024, qi::qbmLeft, true, false, 3000, 400, true});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Index, IndexRandomTest, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace qx
