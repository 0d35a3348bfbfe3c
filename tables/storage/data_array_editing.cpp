// Record editing and navigation: the editing states, Append, Edit, Post and
// Cancel, positioning by record number and relative moves, counts and
// refreshes.
//
// Record n starts at 38 + (n - 1) * record size in the QD file and exists
// only when its whole image lies inside the file. New records always go to
// the end; numbers are never reused while the table is open.
#include <cstring>
#include <limits>
#include <stdexcept>

#include "foundation/scope_guards.h"
#include "tables/storage/data_array.h"
#include "tables/storage/data_array_cursor.h"
#include "tables/storage/storage_messages.h"

namespace qx {

void TQXDataArray::CheckActive(const char* method) {
  if (!GetActive()) RaiseError(method, kMsgNotActive);
}

void TQXDataArray::CheckInactive(const char* method) {
  if (GetActive()) RaiseError(method, kMsgActive);
}

void TQXDataArray::CheckWritable(const char* method) {
  if (readOnly_) RaiseError(method, kMsgReadOnly);
}

void TQXDataArray::CheckEditMode(const char* method) {
  CheckActive(method);
  if (state_ != qdsEdit && state_ != qdsInsert && state_ != qdsSetKey && state_ != qdsCalculating)
    RaiseError(method, kMsgNotEditMode);
}

bool TQXDataArray::CheckModified(const char* method) {
  CheckActive(method);
  bool result = CanModify();
  if (result && state_ != qdsEdit && state_ != qdsInsert) RaiseError(method, kMsgNotEditMode);
  return result;
}

void TQXDataArray::ClearGuards() {
  posting_ = false;
  inPost_ = false;
}

// Drops a pending edit or insert without writing it: the table stays on the
// record that was current before.
void TQXDataArray::AbandonEdit() {
  bool inserting = state_ == qdsInsert;
  for (TQXIntField& f : fields_) {
    f.Changed = false;
    if (f.Blob) {
      f.Blob->EditBlob.clear();
      f.Blob->HasEditBlob = false;
    }
  }
  modified_ = false;
  state_ = qdsBrowse;
  ClearGuards();
  if (inserting && recordNo_ < 0) {
    recordNo_ = savedRecordNo_;
    if (savedViewEmpty_) ResetPosition();
  }
  appending_ = false;
}

// ---------------------------------------------------------------------------
// Append, Edit, Post, Cancel

void TQXDataArray::Append(std::uint8_t lockMode) {
  CheckWritable("Append");
  CheckActive("Append");
  if (state_ == qdsSetKey) RaiseError("Append", kMsgSetKeyMode);
  if (state_ == qdsEdit || state_ == qdsInsert) Post();
  lockMode_ = lockMode;
  bool wanted = strictAppend_ || lockMode != 0;
  // A refused lock must not leave the caller believing a record is being
  // appended.
  if (wanted && !LockHeader()) RecordRaise("Append", kMsgHeaderLocked);
  if (strictAppend_) lockMode_ = 0;

  const std::int64_t oldRecNo = recordNo_;
  const bool oldBof = bof_, oldEof = eof_, oldModified = modified_;
  const std::uint8_t oldState = state_;
  appending_ = true;
  savedViewEmpty_ = IsEmpty();
  state_ = qdsInsert;
  if (strictAppend_) {
    RefreshFileSize();
    recordNo_ = OffsetToRecNo(qdSize_) + 1;
  } else {
    savedRecordNo_ = recordNo_;
    recordNo_ = -1;
  }
  ClearBuffers(false, false);

  if (strictAppend_) {
    try {
      if (autoIncField_ >= 0) {
        TQXIntField& a = fields_[static_cast<size_t>(autoIncField_)];
        if (fileEmpty_) {
          std::memset(a.Current.data(), 0, a.ValueSize);
          a.Current[0] = 1;
          a.CurrentEmpty = false;
          a.EditEmpty = false;
          a.Changed = true;
          a.Edit = a.Current;
          WriteRecord(false);
        } else {
          WriteRecord(true);
          a.Edit = a.Current;
          a.EditEmpty = a.CurrentEmpty;
        }
      } else {
        WriteRecord(false);
      }
    } catch (...) {
      ClearBuffers(false, false);
      recordNo_ = oldRecNo;
      modified_ = oldModified;
      bof_ = oldBof;
      eof_ = oldEof;
      state_ = oldState;
      appending_ = false;
      UnlockHeader();
      throw;
    }
    bof_ = false;
    eof_ = false;
    fileEmpty_ = false;
    FlushIfNeeded(*qd_);
    UnlockHeader();
    appending_ = false;
  } else {
    if (autoIncField_ >= 0) {
      TQXIntField& a = fields_[static_cast<size_t>(autoIncField_)];
      std::memset(a.Edit.data(), 0, a.ValueSize);
      a.EditEmpty = false;
      a.CurrentEmpty = false;
    }
    for (TQXIntField& f : fields_) f.Changed = true;
    modified_ = true;
    bof_ = false;
    eof_ = true;
  }
  deleted_ = false;
}

void TQXDataArray::Edit(std::uint8_t lockMode) {
  CheckWritable("Edit");
  CheckActive("Edit");
  if (state_ != qdsBrowse) RaiseError("Edit", kMsgBrowseMode);
  if (IsEmpty()) RaiseError("Edit", kMsgEmptyEdit);
  if (exclusive_ && scrambledFields_ && recordNo_ > 0) {
    qd_->Seek(0, RecNoToOffset(recordNo_ - 1));
    DropBlobCaches(false);
    ReadRecord(false);
  }
  lockMode_ = lockMode;
  if (lockMode != 0 && !IsHeaderLocked() && !LockHeader()) RecordRaise("Edit", kMsgHeaderLocked);
  for (TQXIntField& f : fields_) {
    f.Edit = f.Current;
    f.EditEmpty = f.CurrentEmpty;
  }
  state_ = qdsEdit;
}

void TQXDataArray::Post() {
  if (inPost_) return;
  // Both flags drop on every path out, a raised error included: a flag left
  // standing would make the next Post return without writing anything.
  TQXScopedValue<bool> inPost(inPost_, true);
  if (cancelling_ || posting_) {
    state_ = qdsBrowse;
    return;
  }
  TQXScopedValue<bool> posting(posting_, true);
  if (!CheckModified("Post")) {
    resyncOnPost_ = true;
    state_ = qdsBrowse;
    return;
  }
  const bool inserting = state_ == qdsInsert;
  // The edit stays for the caller to complete or cancel: nothing was written.
  if (!(inserting && autoIncField_ >= 0 && OnAutoIncChanged)) {
    for (const TQXIntField& f : fields_) {
      if (f.Required && !IsAutoIncFieldType(f.FieldType) && f.EditEmpty) {
        resyncOnPost_ = true;
        RecordRaise("Post", kMsgValueRequired, {f.Name});
      }
    }
  }
  // An edit begun with a lock holds the header already.
  THeaderLockScope lock(*this);
  if (lockMode_ == 0 && !lock.Acquire()) RecordRaise("Post", kMsgHeaderLocked);
  if (exclusive_ && inserting) RefreshFileSize();
  if (!exclusive_ && !inserting && !strictAppend_) {
    if (resyncOnPost_) SyncPosition(true);
    resyncOnPost_ = false;
    if (deleted_ && !deletedRecords_) {
      Cancel();
      RecordRaise("Post", kMsgRecordDeleted);
    }
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    TQXIntField& f = fields_[i];
    if (!f.Changed) continue;
    f.CurrentEmpty = f.EditEmpty;
    // Both buffers have the field's own value size: the copy is whole and
    // never runs past either of them.
    std::memcpy(f.Current.data(), f.Edit.data(), f.ValueSize);
    if (f.Blob && f.Blob->HasEditBlob) PostBlob(static_cast<int>(i));
  }
  if (!inserting || strictAppend_) {
    WriteRecord(false);
    FlushIfNeeded(*qd_);
  } else {
    const std::int64_t oldRecNo = recordNo_;
    const bool oldBof = bof_, oldEof = eof_;
    // The end of the file now, with what other users appended: the new
    // record goes there and its AutoInc follows the last one on disk.
    std::int64_t end = qd_->Seek(2, 0);
    qdSize_ = end;
    fileEmpty_ = end <= kQDHeaderBytes;
    recordNo_ = OffsetToRecNo(end) + 1;
    bof_ = false;
    eof_ = false;
    try {
      WriteRecord(autoIncField_ >= 0 && !(advancedMode_ && keepAutoIncOnPost_));
    } catch (...) {
      recordNo_ = oldRecNo;
      bof_ = oldBof;
      eof_ = oldEof;
      throw;
    }
    if (autoIncField_ >= 0) {
      TQXIntField& a = fields_[static_cast<size_t>(autoIncField_)];
      a.Edit = a.Current;
      a.EditEmpty = a.CurrentEmpty;
    }
    fileEmpty_ = false;
    appending_ = false;
    FlushIfNeeded(*qd_);
  }
  modified_ = false;
  state_ = qdsBrowse;
  resyncOnPost_ = true;
  // Given back here rather than by the scope, so a failing unlock is reported.
  lock.Release();
}

void TQXDataArray::Cancel() {
  resyncOnPost_ = true;
  if (readOnly_) {
    state_ = qdsBrowse;
    return;
  }
  CheckModified("Cancel");
  UnlockHeaderAll();
  TQXScopedValue<bool> cancelling(cancelling_, true);
  for (TQXIntField& f : fields_) {
    if (f.Blob) {
      f.Blob->EditBlob.clear();
      f.Blob->HasEditBlob = false;
    }
    f.Changed = false;
  }
  const bool inserting = state_ == qdsInsert && !strictAppend_;
  // Browsing before the move back: the move posts a pending edit, and an
  // overriding Post (a data set adding keys) must see nothing to post.
  state_ = qdsBrowse;
  modified_ = false;
  if (inserting) {
    recordNo_ = savedRecordNo_;
    if (savedViewEmpty_) {
      ClearBuffers(false, false);
      ResetPosition();
    } else {
      // The record the append began on may be gone since: appended in a
      // transaction that was rolled back meanwhile.
      TQXDataArray::GotoNearestRecNo(true, recordNo_);
    }
    appending_ = false;
  }
}

// ---------------------------------------------------------------------------
// Positioning

void TQXDataArray::DoGotoRecNo(bool force, std::int64_t recNo) {
  if (recNo < 1) return;
  if (IsEmpty() && recordNo_ != 0) force = true;
  if (!force && recNo == recordNo_) {
    // Re-reading the current record would drop a pending edit; post it.
    if (state_ == qdsEdit || state_ == qdsInsert) Post();
    ReadCurrentRecord();
    return;
  }
  if (!exclusive_ && !RecordInFile(recNo) && force) RefreshFileSize();
  if (fileEmpty_) return;
  Post();
  if (!RecordInFile(recNo)) {
    if (!exclusive_ && !force) RefreshFileSize();
    if (!RecordInFile(recNo)) RecordRaise("GotoRecNo", kMsgRecordNotExists, {std::to_string(recNo)});
  }
  recordNo_ = recNo;
  qd_->Seek(0, RecNoToOffset(recNo - 1));
  state_ = qdsBrowse;
  DropBlobCaches(false);
  ReadRecord(false);
  bof_ = false;
  eof_ = false;
}

bool TQXDataArray::GotoRecordImage(std::int64_t recNo, const std::uint8_t* image) {
  if (state_ != qdsBrowse || fileEmpty_ || !RecordInFile(recNo)) return false;
  recordNo_ = recNo;
  qd_->Seek(0, RecNoToOffset(recNo));
  DropBlobCaches(false);
  DecodeRecord(image, false);
  bof_ = false;
  eof_ = false;
  return true;
}

void TQXDataArray::DoFirst() {
  DoGotoRecNo(true, 1);
  if (!fileEmpty_) bof_ = true;
}

void TQXDataArray::DoLast() {
  RefreshFileSize();
  std::int64_t count = OffsetToRecNo(qdSize_);
  if (count < 1) return;
  DoGotoRecNo(false, count);
  eof_ = true;
}

void TQXDataArray::First() {
  CheckActive("First");
  DoFirst();
}

void TQXDataArray::Last() {
  CheckActive("Last");
  DoLast();
}

void TQXDataArray::GotoRecNo(std::int64_t recNo) {
  CheckActive("GotoRecNo");
  DoGotoRecNo(false, recNo);
}

void TQXDataArray::GotoNearestRecNo(bool force, std::int64_t recNo) {
  if (recNo < 1) {
    DoFirst();
    return;
  }
  if (!RecordInFile(recNo) && !exclusive_) RefreshFileSize();
  if (!RecordInFile(recNo)) {
    DoLast();
    return;
  }
  DoGotoRecNo(force, recNo);
}

std::int64_t TQXDataArray::MoveBy(std::int64_t distance) {
  if (distance == 0) {
    DoRefresh();
    return 0;
  }
  CheckActive("MoveBy");
  Post();
  if (!exclusive_ && !SyncPosition(false)) return 0;
  if (fileEmpty_) {
    ResetPosition();
    return 0;
  }
  bof_ = false;
  eof_ = false;
  std::int64_t moved = DoMoveBy(distance);
  if (distance > 0)
    eof_ = moved != distance;
  else
    bof_ = moved != distance;
  return moved;
}

std::int64_t TQXDataArray::DoMoveBy(std::int64_t distance) {
  std::int64_t target;
  if (__builtin_add_overflow(recordNo_, distance, &target)) throw std::overflow_error(kMsgIntegerOverflow);
  std::int64_t count = OffsetToRecNo(qdSize_);
  if (target > count) {
    RefreshFileSize();
    count = OffsetToRecNo(qdSize_);
  }
  const std::int64_t old = recordNo_;
  if (target > count) target = count;
  if (target < 1) target = 1;
  if (target != recordNo_) DoGotoRecNo(false, target);
  return target - old;
}

void TQXDataArray::DoRefresh() { Refresh(); }

void TQXDataArray::Refresh() {
  CheckActive("Refresh");
  Post();
  if (device_ == qdtMemory || exclusive_) return;
  qd_->Refresh();
  if (SyncPosition(true)) {
    bof_ = false;
    eof_ = false;
  }
}

void TQXDataArray::ReadCurrentRecord() {
  if (exclusive_ || device_ == qdtMemory) {
    for (TQXIntField& f : fields_) f.Changed = false;
    modified_ = false;
  } else if (recordNo_ > 0) {
    qd_->Refresh();
    qd_->Seek(0, RecNoToOffset(recordNo_ - 1));
    DropBlobCaches(false);
    ReadRecord(false);
  }
  state_ = qdsBrowse;
  bof_ = false;
  eof_ = false;
}

void TQXDataArray::RereadCurrentRecord() {
  if (recordNo_ < 1) return;
  qd_->Seek(0, RecNoToOffset(recordNo_ - 1));
  DropBlobCaches(true);
  ReadRecord(true);
}

bool TQXDataArray::SyncPosition(bool reread) {
  if (!exclusive_ && fileEmpty_) RefreshFileSize();
  if (fileEmpty_) {
    ClearBuffers(false, false);
    return false;
  }
  if (!reread) return true;
  if (recordNo_ <= 0) recordNo_ = 1;
  // A record that vanished (the file was emptied or packed elsewhere) is
  // reported by the reader; the position stays as it was.
  RereadCurrentRecord();
  return true;
}

// ---------------------------------------------------------------------------
// Counts and tests

std::int64_t TQXDataArray::GetRecordNo() {
  CheckActive("GetRecordNo");
  if (fileEmpty_ || (IsEmpty() && state_ != qdsInsert)) return 0;
  return recordNo_;
}

std::int64_t TQXDataArray::GetRecordCount() {
  CheckActive("GetRecordCount");
  if (state_ != qdsBrowse) RaiseError("GetRecordCount", kMsgBrowseMode);
  if (!exclusive_) {
    BeforeRecordsRead("GetRecordCount");
    const bool bof = bof_, eof = eof_;
    const std::int64_t recNo = recordNo_;
    RefreshFileSize();
    if (!fileEmpty_) {
      bof_ = bof;
      eof_ = eof;
      recordNo_ = recNo;
    }
  }
  return fileEmpty_ ? 0 : OffsetToRecNo(qdSize_);
}

bool TQXDataArray::GetEmpty() {
  CheckActive("GetEmpty");
  if (!IsEmpty() || exclusive_ || device_ == qdtMemory || inGetEmpty_) return IsEmpty();
  {
    TQXScopedValue<bool> testing(inGetEmpty_, true);
    TQXRestoredValue<std::uint8_t> state(state_);
    qd_->Refresh();
    if (SyncPosition(true)) {
      bof_ = true;
      eof_ = false;
      UpdateRecordNo();
    }
  }
  return IsEmpty();
}

bool TQXDataArray::RecordExists(std::int64_t recNo) {
  if (!exclusive_) {
    const bool bof = bof_, eof = eof_;
    RefreshFileSize();
    bof_ = bof;
    eof_ = eof;
  }
  return RecordInFile(recNo);
}

void TQXDataArray::UpdateRecordNo() {
  if (fileEmpty_ || recordNo_ != 0) return;
  std::int64_t n = OffsetToRecNo(qd_->GetPosition());
  if (n > 0) {
    recordNo_ = n;
    bof_ = false;
    eof_ = false;
  }
}

std::string TQXDataArray::GetCursor() {
  if (!cursor_) cursor_ = CreateCursor();
  return cursor_->GetCursor();
}

void TQXDataArray::SetCursor(const std::string& data) {
  if (!cursor_) cursor_ = CreateCursor();
  cursor_->SetCursor(data);
}

std::uint8_t TQXDataArray::GetRecordMark() const { return recordBuffer_.empty() ? 0 : recordBuffer_[0]; }

std::int64_t TQXDataArray::GetAutoIncValue() const {
  if (autoIncField_ < 0) return -1;
  const TQXIntField& a = fields_[static_cast<size_t>(autoIncField_)];
  const std::uint8_t* p = UsesEditBuffer() ? a.Edit.data() : a.Current.data();
  switch (a.FieldType) {
    case qftAutoInc8:
      return static_cast<std::int8_t>(p[0]);
    case qftAutoInc16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case qftAutoInc32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

}  // namespace qx
