// Transactions over the QD and QE files of one table (safe_data_array.h).
#include "tables/storage/safe_data_array.h"

#include <chrono>
#include <exception>
#include <thread>

#include "foundation/base_file.h"
#include "foundation/byte_order.h"
#include "foundation/group_journal.h"
#include "foundation/retry.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "foundation/scope_guards.h"
#include "tables/storage/storage_messages.h"

namespace qx {

TQXSafeDataArray::TQXSafeDataArray() {
  qd_->OnStartTransaction = [this] {
    // A flag that cannot be written refuses the start, which drops its
    // journal: nothing happened, and the table stays open for the caller.
    TQXScopedValue<bool> quiet(foreignCheckPending_, false);
    TQXScopedValue<bool> hint(transactionFlagWrite_, true);
    if (!TryWriteHeaderFlag(kQDTransactionFlag, 1)) RecordRaise("StartTransaction", kMsgUncertain);
  };
  qd_->OnEndTransaction = [this] {
    // A commit whose write-back failed leaves its flag up for the user
    // that finishes it (CommitGrouped).
    if (keepTransactionFlag_) return;
    // Our own flag must not make our own write of it wait.
    foreignCheckPending_ = false;
    LowerTransactionFlag();
    foreignCheckPending_ = true;
  };
  qd_->OnCheckTransaction = [this](bool& active) {
    // Nobody else can run a transaction on a table opened exclusively.
    if (!foreignCheckPending_ || exclusive_) return;
    active = ForeignTransactionRuns();
    if (!active) foreignCheckPending_ = false;
  };
}

TQXSafeDataArray::~TQXSafeDataArray() {
  try {
    SetActive(false);
  } catch (...) {
    // A destructor cannot report; the files close in the base in any case.
    ClearFirstError();
  }
  // The handlers name this object, which is about to go.
  qd_->OnStartTransaction = nullptr;
  qd_->OnEndTransaction = nullptr;
  qd_->OnCheckTransaction = nullptr;
}

void TQXSafeDataArray::SetTransactionFlag(std::uint8_t value) {
  TQXScopedValue<bool> quiet(foreignCheckPending_, false);
  TQXScopedValue<bool> hint(transactionFlagWrite_, true);
  WriteHeaderFlag(0, value);
}

// The flag is a hint that other users confirm with the journal
// (ForeignTransactionRuns), so a transaction that has ended never fails
// because another user's post or start holds the header past the wait:
// the flag stays up until the next end or open lowers it. Another user
// may have started since and raised it again (a start raises it under
// the header lock): their live journal keeps it up.
void TQXSafeDataArray::LowerTransactionFlag() {
  TQXScopedValue<bool> hint(transactionFlagWrite_, true);
  if (ReadHeaderFlag(kQDTransactionFlag) == 0 || !LockHeader(true)) return;
  TQXScopeExit unlock([this] { UnlockHeader(); });
  if (!exclusive_ && WriterLockHeldByOther()) return;
  SetTransactionFlag(0);
}

TQXSafeDataArray::THeaderBytesLock::THeaderBytesLock(TQXSafeDataArray& table, const char* method) : table_(table) {
  if (table_.IsHeaderLocked() || table_.OwnLockOf(0, kQDHeaderBytes) != TOwnLock::kNone) return;
  if (!table_.qd_->TQXBaseFile::Lock(true, 0, kQDHeaderBytes)) table_.RecordRaise(method, kMsgHeaderLocked);
  took_ = true;
}

TQXSafeDataArray::THeaderBytesLock::~THeaderBytesLock() {
  if (took_ && table_.qd_->GetActive()) table_.qd_->TQXBaseFile::Unlock(0, kQDHeaderBytes);
}

bool TQXSafeDataArray::WriterLockHeldByOther() const {
  if (exclusive_ || device_ == qdtMemory || !qd_->GetActive()) return false;
  return platform::RangeLockedByOther(qd_->Handle(), kQDWriterLockOffset, 1);
}

bool TQXSafeDataArray::TakeWriterLock() {
  if (writerLocked_ || exclusive_ || device_ == qdtMemory) return true;
  if (!platform::LockFileHandle(qd_->Handle(), kQDWriterLockOffset, 1)) return false;
  writerLocked_ = true;
  return true;
}

void TQXSafeDataArray::ReleaseWriterLock() {
  if (!writerLocked_) return;
  writerLocked_ = false;
  if (qd_->GetActive()) platform::UnlockFileHandle(qd_->Handle(), kQDWriterLockOffset, 1);
}

void TQXSafeDataArray::MapHeader() {
  UnmapHeader();
  if (exclusive_ || device_ == qdtMemory || !qd_->GetActive()) return;
  qdHead_ = platform::MapFileHead(qd_->Handle(), kQDHeaderBytes);
  if (qdHead_) qdHeadHandle_ = qd_->Handle();
}

void TQXSafeDataArray::UnmapHeader() {
  platform::UnmapFileHead(qdHead_, kQDHeaderBytes);
  qdHead_ = nullptr;
  qdHeadHandle_ = platform::kInvalidFileHandle;
}

std::uint8_t TQXSafeDataArray::PeekTransactionFlag() {
  if (qdHead_ && qdHeadHandle_ == qd_->Handle())
    return __atomic_load_n(qdHead_ + qd_offset::TransactionFlag, __ATOMIC_ACQUIRE);
  return ReadHeaderFlag(kQDTransactionFlag);
}

std::uint64_t TQXSafeDataArray::PeekCommitStamp() {
  if (qdHead_ && qdHeadHandle_ == qd_->Handle()) {
    // A load torn by a write at that moment compares unequal, which costs
    // one more read only.
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < 8; ++i)
      bytes[i] = __atomic_load_n(qdHead_ + qd_offset::CommitStamp + i, __ATOMIC_ACQUIRE);
    return LoadLE<std::uint64_t>(bytes);
  }
  return ReadCommitStamp();
}

bool TQXSafeDataArray::BlobsMatchRecord() {
  if (exclusive_ || device_ == qdtMemory || qd_->InTransaction()) return true;
  // A writer that died part-way through its write-back leaves records and
  // chains of two times: a commit of the QD and QE files alone writes the
  // QE file first, before the QD header's stamp (chains new under records
  // and a stamp that has not moved); a grouped one the QD file first
  // (records new over old chains). What it left is finished first, which
  // moves the stamp (a read-only user waits for a writer to finish it).
  // The finishing clears the buffers: the record is read again.
  const std::uint64_t finished = leftChangesFinished_;
  FinishLeftChangeBeforeRead("LoadBlob");
  return leftChangesFinished_ == finished && PeekCommitStamp() == recordStamp_;
}

std::vector<TQXTransactionFile*> TQXSafeDataArray::TableFiles() {
  std::vector<TQXTransactionFile*> files;
  if (qe_->GetActive()) files.push_back(qe_.get());
  files.push_back(qd_.get());
  return files;
}

