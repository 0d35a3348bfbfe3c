// Blob caches of a data array and the writing of a posted blob value into
// its chain of QE blocks. A blob value lives in the QE file as a chain of
// fixed-size blocks (an 8-byte link, then data); the record holds only its
// 16-byte reference (first block, length).
#include <cstring>

#include "tables/storage/block_codec.h"
#include "tables/storage/data_array.h"
#include "tables/storage/storage_messages.h"

namespace qx {

void TQXDataArray::DropBlobCaches(bool keepEdit) {
  if (!blobFields_) return;
  for (TQXIntField& f : fields_) {
    if (!f.Blob) continue;
    f.Blob->Chain.clear();
    f.Blob->CurrentBlob.clear();
    if (!keepEdit) {
      f.Blob->EditBlob.clear();
      f.Blob->HasEditBlob = false;
    }
  }
}

void TQXDataArray::EmptyBlob(int index) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  if (UsesEditBuffer()) {
    f.Blob->EditBlob.clear();
    f.Blob->HasEditBlob = false;
    std::memset(f.Edit.data(), 0, f.ValueSize);
  } else {
    f.Blob->CurrentBlob.clear();
    std::memset(f.Current.data(), 0, f.ValueSize);
  }
}

void TQXDataArray::SetBlobBuffer(int index, const void* data, std::int64_t size) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  if (!f.Blob) return;
  f.Blob->EditBlob.assign(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
  f.Blob->HasEditBlob = size > 0;
  FieldChanged(index, size <= 0);
}

// Post moves a changed blob value into the current blob and writes it.
void TQXDataArray::PostBlob(int index) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  TQXExtField& b = *f.Blob;
  b.CurrentBlob = std::move(b.EditBlob);
  b.EditBlob.clear();
  b.HasEditBlob = false;
  try {
    WriteBlob(index, true, false);
    FlushIfNeeded(*qe_);
  } catch (...) {
    // The edit keeps its value, so the caller's retry writes it rather than
    // a record that still names the old chain.
    b.EditBlob = b.CurrentBlob;
    b.HasEditBlob = true;
    throw;
  }
  std::int64_t size = static_cast<std::int64_t>(f.Blob->CurrentBlob.size());
  std::memcpy(f.Current.data() + 8, &size, 8);
  if (size == 0) std::memset(f.Current.data(), 0, 8);
}

std::int64_t TQXDataArray::StoredBlobBlocks(const TQXIntField& f, std::int64_t first, std::int64_t size,
                                            const char* operation) {
  // The division keeps a length near 2^63 from overflowing; a length the QE
  // file cannot hold is refused before anything is reserved for it.
  const std::int64_t per = f.Blob->DataPerBlock, qeSize = qe_->GetSize();
  const std::int64_t blocks = size / per + (size % per != 0);
  if (first < kQEHeaderBytes || first > qeSize - f.Blob->BlockSize || size < 0 ||
      blocks > qeSize / f.Blob->BlockSize + 1)
    RecordRaise(operation, kMsgBlobDamaged, {f.Name});
  return blocks;
}

// Walks the stored chain of the current value's reference into the chain
// list; with loadData the value's bytes are decoded into the current blob.
// The walk follows at most as many links as the length needs, so a damaged
// chain cannot run on.
void TQXDataArray::LoadBlob(int index, bool loadData) {
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  TQXExtField& b = *f.Blob;
  std::int64_t first, size;
  std::memcpy(&first, f.Current.data(), 8);
  std::memcpy(&size, f.Current.data() + 8, 8);
  b.Chain.clear();
  if (size <= 0) return;
  const std::int64_t per = b.DataPerBlock;
  const std::int64_t blocks = StoredBlobBlocks(f, first, size, "LoadBlob");
  // Links come from the file: the subtraction keeps one near 2^63 from
  // overflowing.
  const std::int64_t qeSize = qe_->GetSize();
  std::string data;
  if (loadData) data.assign(static_cast<size_t>(size), '\0');
  std::int64_t pos = first, done = 0;
  for (std::int64_t i = 0; i < blocks; ++i) {
    if (pos < kQEHeaderBytes || pos > qeSize - b.BlockSize) RecordRaise("LoadBlob", kMsgBlobDamaged, {f.Name});
    b.Chain.push_back(pos);
    qe_->Seek(0, pos);
    if (qe_->ReadBuffer(b.BlockBuffer.data(), b.BlockSize) != b.BlockSize)
      RecordRaise("LoadBlob", kMsgBlobDamaged, {f.Name});
    if (loadData) {
      std::int64_t n = std::min(per, size - done);
      std::memcpy(data.data() + done, b.BlockBuffer.data() + 8, static_cast<size_t>(n));
      DecodeBlock(data.data() + done, invPerm_, static_cast<std::uint32_t>(n), key_, invert_, f.Scrambled,
                  static_cast<std::uint8_t>(codePage_), NeedsCodePageConversion() && f.FieldType == qftLongMemo);
      done += n;
    }
    std::memcpy(&pos, b.BlockBuffer.data(), 8);
    if (pos == kQEEndOfChain) break;
  }
  if (loadData) b.CurrentBlob = std::move(data);
}

