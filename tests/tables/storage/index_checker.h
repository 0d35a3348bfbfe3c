// An independent reader of QI file images for the index tests: it walks the
// raw bytes (not the index classes) and checks every structural rule of a
// consistent file: item order along the leaf chain, the chain's links and
// ends, one separator per leaf with matching back references, the B-tree over
// the separators (order, bounds, fill, parent links, uniform depth, level
// neighbour links), the free chains and the marks of an empty index.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "tables/storage/index_format.h"
#include "tables/storage/index_keys.h"

namespace qx::test {

// A little-endian integer of the width of T at p, read or written; the tests
// peek and poke file images with these.
template <class T>
T LoadLE(const std::uint8_t* p) {
  // The width of T picks the reader, and the cast then restores the sign: bytes FF FF give 65535
  // as uint16_t but -1 as int16_t. Widths other than 1, 2 and 4 take the 64-bit branch, so T must
  // be an integer of one of these four sizes.
  if constexpr (sizeof(T) == 1)
    return static_cast<T>(*p);
  else if constexpr (sizeof(T) == 2)
    return static_cast<T>(GetLE16(p));
  else if constexpr (sizeof(T) == 4)
    return static_cast<T>(GetLE32(p));
  else
    return static_cast<T>(GetLE64(p));
}
template <class T>
void StoreLE(std::uint8_t* p, T v) {
  if constexpr (sizeof(T) == 1)
    *p = static_cast<std::uint8_t>(v);
  else if constexpr (sizeof(T) == 2)
    PutLE16(p, static_cast<std::uint16_t>(v));
  else if constexpr (sizeof(T) == 4)
    PutLE32(p, static_cast<std::uint32_t>(v));
  else
    PutLE64(p, static_cast<std::uint64_t>(v));
}

// One leaf item in chain order. Key holds the bytes after TQXKeyOrder::Code has been applied to
// them, not the raw bytes of the leaf.
struct CheckedItem {
  std::vector<std::uint8_t> Key;
  std::int64_t RecNo;
  std::uint8_t Flag;
};

// When Error is set, the other members hold only what was gathered before the failure. For an
// empty index they keep their initial values.
struct IndexCheck {
  std::string Error;  // empty when the file is consistent
  std::vector<CheckedItem> Items;
  std::int64_t Leaves = 0;
  std::int64_t InnerBlocks = 0;
  int Depth = 0;
  std::vector<std::int64_t> LeafCounts;
};

// The passes depend on their order: the leaf chain comes first because the tree walk compares
// separators with the first items it recorded, and the free chains come last so that used_ already
// holds the live blocks. Results pile up in the members, so one checker serves one run. The image
// and the key order are held by reference and must outlive it.
class IndexImageChecker {
 public:
  IndexImageChecker(const std::vector<std::uint8_t>& image, const TQXKeyOrder& order) : f_(image), order_(order) {}

  // Fail throws a std::string, which ends the check at the first broken rule and becomes Error
  // here. Exceptions of other types pass through to the caller.
  IndexCheck Run() {
    try {
      Check();
    } catch (const std::string& e) {
      r_.Error = e;
    }
    return r_;
  }

 private:
  template <class T>
  T At(std::int64_t pos) const {
    // The file size is cast to a signed type so that the comparison stays signed, and a bad link
    // in the image becomes a reported error instead of a stray read.
    if (pos < 0 || pos + std::int64_t(sizeof(T)) > std::int64_t(f_.size())) Fail("read past end at", pos);
    return LoadLE<T>(f_.data() + pos);
  }
  [[noreturn]] void Fail(const std::string& what, std::int64_t pos = -1) const {
    std::ostringstream s;
    s << what;
    if (pos >= 0) s << " " << pos;
    throw s.str();
  }
  void NeedBlock(std::int64_t pos, std::int64_t bytes, const char* what) const {
    // Blocks may start only behind the header, names and reserve. Key bytes are later taken
    // straight from the image without At, so those reads depend on this check and on the count
    // limits.
    if (pos < first_ || pos + bytes > std::int64_t(f_.size())) Fail(std::string("bad ") + what + " position", pos);
  }
  int Cmp(const std::uint8_t* a, std::int64_t ar, const std::uint8_t* b, std::int64_t br) const {
    return order_.Compare(a, b, ar, br);
  }

