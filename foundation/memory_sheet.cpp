/*
 * Implements a growable grid of cells that keeps three sizes apart: the capacity (MaxRow, MaxCol),
 * the counts in use (LastRow, LastCol) and the storage in Cells, whose rows may differ in length.
 * GetCell is the creating path: it grows the capacity, makes the cell, checks its lock and then
 * extends the counts. Entry and FindSlot look without creating, and report an entry beyond the
 * storage as null. Saving, loading and Assign go through one byte image, which must be sized and
 * written in the same order. Column operations also keep the header set in step with the grid.
 */
#include "foundation/memory_sheet.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/memory_sheet_writer.h"
#include "platform/os_error.h"

namespace qx {

namespace {

constexpr const char* kCellOutOfBounds = "Cell out of bounds: row: %d, col: %d";

// One byte of string kind and two 4-byte counts: 1 + 4 + 4 = 9.
constexpr std::int64_t kSheetImageHeader = 9;

// Adds a growth step and raises on 32-bit overflow, so that a capacity cannot wrap to a negative
// index.
std::int32_t GrowIndex(std::int32_t index, std::int32_t delta) {
  std::int32_t r;
  if (__builtin_add_overflow(index, delta, &r)) throw platform::EIntOverflow();
  return r;
}

}  // namespace

TQXMemorySheet::TQXMemorySheet(std::int32_t rowCount, std::int32_t colCount, std::int32_t rowDelta,
                               std::int32_t colDelta)
    : MaxRow(rowCount - 1), MaxCol(colCount - 1), RowDelta(rowDelta), ColDelta(colDelta) {
  if (rowCount < 0 || colCount < 0) {
    RaiseQXErrorFmt("Create", this, "Invalid sheet size: %d x %d", {rowCount, colCount});
  }
  // The header set must exist before InitCells, which grows it. Both calls name this class because
  // a constructor does not reach the overrides of a derived class.
  Header = TQXMemorySheet::CreateHeaderCells();
  TQXMemorySheet::InitCells(false);
}

TQXMemorySheet::~TQXMemorySheet() = default;

// The grid's cells, the name cell and the sort keys are made here, so an override changes the cell
// class for them together. The cell takes the string kind the sheet has at this moment; a later
// change of the kind is not passed on from here.
TQXMemoryCellPtr TQXMemorySheet::CreateCell() const {
  auto cell = std::make_unique<TQXMemoryCell>();
  cell->SetStringKind(StringKind);
  return cell;
}

// The bound is the capacity, not the counts: a cell past LastRow but within MaxRow passes.
void TQXMemorySheet::CheckCell(std::int32_t row, std::int32_t col, const char* method) const {
  if (row < 0 || col < 0 || row > MaxRow || col > MaxCol) {
    RaiseQXErrorFmt(method, this, kCellOutOfBounds, {row, col});
  }
}

// Row must not be negative, since it is cast to an unsigned index. Asking for row 4 when two rows
// are stored makes five, with rows 2 and 3 left empty. Storage here grows and does not shrink. The
// returned reference holds until Cells itself grows again.
TQXMemoryCells& TQXMemorySheet::RowStorage(std::int32_t row, std::int32_t cols) {
  if (static_cast<std::size_t>(row) >= Cells.size()) Cells.resize(static_cast<std::size_t>(row) + 1);
  TQXMemoryCells& line = Cells[static_cast<std::size_t>(row)];
  if (line.size() < static_cast<std::size_t>(cols)) {
    // A row is mostly filled cell by cell from the left, as wide as the rows
    // before it: its first cell makes room for that width at once.
    if (line.empty()) line.reserve(static_cast<std::size_t>(std::max(cols, LastCol + 1)));
    line.resize(static_cast<std::size_t>(cols));
  }
  return line;
}

// Does no bounds check of its own: callers pass indexes already known to be inside the capacity.
// The entry may hold null, which stands for a missing cell.
TQXMemoryCellPtr& TQXMemorySheet::Slot(std::int32_t row, std::int32_t col) {
  return RowStorage(row, col + 1)[static_cast<std::size_t>(col)];
}

TQXMemoryCellPtr* TQXMemorySheet::FindSlot(std::int32_t row, std::int32_t col) {
  if (row < 0 || col < 0 || static_cast<std::size_t>(row) >= Cells.size()) return nullptr;
  TQXMemoryCells& line = Cells[static_cast<std::size_t>(row)];
  return static_cast<std::size_t>(col) < line.size() ? &line[static_cast<std::size_t>(col)] : nullptr;
}

void TQXMemorySheet::AllocateCell(std::int32_t row, std::int32_t col) {
  CheckCell(row, col, "AllocateCell");
  auto& entry = Slot(row, col);
  // An existing cell is kept with its value; only an empty entry is filled.
  if (!entry) entry = CreateCell();
}

// Resets the counts but leaves MaxRow and MaxCol alone, so a cleared sheet keeps the capacity it
// has grown to.
void TQXMemorySheet::InitCells(bool clearName) {
  if (clearName && NameCell) NameCell->Clear();
  LastRow = -1;
  LastCol = -1;
  // The grid's storage is made as cells are (see Cells); only the header
  // set holds its entries from the start.
  Header->EnsureIndex(MaxCol + 1);
}

// Destroys the cells, so pointers obtained from GetCell or Entry dangle afterwards. The counts are
// not touched here; Clear and ClearAll call InitCells next to reset them and to refill the header
// set.
void TQXMemorySheet::FreeCells() {
  Header->Clear();
  Cells.clear();
}

// Grows just the dimension that is exceeded. With MaxRow 9 and RowDelta 10, row 10 gives 19, while
// row 50 gives 50.
void TQXMemorySheet::GrowCapacity(std::int32_t row, std::int32_t col) {
  if (row <= MaxRow && col <= MaxCol) return;
  std::int32_t newMaxRow = MaxRow, newMaxCol = MaxCol;
  if (row > MaxRow && col > MaxCol) {
    newMaxRow = GrowIndex(MaxRow, RowDelta);
    newMaxCol = GrowIndex(MaxCol, ColDelta);
  } else if (col > MaxCol) {
    newMaxCol = GrowIndex(MaxCol, ColDelta);
  } else {
    newMaxRow = GrowIndex(MaxRow, RowDelta);
  }
  // One step only: an index beyond the step is taken directly.
  MaxRow = std::max(newMaxRow, row);
  MaxCol = std::max(newMaxCol, col);
}

void TQXMemorySheet::EnsureCapacity(std::int32_t row, std::int32_t col) {
  if (row <= MaxRow && col <= MaxCol) return;
  GrowCapacity(row, col);
  Header->EnsureIndex(MaxCol + 1);
}

// Measures a temporary cell from CreateCell, so the answer follows an overridden cell class.
std::int64_t TQXMemorySheet::GetEmptyCellSize() const { return CreateCell()->GetStreamSize(); }

std::unique_ptr<TQXMemoryCellsSet> TQXMemorySheet::CreateHeaderCells() {
  return std::make_unique<TQXMemoryCellsSet>(this);
}

void TQXMemorySheet::Clear() {
  FreeCells();
  InitCells(false);
}

// Differs from Clear in that the name cell is emptied too; the cell object itself remains.
void TQXMemorySheet::ClearAll() {
  FreeCells();
  InitCells(true);
}

// Growing raises the capacity first and makes no cells, so the new rows read as missing ones. With
// no columns the column passed is -1, which is never beyond the capacity. Shrinking just lowers
// LastRow and frees nothing.
void TQXMemorySheet::SetRowCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n == GetRowCount()) return;
  if (n > GetRowCount()) EnsureCapacity(n - 1, GetColCount() - 1);
  LastRow = n - 1;
}

