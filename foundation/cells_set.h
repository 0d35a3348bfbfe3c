// TQXMemoryCellsSet: a growable array of optional memory cells (the header
// row of a sheet, the key values of a row search, the shared strings of the
// XLSX writer), with sorting, searching, moving and shifting of entries and
// a byte image:
//
//   offset 0  4 bytes  count N, signed little-endian
//   offset 4  N cell images, entry 0 first; a missing entry is 00 00 00
//
// TQXMemoryMatrix is the common base of the sheet and the book.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/memory_cell.h"

namespace qx {

class TQXMemorySheet;

using TQXMemoryCellPtr = std::unique_ptr<TQXMemoryCell>;
// A row of optional cells; a null entry is a missing cell.
using TQXMemoryCells = std::vector<TQXMemoryCellPtr>;
// Compare(A, B) over two cells or nulls: negative, 0 or positive.
using TQXCellsCompare = std::function<int(const TQXMemoryCell* a, const TQXMemoryCell* b)>;
// Compare(Key, Value) for FindPosition: the caller's key against an entry's
// value.
using TQXKeyCompare = std::function<int(const void* key, const TVariant& value)>;

class TQXMemoryMatrix : public platform::TObject {
 public:
  TQXStringKind StringKind = DefaultStringKind;

  virtual void SetStringKind(TQXStringKind kind) { StringKind = kind; }
  virtual std::int64_t GetStreamSize() const { return 0; }
};

class TQXMemoryCellsSet : public platform::TObject {
 public:
  explicit TQXMemoryCellsSet(TQXMemorySheet* sheet = nullptr);
  ~TQXMemoryCellsSet() override;
  TQXMemoryCellsSet(const TQXMemoryCellsSet&) = delete;
  TQXMemoryCellsSet& operator=(const TQXMemoryCellsSet&) = delete;

  TQXMemorySheet* Sheet = nullptr;
  TQXMemoryCells Cells;

  // A new cell: the owning sheet's, else a plain one.
  virtual TQXMemoryCellPtr CreateCell() const;
  virtual void AllocateCell(std::int32_t index);
  virtual std::int64_t GetEmptyCellSize() const;
  virtual std::int64_t GetStreamSize() const;
  virtual void EnsureIndex(std::int32_t index);
  virtual void Clear();
  virtual void ClearValues();
  virtual void Sort(std::int32_t lo, std::int32_t hi, const TQXCellsCompare& compare);
  virtual std::int32_t IndexOfValue(std::int32_t lo, std::int32_t hi, const TVariant& value, bool sorted);
  virtual std::int32_t FindPosition(std::int32_t lo, std::int32_t hi, const void* key, bool& found,
                                    const TQXKeyCompare& compare);
  virtual void MoveCell(std::int32_t from, std::int32_t to);
  virtual void ShiftCells(std::int32_t i, std::int32_t j, bool deleteFirst);
  // Copies through the image; a null source empties the values.
  virtual void Assign(const TQXMemoryCellsSet* source);
  virtual std::int64_t WriteToBuffer(void* p) const;
  // Reads one image from the available bytes; a short or impossible image
  // raises the library error and leaves the set empty.
  virtual std::int64_t ReadFromBuffer(const void* p, std::int64_t available);

  std::int32_t GetCount() const { return static_cast<std::int32_t>(Cells.size()); }
  void SetCount(std::int32_t n) { EnsureIndex(n - 1); }
  bool IsBeyondEnd(std::int32_t index) const { return index >= GetCount(); }
  TQXMemoryCell* GetCell(std::int32_t index);
  // The entry or null, without creating it.
  TQXMemoryCell* Entry(std::int32_t index) const {
    return index >= 0 && index < GetCount() ? Cells[static_cast<std::size_t>(index)].get() : nullptr;
  }
  void FreeCell(std::int32_t index);
  bool HasValues() const;
  void Exchange(std::int32_t i, std::int32_t j);
  static int CompareEntries(const TQXMemoryCell* a, const TQXMemoryCell* b);
  void SortByValue(std::int32_t lo, std::int32_t hi);
  void RemoveDuplicates();
  void SortAndPack();
  void WriteAndAdvance(std::int64_t& total, std::uint8_t*& p) const;
  void ReadAndAdvance(std::int64_t& total, const std::uint8_t*& p, std::int64_t& available);

 private:
  void CheckIndex(std::int32_t index, const char* method) const;
};

// Reads one cell image into entry, created by make when the image holds a
// value; an empty image (00 00 00) leaves the entry missing. The entry keeps
// the string kind it had. The set, sheet and book readers share it.
void ReadCellEntry(TQXByteReader& reader, TQXMemoryCellPtr& entry, const std::function<TQXMemoryCellPtr()>& make);
// Passes over an empty cell image (00 00 00) and answers true; false, having
// read nothing, when the next image holds a value.
bool SkipEmptyCellImage(TQXByteReader& reader);

}  // namespace qx