  void Check() {
    if (f_.size() < size_t(qi::kHeaderSize)) Fail("short header");
    k_ = At<std::int64_t>(qi::kHdrKeySize);
    // The geometry is computed anew from the key size, block size and reserve, and the counts
    // stored in the header must agree with it.
    g_ = qi::ComputeGeometry(k_, At<std::int64_t>(qi::kHdrBlockSize), At<std::int32_t>(qi::kHdrReserve));
    if (!g_.Valid) Fail("bad geometry");
    if (At<std::uint16_t>(qi::kHdrInnerCount) != g_.InnerCount || At<std::uint16_t>(qi::kHdrLeafCount) != g_.LeafCount)
      Fail("derived counts not stored");
    // Two strings follow the header, each a length byte and its characters. With lengths 3 and 6
    // they take 4 + 7 = 11 bytes. The reserve comes after them, a negative one counting as zero.
    std::int64_t at = qi::kHeaderSize;
    at += 1 + At<std::uint8_t>(at);
    at += 1 + At<std::uint8_t>(at);
    first_ = at + std::max<std::int32_t>(g_.Reserve, 0);
    innerFull_ = g_.InnerBytes + g_.InnerPad;
    leafFull_ = g_.LeafBytes + g_.LeafPad;
    // No chain can have more blocks than fit in the file, even if all were of the smaller kind. A
    // 10000-byte image with 1000-byte blocks gives 10 + 2 = 12 steps, after which a walk is taken
    // to be endless.
    maxBlocks_ = std::int64_t(f_.size()) / std::min(g_.InnerBytes, g_.LeafBytes) + 2;
    std::int64_t root = At<std::int64_t>(qi::kHdrRoot), innerFree = At<std::int64_t>(qi::kHdrInnerFree);
    std::int64_t first = At<std::int64_t>(qi::kHdrFirstLeaf), last = At<std::int64_t>(qi::kHdrLastLeaf);
    std::int64_t leafFree = At<std::int64_t>(qi::kHdrLeafFree);
    // In an empty index the root and the first leaf are themselves the heads of the free chains,
    // so the free walks below start at the blocks that follow them.
    bool emptyMarks = innerFree == root && leafFree == first;
    NeedBlock(root, g_.InnerBytes, "root");
    NeedBlock(first, g_.LeafBytes, "first leaf");
    if (emptyMarks) {
      if (At<std::uint16_t>(root + qi::kInCount) != 0) Fail("empty index with root entries");
      if (At<std::uint16_t>(first + qi::kLfCount) != 0) Fail("empty index with items");
      if (first != last) Fail("empty index with several leaves");
      WalkInnerFree(At<std::int64_t>(root + qi::kInLeftmost));
      WalkLeafFree(At<std::int64_t>(first + qi::kLfNext));
      return;
    }
    WalkLeaves(first, last);
    int depth = WalkTree(root, 0, 0, nullptr, 0, nullptr, 0, 0);
    r_.Depth = depth;
    for (auto& [level, blocks] : levels_) {
      // WalkTree visits children from left to right, so each level's list is already in neighbour
      // order; a link of 0 marks either end.
      for (size_t i = 0; i < blocks.size(); ++i) {
        std::int64_t left = At<std::int64_t>(blocks[i] + qi::kInLeft), right = At<std::int64_t>(blocks[i] + qi::kInRight);
        if (left != (i ? blocks[i - 1] : 0)) Fail("left neighbour link wrong in block", blocks[i]);
        if (right != (i + 1 < blocks.size() ? blocks[i + 1] : 0)) Fail("right neighbour link wrong in block", blocks[i]);
      }
    }
    // The map's count shows only that a separator exists. A second one for the same leaf fails in
    // WalkTree, because the leaf's back reference can match just one block and entry.
    for (auto leaf : chainLeaves_)
      if (separatorOf_.count(leaf) != 1) Fail("leaf without exactly one separator", leaf);
    if (separatorOf_.size() != chainLeaves_.size()) Fail("separator for a leaf outside the chain");
    WalkInnerFree(innerFree);
    WalkLeafFree(leafFree);
  }