void TQXMemorySheet::SetColCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n == GetColCount()) return;
  if (n > GetColCount()) EnsureCapacity(GetRowCount() - 1, n - 1);
  LastCol = n - 1;
}

// The capacity must grow before AllocateCell, which raises outside it. The counts are extended
// last, so a locked cell raises without changing them. Because the lock is tested here, even
// reading through this method raises on a locked cell while Locking is set; Entry does not test
// it.
TQXMemoryCell* TQXMemorySheet::GetCell(std::int32_t row, std::int32_t col) {
  if (row < 0 || col < 0) RaiseQXErrorFmt("GetCell", this, kCellOutOfBounds, {row, col});
  EnsureCapacity(row, col);
  AllocateCell(row, col);
  CheckLocking(row, col);
  LastRow = std::max(LastRow, row);
  LastCol = std::max(LastCol, col);
  return Slot(row, col).get();
}

TQXMemoryCell* TQXMemorySheet::Entry(std::int32_t row, std::int32_t col) const {
  // The cast only gives access to the non-const lookup, which changes nothing.
  const TQXMemoryCellPtr* slot = const_cast<TQXMemorySheet*>(this)->FindSlot(row, col);
  return slot ? slot->get() : nullptr;
}

// Empties the entry and leaves the counts and the row's storage as they were.
void TQXMemorySheet::FreeCell(std::int32_t row, std::int32_t col) {
  CheckCell(row, col, "FreeCell");
  if (TQXMemoryCellPtr* slot = FindSlot(row, col)) slot->reset();
}

