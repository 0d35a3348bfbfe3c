// Deleted marks, the mark-aware movement and packing (mark_data_array.h).
#include "tables/storage/mark_data_array.h"

#include <cstring>
#include <functional>
#include <stdexcept>

#include "foundation/base_file.h"
#include "foundation/scope_guards.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/table_rebuild.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

constexpr std::int64_t kCountChunk = 64 * 1024;
// The most a read-ahead of consecutive records brings at once.
constexpr std::int64_t kReadAheadBytes = 64 * 1024;

bool Marked(std::uint8_t markByte) { return IsRecordMarked(markByte, kDeletedMark); }


}  // namespace

std::unique_ptr<TQXDataArrayCursor> TQXMarkDataArray::CreateCursor() {
  return std::make_unique<TQXMarkDataArrayCursor>(this);
}

void TQXMarkDataArrayCursor::GotoBookmarkData(const std::uint8_t* data) {
  std::int64_t recNo;
  std::memcpy(&recNo, data, 8);
  marks_->GotoNearestRecNo(true, recNo);
}

// ---------------------------------------------------------------------------
// Files and the scan buffer

std::int64_t TQXMarkDataArray::ScanRecordsFor(int driveKind, std::int64_t recordSize, std::int64_t blockSize) {
  if (recordSize <= 0) return 1;
  switch (driveKind) {
    case 2:  // fixed disk: a move normally ends at the next record
    case 5:  // RAM disk
      return 2;
    case 3:  // network: about one redirector read
      return std::max<std::int64_t>(1, 8760 / recordSize);
    default:
      return std::max<std::int64_t>(1, blockSize / recordSize);
  }
}

void TQXMarkDataArray::SizeScanBuffer() {
  int kind = device_ == qdtMemory ? 5 : GetDriveKind(qd_->GetFullPath());
  std::int64_t block = (kind == 2 || kind == 3 || kind == 5) ? 0 : GetDiskBlockSize(qd_->GetRoot());
  scanRecords_ = ScanRecordsFor(kind, recordSize_, block);
  scanBufferSize_ = scanRecords_ * recordSize_;
  scanBuffer_.assign(static_cast<size_t>(scanBufferSize_), 0);
  aheadCount_ = 0;
  aheadRecords_ = scanRecords_;
}

void TQXMarkDataArray::FreeScanBuffer() {
  scanBuffer_.clear();
  scanBuffer_.shrink_to_fit();
  scanBufferSize_ = 0;
  scanRecords_ = 0;
  aheadCount_ = 0;
}

void TQXMarkDataArray::OpenTable() {
  if (GetActive()) return;
  RecoverRestructuring();
  TQXDataArray::OpenTable();
  SizeScanBuffer();
  LeaveMarkedRecord();
}

void TQXMarkDataArray::CloseTable(bool saveFiles) {
  FreeScanBuffer();
  TQXDataArray::CloseTable(saveFiles);
}

// ---------------------------------------------------------------------------
// Passing over marked records

