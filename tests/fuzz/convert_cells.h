// What the workbook fuzz targets do with a book a reader filled: every cell
// converts to text, so the values the reader stored are exercised too; a
// conversion may raise only the library's error.
#pragma once

#include <cstdint>

#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "platform/object.h"

inline void ConvertEveryCell(qx::TQXMemoryBook& book) {
  for (std::int32_t s = 0; s < book.GetSheetCount(); ++s) {
    qx::TQXMemorySheet* sheet = book.GetSheet(s);
    for (std::int32_t r = 0; r <= sheet->LastRow; ++r)
      for (std::int32_t c = 0; c <= sheet->LastCol; ++c)
        if (qx::TQXMemoryCell* cell = sheet->Entry(r, c)) {
          try {
            (void)cell->GetAsString();
          } catch (const qx::platform::Exception&) {
          }
        }
  }
}
