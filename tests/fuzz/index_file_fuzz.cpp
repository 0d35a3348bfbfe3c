// Fuzz target over the reader of index (QI) files and of the journal a dead
// process left beside one. The input is cut into the two files and written
// into a scratch folder; the index is opened with the key size its header
// names, the left journal finished, and the index walked both ways,
// searched, counted between its ends, and with flag bit 1 changed inside a
// transaction. Each step either works or raises the library's error;
// nothing else escapes, nothing reads outside its bytes, and no walk runs
// on for ever over damaged links (the campaign and the replay bound time
// and memory).
//
// Layout: byte 0 flags (bit 0 descending keys, bit 1 writes), then the
// little-endian 16-bit length of the QI part, then that part; the rest is
// the journal (none when empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "scratch_folder.h"
#include "tables/storage/index_file.h"
#include "tables/storage/index_keys.h"

namespace {

const qx::fuzz::ScratchFolder& Folder() {
  static const qx::fuzz::ScratchFolder folder("qx_index_fuzz_");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t qiSize = std::min<std::size_t>(data[1] | (std::size_t{data[2]} << 8), size - 3);
  const std::uint8_t* qi = data + 3;
  Folder().Put("T.QI", qi, qiSize, true);
  Folder().Put("T.QI.QT", qi + qiSize, size - 3 - qiSize, false);
  const std::string path = Folder().Path() + "/T.QI";

  // The key size the header names, when it is one an index can have; any
  // other lets the open refuse the header.
  std::int64_t keySize = 8;
  if (qiSize >= 14) {
    const std::int64_t named = qx::GetLEI64(qi + 6);
    if (named >= 1 && named <= 1024) keySize = named;
  }
  qx::TQXKeyOrder order(keySize, (flags & 1) != 0);
  qx::TQXIndex index;
  order.InstallOn(index);
  index.SetCollisionQuery(false);
  index.SetExclusive(true);
  if (!qx::fuzz::Step([&] { index.OpenIndex(path); })) return 0;
  if (!qx::fuzz::Step([&] { index.FinalizeTransaction(); })) return 0;
  // A key to search for: the first key-sized bytes after the header.
  std::vector<std::uint8_t> key(static_cast<std::size_t>(keySize), 0);
  if (qiSize > 600) std::memcpy(key.data(), qi + 600, std::min(key.size(), qiSize - 600));

  qx::fuzz::Step([&] { index.GetKeyCount(); });
  qx::TQIPosition first, last;
  qx::fuzz::Step([&] {
    if (!index.First()) return;
    first = index.GetPosition();
    for (int n = 0; n < 4096 && index.Next() == 1; ++n) index.RecNo();
  });
  qx::fuzz::Step([&] {
    if (!index.Last()) return;
    last = index.GetPosition();
    for (int n = 0; n < 4096 && index.Prior() == -1; ++n) index.CurrentKey();
  });
  qx::fuzz::Step([&] { index.MoveBy(-1000000); });
  qx::fuzz::Step([&] { index.FindKey(key.data(), 0); });
  qx::fuzz::Step([&] { index.FindKey(key.data(), 7); });
  if (first.Index >= 0 && last.Index >= 0) qx::fuzz::Step([&] { index.CountBetween(first, last); });
  if ((flags & 2) != 0 && index.GetActive()) {
    qx::fuzz::Step([&] {
      if (!index.StartTransaction(true)) return;
      index.AddKey(key.data(), 0, 12345);
      if (index.FindKey(key.data(), 12345)) index.DeleteCurrentKey();
      index.AddKey(key.data(), 1, 54321);
      index.CommitTransaction();
    });
  }
  if (index.GetActive()) qx::fuzz::Step([&] { index.CloseIndex(true); });
  return 0;
}
