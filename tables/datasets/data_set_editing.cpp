// Posting, deleting and recalling records with every tag's keys, and the
// transactions over the table files and the QI files (data_set.h).
//
// Every change that touches keys runs under the QD header lock with the
// index state flag at 1: the flag goes up before the record is written and
// down when every tag holds the record's key, so a writer that dies or fails
// in between leaves a flag that tells the next user to rebuild the tags.
#include <cstring>
#include <vector>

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

// The batch locks the header bytes on the QD file itself, as a commit does:
// the changes inside find the lock held and borrow it (no lock call of
// their own), and none of them can give it back, not even a post's
// release of every header lock it counted.
TQXDataSet::TChangeBatch::TChangeBatch(TQXDataSet& ds, const char* operation) : ds_(ds) {
  if (!ds_.GetActive()) ds_.RaiseError(operation, kMsgNotActive);
  if (ds_.batchDepth_ > 0) {
    ++ds_.batchDepth_;
    return;
  }
  TQXFile& qd = ds_.QDFile();
  TQXFile::TLockedRanges header;
  if (!ds_.GetExclusive() && !ds_.OnMemoryDevice() && !qd.LockUnheld(false, 0, kQDHeaderBytes, header))
    ds_.RecordRaise(operation, kMsgHeaderLocked);
  try {
    // A change a dead user decided is finished before any of these.
    if (!header.empty()) ds_.FinishLeftChange(operation);
    // Other users' changes up to now are seen; none can follow.
    if (ds_.Shared() && ds_.GetState() == qdsBrowse) ds_.Refresh();
    ds_.batchWindows_ = 0;
    ds_.batchKeysFailed_ = false;
    ds_.batchFlagged_ = ds_.tags_.GetCount() > 0 && ds_.OpenKeyWindow();
  } catch (...) {
    for (const auto& [offset, length] : header) qd.TQXBaseFile::Unlock(offset, length);
    throw;
  }
  ds_.batchDepth_ = 1;
  ds_.batchHeader_ = std::move(header);
}