bool TQXSafeDataArray::WithFinishLocks(const char* method, const std::function<void()>& fn) {
  if (exclusive_ || device_ == qdtMemory || writerLocked_) {
    fn();
    return true;
  }
  if (WriterLockHeldByOther()) return false;
  std::vector<std::pair<TQXBaseFile*, TQXBaseFile::TLockedRanges>> taken;
  TQXScopeExit release([&] {
    ReleaseWriterLock();
    for (auto& [file, ranges] : taken)
      if (file->GetActive())
        for (const auto& [offset, length] : ranges) file->TQXBaseFile::Unlock(offset, length);
    finishFiles_.clear();
  });
  std::vector<TQXBaseFile*> files;
  for (TQXTransactionFile* f : TableFiles()) files.push_back(f);
  // A decided journal may name files this object has not open (the tags'
  // at the open): they are opened and locked here, and written through
  // these very objects.
  for (const std::string& name : TQXGroupJournal::NamedFiles(TQXGroupJournal::NameFor(qd_->GetFullFileName()),
                                                             GroupOwner())) {
    if (OpenTableFile(name) || !platform::FileExistsName(name)) continue;
    auto file = std::make_unique<TQXBaseFile>();
    if (file->TryOpenFile(name, kOpenReadWriteShared) != TFileOpenResult::kOpened) continue;
    files.push_back(file.get());
    finishFiles_.push_back(std::move(file));
  }
  for (TQXBaseFile* f : files) {
    TQXBaseFile::TLockedRanges ranges;
    if (f->GetActive() && !f->IsMemory() && !f->LockUnheld(true, 0, kTableFileLockLength, ranges))
      RecordRaise(method, kMsgHeaderLocked);
    taken.emplace_back(f, std::move(ranges));
  }
  // Nobody takes the writer lock without the header lock, which the caller
  // holds.
  if (!TakeWriterLock()) {
    if (WriterLockHeldByOther()) return false;
    RecordRaise(method, kMsgHeaderLocked);
  }
  fn();
  return true;
}

void TQXSafeDataArray::Note(const char* text) { recoveryNote_ = text; }

std::int64_t TQXSafeDataArray::GroupedFileHeaderSize(const std::string& bareName) {
  // The journal spells them as the commit's file objects did.
  if (bareName == ExtractFileName(qd_->GetFullFileName())) return static_cast<std::int64_t>(kQDHeaderSize);
  if (bareName == ExtractFileName(qe_->GetFullFileName())) return static_cast<std::int64_t>(kQEHeaderSize);
  return -1;
}

TQXGroupOwner TQXSafeDataArray::GroupOwner() {
  TQXGroupOwner owner;
  owner.HeaderSize = [this](const std::string& bare) { return GroupedFileHeaderSize(bare); };
  owner.Stamp = [this] { return ReadCommitStamp(); };
  // The QD header the journal wrote says decided: once the journal is
  // done, that would read as a commit torn (RecoverJournals). It says
  // "runs" on the disk before; the flag is lowered as after any commit.
  owner.Written = [this] {
    TQXScopedValue<bool> quiet(foreignCheckPending_, false);
    TQXScopedValue<bool> hint(transactionFlagWrite_, true);
    if (ReadHeaderFlag(kQDTransactionFlag) == kQDCommitDecided &&
        !TryWriteHeaderFlag(kQDTransactionFlag, kQDTransactionRuns, true))
      RaiseError("OpenTable", kMsgUncertain);
  };
  return owner;
}

void TQXSafeDataArray::ReportMaybeTorn() {
  // Records may be new and tags old: the tags are rebuilt. The index flag
  // is on the disk before the transaction flag that led here is lowered.
  Note(kMsgMaybeDamaged);
  WriteHeaderFlag(kQDIndexUpdateFlag, 1, true);
}

std::string TQXSafeDataArray::GetFileName() const { return AddTrailingBackslash(qs_->GetFullPath()) + qs_->Name(); }

// ---------------------------------------------------------------------------
// Transactions

bool TQXSafeDataArray::InTransaction() const { return qd_->InTransaction(); }

bool TQXSafeDataArray::StartTransaction(bool silent) {
  ++transactionDepth_;
  if (transactionDepth_ != 1 || qd_->InTransaction()) {
    leaveMarkedOnStart_ = true;
    return true;
  }
  // On a shared table the start holds the QD header lock while it takes
  // the files' sizes and raises its flag: a writer outside the transaction
  // that holds the lock has either finished (the sizes include what it
  // wrote) or sees the flag and waits (LockHeaderForWrite).
  // A header lock counted on the user's own table lock is no lock of its
  // own, and is not given back on the file either.
  const bool lockedBefore = IsHeaderLocked() || OwnLockOf(0, kQDHeaderBytes) != TOwnLock::kNone;
  bool locked = false;
  bool writerBusy = false;
  if (!exclusive_) {
    try {
      // Another user's running transaction is waited for (or refused) as a
      // start waits, before the lock.
      // Users waiting for this table's files go first; then this user
      // says it waits until it holds the writer lock, so that a writer
      // that ends its transaction meanwhile lets it have the next one.
      YieldToWaitingUsers({qd_.get()}, platform::TWaitKind::kTurn);
      platform::AnnounceWaiting(qd_->Handle(), true, platform::TWaitKind::kTurn);
      TQXScopeExit announced([this] {
        if (qd_->GetActive()) platform::AnnounceWaiting(qd_->Handle(), false, platform::TWaitKind::kTurn);
      });
      const std::string& prompt = TQXTransactionFile::ActivatePrompt();
      // The writer lock is taken under the header lock, whose taking
      // finished what a dead user left (HeaderLockTaken); a live user that
      // took it first (between the check and the lock) is waited for as
      // any running transaction is.
      for (int round = 0;; ++round) {
        const bool free = silent ? qd_->CheckAvailabilitySilent(prompt) : qd_->CheckAvailability(prompt);
        // Only the transaction flag is written under this lock.
        TQXScopedValue<bool> hint(transactionFlagWrite_, true);
        locked = free && LockHeader(silent);
        if (!free) writerBusy = true;
        if (!locked || TakeWriterLock()) break;
        UnlockHeader();
        locked = false;
        // The next check waits for that user's transaction to end.
        foreignCheckPending_ = true;
        if (round >= TransactionCheckTries) {
          writerBusy = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(TransactionCheckDelay / 8 + 1));
      }
    } catch (...) {
      if (transactionDepth_ > 0) --transactionDepth_;
      throw;
    }
    if (!locked) {
      --transactionDepth_;
      if (silent) return false;
      RecordRaise("StartTransaction", writerBusy ? kMsgTransactionStarted : kMsgHeaderLocked);
    }
  }
  // The writer lock stays for the transaction's life; a start that does not
  // get that far gives it back.
  TQXScopeExit releaseWriter([&] {
    if (!qd_->InTransaction()) ReleaseWriterLock();
  });
  // Inside the transaction the file's Unlock leaves real locks alone; the
  // one taken here before it began is given back on the file itself.
  TQXScopeExit releaseHeader([&] {
    if (!locked) return;
    const bool started = qd_->InTransaction();
    UnlockHeader();
    if (started && !lockedBefore) qd_->TQXBaseFile::Unlock(0, kQDHeaderBytes);
  });
  bool started = false;
  try {
    // A record the file no longer holds is no place to start from (another
    // user's commit cut the file while this user stood past its new end):
    // the position moves to the nearest record, as a move onto it would,
    // and the transaction starts there.
    if (!exclusive_ && state_ == qdsBrowse && recordNo_ > 0 && !RecordExists(recordNo_))
      TQXDataArray::GotoNearestRecNo(true, recordNo_);
    transactionRecNo_ = GetRecordNo();
    editBeforeStart_ = state_ == qdsEdit || state_ == qdsInsert;
    started = qd_->StartTransaction(silent);
  } catch (...) {
    // A failure that closed the table has set the depth to 0 already.
    if (transactionDepth_ > 0) --transactionDepth_;
    leaveMarkedOnStart_ = true;
    throw;
  }
  if (!started) {
    --transactionDepth_;
    leaveMarkedOnStart_ = true;
    return false;
  }
  if (qe_->GetActive()) {
    try {
      qe_->StartTransaction(silent);
    } catch (...) {
      // Without its QE half the transaction is not one: undo the QD half.
      leaveMarkedOnStart_ = true;
      RollBackStart();
      throw;
    }
  }
  releaseHeader.Dismiss();
  if (locked) {
    UnlockHeader();
    if (!lockedBefore) qd_->TQXBaseFile::Unlock(0, kQDHeaderBytes);
  }
  if (exclusive_) {
    leaveMarkedOnStart_ = true;
    return true;
  }
  try {
    RereadCurrentRecord();
    if (leaveMarkedOnStart_) LeaveMarkedRecord();
  } catch (...) {
    // A start that raises leaves no transaction behind: later starts would
    // only nest inside it, and its close would roll them all back.
    leaveMarkedOnStart_ = true;
    RollBackStart();
    throw;
  }
  leaveMarkedOnStart_ = true;
  if (GetRecordNo() == transactionRecNo_) return true;
  RollbackTransaction();
  if (!silent) RecordRaise("StartTransaction", kMsgTransactionsConflict);
  return false;
}

