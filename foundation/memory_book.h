// TQXMemoryBook: an indexed list of memory sheets, usually found by name;
// the container of every request and answer of the data server and of the
// report writers' workbooks. Its image (little-endian):
//
//   offset 0  1 byte   string kind
//   offset 1  2 bytes  sheet count N, signed
//   offset 3           N sheet images, sheet 0 first (a missing sheet is
//                      written as a new empty default sheet)
//
// Reading an image empties the sheets the book holds and reuses them, so a
// book that receives many answers does not reallocate its sheets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_sheet.h"

namespace qx {

using TQXMemorySheetArray = std::vector<std::unique_ptr<TQXMemorySheet>>;

// The most memory a book image of imageBytes bytes can decode to, before it
// is decoded: every cell takes at least its header in the image and at most
// its slot, its row's share, the cell and its value's block in memory (their
// allocations' overheads included); the value's own bytes are the image's.
// A server counts a decoded request against its budget by this bound.
std::int64_t MaxDecodedBookSize(std::int64_t imageBytes);

class TQXMemoryBook : public TQXMemoryMatrix {
 public:
  explicit TQXMemoryBook(std::int16_t sheetCount = 1);
  ~TQXMemoryBook() override;
  TQXMemoryBook(const TQXMemoryBook&) = delete;
  TQXMemoryBook& operator=(const TQXMemoryBook&) = delete;

  TQXMemorySheetArray Sheets;
  std::int16_t MaxSheet = -1;
  std::int16_t LastSheet = -1;
  // Capacity and growth steps of the sheets the book creates.
  std::int32_t SheetRows = 4096;
  std::int32_t SheetCols = 16;
  std::int32_t SheetRowDelta = 1024;
  std::int32_t SheetColDelta = 2;

  std::int64_t GetStreamSize() const override;
  virtual void EnsureCapacity(std::int32_t index);
  virtual void InitSheets();
  virtual void FreeSheets();
  virtual void DeleteSheet(TQXMemorySheet* sheet);
  // The sheet factory; a derived book makes its own sheet class here.
  virtual std::unique_ptr<TQXMemorySheet> NewSheet(std::int32_t rowCount, std::int32_t colCount,
                                                   std::int32_t rowDelta, std::int32_t colDelta);
  virtual std::unique_ptr<TQXMemorySheet> CreateSheet();

  // Copies through the image; a null source empties the sheets.
  virtual void Assign(const TQXMemoryBook* source);
  virtual std::int64_t WriteToBuffer(void* p) const;
  // Reads one image from the available bytes; a short or impossible image
  // raises the library error and leaves the book with no sheets in use.
  virtual std::int64_t ReadFromBuffer(const void* p, std::int64_t available);
  std::string SaveToString() const;
  std::int64_t LoadFromString(const std::string& s);

  void Clear();
  void ClearSheets();
  std::unique_ptr<TQXMemorySheet> CreateDefaultSheet() { return CreateSheet(); }
  bool IsBeyondCapacity(std::int32_t index) const { return index > MaxSheet; }
  std::int32_t GetSheetCount() const { return LastSheet + 1; }
  // Creates the sheet when missing and extends the count; never null.
  TQXMemorySheet* GetSheet(std::int32_t index);
  std::int32_t IndexOf(const TQXMemorySheet* sheet) const;
  // By name: texts match after UpperTrim, other values by variant equality;
  // the first match wins; -1 when none.
  std::int32_t IndexOfSheet(const TVariant& name) const;
  TQXMemorySheet* FindSheet(const TVariant& name) const;
  TQXMemorySheet* FindSheetByName(const std::string& name) const;
  TQXMemorySheet* ForceSheet(const TVariant& name);
  TQXMemorySheet* ForceSheetByName(const std::string& name);
};

}  // namespace qx
