// TQIIndexList: the leaf blocks of a QI file, a doubly linked chain of blocks
// holding the items (flag byte, record number, key) in index order. It
// inserts and removes items, keeps the current position, walks forwards and
// backwards across block boundaries (hiding marked items when the owner
// asks), finds the first item not below a key and counts between positions.
//
// It never touches the separator tree: it tells the owner which blocks were
// created, freed or got a new first item, and the owner tells the tree.
// Keys in the loaded block are plain; the owner's key coding runs on the way
// to and from the file.
//
// An addition ends with the blocks it wrote in memory: the owner reads the
// first items it must carry into the tree from there (Held), and the next
// addition into the same leaf of an index held exclusively starts from the
// loaded block instead of reading it again. An addition into a block with
// room, or that shifts an item into a neighbour, writes the blocks' counts
// and the items that moved, not whole blocks.
//
// Where the file layer holds the blocks in its own memory (a memory-device
// file, the pages of a transaction) and no one else writes the file (an
// index held exclusively, keys not coded), such an addition moves the items
// there instead: no block is copied in or out, and only the bytes it reads
// or moves are touched. The loaded block is then left to be read from the
// file when something asks for it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"
#include "tables/storage/index_format.h"

namespace qx {

class TQXIndex;
struct TQIPosition;

class TQIIndexList : public platform::TObject {
 public:
  // Result codes of AddItem: which separators the owner must bring up to date.
  enum : int {
    kNewBlock = 0,           // a new block exists; add its separator from its first item
    kNoChange = 1,           // no block's first item changed
    kFirstChanged = 2,       // the reported block's first item changed
    kNewBlockBefore = 3,     // a new block holds only the new item, before the leaf
    kBothFirstsChanged = 4,  // the leaf's and the reported block's first items changed
  };
  struct AddResult {
    int Code = kNoChange;
    std::int64_t Block = 0;
  };

  explicit TQIIndexList(TQXIndex* owner) : owner_(owner) {}

  void ComputeGeometry();
  void SetFirstLeaf(std::int64_t position);
  void InitFirstLeaf(std::int64_t position, std::int64_t parent);
  void ReadBlock(std::int64_t position, std::uint8_t* buf) const;
  void WriteBlock(std::int64_t position, const std::uint8_t* buf, bool withPadding);
  // Right after AddItem: the image of a block it wrote or read (the file's,
  // with plain keys), or nullptr when it holds none of that block.
  const std::uint8_t* Held(std::int64_t position) const;
  // Forgets the blocks held (the file may have changed under them).
  void ForgetBlocks() { fresh_ = auxHeld_ = viewed_[0] = viewed_[1] = 0; }
  void SetParentRef(std::int64_t leaf, std::int64_t treeBlock, std::int64_t index);

  AddResult AddItem(std::int64_t leaf, std::uint8_t flag, std::int64_t recNo, std::int64_t treeBlock);
  bool DeleteItem(std::int16_t index, std::int64_t leaf);

  bool GotoFirst();
  bool GotoLast();
  bool GotoPosition(std::int16_t index, std::int64_t leaf);
  bool FindItem(std::int64_t leaf);
  std::int64_t MoveByRaw(std::int64_t n);
  std::int64_t MoveBySkipping(std::int64_t n);
  std::int64_t MoveBy(std::int64_t n);
  std::int64_t SkipFlagged(bool backward);
  std::int64_t CountBetween(const TQIPosition& from, const TQIPosition& to);
  // Copies up to M items into the loaded block; returns how many were taken.
  std::int64_t FillFromMemory(const std::uint8_t* data, std::int64_t count, std::int64_t stride,
                              std::int64_t flagOffset, std::int64_t recNoOffset, std::int64_t keyOffset);

  // Starts a new budget of block hops; a walk that exceeds it met a cycle.
  void ResetWalk();
  // Writes one link field (previous or next) of a leaf in place.
  void PatchLink(std::int64_t block, int offset, std::int64_t value);
  void SetLoaded(std::int64_t position) {
    loaded_ = position;
    stale_ = false;
  }
  bool Hidden() const;

