#include "tables/storage/index_list.h"

#include <algorithm>
#include <cstring>

#include "tables/storage/index_file.h"
#include "tables/storage/storage_messages.h"

namespace qx {

using namespace qi;

namespace {

// Asks for the cache lines of [p, p + bytes) without waiting for them.
void Prefetch(const std::uint8_t* p, std::int64_t bytes) {
  constexpr std::int64_t kLine = 64;
  const auto first = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(kLine - 1);
  for (auto line = first; line < reinterpret_cast<std::uintptr_t>(p + bytes); line += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

std::int64_t L64(const std::uint8_t* b, int off) { return GetLEI64(b + off); }
void S64(std::uint8_t* b, int off, std::int64_t v) { PutLE64(b + off, static_cast<std::uint64_t>(v)); }
void SetCount(std::uint8_t* b, std::int64_t n) { PutLE16(b + kLfCount, std::uint16_t(n)); }

}  // namespace

void TQIIndexList::ComputeGeometry() {
  const auto& g = owner_->geo_;
  if (g.BlockSize == 0) return;
  m_ = g.LeafCount;
  keySize_ = g.KeySize;
  entrySize_ = g.KeySize + kLeafEntryFixed;
  blockBytes_ = g.LeafBytes;
  fullBytes_ = g.LeafBytes + g.LeafPad;
  block_.assign(size_t(fullBytes_), 0);
  aux_.assign(size_t(fullBytes_), 0);
  writeBuf_.assign(size_t(blockBytes_), 0);
  padding_.assign(size_t(g.LeafPad), 0);
  loaded_ = 0;
  stale_ = false;
  ForgetBlocks();
  SetNoCurrent();
}

void TQIIndexList::SetFirstLeaf(std::int64_t position) {
  ForgetBlocks();
  loaded_ = position;
  stale_ = false;
  owner_->header_.FirstLeaf = position;
  owner_->header_.LastLeaf = position;
  owner_->header_.LeafFree = position;
}

void TQIIndexList::InitFirstLeaf(std::int64_t position, std::int64_t parent) {
  ForgetBlocks();
  std::fill(block_.begin(), block_.end(), 0);
  S64(block_.data(), kLfTree, parent);
  loaded_ = position;
  stale_ = false;
  SetNoCurrent();
  WriteBlock(position, block_.data(), true);
}

void TQIIndexList::ResetWalk() {
  hops_ = 0;
  hopLimit_ = 0;
}

// A walk may visit every leaf a few times (a skip that runs to one end and
// back, a count); far more hops than the file has blocks means a cycle. The
// limit comes from the file size, asked only once a walk gets that far.
void TQIIndexList::Hop() {
  if (++hops_ <= hopLimit_) return;
  hopLimit_ = 4 * owner_->MaxBlocks() + 16;
  if (hops_ > hopLimit_) owner_->FailCorrupt("List.ReadBlock");
}

void TQIIndexList::ReadBlock(std::int64_t position, std::uint8_t* buf) const {
  if (position == 0) return;
  owner_->CheckBlockPos(position, blockBytes_, "List.ReadBlock");
  if (owner_->file_->ReadAt(position, buf, blockBytes_) != blockBytes_) owner_->Fail("List.ReadBlock", kMsgReadingData);
  auto cnt = Count(buf);
  if (cnt > m_) owner_->FailCorrupt("List.ReadBlock");
  if (owner_->HasCoding())
    for (std::int64_t i = 0; i < cnt; ++i) owner_->CodeKey(Item(buf, i) + kLiKey, kCodeKeysDecode);
}

void TQIIndexList::WriteBlock(std::int64_t position, const std::uint8_t* buf, bool withPadding) {
  if (position == 0) return;
  // A block held is written from its own buffer only; any other write of
  // it leaves the held image behind.
  if (position == fresh_ && buf != block_.data()) fresh_ = 0;
  if (position == auxHeld_ && buf != aux_.data()) auxHeld_ = 0;
  const std::uint8_t* out = buf;
  if (owner_->HasCoding()) {
    // Encode a copy so that the block in memory keeps plain keys.
    std::memcpy(writeBuf_.data(), buf, size_t(blockBytes_));
    auto cnt = Count(buf);
    for (std::int64_t i = 0; i < cnt; ++i) owner_->CodeKey(Item(writeBuf_.data(), i) + kLiKey, kCodeKeysEncode);
    out = writeBuf_.data();
  }
  auto& f = *owner_->file_;
  bool ok = false;
  try {
    TQIBlockLock lock(f, position, fullBytes_);
    ok = f.WriteAt(position, out, blockBytes_) == blockBytes_;
    if (ok && withPadding && !padding_.empty())
      ok = f.WriteAt(position + blockBytes_, padding_.data(), std::int64_t(padding_.size())) ==
           std::int64_t(padding_.size());
  } catch (...) {
    ForgetBlocks();
    throw;
  }
  if (!ok) owner_->Fail("List.WriteBlock", kMsgWritingData);
}

void TQIIndexList::WriteItems(std::int64_t position, const std::uint8_t* b, std::int64_t from, std::int64_t to) {
  const std::uint8_t* items = Item(b, from);
  const std::int64_t bytes = (to - from) * entrySize_;
  if (owner_->HasCoding()) {
    std::memcpy(writeBuf_.data(), items, size_t(bytes));
    for (std::int64_t i = 0; i < to - from; ++i) owner_->CodeKey(writeBuf_.data() + i * entrySize_ + kLiKey, kCodeKeysEncode);
    items = writeBuf_.data();
  }
  auto& f = *owner_->file_;
  bool ok = false;
  try {
    TQIBlockLock lock(f, position, fullBytes_);
    ok = f.WriteAt(position + kLfCount, b + kLfCount, 2) == 2 &&
         (bytes == 0 || f.WriteAt(position + (Item(b, from) - b), items, bytes) == bytes);
  } catch (...) {
    ForgetBlocks();
    throw;
  }
  if (!ok) owner_->Fail("List.WriteBlock", kMsgWritingData);
}

const std::uint8_t* TQIIndexList::Held(std::int64_t position) const {
  if (position <= 0) return nullptr;
  if (position == fresh_) return block_.data();
  if (position == auxHeld_) return aux_.data();
  if (position == viewed_[0] || position == viewed_[1]) return owner_->file_->Held(position, blockBytes_, false);
  return nullptr;
}

void TQIIndexList::Sync() const {
  ReadBlock(loaded_, block_.data());
  stale_ = false;
}

void TQIIndexList::PatchLink(std::int64_t block, int offset, std::int64_t value) {
  if (block <= 0) return;
  auto& f = *owner_->file_;
  owner_->CheckBlockPos(block, blockBytes_, "List.WriteBlock");
  bool ok = false;
  try {
    TQIBlockLock lock(f, block, fullBytes_);
    ok = f.WriteAt(block + offset, &value, 8) == 8;
  } catch (...) {
    ForgetBlocks();
    throw;
  }
  if (!ok) owner_->Fail("List.WriteBlock", kMsgWritingData);
  if (block == loaded_) S64(block_.data(), offset, value);
  if (block == auxHeld_) S64(aux_.data(), offset, value);
}

void TQIIndexList::SetParentRef(std::int64_t leaf, std::int64_t treeBlock, std::int64_t index) {
  if (leaf <= 0) return;
  // Only the back reference changes, so only those ten bytes are written;
  // the keys stay as they are on disk.
  std::uint8_t ref[10];
  PutLE64(ref, static_cast<std::uint64_t>(treeBlock));
  PutLE16(ref + 8, static_cast<std::uint16_t>(std::int16_t(index)));
  auto& f = *owner_->file_;
  owner_->CheckBlockPos(leaf, blockBytes_, "List.WriteBlock");
  bool ok = false;
  try {
    TQIBlockLock lock(f, leaf, fullBytes_);
    ok = f.WriteAt(leaf + kLfTree, ref, 10) == 10;
  } catch (...) {
    ForgetBlocks();
    throw;
  }
  if (!ok) owner_->Fail("List.WriteBlock", kMsgWritingData);
  if (leaf == loaded_) std::memcpy(block_.data() + kLfTree, ref, 10);
  if (leaf == auxHeld_) std::memcpy(aux_.data() + kLfTree, ref, 10);
}

void TQIIndexList::Load(std::int64_t position) {
  ForgetBlocks();
  stale_ = false;
  ReadBlock(position, block_.data());
  loaded_ = position;
}

std::int64_t TQIIndexList::CurRecNo() const {
  return HasCurrent() ? GetLEI64(Item(block_.data(), curIndex_) + kLiRecNo) : -1;
}
std::uint8_t TQIIndexList::CurFlag() const { return HasCurrent() ? Item(block_.data(), curIndex_)[kLiFlag] : 0; }
const std::uint8_t* TQIIndexList::CurKey() const {
  return HasCurrent() ? Item(block_.data(), curIndex_) + kLiKey : nullptr;
}

void TQIIndexList::MoveTo(std::int64_t leaf, std::int16_t index) {
  curLeaf_ = leaf;
  curIndex_ = index;
}

int TQIIndexList::CompareItem(const std::uint8_t* b, std::int64_t i) {
  const auto* it = Item(b, i);
  return owner_->Compare(owner_->key_, owner_->recNo_, it + kLiKey, GetLEI64(it + kLiRecNo));
}

std::int64_t TQIIndexList::AfterLastEqual(const std::uint8_t* b) {
  std::int64_t cnt = Count(b), lo = 0, hi = cnt - 1;
  while (lo <= hi) {
    std::int64_t d = lo + (hi - lo) / 3;
    int c = CompareItem(b, d);
    if (c > 0)
      lo = d + 1;
    else if (c < 0)
      hi = d - 1;
    else if (d + 1 < cnt && CompareItem(b, d + 1) != 0)
      return d + 1;
    else
      lo = d + 1;
  }
  return lo;
}

std::int64_t TQIIndexList::LowerBound(const std::uint8_t* b, int& lastCmp) {
  std::int64_t cnt = Count(b), lo = 0, hi = cnt - 1;
  lastCmp = 1;
  while (lo <= hi) {
    std::int64_t d = lo + (hi - lo) / 3;
    lastCmp = CompareItem(b, d);
    if (lastCmp > 0)
      lo = d + 1;
    else
      hi = d - 1;
  }
  return std::min(lo, cnt - 1);
}

void TQIIndexList::OpenSlot(std::uint8_t* b, std::int64_t at) {
  auto cnt = Count(b);
  std::memmove(Item(b, at + 1), Item(b, at), size_t((cnt - at) * entrySize_));
  SetCount(b, cnt + 1);
}

void TQIIndexList::StoreNew(std::uint8_t* b, std::int64_t at) {
  auto* it = Item(b, at);
  it[kLiFlag] = pendingFlag_;
  PutLE64(it + kLiRecNo, static_cast<std::uint64_t>(pendingRecNo_));
  std::memcpy(it + kLiKey, owner_->key_, size_t(keySize_));
}

std::int64_t TQIIndexList::PeekCount(std::int64_t position) {
  owner_->CheckBlockPos(position, blockBytes_, "List.ReadBlock");
  std::uint8_t count[2];
  if (owner_->file_->ReadAt(position + kLfCount, count, 2) != 2) owner_->Fail("List.ReadBlock", kMsgReadingData);
  const std::int64_t n = GetLE16(count);
  if (n > m_) owner_->FailCorrupt("List.ReadBlock");
  return n;
}

std::int64_t TQIIndexList::Allocate() {
  std::int64_t head = owner_->header_.LeafFree;
  if (head == 0) return owner_->file_->Size();
  std::uint8_t link[8];
  owner_->CheckBlockPos(head, blockBytes_, "List.ReadBlock");
  if (owner_->file_->ReadAt(head + kLfNext, link, 8) != 8) owner_->Fail("List.ReadBlock", kMsgReadingData);
  owner_->header_.LeafFree = GetLEI64(link);
  owner_->WriteHeader();
  return head;
}

std::int64_t TQIIndexList::HeldCount(std::int64_t position) {
  owner_->CheckBlockPos(position, blockBytes_, "List.ReadBlock");
  const std::uint8_t* b = owner_->file_->Held(position, blockBytes_, false);
  if (!b) return -1;
  const std::int64_t n = Count(b);
  if (n > m_) owner_->FailCorrupt("List.ReadBlock");
  return n;
}

// The same moves as the copying path below, made on the file's own bytes.
// Everything is decided from pointers that only read before any is asked
// for a change, and no other call on the file comes between: the pointers
// stay good, and a fall back to the copying path finds nothing changed.
bool TQIIndexList::AddHeld(std::int64_t leaf, AddResult& r) {
  auto& f = *owner_->file_;
  owner_->CheckBlockPos(leaf, blockBytes_, "List.ReadBlock");
  const std::uint8_t* view = f.Held(leaf, blockBytes_, false);
  if (!view) return false;
  // The blocks an addition touches are seldom in the cache: every line of
  // them is asked for at once, so that the search's probes and the moves
  // wait for memory about once instead of once a line.
  Prefetch(view, blockBytes_);
  const std::int64_t cnt = Count(view);
  // An empty leaf gives the free head back through the header; a count past
  // M is damage, which the copying path reports.
  if (cnt == 0 || cnt > m_) return false;
  if (cnt == m_) {
    // A full leaf passes an item to a neighbour that has room: their counts
    // are asked for while the leaf is searched.
    const auto mode = owner_->header_.Balance;
    const std::int64_t next = L64(view, kLfNext), prev = L64(view, kLfPrev);
    if ((mode == qbmRight || mode == qbmRightLeft) && next > 0 && owner_->BlockInFile(next, blockBytes_))
      if (const std::uint8_t* n = f.Held(next, blockBytes_, false)) Prefetch(n + kLfCount, 2);
    if ((mode == qbmLeft || mode == qbmRightLeft) && prev > 0 && owner_->BlockInFile(prev, blockBytes_))
      if (const std::uint8_t* p = f.Held(prev, blockBytes_, false)) Prefetch(p + kLfCount, 2);
  }
  const std::int64_t at = AfterLastEqual(view);
  const int kind = at >= cnt ? 3 : (at > 0 ? 2 : 1);
  enum { kInto, kRight, kLeft } how = kInto;
  std::int64_t other = 0;
  if (cnt == m_) {
    const auto mode = owner_->header_.Balance;
    if (mode == qbmRight || mode == qbmRightLeft) {
      const std::int64_t next = L64(view, kLfNext);
      if (next > 0) {
        const std::int64_t n = HeldCount(next);
        if (n < 0) return false;
        if (n < m_) {
          how = kRight;
          other = next;
        }
      }
    }
    if (how == kInto && (mode == qbmLeft || mode == qbmRightLeft) && kind != 1) {
      const std::int64_t prev = L64(view, kLfPrev);
      if (prev > 0) {
        const std::int64_t n = HeldCount(prev);
        if (n < 0) return false;
        if (n < m_) {
          how = kLeft;
          other = prev;
        }
      }
    }
    // A new block: the copying path.
    if (how == kInto) return false;
  }
  std::uint8_t* b = how == kRight && kind == 3 ? nullptr : f.Held(leaf, blockBytes_, true);
  std::uint8_t* a = other > 0 ? f.Held(other, blockBytes_, true) : nullptr;
  if ((!b && !(how == kRight && kind == 3)) || (other > 0 && !a)) return false;
  // The right neighbour's items all move up a slot: its lines are asked
  // for while the leaf's move runs.
  if (how == kRight) Prefetch(a, blockBytes_);
  ForgetBlocks();
  std::int64_t itemLeaf = leaf, itemIndex = at;
  switch (how) {
    case kInto:
      OpenSlot(b, at);
      StoreNew(b, at);
      r.Code = kind == 1 ? kFirstChanged : kNoChange;
      r.Block = leaf;
      break;
    case kRight:
      if (kind == 3) {
        OpenSlot(a, 0);
        StoreNew(a, 0);
        itemLeaf = other;
        itemIndex = 0;
      } else {
        // The leaf's last item waits in the spare buffer (no block's image
        // now) while the leaf's items move.
        std::memcpy(aux_.data(), Item(b, cnt - 1), size_t(entrySize_));
        SetCount(b, cnt - 1);
        OpenSlot(b, at);
        StoreNew(b, at);
        OpenSlot(a, 0);
        std::memcpy(Item(a, 0), aux_.data(), size_t(entrySize_));
      }
      r.Code = kind == 1 ? kBothFirstsChanged : kFirstChanged;
      r.Block = other;
      break;
    case kLeft: {
      const std::int64_t lc = Count(a);
      std::memcpy(Item(a, lc), Item(b, 0), size_t(entrySize_));
      SetCount(a, lc + 1);
      std::memmove(Item(b, 0), Item(b, 1), size_t((at - 1) * entrySize_));
      StoreNew(b, at - 1);
      itemIndex = at - 1;
      r.Code = kFirstChanged;
      r.Block = leaf;
      break;
    }
  }
  loaded_ = itemLeaf;
  stale_ = true;
  MoveTo(itemLeaf, std::int16_t(itemIndex));
  viewed_[0] = b ? leaf : 0;
  viewed_[1] = other;
  return true;
}

TQIIndexList::AddResult TQIIndexList::AddItem(std::int64_t leaf, std::uint8_t flag, std::int64_t recNo,
                                              std::int64_t treeBlock) {
  pendingFlag_ = flag;
  pendingRecNo_ = recNo;
  AddResult r;
  if (owner_->exclusive_ && !owner_->HasCoding() && AddHeld(leaf, r)) return r;
  // The leaf the last addition left loaded is the file's when no one else
  // writes the file.
  if (!(owner_->exclusive_ && fresh_ == leaf && loaded_ == leaf && !stale_)) Load(leaf);
  ForgetBlocks();
  auto* b = block_.data();
  auto cnt = Count(b);
  std::int64_t at = AfterLastEqual(b);
  int kind = at >= cnt ? 3 : (at > 0 ? 2 : 1);
  int result = kind == 1 ? kFirstChanged : kNoChange;
  if (cnt < m_) {
    if (cnt == 0) {
      // The first item of an empty index: the first leaf gives back the
      // free leaf head it kept.
      owner_->header_.LeafFree = L64(b, kLfNext);
      owner_->WriteHeader();
      S64(b, kLfNext, 0);
    }
    OpenSlot(b, at);
    StoreNew(b, at);
    // Only the count and the items from the new one on changed (a first
    // item also moved the free head: the whole block then).
    if (cnt == 0)
      WriteBlock(leaf, b, false);
    else
      WriteItems(leaf, b, at, cnt + 1);
    MoveTo(leaf, std::int16_t(at));
    fresh_ = leaf;
    r.Code = result;
    r.Block = leaf;
    return r;
  }
  auto mode = owner_->header_.Balance;
  auto* a = aux_.data();
  if (mode == qbmRight || mode == qbmRightLeft) {
    std::int64_t next = L64(b, kLfNext);
    // A full neighbour is told by its count alone: reading all of it would
    // be for nothing.
    if (next > 0 && PeekCount(next) < m_) {
      ReadBlock(next, a);
      if (Count(a) < m_) {
        OpenSlot(a, 0);
        if (kind == 3) {
          StoreNew(a, 0);
          WriteItems(next, a, 0, Count(a));
          std::swap(block_, aux_);
          loaded_ = next;
          MoveTo(next, 0);
          fresh_ = next;
          auxHeld_ = leaf;
        } else {
          std::memcpy(Item(a, 0), Item(b, cnt - 1), size_t(entrySize_));
          SetCount(b, cnt - 1);
          OpenSlot(b, at);
          StoreNew(b, at);
          WriteItems(leaf, b, at, cnt);
          WriteItems(next, a, 0, Count(a));
          MoveTo(leaf, std::int16_t(at));
          fresh_ = leaf;
          auxHeld_ = next;
        }
        r.Code = kind == 1 ? kBothFirstsChanged : kFirstChanged;
        r.Block = next;
        return r;
      }
    }
  }
  if ((mode == qbmLeft || mode == qbmRightLeft) && kind != 1) {
    std::int64_t prev = L64(b, kLfPrev);
    if (prev > 0) {
      // The item goes after the neighbour's last one: only its count and
      // that slot are written, so only its count is read. The spare buffer
      // then holds those two fields alone, not the neighbour's image.
      auto lc = PeekCount(prev);
      if (lc < m_) {
        std::memcpy(Item(a, lc), Item(b, 0), size_t(entrySize_));
        SetCount(a, lc + 1);
        std::memmove(Item(b, 0), Item(b, 1), size_t((at - 1) * entrySize_));
        StoreNew(b, at - 1);
        WriteItems(prev, a, lc, lc + 1);
        WriteItems(leaf, b, 0, at);
        MoveTo(leaf, std::int16_t(at - 1));
        fresh_ = leaf;
        auxHeld_ = 0;
        r.Code = kFirstChanged;
        r.Block = leaf;
        return r;
      }
    }
  }
  // A new block beside the full leaf.
  std::int64_t nb = Allocate();
  std::fill(aux_.begin(), aux_.begin() + blockBytes_, 0);
  a = aux_.data();
  S64(a, kLfTree, treeBlock);
  bool before = kind == 1;
  if (kind == 2) {
    std::memcpy(Item(a, 0), Item(b, cnt - 1), size_t(entrySize_));
    SetCount(a, 1);
    SetCount(b, cnt - 1);
    OpenSlot(b, at);
    StoreNew(b, at);
  } else {
    SetCount(a, 1);
    StoreNew(a, 0);
  }
  if (before) {
    std::int64_t oldPrev = L64(b, kLfPrev);
    S64(a, kLfPrev, oldPrev);
    S64(a, kLfNext, leaf);
    S64(b, kLfPrev, nb);
    WriteBlock(nb, a, true);
    WriteBlock(leaf, b, false);
    if (oldPrev > 0) PatchLink(oldPrev, kLfNext, nb);
    if (owner_->header_.FirstLeaf == leaf) {
      owner_->header_.FirstLeaf = nb;
      owner_->WriteHeader();
    }
  } else {
    std::int64_t oldNext = L64(b, kLfNext);
    S64(a, kLfPrev, leaf);
    S64(a, kLfNext, oldNext);
    S64(b, kLfNext, nb);
    WriteBlock(nb, a, true);
    WriteBlock(leaf, b, false);
    if (oldNext > 0) PatchLink(oldNext, kLfPrev, nb);
    if (owner_->header_.LastLeaf == leaf) {
      owner_->header_.LastLeaf = nb;
      owner_->WriteHeader();
    }
  }
  if (kind == 2) {
    MoveTo(leaf, std::int16_t(at));
    fresh_ = leaf;
    auxHeld_ = nb;
  } else {
    std::swap(block_, aux_);
    loaded_ = nb;
    MoveTo(nb, 0);
    fresh_ = nb;
    auxHeld_ = leaf;
  }
  r.Code = result == kFirstChanged ? kNewBlockBefore : kNewBlock;
  r.Block = nb;
  return r;
}

bool TQIIndexList::DeleteItem(std::int16_t index, std::int64_t leaf) {
  if (leaf <= 0 || index < 0) return false;
  Load(leaf);
  auto* b = block_.data();
  auto cnt = Count(b);
  if (cnt == 0 || index >= cnt) return false;
  if (cnt >= 2) {
    std::memmove(Item(b, index), Item(b, index + 1), size_t((cnt - index - 1) * entrySize_));
    SetCount(b, cnt - 1);
    WriteBlock(leaf, b, false);
    MoveTo(leaf, std::int16_t(std::min<std::int64_t>(index, cnt - 2)));
    return true;
  }
  // The leaf's only item: the leaf leaves the chain for the free chain.
  std::int64_t prev = L64(b, kLfPrev), next = L64(b, kLfNext);
  std::int64_t first = owner_->header_.FirstLeaf, last = owner_->header_.LastLeaf;
  if (prev > 0) PatchLink(prev, kLfNext, next);
  if (next > 0) PatchLink(next, kLfPrev, prev);
  SetCount(b, 0);
  S64(b, kLfNext, owner_->header_.LeafFree);
  WriteBlock(leaf, b, false);
  if (leaf == first && leaf != last) owner_->header_.FirstLeaf = next;
  if (leaf == last && leaf != first) owner_->header_.LastLeaf = prev;
  owner_->header_.LeafFree = leaf;
  owner_->WriteHeader();
  // The item after the removed one becomes current, or the one before it at
  // the end of the index.
  if (next > 0 && leaf != last) {
    Load(next);
    MoveTo(next, 0);
  } else if (prev > 0 && leaf != first) {
    Load(prev);
    MoveTo(prev, std::int16_t(Count(block_.data()) - 1));
  } else {
    SetNoCurrent();
  }
  return true;
}

bool TQIIndexList::GotoFirst() {
  SetNoCurrent();
  std::int64_t first = owner_->header_.FirstLeaf;
  if (first <= 0) return false;
  Load(first);
  if (Count(block_.data()) == 0) return false;
  MoveTo(first, 0);
  return true;
}

bool TQIIndexList::GotoLast() {
  SetNoCurrent();
  std::int64_t last = owner_->header_.LastLeaf;
  if (last <= 0) return false;
  Load(last);
  auto cnt = Count(block_.data());
  if (cnt == 0) return false;
  MoveTo(last, std::int16_t(cnt - 1));
  return true;
}

bool TQIIndexList::GotoPosition(std::int16_t index, std::int64_t leaf) {
  // Positions come back from bookmarks: one that names no block of the file
  // is refused like any other that names no item.
  if (leaf <= 0 || index < 0 || index >= m_ || !owner_->BlockInFile(leaf, blockBytes_) ||
      !owner_->BlockAligned(leaf))
    return false;
  std::uint16_t count = 0;
  if (owner_->file_->ReadAt(leaf + kLfCount, &count, 2) != 2 || count > m_) return false;
  std::int64_t before = loaded_;
  Load(leaf);
  if (index < Count(block_.data())) {
    MoveTo(leaf, index);
    return true;
  }
  if (before > 0) Load(before);
  return false;
}

bool TQIIndexList::FindItem(std::int64_t leaf) {
  SetNoCurrent();
  if (leaf <= 0) return false;
  Load(leaf);
  if (Count(block_.data()) == 0) return false;
  int lastCmp;
  auto idx = LowerBound(block_.data(), lastCmp);
  MoveTo(leaf, std::int16_t(idx));
  int c = CompareItem(block_.data(), idx);
  if (owner_->recNo_ > 0) return c == 0;
  bool bof = owner_->bof_, eof = owner_->eof_;
  bool found = false;
  if (c > 0) {
    // The key lies beyond this leaf: its first candidate opens the next one.
    found = MoveByRaw(1) != 0 && CompareItem(block_.data(), curIndex_) == 0;
  } else if (c == 0) {
    // Equal keys may begin in earlier leaves; go back to the first of them.
    for (;;) {
      if (MoveByRaw(-1) == 0) break;
      if (CompareItem(block_.data(), curIndex_) != 0) {
        MoveByRaw(1);
        break;
      }
    }
    found = true;
  }
  owner_->bof_ = bof;
  owner_->eof_ = eof;
  return found;
}

std::int64_t TQIIndexList::MoveByRaw(std::int64_t n) {
  if (loaded_ <= 0) return 0;
  auto* b = n == 0 ? block_.data() : Image();
  auto cnt = Count(b);
  if (n == 0) {
    Load(loaded_);
    b = block_.data();
    cnt = Count(b);
    if (cnt == 0) {
      GotoFirst();
    } else if (curIndex_ >= cnt) {
      MoveTo(loaded_, std::int16_t(cnt - 1));
    }
    if (owner_->IsEmpty()) owner_->eof_ = true;
    return 0;
  }
  if (cnt == 0) return 0;
  std::int64_t steps = 0;
  if (n > 0) {
    while (steps < n) {
      if (curIndex_ < cnt - 1) {
        std::int64_t adv = std::min(n - steps, cnt - 1 - curIndex_);
        curIndex_ = std::int16_t(curIndex_ + adv);
        steps += adv;
      } else {
        std::int64_t next = Follow(true);
        if (next <= 0) break;
        b = block_.data();
        cnt = Count(b);
        MoveTo(next, 0);
        ++steps;
      }
    }
    owner_->bof_ = cnt == 0;
    owner_->eof_ = steps < n;
  } else {
    std::int64_t want = -n;
    while (steps < want) {
      if (curIndex_ > 0) {
        std::int64_t adv = std::min<std::int64_t>(want - steps, curIndex_);
        curIndex_ = std::int16_t(curIndex_ - adv);
        steps += adv;
      } else {
        std::int64_t prev = Follow(false);
        if (prev <= 0) break;
        b = block_.data();
        cnt = Count(b);
        MoveTo(prev, std::int16_t(cnt - 1));
        ++steps;
      }
    }
    owner_->bof_ = steps < want;
    owner_->eof_ = cnt == 0;
    steps = -steps;
  }
  if (curIndex_ < 0) owner_->eof_ = true;
  return steps;
}

// Loads the next (or previous) leaf of the chain. The leaf reached must link
// back to the one left; when it does not, the loaded copy may be older than
// another user's change, so it is read again once before the chain is taken
// as damaged (a cycle or a stray link would otherwise walk forever).
std::int64_t TQIIndexList::Follow(bool forward) {
  ForgetBlocks();
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::int64_t link = L64(Image(), forward ? kLfNext : kLfPrev);
    if (link <= 0) return 0;
    Hop();
    ReadBlock(link, aux_.data());
    if (L64(aux_.data(), forward ? kLfPrev : kLfNext) == loaded_ && Count(aux_.data()) > 0) {
      std::swap(block_, aux_);
      loaded_ = link;
      return link;
    }
    if (attempt == 0) Load(loaded_);
  }
  owner_->FailCorrupt("List.ReadBlock");
}

bool TQIIndexList::Hidden() const { return !owner_->showMarked_ && HasCurrent() && (CurFlag() & 1); }

std::int64_t TQIIndexList::SkipFlagged(bool backward) {
  if (!Hidden()) return 0;
  std::int64_t startLeaf = loaded_;
  std::int16_t startIndex = curIndex_;
  std::int64_t dir = backward ? -1 : 1;
  std::int64_t net = 0;
  while (Hidden()) {
    auto m = MoveByRaw(dir);
    if (m == 0) break;
    net += m;
  }
  if (!Hidden()) return net;
  // Everything that way is marked: look the other way, but keep the end
  // flags of the first direction.
  bool bof = owner_->bof_, eof = owner_->eof_;
  while (Hidden()) {
    auto m = MoveByRaw(-dir);
    if (m == 0) break;
    net += m;
  }
  owner_->bof_ = bof;
  owner_->eof_ = eof;
  if (Hidden()) {
    GotoPosition(startIndex, startLeaf);
    return 0;
  }
  return net;
}

std::int64_t TQIIndexList::MoveBySkipping(std::int64_t n) {
  if (n == 0) {
    MoveByRaw(0);
    auto m = SkipFlagged(false);
    if (m == 0 && owner_->eof_) owner_->bof_ = true;
    return 0;
  }
  std::int64_t dir = n > 0 ? 1 : -1, want = n > 0 ? n : -n, made = 0;
  bool end = false;
  while (made < want && !end) {
    std::int64_t fromLeaf = loaded_;
    std::int16_t fromIndex = curIndex_;
    if (MoveByRaw(dir) == 0) break;
    while (Hidden()) {
      if (MoveByRaw(dir) == 0) {
        // Only marked items lie ahead: stay on the last visible one.
        GotoPosition(fromIndex, fromLeaf);
        end = true;
        break;
      }
    }
    if (!end) ++made;
  }
  if (dir > 0) {
    owner_->eof_ = made < want;
    owner_->bof_ = false;
  } else {
    owner_->bof_ = made < want;
    owner_->eof_ = false;
  }
  return dir * made;
}

std::int64_t TQIIndexList::MoveBy(std::int64_t n) { return owner_->showMarked_ ? MoveByRaw(n) : MoveBySkipping(n); }

std::int64_t TQIIndexList::CountBetween(const TQIPosition& from, const TQIPosition& to) {
  std::int64_t saveLeaf = loaded_;
  std::int16_t saveIndex = curIndex_;
  bool bof = owner_->bof_, eof = owner_->eof_;
  std::int64_t n = 0;
  if (GotoPosition(from.Index, from.Leaf)) {
    n = 1;
    while (!(loaded_ == to.Leaf && curIndex_ == to.Index)) {
      auto m = MoveBy(1);
      if (m == 0 || owner_->eof_) break;
      n += m;
    }
  }
  if (saveIndex >= 0) {
    GotoPosition(saveIndex, saveLeaf);
  } else if (saveLeaf > 0) {
    Load(saveLeaf);
    SetNoCurrent();
  }
  owner_->bof_ = bof;
  owner_->eof_ = eof;
  return n;
}

std::int64_t TQIIndexList::FillFromMemory(const std::uint8_t* data, std::int64_t count, std::int64_t stride,
                                          std::int64_t flagOffset, std::int64_t recNoOffset,
                                          std::int64_t keyOffset) {
  ForgetBlocks();
  stale_ = false;
  auto n = std::min(count, m_);
  auto* b = block_.data();
  for (std::int64_t i = 0; i < n; ++i) {
    const auto* src = data + i * stride;
    auto* it = Item(b, i);
    it[kLiFlag] = src[flagOffset];
    std::memcpy(it + kLiRecNo, src + recNoOffset, 8);
    std::memcpy(it + kLiKey, src + keyOffset, size_t(keySize_));
  }
  SetCount(b, n);
  return n;
}

}  // namespace qx