// The images of records first .. first + n - 1 (n >= 1) as far as the file
// holds them whole; got tells how many. The memory device's images are read
// in place. A table only this object writes (opened exclusively) reads
// ahead: a move onward takes the records a former read brought, while the
// file has not changed since, and reads of consecutive records grow from the
// medium's scan size up to kReadAheadBytes. A shared table does the same
// while its epoch (SharedReadEpoch) holds, which moves with every change
// another user makes: records read under one epoch are kept, and a move
// onto them checks only that no other user locks them, as the read they
// stand for would have. Without an epoch it reads the scan buffer's worth
// every time, so that other users' changes show.
const std::uint8_t* TQXMarkDataArray::RecordImages(std::int64_t first, std::int64_t n, std::int64_t& got) {
  const std::int64_t offset = RecNoToOffset(first - 1);
  if (qd_->IsMemory()) {
    const std::string_view image = qd_->MemoryImage();
    const auto size = static_cast<std::int64_t>(image.size());
    got = offset < size ? std::min(n, (size - offset) / recordSize_) : 0;
    return got > 0 ? reinterpret_cast<const std::uint8_t*>(image.data()) + offset : nullptr;
  }
  BeforeRecordsRead("RecordImages");
  const bool exclusive = qd_->Exclusive();
  const std::uint64_t epoch = exclusive ? 0 : SharedReadEpoch();
  const bool ahead = exclusive || epoch != 0;
  const bool kept =
      ahead && aheadCount_ > 0 && qd_->ChangeCount() == aheadChanges_ && (exclusive || aheadEpoch_ == epoch);
  if (kept && first >= aheadFirst_ && first + n <= aheadFirst_ + aheadCount_ &&
      (exclusive || !platform::RangeLockedByOther(qd_->Handle(), offset, n * recordSize_))) {
    got = n;
    return scanBuffer_.data() + (first - aheadFirst_) * recordSize_;
  }
  std::int64_t want = n;
  if (ahead) {
    // A read that continues the last one (or the end of it) doubles it; any
    // other starts over.
    const bool onward = kept && first > aheadFirst_ && first <= aheadFirst_ + aheadCount_;
    aheadRecords_ = onward ? std::min(aheadRecords_ * 2, std::max<std::int64_t>(1, kReadAheadBytes / recordSize_))
                           : scanRecords_;
    want = std::max(n, aheadRecords_);
    const std::int64_t left = OffsetToRecNo(qdSize_) - first + 1;
    if (left > n) want = std::min(want, left);
    // Records beyond those asked for that another user locks are left
    // unread: their lock must not hold up this read.
    if (!exclusive && want > n && platform::RangeLockedByOther(qd_->Handle(), offset, want * recordSize_)) want = n;
  }
  if (static_cast<std::int64_t>(scanBuffer_.size()) < want * recordSize_)
    scanBuffer_.resize(static_cast<size_t>(want * recordSize_));
  aheadCount_ = 0;
  qd_->Seek(0, offset);
  const std::int64_t read = qd_->ReadBuffer(scanBuffer_.data(), want * recordSize_) / recordSize_;
  // A shared read is kept only when the epoch held from before it to after
  // it: a change another user made meanwhile moved it.
  if (ahead && (exclusive || SharedReadEpoch() == epoch)) {
    aheadFirst_ = first;
    aheadCount_ = read;
    aheadChanges_ = qd_->ChangeCount();
    aheadEpoch_ = epoch;
  }
  got = std::min(n, read);
  return scanBuffer_.data();
}

bool TQXMarkDataArray::ReadKeptRecord(bool keepEdit) {
  const std::int64_t at = qd_->GetPosition();
  if (qd_->IsMemory() || qd_->Exclusive() || recordSize_ <= 0 || at < kQDHeaderBytes ||
      (at - kQDHeaderBytes) % recordSize_ != 0)
    return false;
  const std::int64_t recNo = (at - kQDHeaderBytes) / recordSize_ + 1;
  const bool onward = recNo == lastRecordAsked_ + 1;
  lastRecordAsked_ = recNo;
  const bool inAhead = aheadCount_ > 0 && recNo >= aheadFirst_ && recNo <= aheadFirst_ + aheadCount_;
  if ((!onward && !inAhead) || !RecordInFile(recNo) || SharedReadEpoch() == 0) return false;
  if (scanBuffer_.empty()) SizeScanBuffer();
  std::int64_t got = 0;
  const std::uint8_t* image = RecordImages(recNo, 1, got);
  if (got != 1) {
    qd_->Seek(0, at);
    return false;
  }
  std::memcpy(recordBuffer_.data(), image, static_cast<size_t>(recordSize_));
  qd_->Seek(0, at + recordSize_);
  DecodeRecord(keepEdit);
  return true;
}

std::int64_t TQXMarkDataArray::SkipMarked(std::int64_t count) {
  if (count == 0 || fileEmpty_ || recordSize_ <= 0) return 0;
  if (scanBuffer_.empty()) SizeScanBuffer();
  const std::int64_t total = OffsetToRecNo(qdSize_);
  const std::int64_t startPos = qd_->GetPosition();
  std::int64_t passed = 0, target = 0;
  // Where the target's image lies (scan buffer or memory image), while it
  // is there.
  const std::uint8_t* targetImage = nullptr;
  std::int64_t got = 0;
  if (count > 0) {
    std::int64_t next = recordNo_ + 1;
    while (next <= total && passed < count) {
      const std::int64_t n = std::min(scanRecords_, total - next + 1);
      const std::uint8_t* images = RecordImages(next, n, got);
      targetImage = nullptr;
      for (std::int64_t i = 0; i < got && passed < count; ++i)
        if (!Marked(images[i * recordSize_])) {
          ++passed;
          target = next + i;
          targetImage = images + i * recordSize_;
        }
      if (got < n) break;
      next += got;
    }
  } else {
    std::int64_t prev = std::min(recordNo_, total + 1) - 1;
    while (prev >= 1 && passed > count) {
      const std::int64_t n = std::min(scanRecords_, prev);
      const std::int64_t first = prev - n + 1;
      const std::uint8_t* images = RecordImages(first, n, got);
      targetImage = nullptr;
      for (std::int64_t i = got - 1; i >= 0 && passed > count; --i)
        if (!Marked(images[i * recordSize_])) {
          --passed;
          target = first + i;
          targetImage = images + i * recordSize_;
        }
      if (got < n) break;
      prev = first - 1;
    }
  }
  if (passed != 0) {
    // The record found was read whole with the scan: it is not read again.
    if (!targetImage || !GotoRecordImage(target, targetImage)) DoGotoRecNo(true, target);
  } else
    qd_->Seek(0, startPos);
  return passed;
}

