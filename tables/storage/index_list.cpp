#include "tables/storage/index_list.h"

#include <algorithm>
#include <cstring>

#include "tables/storage/index_file.h"

namespace qx {

using namespace qi;

namespace {

std::int64_t L64(const std::uint8_t* b, int off) { return Get<std::int64_t>(b + off); }
void S64(std::uint8_t* b, int off, std::int64_t v) { Put<std::int64_t>(b + off, v); }
void SetCount(std::uint8_t* b, std::int64_t n) { Put<std::uint16_t>(b + kLfCount, std::uint16_t(n)); }

}  // namespace

void TQIIndexList::ComputeGeometry() {
  const auto& g = Owner_->Geo_;
  if (g.BlockSize == 0) return;
  M_ = g.LeafCount;
  KeySize_ = g.KeySize;
  EntrySize_ = g.KeySize + kLeafEntryFixed;
  BlockBytes_ = g.LeafBytes;
  FullBytes_ = g.LeafBytes + g.LeafPad;
  Block_.assign(size_t(FullBytes_), 0);
  Aux_.assign(size_t(FullBytes_), 0);
  WriteBuf_.assign(size_t(BlockBytes_), 0);
  Padding_.assign(size_t(g.LeafPad), 0);
  Loaded_ = 0;
  SetNoCurrent();
}

void TQIIndexList::SetFirstLeaf(std::int64_t position) {
  Loaded_ = position;
  Owner_->SetH64(kHdrFirstLeaf, position);
  Owner_->SetH64(kHdrLastLeaf, position);
  Owner_->SetH64(kHdrLeafFree, position);
}

void TQIIndexList::InitFirstLeaf(std::int64_t position, std::int64_t parent) {
  std::fill(Block_.begin(), Block_.end(), 0);
  S64(Block_.data(), kLfTree, parent);
  Loaded_ = position;
  SetNoCurrent();
  WriteBlock(position, Block_.data(), true);
}

void TQIIndexList::ResetWalk() {
  Hops_ = 0;
  HopLimit_ = 0;
}

// A walk may visit every leaf a few times (a skip that runs to one end and
// back, a count); far more hops than the file has blocks means a cycle. The
// limit comes from the file size, asked only once a walk gets that far.
void TQIIndexList::Hop() {
  if (++Hops_ <= HopLimit_) return;
  HopLimit_ = 4 * Owner_->MaxBlocks() + 16;
  if (Hops_ > HopLimit_) Owner_->FailCorrupt("List.ReadBlock");
}

void TQIIndexList::ReadBlock(std::int64_t position, std::uint8_t* buf) {
  if (position == 0) return;
  Owner_->CheckBlockPos(position, BlockBytes_, "List.ReadBlock");
  if (Owner_->File_->ReadAt(position, buf, BlockBytes_) != BlockBytes_) Owner_->Fail("List.ReadBlock", "Reading data");
  auto cnt = Count(buf);
  if (cnt > M_) Owner_->FailCorrupt("List.ReadBlock");
  if (Owner_->HasCoding())
    for (std::int64_t i = 0; i < cnt; ++i) Owner_->CodeKey(Item(buf, i) + kLiKey, kCodeKeysDecode);
}

void TQIIndexList::WriteBlock(std::int64_t position, const std::uint8_t* buf, bool withPadding) {
  if (position == 0) return;
  const std::uint8_t* out = buf;
  if (Owner_->HasCoding()) {
    // Encode a copy so that the block in memory keeps plain keys.
    std::memcpy(WriteBuf_.data(), buf, size_t(BlockBytes_));
    auto cnt = Count(buf);
    for (std::int64_t i = 0; i < cnt; ++i) Owner_->CodeKey(Item(WriteBuf_.data(), i) + kLiKey, kCodeKeysEncode);
    out = WriteBuf_.data();
  }
  auto& f = *Owner_->File_;
  bool locked = f.Lock(position, FullBytes_);
  bool ok = f.WriteAt(position, out, BlockBytes_) == BlockBytes_;
  if (ok && withPadding && !Padding_.empty())
    ok = f.WriteAt(position + BlockBytes_, Padding_.data(), std::int64_t(Padding_.size())) ==
         std::int64_t(Padding_.size());
  if (locked) f.Unlock(position, FullBytes_);
  if (!ok) Owner_->Fail("List.WriteBlock", "Writing data");
}

void TQIIndexList::PatchLink(std::int64_t block, int offset, std::int64_t value) {
  if (block <= 0) return;
  auto& f = *Owner_->File_;
  Owner_->CheckBlockPos(block, BlockBytes_, "List.WriteBlock");
  bool locked = f.Lock(block, FullBytes_);
  bool ok = f.WriteAt(block + offset, &value, 8) == 8;
  if (locked) f.Unlock(block, FullBytes_);
  if (!ok) Owner_->Fail("List.WriteBlock", "Writing data");
  if (block == Loaded_) S64(Block_.data(), offset, value);
}

void TQIIndexList::SetParentRef(std::int64_t leaf, std::int64_t treeBlock, std::int64_t index) {
  if (leaf <= 0) return;
  // Only the back reference changes, so only those ten bytes are written;
  // the keys stay as they are on disk.
  std::uint8_t ref[10];
  Put<std::int64_t>(ref, treeBlock);
  Put<std::int16_t>(ref + 8, std::int16_t(index));
  auto& f = *Owner_->File_;
  Owner_->CheckBlockPos(leaf, BlockBytes_, "List.WriteBlock");
  bool locked = f.Lock(leaf, FullBytes_);
  bool ok = f.WriteAt(leaf + kLfTree, ref, 10) == 10;
  if (locked) f.Unlock(leaf, FullBytes_);
  if (!ok) Owner_->Fail("List.WriteBlock", "Writing data");
  if (leaf == Loaded_) std::memcpy(Block_.data() + kLfTree, ref, 10);
}

void TQIIndexList::Load(std::int64_t position) {
  ReadBlock(position, Block_.data());
  Loaded_ = position;
}

std::int64_t TQIIndexList::CurRecNo() const {
  return HasCurrent() ? Get<std::int64_t>(Item(Block_.data(), CurIndex_) + kLiRecNo) : -1;
}
std::uint8_t TQIIndexList::CurFlag() const { return HasCurrent() ? Item(Block_.data(), CurIndex_)[kLiFlag] : 0; }
const std::uint8_t* TQIIndexList::CurKey() const {
  return HasCurrent() ? Item(Block_.data(), CurIndex_) + kLiKey : nullptr;
}

void TQIIndexList::MoveTo(std::int64_t leaf, std::int16_t index) {
  CurLeaf_ = leaf;
  CurIndex_ = index;
}

int TQIIndexList::CompareItem(const std::uint8_t* b, std::int64_t i) {
  const auto* it = Item(b, i);
  return Owner_->Compare(Owner_->Key_, Owner_->RecNo_, it + kLiKey, Get<std::int64_t>(it + kLiRecNo));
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
  std::memmove(Item(b, at + 1), Item(b, at), size_t((cnt - at) * EntrySize_));
  SetCount(b, cnt + 1);
}

void TQIIndexList::StoreNew(std::uint8_t* b, std::int64_t at) {
  auto* it = Item(b, at);
  it[kLiFlag] = PendingFlag_;
  Put<std::int64_t>(it + kLiRecNo, PendingRecNo_);
  std::memcpy(it + kLiKey, Owner_->Key_, size_t(KeySize_));
}

std::int64_t TQIIndexList::Allocate() {
  std::int64_t head = Owner_->H64(kHdrLeafFree);
  if (head == 0) return Owner_->File_->Size();
  std::uint8_t link[8];
  Owner_->CheckBlockPos(head, BlockBytes_, "List.ReadBlock");
  if (Owner_->File_->ReadAt(head + kLfNext, link, 8) != 8) Owner_->Fail("List.ReadBlock", "Reading data");
  Owner_->SetH64(kHdrLeafFree, Get<std::int64_t>(link));
  Owner_->WriteHeader();
  return head;
}

TQIIndexList::AddResult TQIIndexList::AddItem(std::int64_t leaf, std::uint8_t flag, std::int64_t recNo,
                                              std::int64_t treeBlock) {
  PendingFlag_ = flag;
  PendingRecNo_ = recNo;
  Load(leaf);
  auto* b = Block_.data();
  auto cnt = Count(b);
  std::int64_t at = AfterLastEqual(b);
  int kind = at >= cnt ? 3 : (at > 0 ? 2 : 1);
  int result = kind == 1 ? kFirstChanged : kNoChange;
  AddResult r;
  if (cnt < M_) {
    if (cnt == 0) {
      // The first item of an empty index: the first leaf gives back the
      // free leaf head it kept.
      Owner_->SetH64(kHdrLeafFree, L64(b, kLfNext));
      Owner_->WriteHeader();
      S64(b, kLfNext, 0);
    }
    OpenSlot(b, at);
    StoreNew(b, at);
    WriteBlock(leaf, b, false);
    MoveTo(leaf, std::int16_t(at));
    r.Code = result;
    r.Block = leaf;
    return r;
  }
  auto mode = Owner_->Hdr()[kHdrBalance];
  auto* a = Aux_.data();
  if (mode == qbmRight || mode == qbmRightLeft) {
    std::int64_t next = L64(b, kLfNext);
    if (next > 0) {
      ReadBlock(next, a);
      if (Count(a) < M_) {
        OpenSlot(a, 0);
        if (kind == 3) {
          StoreNew(a, 0);
          WriteBlock(next, a, false);
          std::swap(Block_, Aux_);
          Loaded_ = next;
          MoveTo(next, 0);
        } else {
          std::memcpy(Item(a, 0), Item(b, cnt - 1), size_t(EntrySize_));
          SetCount(b, cnt - 1);
          OpenSlot(b, at);
          StoreNew(b, at);
          WriteBlock(leaf, b, false);
          WriteBlock(next, a, false);
          MoveTo(leaf, std::int16_t(at));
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
      ReadBlock(prev, a);
      auto lc = Count(a);
      if (lc < M_) {
        std::memcpy(Item(a, lc), Item(b, 0), size_t(EntrySize_));
        SetCount(a, lc + 1);
        std::memmove(Item(b, 0), Item(b, 1), size_t((at - 1) * EntrySize_));
        StoreNew(b, at - 1);
        WriteBlock(prev, a, false);
        WriteBlock(leaf, b, false);
        MoveTo(leaf, std::int16_t(at - 1));
        r.Code = kFirstChanged;
        r.Block = leaf;
        return r;
      }
    }
  }
  // A new block beside the full leaf.
  std::int64_t nb = Allocate();
  std::fill(Aux_.begin(), Aux_.begin() + BlockBytes_, 0);
  a = Aux_.data();
  S64(a, kLfTree, treeBlock);
  bool before = kind == 1;
  if (kind == 2) {
    std::memcpy(Item(a, 0), Item(b, cnt - 1), size_t(EntrySize_));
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
    if (Owner_->H64(kHdrFirstLeaf) == leaf) {
      Owner_->SetH64(kHdrFirstLeaf, nb);
      Owner_->WriteHeader();
    }
  } else {
    std::int64_t oldNext = L64(b, kLfNext);
    S64(a, kLfPrev, leaf);
    S64(a, kLfNext, oldNext);
    S64(b, kLfNext, nb);
    WriteBlock(nb, a, true);
    WriteBlock(leaf, b, false);
    if (oldNext > 0) PatchLink(oldNext, kLfPrev, nb);
    if (Owner_->H64(kHdrLastLeaf) == leaf) {
      Owner_->SetH64(kHdrLastLeaf, nb);
      Owner_->WriteHeader();
    }
  }
  if (kind == 2) {
    MoveTo(leaf, std::int16_t(at));
  } else {
    std::swap(Block_, Aux_);
    Loaded_ = nb;
    MoveTo(nb, 0);
  }
  r.Code = result == kFirstChanged ? kNewBlockBefore : kNewBlock;
  r.Block = nb;
  return r;
}

bool TQIIndexList::DeleteItem(std::int16_t index, std::int64_t leaf) {
  if (leaf <= 0 || index < 0) return false;
  Load(leaf);
  auto* b = Block_.data();
  auto cnt = Count(b);
  if (cnt == 0 || index >= cnt) return false;
  if (cnt >= 2) {
    std::memmove(Item(b, index), Item(b, index + 1), size_t((cnt - index - 1) * EntrySize_));
    SetCount(b, cnt - 1);
    WriteBlock(leaf, b, false);
    MoveTo(leaf, std::int16_t(std::min<std::int64_t>(index, cnt - 2)));
    return true;
  }
  // The leaf's only item: the leaf leaves the chain for the free chain.
  std::int64_t prev = L64(b, kLfPrev), next = L64(b, kLfNext);
  std::int64_t first = Owner_->H64(kHdrFirstLeaf), last = Owner_->H64(kHdrLastLeaf);
  if (prev > 0) PatchLink(prev, kLfNext, next);
  if (next > 0) PatchLink(next, kLfPrev, prev);
  SetCount(b, 0);
  S64(b, kLfNext, Owner_->H64(kHdrLeafFree));
  WriteBlock(leaf, b, false);
  if (leaf == first && leaf != last) Owner_->SetH64(kHdrFirstLeaf, next);
  if (leaf == last && leaf != first) Owner_->SetH64(kHdrLastLeaf, prev);
  Owner_->SetH64(kHdrLeafFree, leaf);
  Owner_->WriteHeader();
  // The item after the removed one becomes current, or the one before it at
  // the end of the index.
  if (next > 0 && leaf != last) {
    Load(next);
    MoveTo(next, 0);
  } else if (prev > 0 && leaf != first) {
    Load(prev);
    MoveTo(prev, std::int16_t(Count(Block_.data()) - 1));
  } else {
    SetNoCurrent();
  }
  return true;
}

bool TQIIndexList::GotoFirst() {
  SetNoCurrent();
  std::int64_t first = Owner_->H64(kHdrFirstLeaf);
  if (first <= 0) return false;
  Load(first);
  if (Count(Block_.data()) == 0) return false;
  MoveTo(first, 0);
  return true;
}

bool TQIIndexList::GotoLast() {
  SetNoCurrent();
  std::int64_t last = Owner_->H64(kHdrLastLeaf);
  if (last <= 0) return false;
  Load(last);
  auto cnt = Count(Block_.data());
  if (cnt == 0) return false;
  MoveTo(last, std::int16_t(cnt - 1));
  return true;
}

bool TQIIndexList::GotoPosition(std::int16_t index, std::int64_t leaf) {
  // Positions come back from bookmarks: one that names no block of the file
  // is refused like any other that names no item.
  if (leaf <= 0 || index < 0 || index >= M_ || !Owner_->BlockInFile(leaf, BlockBytes_) ||
      !Owner_->BlockAligned(leaf))
    return false;
  std::uint16_t count = 0;
  if (Owner_->File_->ReadAt(leaf + kLfCount, &count, 2) != 2 || count > M_) return false;
  std::int64_t before = Loaded_;
  Load(leaf);
  if (index < Count(Block_.data())) {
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
  if (Count(Block_.data()) == 0) return false;
  int lastCmp;
  auto idx = LowerBound(Block_.data(), lastCmp);
  MoveTo(leaf, std::int16_t(idx));
  int c = CompareItem(Block_.data(), idx);
  if (Owner_->RecNo_ > 0) return c == 0;
  bool bof = Owner_->Bof_, eof = Owner_->Eof_;
  bool found = false;
  if (c > 0) {
    // The key lies beyond this leaf: its first candidate opens the next one.
    found = MoveByRaw(1) != 0 && CompareItem(Block_.data(), CurIndex_) == 0;
  } else if (c == 0) {
    // Equal keys may begin in earlier leaves; go back to the first of them.
    for (;;) {
      if (MoveByRaw(-1) == 0) break;
      if (CompareItem(Block_.data(), CurIndex_) != 0) {
        MoveByRaw(1);
        break;
      }
    }
    found = true;
  }
  Owner_->Bof_ = bof;
  Owner_->Eof_ = eof;
  return found;
}

std::int64_t TQIIndexList::MoveByRaw(std::int64_t n) {
  auto* b = Block_.data();
  if (Loaded_ <= 0) return 0;
  auto cnt = Count(b);
  if (n == 0) {
    Load(Loaded_);
    b = Block_.data();
    cnt = Count(b);
    if (cnt == 0) {
      GotoFirst();
    } else if (CurIndex_ >= cnt) {
      MoveTo(Loaded_, std::int16_t(cnt - 1));
    }
    if (Owner_->IsEmpty()) Owner_->Eof_ = true;
    return 0;
  }
  if (cnt == 0) return 0;
  std::int64_t steps = 0;
  if (n > 0) {
    while (steps < n) {
      if (CurIndex_ < cnt - 1) {
        std::int64_t adv = std::min(n - steps, cnt - 1 - CurIndex_);
        CurIndex_ = std::int16_t(CurIndex_ + adv);
        steps += adv;
      } else {
        std::int64_t next = Follow(true);
        if (next <= 0) break;
        b = Block_.data();
        cnt = Count(b);
        MoveTo(next, 0);
        ++steps;
      }
    }
    Owner_->Bof_ = cnt == 0;
    Owner_->Eof_ = steps < n;
  } else {
    std::int64_t want = -n;
    while (steps < want) {
      if (CurIndex_ > 0) {
        std::int64_t adv = std::min<std::int64_t>(want - steps, CurIndex_);
        CurIndex_ = std::int16_t(CurIndex_ - adv);
        steps += adv;
      } else {
        std::int64_t prev = Follow(false);
        if (prev <= 0) break;
        b = Block_.data();
        cnt = Count(b);
        MoveTo(prev, std::int16_t(cnt - 1));
        ++steps;
      }
    }
    Owner_->Bof_ = steps < want;
    Owner_->Eof_ = cnt == 0;
    steps = -steps;
  }
  if (CurIndex_ < 0) Owner_->Eof_ = true;
  return steps;
}

// Loads the next (or previous) leaf of the chain. The leaf reached must link
// back to the one left; when it does not, the loaded copy may be older than
// another user's change, so it is read again once before the chain is taken
// as damaged (a cycle or a stray link would otherwise walk forever).
std::int64_t TQIIndexList::Follow(bool forward) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::int64_t link = L64(Block_.data(), forward ? kLfNext : kLfPrev);
    if (link <= 0) return 0;
    Hop();
    ReadBlock(link, Aux_.data());
    if (L64(Aux_.data(), forward ? kLfPrev : kLfNext) == Loaded_ && Count(Aux_.data()) > 0) {
      std::swap(Block_, Aux_);
      Loaded_ = link;
      return link;
    }
    if (attempt == 0) Load(Loaded_);
  }
  Owner_->FailCorrupt("List.ReadBlock");
}

bool TQIIndexList::Hidden() const { return !Owner_->ShowMarked_ && HasCurrent() && (CurFlag() & 1); }

std::int64_t TQIIndexList::SkipFlagged(bool backward) {
  if (!Hidden()) return 0;
  std::int64_t startLeaf = Loaded_;
  std::int16_t startIndex = CurIndex_;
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
  bool bof = Owner_->Bof_, eof = Owner_->Eof_;
  while (Hidden()) {
    auto m = MoveByRaw(-dir);
    if (m == 0) break;
    net += m;
  }
  Owner_->Bof_ = bof;
  Owner_->Eof_ = eof;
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
    if (m == 0 && Owner_->Eof_) Owner_->Bof_ = true;
    return 0;
  }
  std::int64_t dir = n > 0 ? 1 : -1, want = n > 0 ? n : -n, made = 0;
  bool end = false;
  while (made < want && !end) {
    std::int64_t fromLeaf = Loaded_;
    std::int16_t fromIndex = CurIndex_;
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
    Owner_->Eof_ = made < want;
    Owner_->Bof_ = false;
  } else {
    Owner_->Bof_ = made < want;
    Owner_->Eof_ = false;
  }
  return dir * made;
}

std::int64_t TQIIndexList::MoveBy(std::int64_t n) { return Owner_->ShowMarked_ ? MoveByRaw(n) : MoveBySkipping(n); }

std::int64_t TQIIndexList::CountBetween(const TQIPosition& from, const TQIPosition& to) {
  std::int64_t saveLeaf = Loaded_;
  std::int16_t saveIndex = CurIndex_;
  bool bof = Owner_->Bof_, eof = Owner_->Eof_;
  std::int64_t n = 0;
  if (GotoPosition(from.Index, from.Leaf)) {
    n = 1;
    while (!(Loaded_ == to.Leaf && CurIndex_ == to.Index)) {
      auto m = MoveBy(1);
      if (m == 0 || Owner_->Eof_) break;
      n += m;
    }
  }
  if (saveIndex >= 0) {
    GotoPosition(saveIndex, saveLeaf);
  } else if (saveLeaf > 0) {
    Load(saveLeaf);
    SetNoCurrent();
  }
  Owner_->Bof_ = bof;
  Owner_->Eof_ = eof;
  return n;
}

std::int64_t TQIIndexList::FillFromMemory(const std::uint8_t* data, std::int64_t count, std::int64_t stride,
                                          std::int64_t flagOffset, std::int64_t recNoOffset,
                                          std::int64_t keyOffset) {
  auto n = std::min(count, M_);
  auto* b = Block_.data();
  for (std::int64_t i = 0; i < n; ++i) {
    const auto* src = data + i * stride;
    auto* it = Item(b, i);
    it[kLiFlag] = src[flagOffset];
    std::memcpy(it + kLiRecNo, src + recNoOffset, 8);
    std::memcpy(it + kLiKey, src + keyOffset, size_t(KeySize_));
  }
  SetCount(b, n);
  return n;
}

}  // namespace qx
