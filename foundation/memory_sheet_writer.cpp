/*
 * Builds a sheet image row by row without making the cells in the sheet. Row announces a row, and
 * the cell methods append finished cell images to cells_, while rows_ records where each row ends
 * and how many cells it has. The sheet supplies the string kind, name and header and has its
 * capacity grown, but must itself stay without rows and columns. Saving writes the sheet's start,
 * then the rows, padding short ones to the widest.
 */
#include "foundation/memory_sheet_writer.h"

#include <algorithm>
#include <cstring>

#include "foundation/object.h"

namespace qx {

TQXSheetImageWriter::TQXSheetImageWriter(TQXMemorySheet& sheet) : sheet_(sheet), scratch_(sheet.CreateCell()) {
  if (sheet.GetRowCount() != 0 || sheet.GetColCount() != 0)
    RaiseQXErrorFmt("Create", &sheet_, "A sheet with cells cannot be written row by row", {});
}

// Only marks that a row is due; Reserve records it with its first cell. Calling this twice with no
// cell between therefore gives one row.
void TQXSheetImageWriter::Row() { open_ = true; }

// Appends n raw bytes and returns where they start. The pointer holds only until cells_ grows
// again, and the caller must then count the cell, through Added or as PutImages does.
std::uint8_t* TQXSheetImageWriter::Reserve(std::size_t n) {
  if (rows_.empty() && !open_) RaiseQXErrorFmt("Cell", &sheet_, "A cell was given before the first row", {});
  // The capacity grows as GetCell(row, col) grows it, before the cell is
  // made: row by row, each row from the left.
  const bool newRow = open_;
  const auto row = static_cast<std::int32_t>(newRow ? rows_.size() : rows_.size() - 1);
  // The column is the count of cells already in the row, which is the index of the next one. This
  // runs before the row is recorded, so an error here adds no row.
  sheet_.EnsureCapacity(row, newRow ? 0 : rows_.back().Cells);
  if (newRow) {
    rows_.push_back({cells_.size(), 0});
    open_ = false;
  }
  const std::size_t at = cells_.size();
  cells_.resize(at + n);
  return cells_.data() + at;
}

void TQXSheetImageWriter::Added() {
  RowEnd& row = rows_.back();
  row.End = cells_.size();
  // Tracks the widest row, which becomes the column count of the image.
  cols_ = std::max(cols_, ++row.Cells);
}

void TQXSheetImageWriter::FixedSizeFail(TQXMemoryCellType type, std::size_t size) const {
  RaiseQXErrorFmt("Fixed", &sheet_, "A cell of type %d cannot hold %d bytes",
                  {static_cast<int>(type), static_cast<int>(size)});
}

void TQXSheetImageWriter::Cell(const TQXMemoryCell& cell) {
  cell.WriteToBuffer(Reserve(static_cast<std::size_t>(cell.GetStreamSize())));
  Added();
}

void TQXSheetImageWriter::Text(const std::string& s) {
  // An ANSI sheet keeps the bytes as they are (SetAsString of a cell of its
  // kind); a wide one converts them, and a text too long for a cell raises
  // there: both as the cell does it.
  if (sheet_.StringKind != qskAnsi || s.size() > static_cast<std::size_t>(kMaxCellSize)) {
    Put([&s](TQXMemoryCell& cell) { cell.SetAsString(s); });
    return;
  }
  const auto size = static_cast<std::uint16_t>(s.size());
  // Writes the header and text straight into the buffer, with no cell object in between.
  WriteCellImage(Reserve(kCellImageHeader + size), qmcAnsiString, s.data(), size);
  Added();
}

std::string TQXSheetImageWriter::ImagesFrom(std::size_t from) const {
  if (from > cells_.size()) RaiseQXErrorFmt("ImagesFrom", &sheet_, "No cell images start at %d", {static_cast<int>(from)});
  return std::string(reinterpret_cast<const char*>(cells_.data()) + from, cells_.size() - from);
}

// Appends ready images for count cells to the current row. The bytes are copied without being
// parsed, so count must match the images they hold.
void TQXSheetImageWriter::PutImages(std::string_view images, std::int32_t count) {
  if (count < 1) {
    if (!images.empty()) RaiseQXErrorFmt("PutImages", &sheet_, "Cell images without a cell count", {});
    return;
  }
  std::uint8_t* p = Reserve(images.size());  // the first cell's capacity, a new row's start
  // The capacity is raised cell by cell to end where single cells would bring it. With MaxCol 3
  // and ColDelta 4, reaching column 9 gives 7 and then 11, whereas one direct call would give 9.
  RowEnd& row = rows_.back();
  const auto at = static_cast<std::int32_t>(rows_.size() - 1);
  // Within the capacity at the last cell, every cell before it is too.
  if (sheet_.IsBeyondCapacity(at, row.Cells + count - 1))
    for (std::int32_t k = 1; k < count; ++k) sheet_.EnsureCapacity(at, row.Cells + k);
  std::memcpy(p, images.data(), images.size());
  row.End = cells_.size();
  row.Cells += count;
  cols_ = std::max(cols_, row.Cells);
}

TQXSheetImageWriter::RowImage TQXSheetImageWriter::RowImages(std::int32_t row) const {
  if (row < 0 || row >= GetRowCount())
    RaiseQXErrorFmt("RowImages", &sheet_, "Row index out of bounds: %d", {row});
  const auto at = static_cast<std::size_t>(row);
  // A row starts where the one before it ends: with ends at 12 and 30, row 1 starts at 12 and has
  // 18 bytes. The result points into cells_, so it holds only until more cells are added.
  const std::size_t start = at == 0 ? 0 : rows_[at - 1].End;
  return {cells_.data() + start, rows_[at].End - start, rows_[at].Cells};
}

// The amounts are in addition to what is already held. Only memory is reserved; the rows and the
// sheet's capacity do not change.
void TQXSheetImageWriter::ReserveRoom(std::size_t bytes, std::size_t rows) {
  cells_.reserve(cells_.size() + bytes);
  rows_.reserve(rows_.size() + rows);
}

std::int64_t TQXSheetImageWriter::GetStreamSize() const {
  std::int64_t size = SheetImageStartSize(sheet_) + static_cast<std::int64_t>(cells_.size());
  // Counts the padding of short rows: with rows of 3 and 1 cells, the second lacks two cells and
  // adds 2 x 3 = 6 bytes.
  for (const RowEnd& row : rows_) size += (cols_ - row.Cells) * kCellImageHeader;
  return size;
}

std::int64_t TQXSheetImageWriter::WriteToBuffer(void* p) const {
  if (!p) return 0;
  // Tested again here because the sheet is held by reference and may have been given cells since
  // the constructor's check.
  if (sheet_.GetRowCount() != 0 || sheet_.GetColCount() != 0)
    RaiseQXErrorFmt("WriteToBuffer", &sheet_, "Cells were put into a sheet that is written row by row", {});
  auto* b = WriteSheetImageStart(sheet_, GetRowCount(), cols_, static_cast<std::uint8_t*>(p));
  // With rows of equal width there is no padding, so the buffer already has the image's layout and
  // is copied in one piece.
  const bool even = std::all_of(rows_.begin(), rows_.end(), [this](const RowEnd& r) { return r.Cells == cols_; });
  if (even) {
    if (!cells_.empty()) std::memcpy(b, cells_.data(), cells_.size());
    b += cells_.size();
  } else {
    std::size_t start = 0;
    for (const RowEnd& row : rows_) {
      std::memcpy(b, cells_.data() + start, row.End - start);
      b += row.End - start;
      // Fills the row up to cols_ with empty images, since a reader expects the same number of
      // cells in every row.
      for (std::int32_t c = row.Cells; c < cols_; ++c) b = WriteEmptyCellImage(b);
      start = row.End;
    }
  }
  return b - static_cast<std::uint8_t*>(p);
}

std::string TQXSheetImageWriter::SaveToString() const {
  std::string s(static_cast<std::size_t>(GetStreamSize()), '\0');
  WriteToBuffer(s.data());
  return s;
}

}  // namespace qx
