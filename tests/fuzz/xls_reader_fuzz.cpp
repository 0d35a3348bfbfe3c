// libFuzzer target over the XLS reader: any byte string, taken as a compound
// file and as a bare BIFF8 record stream, read into a memory book the way a
// report reads a workbook, either reads or raises the library's error; the
// cells it reads convert to text. Nothing else may escape, and memory stays
// within the read limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert_cells.h"
#include "documents/sheet_report.h"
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
  ConvertEveryCell(book);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  Read(data, size, false);
  Read(data, size, true);
  return 0;
}