bool TQXMarkDataArray::ScanOnward(const std::function<bool()>& accept) {
  if (accept()) return true;
  if (!exclusive_ || deletedRecords_ || !GetFieldScan()) {
    while (MoveBy(1) != 0)
      if (accept()) return true;
    return false;
  }
  // What MoveBy(1) does before it moves, once for the whole scan: the table
  // is exclusive, so neither its size nor the position can change under it.
  CheckActive("MoveBy");
  Post();
  if (fileEmpty_) {
    ResetPosition();
    return false;
  }
  bof_ = false;
  eof_ = false;
  if (recordNo_ < 1) {
    eof_ = true;
    return false;
  }
  if (scanBuffer_.empty()) SizeScanBuffer();
  const std::int64_t total = OffsetToRecNo(qdSize_);
  const std::int64_t start = recordNo_;
  const std::int64_t startPos = qd_->GetPosition();
  std::int64_t lastVisited = 0;
  std::int64_t got = 0;
  for (std::int64_t next = recordNo_ + 1; next <= total; next += got) {
    const std::int64_t n = std::min(scanRecords_, total - next + 1);
    const std::uint8_t* images = RecordImages(next, n, got);
    for (std::int64_t i = 0; i < got; ++i) {
      const std::uint8_t* image = images + i * recordSize_;
      if (Marked(image[0])) continue;
      // Only the scanned fields are decoded; the record accepted is then
      // made current as a move would (position, blob caches).
      recordNo_ = next + i;
      lastVisited = recordNo_;
      DecodeScanFields(image);
      if (accept()) {
        if (!GotoRecordImage(recordNo_, image)) DoGotoRecNo(true, recordNo_);
        return true;
      }
    }
    if (got < n) break;
  }
  if (lastVisited > 0) {
    DoGotoRecNo(true, lastVisited);
  } else {
    recordNo_ = start;
    qd_->Seek(0, startPos);
  }
  bof_ = false;
  eof_ = true;
  return false;
}

void TQXMarkDataArray::LeaveMarkedRecord() {
  if (deletedRecords_ || !GetActive() || !deleted_ || recordNo_ < 1) return;
  const std::int64_t was = recordNo_;
  if (SkipMarked(1) != 0) return;
  recordNo_ = was;
  if (SkipMarked(-1) != 0) return;
  ClearBuffers(false, false);
  ResetPosition();
}

void TQXMarkDataArray::DoFirst() {
  TQXDataArray::DoFirst();
  if (deletedRecords_ || fileEmpty_ || !deleted_) return;
  if (SkipMarked(1) == 0) {
    ClearBuffers(false, false);
    ResetPosition();
  }
  bof_ = true;
}

void TQXMarkDataArray::DoLast() {
  TQXDataArray::DoLast();
  if (deletedRecords_ || fileEmpty_ || !deleted_) return;
  if (SkipMarked(-1) == 0) {
    ClearBuffers(false, false);
    ResetPosition();
  }
  eof_ = true;
}

std::int64_t TQXMarkDataArray::DoMoveBy(std::int64_t distance) {
  if (deletedRecords_) return TQXDataArray::DoMoveBy(distance);
  if (recordNo_ < 1) return 0;
  if (!exclusive_ && distance > 0) {
    // Another user's change to the file's size moves the epoch.
    const std::uint64_t epoch = SharedReadEpoch();
    if (epoch == 0 || epoch != sizeEpoch_ || qd_->ChangeCount() != sizeChanges_) {
      RefreshFileSize();
      sizeEpoch_ = epoch != 0 && SharedReadEpoch() == epoch ? epoch : 0;
      sizeChanges_ = qd_->ChangeCount();
    }
  }
  return SkipMarked(distance);
}