  // ---- the loaded block and the current item ----
  void Load(std::int64_t position);
  std::int64_t Loaded() const { return loaded_; }
  std::uint8_t* Block() { return Image(); }
  std::int64_t CurrentLeaf() const { return curIndex_ < 0 ? -1 : loaded_; }
  std::int16_t CurrentIndex() const { return curIndex_; }
  void SetNoCurrent() {
    curLeaf_ = -1;
    curIndex_ = -1;
  }
  bool HasCurrent() const { return curIndex_ >= 0 && loaded_ > 0 && curIndex_ < Count(Image()); }
  std::int64_t CurRecNo() const;
  std::uint8_t CurFlag() const;
  const std::uint8_t* CurKey() const;

  std::int64_t Count(const std::uint8_t* b) const { return GetLE16(b + qi::kLfCount); }
  std::uint8_t* Item(std::uint8_t* b, std::int64_t i) const { return b + qi::kLeafHeader + i * entrySize_; }
  const std::uint8_t* Item(const std::uint8_t* b, std::int64_t i) const {
    return b + qi::kLeafHeader + i * entrySize_;
  }
  std::int64_t EntryCount() const { return m_; }
  std::int64_t BlockBytes() const { return blockBytes_; }
  std::int64_t FullBytes() const { return fullBytes_; }

 private:
  // The loaded block, read from the file first when an addition made in
  // the file's memory left it behind.
  std::uint8_t* Image() const {
    if (stale_) Sync();
    return block_.data();
  }
  void Sync() const;
  // AddItem where the file holds the blocks (see the top); false, with
  // nothing changed, when a block it needs is not held so or the addition
  // needs a new block.
  bool AddHeld(std::int64_t leaf, AddResult& r);
  // The count of a leaf the file holds, checked; -1 when it is not held.
  std::int64_t HeldCount(std::int64_t position);
  int CompareItem(const std::uint8_t* b, std::int64_t i);
  std::int64_t AfterLastEqual(const std::uint8_t* b);
  std::int64_t LowerBound(const std::uint8_t* b, int& lastCmp);
  // The item count of the leaf at position, read alone (a count above M is
  // damage).
  std::int64_t PeekCount(std::int64_t position);
  std::int64_t Allocate();
  void StoreNew(std::uint8_t* b, std::int64_t at);
  void OpenSlot(std::uint8_t* b, std::int64_t at);
  void Hop();
  std::int64_t Follow(bool forward);
  void MoveTo(std::int64_t leaf, std::int16_t index);
  // Writes the count of block b and its items from..to-1: the rest of the
  // block is as the file holds it.
  void WriteItems(std::int64_t position, const std::uint8_t* b, std::int64_t from, std::int64_t to);

  TQXIndex* owner_;
  std::int64_t m_ = 0;
  mutable std::vector<std::uint8_t> block_;
  // The loaded block's image is the file's, not block_'s.
  mutable bool stale_ = false;
  std::int64_t blockBytes_ = 0;
  std::int64_t loaded_ = 0;
  std::int64_t fullBytes_ = 0;
  std::vector<std::uint8_t> writeBuf_;
  std::int64_t entrySize_ = 0;
  std::int64_t keySize_ = 0;
  std::vector<std::uint8_t> padding_;
  std::vector<std::uint8_t> aux_;
  std::int64_t curLeaf_ = -1;
  std::int16_t curIndex_ = -1;
  std::uint8_t pendingFlag_ = 0;
  std::int64_t pendingRecNo_ = 0;
  std::int64_t hops_ = 0;
  std::int64_t hopLimit_ = 0;
  // The blocks whose file images the loaded block and the spare buffer hold
  // since the last addition ended (0: none), kept up to date by the link
  // and reference writes that follow it; any other change of either buffer
  // forgets them.
  std::int64_t fresh_ = 0;
  std::int64_t auxHeld_ = 0;
  // The blocks an addition in the file's memory changed (0: none), whose
  // images Held gives from there.
  std::int64_t viewed_[2] = {0, 0};
};

}  // namespace qx
