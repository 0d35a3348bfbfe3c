// libFuzzer target over the memory book reader: any byte string either reads
// as a book or raises the library's error; a book that reads writes the bytes
// it read back unchanged, and every cell it holds converts to text or raises
// a conversion error, never anything worse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/memory_book.h"
#include "foundation/object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  // Small default sheets keep each run cheap; the reader grows them to the
  // counts of the image, so the growth paths run as well.
  auto small = [](qx::TQXMemoryBook& b) {
    b.SheetRows = 1;
    b.SheetCols = 1;
    b.SheetRowDelta = 1;
    b.SheetColDelta = 1;
  };
  qx::TQXMemoryBook book;
  small(book);
  std::int64_t read = 0;
  try {
    read = book.ReadFromBuffer(data, static_cast<std::int64_t>(size));
  } catch (const qx::TQXException&) {
    if (book.GetSheetCount() != 0) std::abort();
    return 0;
  }
  if (read < 3 || read > static_cast<std::int64_t>(size)) std::abort();
  const std::string image = book.SaveToString();
  if (image.size() != static_cast<std::size_t>(read) || image.compare(0, image.size(), reinterpret_cast<const char*>(data), image.size()) != 0) {
    std::abort();
  }
  // The same bytes read the same way again.
  qx::TQXMemoryBook again;
  small(again);
  again.ReadFromBuffer(data, static_cast<std::int64_t>(size));
  if (again.SaveToString() != image) std::abort();
  // The image alone reads back too, unless a sheet counts rows without
  // columns (or columns without rows) beyond the bytes that follow it: the
  // reader refuses such counts rather than allocate a grid for them.
  bool degenerate = false;
  for (std::int32_t i = 0; i < book.GetSheetCount(); ++i) {
    const qx::TQXMemorySheet* s = book.GetSheet(i);
    degenerate |= (s->GetRowCount() > 0) != (s->GetColCount() > 0);
  }
  try {
    qx::TQXMemoryBook alone;
    small(alone);
    alone.LoadFromString(image);
    if (alone.SaveToString() != image) std::abort();
  } catch (const qx::TQXException&) {
    if (!degenerate) std::abort();
  }
  for (std::int32_t i = 0; i < book.GetSheetCount(); ++i) {
    qx::TQXMemorySheet* sheet = book.GetSheet(i);
    for (std::int32_t r = 0; r <= sheet->LastRow; ++r) {
      for (std::int32_t c = 0; c <= sheet->LastCol; ++c) {
        const qx::TQXMemoryCell* cell = sheet->Entry(r, c);
        if (!cell) continue;
        try {
          (void)cell->GetAsString();
          (void)cell->GetAsVariant();
        } catch (const qx::platform::Exception&) {
          // Values such as a date beyond year 9999 have no text.
        }
      }
    }
  }
  qx::ClearFirstError();
  return 0;
}