void TQXMarkDataArray::DoRefresh() {
  TQXDataArray::Refresh();
  if (deletedRecords_) return;
  if (!fileEmpty_ && !exclusive_) LeaveMarkedRecord();
  if (IsEmpty()) recordNo_ = 0;
}

void TQXMarkDataArray::Refresh() {
  CheckActive("Refresh");
  DoRefresh();
}

bool TQXMarkDataArray::SyncPosition(bool reread) {
  if (!TQXDataArray::SyncPosition(reread)) return false;
  if (reread) LeaveMarkedRecord();
  return true;
}

void TQXMarkDataArray::GotoNearestRecNo(bool force, std::int64_t recNo) {
  TQXDataArray::GotoNearestRecNo(force, recNo);
  if (deleted_) LeaveMarkedRecord();
}

void TQXMarkDataArray::GotoRecordNo(std::int64_t recNo) {
  if (recNo < 1) return;
  CheckActive("GotoRecordNo");
  if (recNo == recordNo_) {
    ReadCurrentRecord();
    return;
  }
  if (IsEmpty()) return;
  const std::int64_t was = recordNo_;
  TQXDataArray::GotoRecNo(recNo);
  if (deleted_ && !deletedRecords_) {
    DoGotoRecNo(true, was);
    RecordError("GotoRecordNo", kMsgRecordDeleted);
  }
}

void TQXMarkDataArray::SetDeletedRecords(bool value) {
  if (value == deletedRecords_) return;
  const bool wasHiddenEmpty = !deletedRecords_ && IsEmpty();
  deletedRecords_ = value;
  // A closed table only takes the setting; its view is made at open.
  if (!GetActive()) return;
  if (wasHiddenEmpty) {
    First();
  } else {
    if (!exclusive_) TQXDataArray::DoRefresh();
    LeaveMarkedRecord();
  }
}

// ---------------------------------------------------------------------------
// Marks

void TQXMarkDataArray::MarkRecord(std::uint8_t mark, bool sync) {
  static constexpr const char* M = "MarkRecord";
  CheckWritable(M);
  CheckActive(M);
  if (sync && !exclusive_) {
    TQXDataArray::SyncPosition(true);
    if (fileEmpty_) return;
  }
  if (recordNo_ < 1) return;
  if ((deleted_ ? 1 : 0) & mark) return;
  // A mark outside a transaction is a change no journal carries: on a
  // shared table it is written under the header lock, as a post is, whose
  // last unlock moves the commit stamp on after it (TQXDataArray::
  // LockHeader); the header lock comes before the record's, as a post's.
  THeaderLockScope header(*this);
  if (!exclusive_ && !qd_->IsMemory() && !qd_->InTransaction() && !header.Acquire())
    RecordRaise(M, kMsgHeaderLocked);
  MarkWriting(M);
  // A refused lock is an error: the caller must not take the record for
  // deleted when the mark never reached the file.
  const bool ownLock = !HoldsRecordLock();
  if (ownLock && !LockRecordMode(1)) RecordRaise(M, kMsgRecordLocked);
  const std::int64_t pos = qd_->GetPosition();
  try {
    deleted_ = mark != 0;
    recordBuffer_[0] = SetRecordMark(recordBuffer_[0], kDeletedMark, mark != 0);
    qd_->Seek(0, RecNoToOffset(recordNo_ - 1));
    qd_->WriteBuffer(recordBuffer_.data(), 1);
    qd_->Seek(0, RecNoToOffset(recordNo_));
    FlushIfNeeded(*qd_);
  } catch (...) {
    qd_->Seek(0, pos);
    if (ownLock) UnlockRecordMode();
    throw;
  }
  if (ownLock) UnlockRecordMode();
}

void TQXMarkDataArray::Delete() {
  CheckActive("Delete");
  if (state_ != qdsBrowse) RaiseError("Delete", kMsgBrowseMode);
  if (!exclusive_ && fileEmpty_) RefreshFileSize();
  if (fileEmpty_ || recordNo_ < 1) return;
  MarkRecord(1, false);
  LeaveMarkedRecord();
}

void TQXMarkDataArray::Recall() {
  CheckActive("Recall");
  if (state_ != qdsBrowse) RaiseError("Recall", kMsgBrowseMode);
  MarkRecord(0, true);
}

