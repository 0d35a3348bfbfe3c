/*
 * Holds sheets in slots that stay null until GetSheet fills them, and converts the whole book to
 * and from one contiguous byte image. MaxSheet is the highest slot, LastSheet the highest one in
 * use; searches, clearing and writing go no further than LastSheet. Saving measures the image
 * first and then writes it, so both passes must choose the same source for each sheet. Loading
 * empties the sheets in use, checks the header and lets each sheet read its part in turn. Assign
 * is a save followed by a load.
 */
#include "foundation/memory_book.h"

#include <algorithm>

#include "foundation/memory_sheet_writer.h"
#include "foundation/value_conversions.h"

namespace qx {

namespace {

constexpr std::int64_t kBookImageHeader = 3;
// The smallest sheet image: kind, two counts, an empty name and an empty
// header set.
constexpr std::int64_t kMinSheetImage = 9 + 3 + 4;
// The image counts sheets in a signed 16-bit field.
constexpr std::int32_t kMaxSheetIndex = 32766;

}  // namespace

TQXMemoryBook::TQXMemoryBook(std::int16_t sheetCount) : MaxSheet(static_cast<std::int16_t>(sheetCount - 1)) {
  // A negative count is treated as zero, which leaves no slots; a count of 1 gives MaxSheet 0, one
  // slot with no sheet in it yet.
  if (sheetCount < 0) MaxSheet = -1;
  TQXMemoryBook::InitSheets();
}

TQXMemoryBook::~TQXMemoryBook() = default;

void TQXMemoryBook::InitSheets() {
  LastSheet = -1;
  Sheets.resize(static_cast<std::size_t>(MaxSheet + 1));
}

void TQXMemoryBook::FreeSheets() { Sheets.clear(); }

// Destroys the sheet objects but keeps MaxSheet, so the book comes back with the same number of
// slots, all null. ClearSheets, in contrast, keeps the objects and the sheet count.
void TQXMemoryBook::Clear() {
  FreeSheets();
  InitSheets();
}

void TQXMemoryBook::ClearSheets() {
  for (std::int32_t i = 0; i <= LastSheet && i < static_cast<std::int32_t>(Sheets.size()); ++i) {
    if (Sheets[static_cast<std::size_t>(i)]) Sheets[static_cast<std::size_t>(i)]->Clear();
  }
}

void TQXMemoryBook::EnsureCapacity(std::int32_t index) {
  // Index 32766 means a count of 32767, the largest value a signed 16-bit field holds.
  if (index < 0 || index > kMaxSheetIndex) {
    RaiseQXErrorFmt("EnsureCapacity", this, "Sheet index out of bounds: %d", {index});
  }
  if (index > MaxSheet) {
    MaxSheet = static_cast<std::int16_t>(index);
    Sheets.resize(static_cast<std::size_t>(index) + 1);
  }
}

std::unique_ptr<TQXMemorySheet> TQXMemoryBook::NewSheet(std::int32_t rowCount, std::int32_t colCount,
                                                        std::int32_t rowDelta, std::int32_t colDelta) {
  return std::make_unique<TQXMemorySheet>(rowCount, colCount, rowDelta, colDelta);
}

// NewSheet only constructs the object; the link back to the book and the string kind are set here,
// so a derived NewSheet need not set them.
std::unique_ptr<TQXMemorySheet> TQXMemoryBook::CreateSheet() {
  auto sheet = NewSheet(SheetRows, SheetCols, SheetRowDelta, SheetColDelta);
  sheet->Book = this;
  sheet->SetStringKind(StringKind);
  return sheet;
}

TQXMemorySheet* TQXMemoryBook::GetSheet(std::int32_t index) {
  EnsureCapacity(index);
  auto& entry = Sheets[static_cast<std::size_t>(index)];
  if (!entry) entry = CreateDefaultSheet();
  // Merely asking for a sheet extends the book: GetSheet(5) on an empty book makes the count 6,
  // with slots 0 to 4 still null. Code that walks the slots must therefore expect null entries.
  LastSheet = static_cast<std::int16_t>(std::max<std::int32_t>(LastSheet, index));
  return entry.get();
}

std::int32_t TQXMemoryBook::IndexOf(const TQXMemorySheet* sheet) const {
  if (!sheet) return -1;
  for (std::int32_t i = 0; i <= LastSheet && i < static_cast<std::int32_t>(Sheets.size()); ++i) {
    if (Sheets[static_cast<std::size_t>(i)].get() == sheet) return i;
  }
  return -1;
}

void TQXMemoryBook::DeleteSheet(TQXMemorySheet* sheet) {
  const std::int32_t index = IndexOf(sheet);
  if (index < 0) return;
  // Keeps the sheet alive until the function returns, after the slots have been shifted. Deleting
  // sheet 1 of 0 to 3 moves 2 to 1 and 3 to 2, empties slot 3 and sets LastSheet to 2, so the
  // indexes of later sheets change while the capacity does not.
  std::unique_ptr<TQXMemorySheet> gone = std::move(Sheets[static_cast<std::size_t>(index)]);
  for (std::int32_t i = index; i < LastSheet; ++i) {
    Sheets[static_cast<std::size_t>(i)] = std::move(Sheets[static_cast<std::size_t>(i) + 1]);
  }
  Sheets[static_cast<std::size_t>(LastSheet)].reset();
  --LastSheet;
}

std::int32_t TQXMemoryBook::IndexOfSheet(const TVariant& name) const {
  const bool text = name.IsText();
  const std::string target = text ? UpperTrim(name.ToString()) : std::string();
  for (std::int32_t i = 0; i <= LastSheet && i < static_cast<std::int32_t>(Sheets.size()); ++i) {
    const TQXMemorySheet* sheet = Sheets[static_cast<std::size_t>(i)].get();
    // A sheet without a name cell cannot be found by name, not even by an empty one.
    if (!sheet || !sheet->NameCell) continue;
    if (text) {
      if (UpperTrim(sheet->NameCell->GetAsString()) == target) return i;
    } else {
      // A name that cannot be compared with the value does not match.
      platform::TVariantRelationship r;
      if (platform::TryVarCompareValue(sheet->NameCell->GetAsVariant(), name, r) &&
          r == platform::TVariantRelationship::vrEqual)
        return i;
    }
  }
  return -1;
}

TQXMemorySheet* TQXMemoryBook::FindSheet(const TVariant& name) const {
  std::int32_t i = IndexOfSheet(name);
  return i < 0 ? nullptr : Sheets[static_cast<std::size_t>(i)].get();
}

TQXMemorySheet* TQXMemoryBook::FindSheetByName(const std::string& name) const { return FindSheet(TVariant(name)); }

TQXMemorySheet* TQXMemoryBook::ForceSheet(const TVariant& name) {
  if (TQXMemorySheet* found = FindSheet(name)) return found;
  // The count is the first index past the sheets in use, so the new sheet is appended; a full book
  // raises the error in EnsureCapacity.
  TQXMemorySheet* sheet = GetSheet(GetSheetCount());
  sheet->GetNameCell()->SetAsVariant(name);
  return sheet;
}

TQXMemorySheet* TQXMemoryBook::ForceSheetByName(const std::string& name) {
  if (TQXMemorySheet* found = FindSheetByName(name)) return found;
  TQXMemorySheet* sheet = GetSheet(GetSheetCount());
  sheet->SetName(name);
  return sheet;
}

namespace {
// Sheet i as the image holds it: a missing one is written as a default
// sheet, made once per image in `empty`.
const TQXMemorySheet* ImageSheet(const TQXMemoryBook& book, std::int32_t i, std::unique_ptr<TQXMemorySheet>& empty) {
  if (i < static_cast<std::int32_t>(book.Sheets.size()) && book.Sheets[static_cast<std::size_t>(i)])
    return book.Sheets[static_cast<std::size_t>(i)].get();
  // One default sheet can stand for every gap because it is only measured or written. It belongs
  // to the caller's pointer and is not put into a slot, so the book's sheet list stays as it was.
  if (!empty) empty = const_cast<TQXMemoryBook&>(book).CreateDefaultSheet();
  return empty.get();
}
// The writer that writes sheet, or null.
const TQXSheetImageWriter* WriterOf(const TQXMemorySheet* sheet, const std::vector<const TQXSheetImageWriter*>& writers) {
  // Matching is by address, so a writer counts only if it was made for the very sheet object in
  // the book.
  for (const TQXSheetImageWriter* w : writers)
    if (&w->Sheet() == sheet) return w;
  return nullptr;
}
}  // namespace

std::int64_t BookImageSize(const TQXMemoryBook& book, const std::vector<const TQXSheetImageWriter*>& writers) {
  std::int64_t size = kBookImageHeader;
  std::unique_ptr<TQXMemorySheet> empty;
  for (std::int32_t i = 0; i <= book.LastSheet; ++i) {
    const TQXMemorySheet* sheet = ImageSheet(book, i, empty);
    const TQXSheetImageWriter* writer = WriterOf(sheet, writers);
    size += writer ? writer->GetStreamSize() : sheet->GetStreamSize();
  }
  return size;
}

std::int64_t WriteBookImage(const TQXMemoryBook& book, const std::vector<const TQXSheetImageWriter*>& writers,
                            void* p) {
  // Apart from null, the buffer is not checked: it must hold at least BookImageSize bytes,
  // computed with the same writers and an unchanged book.
  if (!p) return 0;
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = book.StringKind;
  PutLE16(b + 1, static_cast<std::uint16_t>(book.GetSheetCount()));
  b += kBookImageHeader;
  std::unique_ptr<TQXMemorySheet> empty;
  for (std::int32_t i = 0; i <= book.LastSheet; ++i) {
    const TQXMemorySheet* sheet = ImageSheet(book, i, empty);
    const TQXSheetImageWriter* writer = WriterOf(sheet, writers);
    b += writer ? writer->WriteToBuffer(b) : sheet->WriteToBuffer(b);
  }
  return b - static_cast<std::uint8_t*>(p);
}

std::int64_t MaxDecodedBookSize(std::int64_t imageBytes) {
  if (imageBytes <= 0) return 0;
  // Per cell: the cell (with its allocation's overhead), its value's block's
  // overhead, its slot at twice its size (a row's storage grows in steps),
  // and a row's own storage when the cell is its row's only one. A sheet's
  // fixed parts are backed by more image bytes than any cell's.
  constexpr std::int64_t kAllocation = 32;
  constexpr std::int64_t kPerCell = static_cast<std::int64_t>(sizeof(TQXMemoryCell)) + 2 * kAllocation +
                                    2 * static_cast<std::int64_t>(sizeof(TQXMemoryCellPtr)) +
                                    2 * static_cast<std::int64_t>(sizeof(TQXMemoryCells)) + kAllocation;
  // The division rounds down; the extra kPerCell makes up for the remainder.
  return imageBytes + imageBytes / kCellImageHeader * kPerCell + kPerCell;
}

std::int64_t TQXMemoryBook::GetStreamSize() const { return BookImageSize(*this, {}); }

std::int64_t TQXMemoryBook::WriteToBuffer(void* p) const { return WriteBookImage(*this, {}, p); }

std::int64_t TQXMemoryBook::ReadFromBuffer(const void* p, std::int64_t available) {
  ClearSheets();
  // A null image empties the sheets but leaves the sheet count as it was.
  if (!p) return 0;
  TQXByteReader r = OpenImage(p, available, this);
  try {
    const std::uint8_t kind = r.U8("string kind");
    if (kind > qskWide) ImageFail(r, "string kind %d is unknown", {static_cast<int>(kind)});
    const std::int16_t count = r.I16("sheet count");
    const auto left = static_cast<std::int64_t>(r.Remaining());
    // Tested before any sheet is created, so a short image with a large count costs no memory.
    // Each sheet needs at least 16 bytes: a count of 3 is refused when fewer than 48 remain.
    if (count < 0 || count * kMinSheetImage > left) {
      ImageFail(r, "%d sheets do not fit %d bytes", {static_cast<int>(count), left});
    }
    SetStringKind(static_cast<TQXStringKind>(kind));
    LastSheet = -1;
    if (count > 0) EnsureCapacity(count - 1);
    // GetSheet can only raise LastSheet, so a smaller new count has to be set here. Sheets beyond
    // it were emptied above and stay in their slots for reuse.
    LastSheet = static_cast<std::int16_t>(count - 1);
    for (std::int32_t i = 0; i < count; ++i) {
      // Each sheet is offered all the remaining bytes and returns how many it used, which is where
      // the next sheet starts.
      const std::int64_t n = GetSheet(i)->ReadFromBuffer(r.Current(), static_cast<std::int64_t>(r.Remaining()));
      r.Skip(static_cast<std::size_t>(n), "sheet image");
    }
  } catch (...) {
    // Must come before LastSheet is reset, because ClearSheets stops at LastSheet and would
    // otherwise leave half-read sheets filled.
    ClearSheets();
    LastSheet = -1;
    throw;
  }
  return static_cast<std::int64_t>(r.Position());
}

std::string TQXMemoryBook::SaveToString() const {
  std::string s(static_cast<std::size_t>(GetStreamSize()), '\0');
  WriteToBuffer(s.data());
  return s;
}

std::int64_t TQXMemoryBook::LoadFromString(const std::string& s) {
  // An empty string returns before anything is cleared, so the present contents stay.
  if (s.empty()) return 0;
  return ReadFromBuffer(s.data(), static_cast<std::int64_t>(s.size()));
}

void TQXMemoryBook::Assign(const TQXMemoryBook* source) {
  if (!source) {
    ClearSheets();
    return;
  }
  if (source == this) return;
  // The image carries only the string kind and the sheets, so this book keeps its own capacity and
  // growth settings. Gaps in the source arrive as real empty sheets.
  std::string image = source->SaveToString();
  ReadFromBuffer(image.data(), static_cast<std::int64_t>(image.size()));
}

}  // namespace qx