void TQXDataArray::WriteBlob(int index, bool collectOldChain, bool /*takeEditBlob*/) {
  if (readOnly_) return;
  TQXIntField& f = fields_.at(static_cast<size_t>(index));
  TQXExtField& b = *f.Blob;
  const std::int64_t per = b.DataPerBlock;
  if (collectOldChain) LoadBlob(index, false);
  std::int64_t oldSize;
  std::memcpy(&oldSize, f.Current.data() + 8, 8);
  if (!collectOldChain) oldSize = 0;
  const std::int64_t n = static_cast<std::int64_t>(b.CurrentBlob.size());
  if (n == 0 && oldSize == 0) return;
  auto writeBlock = [&](std::int64_t pos) {
    // Each block is written whole under its own byte-range lock.
    if (!qe_->Lock(pos, b.BlockSize)) RecordRaise("WriteBlob", kMsgRecordLocked);
    qe_->Seek(0, pos);
    qe_->WriteBuffer(b.BlockBuffer.data(), b.BlockSize);
    qe_->Unlock(pos, b.BlockSize);
  };
  auto freeFrom = [&](size_t from) {
    std::int64_t link = kQEFreeBlock;
    std::memcpy(b.BlockBuffer.data(), &link, 8);
    for (size_t i = from; i < b.Chain.size(); ++i) writeBlock(b.Chain[i]);
    b.Chain.resize(from);
  };
  if (n == 0) {
    // An empty value is posted as an empty reference; the old chain's
    // blocks are marked free.
    freeFrom(0);
    std::memset(f.Current.data(), 0, f.ValueSize);
    return;
  }
  const std::int64_t last = (n + per - 1) / per - 1;
  if (static_cast<std::int64_t>(b.Chain.size()) > last + 1) freeFrom(static_cast<size_t>(last + 1));
  while (static_cast<std::int64_t>(b.Chain.size()) < last + 1) {
    std::int64_t pos = qe_->Seek(2, 0);
    std::memset(b.BlockBuffer.data(), 0, static_cast<size_t>(b.BlockSize));
    qe_->WriteBuffer(b.BlockBuffer.data(), b.BlockSize);
    b.Chain.push_back(pos);
  }
  std::memcpy(f.Current.data(), &b.Chain[0], 8);
  for (std::int64_t i = 0; i <= last; ++i) {
    std::int64_t link = i == last ? kQEEndOfChain : b.Chain[static_cast<size_t>(i + 1)];
    std::memcpy(b.BlockBuffer.data(), &link, 8);
    std::int64_t count = std::min(per, n - i * per);
    std::memset(b.BlockBuffer.data() + 8, 0, static_cast<size_t>(per));
    std::memcpy(b.BlockBuffer.data() + 8, b.CurrentBlob.data() + i * per, static_cast<size_t>(count));
    EncodeBlock(b.BlockBuffer.data() + 8, perm_, static_cast<std::uint32_t>(count), key_, invert_, f.Scrambled,
                static_cast<std::uint8_t>(storedCodePage_), NeedsCodePageConversion() && f.FieldType == qftLongMemo);
    writeBlock(b.Chain[static_cast<size_t>(i)]);
  }
}

}  // namespace qx