// ---------------------------------------------------------------------------
// Queries

bool TQXMarkDataArray::RecordExists(std::int64_t recNo) {
  const bool exists = TQXDataArray::RecordExists(recNo);
  if (deletedRecords_ || !exists) return exists;
  if (recordNo_ == 0) return false;
  BeforeRecordsRead("RecordExists");
  // Only the mark byte is needed: read it past the record buffers.
  const std::int64_t pos = qd_->GetPosition();
  std::uint8_t mark = 0;
  qd_->Seek(0, RecNoToOffset(recNo - 1));
  const bool got = qd_->ReadBuffer(&mark, 1) == 1;
  qd_->Seek(0, pos);
  return got && !Marked(mark);
}

std::int64_t TQXMarkDataArray::GetRecordCount() {
  if (deletedRecords_) return TQXDataArray::GetRecordCount();
  CheckActive("GetRecordCount");
  if (state_ != qdsBrowse) RaiseError("GetRecordCount", kMsgBrowseMode);
  BeforeRecordsRead("GetRecordCount");
  const bool bof = bof_, eof = eof_;
  const std::int64_t recNo = recordNo_;
  if (!exclusive_) RefreshFileSize();
  if (fileEmpty_) return 0;
  bof_ = bof;
  eof_ = eof;
  recordNo_ = recNo;
  const std::int64_t total = OffsetToRecNo(qdSize_);
  const std::int64_t pos = qd_->GetPosition();
  const std::int64_t per = std::max<std::int64_t>(1, kCountChunk / recordSize_);
  std::vector<std::uint8_t> buf(static_cast<size_t>(per * recordSize_));
  std::int64_t visible = 0;
  qd_->Seek(0, kQDHeaderBytes);
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t n = std::min(per, total - done);
    const std::int64_t got = qd_->ReadBuffer(buf.data(), n * recordSize_) / recordSize_;
    for (std::int64_t i = 0; i < got; ++i)
      if (!Marked(buf[static_cast<size_t>(i * recordSize_)])) ++visible;
    if (got < n) break;
    done += got;
  }
  qd_->Seek(0, pos);
  return visible;
}

bool TQXMarkDataArray::GetEmpty() {
  const bool wasEmpty = IsEmpty();
  const bool base = TQXDataArray::GetEmpty();
  if (!wasEmpty || base || inEmptyTest_ || deletedRecords_) return base;
  {
    TQXScopedValue<bool> testing(inEmptyTest_, true);
    TQXRestoredValue<std::uint8_t> state(state_);
    LeaveMarkedRecord();
  }
  return IsEmpty();
}

void TQXMarkDataArray::Post() {
  try {
    TQXDataArray::Post();
  } catch (...) {
    try {
      LeaveMarkedRecord();
    } catch (...) {
      // The post's own error is the one to report.
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// Packing

// The kept records and the chains of their blob values go to new QD and QE
// files beside the table (table_rebuild.h), which replace the old ones in
// one switch: a failure or a crash leaves the table as it was before the
// pack or as it is after it. The table opens again as it was opened
// before, standing on its first record.
void TQXMarkDataArray::PackTable() {
  static constexpr const char* M = "PackTable";
  CheckWritable(M);
  CheckActive(M);
  if (!exclusive_) RaiseError(M, kMsgExclusiveMode);
  TQXDataArray::Post();
  THeaderLockScope lock(*this);
  if (!lock.Acquire()) return;
  TQXRecordRewrite rw;
  rw.OldSize = rw.NewSize = recordSize_;
  rw.DropMarked = true;
  std::copy(std::begin(perm_), std::end(perm_), rw.Permutation.begin());
  rw.Key = key_;
  rw.Invert = invert_;
  for (const TQXIntField& f : fields_) {
    if (f.StorageClass != qscBlob) continue;
    TQXChainCopy chain;
    chain.Name = f.Name;
    chain.SlotOffset = f.SlotOffset;
    chain.BlockSize = f.Blob->BlockSize;
    chain.Scrambled = f.Scrambled;
    rw.Chains.push_back(std::move(chain));
  }
  TQDHeader header = qdHeader_;
  header.SetFlag(kQDTransactionFlag, 0);
  TQXTableRebuild rebuild(*this, M);
  rebuild.RewriteRecords(*qd_, qe_.get(), header, rw);
  lock.Release();
  CloseTable(false);
  rebuild.Switch();
  OpenTable();
}

}  // namespace qx