// A cell's own lock has effect here only while the sheet's Locking flag is set. A missing cell
// passes.
void TQXMemorySheet::CheckLocking(std::int32_t row, std::int32_t col) const {
  if (!Locking) return;
  const TQXMemoryCell* cell = Entry(row, col);
  if (cell && cell->IsLocked()) {
    RaiseQXErrorFmt("CheckLocking", this, "The cell is locked: row: %s, col: %s",
                    {std::to_string(row), std::to_string(col)});
  }
}

void TQXMemorySheet::ShowErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  ShowQXError(method, this, "", "", fmt, args);
}

// Makes the name cell on first use. GetName and GetNameValue test for it instead, so asking for
// the name creates nothing.
TQXMemoryCell* TQXMemorySheet::GetNameCell() {
  if (!NameCell) NameCell = CreateCell();
  return NameCell.get();
}

std::string TQXMemorySheet::GetName() const { return NameCell ? NameCell->GetAsString() : std::string(); }

void TQXMemorySheet::SetName(const std::string& name) { GetNameCell()->SetAsString(name); }

TVariant TQXMemorySheet::GetNameValue() const { return NameCell ? NameCell->GetAsVariant() : TVariant(); }

// ---------------------------------------------------------------------------
// Images

std::int64_t SheetImageStartSize(const TQXMemorySheet& sheet) {
  // Must add up to exactly what WriteSheetImageStart writes, since that function gets no buffer
  // size. A missing name still takes the bytes of an empty cell image.
  return kSheetImageHeader + (sheet.NameCell ? sheet.NameCell->GetStreamSize() : kCellImageHeader) +
         sheet.Header->GetStreamSize();
}

// Takes the counts as arguments because TQXSheetImageWriter writes rows that the sheet itself does
// not hold. Returns the position where the first cell image goes.
std::uint8_t* WriteSheetImageStart(const TQXMemorySheet& sheet, std::int32_t rows, std::int32_t cols,
                                   std::uint8_t* b) {
  b[0] = sheet.StringKind;
  PutLE32(b + 1, static_cast<std::uint32_t>(rows));
  PutLE32(b + 5, static_cast<std::uint32_t>(cols));
  b += kSheetImageHeader;
  b = sheet.NameCell ? b + sheet.NameCell->WriteToBuffer(b) : WriteEmptyCellImage(b);
  return b + sheet.Header->WriteToBuffer(b);
}

std::int64_t TQXMemorySheet::GetStreamSize() const {
  std::int64_t size = SheetImageStartSize(*this);
  // Rows without columns have no cell images, so a large row count is not walked for nothing.
  if (LastCol < 0) return size;
  for (std::int32_t r = 0; r <= LastRow; ++r) {
    for (std::int32_t c = 0; c <= LastCol; ++c) {
      const TQXMemoryCell* cell = Entry(r, c);
      size += cell ? cell->GetStreamSize() : kCellImageHeader;
    }
  }
  return size;
}

