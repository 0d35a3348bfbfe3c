// libFuzzer target over the XLS reader: any byte string, taken as a compound
// file and as a bare BIFF8 record stream, read into a memory book the way a
// report reads a workbook, either reads or raises the library's error; the
// cells it reads convert to text. Nothing else may escape, and memory stays
// within the read limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "documents/sheet_report.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "platform/object.h"

namespace {

void Read(const std::uint8_t* data, std::size_t size, bool bare) {
  qx::TQXMemoryBook book(1);
  qx::TQXSheetReport report;
  report.Book = &book;
  qx::TQXXLSInternal reader(&report);
  reader.BeginRead();
  try {
    if (bare) {
      reader.StreamData().assign(data, data + size);
      reader.ParseWorkbookStream();
    } else {
      reader.LoadFromBytes({data, size});
    }
  } catch (const qx::platform::Exception&) {
  }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  Read(data, size, false);
  Read(data, size, true);
  return 0;
}
