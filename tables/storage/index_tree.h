// TQIIndexTree: the inner blocks of a QI file, a B-tree of separators with
// one separator per leaf that holds items (a copy of the leaf's first item
// and the leaf's position). It answers which leaf holds a key, and adds,
// rewrites and removes separators as the leaf chain gains and loses blocks,
// keeping every leaf's back reference and every inner block's parent link
// pointing at the slot that names it.
//
// Every block changed is written back at once. An index held exclusively
// keeps the inner blocks it read or wrote in memory as well (no one else
// writes its file, so they stay the file's), and reads them from there; an
// index shared with other users reads every block it touches from the file.
// The key sought or added is always the owner's key buffer with the owner's
// current record number.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/object.h"

namespace qx {

class TQXIndex;

// Path of one descent: for each inner block passed, the entry taken and how.
class TQITreeBranch : public platform::TObject {
 public:
  enum : std::uint8_t {
    kLeftmost = 1,  // the key sorts before entry 0
    kInside = 2,    // through the entry a search inside the block found
    kLast = 3,      // the key sorts at or after the last entry
  };
  struct Step {
    std::int64_t Position;
    std::int16_t Index;
    std::uint8_t Kind;
  };
  void Push(std::int16_t index, std::uint8_t kind, std::int64_t position) { steps_.push_back({position, index, kind}); }
  void Pop() {
    if (!steps_.empty()) steps_.pop_back();
  }
  void Clear() { steps_.clear(); }
  int Count() const { return int(steps_.size()); }
  const Step& At(int i) const { return steps_[size_t(i)]; }

 private:
  std::vector<Step> steps_;
};

class TQIIndexTree : public platform::TObject {
 public:
  explicit TQIIndexTree(TQXIndex* owner) : owner_(owner) {}

  void ComputeGeometry();
  // The current position becomes the root and the free inner head: the
  // marks of an empty index.
  void SetRoot(std::int64_t position);
  // Writes an empty root at Position whose entry 0 names FirstLeaf.
  void InitRoot(std::int64_t position, std::int64_t firstLeaf);

  void ReadBlock(std::int64_t position, std::uint8_t* buf);
  void WriteBlock(std::int64_t position, const std::uint8_t* buf, bool withPadding);
  // Drops the inner blocks kept in memory: the file may have changed
  // under them (opened, closed, emptied, rolled back, refreshed).
  void ForgetBlocks() { kept_.clear(); }

  // The leaf whose separator is the greatest one not after the key.
  std::int64_t LocateLeaf();
  void AddSeparator(std::int64_t recNo, std::int64_t leafPos);
  void UpdateSeparator(std::int16_t index, const std::uint8_t* key, std::int64_t recNo, std::int64_t blockPos);
  bool DeleteSeparator(std::int16_t index, bool readFirst, std::int64_t blockPos);

  std::int64_t EntryCount() const { return n_; }
  std::int64_t BlockBytes() const { return blockBytes_; }
  std::int64_t FullBytes() const { return fullBytes_; }

  const TQITreeBranch& InsertPath() const { return insertPath_; }
  const TQITreeBranch& LocatePath() const { return locatePath_; }

 private:
  using Buf = std::vector<std::uint8_t>;
  // Deeper than any real tree: four entries per block give 4^40 leaves.
  static constexpr int kMaxDepth = 40;
  struct Entry {
    std::int64_t Child = 0;
    std::int64_t Leaf = 0;
    std::int64_t RecNo = 0;
    const std::uint8_t* Key = nullptr;
  };

  std::uint8_t* EntryPtr(std::uint8_t* b, std::int64_t i) const { return b + 36 + i * entrySize_; }
  int CompareEntry(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* b, std::int64_t i);
  // Searches inside a block (one-third probes).
  std::int64_t FirstEqual(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* b, bool& found);
  std::int64_t AfterLastEqual(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* b, bool& found);

  void DescendForInsert();
  Buf& Scratch(int depth);
  std::int64_t Allocate();
  void FreeBlock(std::int64_t position, std::uint8_t* b);
  void SetEntry(std::uint8_t* b, std::int64_t i, const Entry& e);
  void InsertEntry(std::uint8_t* b, std::int64_t at, const Entry& e);
  void RemoveEntry(std::uint8_t* b, std::int64_t at);
  void CopySeparator(std::uint8_t* dst, const std::uint8_t* src);
  void InsertAt(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth);
  bool ShiftToRight(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth);
  bool ShiftToLeft(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth);
  void SplitBlock(std::int64_t pos, std::uint8_t* b, std::int64_t at, const Entry& e, int depth);
  void Underflow(std::int64_t pos, std::uint8_t* b, bool rightFirst, int guard);
  void FixRefs(std::int64_t pos, std::uint8_t* b, std::int64_t from, bool withLeftmost);
  void SetChildParent(std::int64_t child, std::int64_t parent, std::int64_t index);
  void PatchLink(std::int64_t block, int offset, std::int64_t value);
  // The block at position as the file holds it: its kept image, or read
  // into buf (and kept when the index is held exclusively).
  const std::uint8_t* View(std::int64_t position, std::uint8_t* buf);
  // After a write of count bytes at offset of the block at position: the
  // kept image follows it, or goes when the write failed.
  void Wrote(std::int64_t position, std::int64_t offset, const void* bytes, std::int64_t count, bool ok);

  TQXIndex* owner_;
  std::int64_t n_ = 0;
  std::int64_t half_ = 0;
  Buf block_;
  std::int64_t blockBytes_ = 0;
  std::int64_t current_ = 0;
  std::int64_t fullBytes_ = 0;
  std::int64_t entrySize_ = 0;
  std::int64_t keySize_ = 0;
  Buf padding_;
  TQITreeBranch insertPath_;
  TQITreeBranch locatePath_;
  std::vector<Buf> scratch_;
  Buf zero_;
  Buf keyTmp_;
  // The inner blocks of an index held exclusively, by position, up to
  // kKeptBytes of them (then they start again: the upper levels, read by
  // every search, come back first).
  static constexpr std::int64_t kKeptBytes = 16 << 20;
  std::unordered_map<std::int64_t, Buf> kept_;
};

}  // namespace qx
