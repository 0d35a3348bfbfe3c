// TQXMemorySheet: a growable grid of optional memory cells addressed by
// 0-based row and column, with a header row (one cell per column) and an
// optional name; the table of values that travels between the orders client
// and its server and that the report writers take as their page. Its image
// (little-endian):
//
//   offset 0  1 byte   string kind
//   offset 1  4 bytes  row count R (LastRow + 1)
//   offset 5  4 bytes  column count C (LastCol + 1)
//   offset 9           name cell image (00 00 00 without a name)
//   then               header cells set image
//   then               R x C cell images, row by row; 00 00 00 for a missing cell
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells_set.h"
#include "foundation/format.h"

namespace qx {

class TQXMemoryBook;

using TQXMemoryCellsArray = std::vector<TQXMemoryCells>;
// Compare(row under test, pivot) over the key cells of two rows.
using TQXRowsCompare = std::function<int(const TQXMemoryCells& a, const TQXMemoryCells& b)>;

class TQXMemorySheet : public TQXMemoryMatrix {
 public:
  TQXMemorySheet(std::int32_t rowCount, std::int32_t colCount, std::int32_t rowDelta, std::int32_t colDelta);
  ~TQXMemorySheet() override;
  TQXMemorySheet(const TQXMemorySheet&) = delete;
  TQXMemorySheet& operator=(const TQXMemorySheet&) = delete;

  std::unique_ptr<TQXMemoryCell> NameCell;
  std::int32_t MaxRow = -1, MaxCol = -1;
  std::int32_t RowDelta = 0, ColDelta = 0;
  std::int32_t LastRow = -1, LastCol = -1;
  bool Locking = false;
  // The grid: row R, column C is Cells[R][C]. Storage is made as cells are,
  // so an entry inside the capacity but beyond the storage is a missing
  // cell, and an empty sheet costs nothing for its capacity.
  TQXMemoryCellsArray Cells;
  std::unique_ptr<TQXMemoryCellsSet> Header;
  TQXMemoryBook* Book = nullptr;

  std::int64_t GetStreamSize() const override;
  virtual TQXMemoryCellPtr CreateCell() const;
  virtual void AllocateCell(std::int32_t row, std::int32_t col);
  virtual void InitCells(bool clearName);
  virtual void FreeCells();
  virtual void EnsureCapacity(std::int32_t row, std::int32_t col);
  virtual void EmptyHookA() {}
  virtual void EmptyHookB() {}
  virtual std::int64_t GetEmptyCellSize() const;
  virtual std::unique_ptr<TQXMemoryCellsSet> CreateHeaderCells();
  // Whole-row and whole-column operations.
  virtual void ExchangeColumns(std::int32_t c1, std::int32_t c2);
  virtual void ExchangeRows(std::int32_t r1, std::int32_t r2);
  virtual void SortRows(std::int32_t lo, std::int32_t hi, const std::vector<std::int32_t>& keyColumns,
                        const TQXRowsCompare& compare);
  virtual std::int32_t LocateRow(std::int32_t lo, std::int32_t hi, const std::vector<std::int32_t>& keyColumns,
                                 const std::vector<TVariant>& values, bool sorted);
  virtual void DeleteColumn(std::int32_t col);
  virtual void DeleteRow(std::int32_t row);
  virtual void AssignRow(std::int32_t row, TQXMemorySheet& source, std::int32_t sourceRow);
  virtual void AssignColumn(std::int32_t col, TQXMemorySheet& source, std::int32_t sourceCol);
  virtual void MoveRow(std::int32_t from, std::int32_t to);
  virtual void MoveColumn(std::int32_t from, std::int32_t to);
  virtual void ShiftRows(std::int32_t i, std::int32_t j, bool deleteFirst);
  virtual void ShiftColumns(std::int32_t i, std::int32_t j, bool deleteFirst);

  // Copies through the image; a null source clears the cells (the name
  // stays).
  virtual void Assign(const TQXMemorySheet* source);
  virtual std::int64_t WriteToBuffer(void* p) const;
  // Reads one image from the available bytes; a short or impossible image
  // raises the library error and leaves the sheet cleared. Counts that the
  // bytes after them cannot back are impossible: more cells than 3-byte
  // images follow, a row or column count above the bytes that follow, or
  // columns without rows beyond the header's entries.
  virtual std::int64_t ReadFromBuffer(const void* p, std::int64_t available);
  std::string SaveToString() const;
  std::int64_t LoadFromString(const std::string& s);

  void Clear();
  void ClearAll();
  bool IsBeyondCapacity(std::int32_t row, std::int32_t col) const { return row > MaxRow || col > MaxCol; }
  std::int32_t GetRowCount() const { return LastRow + 1; }
  std::int32_t GetColCount() const { return LastCol + 1; }
  void SetRowCount(std::int32_t n);
  void SetColCount(std::int32_t n);

  // Creates the cell when missing and extends the counts; never null.
  TQXMemoryCell* GetCell(std::int32_t row, std::int32_t col);
  // The cell or null, without creating anything.
  TQXMemoryCell* Entry(std::int32_t row, std::int32_t col) const;
  void FreeCell(std::int32_t row, std::int32_t col);
  void CheckLocking(std::int32_t row, std::int32_t col) const;
  void ClearRow(std::int32_t row);
  void ClearColumn(std::int32_t col);

  void ShowErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const;

  TQXMemoryCell* GetNameCell();
  std::string GetName() const;
  void SetName(const std::string& name);
  TVariant GetNameValue() const;

 private:
  // Raises MaxRow and MaxCol as EnsureCapacity does, without the header.
  void GrowCapacity(std::int32_t row, std::int32_t col);
  // The storage of a row, made to hold at least cols entries.
  TQXMemoryCells& RowStorage(std::int32_t row, std::int32_t cols);
  // The entry of a cell inside the capacity, its storage made on demand.
  TQXMemoryCellPtr& Slot(std::int32_t row, std::int32_t col);
  // The entry when its storage exists, else null.
  TQXMemoryCellPtr* FindSlot(std::int32_t row, std::int32_t col);
  void CheckCell(std::int32_t row, std::int32_t col, const char* method) const;
  void ExchangeCellValues(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2);
};

}  // namespace qx