// The buffer must have room for GetStreamSize bytes. Returns the number of bytes written, or 0 for
// a null buffer.
std::int64_t TQXMemorySheet::WriteToBuffer(void* p) const {
  if (!p) return 0;
  auto* b = static_cast<std::uint8_t*>(p);
  auto writeCell = [&b](const TQXMemoryCell* cell) {
    b = cell ? b + cell->WriteToBuffer(b) : WriteEmptyCellImage(b);
  };
  b = WriteSheetImageStart(*this, GetRowCount(), GetColCount(), b);
  if (LastCol >= 0) {
    for (std::int32_t r = 0; r <= LastRow; ++r) {
      for (std::int32_t c = 0; c <= LastCol; ++c) writeCell(Entry(r, c));
    }
  }
  return b - static_cast<std::uint8_t*>(p);
}

std::int64_t TQXMemorySheet::ReadFromBuffer(const void* p, std::int64_t available) {
  // Comes before the null test, so a null buffer also leaves the sheet without cells.
  Clear();
  if (!p) return 0;
  TQXByteReader r = OpenImage(p, available, this);
  try {
    const std::uint8_t kind = r.U8("string kind");
    // The range is tested before the byte is cast to the enumeration.
    if (kind > qskWide) ImageFail(r, "string kind %d is unknown", {static_cast<int>(kind)});
    // Has to precede the reading of cells, because CreateCell copies the kind into each one it
    // makes.
    SetStringKind(static_cast<TQXStringKind>(kind));
    const std::int32_t rows = r.I32("row count");
    const std::int32_t cols = r.I32("column count");
    const auto make = [this] { return CreateCell(); };
    ReadCellEntry(r, NameCell, make);
    // Clear keeps the name cell, so it may date from before this load and still carry the earlier
    // kind.
    if (NameCell) NameCell->SetStringKind(StringKind);
    // The counts must be backed by the bytes that follow, so that no image
    // makes the sheet hold (or later walk) more than it carries: every cell
    // takes at least 3 bytes, and columns without rows need a header entry
    // each. Rows without columns cost nothing but their count.
    r.Need(4, "header");
    // Peeks at the header's count without consuming it; Header reads the same bytes again below.
    const std::int32_t headerCount = GetLEI32(r.Current());
    const auto left = static_cast<std::int64_t>(r.Remaining());
    // The product is taken in 64 bits so that it cannot overflow. For 2 x 3 cells, 17 bytes left
    // give 17 / 3 = 5, fewer than 6, and the image is refused; 18 bytes pass this test.
    if (rows < 0 || cols < 0 || rows > left || cols > left ||
        static_cast<std::int64_t>(rows) * cols > left / kCellImageHeader || (rows == 0 && cols > headerCount)) {
      ImageFail(r, "%d x %d cells do not fit %d bytes", {rows, cols, left});
    }
    // The capacity grows as EnsureCapacity grows it; the header set is not
    // grown with it, since it takes the count of its own image next.
    GrowCapacity(rows - 1, cols - 1);
    LastRow = rows - 1;
    LastCol = cols - 1;
    // The header set reports how many bytes it used, and the reader moves on by that much to the
    // first cell.
    r.Skip(static_cast<std::size_t>(Header->ReadFromBuffer(r.Current(), left)), "header");
    for (std::int32_t row = 0; row < rows; ++row) {
      for (std::int32_t col = 0; col < cols; ++col) {
        // An empty image is consumed without calling Slot, so missing cells at the end of a row
        // take no storage.
        if (!SkipEmptyCellImage(r)) ReadCellEntry(r, Slot(row, col), make);
      }
    }
  } catch (...) {
    // The counts were set before the cells were read, so a failure halfway must reset them along
    // with the cells already made.
    Clear();
    throw;
  }
  return static_cast<std::int64_t>(r.Position());
}

