// Posting, deleting and recalling records with every tag's keys, and the
// transactions over the table files and the QI files (data_set.h).
//
// Every change that touches keys runs under the QD header lock with the
// index state flag at 1: the flag goes up before the record is written and
// down when every tag holds the record's key, so a writer that dies or fails
// in between leaves a flag that tells the next user to rebuild the tags.
#include <cstring>

#include "tables/datasets/data_set.h"
#include "tables/storage/storage_messages.h"
#include "foundation/scope_guards.h"

namespace qx {

TQXDataSet::THeaderLock::THeaderLock(TQXDataSet& ds, const char* operation) : ds_(ds) {
  if (!ds_.LockHeader()) ds_.RecordRaise(operation, kMsgHeaderLocked);
}

TQXDataSet::THeaderLock::~THeaderLock() {
  try {
    ds_.UnlockHeader();
  } catch (...) {
    // A closed file has no lock left to give back.
  }
}

// ---------------------------------------------------------------------------
// Transactions

bool TQXDataSet::StartTransaction(bool noWait) {
  static constexpr const char* M = "StartTransaction";
  const bool outermost = !InTransaction();
  const std::int64_t recNo = GetRawRecordNo();
  // The data set finds its record along the tag below: the start itself
  // must not move off a marked record.
  if (Tags.Current) SetLeaveMarkedOnStart(false);
  if (!TQXSafeDataArray::StartTransaction(noWait)) return false;
  if (!outermost || !InTransaction()) return true;
  std::size_t started = 0;
  try {
    for (auto& tag : Tags.Tags) {
      if (!tag->IsOpen()) {
        ++started;
        continue;
      }
      if (!tag->Index->StartTransaction(noWait)) break;
      ++started;
    }
  } catch (...) {
    for (std::size_t i = 0; i < started; ++i) Tags.Tags[i]->Index->RollbackTransaction();
    TQXSafeDataArray::RollbackTransaction();
    throw;
  }
  if (started != Tags.Tags.size()) {
    // Another user's transaction holds a QI file: nothing of this one stays.
    for (std::size_t i = 0; i < started; ++i) Tags.Tags[i]->Index->RollbackTransaction();
    TQXSafeDataArray::RollbackTransaction();
    if (!noWait) RecordRaise(M, kMsgTransactionStarted);
    return false;
  }
  if (!Tags.Current || GetExclusive() || !GetActive()) return true;
  // Another user's committed change may have moved the record under the
  // position: an edit must not go on with it.
  try {
    RefreshIndexPosition(M);
  } catch (...) {
    RollbackTransaction();
    throw;
  }
  if (GetRawRecordNo() == recNo) return true;
  RollbackTransaction();
  if (!noWait) RecordRaise(M, kMsgTransactionsConflict);
  return false;
}

// Each QI file commits through its own journal, and all of them before the
// table files reach their commit point (the QD decision). In between, the
// tags hold keys of records a crash would roll back. So the index state
// flag goes up first, past the QD journal and on the disk, and comes down
// only once the table files have committed: a crash anywhere in between
// leaves it up, and the next open rebuilds the tags from the records,
// whichever way their transaction ended. The header stays locked meanwhile,
// as for a post, so that other users wait rather than take the raised flag
// for one a dead writer left.
void TQXDataSet::CommitTransaction() {
  static constexpr const char* M = "CommitTransaction";
  bool journaledTags = false;
  if (GetTransactionDepth() == 1 && InTransaction())
    for (auto& tag : Tags.Tags) journaledTags = journaledTags || tag->Index->InTransaction();
  if (!journaledTags) {
    TQXSafeDataArray::CommitTransaction();
    return;
  }
  TQXFile& qd = QDFile();
  TQXFile::TLockedRanges header;
  if (!GetExclusive() && !OnMemoryDevice() && !qd.LockUnheld(false, 0, kQDHeaderBytes, header))
    RecordRaise(M, kMsgHeaderLocked);
  TQXScopeExit release([&] {
    for (const auto& [offset, length] : header) qd.TQXBaseFile::Unlock(offset, length);
  });
  WriteHeaderFlag(kQDIndexUpdateFlag, 1, true);
  // A failure from here on leaves the flag up: the tags are rebuilt before
  // the next change.
  for (auto& tag : Tags.Tags) tag->Index->CommitTransaction();
  TQXSafeDataArray::CommitTransaction();
  try {
    WriteHeaderFlag(kQDIndexUpdateFlag, 0);
  } catch (...) {
    // The transaction has committed; a flag left up costs a rebuild only.
    ClearFirstError();
  }
}

void TQXDataSet::PrepareTransaction(std::uint8_t decision) {
  TQXSafeDataArray::PrepareTransaction(decision);
  if (!InTransaction()) return;
  for (auto& tag : Tags.Tags)
    if (tag->IsOpen()) tag->Index->PrepareTransaction(decision);
}

void TQXDataSet::FinalizeTransaction() {
  if (!InTransaction())
    for (auto& tag : Tags.Tags)
      if (tag->IsOpen()) tag->Index->FinalizeTransaction();
  TQXSafeDataArray::FinalizeTransaction();
}

void TQXDataSet::RollbackTransaction() {
  const bool outermost = GetTransactionDepth() == 1 && InTransaction();
  if (outermost)
    for (auto& tag : Tags.Tags) tag->Index->RollbackTransaction();
  TQXSafeDataArray::RollbackTransaction();
  if (outermost && GetActive()) {
    if (Tags.Current && GetRawRecordNo() > 0 && !IsEmpty()) {
      RereadCurrentRecord();
      AlignCurrentTag();
    }
  }
}

// ---------------------------------------------------------------------------
// Posting

void TQXDataSet::RepairStaleIndexState() {
  if (Tags.GetCount() == 0 || GetState() != qdsBrowse || InTransaction() || keysDeferred_) return;
  std::uint8_t value = 0;
  if (TryReadIndexState(value) && value != 0) RepairIndexState();
}

void TQXDataSet::Edit(std::uint8_t lockMode) {
  RepairStaleIndexState();
  TQXSafeDataArray::Edit(lockMode);
}

void TQXDataSet::Append(std::uint8_t lockMode) {
  if (GetState() == qdsEdit || GetState() == qdsInsert) Post();
  RepairStaleIndexState();
  if (!GetStrictAppend() || Tags.GetCount() == 0 || keysDeferred_ || !GetActive()) {
    TQXSafeDataArray::Append(lockMode);
    return;
  }
  // The record is written at once: its keys go in with it, and Post then
  // treats the record as one being edited.
  WaitIndexesInSync("Append");
  THeaderLock lock(*this, "Append");
  const bool flagged = OpenKeyWindow();
  try {
    TQXSafeDataArray::Append(lockMode);
  } catch (...) {
    CloseKeyWindow(flagged);
    throw;
  }
  const std::uint8_t state = GetState();
  SetState(qdsBrowse);
  try {
    for (auto& tag : Tags.Tags) tag->AddRecordKey(GetRecordMark(), GetRawRecordNo());
  } catch (...) {
    // The tags are rebuilt before the next change.
    SetState(state);
    MarkTagsOutOfDate();
    throw;
  }
  SetState(state);
  CloseKeyWindow(flagged);
}

void TQXDataSet::Post() {
  if (InDataSetPost) {
    TQXSafeDataArray::Post();
    return;
  }
  TQXScopedValue<bool> posting(InDataSetPost, true);
  if (!CheckModified("Post")) {
    SetState(qdsBrowse);
    return;
  }
  if (Tags.GetCount() > 0) WaitIndexesInSync("Post");
  if (!GetAutoTransaction()) {
    SetBof(false); SetEof(false);
    DoPost();
  } else {
    // A post that cannot start its transaction writes nothing and keeps the
    // edit for the caller to retry or cancel.
    if (!StartTransaction(false)) RecordRaise("Post", kMsgTransactionStarted);
    SetBof(false); SetEof(false);
    try {
      DoPost();
    } catch (...) {
      RollbackTransaction();
      throw;
    }
    CommitTransaction();
  }
  SetState(qdsBrowse);
  SetForeignCheckPending(true);
}

void TQXDataSet::DoPost() {
  if (!LockHeader()) RecordRaise("Post", kMsgHeaderLocked);
  TQXScopeExit finish([this] {
    SetResyncOnPost(true);
    UnlockHeaderAll();
  });
  const std::uint8_t s = GetState();
  const std::int64_t r = GetRawRecordNo();
  const bool inserting = s == qdsInsert && !GetStrictAppend();
  // Deferred keys are built when the deferral ends.
  const std::size_t count = keysDeferred_ ? 0 : Tags.Tags.size();
  // Tags a unique key kept the record out of: they hold no item of it.
  std::vector<bool> absent(count, false);

  if (!inserting && count > 0) {
    // The stored record's keys, from the record as it is in the file.
    SetState(qdsBrowse);
    if (Shared() && (GetResyncOnPost() || GetLockMode() == 0)) RereadCurrentRecord();
    SetResyncOnPost(false);
    for (std::size_t i = 0; i < count; ++i) {
      TQXBuiltInIndex& tag = *Tags.Tags[i];
      tag.KeyChanged = false;
      for (const TQXIntField& f : GetFields())
        if (f.Changed && tag.UsesField(f.Name)) {
          tag.KeyChanged = true;
          break;
        }
      if (!tag.KeyChanged) continue;
      tag.BuildPartialKey(tag.OldKeyBuffer.data(), tag.LastElement());
      if (tag.Index->FindKey(tag.OldKeyBuffer.data(), r)) continue;
      // A unique tag may have left the record out (its key was held by
      // another record when it was written).
      if (tag.Unique) {
        absent[i] = true;
        continue;
      }
      SetState(s);
      Cancel();
      RecordRaise("Post", kMsgRecordDeleted);
    }
    SetState(s);
  }

  bool keyWork = false;
  for (std::size_t i = 0; i < count; ++i) keyWork = keyWork || inserting || Tags.Tags[i]->KeyChanged;
  bool written = false, flagged = false;
  try {
    flagged = keyWork && OpenKeyWindow();
    const bool refresh = GetForeignCheckPending();
    TQXSafeDataArray::Post();
    SetForeignCheckPending(refresh);
    written = true;
    if (keysDeferred_) {
      SetState(qdsBrowse);
      CollectDeferredKeys();
      return;
    }
    if (!keyWork) return;
    const std::int64_t recNo = GetRawRecordNo();
    // Field reads now give the record as written.
    SetState(qdsBrowse);
    TQXBuiltInIndex* current = Tags.Current;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i)
      if (Tags.Tags[i].get() == current) order.insert(order.begin(), i);
      else order.push_back(i);
    // A unique current tag shows the record that holds the key; the move
    // waits until every tag has the keys of the record just written.
    bool followCurrent = false;
    for (std::size_t i : order) {
      TQXBuiltInIndex& tag = *Tags.Tags[i];
      const bool isCurrent = &tag == current;
      if (inserting) {
        tag.AddRecordKey(GetRecordMark(), recNo);
        followCurrent = followCurrent || (isCurrent && tag.Unique);
        continue;
      }
      if (!tag.KeyChanged) continue;
      tag.BuildPartialKey(tag.KeyBuffer.data(), tag.LastElement());
      const bool differs = std::memcmp(tag.KeyBuffer.data(), tag.OldKeyBuffer.data(), tag.KeyBuffer.size()) != 0;
      if (absent[i]) {
        // The old key stood for another record; the new one may be free.
        if (differs) tag.AddRecordKey(GetRecordMark(), recNo);
      } else if (differs || (isCurrent && !Shared())) {
        if (tag.Unique && differs && tag.KeyHeldByOther(tag.KeyBuffer.data(), recNo)) {
          // Another record holds the new key: this one leaves the tag.
          if (tag.Index->FindKey(tag.OldKeyBuffer.data(), recNo)) tag.Index->DeleteCurrentKey();
        } else {
          if (tag.Unique && differs) tag.Index->FindKey(tag.OldKeyBuffer.data(), recNo);
          tag.Index->ReplaceCurrentKey(tag.KeyBuffer.data());
        }
      }
      if (isCurrent && tag.Unique) {
        tag.Index->FindKey(tag.KeyBuffer.data(), 0);
        followCurrent = true;
      }
      if (!isCurrent) tag.KeyChanged = false;
    }
    CloseKeyWindow(flagged);
    if (followCurrent) FollowIndex();
  } catch (...) {
    SetState(qdsBrowse);
    if (keyWork) {
      try {
        if (written)
          for (auto& tag : Tags.Tags) ResyncTagAfterError(*tag, inserting);
        CloseKeyWindow(flagged);
      } catch (...) {
        // The tags are rebuilt by the next user who can take the table for
        // itself. The first error is the one to report.
        MarkTagsOutOfDate();
      }
    }
    for (auto& tag : Tags.Tags) tag->KeyChanged = false;
    throw;
  }
  SetState(qdsBrowse);
  if (TQXBuiltInIndex* tag = Tags.Current) {
    const bool keyMoved = tag->KeyChanged || inserting;
    tag->KeyChanged = false;
    if (ranged_ && keyMoved) StayInRange();
  }
}

