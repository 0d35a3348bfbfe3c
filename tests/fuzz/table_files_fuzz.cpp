// Fuzz target over the readers of a table's files: the structure file, the
// data file, the blob file and the journals a dead process left beside the
// data and blob files. The input is cut into the five files (layout below)
// and written into a scratch folder; the table is opened (which finishes or
// rolls back the left journals), every record of the first ones is read
// field by field, blobs included, and with flag bit 1 one record is
// appended and posted inside a transaction. Each step either works or
// raises the library's error; nothing else escapes, nothing reads outside
// its bytes, and nothing reserves memory or loops beyond what the files
// hold (the campaign and the replay run under a memory limit).
//
// Layout: byte 0 flags (bit 0 opens the table shared, bit 1 writes), then
// four little-endian 16-bit lengths of the QS, QD, QE and QD journal parts,
// then those parts; the rest is the QE journal. A length beyond the bytes
// left takes what is left; an empty journal part leaves no journal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scratch_folder.h"
#include "tables/storage/safe_data_array.h"

namespace {

const qx::fuzz::ScratchFolder& Folder() {
  static const qx::fuzz::ScratchFolder folder("qx_table_fuzz_");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::uint8_t flags = data[0];
  std::size_t lengths[4];
  for (int i = 0; i < 4; ++i) lengths[i] = data[1 + 2 * i] | (std::size_t{data[2 + 2 * i]} << 8);
  std::size_t at = 9;
  static const char* const kNames[] = {"F.QS", "F.QD", "F.QE", "F.QD.QT"};
  for (int i = 0; i < 4; ++i) {
    const std::size_t n = std::min(lengths[i], size - at);
    Folder().Put(kNames[i], data + at, n, i < 3);
    at += n;
  }
  Folder().Put("F.QE.QT", data + at, size - at, false);

  qx::TQXSafeDataArray table;
  table.SetCollisionQuery(false);
  table.SetLocation(Folder().Path());
  table.SetTableName("F");
  table.SetExclusive((flags & 1) == 0);
  if (!qx::fuzz::Step([&] { table.OpenTable(); })) return 0;
  qx::fuzz::Step([&] {
    table.First();
    const int fields = table.GetLoadedFieldCount();
    for (int n = 0; n < 16 && !table.GetEof() && !table.IsEmpty(); ++n) {
      for (int i = 0; i < fields; ++i) {
        qx::fuzz::Step([&] {
          std::string text;
          table.GetFieldAsString(i, text);
        });
        if (!table.GetActive()) return;
      }
      if (table.MoveBy(1) == 0) break;
    }
  });
  if (table.GetActive() && (flags & 2) != 0) {
    qx::fuzz::Step([&] {
      if (!table.StartTransaction(true)) return;
      table.Append();
      table.Post();
      table.CommitTransaction();
    });
  }
  if (table.GetActive()) qx::fuzz::Step([&] { table.CloseTable(true); });
  return 0;
}
