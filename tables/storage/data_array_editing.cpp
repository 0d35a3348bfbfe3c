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

#include "tables/storage/data_array.h"
#include "tables/storage/data_array_cursor.h"

namespace qx {

namespace {
constexpr const char* kMsgNotActive = "Table must be active";
constexpr const char* kMsgReadOnly = "Cannot modify a read-only table";
constexpr const char* kMsgHeaderLocked = "Table header is locked by another user";
}  // namespace

bool TQXDataArray::UsesEditBuffer() const {
  return (State == qdsEdit || State == qdsInsert || State == qdsSetKey) && !Providing;
}

void TQXDataArray::CheckActive(const char* method) {
  if (!GetActive()) RaiseError(method, kMsgNotActive);
}

void TQXDataArray::CheckEditMode(const char* method) {
  CheckActive(method);
  if (State != qdsEdit && State != qdsInsert && State != qdsSetKey && State != qdsCalculating)
    RaiseError(method, "Table is not in edit or insert mode");
}

bool TQXDataArray::CheckModified(const char* method) {
  CheckActive(method);
  bool result = CanModify();
  if (result && State != qdsEdit && State != qdsInsert) RaiseError(method, "Table is not in edit or insert mode");
  return result;
}

void TQXDataArray::ClearGuards() {
  Posting = false;
  InPost = false;
}

// Drops a pending edit or insert without writing it: the table stays on the
// record that was current before.
void TQXDataArray::AbandonEdit() {
  bool inserting = State == qdsInsert;
  for (TQXIntField& f : Fields) {
    f.Changed = false;
    if (f.Blob) {
      f.Blob->EditBlob.clear();
      f.Blob->HasEditBlob = false;
    }
  }
  Modified = false;
  State = qdsBrowse;
  ClearGuards();
  if (inserting && RecordNo < 0) {
    RecordNo = SavedRecordNo;
    if (SavedViewEmpty) ResetPosition();
  }
  Appending = false;
}

// ---------------------------------------------------------------------------
// Append, Edit, Post, Cancel

void TQXDataArray::Append(std::uint8_t lockMode) {
  if (ReadOnly) RaiseError("Append", kMsgReadOnly);
  CheckActive("Append");
  if (State == qdsSetKey) RaiseError("Append", "Table must not be in \"SetKey\" mode");
  if (State == qdsEdit || State == qdsInsert) Post();
  LockMode = lockMode;
  bool wanted = StrictAppend || lockMode != 0;
  // A refused lock must not leave the caller believing a record is being
  // appended.
  if (wanted && !LockHeader()) RecordRaise("Append", kMsgHeaderLocked);
  if (StrictAppend) LockMode = 0;

  const std::int64_t oldRecNo = RecordNo;
  const bool oldBof = Bof, oldEof = Eof, oldModified = Modified;
  const std::uint8_t oldState = State;
  Appending = true;
  SavedViewEmpty = IsEmpty();
  State = qdsInsert;
  if (StrictAppend) {
    RefreshFileSize();
    RecordNo = OffsetToRecNo(QDSize) + 1;
  } else {
    SavedRecordNo = RecordNo;
    RecordNo = -1;
  }
  ClearBuffers(false, false);

  if (StrictAppend) {
    try {
      if (AutoIncField >= 0) {
        TQXIntField& a = Fields[static_cast<size_t>(AutoIncField)];
        if (FileEmpty) {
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
      RecordNo = oldRecNo;
      Modified = oldModified;
      Bof = oldBof;
      Eof = oldEof;
      State = oldState;
      Appending = false;
      UnlockHeader();
      throw;
    }
    Bof = false;
    Eof = false;
    FileEmpty = false;
    FlushIfNeeded(*QD);
    UnlockHeader();
    Appending = false;
  } else {
    if (AutoIncField >= 0) {
      TQXIntField& a = Fields[static_cast<size_t>(AutoIncField)];
      std::memset(a.Edit.data(), 0, a.ValueSize);
      a.EditEmpty = false;
      a.CurrentEmpty = false;
    }
    for (TQXIntField& f : Fields) f.Changed = true;
    Modified = true;
    Bof = false;
    Eof = true;
  }
  Deleted = false;
}

void TQXDataArray::Edit(std::uint8_t lockMode) {
  if (ReadOnly) RaiseError("Edit", kMsgReadOnly);
  CheckActive("Edit");
  if (State != qdsBrowse) RaiseError("Edit", "Table must be in browse mode");
  if (IsEmpty()) RaiseError("Edit", "Cannot use edit mode for an empty table");
  if (Exclusive && ScrambledFields && RecordNo > 0) {
    QD->Seek(0, RecNoToOffset(RecordNo - 1));
    DropBlobCaches(false);
    ReadRecord(false);
  }
  LockMode = lockMode;
  if (lockMode != 0 && !IsHeaderLocked() && !LockHeader()) RecordRaise("Edit", kMsgHeaderLocked);
  for (TQXIntField& f : Fields) {
    f.Edit = f.Current;
    f.EditEmpty = f.CurrentEmpty;
  }
  State = qdsEdit;
}

void TQXDataArray::Post() {
  if (InPost) return;
  InPost = true;
  if (Cancelling || Posting) {
    State = qdsBrowse;
    InPost = false;
    return;
  }
  Posting = true;
  try {
    if (!CheckModified("Post")) {
      ResyncOnPost = true;
      ClearGuards();
      State = qdsBrowse;
      return;
    }
  } catch (...) {
    ClearGuards();
    throw;
  }
  const bool inserting = State == qdsInsert;
  // The edit stays for the caller to complete or cancel: nothing was written.
  if (!(inserting && AutoIncField >= 0 && OnAutoIncChanged)) {
    for (const TQXIntField& f : Fields) {
      if (f.Required && !IsAutoIncFieldType(f.FieldType) && f.EditEmpty) {
        ClearGuards();
        ResyncOnPost = true;
        RecordRaise("Post", "Value required for field: \"%s\"", {f.Name});
      }
    }
  }
  bool tookLock = false;
  if (LockMode == 0 && !IsHeaderLocked()) {
    if (!LockHeader()) {
      ClearGuards();
      RecordRaise("Post", kMsgHeaderLocked);
    }
    tookLock = true;
  }
  try {
    if (Exclusive && inserting) RefreshFileSize();
    if (!Exclusive && !inserting && !StrictAppend) {
      if (ResyncOnPost) SyncPosition(true);
      ResyncOnPost = false;
      if (Deleted && !DeletedRecords) {
        ClearGuards();
        Cancel();
        RecordRaise("Post", "Record/key deleted");
      }
    }
    for (size_t i = 0; i < Fields.size(); ++i) {
      TQXIntField& f = Fields[i];
      if (!f.Changed) continue;
      f.CurrentEmpty = f.EditEmpty;
      // Both buffers have the field's own value size: the copy is whole and
      // never runs past either of them.
      std::memcpy(f.Current.data(), f.Edit.data(), f.ValueSize);
      if (f.Blob && f.Blob->HasEditBlob) PostBlob(static_cast<int>(i));
    }
    if (!inserting || StrictAppend) {
      try {
        WriteRecord(false);
      } catch (...) {
        ClearGuards();
        throw;
      }
      FlushIfNeeded(*QD);
    } else {
      const std::int64_t oldRecNo = RecordNo;
      const bool oldBof = Bof, oldEof = Eof;
      // The end of the file now, with what other users appended: the new
      // record goes there and its AutoInc follows the last one on disk.
      std::int64_t end = QD->Seek(2, 0);
      QDSize = end;
      FileEmpty = end <= kQDHeaderBytes;
      RecordNo = OffsetToRecNo(end) + 1;
      Bof = false;
      Eof = false;
      try {
        WriteRecord(AutoIncField >= 0 && !(AdvancedMode && KeepAutoIncOnPost));
      } catch (...) {
        RecordNo = oldRecNo;
        Bof = oldBof;
        Eof = oldEof;
        ClearGuards();
        throw;
      }
      if (AutoIncField >= 0) {
        TQXIntField& a = Fields[static_cast<size_t>(AutoIncField)];
        a.Edit = a.Current;
        a.EditEmpty = a.CurrentEmpty;
      }
      FileEmpty = false;
      Appending = false;
      FlushIfNeeded(*QD);
    }
  } catch (...) {
    if (tookLock) UnlockHeader();
    throw;
  }
  Modified = false;
  State = qdsBrowse;
  ClearGuards();
  ResyncOnPost = true;
  if (tookLock) UnlockHeader();
}

void TQXDataArray::Cancel() {
  ResyncOnPost = true;
  if (ReadOnly) {
    State = qdsBrowse;
    return;
  }
  CheckModified("Cancel");
  UnlockHeaderAll();
  Cancelling = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{Cancelling};
  for (TQXIntField& f : Fields) {
    if (f.Blob) {
      f.Blob->EditBlob.clear();
      f.Blob->HasEditBlob = false;
    }
    f.Changed = false;
  }
  if (State == qdsInsert && !StrictAppend) {
    RecordNo = SavedRecordNo;
    if (SavedViewEmpty) {
      ClearBuffers(false, false);
      ResetPosition();
    } else {
      DoGotoRecNo(true, RecordNo);
    }
    Appending = false;
  }
  State = qdsBrowse;
  Modified = false;
}

// ---------------------------------------------------------------------------
// Positioning

void TQXDataArray::DoGotoRecNo(bool force, std::int64_t recNo) {
  if (recNo < 1) return;
  if (IsEmpty() && RecordNo != 0) force = true;
  if (!force && recNo == RecordNo) {
    // Re-reading the current record would drop a pending edit; post it.
    if (State == qdsEdit || State == qdsInsert) Post();
    ReadCurrentRecord();
    return;
  }
  const std::int64_t offset = RecNoToOffset(recNo - 1);
  auto inside = [&] { return offset + RecordSize <= QDSize; };
  if (!Exclusive && !inside() && force) RefreshFileSize();
  if (FileEmpty) return;
  Post();
  if (!inside()) {
    if (!Exclusive && !force) RefreshFileSize();
    if (!inside()) RecordRaise("GotoRecNo", "Record #%s not exists", {std::to_string(recNo)});
  }
  RecordNo = recNo;
  QD->Seek(0, offset);
  State = qdsBrowse;
  DropBlobCaches(false);
  ReadRecord(false);
  Bof = false;
  Eof = false;
}

void TQXDataArray::DoFirst() {
  DoGotoRecNo(true, 1);
  if (!FileEmpty) Bof = true;
}

void TQXDataArray::DoLast() {
  RefreshFileSize();
  std::int64_t count = OffsetToRecNo(QDSize);
  if (count < 1) return;
  DoGotoRecNo(false, count);
  Eof = true;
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
  const std::int64_t offset = RecNoToOffset(recNo - 1);
  if (offset + RecordSize > QDSize && !Exclusive) RefreshFileSize();
  if (offset + RecordSize > QDSize) {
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
  if (!Exclusive && !SyncPosition(false)) return 0;
  if (FileEmpty) {
    ResetPosition();
    return 0;
  }
  Bof = false;
  Eof = false;
  std::int64_t moved = DoMoveBy(distance);
  if (distance > 0)
    Eof = moved != distance;
  else
    Bof = moved != distance;
  return moved;
}

std::int64_t TQXDataArray::DoMoveBy(std::int64_t distance) {
  std::int64_t target;
  if (__builtin_add_overflow(RecordNo, distance, &target)) throw std::overflow_error("Integer overflow");
  std::int64_t count = OffsetToRecNo(QDSize);
  if (target > count) {
    RefreshFileSize();
    count = OffsetToRecNo(QDSize);
  }
  const std::int64_t old = RecordNo;
  if (target > count) target = count;
  if (target < 1) target = 1;
  if (target != RecordNo) DoGotoRecNo(false, target);
  return target - old;
}

void TQXDataArray::DoRefresh() { Refresh(); }

void TQXDataArray::Refresh() {
  CheckActive("Refresh");
  Post();
  if (Device == qdtMemory || Exclusive) return;
  QD->Refresh();
  if (SyncPosition(true)) {
    Bof = false;
    Eof = false;
  }
}

void TQXDataArray::ReadCurrentRecord() {
  if (Exclusive || Device == qdtMemory) {
    for (TQXIntField& f : Fields) f.Changed = false;
    Modified = false;
  } else if (RecordNo > 0) {
    QD->Refresh();
    QD->Seek(0, RecNoToOffset(RecordNo - 1));
    DropBlobCaches(false);
    ReadRecord(false);
  }
  State = qdsBrowse;
  Bof = false;
  Eof = false;
}

void TQXDataArray::RereadCurrentRecord() {
  if (RecordNo < 1) return;
  QD->Seek(0, RecNoToOffset(RecordNo - 1));
  DropBlobCaches(true);
  ReadRecord(true);
}

bool TQXDataArray::SyncPosition(bool reread) {
  if (!Exclusive && FileEmpty) RefreshFileSize();
  if (FileEmpty) {
    ClearBuffers(false, false);
    return false;
  }
  if (!reread) return true;
  if (RecordNo <= 0) RecordNo = 1;
  // A record that vanished (the file was emptied or packed elsewhere) is
  // reported by the reader; the position stays as it was.
  RereadCurrentRecord();
  return true;
}

// ---------------------------------------------------------------------------
// Counts and tests

std::int64_t TQXDataArray::GetRecordNo() {
  CheckActive("GetRecordNo");
  if (FileEmpty || (IsEmpty() && State != qdsInsert)) return 0;
  return RecordNo;
}

std::int64_t TQXDataArray::GetRecordCount() {
  CheckActive("GetRecordCount");
  if (State != qdsBrowse) RaiseError("GetRecordCount", "Table must be in browse mode");
  if (!Exclusive) {
    const bool bof = Bof, eof = Eof;
    const std::int64_t recNo = RecordNo;
    RefreshFileSize();
    if (!FileEmpty) {
      Bof = bof;
      Eof = eof;
      RecordNo = recNo;
    }
  }
  return FileEmpty ? 0 : OffsetToRecNo(QDSize);
}

bool TQXDataArray::GetEmpty() {
  CheckActive("GetEmpty");
  if (!IsEmpty() || Exclusive || Device == qdtMemory || InGetEmpty) return IsEmpty();
  InGetEmpty = true;
  const std::uint8_t state = State;
  try {
    QD->Refresh();
    if (SyncPosition(true)) {
      Bof = true;
      Eof = false;
      UpdateRecordNo();
    }
  } catch (...) {
    State = state;
    InGetEmpty = false;
    throw;
  }
  State = state;
  InGetEmpty = false;
  return IsEmpty();
}

bool TQXDataArray::RecordExists(std::int64_t recNo) {
  if (!Exclusive) {
    const bool bof = Bof, eof = Eof;
    RefreshFileSize();
    Bof = bof;
    Eof = eof;
  }
  if (recNo < 1) return false;
  return RecNoToOffset(recNo - 1) + RecordSize <= QDSize;
}

void TQXDataArray::UpdateRecordNo() {
  if (FileEmpty || RecordNo != 0) return;
  std::int64_t n = OffsetToRecNo(QD->GetPosition());
  if (n > 0) {
    RecordNo = n;
    Bof = false;
    Eof = false;
  }
}

std::string TQXDataArray::GetCursor() {
  if (!Cursor) Cursor = CreateCursor();
  return Cursor->GetCursor();
}

void TQXDataArray::SetCursor(const std::string& data) {
  if (!Cursor) Cursor = CreateCursor();
  Cursor->SetCursor(data);
}

std::uint8_t TQXDataArray::GetRecordMark() const { return RecordBuffer.empty() ? 0 : RecordBuffer[0]; }

std::int64_t TQXDataArray::GetAutoIncValue() const {
  if (AutoIncField < 0) return -1;
  const TQXIntField& a = Fields[static_cast<size_t>(AutoIncField)];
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