void TQXDataSet::ResyncTagAfterError(TQXBuiltInIndex& tag, bool inserting) {
  const std::int64_t recNo = GetRawRecordNo();
  if (!inserting && !tag.KeyChanged) return;
  tag.BuildPartialKey(tag.KeyBuffer.data(), tag.LastElement());
  if (tag.Index->FindKey(tag.KeyBuffer.data(), recNo)) return;
  if (!inserting && tag.Index->FindKey(tag.OldKeyBuffer.data(), recNo)) {
    if (tag.Unique && tag.KeyHeldByOther(tag.KeyBuffer.data(), recNo)) {
      tag.Index->FindKey(tag.OldKeyBuffer.data(), recNo);
      tag.Index->DeleteCurrentKey();
      return;
    }
    tag.Index->FindKey(tag.OldKeyBuffer.data(), recNo);
    tag.Index->ReplaceCurrentKey(tag.KeyBuffer.data());
    return;
  }
  tag.AddRecordKey(GetRecordMark(), recNo);
}

// ---------------------------------------------------------------------------
// Deleting and recalling

bool TQXDataSet::ReadyToMark(const char* operation) {
  if (GetReadOnly()) RaiseError(operation, kMsgReadOnly);
  if (GetState() != qdsBrowse) RaiseError(operation, kMsgBrowseMode);
  if (!Tags.Current) return true;
  // The record is marked where it stands now, unless another user's
  // change moved it away.
  const std::int64_t r = GetRecordNo();
  if (!CheckAvailability()) RecordRaise(operation, kMsgTransactionStarted);
  if (Shared()) {
    Refresh();
    if (GetRecordNo() != r) return false;
  }
  return true;
}