TQXDataSet::TChangeBatch::~TChangeBatch() {
  if (--ds_.batchDepth_ > 0) return;
  const bool lower = ds_.batchFlagged_ && ds_.batchWindows_ == 0 && !ds_.batchKeysFailed_;
  ds_.batchFlagged_ = false;
  try {
    if (lower && ds_.GetActive()) ds_.SetIndexState(0);
  } catch (...) {
    // A flag left up costs a rebuild of the tags only.
    ClearFirstError();
  }
  TQXFile::TLockedRanges header = std::move(ds_.batchHeader_);
  ds_.batchHeader_.clear();
  try {
    if (ds_.GetActive())
      for (const auto& [offset, length] : header) ds_.QDFile().TQXBaseFile::Unlock(offset, length);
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
  if (tags_.GetCurrent()) SetLeaveMarkedOnStart(false);
  if (!TQXSafeDataArray::StartTransaction(noWait)) return false;
  if (!outermost || !InTransaction()) return true;
  std::size_t started = 0;
  try {
    for (auto& tag : tags_) {
      if (!tag->IsOpen()) {
        ++started;
        continue;
      }
      if (!tag->GetIndex().StartTransaction(noWait)) break;
      ++started;
    }
  } catch (...) {
    for (std::size_t i = 0; i < started; ++i) tags_.GetItem(static_cast<int>(i))->GetIndex().RollbackTransaction();
    TQXSafeDataArray::RollbackTransaction();
    throw;
  }
  if (started != tags_.GetCount()) {
    // Another user's transaction holds a QI file: nothing of this one stays.
    for (std::size_t i = 0; i < started; ++i) tags_.GetItem(static_cast<int>(i))->GetIndex().RollbackTransaction();
    TQXSafeDataArray::RollbackTransaction();
    if (!noWait) RecordRaise(M, kMsgTransactionStarted);
    return false;
  }
  if (!tags_.GetCurrent() || GetExclusive() || !GetActive()) return true;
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

// The QI files commit with the table files as one change under one group
// journal (CommitGrouped): a crash leaves the records and the tags both as
// they were or both as the transaction left them.
//
// Where the files cannot be grouped, each QI file commits through its own
// journal, and all of them before the table files reach their commit point
// (the QD decision). In between, the tags hold keys of records a crash
// would roll back. So the index state flag goes up first, past the QD
// journal and on the disk, and comes down only once the table files have
// committed: a crash anywhere in between leaves it up, and the next open
// rebuilds the tags from the records, whichever way their transaction
// ended. The header stays locked meanwhile, as for a post, so that other
// users wait rather than take the raised flag for one a dead writer left.
void TQXDataSet::CommitTransaction() {
  static constexpr const char* M = "CommitTransaction";
  std::vector<TQXTransactionFile*> journaledTags;
  if (GetTransactionDepth() == 1 && InTransaction())
    for (auto& tag : tags_)
      if (TQXTransactionFile* file = tag->GetIndex().JournaledFile()) journaledTags.push_back(file);
  if (journaledTags.empty()) {
    TQXSafeDataArray::CommitTransaction();
    return;
  }
  if (CommitGrouped(journaledTags)) return;
  TQXFile& qd = QDFile();
  TQXFile::TLockedRanges header;
  if (!GetExclusive() && !OnMemoryDevice() && !qd.LockUnheld(false, 0, kQDHeaderBytes, header))
    RecordRaise(M, kMsgHeaderLocked);
  TQXScopeExit release([&] {
    for (const auto& [offset, length] : header) qd.TQXBaseFile::Unlock(offset, length);
  });
  SettleGroupJournal(M);
  WriteHeaderFlag(kQDIndexUpdateFlag, 1, true);
  // A failure from here on leaves the flag up: the tags are rebuilt before
  // the next change.
  for (auto& tag : tags_) tag->GetIndex().CommitTransaction();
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
  for (auto& tag : tags_)
    if (tag->IsOpen()) tag->GetIndex().PrepareTransaction(decision);
}

void TQXDataSet::FinalizeTransaction() {
  if (!InTransaction())
    for (auto& tag : tags_)
      if (tag->IsOpen()) tag->GetIndex().FinalizeTransaction();
  TQXSafeDataArray::FinalizeTransaction();
}

void TQXDataSet::RollbackTransaction() {
  const bool outermost = GetTransactionDepth() == 1 && InTransaction();
  if (outermost)
    for (auto& tag : tags_) tag->GetIndex().RollbackTransaction();
  TQXSafeDataArray::RollbackTransaction();
  if (outermost && GetActive()) {
    if (tags_.GetCurrent() && GetRawRecordNo() > 0 && !IsEmpty()) {
      RereadCurrentRecord();
      AlignCurrentTag();
    }
  }
}

// ---------------------------------------------------------------------------
// Posting

void TQXDataSet::RepairStaleIndexState() {
  if (tags_.GetCount() == 0 || GetState() != qdsBrowse || InTransaction() || keysDeferred_) return;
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
  if (!GetStrictAppend() || tags_.GetCount() == 0 || keysDeferred_ || !GetActive()) {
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
    for (auto& tag : tags_) tag->AddRecordKey(GetRecordMark(), GetRawRecordNo());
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
  if (tags_.GetCount() > 0) WaitIndexesInSync("Post");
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
  const std::size_t count = keysDeferred_ ? 0 : tags_.GetCount();
  // Tags a unique key kept the record out of: they hold no item of it.
  std::vector<bool> absent(count, false);

  if (!inserting && count > 0) {
    // The stored record's keys, from the record as it is in the file.
    SetState(qdsBrowse);
    if (Shared() && (GetResyncOnPost() || GetLockMode() == 0)) RereadCurrentRecord();
    SetResyncOnPost(false);
    for (std::size_t i = 0; i < count; ++i) {
      TQXBuiltInIndex& tag = *tags_.GetItem(static_cast<int>(i));
      tag.SetKeyChanged(false);
      for (const TQXIntField& f : GetFields())
        if (f.Changed && tag.UsesField(f.Name)) {
          tag.SetKeyChanged(true);
          break;
        }
      if (!tag.GetKeyChanged()) continue;
      tag.BuildPartialKey(tag.GetOldKeyBuffer().data(), tag.LastElement());
      if (tag.GetIndex().FindKey(tag.GetOldKeyBuffer().data(), r)) continue;
      // A unique tag may have left the record out (its key was held by
      // another record when it was written).
      if (tag.GetUnique()) {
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
  for (std::size_t i = 0; i < count; ++i) keyWork = keyWork || inserting || tags_.GetItem(static_cast<int>(i))->GetKeyChanged();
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
    TQXBuiltInIndex* current = tags_.GetCurrent();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i)
      if (tags_.GetItem(static_cast<int>(i)) == current) order.insert(order.begin(), i);
      else order.push_back(i);
    // A unique current tag shows the record that holds the key; the move
    // waits until every tag has the keys of the record just written.
    bool followCurrent = false;
    for (std::size_t i : order) {
      TQXBuiltInIndex& tag = *tags_.GetItem(static_cast<int>(i));
      const bool isCurrent = &tag == current;
      if (inserting) {
        tag.AddRecordKey(GetRecordMark(), recNo);
        followCurrent = followCurrent || (isCurrent && tag.GetUnique());
        continue;
      }
      if (!tag.GetKeyChanged()) continue;
      tag.BuildPartialKey(tag.GetKeyBuffer().data(), tag.LastElement());
      const bool differs = std::memcmp(tag.GetKeyBuffer().data(), tag.GetOldKeyBuffer().data(), tag.GetKeyBuffer().size()) != 0;
      if (absent[i]) {
        // The old key stood for another record; the new one may be free.
        if (differs) tag.AddRecordKey(GetRecordMark(), recNo);
      } else if (differs || (isCurrent && !Shared())) {
        if (tag.GetUnique() && differs && tag.KeyHeldByOther(tag.GetKeyBuffer().data(), recNo)) {
          // Another record holds the new key: this one leaves the tag.
          if (tag.GetIndex().FindKey(tag.GetOldKeyBuffer().data(), recNo)) tag.GetIndex().DeleteCurrentKey();
        } else {
          if (tag.GetUnique() && differs) tag.GetIndex().FindKey(tag.GetOldKeyBuffer().data(), recNo);
          tag.GetIndex().ReplaceCurrentKey(tag.GetKeyBuffer().data());
        }
      }
      if (isCurrent && tag.GetUnique()) {
        tag.GetIndex().FindKey(tag.GetKeyBuffer().data(), 0);
        followCurrent = true;
      }
      if (!isCurrent) tag.SetKeyChanged(false);
    }
    CloseKeyWindow(flagged);
    if (followCurrent) FollowIndex();
  } catch (...) {
    SetState(qdsBrowse);
    if (keyWork) {
      try {
        if (written)
          for (auto& tag : tags_) ResyncTagAfterError(*tag, inserting);
        CloseKeyWindow(flagged);
      } catch (...) {
        // The tags are rebuilt by the next user who can take the table for
        // itself. The first error is the one to report.
        MarkTagsOutOfDate();
      }
    }
    for (auto& tag : tags_) tag->SetKeyChanged(false);
    throw;
  }
  SetState(qdsBrowse);
  if (TQXBuiltInIndex* tag = tags_.GetCurrent()) {
    const bool keyMoved = tag->GetKeyChanged() || inserting;
    tag->SetKeyChanged(false);
    if (ranged_ && keyMoved) StayInRange();
  }
}

void TQXDataSet::ResyncTagAfterError(TQXBuiltInIndex& tag, bool inserting) {
  const std::int64_t recNo = GetRawRecordNo();
  if (!inserting && !tag.GetKeyChanged()) return;
  tag.BuildPartialKey(tag.GetKeyBuffer().data(), tag.LastElement());
  if (tag.GetIndex().FindKey(tag.GetKeyBuffer().data(), recNo)) return;
  if (!inserting && tag.GetIndex().FindKey(tag.GetOldKeyBuffer().data(), recNo)) {
    if (tag.GetUnique() && tag.KeyHeldByOther(tag.GetKeyBuffer().data(), recNo)) {
      tag.GetIndex().FindKey(tag.GetOldKeyBuffer().data(), recNo);
      tag.GetIndex().DeleteCurrentKey();
      return;
    }
    tag.GetIndex().FindKey(tag.GetOldKeyBuffer().data(), recNo);
    tag.GetIndex().ReplaceCurrentKey(tag.GetKeyBuffer().data());
    return;
  }
  tag.AddRecordKey(GetRecordMark(), recNo);
}

// ---------------------------------------------------------------------------
// Deleting and recalling

bool TQXDataSet::ReadyToMark(const char* operation) {
  if (GetReadOnly()) RaiseError(operation, kMsgReadOnly);
  if (GetState() != qdsBrowse) RaiseError(operation, kMsgBrowseMode);
  if (!tags_.GetCurrent()) return true;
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
  if (tags_.GetCount() == 0) {
    if (GetReadOnly()) RaiseError(M, kMsgReadOnly);
    TQXSafeDataArray::Delete();
    return;
  }
  const std::int64_t r = GetRecordNo();
  if (!ReadyToMark(M)) return;
  MarkRecord(true, M);
  if (!ranged_ || GetDeletedRecords()) return;
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return;
  if (RangeFirstRecNo == r && RangeLastRecNo == r) {
    ResetPosition();
    First(true);
  } else if (RangeFirstRecNo == r) {
    RangeFirstRecNo = GetRecordNo();
    tag->SetRangeStartPos(tag->GetIndex().GetPosition());
  } else if (RangeLastRecNo == r) {
    if (tag->GetIndex().Eof()) {
      RangeLastRecNo = GetRecordNo();
      tag->SetRangeEndPos(tag->GetIndex().GetPosition());
    } else {
      tag->GetIndex().Prior();
      RangeLastRecNo = tag->GetIndex().RecNo();
      tag->SetRangeEndPos(tag->GetIndex().GetPosition());
      GotoPhysical(RangeLastRecNo);
    }
  }
}

void TQXDataSet::Recall() {
  static constexpr const char* M = "Recall";
  if (tags_.GetCount() == 0) {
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
    if (tags_.GetCount() == 0) {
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
  if (tags_.GetCurrent() && mark) {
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
      tag.GetIndex().MarkCurrentKey();
    else
      tag.GetIndex().RecallCurrentKey();
  };
  if (TQXBuiltInIndex* current = tags_.GetCurrent()) {
    const bool positioned = !Shared() && current->GetIndex().RecNo() == r;
    if (!positioned) {
      current->BuildPartialKey(current->GetKeyBuffer().data(), current->LastElement());
      if (!current->GetIndex().FindKey(current->GetKeyBuffer().data(), r))
        RecordRaise("MarkRecord", kMsgRecordDeleted);
    }
    markItem(*current);
    SetBof(current->GetIndex().Bof());
    SetEof(current->GetIndex().Eof());
  }
  for (auto& tag : tags_) {
    if (tag.get() == tags_.GetCurrent()) continue;
    tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
    if (tag->GetIndex().FindKey(tag->GetKeyBuffer().data(), r)) markItem(*tag);
  }
  if (!mark)
    TQXSafeDataArray::Recall();
  else if (tags_.GetCurrent())
    TQXMarkDataArray::MarkRecord(1, false);
  else
    TQXSafeDataArray::Delete();
}

}  // namespace qx
