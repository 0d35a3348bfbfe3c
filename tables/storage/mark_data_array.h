// TQXMarkDataArray: deletion by marks. Delete sets bit 0 of a record's
// first byte instead of removing it, Recall clears it, and every move and
// count of the record store passes over marked records unless
// DeletedRecords is set. Passing over marked records reads raw blocks of
// whole records into a scan buffer sized for the medium and tests only the
// mark byte. PackTable removes the marked records and copies the blob
// chains of the kept ones into a fresh QE file.
//
// The movement of TQXDataArray (First, Last, MoveBy) reaches this class
// through its virtual hooks, and Refresh, GotoNearestRecNo, GetRecordCount
// and GetEmpty are overrides, so code holding a TQXDataArray gets the
// mark-aware versions. SyncPosition stays a step of its own (see
// TQXDataArray::SyncPosition).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tables/storage/data_array_cursor.h"
#include "tables/storage/edit_data_array.h"

namespace qx {

class TQXMarkDataArray : public TQXEditDataArray {
 public:
  TQXMarkDataArray() = default;

  void OpenTable() override;
  void CloseTable(bool saveFiles) override;
  void FreeScanBuffer();
  std::int64_t GetScanRecords() const { return scanRecords_; }
  std::int64_t GetScanBufferSize() const { return scanBufferSize_; }

  void MarkRecord(std::uint8_t mark, bool sync);
  virtual void Delete();
  virtual void Recall();
  void SetDeletedRecords(bool value) override;

  void GotoRecordNo(std::int64_t recNo);
  void GotoPhysicalRecNo(std::int64_t recNo) { TQXDataArray::GotoRecNo(recNo); }
  void GotoNearestRecNo(bool force, std::int64_t recNo) override;
  bool SyncPosition(bool reread);
  void LeaveMarkedRecord();
  void Refresh() override;

  bool RecordExists(std::int64_t recNo) override;
  std::int64_t GetRecordCount() override;
  bool GetEmpty() override;
  void Post() override;

  virtual void PackTable();

  std::unique_ptr<TQXDataArrayCursor> CreateCursor() override;

  // Scan buffer sizing for a drive kind (GetDriveKind's codes) and record
  // size; blockSize is the disk block size used for the other kinds.
  static std::int64_t ScanRecordsFor(int driveKind, std::int64_t recordSize, std::int64_t blockSize);

 protected:
  void DoFirst() override;
  void DoLast() override;
  std::int64_t DoMoveBy(std::int64_t distance) override;
  void DoRefresh() override;
  // Passes count visible records forward (count > 0) or backward from the
  // current one and stands on the last one passed; the number passed.
  std::int64_t SkipMarked(std::int64_t count);
  // Moves onward as repeated MoveBy(1) would, asking accept() about each
  // record reached, the current one first; true when it held, that record
  // then current. At the end the last record stands current with Eof set.
  // During a field scan of a table opened exclusively, the records passed
  // are decoded straight from the scan buffer, without a move each.
  bool ScanOnward(const std::function<bool()>& accept);
  void SizeScanBuffer();
  const std::uint8_t* RecordImages(std::int64_t first, std::int64_t n, std::int64_t& got);
  // Just before MarkRecord writes a mark (under the header lock on a
  // shared table outside a transaction).
  virtual void MarkWriting(const char* /*method*/) {}
  // On a shared table: a token for the files as they stand, under which
  // records read may be kept and used again without reading them (the
  // read-ahead and the file's size); it moves whenever another user may
  // have changed them. 0 when nothing read may be kept (held exclusively,
  // a transaction running here or anywhere). This class keeps nothing.
  virtual std::uint64_t SharedReadEpoch() { return 0; }
  // On a shared table, ReadRecord's read of the record at the file's
  // position from the read-ahead, when the epoch it was read under still
  // holds and no other user locks the record (which would refuse the read
  // it stands for); a read that goes on from the last one (a walk along a
  // tag) fills the read-ahead as a move onward does. False, with nothing
  // done, for a read the file must make.
  bool ReadKeptRecord(bool keepEdit);

 private:
  friend class TQXSafeDataArray;

  std::vector<std::uint8_t> scanBuffer_;
  std::int64_t scanBufferSize_ = 0;
  std::int64_t scanRecords_ = 0;
  // The read-ahead: records aheadFirst_ .. aheadFirst_ + aheadCount_ - 1
  // at the start of scanBuffer_, as the file held them at its change count
  // aheadChanges_; the next read's size.
  std::int64_t aheadFirst_ = 0;
  std::int64_t aheadCount_ = 0;
  std::uint64_t aheadChanges_ = 0;
  std::int64_t aheadRecords_ = 0;
  // On a shared table, the epoch (SharedReadEpoch) the read-ahead was read
  // under, whole.
  std::uint64_t aheadEpoch_ = 0;
  // The epoch and the QD change count under which a move onward last took
  // the file's size: while both hold, no other user changed it.
  std::uint64_t sizeEpoch_ = 0;
  std::uint64_t sizeChanges_ = 0;
  // The record ReadKeptRecord was last asked for.
  std::int64_t lastRecordAsked_ = 0;
  bool inEmptyTest_ = false;
};

class TQXMarkDataArrayCursor : public TQXDataArrayCursor {
 public:
  explicit TQXMarkDataArrayCursor(TQXMarkDataArray* array) : TQXDataArrayCursor(array), marks_(array) {}
  void GotoRecNo(std::int64_t recNo) override { marks_->GotoRecordNo(recNo); }
  std::int64_t GetRecNo() override { return marks_->GetRawRecordNo(); }
  void GotoBookmarkData(const std::uint8_t* data) override;

 private:
  TQXMarkDataArray* marks_;
};

}  // namespace qx
