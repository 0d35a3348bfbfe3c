// TQXSheetImageWriter: the rows of a memory sheet written straight into its
// image, with no cell object per value. Long answers (search pages, price
// lists of a whole catalogue) are made this way: a heap cell per value, kept
// until the image is written, cost more than the values themselves.
//
// The bytes are exactly those the sheet writes when the same values are put
// into its cells (GetCell, then a SetAs...) from the left of each row, one
// row after the other: the same kind, counts, name, header and cell images,
// a missing cell (a row shorter than the widest) as 00 00 00.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/memory_book.h"

namespace qx {

// The image of one cell of the given type and value bytes, as
// TQXMemoryCell::WriteToBuffer writes a cell holding them; answers the byte
// after it.
std::uint8_t* WriteCellImage(std::uint8_t* p, TQXMemoryCellType type, const void* data, std::uint16_t size);

// The start of a sheet's image (kind, the given counts, name and header), as
// TQXMemorySheet::WriteToBuffer writes it; answers the byte after it.
std::uint8_t* WriteSheetImageStart(const TQXMemorySheet& sheet, std::int32_t rows, std::int32_t cols,
                                   std::uint8_t* p);
std::int64_t SheetImageStartSize(const TQXMemorySheet& sheet);

class TQXSheetImageWriter {
 public:
  // Writes the rows of sheet, which has no cells yet (else the library error
  // is raised). Its string kind, name and header are taken when the image is
  // written; its capacity grows as putting the cells would grow it, since
  // the header's image follows the capacity.
  explicit TQXSheetImageWriter(TQXMemorySheet& sheet);
  TQXSheetImageWriter(const TQXSheetImageWriter&) = delete;
  TQXSheetImageWriter& operator=(const TQXSheetImageWriter&) = delete;

  // Starts the next row; its cells follow from column 0. A row given no
  // cell is no row, as a sheet row without cells is none.
  void Row();
  // The next cell of the row: set gives the value to a fresh cell of the
  // sheet's kind, whose image is taken.
  template <class F>
  void Put(F&& set) {
    scratch_->Reset();
    scratch_->SetStringKind(sheet_.StringKind);
    set(*scratch_);
    Cell(*scratch_);
  }
  // The next cell of the row: a value of a fixed type stored as its bytes,
  // as SetAsShortInt, SetAsSmallInt, SetAsInteger, SetAsInt64, SetAsDouble
  // or SetAsCurrency store it (T of the type's size; else the library
  // error is raised). Without a cell in between: the values of the long
  // answers are mostly numbers.
  template <class T>
  void Fixed(TQXMemoryCellType type, T v) {
    static_assert(std::is_arithmetic_v<T>);
    if (type >= kMemoryCellTypeCount || IsVariableCellType(type) || MemoryCellTypeSizes[type] != sizeof(T))
      FixedSizeFail(type, sizeof(T));
    WriteCellImage(Reserve(kCellImageHeader + sizeof(T)), type, &v, sizeof(T));
    Added();
  }
  // The next cell of the row: the image of cell.
  void Cell(const TQXMemoryCell& cell);
  // The next cell of the row: a text as SetAsString stores it.
  void Text(const std::string& s);

  // The bytes of the cell images written so far, and those from an earlier
  // such size on: the cells written since, to be put again (PutImages).
  std::size_t ImageSize() const { return cells_.size(); }
  std::string ImagesFrom(std::size_t from) const;
  // The cell images of one row written so far: Size bytes holding Cells
  // cells from column 0.
  struct RowImage {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::int32_t Cells = 0;
  };
  RowImage RowImages(std::int32_t row) const;
  // The next count cells of the row: images taken (ImagesFrom, RowImages)
  // from a writer of a sheet of this sheet's string kind; the bytes,
  // capacity and counts that putting those cells one by one gives. Cells
  // that recur from answer to answer are thus encoded once and copied after.
  void PutImages(std::string_view images, std::int32_t count);
  void PutImages(const RowImage& images) {
    PutImages(std::string_view(reinterpret_cast<const char*>(images.Data), images.Size), images.Cells);
  }
  // Room for bytes more of cell images (and rows more rows) without growing
  // on the way: for an answer whose size is known beforehand.
  void ReserveRoom(std::size_t bytes, std::size_t rows);

  TQXMemorySheet& Sheet() const { return sheet_; }
  std::int32_t GetRowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  std::int32_t GetColCount() const { return cols_; }
  std::int64_t GetStreamSize() const;
  // Writes the image at p (GetStreamSize bytes); answers the bytes written.
  // Raises the library error when cells were put into the sheet meanwhile:
  // they would be lost from the image.
  std::int64_t WriteToBuffer(void* p) const;
  std::string SaveToString() const;

 private:
  // Room for n more bytes of cell images; the place to write them.
  std::uint8_t* Reserve(std::size_t n);
  // The cell at the row's next column has been appended.
  void Added();
  [[noreturn]] void FixedSizeFail(TQXMemoryCellType type, std::size_t size) const;

  struct RowEnd {
    std::size_t End;      // offset after the row's last cell image
    std::int32_t Cells;  // cells the row has, from column 0
  };
  TQXMemorySheet& sheet_;
  TQXMemoryCellPtr scratch_;
  std::vector<std::uint8_t> cells_;  // the rows' cell images, unpadded
  std::vector<RowEnd> rows_;         // the rows given a cell so far
  bool open_ = false;                // the last row of rows_ takes cells
  std::int32_t cols_ = 0;            // the widest row's cells
};

// The image of book in which each sheet that one of writers writes has the
// writer's rows: the bytes of the same book holding those rows as cells.
std::int64_t BookImageSize(const TQXMemoryBook& book, const std::vector<const TQXSheetImageWriter*>& writers);
std::int64_t WriteBookImage(const TQXMemoryBook& book, const std::vector<const TQXSheetImageWriter*>& writers,
                            void* p);

}  // namespace qx
