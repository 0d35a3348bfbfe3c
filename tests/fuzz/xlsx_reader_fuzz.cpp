// libFuzzer target over the XLSX reader. The input is split at its first
// two-byte "\n\n": the bytes before it are the sheet part, the bytes after it
// the shared strings; both go with fixed relationships, workbook and styles
// parts into an archive that a report reads into a memory book. The read
// ends in a book or the library's error, within the read limits; the raw
// bytes are also read as an archive of their own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "convert_cells.h"
#include "documents/sheet_report.h"
#include "documents/zip.h"
#include "platform/files.h"
#include "platform/object.h"

namespace {

// Files are replaced durably, so each input costs a flush: on a memory
// file system when there is one, that costs next to nothing.
std::string Scratch(const char* what) {
  const std::filesystem::path dir =
      std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  return (dir / ("qx-xlsx-fuzz-" + std::to_string(::getpid()) + what)).string();
}

void ReadBook(const std::string& file) {
  qx::TQXMemoryBook book(1);
  qx::TQXSheetReport report;
  report.Book = &book;
  try {
    report.LoadFromFile(file);
  } catch (const qx::platform::Exception&) {
  }
  ConvertEveryCell(book);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n\n");
  const std::string_view sheet = input.substr(0, split);
  const std::string_view strings = split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

  const std::string built = Scratch(".xlsx");
  {
    qx::TQXZIPArchive zip;
    zip.SetFileName(built);
    if (!zip.CreateArchive(true)) std::abort();
    auto add = [&](const char* name, std::string_view part) {
      if (!zip.AddFile(name, part.data(), 0, static_cast<std::uint32_t>(part.size()))) std::abort();
    };
    add("xl\\_rels\\workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    add("xl\\workbook.xml",
        "<workbook><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
    add("xl\\styles.xml",
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"4\"/></cellXfs>"
        "</styleSheet>");
    if (!strings.empty()) add("xl\\sharedStrings.xml", strings);
    add("xl\\worksheets\\sheet1.xml", sheet);
    if (!zip.Close()) std::abort();
  }
  ReadBook(built);

  const std::string raw = Scratch("-raw.xlsx");
  if (!qx::platform::ReplaceFileContents(raw, data, static_cast<std::int64_t>(size))) std::abort();
  ReadBook(raw);
  qx::platform::DeleteFileName(built);
  qx::platform::DeleteFileName(raw);
  return 0;
}