void TQXDataSet::Delete() {
  static constexpr const char* M = "Delete";
  if (Tags.GetCount() == 0) {
    if (GetReadOnly()) RaiseError(M, kMsgReadOnly);
    TQXSafeDataArray::Delete();
    return;
  }
  const std::int64_t r = GetRecordNo();
  if (!ReadyToMark(M)) return;
  MarkRecord(true, M);
  if (!ranged_ || GetDeletedRecords()) return;
  TQXBuiltInIndex* tag = Tags.Current;
  if (!tag) return;
  if (RangeFirstRecNo == r && RangeLastRecNo == r) {
    ResetPosition();
    First(true);
  } else if (RangeFirstRecNo == r) {
    RangeFirstRecNo = GetRecordNo();
    tag->RangeStartPos = tag->Index->GetPosition();
  } else if (RangeLastRecNo == r) {
    if (tag->Index->Eof()) {
      RangeLastRecNo = GetRecordNo();
      tag->RangeEndPos = tag->Index->GetPosition();
    } else {
      tag->Index->Prior();
      RangeLastRecNo = tag->Index->RecNo();
      tag->RangeEndPos = tag->Index->GetPosition();
      GotoPhysical(RangeLastRecNo);
    }
  }
}

void TQXDataSet::Recall() {
  static constexpr const char* M = "Recall";
  if (Tags.GetCount() == 0) {
    if (GetReadOnly()) RaiseError(M, kMsgReadOnly);
    TQXSafeDataArray::Recall();
    return;
  }
  if (ReadyToMark(M)) MarkRecord(false, M);
}