  void WalkLeaves(std::int64_t first, std::int64_t last) {
    std::int64_t pos = first, prev = 0, steps = 0;
    std::vector<std::uint8_t> prevKey;
    std::int64_t prevRec = 0;
    bool havePrev = false;
    while (pos != 0) {
      if (++steps > maxBlocks_) Fail("leaf chain does not end");
      NeedBlock(pos, g_.LeafBytes, "leaf");
      if (!used_.insert(pos).second) Fail("leaf visited twice", pos);
      if (At<std::int64_t>(pos + qi::kLfPrev) != prev) Fail("previous link wrong in leaf", pos);
      std::int64_t cnt = At<std::uint16_t>(pos + qi::kLfCount);
      // A leaf in the chain must hold at least one item; a count of zero belongs to free leaves
      // and to the empty index.
      if (cnt < 1 || cnt > g_.LeafCount) Fail("leaf count out of range in leaf", pos);
      r_.LeafCounts.push_back(cnt);
      for (std::int64_t i = 0; i < cnt; ++i) {
        std::int64_t it = pos + qi::kLeafHeader + i * (k_ + qi::kLeafEntryFixed);
        CheckedItem item;
        item.Flag = At<std::uint8_t>(it);
        item.RecNo = At<std::int64_t>(it + qi::kLiRecNo);
        item.Key.assign(f_.begin() + it + qi::kLiKey, f_.begin() + it + qi::kLiKey + k_);
        // Code changes the copy, not the image. Inner blocks are read without this step, so the
        // memcmp with a separator in WalkTree matches only against the key as it stands after it.
        order_.Code(item.Key.data(), 1);
        // The previous item is carried over from leaf to leaf, so the order is checked across
        // block borders too. Equal items are allowed.
        if (havePrev && Cmp(prevKey.data(), prevRec, item.Key.data(), item.RecNo) > 0) Fail("items out of order in leaf", pos);
        prevKey = item.Key;
        prevRec = item.RecNo;
        havePrev = true;
        if (i == 0) firstItem_[pos] = {item.Key, item.RecNo};
        r_.Items.push_back(std::move(item));
      }
      chainLeaves_.push_back(pos);
      prev = pos;
      pos = At<std::int64_t>(pos + qi::kLfNext);
    }
    if (prev != last) Fail("last leaf is not the end of the chain");
    r_.Leaves = std::int64_t(chainLeaves_.size());
  }

  // Returns the depth below this block (1 for a bottom block).
  int WalkTree(std::int64_t pos, std::int64_t parent, std::int64_t indexInParent, const std::uint8_t* lo,
               std::int64_t loRec, const std::uint8_t* hi, std::int64_t hiRec, int level) {
    // The limit stops runaway recursion on a damaged image. lo and hi are the separators around
    // this subtree, and a null pointer means no bound on that side, as at the root.
    if (level > 64) Fail("tree too deep");
    NeedBlock(pos, g_.InnerBytes, "inner");
    if (!used_.insert(pos).second) Fail("inner block reached twice", pos);
    ++r_.InnerBlocks;
    levels_[level].push_back(pos);
    std::int64_t cnt = At<std::uint16_t>(pos + qi::kInCount);
    if (cnt < 1 || cnt > g_.InnerCount) Fail("inner count out of range in block", pos);
    if (At<std::int64_t>(pos + qi::kInParent) != parent) Fail("parent link wrong in block", pos);
    if (parent && At<std::int16_t>(pos + qi::kInParentIndex) != indexInParent) Fail("index in parent wrong in block", pos);
    auto entry = [&](std::int64_t i) { return pos + qi::kInnerHeader + i * (k_ + qi::kInnerEntryFixed); };
    // A bottom block has no leftmost child, and then none of its entries may have a child either.
    bool bottom = At<std::int64_t>(pos + qi::kInLeftmost) == 0;
    for (std::int64_t i = 0; i < cnt; ++i) {
      auto e = entry(i);
      if ((At<std::int64_t>(e + qi::kIeChild) == 0) != bottom) Fail("mixed bottom and inner entries in block", pos);
      const std::uint8_t* key = f_.data() + e + qi::kIeKey;
      std::int64_t rec = At<std::int64_t>(e + qi::kIeRecNo);
      if (i > 0) {
        auto p = entry(i - 1);
        if (Cmp(f_.data() + p + qi::kIeKey, At<std::int64_t>(p + qi::kIeRecNo), key, rec) > 0)
          Fail("separators out of order in block", pos);
      }
      if (lo && Cmp(lo, loRec, key, rec) > 0) Fail("separator below its subtree bound in block", pos);
      if (hi && Cmp(key, rec, hi, hiRec) > 0) Fail("separator above its subtree bound in block", pos);
      std::int64_t leaf = At<std::int64_t>(e + qi::kIeLeaf);
      // Separators at every level name a leaf, not only those in bottom blocks. Each must equal
      // that leaf's first item in key bytes and record number, and the leaf must point back to
      // this block and entry.
      separatorOf_[leaf]++;
      auto fi = firstItem_.find(leaf);
      if (fi == firstItem_.end()) Fail("separator names a leaf outside the chain", leaf);
      if (fi->second.second != rec || std::memcmp(fi->second.first.data(), key, size_t(k_)) != 0)
        Fail("separator differs from its leaf's first item, leaf", leaf);
      if (At<std::int64_t>(leaf + qi::kLfTree) != pos || At<std::int16_t>(leaf + qi::kLfTreeIndex) != i)
        Fail("leaf back reference wrong, leaf", leaf);
    }
    if (bottom) return 1;
    int depth = -1;
    // A block with cnt entries has cnt + 1 children, and -1 stands for the leftmost. With two
    // entries the ranges are lo to entry 0, entry 0 to entry 1, and entry 1 to hi.
    for (std::int64_t i = -1; i < cnt; ++i) {
      std::int64_t child = i < 0 ? At<std::int64_t>(pos + qi::kInLeftmost) : At<std::int64_t>(entry(i) + qi::kIeChild);
      const std::uint8_t* clo = i < 0 ? lo : f_.data() + entry(i) + qi::kIeKey;
      std::int64_t cloRec = i < 0 ? loRec : At<std::int64_t>(entry(i) + qi::kIeRecNo);
      const std::uint8_t* chi = i + 1 < cnt ? f_.data() + entry(i + 1) + qi::kIeKey : hi;
      std::int64_t chiRec = i + 1 < cnt ? At<std::int64_t>(entry(i + 1) + qi::kIeRecNo) : hiRec;
      // The leftmost child and the child of entry 0 both store 0 as their index in the parent.
      int d = WalkTree(child, pos, i < 0 ? 0 : i, clo, cloRec, chi, chiRec, level + 1);
      if (depth >= 0 && d != depth) Fail("bottom blocks at different depths under block", pos);
      depth = d;
    }
    return depth + 1;
  }