// Ends the file transactions of a start that cannot complete, whatever the
// depth says, keeping the error on its way.
void TQXSafeDataArray::RollBackStart() {
  transactionDepth_ = 1;
  try {
    RollbackTransaction();
  } catch (...) {
    ClearFirstError();
  }
  transactionDepth_ = 0;
  transactionRecNo_ = 0;
}

void TQXSafeDataArray::CommitTransaction() {
  // These decisions are no group journal's: a group journal that could
  // still be written over them must be done on the disk first.
  if (transactionDepth_ == 1 && qd_->InTransaction()) SettleGroupJournal("CommitTransaction");
  if (transactionDepth_ > 0) --transactionDepth_;
  if (transactionDepth_ == 0 && !qd_->InTransaction()) ReleaseWriterLock();
  if (transactionDepth_ != 0 || !qd_->InTransaction()) return;
  const bool qe = qe_->GetActive() && qe_->InTransaction();
  // Both files' write-back locks are taken and both decisions are on the
  // disk before either file is written back; the QD decision, written
  // last, is the commit point. A refusal before it leaves the transaction
  // running and nothing written.
  YieldToWaitingUsers({qe_.get(), qd_.get()});
  try {
    if (qe) qe_->LockForCommit();
    qd_->LockForCommit();
    // The stamp moves with the commit's own bytes (decided with them).
    if (device_ != qdtMemory && (qd_->TransactionChanged() || (qe && qe_->TransactionChanged())))
      StampTransactionHeader(kQDTransactionRuns);
    if (qe) qe_->PrepareTransaction(kDecideCommit);
    qd_->PrepareTransaction(kDecideCommit);
  } catch (...) {
    qd_->UnlockForCommit();
    qe_->UnlockForCommit();
    ++transactionDepth_;
    throw;
  }
  // Past the commit point neither file may go back: a write-back that fails
  // leaves its journal for the next open, and the other file is still
  // written back. Taking the QD decision back after the QE file was written
  // would leave records pointing at blob blocks the QE file gave away. The
  // change is made: the commit reports success, and the table's note says
  // what the next open finishes.
  // Readers are let in once both files are written back: a record read
  // before the commit must not meet the new blob chains.
  // A write-back that fails leaves the files torn while this user lives:
  // the transaction flag stays up (the QD file's end would lower it), and
  // the writer lock goes before the files' locks, so that every other user
  // meets the change as a dead writer's and finishes it before it reads.
  bool left = false;
  if (qe) {
    try {
      qe_->CompleteCommit(true);
    } catch (...) {
      left = true;
    }
  }
  try {
    TQXScopedValue<bool> keepFlag(keepTransactionFlag_, left);
    qd_->CompleteCommit(true);
  } catch (...) {
    left = true;
  }
  if (left) ReleaseWriterLock();
  qe_->UnlockForCommit();
  qd_->UnlockForCommit();
  ReleaseWriterLock();
  transactionRecNo_ = 0;
  if (left) {
    ClearFirstError();
    Note(kMsgCommitLeftForOpen);
  }
}