std::string TQXMemorySheet::SaveToString() const {
  std::string s(static_cast<std::size_t>(GetStreamSize()), '\0');
  WriteToBuffer(s.data());
  return s;
}

std::int64_t TQXMemorySheet::LoadFromString(const std::string& s) {
  // An empty string leaves the sheet as it is, unlike a null buffer given to ReadFromBuffer, which
  // clears it.
  if (s.empty()) return 0;
  return ReadFromBuffer(s.data(), static_cast<std::int64_t>(s.size()));
}

void TQXMemorySheet::Assign(const TQXMemorySheet* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source == this) return;
  // The image carries the string kind, counts, name, header and cells. Locking, the growth deltas
  // and Book are not in it and stay as the target has them.
  std::string image = source->SaveToString();
  ReadFromBuffer(image.data(), static_cast<std::int64_t>(image.size()));
}

// ---------------------------------------------------------------------------
// Row and column operations

void TQXMemorySheet::ClearRow(std::int32_t row) {
  if (row < 0 || row > LastRow) return;
  for (std::int32_t c = 0; c <= LastCol; ++c)
    if (TQXMemoryCellPtr* slot = FindSlot(row, c)) slot->reset();
}

void TQXMemorySheet::ClearColumn(std::int32_t col) {
  if (col < 0 || col > LastCol) return;
  for (std::int32_t r = 0; r <= LastRow; ++r)
    if (TQXMemoryCellPtr* slot = FindSlot(r, col)) slot->reset();
  Header->FreeCell(col);
}

// Target columns beyond the source's last one end up empty, because the row is cleared first.
// Reading through source.GetCell creates cells the source lacks and can extend its counts, which
// is why the source is not const.
void TQXMemorySheet::AssignRow(std::int32_t row, TQXMemorySheet& source, std::int32_t sourceRow) {
  ClearRow(row);
  for (std::int32_t c = 0; c <= source.LastCol; ++c) {
    TQXMemoryCell* target = GetCell(row, c);
    target->Assign(source.GetCell(sourceRow, c));
  }
}

void TQXMemorySheet::AssignColumn(std::int32_t col, TQXMemorySheet& source, std::int32_t sourceCol) {
  ClearColumn(col);
  for (std::int32_t r = 0; r <= source.LastRow; ++r) {
    TQXMemoryCell* target = GetCell(r, col);
    target->Assign(source.GetCell(r, sourceCol));
  }
}

// Copies values upward and then empties the last row; LastRow does not change. Deleting row 1 of
// four copies row 2 to 1 and row 3 to 2, clears row 3, and the count remains 4.
void TQXMemorySheet::DeleteRow(std::int32_t row) {
  if (row < 0 || row > LastRow) return;
  for (std::int32_t r = row + 1; r <= LastRow; ++r) {
    for (std::int32_t c = 0; c <= LastCol; ++c) GetCell(r - 1, c)->Assign(Entry(r, c));
  }
  ClearRow(LastRow);
}

void TQXMemorySheet::DeleteColumn(std::int32_t col) {
  if (col < 0 || col > LastCol) return;
  for (std::int32_t c = col + 1; c <= LastCol; ++c) {
    for (std::int32_t r = 0; r <= LastRow; ++r) GetCell(r, c - 1)->Assign(Entry(r, c));
  }
  Header->EnsureIndex(LastCol);
  // The header cells shift along with the values. ClearColumn has to come last, since the last
  // column is the source of the final copy.
  Header->ShiftCells(col, LastCol, true);
  ClearColumn(LastCol);
}

// Moves cell pointers rather than values, so a pointer to a cell follows it to its new row. Moving
// 1 to 3 turns A B C D into A C D B.
void TQXMemorySheet::MoveRow(std::int32_t from, std::int32_t to) {
  if (from == to || from < 0 || to < 0 || from > LastRow || to > LastRow) return;
  for (std::int32_t c = 0; c <= LastCol; ++c) {
    auto cell = [&](std::int32_t r) -> TQXMemoryCellPtr& { return Slot(r, c); };
    TQXMemoryCellPtr taken = std::move(cell(from));
    if (from < to) {
      for (std::int32_t r = from; r < to; ++r) cell(r) = std::move(cell(r + 1));
    } else {
      for (std::int32_t r = from; r > to; --r) cell(r) = std::move(cell(r - 1));
    }
    cell(to) = std::move(taken);
  }
}