void TQXDataSet::MarkRecord(bool mark, const char* operation) {
  const char* M = operation && *operation ? operation : "MarkRecord";
  if (!GetActive()) RaiseError(M, kMsgNotActive);
  if (GetState() != qdsBrowse) RaiseError(M, kMsgBrowseMode);
  if (GetFileEmpty() || IsEmpty() || (mark && GetDeleted())) return;
  const std::int64_t r = GetRawRecordNo();
  auto changeUnderFlag = [&] {
    if (Tags.GetCount() == 0) {
      MarkIndexKeys(mark);
      return;
    }
    THeaderLock lock(*this, M);
    const bool flagged = OpenKeyWindow();
    try {
      MarkIndexKeys(mark);
    } catch (...) {
      MarkTagsOutOfDate();
      throw;
    }
    CloseKeyWindow(flagged);
  };
  try {
    if (!GetAutoTransaction()) {
      changeUnderFlag();
    } else {
      if (!StartTransaction(false)) RecordRaise(M, kMsgTransactionStarted);
      try {
        changeUnderFlag();
      } catch (...) {
        RollbackTransaction();
        throw;
      }
      CommitTransaction();
    }
  } catch (...) {
    try {
      if (GetActive() && GetRawRecordNo() != r) GotoRecordNo(r);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  if (Tags.Current && mark) {
    FollowIndex();
    if (GetDeleted() && !GetDeletedRecords()) ResetPosition();
  }
}

void TQXDataSet::MarkIndexKeys(bool mark) {
  const std::int64_t r = GetRawRecordNo();
  // A deferral's collected marks no longer hold: its build reads the records.
  if (keysDeferred_) {
    deferredCount_ = -1;
    deferredItems_.clear();
  }
  auto markItem = [mark](TQXBuiltInIndex& tag) {
    if (mark)
      tag.Index->MarkCurrentKey();
    else
      tag.Index->RecallCurrentKey();
  };
  if (TQXBuiltInIndex* current = Tags.Current) {
    const bool positioned = !Shared() && current->Index->RecNo() == r;
    if (!positioned) {
      current->BuildPartialKey(current->KeyBuffer.data(), current->LastElement());
      if (!current->Index->FindKey(current->KeyBuffer.data(), r))
        RecordRaise("MarkRecord", kMsgRecordDeleted);
    }
    markItem(*current);
    SetBof(current->Index->Bof());
    SetEof(current->Index->Eof());
  }
  for (auto& tag : Tags.Tags) {
    if (tag.get() == Tags.Current) continue;
    tag->BuildPartialKey(tag->KeyBuffer.data(), tag->LastElement());
    if (tag->Index->FindKey(tag->KeyBuffer.data(), r)) markItem(*tag);
  }
  if (!mark)
    TQXSafeDataArray::Recall();
  else if (Tags.Current)
    TQXMarkDataArray::MarkRecord(1, false);
  else
    TQXSafeDataArray::Delete();
}

}  // namespace qx
