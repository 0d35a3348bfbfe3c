/*
 * Keeps a B-tree of separators, each naming a leaf together with the record number and key it
 * starts with, so that a key is brought to its leaf by one walk down from the root. An entry's
 * child holds the separators after that entry, the leftmost child those before entry 0, and in
 * bottom blocks the child fields are 0. Insertions note their way down in insertPath_ and return
 * along it when a block is full; removals climb by the parent references stored in the blocks.
 * Blocks are changed in buffers and written, then FixRefs brings the references held by leaves and
 * child blocks in line. block_ holds the image of the block current_ names, and kept_ holds images
 * of blocks read under exclusive use, which Wrote keeps equal to the file.
 */
#include "tables/storage/index_tree.h"

#include <algorithm>
#include <cstring>

#include "tables/storage/index_file.h"
#include "tables/storage/index_list.h"
#include "tables/storage/storage_messages.h"

namespace qx {

using namespace qi;

namespace {

std::int64_t Count(const std::uint8_t* b) { return GetLE16(b + kInCount); }
void SetNodeCount(std::uint8_t* b, std::int64_t n) { PutLE16(b + kInCount, std::uint16_t(n)); }
std::int64_t NodeL64(const std::uint8_t* b, int off) { return GetLEI64(b + off); }
void NodeS64(std::uint8_t* b, int off, std::int64_t v) { PutLE64(b + off, static_cast<std::uint64_t>(v)); }

}  // namespace

void TQIIndexTree::ComputeGeometry() {
  const auto& g = owner_->geo_;
  // Without a block size there is nothing to derive, and the members stay as they were.
  if (g.BlockSize == 0) return;
  n_ = g.InnerCount;
  half_ = n_ / 2;
  keySize_ = g.KeySize;
  entrySize_ = g.KeySize + kInnerEntryFixed;
  blockBytes_ = g.InnerBytes;
  fullBytes_ = g.InnerBytes + g.InnerPad;
  block_.assign(size_t(fullBytes_), 0);
  padding_.assign(size_t(g.InnerPad), 0);
  zero_.assign(size_t(fullBytes_), 0);
  scratch_.clear();
  // The kept images were cut to the former block size, so they cannot outlive a change of
  // geometry.
  kept_.clear();
  // References into the pool stay valid only while it never reallocates.
  scratch_.reserve(3 * kMaxDepth + 3);
}

// Each level of an insertion has three buffers: 3*depth for the block itself, the next for a
// neighbour or a new block, the third for the ancestor with the divider. Depth 2 thus uses slots
// 6, 7 and 8, and its parent slot 3. A buffer still holds what its last use left, so the caller
// fills it first.
TQIIndexTree::Buf& TQIIndexTree::Scratch(int slot) {
  if (slot >= 3 * kMaxDepth + 3) owner_->FailCorrupt("Tree.ReadBlock");
  if (slot >= int(scratch_.size())) scratch_.resize(size_t(slot) + 1);
  auto& b = scratch_[size_t(slot)];
  if (std::int64_t(b.size()) < fullBytes_) b.assign(size_t(fullBytes_), 0);
  return b;
}

// A free head that names the root itself is the mark of an empty index. Only the header in memory
// changes here; writing it is left to the caller.
void TQIIndexTree::SetRoot(std::int64_t position) {
  current_ = position;
  owner_->header_.Root = position;
  owner_->header_.InnerFree = position;
}

// The count stays 0, so entry 0 does not count as a separator although its leaf field names the
// first leaf. The zero in the leftmost field ends the chain of free inner blocks that an empty
// root carries there.
void TQIIndexTree::InitRoot(std::int64_t position, std::int64_t firstLeaf) {
  std::fill(block_.begin(), block_.end(), 0);
  auto* e = EntryPtr(block_.data(), 0);
  NodeS64(e, kIeLeaf, firstLeaf);
  current_ = position;
  WriteBlock(position, block_.data(), true);
}

// Gives the caller a copy it may change, even when the image comes from kept_. Position 0 leaves
// the buffer untouched.
void TQIIndexTree::ReadBlock(std::int64_t position, std::uint8_t* buf) {
  if (position == 0) return;
  const std::uint8_t* b = View(position, buf);
  if (b != buf) std::memcpy(buf, b, size_t(blockBytes_));
}

// Returns either the kept image or buf after reading into it; callers compare the pointer with buf
// to learn which. The result is for reading, and a kept image may be gone after the next View or
// failed write, so it is not held across them.
const std::uint8_t* TQIIndexTree::View(std::int64_t position, std::uint8_t* buf) {
  if (owner_->exclusive_) {
    auto it = kept_.find(position);
    if (it != kept_.end()) return it->second.data();
  }
  owner_->CheckBlockPos(position, blockBytes_, "Tree.ReadBlock");
  if (owner_->file_->ReadAt(position, buf, blockBytes_) != blockBytes_) owner_->Fail("Tree.ReadBlock", kMsgReadingData);
  // A count above n_ would place entries beyond the end of the block, so it is refused before
  // anything walks them.
  if (Count(buf) > n_) owner_->FailCorrupt("Tree.ReadBlock");
  if (owner_->exclusive_) {
    // When one more image would exceed the budget, all are dropped at once; they are copies of
    // what the file holds, so this costs only new reads.
    if (std::int64_t(kept_.size() + 1) * blockBytes_ > kKeptBytes) kept_.clear();
    kept_.emplace(position, Buf(buf, buf + blockBytes_));
  }
  return buf;
}

// Carries a write over into the kept image, if there is one. After a failed write the bytes in the
// file are unknown, and a range outside the block does not fit the image, so in both cases the
// image is dropped and the next View reads the file.
void TQIIndexTree::Wrote(std::int64_t position, std::int64_t offset, const void* bytes, std::int64_t count, bool ok) {
  auto it = kept_.find(position);
  if (it == kept_.end()) return;
  if (!ok || offset < 0 || offset + count > blockBytes_)
    kept_.erase(it);
  else
    std::memcpy(it->second.data() + offset, bytes, size_t(count));
}

void TQIIndexTree::WriteBlock(std::int64_t position, const std::uint8_t* buf, bool withPadding) {
  if (position == 0) return;
  auto& f = *owner_->file_;
  // The writer holds the header lock, so no other writer can hold this range;
  // the block lock is for readers of other processes that check it.
  bool ok = false;
  {
    TQIBlockLock lock(f, position, fullBytes_);
    try {
      ok = f.WriteAt(position, buf, blockBytes_) == blockBytes_;
    } catch (...) {
      // A write that throws may have changed part of the block, so the kept image must go before
      // the exception travels on.
      Wrote(position, 0, buf, blockBytes_, false);
      throw;
    }
    Wrote(position, 0, buf, blockBytes_, ok);
    // The padding lies behind the blockBytes_ that images cover, so it is written separately and
    // kept_ need not know of it. Callers ask for it when the block is new at its position.
    if (ok && withPadding && !padding_.empty())
      ok = f.WriteAt(position + blockBytes_, padding_.data(), std::int64_t(padding_.size())) ==
           std::int64_t(padding_.size());
  }
  if (!ok) owner_->Fail("Tree.WriteBlock", kMsgWritingData);
}

// Changes one neighbour link without reading the block. A position of 0 or less means the chain
// ends there, and nothing is written.
void TQIIndexTree::PatchLink(std::int64_t block, int offset, std::int64_t value) {
  if (block <= 0) return;
  auto& f = *owner_->file_;
  owner_->CheckBlockPos(block, blockBytes_, "Tree.WriteBlock");
  bool ok = false;
  {
    TQIBlockLock lock(f, block, fullBytes_);
    try {
      ok = f.WriteAt(block + offset, &value, 8) == 8;
    } catch (...) {
      Wrote(block, offset, &value, 8, false);
      throw;
    }
    Wrote(block, offset, &value, 8, ok);
  }
  if (!ok) owner_->Fail("Tree.WriteBlock", kMsgWritingData);
}

// Writes the parent position and the entry index as one piece of ten bytes. Entries of bottom
// blocks have child 0, which is skipped, so FixRefs can call this for them too.
void TQIIndexTree::SetChildParent(std::int64_t child, std::int64_t parent, std::int64_t index) {
  if (child <= 0) return;
  std::uint8_t ref[10];
  PutLE64(ref, static_cast<std::uint64_t>(parent));
  PutLE16(ref + 8, static_cast<std::uint16_t>(std::int16_t(index)));
  auto& f = *owner_->file_;
  owner_->CheckBlockPos(child, blockBytes_, "Tree.WriteBlock");
  bool ok = false;
  {
    TQIBlockLock lock(f, child, fullBytes_);
    try {
      ok = f.WriteAt(child + kInParent, ref, 10) == 10;
    } catch (...) {
      Wrote(child, kInParent, ref, 10, false);
      throw;
    }
    Wrote(child, kInParent, ref, 10, ok);
  }
  if (!ok) owner_->Fail("Tree.WriteBlock", kMsgWritingData);
}

// Points the leaves of entries From.. at their slots in this block and the
// child blocks of those entries (and the leftmost child when asked) at it.
void TQIIndexTree::FixRefs(std::int64_t pos, std::uint8_t* b, std::int64_t from, bool withLeftmost) {
  auto cnt = Count(b);
  // Each slot costs a write to its leaf and, above the bottom level, one to its child, so callers
  // pass the first slot that moved. The block itself is not changed.
  for (auto i = std::max<std::int64_t>(from, 0); i < cnt; ++i) {
    auto* e = EntryPtr(b, i);
    owner_->list_->SetParentRef(NodeL64(e, kIeLeaf), pos, std::int16_t(i));
    SetChildParent(NodeL64(e, kIeChild), pos, i);
  }
  // The leftmost child gets index 0, the same as the child of entry 0. The index alone cannot tell
  // them apart, which is why Underflow compares the parent's leftmost field first.
  if (withLeftmost && cnt > 0) SetChildParent(NodeL64(b, kInLeftmost), pos, 0);
}

// Negative when the given key sorts before entry i, positive when it sorts after it. The record
// numbers go into the comparison along with the keys.
int TQIIndexTree::CompareEntry(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* b, std::int64_t i) {
  auto* e = const_cast<TQIIndexTree*>(this)->EntryPtr(const_cast<std::uint8_t*>(b), i);
  return owner_->Compare(key, recNo, e + kIeKey, NodeL64(e, kIeRecNo));
}

// Finds the first entry equal to the key, or else the last one before it, which is -1 when there
// is none. With entries 10, 20, 30, 40 and key 25 it probes slot 1 (20), then slot 2 (30), and
// returns 1 with found false: the child of entry 1 is where 25 belongs.
std::int64_t TQIIndexTree::FirstEqual(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* b,
                                      bool& found) {
  std::int64_t lo = 0, hi = Count(b) - 1;
  while (lo <= hi) {
    std::int64_t d = lo + (hi - lo) / 3;
    int c = CompareEntry(key, recNo, b, d);
    if (c > 0) {
      lo = d + 1;
    } else if (c == 0 && (d == 0 || CompareEntry(key, recNo, b, d - 1) != 0)) {
      found = true;
      return d;
    } else {
      hi = d - 1;
    }
  }
  found = false;
  return hi;
}

// Gives the slot behind the entries that are not above the key, so a new equal entry lands after
// its equals. With 10, 20, 20, 30 and key 20 it returns 3. When the equal run reaches the last
// entry the slot is the count and found stays false; AddSeparator uses only the slot.
std::int64_t TQIIndexTree::AfterLastEqual(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* b,
                                          bool& found) {
  std::int64_t cnt = Count(b), lo = 0, hi = cnt - 1;
  while (lo <= hi) {
    std::int64_t d = lo + (hi - lo) / 3;
    int c = CompareEntry(key, recNo, b, d);
    if (c > 0) {
      lo = d + 1;
    } else if (c < 0) {
      hi = d - 1;
    } else if (d + 1 < cnt && CompareEntry(key, recNo, b, d + 1) != 0) {
      found = true;
      return d + 1;
    } else {
      lo = d + 1;
    }
  }
  found = false;
  return lo;
}

// Walks from the root to the bottom block for the owner's key and record number. When it ends,
// insertPath_ holds the ancestors of that block but not the block itself, so the path's count is
// its depth and 0 means the root.
void TQIIndexTree::DescendForInsert() {
  insertPath_.Clear();
  const auto* key = owner_->key_;
  auto rec = owner_->recNo_;
  std::int64_t pos = owner_->header_.Root;
  std::int64_t guard = owner_->MaxBlocks();
  // The block where the descent stops is left in block_ (current_): the
  // insert works on it.
  auto stop = [&](const std::uint8_t* b) {
    if (b != block_.data()) std::memcpy(block_.data(), b, size_t(blockBytes_));
    current_ = pos;
  };
  for (;;) {
    // A damaged file can hold child links that form a circle; the budget of blocks and the depth
    // limit end such a walk.
    if (--guard < 0 || insertPath_.Count() >= kMaxDepth) owner_->FailCorrupt("Tree.ReadBlock");
    const std::uint8_t* b = View(pos, block_.data());
    auto cnt = Count(b);
    if (cnt == 0) return stop(b);
    std::int64_t child;
    // The test is strict, so a key equal to the last entry goes on to that entry's child and is
    // added behind its equal.
    if (CompareEntry(key, rec, b, cnt - 1) < 0) {
      if (CompareEntry(key, rec, b, 0) < 0) {
        insertPath_.Push(0, TQITreeBranch::kLeftmost, pos);
        child = NodeL64(b, kInLeftmost);
      } else {
        bool found;
        auto i = FirstEqual(key, rec, b, found);
        insertPath_.Push(std::int16_t(i), TQITreeBranch::kInside, pos);
        child = NodeL64(EntryPtr(const_cast<std::uint8_t*>(b), i), kIeChild);
      }
    } else {
      insertPath_.Push(std::int16_t(cnt - 1), TQITreeBranch::kLast, pos);
      child = NodeL64(EntryPtr(const_cast<std::uint8_t*>(b), cnt - 1), kIeChild);
    }
    if (child == 0) {
      // The step just pushed belongs to the bottom block, which is the one to be changed and not
      // an ancestor.
      insertPath_.Pop();
      return stop(b);
    }
    pos = child;
  }
}

// Keeps in best the leaf of the last separator passed that is not above the key. With 40 and 80 in
// the root and 50 and 60 below 40, key 55 first notes the leaf of 40, then that of 50, and returns
// the latter.
std::int64_t TQIIndexTree::LocateLeaf() {
  locatePath_.Clear();
  const auto* key = owner_->key_;
  auto rec = owner_->recNo_;
  std::int64_t pos = owner_->header_.Root;
  std::int64_t best = -1;
  std::int64_t guard = owner_->MaxBlocks();
  const std::uint8_t* b = nullptr;
  for (;;) {
    if (--guard < 0) owner_->FailCorrupt("Tree.ReadBlock");
    b = View(pos, block_.data());
    // block_ holds the block only when it was read into it.
    current_ = b == block_.data() ? pos : 0;
    auto cnt = Count(b);
    // An empty root has no separators to choose by, and the first leaf is the answer.
    if (cnt == 0) return owner_->header_.FirstLeaf;
    auto* e = const_cast<std::uint8_t*>(b);
    std::int64_t child;
    if (CompareEntry(key, rec, b, cnt - 1) <= 0) {
      if (CompareEntry(key, rec, b, 0) < 0) {
        locatePath_.Push(0, TQITreeBranch::kLeftmost, pos);
        child = NodeL64(b, kInLeftmost);
      } else {
        bool found;
        auto i = FirstEqual(key, rec, b, found);
        if (i < 0) i = 0;
        locatePath_.Push(std::int16_t(i), TQITreeBranch::kInside, pos);
        // Separators below this entry sort after it, so a match deeper down is nearer to the key
        // and replaces this leaf. A step to a leftmost child leaves best alone.
        best = NodeL64(EntryPtr(e, i), kIeLeaf);
        child = NodeL64(EntryPtr(e, i), kIeChild);
      }
    } else {
      locatePath_.Push(std::int16_t(cnt - 1), TQITreeBranch::kLast, pos);
      best = NodeL64(EntryPtr(e, cnt - 1), kIeLeaf);
      child = NodeL64(EntryPtr(e, cnt - 1), kIeChild);
    }
    if (child == 0) break;
    pos = child;
  }
  // No separator at or before the key: the key sorts before every item, so
  // its leaf is the first one, named by the leftmost bottom block's entry 0.
  if (best < 0) best = NodeL64(EntryPtr(const_cast<std::uint8_t*>(b), 0), kIeLeaf);
  return best;
}

// Takes a block from the chain of free blocks, linked through their leftmost fields, or extends
// the file. A block from the chain still has its old bytes, so the caller writes all of it. An
// empty index has its root as head of the chain; InsertAt undoes that before any split can come
// here.
std::int64_t TQIIndexTree::Allocate() {
  std::int64_t head = owner_->header_.InnerFree;
  if (head == 0) {
    // Claim the space at the end at once, so that a second allocation before
    // this block is written cannot hand out the same position.
    std::int64_t pos = owner_->file_->Size();
    auto& f = *owner_->file_;
    // No block was kept there: the file never reached it since the last
    // emptying, which forgets them all. A stray one goes all the same.
    kept_.erase(pos);
    if (f.WriteAt(pos, zero_.data(), fullBytes_) != fullBytes_) owner_->Fail("Tree.WriteBlock", kMsgWritingData);
    return pos;
  }
  std::uint8_t link[8];
  owner_->CheckBlockPos(head, blockBytes_, "Tree.ReadBlock");
  if (owner_->file_->ReadAt(head + kInLeftmost, link, 8) != 8) owner_->Fail("Tree.ReadBlock", kMsgReadingData);
  owner_->header_.InnerFree = GetLEI64(link);
  owner_->WriteHeader();
  return head;
}

// Puts the block at the head of the free chain and overwrites b, so links still needed must be
// read from it beforehand. The block is written before the header, so that the header in the file
// does not name a block whose chain link is not yet there.
void TQIIndexTree::FreeBlock(std::int64_t position, std::uint8_t* b) {
  SetNodeCount(b, 0);
  NodeS64(b, kInLeftmost, owner_->header_.InnerFree);
  NodeS64(b, kInLeft, 0);
  NodeS64(b, kInRight, 0);
  NodeS64(b, kInParent, 0);
  PutLE16(b + kInParentIndex, static_cast<std::uint16_t>(0));
  WriteBlock(position, b, false);
  owner_->header_.InnerFree = position;
  owner_->WriteHeader();
}

void TQIIndexTree::SetEntry(std::uint8_t* b, std::int64_t i, const Entry& e) {
  auto* p = EntryPtr(b, i);
  NodeS64(p, kIeChild, e.Child);
  NodeS64(p, kIeLeaf, e.Leaf);
  NodeS64(p, kIeRecNo, e.RecNo);
  // The key may already lie in its place or overlap the slot.
  if (e.Key != p + kIeKey) std::memmove(p + kIeKey, e.Key, size_t(keySize_));
}

// The caller makes sure that fewer than n_ entries are in the block; nothing here checks for room.
// With at equal to the count nothing moves and the entry is appended.
void TQIIndexTree::InsertEntry(std::uint8_t* b, std::int64_t at, const Entry& e) {
  auto cnt = Count(b);
  // The entry's key may live in this very buffer (a slot about to move), so
  // copy it aside first.
  keyTmp_.assign(e.Key, e.Key + keySize_);
  Entry c = e;
  c.Key = keyTmp_.data();
  std::memmove(EntryPtr(b, at + 1), EntryPtr(b, at), size_t((cnt - at) * entrySize_));
  SetEntry(b, at, c);
  SetNodeCount(b, cnt + 1);
}

// The entry's child reference disappears with it, so the caller must have placed that child
// elsewhere or have no more use for it.
void TQIIndexTree::RemoveEntry(std::uint8_t* b, std::int64_t at) {
  auto cnt = Count(b);
  std::memmove(EntryPtr(b, at), EntryPtr(b, at + 1), size_t((cnt - at - 1) * entrySize_));
  SetNodeCount(b, cnt - 1);
}

// Copies leaf, record number and key of a separator; the destination slot
// keeps its child.
void TQIIndexTree::CopySeparator(std::uint8_t* dst, const std::uint8_t* src) {
  // Taking all bytes from the leaf field onwards leaves out the child, which belongs to the slot's
  // place in the tree and not to the separator.
  std::memmove(dst + kIeLeaf, src + kIeLeaf, size_t(entrySize_ - kIeLeaf));
}

// The key itself is taken from the owner's key_, which must hold the leaf's first key when this is
// called. New separators enter at the bottom, hence child 0.
void TQIIndexTree::AddSeparator(std::int64_t recNo, std::int64_t leafPos) {
  owner_->recNo_ = recNo;
  DescendForInsert();
  bool found;
  auto at = AfterLastEqual(owner_->key_, recNo, block_.data(), found);
  Entry e{0, leafPos, recNo, owner_->key_};
  // Work on a copy: the block buffer is reused by the reads below.
  auto& b = Scratch(3 * insertPath_.Count());
  std::memcpy(b.data(), block_.data(), size_t(blockBytes_));
  InsertAt(current_, b.data(), at, e, insertPath_.Count());
}

// Puts entry E at slot At of the block at Pos, whose ancestors are the first
// Depth steps of the insert path.
void TQIIndexTree::InsertAt(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth) {
  auto cnt = Count(b);
  // A full block first tries to pass an entry to a neighbour, as the balance mode allows, and is
  // split if that fails. A split calls this again for the parent with depth one less.
  if (cnt < n_) {
    if (cnt == 0 && pos == owner_->header_.Root) {
      // The first separator of an empty index: the root gives back the free
      // inner head it kept.
      owner_->header_.InnerFree = NodeL64(b, kInLeftmost);
      owner_->WriteHeader();
      // The field held a link of the free chain; left in place, a descent would take it for a
      // child.
      NodeS64(b, kInLeftmost, 0);
    }
    InsertEntry(b, at, e);
    WriteBlock(pos, b, false);
    // Entries from this slot on have moved up by one, so their leaves and children need the new
    // index.
    FixRefs(pos, b, at, false);
    return;
  }
  if (depth > 0) {
    auto mode = owner_->header_.Balance;
    if ((mode == qbmRight || mode == qbmRightLeft) && ShiftToRight(pos, b, at, e, depth)) return;
    if ((mode == qbmLeft || mode == qbmRightLeft) && ShiftToLeft(pos, b, at, e, depth)) return;
  }
  SplitBlock(pos, b, at, e, depth);
}

// Makes room by turning one entry through the divider. With n_ 4, block 10 20 30 40, divider 50
// and neighbour 60 70, adding 25 gives 10 20 25 30, divider 40 and 50 60 70. It returns false
// before anything is written when there is no neighbour with room.
bool TQIIndexTree::ShiftToRight(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth) {
  std::int64_t right = NodeL64(b, kInRight);
  if (right <= 0) return false;
  // The divider is the separator between this block and its right neighbour:
  // in the nearest ancestor the descent did not leave through its last entry.
  int j = depth - 1;
  while (j >= 0 && insertPath_.At(j).Kind == TQITreeBranch::kLast) --j;
  if (j < 0) return false;
  const auto& step = insertPath_.At(j);
  // The child of entry i lies between entries i and i + 1, so the divider to its right is i + 1;
  // to the right of the leftmost child it is entry 0.
  std::int64_t di = step.Kind == TQITreeBranch::kLeftmost ? 0 : step.Index + 1;
  auto& r = Scratch(3 * depth + 1);
  ReadBlock(right, r.data());
  if (Count(r.data()) >= n_) return false;
  auto& a = Scratch(3 * depth + 2);
  ReadBlock(step.Position, a.data());
  if (di >= Count(a.data())) owner_->FailCorrupt("Tree.ReadBlock");
  auto* d = EntryPtr(a.data(), di);
  // The divider comes down to the front of the neighbour, over the
  // neighbour's old leftmost child.
  Entry down{NodeL64(r.data(), kInLeftmost), NodeL64(d, kIeLeaf), NodeL64(d, kIeRecNo), d + kIeKey};
  // This has to come before the divider's slot is overwritten below, because the key is still read
  // from there.
  InsertEntry(r.data(), 0, down);
  // An entry behind all others becomes the divider itself, and its child goes to the front of the
  // neighbour. In the example above, 45 would replace 50 as divider, and this block needs no
  // write.
  bool placed = at == Count(b);
  if (placed) {
    NodeS64(d, kIeLeaf, e.Leaf);
    NodeS64(d, kIeRecNo, e.RecNo);
    std::memmove(d + kIeKey, e.Key, size_t(keySize_));
    NodeS64(r.data(), kInLeftmost, e.Child);
  } else {
    auto* last = EntryPtr(b, Count(b) - 1);
    CopySeparator(d, last);
    NodeS64(r.data(), kInLeftmost, NodeL64(last, kIeChild));
    SetNodeCount(b, Count(b) - 1);
    InsertEntry(b, at, e);
    WriteBlock(pos, b, false);
  }
  WriteBlock(right, r.data(), false);
  WriteBlock(step.Position, a.data(), false);
  // All of the neighbour's entries moved up and its leftmost child is new, so every reference to
  // it is renewed.
  FixRefs(right, r.data(), 0, true);
  FixRefs(step.Position, a.data(), di, false);
  if (!placed) FixRefs(pos, b, at, false);
  return true;
}

// The mirror of ShiftToRight: the divider is the entry through which the nearest ancestor was left
// other than by its leftmost child. With left 10 20, divider 30 and block 40 50 60 70, adding 55
// gives 10 20 30, divider 40 and 50 55 60 70.
bool TQIIndexTree::ShiftToLeft(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth) {
  std::int64_t left = NodeL64(b, kInLeft);
  if (left <= 0) return false;
  int j = depth - 1;
  while (j >= 0 && insertPath_.At(j).Kind == TQITreeBranch::kLeftmost) --j;
  if (j < 0) return false;
  const auto& step = insertPath_.At(j);
  std::int64_t di = step.Index;
  auto& l = Scratch(3 * depth + 1);
  ReadBlock(left, l.data());
  auto lcnt = Count(l.data());
  if (lcnt >= n_) return false;
  auto& a = Scratch(3 * depth + 2);
  ReadBlock(step.Position, a.data());
  if (di >= Count(a.data())) owner_->FailCorrupt("Tree.ReadBlock");
  auto* d = EntryPtr(a.data(), di);
  // The divider goes down to the end of the left neighbour over this block's
  // leftmost child.
  Entry down{NodeL64(b, kInLeftmost), NodeL64(d, kIeLeaf), NodeL64(d, kIeRecNo), d + kIeKey};
  InsertEntry(l.data(), lcnt, down);
  // An entry before all others becomes the divider. Its child holds what lies between it and entry
  // 0, so that child is the block's new leftmost one.
  if (at == 0) {
    NodeS64(d, kIeLeaf, e.Leaf);
    NodeS64(d, kIeRecNo, e.RecNo);
    std::memmove(d + kIeKey, e.Key, size_t(keySize_));
    NodeS64(b, kInLeftmost, e.Child);
  } else {
    auto* first = EntryPtr(b, 0);
    CopySeparator(d, first);
    NodeS64(b, kInLeftmost, NodeL64(first, kIeChild));
    RemoveEntry(b, 0);
    // The slot was counted with entry 0 still present; after its removal it is one lower.
    InsertEntry(b, at - 1, e);
  }
  WriteBlock(left, l.data(), false);
  WriteBlock(step.Position, a.data(), false);
  WriteBlock(pos, b, false);
  FixRefs(left, l.data(), lcnt, false);
  FixRefs(step.Position, a.data(), di, false);
  FixRefs(pos, b, 0, true);
  return true;
}

// With n_ 5, half_ is 2: entries 0 and 1 stay, entry 2 goes up and entries 3 and 4 start the new
// block. An incoming entry for slot 2 is appended to the old block, one for slot 3 becomes entry 0
// of the new one.
void TQIIndexTree::SplitBlock(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth) {
  std::int64_t nb = Allocate();
  auto& n = Scratch(3 * depth + 1);
  std::fill(n.begin(), n.begin() + blockBytes_, 0);
  // The middle entry goes up; the entries after it start the new block.
  auto* mid = EntryPtr(b, half_);
  // The middle entry is copied because its slot lies behind the shortened block and an insertion
  // there overwrites it. The copy also has to outlast the recursion below, which reads the key
  // from it.
  std::vector<std::uint8_t> midCopy(mid, mid + entrySize_);
  std::int64_t moved = n_ - half_ - 1;
  std::memcpy(EntryPtr(n.data(), 0), EntryPtr(b, half_ + 1), size_t(moved * entrySize_));
  SetNodeCount(n.data(), moved);
  // What lay between the middle entry and its successor is now the part before the new block's
  // first entry.
  NodeS64(n.data(), kInLeftmost, NodeL64(midCopy.data(), kIeChild));
  NodeS64(n.data(), kInLeft, pos);
  std::int64_t oldRight = NodeL64(b, kInRight);
  NodeS64(n.data(), kInRight, oldRight);
  NodeS64(n.data(), kInParent, NodeL64(b, kInParent));
  PutLE16(n.data() + kInParentIndex, static_cast<std::uint16_t>(0));
  SetNodeCount(b, half_);
  NodeS64(b, kInRight, nb);
  // The incoming entry goes to whichever half its slot lies in.
  bool toOld = at <= half_;
  if (toOld)
    InsertEntry(b, at, e);
  else
    InsertEntry(n.data(), at - half_ - 1, e);
  WriteBlock(nb, n.data(), true);
  // The old right neighbour must point back at the new block, or the chain of this level would
  // skip it from the right.
  if (oldRight > 0) PatchLink(oldRight, kInLeft, nb);
  Entry up{nb, NodeL64(midCopy.data(), kIeLeaf), NodeL64(midCopy.data(), kIeRecNo), midCopy.data() + kIeKey};
  if (depth == 0) {
    // The root split: a new root over the two halves.
    std::int64_t nr = Allocate();
    std::vector<std::uint8_t> root(static_cast<size_t>(fullBytes_), 0);
    SetNodeCount(root.data(), 0);
    NodeS64(root.data(), kInLeftmost, pos);
    InsertEntry(root.data(), 0, up);
    WriteBlock(nr, root.data(), true);
    NodeS64(b, kInParent, nr);
    PutLE16(b + kInParentIndex, static_cast<std::uint16_t>(0));
    WriteBlock(pos, b, false);
    // The header turns to the new root after both halves and the new root are written.
    owner_->header_.Root = nr;
    owner_->WriteHeader();
    FixRefs(nb, n.data(), 0, true);
    if (toOld) FixRefs(pos, b, at, false);
    FixRefs(nr, root.data(), 0, true);
    return;
  }
  WriteBlock(pos, b, false);
  FixRefs(nb, n.data(), 0, true);
  if (toOld) FixRefs(pos, b, at, false);
  const auto& step = insertPath_.At(depth - 1);
  auto& p = Scratch(3 * (depth - 1));
  ReadBlock(step.Position, p.data());
  // The new block sorts directly behind the one that was split, so its separator goes right after
  // the entry the descent followed, or to slot 0 after a leftmost step.
  std::int64_t slot = step.Kind == TQITreeBranch::kLeftmost ? 0 : step.Index + 1;
  InsertAt(step.Position, p.data(), slot, up, depth - 1);
}

// Replaces record number and key in place, for a leaf whose first item changed; a null key means
// the owner's key_. Order is not checked: the new values must still sort between the neighbouring
// separators.
void TQIIndexTree::UpdateSeparator(std::int16_t index, const std::uint8_t* key, std::int64_t recNo,
                                   std::int64_t blockPos) {
  if (blockPos <= 0 || index < 0) return;
  const std::uint8_t* b = View(blockPos, block_.data());
  current_ = b == block_.data() ? blockPos : 0;
  if (index >= Count(b)) owner_->FailCorrupt("Tree.ReadBlock");
  // Only the entry's record number and key change: those bytes are
  // written, the block around them stays as the file holds it.
  auto& bytes = keyTmp_;
  bytes.resize(size_t(8 + keySize_));
  NodeS64(bytes.data(), 0, recNo);
  std::memmove(bytes.data() + 8, key ? key : owner_->key_, size_t(keySize_));
  // The view may be a kept image, so block_ serves here just to work out the offset, which is the
  // same in any image.
  const std::int64_t offset = EntryPtr(block_.data(), index) + kIeRecNo - block_.data();
  auto& f = *owner_->file_;
  bool ok = false;
  {
    TQIBlockLock lock(f, blockPos, fullBytes_);
    try {
      ok = f.WriteAt(blockPos + offset, bytes.data(), std::int64_t(bytes.size())) == std::int64_t(bytes.size());
    } catch (...) {
      Wrote(blockPos, offset, bytes.data(), std::int64_t(bytes.size()), false);
      throw;
    }
    Wrote(blockPos, offset, bytes.data(), std::int64_t(bytes.size()), ok);
  }
  if (!ok) owner_->Fail("Tree.WriteBlock", kMsgWritingData);
  // When block_ holds this block, it has to follow the write, since current_ promises its image.
  if (current_ == blockPos) std::memcpy(block_.data() + offset, bytes.data(), bytes.size());
}

// Removes one separator and repairs the tree above it. It returns false without touching anything
// for a position or index that names no entry. The copy in block_ is used only if current_ names
// this block and the caller does not ask for a fresh read.
bool TQIIndexTree::DeleteSeparator(std::int16_t index, bool readFirst, std::int64_t blockPos) {
  if (blockPos <= 0 || index < 0) return false;
  std::vector<std::uint8_t> x(static_cast<size_t>(fullBytes_));
  if (readFirst || blockPos != current_)
    ReadBlock(blockPos, x.data());
  else
    std::memcpy(x.data(), block_.data(), size_t(blockBytes_));
  auto cnt = Count(x.data());
  if (index >= cnt) owner_->FailCorrupt("Tree.ReadBlock");
  auto* e = EntryPtr(x.data(), index);
  // The subtree to the left of the entry hangs on the entry before it, or on the leftmost field
  // for entry 0.
  std::int64_t child = index == 0 ? NodeL64(x.data(), kInLeftmost) : NodeL64(EntryPtr(x.data(), index - 1), kIeChild);
  if (NodeL64(e, kIeChild) != 0) {
    // An entry with children is replaced by its predecessor, the last
    // separator of the bottom block at the right edge of its left subtree.
    std::vector<std::uint8_t> bt(static_cast<size_t>(fullBytes_));
    std::int64_t bp = child;
    std::int64_t guard = owner_->MaxBlocks();
    for (;;) {
      if (--guard < 0 || bp <= 0) owner_->FailCorrupt("Tree.ReadBlock");
      ReadBlock(bp, bt.data());
      auto bc = Count(bt.data());
      if (bc == 0) owner_->FailCorrupt("Tree.ReadBlock");
      std::int64_t next = NodeL64(EntryPtr(bt.data(), bc - 1), kIeChild);
      if (next == 0) break;
      bp = next;
    }
    auto bc = Count(bt.data());
    auto* pred = EntryPtr(bt.data(), bc - 1);
    CopySeparator(e, pred);
    // Written before the bottom block is handled, because Underflow reads the parent from the file
    // and that may be this very block. For example, with 40 and 80 here and 50 60 70 between them,
    // deleting 80 puts 70 in its place and leaves 50 60 below.
    WriteBlock(blockPos, x.data(), false);
    owner_->list_->SetParentRef(NodeL64(e, kIeLeaf), blockPos, index);
    SetNodeCount(bt.data(), bc - 1);
    // Taking away the last entry moves no others, so a block that keeps one needs only the write
    // and no FixRefs.
    if (bc >= 2) {
      WriteBlock(bp, bt.data(), false);
    } else {
      NodeS64(bt.data(), kInLeftmost, 0);
      Underflow(bp, bt.data(), false, 0);
    }
    return true;
  }
  if (cnt >= 2) {
    RemoveEntry(x.data(), index);
    WriteBlock(blockPos, x.data(), false);
    FixRefs(blockPos, x.data(), index, false);
    return true;
  }
  SetNodeCount(x.data(), 0);
  if (blockPos == owner_->header_.Root) {
    // The last separator left: the root keeps the free inner head and the
    // header's free head names the root, the marks of an empty index.
    NodeS64(x.data(), kInLeftmost, owner_->header_.InnerFree);
    WriteBlock(blockPos, x.data(), false);
    owner_->header_.InnerFree = blockPos;
    owner_->WriteHeader();
    return true;
  }
  // A bottom block has no child left over, and Underflow must find 0 as the remaining one.
  NodeS64(x.data(), kInLeftmost, 0);
  Underflow(blockPos, x.data(), false, 0);
  return true;
}

// A block left without entries (its one remaining child in its leftmost
// field) borrows from or merges with a neighbour under the same parent.
void TQIIndexTree::Underflow(std::int64_t pos, std::uint8_t* b, bool rightFirst, int guard) {
  // Each merge can empty the parent and go one level up; more than 64 levels is taken as damage.
  if (guard > 64) owner_->FailCorrupt("Tree.ReadBlock");
  std::int64_t rest = NodeL64(b, kInLeftmost);
  if (pos == owner_->header_.Root) {
    // This is where the tree loses a level. The remaining child gets parent 0 before the old root
    // is put on the free chain.
    if (rest != 0) {
      // The root lost its last divider: its only child becomes the root.
      owner_->header_.Root = rest;
      SetChildParent(rest, 0, 0);
      FreeBlock(pos, b);  // writes the header with the new root
    } else {
      NodeS64(b, kInLeftmost, owner_->header_.InnerFree);
      WriteBlock(pos, b, false);
      owner_->header_.InnerFree = pos;
      owner_->WriteHeader();
    }
    return;
  }
  std::int64_t parent = NodeL64(b, kInParent);
  std::vector<std::uint8_t> p(static_cast<size_t>(fullBytes_)), s(static_cast<size_t>(fullBytes_));
  ReadBlock(parent, p.data());
  auto pc = Count(p.data());
  std::int64_t xs;  // the parent's entry whose child this block is; -1 = leftmost
  if (NodeL64(p.data(), kInLeftmost) == pos) {
    xs = -1;
  } else {
    // The stored index is believed only if that entry really leads here; otherwise the parent's
    // entries are searched, and a parent that does not know the block at all is damage.
    xs = GetLEI16(b + kInParentIndex);
    if (xs < 0 || xs >= pc || NodeL64(EntryPtr(p.data(), xs), kIeChild) != pos) {
      xs = -2;
      for (std::int64_t i = 0; i < pc; ++i)
        if (NodeL64(EntryPtr(p.data(), i), kIeChild) == pos) xs = i;
      if (xs == -2) owner_->FailCorrupt("Tree.ReadBlock");
    }
  }
  // With leftmost child A and entry children B and C, block B has xs 0, left neighbour A and right
  // neighbour C; block A has xs -1 and only B on its right.
  std::int64_t leftSib = xs >= 0 ? (xs == 0 ? NodeL64(p.data(), kInLeftmost) : NodeL64(EntryPtr(p.data(), xs - 1), kIeChild)) : 0;
  std::int64_t rightSib = xs + 1 < pc ? NodeL64(EntryPtr(p.data(), xs + 1), kIeChild) : 0;
  for (int pass = 0; pass < 2; ++pass) {
    // Both sides get a turn, and rightFirst merely chooses which comes first.
    bool goRight = (pass == 0) == rightFirst;
    if (!goRight && leftSib > 0) {
      ReadBlock(leftSib, s.data());
      auto lc = Count(s.data());
      auto* d = EntryPtr(p.data(), xs);
      // Only a full neighbour lends, since it has no room for the divider a merge brings down.
      // With n_ 4, left 10 20 30 40 and divider 50, this block gets 50, the divider becomes 40 and
      // 10 20 30 remain.
      if (lc >= n_) {
        // The full left neighbour lends its last entry through the parent.
        auto* last = EntryPtr(s.data(), lc - 1);
        std::int64_t lastChild = NodeL64(last, kIeChild);
        Entry down{rest, NodeL64(d, kIeLeaf), NodeL64(d, kIeRecNo), d + kIeKey};
        SetNodeCount(b, 0);
        InsertEntry(b, 0, down);
        NodeS64(b, kInLeftmost, lastChild);
        CopySeparator(d, last);
        SetNodeCount(s.data(), lc - 1);
        WriteBlock(leftSib, s.data(), false);
        WriteBlock(pos, b, false);
        WriteBlock(parent, p.data(), false);
        FixRefs(pos, b, 0, true);
        FixRefs(parent, p.data(), xs, false);
        return;
      }
      Entry down{rest, NodeL64(d, kIeLeaf), NodeL64(d, kIeRecNo), d + kIeKey};
      // The merge needs one free slot: the divider goes to the end of the left neighbour and takes
      // this block's remaining child with it.
      InsertEntry(s.data(), lc, down);
      std::int64_t right = NodeL64(b, kInRight);
      NodeS64(s.data(), kInRight, right);
      // The removed entry is the one whose child is the block about to be freed, so no other
      // reference in the parent needs changing.
      RemoveEntry(p.data(), xs);
      WriteBlock(leftSib, s.data(), false);
      WriteBlock(parent, p.data(), false);
      if (right > 0) PatchLink(right, kInLeft, leftSib);
      FreeBlock(pos, b);
      FixRefs(leftSib, s.data(), lc, false);
      FixRefs(parent, p.data(), xs, false);
      // The parent's last divider is gone and its one child is in its leftmost field, which is
      // just the state this method expects.
      if (Count(p.data()) == 0) Underflow(parent, p.data(), false, guard + 1);
      return;
    }
    if (goRight && rightSib > 0) {
      ReadBlock(rightSib, s.data());
      auto rc = Count(s.data());
      auto* d = EntryPtr(p.data(), xs + 1);
      if (rc >= n_) {
        // The full right neighbour lends its first entry through the parent.
        auto* first = EntryPtr(s.data(), 0);
        Entry down{NodeL64(s.data(), kInLeftmost), NodeL64(d, kIeLeaf), NodeL64(d, kIeRecNo), d + kIeKey};
        SetNodeCount(b, 0);
        NodeS64(b, kInLeftmost, rest);
        InsertEntry(b, 0, down);
        CopySeparator(d, first);
        // Read before the removal below, which moves the next entry over this slot.
        NodeS64(s.data(), kInLeftmost, NodeL64(first, kIeChild));
        RemoveEntry(s.data(), 0);
        WriteBlock(rightSib, s.data(), false);
        WriteBlock(pos, b, false);
        WriteBlock(parent, p.data(), false);
        FixRefs(pos, b, 0, true);
        FixRefs(rightSib, s.data(), 0, true);
        FixRefs(parent, p.data(), xs + 1, false);
        return;
      }
      Entry down{NodeL64(s.data(), kInLeftmost), NodeL64(d, kIeLeaf), NodeL64(d, kIeRecNo), d + kIeKey};
      InsertEntry(s.data(), 0, down);
      // The remaining child sorts before the divider that came down, so it becomes the neighbour's
      // leftmost one, while the old leftmost went along as the divider's child.
      NodeS64(s.data(), kInLeftmost, rest);
      std::int64_t left = NodeL64(b, kInLeft);
      NodeS64(s.data(), kInLeft, left);
      RemoveEntry(p.data(), xs + 1);
      // The removed divider carried the reference to the right neighbour, so the slot that led to
      // the emptied block takes it over. With leftmost A, 30 leading to B and 60 to C, emptying B
      // moves 60 down into C and leaves 30 leading to C.
      if (xs < 0)
        NodeS64(p.data(), kInLeftmost, rightSib);
      else
        NodeS64(EntryPtr(p.data(), xs), kIeChild, rightSib);
      WriteBlock(rightSib, s.data(), false);
      WriteBlock(parent, p.data(), false);
      if (left > 0) PatchLink(left, kInRight, rightSib);
      FreeBlock(pos, b);
      FixRefs(rightSib, s.data(), 0, true);
      // Starts at the slot whose child was replaced; the leftmost child is included for the case
      // where that was the one.
      FixRefs(parent, p.data(), std::max<std::int64_t>(xs, 0), true);
      if (Count(p.data()) == 0) Underflow(parent, p.data(), true, guard + 1);
      return;
    }
  }
  // No neighbour under the same parent: the block stays empty.
  WriteBlock(pos, b, false);
}

}  // namespace qx