bool TQXSafeDataArray::CommitGrouped(const std::vector<TQXTransactionFile*>& more) {
  if (transactionDepth_ != 1 || device_ == qdtMemory || !qd_->InTransaction()) return false;
  std::vector<TQXTransactionFile*> files;
  if (qe_->GetActive() && qe_->InTransaction()) files.push_back(qe_.get());
  files.push_back(qd_.get());
  files.insert(files.end(), more.begin(), more.end());
  const std::string folder = TQXGroupJournal::FolderOf(qd_->GetFullFileName());
  for (TQXTransactionFile* f : files)
    if (!f->GroupCommitAllowed() || TQXGroupJournal::FolderOf(f->GetFullFileName()) != folder) return false;
  const std::string groupName = TQXGroupJournal::NameFor(qd_->GetFullFileName());
  // A transaction that wrote nothing (every change of it refused) has
  // nothing to decide: its journals go without a decision or a flush (one
  // that came back after a crash would be rolled back, which changes
  // nothing either).
  bool changed = false;
  for (TQXTransactionFile* f : files) changed = changed || f->TransactionChanged();
  if (!changed) {
    transactionDepth_ = 0;
    transactionRecNo_ = 0;
    TQXScopeExit releaseWriter([this] { ReleaseWriterLock(); });
    std::exception_ptr failure;
    for (TQXTransactionFile* f : files) {
      try {
        f->DropGroupedJournal();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      try {
        f->EndGroupedCommit();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    return true;
  }
  TQXGroupJournal group(groupName);
  // The order of the write-back, the journal's too (an open that finishes
  // it writes the files in that order): the QD file first, whose flush
  // takes the decided flag to the disk (below).
  std::vector<TQXTransactionFile*> writeBack{qd_.get()};
  for (TQXTransactionFile* f : files)
    if (f != qd_.get()) writeBack.push_back(f);
  // Every file's write-back lock is taken and the group's decision is on
  // the disk before any file is written. A refusal before it leaves the
  // transaction running and nothing written. Users waiting for the files
  // go first.
  YieldToWaitingUsers(std::vector<TQXBaseFile*>(files.begin(), files.end()));
  try {
    for (TQXTransactionFile* f : files) f->LockForCommit();
    // The QD header's next stamp and the decided flag go with the QD
    // file's bytes (its header comes first in its write-back); the journal
    // carries the stamp, which ties it to this time of the files.
    group.SetStamp(StampTransactionHeader(kQDCommitDecided));
    for (TQXTransactionFile* f : writeBack) f->DescribeCommit(group);
    // The name is taken only by a group journal the open could not finish.
    if (!group.Decide()) RaiseError("CommitTransaction", kMsgUncertain);
  } catch (...) {
    for (TQXTransactionFile* f : files) f->UnlockForCommit();
    throw;
  }
  // The decided flag is in the QD file before any file is written back:
  // should the journal be damaged later, the flag still says that the
  // files may be torn (RecoverJournals). It is not flushed on its own (a
  // commit's flushes are its cost): a process that dies anywhere leaves it
  // as written, and the QD file is written back first, so that its flush,
  // the first of the write-back, takes the flag to the disk with the
  // file's own bytes before any other file is touched. A power failure
  // before that flush loses the flag with every byte the write-back wrote
  // (none of them was flushed); after it, the flag is there whatever
  // becomes of the journal. Under the write-back lock, which covers the
  // header, no other user reads it meanwhile. A flag that cannot be
  // written costs only that report.
  try {
    TQXScopedValue<bool> quiet(foreignCheckPending_, false);
    TQXScopedValue<bool> hint(transactionFlagWrite_, true);
    if (!TryWriteHeaderFlag(kQDTransactionFlag, kQDCommitDecided)) ClearFirstError();
  } catch (...) {
    ClearFirstError();
  }
  transactionDepth_ = 0;
  transactionRecNo_ = 0;
  // Past the decision no file goes back, and the change is made: the commit
  // reports success whatever fails from here on (a caller that took a
  // failure for a change not made would make it again). A step that fails
  // leaves the group journal and the files' own for the next open, which
  // writes the files again; until then the files refuse changes (a journal
  // applied again would write over them). The table's note says so.
  bool left = false;
  auto leaveForNextOpen = [&] {
    left = true;
    ClearFirstError();
    group.Keep();
    for (TQXTransactionFile* f : files)
      if (f->InTransaction()) f->KeepForNextOpen();
  };
  // Every file stays locked until all are written back: a reader that read
  // one before the commit must not meet another as the commit left it.
  for (TQXTransactionFile* f : writeBack) {
    try {
      f->WriteBackUnderGroup(true);
    } catch (...) {
      left = true;
    }
  }
  // A write-back that failed leaves the files torn while this user lives:
  // they stay locked, the decided flag stays up and the journal decided,
  // and the writer lock goes before the files' locks, so that every other
  // user meets the change as a dead writer's and finishes it (or, reading
  // only, waits for a writer to) before it reads a byte.
  const bool torn = left;
  // Every file is whole again: the flag goes back from decided to runs
  // while the write-back lock still covers the header. The end lowers it
  // under the header lock, which another user may hold past its wait; a
  // decided flag left up then, beside a done journal, would read to every
  // user as a commit torn, and the tags would be rebuilt under live
  // writers. A flag that cannot be written here stays decided, as a
  // failed write-back leaves it.
  if (!left) {
    try {
      TQXScopedValue<bool> quiet(foreignCheckPending_, false);
      TQXScopedValue<bool> hint(transactionFlagWrite_, true);
      if (!TryWriteHeaderFlag(kQDTransactionFlag, kQDTransactionRuns)) ClearFirstError();
    } catch (...) {
      ClearFirstError();
    }
  }
  if (!torn)
    for (TQXTransactionFile* f : files) f->UnlockForCommit();
  // A file's own journal that would cut the file back at a rollback (it
  // wrote in place and recorded its start size: only a transaction past
  // the gather limit does) must never outlive the group's decision once it
  // is done: those go first, behind a folder flush. The others are harmless
  // alone (a rollback of them touches no file), and go without one.
  if (!left) {
    try {
      bool cutting = false;
      for (TQXTransactionFile* f : files)
        if (f->JournalCutsBack()) {
          cutting = true;
          f->DropGroupedJournal();
        }
      if (cutting && !platform::FlushDirectoryOf(groupName)) left = true;
    } catch (...) {
      left = true;
    }
  }
  if (left) {
    leaveForNextOpen();
  } else {
    bool dropped = true;
    for (TQXTransactionFile* f : files) {
      try {
        f->DropGroupedJournal();
      } catch (...) {
        ClearFirstError();
        dropped = false;
      }
    }
    if (!dropped) {
      left = true;
      for (TQXTransactionFile* f : files) f->KeepForNextOpen();
    }
  }
  // The end lowers the transaction flag, a write into the QD header: it
  // comes before the done mark, after which nothing writes into the files.
  // Meanwhile the group journal, held and decided, keeps another user's
  // header lock waiting (FinishLeftChange); this user's own must not wait
  // for it.
  TQXScopedValue<bool> ownJournal(finishingLeft_, true);
  TQXScopedValue<bool> keepFlag(keepTransactionFlag_, torn);
  for (TQXTransactionFile* f : files) {
    try {
      f->EndGroupedCommit();
    } catch (...) {
      // The flag the end lowers stays up: the next start or open lowers it.
      ClearFirstError();
    }
  }
  if (!left) {
    // The done mark reaches the disk before this user's next write outside
    // a group commit (SettleGroupJournal), or another user's.
    if (group.Finish()) {
      groupDoneOwed_ = true;
    } else {
      left = true;
      for (TQXTransactionFile* f : files) f->KeepForNextOpen();
    }
  }
  group.Keep();
  // The transaction ends here for other users: its done mark is written
  // (or its files are left to them, locked until the writer lock is gone).
  ReleaseWriterLock();
  if (torn)
    for (TQXTransactionFile* f : files) f->UnlockForCommit();
  if (left) Note(kMsgCommitLeftForOpen);
  return true;
}

void TQXSafeDataArray::RollbackTransaction() {
  if (transactionDepth_ > 0) --transactionDepth_;
  if (transactionDepth_ == 0 && !qd_->InTransaction()) ReleaseWriterLock();
  if (transactionDepth_ != 0 || !qd_->InTransaction()) return;
  TQXScopeExit releaseWriter([this] { ReleaseWriterLock(); });
  // Both files leave the transaction whatever one of them raises, and the
  // position is mended in any case: records appended inside it are gone.
  std::exception_ptr failure;
  try {
    if (qe_->GetActive() && qe_->InTransaction()) qe_->RollbackTransaction();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    qd_->RollbackTransaction();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  const std::int64_t rec = transactionRecNo_;
  transactionRecNo_ = 0;
  try {
    if (GetActive()) ReturnAfterRollback(rec);
  } catch (...) {
    if (!failure) throw;
    ClearFirstError();
  }
  if (failure) std::rethrow_exception(failure);
}

void TQXSafeDataArray::ReturnAfterRollback(std::int64_t rec) {
  RefreshFileSize();
  // A pending edit is never posted on the way back, outside any
  // transaction. One begun inside the transaction ends with it (its record
  // may be gone); one the transaction was started around stays for the
  // caller to post again or cancel, on its record.
  if (state_ == qdsEdit || state_ == qdsInsert) {
    if (editBeforeStart_) return;
    AbandonEdit();
  }
  try {
    if (rec > 0 && RecordExists(rec)) {
      DoGotoRecNo(true, rec);
    } else if (recordNo_ > 0 && !RecordExists(recordNo_)) {
      // The current record was appended inside the transaction.
      TQXDataArray::GotoNearestRecNo(true, recordNo_);
    }
  } catch (...) {
    // The way back reads (a record's mark, the record) and another user's
    // lock may refuse the read. The records appended inside the transaction
    // are gone all the same: the position leaves them for the start record,
    // or the last one, as a refused move leaves it on its target, so that
    // no later step reads past the file's end.
    if (recordNo_ > 0 && !RecordInFile(recordNo_)) {
      recordNo_ = RecordInFile(rec) ? rec : OffsetToRecNo(qdSize_);
      if (recordNo_ < 1) ResetPosition();
    }
    throw;
  }
}

void TQXSafeDataArray::PrepareTransaction(std::uint8_t decision) {
  if (!qd_->InTransaction()) return;
  qd_->PrepareTransaction(decision);
  if (qe_->GetActive() && qe_->InTransaction()) qe_->PrepareTransaction(decision);
}

void TQXSafeDataArray::FinalizeTransaction() {
  if (qd_->InTransaction()) return;
  if (qe_->GetActive()) qe_->FinalizeTransaction();
  qd_->FinalizeTransaction();
}

bool TQXSafeDataArray::CheckAvailability() {
  if (qd_->InTransaction()) return true;
  return qd_->CheckStartAvailability();
}

void TQXSafeDataArray::HeaderLockTaken(const char* method) {
  FinishLeftChange(method);
  // A write outside a transaction follows the lock (a transaction's writes
  // go into its journals; its commit settles or writes over the journal).
  // The transaction flag is a hint that journals confirm: a group journal
  // written again over it does no harm, and a transaction's start or end
  // waits for no disk for it.
  if (groupDoneOwed_ && !transactionFlagWrite_ && !qd_->InTransaction()) SettleGroupJournal(method);
}

std::uint64_t TQXSafeDataArray::SharedReadEpoch() {
  // Only a view tells the flag and the stamp without a system call; a user
  // in a transaction reads its own journal's view of the files.
  if (exclusive_ || device_ == qdtMemory || !qdHead_ || qdHeadHandle_ != qd_->Handle() || opening_ ||
      finishingLeft_ || qd_->InTransaction())
    return 0;
  if (__atomic_load_n(qdHead_ + qd_offset::TransactionFlag, __ATOMIC_ACQUIRE) != kQDNoTransaction) return 0;
  // The stamp never goes back, so no later epoch equals an earlier one.
  return PeekCommitStamp() + 1;
}

void TQXSafeDataArray::ReadRecord(bool keepEdit) {
  if (!leftChangeChecked_) FinishLeftChangeBeforeRead("ReadRecord");
  // Taken before the record: a commit that comes after it moves the stamp
  // (BlobsMatchRecord).
  const bool shared = !exclusive_ && device_ != qdtMemory;
  if (shared) recordStamp_ = PeekCommitStamp();
  const std::uint64_t waits = qd_->WaitedReads();
  const std::int64_t at = qd_->Seek(1, 0);
  // What was kept stands for the read while the stamp holds; a read ahead
  // it makes instead waits for a lock as this one would.
  if (!shared || !ReadKeptRecord(keepEdit)) TQXDataArray::ReadRecord(keepEdit);
  // A read that waited for another user's lock may have waited for a
  // commit whose writer died part-way through its write-back (its locks
  // went with it): once what it left is finished, the record is read
  // again.
  if (shared && qd_->WaitedReads() != waits && !qd_->InTransaction() && PeekTransactionFlag() != 0 &&
      !WriterLockHeldByOther()) {
    FinishLeftChangeBeforeRead("ReadRecord");
    qd_->Seek(0, at);
    recordStamp_ = PeekCommitStamp();
    TQXDataArray::ReadRecord(keepEdit);
  }
}

void TQXSafeDataArray::FinishLeftChangeBeforeRead(const char* method) {
  // A dead writer leaves its transaction flag up and its writer lock free;
  // a live one holds the lock, and its commit's locks keep readers out of
  // the files while it writes them back (so does a user finishing a dead
  // one's change, which locks the files before it takes the writer lock).
  // Under a header lock of this user's own the lock's taking finished it.
  if (exclusive_ || opening_ || finishingLeft_ || device_ == qdtMemory || !GetActive() || IsHeaderLocked() ||
      qd_->InTransaction() || PeekTransactionFlag() == 0 || WriterLockHeldByOther())
    return;
  // A read-only user cannot finish it: while a decided change is left
  // half written back, it waits for a writer to finish it, and is then
  // refused as the open would refuse it.
  if (readOnly_) {
    RefuseUnfinishedChange(method);
    return;
  }
  const std::int64_t at = qd_->Seek(1, 0);
  {
    TQXScopedValue<bool> quiet(foreignCheckPending_, false);
    // The lock's taking finishes what was left (HeaderLockTaken), or
    // raises when that cannot be done.
    if (!LockHeader(true)) RecordRaise(method, kMsgHeaderLocked);
    TQXScopeExit unlock([this] { UnlockHeader(); });
    // A flag left up with nothing behind it would cost every later read
    // the header lock: it is lowered once here.
    LowerTransactionFlag();
  }
  qd_->Seek(0, at);
}

void TQXSafeDataArray::SettleGroupJournal(const char* method) {
  if (device_ == qdtMemory || readOnly_ || !GetActive()) return;
  // On a table held exclusively only this object commits.
  if (exclusive_ && !groupDoneOwed_) return;
  // Cleared first: the header lock below must not come back here.
  const bool owed = groupDoneOwed_;
  groupDoneOwed_ = false;
  try {
    const std::string groupName = TQXGroupJournal::NameFor(qd_->GetFullFileName());
    if (TQXGroupJournal::Settle(groupName)) return;
    // Not a done journal: a decision a dead user left, finished as the
    // header lock finishes it; or a live user's, waited for there.
    if (exclusive_ || qd_->InTransaction() || !LockHeader(true)) RecordRaise(method, kMsgTransactionStarted);
    UnlockHeader();
    if (!TQXGroupJournal::Settle(groupName)) RecordRaise(method, kMsgTransactionStarted);
  } catch (...) {
    groupDoneOwed_ = owed;
    throw;
  }
}

void TQXSafeDataArray::FinishLeftChange(const char* method) {
  if (finishingLeft_ || exclusive_ || readOnly_ || device_ == qdtMemory || !GetActive() || qd_->InTransaction())
    return;
  const std::string groupName = TQXGroupJournal::NameFor(qd_->GetFullFileName());
  const bool groupLeft = platform::FileExistsName(groupName);
  if (!groupLeft && !OwnJournalsLeft() && ReadHeaderFlag(kQDTransactionFlag) != kQDCommitDecided) return;
  TQXScopedValue<bool> busy(finishingLeft_, true);
  TQXScopedValue<bool> quiet(foreignCheckPending_, false);
  // A transaction flag up with the writer lock free was left by a dead
  // writer, whose change may be half written back: it is finished under
  // the locks of a live commit, which keep every other user out of the
  // files until it is whole. With the flag down no write-back can be half
  // done (a commit lowers it once its files are written); a live writer's
  // journals, held by it, are left alone below.
  if (PeekTransactionFlag() != 0 && !writerLocked_) {
    if (WriterLockHeldByOther()) return;
    WithFinishLocks(method, [&] { FinishLeftJournals(method, groupName, groupLeft); });
    return;
  }
  FinishLeftJournals(method, groupName, groupLeft);
}

void TQXSafeDataArray::FinishLeftJournals(const char* method, const std::string& groupName, bool groupLeft) {
  using TFound = TQXGroupJournal::TFound;
  TFound found = TFound::kHeld;
  // A live owner holds its journal from its decision until it removed it
  // after its write-back: that is waited for as a running transaction is.
  TQXNetworkAccessRec rec;
  rec.Method = method;
  rec.Silent = true;
  rec.Tries = TransactionCheckTries;
  rec.Delay = TransactionCheckDelay;
  rec.Attempt = [&](std::int64_t, std::int64_t) {
    found = TQXGroupJournal::Recover(
        groupName, [this](const std::string& name) { return OpenTableFile(name); }, GroupOwner(),
        !transactionFlagWrite_);
    return found != TFound::kHeld;
  };
  if (groupLeft && !RetryNetworkAccess(rec)) RecordRaise(method, kMsgTransactionStarted);
  if (!groupLeft) found = TFound::kNone;
  // Under the header lock no live commit is past its decision (its
  // write-back lock covers the header): a decided flag is a dead one's,
  // and without its journal finished here the files may be torn.
  const bool torn = found != TFound::kCommitted && ReadHeaderFlag(kQDTransactionFlag) == kQDCommitDecided;
  // Recover settled a done journal, or finished a left one.
  if (groupLeft && !transactionFlagWrite_) groupDoneOwed_ = false;
  // The files' own journals a dead user left (a transaction it never
  // decided, or those a finished group journal names) are rolled back or
  // finished as an open does; a live user's stay as they are.
  bool ownLeft = false;
  if (OwnJournalsLeft()) {
    FinalizeTransaction();
    ownLeft = !OwnJournalsLeft();
  }
  if (found == TFound::kStale) Note(kMsgStaleJournalSetAside);
  if (found == TFound::kCommitted) {
    Note(kMsgLeftChangeFinished);
    LowerTransactionFlag();
  } else if (found == TFound::kDamaged || torn) {
    ReportMaybeTorn();
    if (torn) LowerTransactionFlag();
  }
  if (found != TFound::kNone || ownLeft || torn) LeftChangeFinished();
}

TQXBaseFile* TQXSafeDataArray::OpenTableFile(const std::string& fullName) {
  for (TQXTransactionFile* f : TableFiles())
    if (f->GetActive() && f->GetFullFileName() == fullName) return f;
  for (const auto& f : finishFiles_)
    if (f->GetActive() && f->GetFullFileName() == fullName) return f.get();
  return nullptr;
}

bool TQXSafeDataArray::OwnJournalsLeft() {
  return platform::FileExistsName(qd_->GetJournalFileName()) ||
         (qe_->GetActive() && platform::FileExistsName(qe_->GetJournalFileName()));
}

std::uint64_t TQXSafeDataArray::TableWaitedReads() {
  return qd_->WaitedReads() + (qe_->GetActive() ? qe_->WaitedReads() : 0);
}

TQXSafeDataArray::TReadMark TQXSafeDataArray::MarkRead() {
  if (exclusive_ || device_ == qdtMemory) return {};
  return {TableWaitedReads(), leftChangesFinished_, PeekCommitStamp()};
}

bool TQXSafeDataArray::ReadAgainAfterWait(const TReadMark& mark, const char* method) {
  if (exclusive_ || device_ == qdtMemory || !GetActive() || qd_->InTransaction() ||
      TableWaitedReads() == mark.Waits)
    return false;
  // Another commit that came while the read waited: some of it may have
  // been read before that commit and some after.
  bool again = leftChangesFinished_ != mark.Finished || PeekCommitStamp() != mark.Stamp;
  // The flag up with the writer lock free: the read waited for a writer
  // that is gone, and what it left is finished before the read is made
  // again (its stamp may have moved before the read began).
  if (PeekTransactionFlag() != 0 && !WriterLockHeldByOther()) {
    FinishLeftChangeBeforeRead(method);
    again = true;
  }
  return again;
}

void TQXSafeDataArray::LeftChangeFinished() {
  ++leftChangesFinished_;
  RefreshFileSize();
  ClearBuffers(true, true);
}

// Journals a dead process left: one decision for both files, taken from
// the QD journal (see the header comment).
void TQXSafeDataArray::RecoverJournals() {
  if (device_ == qdtMemory) return;
  if (readOnly_) {
    RefuseUnfinishedChange("OpenTable");
    return;
  }
  // A rewrite of the structure file (WriteStructureFile) that died left
  // its new file beside the QS file; no rewrite runs while the table can
  // be opened.
  platform::RemoveLeftBeside(qs_->GetFullFileName());
  // A group commit's journal decides for every file it names, and is
  // finished first: it removes their own journals when it commits.
  using TFound = TQXGroupJournal::TFound;
  const std::string groupName = TQXGroupJournal::NameFor(qd_->GetFullFileName());
  const auto fileOf = [this](const std::string& name) { return OpenTableFile(name); };
  TFound group = TQXGroupJournal::Recover(groupName, fileOf, GroupOwner());
  if (group == TFound::kHeld) return;
  groupDoneOwed_ = false;
  // The transaction flag says a commit was decided, and its journal was
  // not finished here (gone, cut, damaged, marked done by damage, or an
  // older one put in its place): its write-back may have begun, which
  // leaves records new and tags old, or blobs given away. A live commit
  // raises that flag under its write-back lock, which covers the header:
  // under the header lock the flag is a dead commit's, and its journal is
  // looked at again there.
  bool decidedLeft = false;
  if (group != TFound::kCommitted && ReadHeaderFlag(kQDTransactionFlag) == kQDCommitDecided) {
    decidedLeft = exclusive_;
    if (!exclusive_ && LockHeader(true)) {
      TQXScopeExit unlock([this] { UnlockHeader(); });
      if (ReadHeaderFlag(kQDTransactionFlag) == kQDCommitDecided) {
        const TFound again = TQXGroupJournal::Recover(groupName, fileOf, GroupOwner());
        if (again == TFound::kCommitted || again == TFound::kStale) group = again;
        decidedLeft = again != TFound::kCommitted && again != TFound::kHeld;
      }
    }
  }
  if (group == TFound::kStale) Note(kMsgStaleJournalSetAside);
  if (group == TFound::kCommitted) Note(kMsgLeftChangeFinished);
  using TLeft = TQXTransactionFile::TLeftJournal;
  const TLeft qd = qd_->LeftJournal();
  const TLeft qe = blobFields_ ? qe_->LeftJournal() : TLeft::kNone;
  // A group journal that was not a decision, dropped while the files' own
  // journals still stand: it may have been a decided one damaged after its
  // write-back began, which leaves records new and tags old. The tags are
  // rebuilt from the records, and the table is reported.
  const bool maybeTorn =
      decidedLeft || (group == TFound::kDamaged && (qd != TLeft::kNone || qe != TLeft::kNone));
  if (maybeTorn)
    ReportMaybeTorn();
  else if (group == TFound::kDamaged)
    // Nothing says a write-back began: the files are as they were.
    Note(kMsgDamagedJournalDropped);
  if (qd == TLeft::kNone && qe == TLeft::kNone) {
    // A process killed while it built a journal left it under a name of its
    // own (finishing left journals removes those too).
    qd_->RemoveJournalLeftovers();
    if (blobFields_) qe_->RemoveJournalLeftovers();
    // A flag without a journal was left by a process that died between
    // ending its transaction and clearing the flag, or one that could not
    // lower it.
    LowerTransactionFlag();
    if (group == TFound::kCommitted || maybeTorn) {
      RefreshFileSize();
      ClearBuffers(false, false);
      ResetPosition();
      First();
    }
    return;
  }
  if (qd == TLeft::kHeld || qe == TLeft::kHeld) return;
  // The QD journal's decision is the transaction's: a QE journal that says
  // commit while the QD journal does not is rolled back with it.
  if (qe == TLeft::kCommit && qd != TLeft::kNone && qd != TLeft::kCommit && !qe_->RevokeLeftCommit())
    RaiseError("OpenTable", kMsgUncertain);
  {
    TQXScopedValue<bool> quiet(foreignCheckPending_, false);
    FinalizeTransaction();
  }
  foreignCheckPending_ = true;
  LowerTransactionFlag();
  RefreshFileSize();
  ClearBuffers(false, false);
  ResetPosition();
  First();
}

// A reader that may not write cannot finish what a dead writer left: a
// decided change whose write-back may have begun (a whole group journal, a
// damaged one beside the files' own journals, a file's own journal that
// says commit) would show it records neither old nor new. It waits for a
// writer to finish it, as for any lock, and is refused after the wait.
// Live writers hold the writer lock, and their commit locks keep reads out
// meanwhile.
void TQXSafeDataArray::RefuseUnfinishedChange(const char* method) {
  for (int round = 0;; ++round) {
    bool unfinished = false;
    {
      // Under the header lock (shared, for a user that may only read) no
      // user finishes what was left, nor starts a transaction.
      THeaderBytesLock header(*this, method);
      unfinished = !WriterLockHeldByOther() && UnfinishedChangeLeft();
    }
    if (!unfinished) return;
    if (round >= TransactionCheckTries) RaiseError(method, kMsgOpenForWritingOnce);
    std::this_thread::sleep_for(std::chrono::milliseconds(TransactionCheckDelay));
  }
}

bool TQXSafeDataArray::UnfinishedChangeLeft() {
  using TLeft = TQXTransactionFile::TLeftJournal;
  using TFound = TQXGroupJournal::TFound;
  const TFound group = TQXGroupJournal::Inspect(TQXGroupJournal::NameFor(qd_->GetFullFileName()), GroupOwner());
  // Held by someone else than its dead owner a moment: not known yet.
  if (group == TFound::kHeld || group == TFound::kCommitted) return true;
  // A decided commit whose journal is not a whole one of the files' time
  // may be torn: only a writer's open can report it and rebuild the tags.
  if (PeekTransactionFlag() == kQDCommitDecided) return true;
  if (group == TFound::kUndecided) return false;
  const TLeft qd = qd_->LeftJournal();
  const TLeft qe = blobFields_ ? qe_->LeftJournal() : TLeft::kNone;
  if (qd == TLeft::kHeld || qe == TLeft::kHeld) return true;
  if (group == TFound::kDamaged) return qd != TLeft::kNone || qe != TLeft::kNone;
  return qd == TLeft::kCommit || (qd == TLeft::kNone && qe == TLeft::kCommit);
}

void TQXSafeDataArray::OpenTable() {
  if (GetActive()) return;
  recoveryNote_.clear();
  {
    // Its first record is read before RecoverJournals, which finishes
    // what a dead user left by the open's own rules.
    TQXScopedValue<bool> opening(opening_, true);
    TQXMarkDataArray::OpenTable();
  }
  try {
    MapHeader();
    // The open finishes what it finds itself; its own header locks must
    // not start that again.
    TQXScopedValue<bool> busy(finishingLeft_, true);
    if (exclusive_ || readOnly_ || device_ == qdtMemory) {
      RecoverJournals();
    } else {
      // Under the header lock, as any user's finishing of what a dead one
      // left; with the write-back locks of a live commit when a dead
      // writer's flag is up (WithFinishLocks).
      THeaderBytesLock header(*this, "OpenTable");
      if (PeekTransactionFlag() == 0 || !WithFinishLocks("OpenTable", [this] { RecoverJournals(); }))
        RecoverJournals();
    }
  } catch (...) {
    // A table whose left journals could not be finished (or may not be
    // read past) is not open.
    try {
      TQXMarkDataArray::CloseTable(false);
    } catch (...) {
      ClearFirstError();
    }
    throw;
  }
}

void TQXSafeDataArray::CloseTable(bool saveFiles) {
  // The files' closing lets the writer lock go with every other lock.
  writerLocked_ = false;
  UnmapHeader();
  TQXMarkDataArray::CloseTable(saveFiles);
  // The next open settles the journal itself.
  groupDoneOwed_ = false;
  transactionDepth_ = 0;
  transactionRecNo_ = 0;
}

// ---------------------------------------------------------------------------
// Structural operations

void TQXSafeDataArray::CheckNoTransaction(const char* method) {
  if (qd_->InTransaction()) RaiseError(method, kMsgMustNotStart);
  // A structural change rewrites the files.
  SettleGroupJournal(method);
}

void TQXSafeDataArray::CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location) {
  CheckNoTransaction("CreateTable");
  TQXDataArray::CreateTable(codePage, tableName, location);
}

void TQXSafeDataArray::DropTable() {
  CheckNoTransaction("DropTable");
  TQXDataArray::DropTable();
}

void TQXSafeDataArray::EmptyTable() {
  CheckNoTransaction("EmptyTable");
  TQXDataArray::EmptyTable();
}

void TQXSafeDataArray::CopyTable(const std::string& dest) {
  CheckNoTransaction("CopyTable");
  TQXDataArray::CopyTable(dest);
}

void TQXSafeDataArray::AlterTable(TQXCodePage codePage, const std::string& tableName, const std::string& password,
                                  const platform::TGUID& guid) {
  CheckNoTransaction("AlterTable");
  TQXEditDataArray::AlterTable(codePage, tableName, password, guid);
}

void TQXSafeDataArray::PackTable() {
  CheckNoTransaction("PackTable");
  TQXMarkDataArray::PackTable();
}

void TQXSafeDataArray::AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled,
                                bool required, std::uint16_t precision) {
  CheckNoTransaction("AddField");
  TQXEditDataArray::AddField(std::move(name), type, size, scrambled, required, precision);
}

void TQXSafeDataArray::DropField(std::string name) {
  CheckNoTransaction("DropField");
  TQXEditDataArray::DropField(std::move(name));
}

void TQXSafeDataArray::AlterField(std::string oldName, std::string newName, TQXFieldType type, std::uint16_t size,
                                  bool scrambled, bool required, std::uint16_t precision) {
  CheckNoTransaction("AlterField");
  TQXEditDataArray::AlterField(std::move(oldName), std::move(newName), type, size, scrambled, required, precision);
}

// ---------------------------------------------------------------------------
// Locks: the journal isolates a transaction's changes and its commit locks
// the whole file, so nothing is locked record by record inside one.

bool TQXSafeDataArray::LockRecord() { return qd_->InTransaction() || TQXDataArray::LockRecord(); }
bool TQXSafeDataArray::UnlockRecord() { return qd_->InTransaction() || TQXDataArray::UnlockRecord(); }

void TQXSafeDataArray::LockTable() {
  if (!qd_->InTransaction()) TQXDataArray::LockTable();
}

void TQXSafeDataArray::UnlockTable() {
  if (!qd_->InTransaction()) TQXDataArray::UnlockTable();
}

void TQXSafeDataArray::CommitTable() {
  if (!qd_->InTransaction()) TQXDataArray::CommitTable();
}

void TQXSafeDataArray::Refresh() {
  if (qd_->InTransaction()) return;
  // The header lock finishes a change a dead user left (HeaderLockTaken).
  if (!exclusive_ && device_ != qdtMemory && GetActive() &&
      platform::FileExistsName(TQXGroupJournal::NameFor(qd_->GetFullFileName())) && LockHeader(true))
    UnlockHeader();
  TQXMarkDataArray::Refresh();
}

void TQXSafeDataArray::FlushBuffers() {
  if (!qd_->InTransaction()) TQXDataArray::FlushBuffers();
}

// ---------------------------------------------------------------------------
// Editing

template <class F>
void TQXSafeDataArray::InOwnTransaction(const char* method, F&& operation) {
  // A start refused because another user's transaction outlasted the wait
  // is an error: the caller must not take the change for done.
  if (!StartTransaction(true)) RecordRaise(method, kMsgTransactionStarted);
  try {
    operation();
  } catch (...) {
    RollbackTransaction();
    throw;
  }
  CommitTransaction();
}

void TQXSafeDataArray::Append(std::uint8_t lockMode) {
  if (lockMode != 0 && !CheckAvailability()) RecordRaise("Append", kMsgTransactionStarted);
  TQXDataArray::Append(lockMode);
}

void TQXSafeDataArray::Edit(std::uint8_t lockMode) {
  if (lockMode != 0 && !CheckAvailability()) RecordRaise("Edit", kMsgTransactionStarted);
  TQXDataArray::Edit(lockMode);
}

void TQXSafeDataArray::Delete() {
  if (!CheckAvailability()) RecordRaise("Delete", kMsgTransactionStarted);
  if (!qd_->InTransaction() && !autoTransaction_) SettleGroupJournal("Delete");
  if (!autoTransaction_)
    TQXMarkDataArray::Delete();
  else
    InOwnTransaction("Delete", [this] { TQXMarkDataArray::Delete(); });
}

void TQXSafeDataArray::Recall() {
  if (!CheckAvailability()) RecordRaise("Recall", kMsgTransactionStarted);
  if (!qd_->InTransaction() && !autoTransaction_) SettleGroupJournal("Recall");
  if (!autoTransaction_)
    TQXMarkDataArray::Recall();
  else
    InOwnTransaction("Recall", [this] { TQXMarkDataArray::Recall(); });
}

bool TQXSafeDataArray::ForeignTransactionRuns() {
  // Running, or decided and being written back.
  if (PeekTransactionFlag() == kQDNoTransaction) return false;
  return WriterLockHeldByOther();
}

void TQXSafeDataArray::LockHeaderForWrite(const char* method) {
  for (;;) {
    if (!LockHeader()) RecordRaise(method, kMsgHeaderLocked);
    if (!ForeignTransactionRuns()) return;
    UnlockHeader();
    foreignCheckPending_ = true;
    if (!qd_->CheckStartAvailability()) RecordRaise(method, kMsgTransactionStarted);
  }
}

void TQXSafeDataArray::Post() {
  const bool editing = state_ == qdsEdit || state_ == qdsInsert;
  if (autoTransaction_ && editing && !qd_->InTransaction()) {
    InOwnTransaction("Post", [this] { TQXMarkDataArray::Post(); });
  } else {
    TQXRestoredValue<bool> resync(resyncOnPost_);
    if (qd_->InTransaction() && HasScrambledFields()) resyncOnPost_ = true;
    const bool guarded =
        editing && GetActive() && CanModify() && !exclusive_ && device_ != qdtMemory && !qd_->InTransaction();
    if (guarded) LockHeaderForWrite("Post");
    // Another user would find the journal under the header lock; a user
    // holding the table exclusively settles its own.
    if (editing && exclusive_ && !qd_->InTransaction()) SettleGroupJournal("Post");
    TQXScopeExit releaseHeader([&] {
      if (guarded) UnlockHeader();
    });
    // A post outside a transaction is a change no journal carries: the
    // commit stamp moves on first, so that a journal decided before it is
    // never replayed over it (a left one was finished or settled above).
    const bool alone = editing && exclusive_ && GetActive() && CanModify() && device_ != qdtMemory &&
                       !qd_->InTransaction();
    if ((guarded || alone) && !AdvanceCommitStamp()) RecordRaise("Post", kMsgUncertain);
    TQXMarkDataArray::Post();
  }
  foreignCheckPending_ = true;
}

void TQXSafeDataArray::MarkWriting(const char* method) {
  if (device_ == qdtMemory || readOnly_ || !GetActive() || qd_->InTransaction()) return;
  if (!AdvanceCommitStamp()) RecordRaise(method, kMsgUncertain);
}

void TQXSafeDataArray::Cancel() {
  TQXDataArray::Cancel();
  foreignCheckPending_ = true;
}

void TQXSafeDataArray::RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) {
  foreignCheckPending_ = true;
  TQXDataArray::RecordErrorFmt(method, fmt, soft, args);
}

}  // namespace qx
