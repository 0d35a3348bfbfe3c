// Fuzz target over the memory book image reader, with the sheet defaults a
// book has in use: any byte string either reads as a book or raises the
// library's error; a book that reads writes the bytes it read back
// unchanged, and every cell it holds converts to text or raises a conversion
// error, never anything worse. The reader must stay bounded in memory and
// time whatever the counts in the bytes say (the campaign and the replay run
// under a memory limit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/memory_book.h"
#include "foundation/object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  qx::TQXMemoryBook book;
  std::int64_t read = 0;
  try {
    read = book.ReadFromBuffer(data, static_cast<std::int64_t>(size));
  } catch (const qx::TQXException&) {
    if (book.GetSheetCount() != 0) std::abort();
    return 0;
  }
  if (read < 3 || read > static_cast<std::int64_t>(size)) std::abort();
  const std::string image = book.SaveToString();
  if (image.size() != static_cast<std::size_t>(read) ||
      image.compare(0, image.size(), reinterpret_cast<const char*>(data), image.size()) != 0) {
    std::abort();
  }
  // The same bytes read the same way into a book that already holds sheets.
  book.ReadFromBuffer(data, static_cast<std::int64_t>(size));
  if (book.SaveToString() != image) std::abort();
  // The image alone reads back too, unless a sheet counts rows without
  // columns (or columns without rows) beyond the bytes that follow it: the
  // reader refuses counts the bytes after them cannot back.
  bool degenerate = false;
  for (std::int32_t i = 0; i < book.GetSheetCount(); ++i) {
    const qx::TQXMemorySheet* s = book.GetSheet(i);
    degenerate |= (s->GetRowCount() > 0) != (s->GetColCount() > 0);
  }
  try {
    qx::TQXMemoryBook alone;
    alone.LoadFromString(image);
    if (alone.SaveToString() != image) std::abort();
  } catch (const qx::TQXException&) {
    if (!degenerate) std::abort();
  }
  for (std::int32_t i = 0; i < book.GetSheetCount(); ++i) {
    qx::TQXMemorySheet* sheet = book.GetSheet(i);
    if (sheet->LastCol < 0) continue;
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