void TQXMemorySheet::MoveColumn(std::int32_t from, std::int32_t to) {
  if (from == to || from < 0 || to < 0 || from > LastCol || to > LastCol) return;
  for (std::int32_t r = 0; r <= LastRow; ++r) {
    // The row must be made wide enough before the iterators are taken, because a resize would
    // invalidate them.
    auto& line = RowStorage(r, std::max(from, to) + 1);
    auto f = line.begin() + from, t = line.begin() + to;
    // Rotating shifts the columns between by one place: 1 to 3 turns A B C D into A C D B, and 3
    // to 1 turns it into A D B C.
    if (from < to) {
      std::rotate(f, f + 1, t + 1);
    } else {
      std::rotate(t, f, f + 1);
    }
  }
  Header->EnsureIndex(std::max(from, to));
  Header->MoveCell(from, to);
}

// Drops one end of the range and leaves the other empty; rows outside it do not move. For i = 1
// and j = 3, rows A B C D become A C D and a gap with deleteFirst, or A, a gap, B C without it.
void TQXMemorySheet::ShiftRows(std::int32_t i, std::int32_t j, bool deleteFirst) {
  if (i > j) std::swap(i, j);
  if (i < 0 || j > LastRow) return;
  for (std::int32_t c = 0; c <= LastCol; ++c) {
    auto cell = [&](std::int32_t r) -> TQXMemoryCellPtr& { return Slot(r, c); };
    if (deleteFirst) {
      cell(i).reset();
      for (std::int32_t r = i; r < j; ++r) cell(r) = std::move(cell(r + 1));
      cell(j).reset();
    } else {
      cell(j).reset();
      for (std::int32_t r = j; r > i; --r) cell(r) = std::move(cell(r - 1));
      cell(i).reset();
    }
  }
}

void TQXMemorySheet::ShiftColumns(std::int32_t i, std::int32_t j, bool deleteFirst) {
  if (i > j) std::swap(i, j);
  if (i < 0 || j > LastCol) return;
  for (std::int32_t r = 0; r <= LastRow; ++r) {
    auto& line = RowStorage(r, j + 1);
    if (deleteFirst) {
      line[static_cast<std::size_t>(i)].reset();
      // The entry just emptied is rotated from i to j, so the gap ends up at the far end; the
      // other branch brings it from j to i.
      std::rotate(line.begin() + i, line.begin() + i + 1, line.begin() + j + 1);
    } else {
      line[static_cast<std::size_t>(j)].reset();
      std::rotate(line.begin() + i, line.begin() + j, line.begin() + j + 1);
    }
  }
  Header->EnsureIndex(j);
  Header->ShiftCells(i, j, deleteFirst);
}

// Swaps values through a temporary cell, so pointers to either cell stay with their position.
// Getting b may grow the storage, but a remains valid because the entries own cells allocated
// separately.
void TQXMemorySheet::ExchangeCellValues(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2) {
  TQXMemoryCell* a = GetCell(r1, c1);
  TQXMemoryCell* b = GetCell(r2, c2);
  if (a == b) return;
  TQXMemoryCellPtr copy = CreateCell();
  copy->Assign(a);
  a->Assign(b);
  b->Assign(copy.get());
}

void TQXMemorySheet::ExchangeRows(std::int32_t r1, std::int32_t r2) {
  const std::int32_t lastCol = LastCol;
  for (std::int32_t c = 0; c <= lastCol; ++c) ExchangeCellValues(r1, c, r2, c);
}