  void WalkInnerFree(std::int64_t pos) {
    std::int64_t steps = 0;
    while (pos != 0) {
      if (++steps > maxBlocks_) Fail("inner free chain does not end");
      NeedBlock(pos, g_.InnerBytes, "free inner");
      if (!used_.insert(pos).second) Fail("free inner block also in use or listed twice", pos);
      if (At<std::uint16_t>(pos + qi::kInCount) != 0) Fail("free inner block with entries", pos);
      if (At<std::int64_t>(pos + qi::kInParent) != 0) Fail("free inner block with a parent", pos);
      // Free inner blocks are linked through the leftmost child field, which holds a child
      // position while the block is in use.
      pos = At<std::int64_t>(pos + qi::kInLeftmost);
    }
  }

  void WalkLeafFree(std::int64_t pos) {
    std::int64_t steps = 0;
    while (pos != 0) {
      if (++steps > maxBlocks_) Fail("leaf free chain does not end");
      NeedBlock(pos, g_.LeafBytes, "free leaf");
      if (!used_.insert(pos).second) Fail("free leaf also in use or listed twice", pos);
      if (At<std::uint16_t>(pos + qi::kLfCount) != 0) Fail("free leaf with items", pos);
      // Free leaves reuse the next link of the leaf chain.
      pos = At<std::int64_t>(pos + qi::kLfNext);
    }
  }

  const std::vector<std::uint8_t>& f_;
  const TQXKeyOrder& order_;
  qi::TQIGeometry g_;
  std::int64_t k_ = 0, first_ = 0, innerFull_ = 0, leafFull_ = 0, maxBlocks_ = 0;
  IndexCheck r_;
  // Start positions of live and free blocks of both kinds share this set, so a block reached by
  // two routes is caught whichever walks found it.
  std::set<std::int64_t> used_;
  std::vector<std::int64_t> chainLeaves_;
  // Maps a leaf position to its first item's key, after Code, and record number.
  std::map<std::int64_t, std::pair<std::vector<std::uint8_t>, std::int64_t>> firstItem_;
  std::map<std::int64_t, int> separatorOf_;
  std::map<int, std::vector<std::int64_t>> levels_;
};

inline IndexCheck CheckIndexImage(const std::vector<std::uint8_t>& image, const TQXKeyOrder& order) {
  return IndexImageChecker(image, order).Run();
}

}  // namespace qx::test