void TQXMemorySheet::ExchangeColumns(std::int32_t c1, std::int32_t c2) {
  const std::int32_t lastRow = LastRow;
  for (std::int32_t r = 0; r <= lastRow; ++r) ExchangeCellValues(r, c1, r, c2);
  // The header cells are exchanged once, after the grid, so that they stay with their columns.
  Header->EnsureIndex(std::max(c1, c2));
  Header->Exchange(c1, c2);
}

// Quicksort over the inclusive range lo to hi, moving whole rows with ExchangeRows. Rows with
// equal keys may change their relative order.
void TQXMemorySheet::SortRows(std::int32_t lo, std::int32_t hi, const std::vector<std::int32_t>& keyColumns,
                              const TQXRowsCompare& compare) {
  if (lo >= hi) return;
  auto makeKeys = [&] {
    TQXMemoryCells keys;
    for (std::size_t k = 0; k < keyColumns.size(); ++k) keys.push_back(CreateCell());
    return keys;
  };
  auto loadKeys = [&](TQXMemoryCells& keys, std::int32_t row) {
    // GetCell makes missing key cells, so compare receives a real cell for every key.
    for (std::size_t k = 0; k < keyColumns.size(); ++k) keys[k]->Assign(GetCell(row, keyColumns[k]));
  };
  TQXMemoryCells pivot = makeKeys();
  TQXMemoryCells probe = makeKeys();
  // The pivot's keys are copied because its row may be exchanged during the pass. For lo 2 and hi
  // 9 the pivot is row 5.
  loadKeys(pivot, lo + (hi - lo) / 2);
  std::int32_t i = lo, j = hi;
  do {
    loadKeys(probe, i);
    while (i < hi && compare(probe, pivot) < 0) loadKeys(probe, ++i);
    loadKeys(probe, j);
    while (j > lo && compare(probe, pivot) > 0) loadKeys(probe, --j);
    // Both scans stop at a row equal to the pivot, and both indexes step on even when they meet.
    // That keeps the loop moving when all keys are the same.
    if (i <= j) {
      if (i != j) ExchangeRows(i, j);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortRows(lo, j, keyColumns, compare);
  if (i < hi) SortRows(i, hi, keyColumns, compare);
}

// Returns the index of a matching row or -1. Missing cells are compared as null through Entry, so
// unlike SortRows a search adds no cells to the grid.
std::int32_t TQXMemorySheet::LocateRow(std::int32_t lo, std::int32_t hi, const std::vector<std::int32_t>& keyColumns,
                                       const std::vector<TVariant>& values, bool sorted) {
  if (values.size() < keyColumns.size()) {
    RaiseQXErrorFmt("LocateRow", this, "%d key values for %d key columns",
                    {static_cast<int>(values.size()), static_cast<int>(keyColumns.size())});
  }
  TQXMemoryCellsSet probe(this);
  for (std::size_t k = 0; k < keyColumns.size(); ++k) probe.GetCell(static_cast<std::int32_t>(k))->SetAsVariant(values[k]);
  auto compareRow = [&](std::int32_t row) {
    for (std::size_t k = 0; k < keyColumns.size(); ++k) {
      int r = CompareCells(probe.Entry(static_cast<std::int32_t>(k)), Entry(row, keyColumns[k]), true);
      // The first key column that differs decides, so the order of keyColumns is their priority.
      if (r != 0) return r;
    }
    return 0;
  };
  if (!sorted) {
    // Goes upward from lo, so the first match in the range is returned.
    for (std::int32_t row = std::max(lo, 0); row <= hi; ++row) {
      if (compareRow(row) == 0) return row;
    }
    return -1;
  }
  while (lo <= hi) {
    // Splits at a third: for rows 0 to 9 it tests row 3, then goes on with 0 to 2 or 4 to 9. The
    // tested row is dropped each time, so the search ends. The rows must be ascending by these
    // keys, and among duplicates the one found need not be the first.
    std::int32_t m = lo + (hi - lo) / 3;
    int r = compareRow(m);
    if (r == 0) return m;
    if (r < 0) {
      hi = m - 1;
    } else {
      lo = m + 1;
    }
  }
  return -1;
}

}  // namespace qx
