#include "foundation/transaction_file.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "foundation/file_messages.h"
#include "foundation/group_journal.h"
#include "foundation/object.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system_error.h"

namespace qx {

std::uint16_t TransactionCheckTries = 200;
std::uint16_t TransactionCheckDelay = 225;

namespace {
const char kNotStarted[] = "Transaction not started";
const char kAlreadyStarted[] = "Transaction already started";
const char kMustNotBeStarted[] = "Transaction must not be started";
const char kWithCache[] = "Transaction can not be started with cache";
const char kDecision[] = "Should be specified: Commit or Rallback";
const char kPending[] = "Transaction commit is not finished";
// How often a user that waits for another's transaction looks again
// within one attempt, in milliseconds.
constexpr int kTurnLookMs = 4;
// How often an open looks again for a left journal when the one it found
// was finished and removed by its owner meanwhile.
constexpr int kJournalLooks = 100;

// Reads the state byte of a journal whose header did not check out.
int RawJournalState(const std::string& name) {
  platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessRead, platform::kShareDenyNone);
  if (h == platform::kInvalidFileHandle) return -1;
  std::uint8_t state = 0;
  std::int64_t n = -1;
  if (platform::SeekFileHandle(h, platform::kSeekBegin, journal::kStateOffset) == journal::kStateOffset)
    n = platform::ReadFileHandle(h, &state, 1);
  platform::CloseFileHandle(h);
  return n == 1 ? state : -1;
}
}  // namespace

const std::string& TQXTransactionFile::ModifyPrompt() {
  static const std::string text = "Transaction \"%s\" is activated by another user. Try to modify again?";
  return text;
}

const std::string& TQXTransactionFile::ActivatePrompt() {
  static const std::string text = "Transaction \"%s\" is activated by another user. Try to activate again?";
  return text;
}

TQXTransactionFile::TQXTransactionFile(platform::TObject* owner) : TQXBaseFile(owner) {}

TQXTransactionFile::~TQXTransactionFile() {
  try {
    TQXTransactionFile::CloseFile();
  } catch (...) {
    ClearFirstError();
  }
}

bool TQXTransactionFile::InTransaction() const { return manager_ && manager_->IsActive(); }

void TQXTransactionFile::RequireNotPending(const char* method) {
  if (commitPending_) RaiseFileError(method, kPending);
}

// Left journals ----------------------------------------------------------------

TQXTransactionFile::TLeftJournal TQXTransactionFile::LeftJournal() const {
  const std::string name = GetJournalFileName();
  // A journal that went between the look and the hold was finished by its
  // owner; the name is looked at again.
  for (int look = 0; look < kJournalLooks; ++look) {
    if (!platform::FileExistsName(name)) return TLeftJournal::kNone;
    platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessReadWrite, platform::kShareExclusive);
    if (h == platform::kInvalidFileHandle) {
      if (platform::LastSystemError() == ENOENT) continue;
      return TLeftJournal::kHeld;
    }
    if (!platform::HeldFileHasName(h)) {
      platform::CloseFileHandle(h);
      continue;
    }
    // The state is read under the hold: the file read is the one found.
    std::uint8_t state = 0;
    const bool read = platform::SeekFileHandle(h, platform::kSeekBegin, journal::kStateOffset) ==
                          journal::kStateOffset &&
                      platform::ReadFileHandle(h, &state, 1) == 1;
    platform::CloseFileHandle(h);
    if (read && state == journal::kStateCommit) return TLeftJournal::kCommit;
    if (read && state == journal::kStateRollback) return TLeftJournal::kRollback;
    return TLeftJournal::kUndecided;
  }
  // Journals that keep changing hands belong to users who are alive.
  return TLeftJournal::kHeld;
}

bool TQXTransactionFile::RevokeLeftCommit() {
  platform::TFileHandle h =
      platform::OpenFileHandle(GetJournalFileName(), platform::kAccessReadWrite, platform::kShareExclusive);
  if (h == platform::kInvalidFileHandle) return false;
  // A journal its owner removed before the hold took is no one's to revoke.
  const std::uint8_t state = journal::kStateRollback;
  const bool ok = !platform::HeldFileHasName(h) ||
                  (platform::SeekFileHandle(h, platform::kSeekBegin, journal::kStateOffset) == journal::kStateOffset &&
                   platform::WriteFileHandle(h, &state, 1) == 1 && platform::FlushFileHandle(h));
  platform::CloseFileHandle(h);
  return ok;
}

// Checks ---------------------------------------------------------------------

bool TQXTransactionFile::IsForeignTransaction() {
  bool active = false;
  if (OnCheckTransaction) OnCheckTransaction(active);
  return active;
}

bool TQXTransactionFile::RunCheck(const std::string& prompt, bool silent) {
  if (IsMemory() || InTransaction()) return true;
  TQXNetworkAccessRec rec = MakeRetryRec("CheckAvailability", &prompt, silent);
  rec.Tries = TransactionCheckTries;
  // The wait is for a turn of this user's own, not for the file's bytes.
  if (rec.Waiting)
    rec.Waiting = [h = Handle()](bool waiting) { platform::AnnounceWaiting(h, waiting, platform::TWaitKind::kTurn); };
  // Each attempt lasts the delay, looking again every few milliseconds: a
  // writer that ends its transaction lets a waiting user have the next one
  // (it yields to the announcement), and that user takes it at once rather
  // than at its next attempt. The series lasts as long as ever.
  rec.Delay = 0;
  rec.Attempt = [this](std::int64_t, std::int64_t) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TransactionCheckDelay);
    for (;;) {
      if (!IsForeignTransaction()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kTurnLookMs));
    }
  };
  return RetryNetworkAccess(rec);
}

bool TQXTransactionFile::CheckAvailability(const std::string& prompt) { return RunCheck(prompt, false); }
bool TQXTransactionFile::CheckAvailabilitySilent(const std::string& prompt) { return RunCheck(prompt, true); }
bool TQXTransactionFile::CheckStartAvailability() { return CheckAvailability(ActivatePrompt()); }

// Transactions -----------------------------------------------------------------

bool TQXTransactionFile::StartTransaction(bool silent) {
  if (IsMemory()) return true;
  if (cacheSwitch_) CloseAndRaise("StartTransaction", kWithCache);
  if (InTransaction()) CloseAndRaise("StartTransaction", kAlreadyStarted);
  RequireNotPending("StartTransaction");
  if (silent) {
    if (!CheckAvailabilitySilent(ActivatePrompt())) return false;
  } else {
    CheckAvailability(ActivatePrompt());
  }
  savedPos_ = logicalPos_;
  savedSize_ = TQXBaseFile::Seek(platform::kSeekEnd, 0);
  txPos_ = savedPos_;
  txChanged_ = false;
  // The journal is created exclusively: of two users starting at once
  // exactly one makes it; the other waits as for any running transaction
  // and never touches a journal it did not make.
  const std::string journalName = GetJournalFileName();
  TQXNetworkAccessRec rec = MakeRetryRec("StartTransaction", &ActivatePrompt(), silent);
  rec.Tries = TransactionCheckTries;
  rec.Delay = TransactionCheckDelay;
  rec.Attempt = [&](std::int64_t, std::int64_t) { return CreateJournal(journalName); };
  if (!RetryNetworkAccess(rec)) return false;
  try {
    if (OnStartTransaction) OnStartTransaction();
    state_ = journal::kStateStarted;
    manager_->WriteState(&state_, 1);
    // Written for other users to see, not flushed: an undecided journal
    // that a crash leaves, whole or not, is rolled back at the next open,
    // and the decision is flushed only after everything before it.
    manager_->WriteOut();
  } catch (...) {
    // The file was not touched; the journal made here is of no use to anyone.
    try {
      DropManagerAndJournal(false);
    } catch (...) {
      ClearFirstError();
    }
    logicalPos_ = savedPos_;
    state_ = 0;
    throw;
  }
  return true;
}

bool TQXTransactionFile::CreateJournal(const std::string& journalName) {
  manager_ = TQTBlocksManager::CreateNew(journalName, *this, journalBlockSize_);
  if (!manager_) return false;
  manager_->SetGatherLimit(journalGatherLimit_);
  // No one else reads the file while it is held exclusively: what grows it
  // goes in place (block_manager.h).
  if (exclusive_) manager_->StartWritingInPlace();
  return true;
}

void TQXTransactionFile::PrepareTransaction(std::uint8_t decision) {
  if (!InTransaction()) CloseAndRaise("PrepareTransaction", kNotStarted);
  if (decision != journal::kStateCommit && decision != journal::kStateRollback)
    CloseAndRaise("PrepareTransaction", kDecision);
  if (decision == journal::kStateCommit) {
    // Every copy must be on the disk before the decision that makes the
    // next open write them back, and the journal's name must survive too;
    // so must what went into the file in place, which no copy holds.
    // A transaction that wrote in place put its journal's name on the disk
    // already: the journal's start record went out with a flush of its
    // folder before the first byte in place. The entry has not changed
    // since, so flushing the folder again would write nothing.
    const bool named = manager_->WriteOutInPlace();
    if (named && !CommitFile()) RaiseFileError("PrepareTransaction", kMsgUncertain);
    if (!manager_->Flush()) RaiseFileError("PrepareTransaction", kMsgUncertain);
    manager_->WriteDecision(decision);
    if (!manager_->Flush() || (!named && !platform::FlushDirectoryOf(GetJournalFileName())))
      RaiseFileError("PrepareTransaction", kMsgUncertain);
  } else {
    manager_->WriteState(&decision, 1);
    manager_->Flush();
  }
  state_ = decision;
}

void TQXTransactionFile::LockForCommit() {
  if (commitLocked_ || !manager_) return;
  const std::int64_t view = manager_->ViewSize();
  // A range the user locked before the transaction keeps other users out
  // as well; locking it again would be refused to its own holder.
  if (!exclusive_ && view > 0 && !LockUnheld(false, 0, view, commitLocks_))
    RaiseFileError("CommitTransaction", kMsgUncertain);
  commitLocked_ = true;
}

void TQXTransactionFile::UnlockForCommit() {
  if (!commitLocked_) return;
  commitLocked_ = false;
  if (GetActive())
    for (const auto& [offset, length] : commitLocks_) TQXBaseFile::Unlock(offset, length);
  commitLocks_.clear();
}

void TQXTransactionFile::CommitTransaction() {
  if (IsMemory()) return;
  if (!InTransaction()) CloseAndRaise("CommitTransaction", kNotStarted);
  // Until the decision is on the disk a failure leaves the file untouched
  // and the transaction running.
  LockForCommit();
  if (state_ != journal::kStateCommit) {
    try {
      PrepareTransaction(journal::kStateCommit);
    } catch (...) {
      UnlockForCommit();
      throw;
    }
  }
  FinishCommit(txPos_);
}

void TQXTransactionFile::CompleteCommit(bool keepLock) {
  if (IsMemory()) return;
  if (!InTransaction()) CloseAndRaise("CommitTransaction", kNotStarted);
  if (state_ != journal::kStateCommit) CloseAndRaise("CommitTransaction", kDecision);
  FinishCommit(txPos_, keepLock);
}

void TQXTransactionFile::FinishCommit(std::int64_t restorePos, bool keepLock) {
  WriteBack(restorePos, false, keepLock);
  std::exception_ptr dropError;
  try {
    DropManagerAndJournal(true);
  } catch (...) {
    dropError = std::current_exception();
  }
  logicalPos_ = restorePos;
  state_ = 0;
  RunEndHandler(dropError);
}

void TQXTransactionFile::WriteBack(std::int64_t restorePos, bool inPlaceToo, bool keepLock) {
  const std::int64_t view = manager_->ViewSize();
  try {
    // A commit holds the lock already; the finish of a journal a dead
    // process left takes it here, and a refusal leaves that journal with its
    // decision for the next open.
    LockForCommit();
    if (inPlaceToo) manager_->WriteOutInPlace(false);
    // The file may hold more than when the transaction started: other users
    // appended meanwhile (this transaction's own writes are in the journal).
    // Their bytes stay; the file is cut only when it has not grown since.
    const std::int64_t now = TQXBaseFile::Seek(platform::kSeekEnd, 0);
    if (view > now || (view < now && now <= manager_->FileSize())) {
      TQXBaseFile::Seek(platform::kSeekBegin, view);
      TQXBaseFile::SetEOF();
    }
    manager_->WriteBackAll([this](const void* buffer, std::int64_t count, std::int64_t offset) {
      TQXBaseFile::Seek(platform::kSeekBegin, offset);
      TQXBaseFile::Write(buffer, count);
    });
    if (!CommitFile()) RaiseFileError("CommitTransaction", kMsgUncertain);
  } catch (...) {
    // A lock kept for the owner stays with a failure too: the file may hold
    // part of the new image, and the owner lets others in once it has left
    // the change for them to finish.
    if (!keepLock) UnlockForCommit();
    // The decision stands and the file may hold part of the new image: keep
    // the journal for the next open, which completes the commit.
    KeepJournalForNextOpen();
    logicalPos_ = restorePos;
    throw;
  }
  if (!keepLock) UnlockForCommit();
}

bool TQXTransactionFile::GroupCommitAllowed() const {
  return !IsMemory() && InTransaction() && state_ == journal::kStateStarted && !commitPending_;
}

void TQXTransactionFile::DescribeCommit(TQXGroupJournal& group) {
  if (!GroupCommitAllowed()) CloseAndRaise("CommitTransaction", kDecision);
  const auto add = [&group](const void* buffer, std::int64_t count, std::int64_t offset) {
    group.AddBytes(buffer, count, offset);
  };
  group.AddFile(GetFullFileName(), manager_->ViewSize(), manager_->FileSize());
  manager_->WriteBackAll(add);
  manager_->InPlaceImage(add);
}

void TQXTransactionFile::WriteBackUnderGroup(bool keepLock) {
  if (!InTransaction()) CloseAndRaise("CommitTransaction", kNotStarted);
  // The group's decision is this file's: nothing may write "rollback" now.
  // The group journal holds the bytes written in place too: they go into
  // the file without a start record of this journal's.
  state_ = journal::kStateCommit;
  WriteBack(txPos_, true, keepLock);
}

void TQXTransactionFile::DropGroupedJournal() {
  if (!manager_) return;
  const std::int64_t restore = txPos_;
  std::exception_ptr dropError;
  try {
    DropManagerAndJournal(true, false);
  } catch (...) {
    dropError = std::current_exception();
  }
  logicalPos_ = restore;
  if (dropError) {
    state_ = 0;
    std::rethrow_exception(dropError);
  }
}

void TQXTransactionFile::EndGroupedCommit() {
  state_ = 0;
  RunEndHandler(nullptr);
}

void TQXTransactionFile::DropManagerAndJournal(bool committed, bool flushFolder) {
  if (!manager_) return;
  NoteChange();
  const std::string journalName = GetJournalFileName();
  // The journal's name goes while this object still holds the journal:
  // once closed, the name may already be another user's journal.
  TQXBaseFile& journal = manager_->Journal();
  const bool deleted = journal.GetActive() && platform::DeleteHeldFile(journal.Handle());
  try {
    manager_->Close();
  } catch (...) {
    ClearFirstError();
  }
  manager_.reset();
  if (deleted) {
    if (flushFolder) platform::FlushDirectoryOf(journalName);
    return;
  }
  // A committed journal that stays behind would be applied again at the
  // next open, over whatever this object writes meanwhile.
  if (committed) commitPending_ = true;
  RaiseFileError(committed ? "CommitTransaction" : "RollbackTransaction", kMsgUncertain);
}

void TQXTransactionFile::RollbackTransaction() {
  if (IsMemory()) return;
  if (!InTransaction()) CloseAndRaise("RollbackTransaction", kNotStarted);
  // A decided commit is never overwritten: the file is untouched whenever a
  // transaction is still running, so dropping the journal is the rollback.
  if (state_ != journal::kStateCommit) {
    try {
      PrepareTransaction(journal::kStateRollback);
    } catch (...) {
      ClearFirstError();
    }
  }
  UnlockForCommit();
  const std::int64_t restore = savedPos_;
  std::exception_ptr dropError;
  try {
    CutBackInPlace();
    DropManagerAndJournal(false);
  } catch (...) {
    dropError = std::current_exception();
  }
  logicalPos_ = restore;
  state_ = 0;
  RunEndHandler(dropError);
}

void TQXTransactionFile::CutBackInPlace() {
  const std::int64_t size = manager_->RollbackSize();
  if (size < 0) return;
  try {
    CutFileTo(size, "RollbackTransaction");
  } catch (...) {
    // The journal stays and the next open rolls back and cuts again; until
    // then changes are refused, as they would land past the start size.
    KeepJournalForNextOpen();
    throw;
  }
}

void TQXTransactionFile::CutFileTo(std::int64_t size, const char* method) {
  if (TQXBaseFile::Seek(platform::kSeekEnd, 0) > size) {
    TQXBaseFile::Seek(platform::kSeekBegin, size);
    TQXBaseFile::SetEOF();
  }
  // The cut must outlive the journal that asks for it.
  if (!CommitFile()) RaiseFileError(method, kMsgUncertain);
}

void TQXTransactionFile::KeepJournalForNextOpen() {
  commitPending_ = true;
  NoteChange();
  try {
    manager_->Close();
  } catch (...) {
    ClearFirstError();
  }
  manager_.reset();
}

// The end handler runs once the file has left its transaction: a handler
// whose failure closes the file's owner then finds nothing to roll back
// again. The first error (an earlier one, else the handler's) travels on.
void TQXTransactionFile::RunEndHandler(std::exception_ptr earlier) {
  std::exception_ptr handlerError;
  try {
    if (OnEndTransaction) OnEndTransaction();
  } catch (...) {
    handlerError = std::current_exception();
  }
  if (earlier) std::rethrow_exception(earlier);
  if (handlerError) std::rethrow_exception(handlerError);
}

void TQXTransactionFile::EndWithoutJournal() {
  finalizing_ = true;
  try {
    if (OnEndTransaction) OnEndTransaction();
  } catch (...) {
    finalizing_ = false;
    throw;
  }
  finalizing_ = false;
}

void TQXTransactionFile::FinalizeTransaction() {
  if (IsMemory()) return EndWithoutJournal();
  if (InTransaction()) CloseAndRaise("FinalizeTransaction", kAlreadyStarted);
  RemoveJournalLeftovers();
  const std::string journalName = GetJournalFileName();
  if (!SafeFileExists(journalName)) return EndWithoutJournal();
  savedPos_ = logicalPos_;
  using TExisting = TQTBlocksManager::TExisting;
  std::unique_ptr<TQTBlocksManager> m;
  TExisting found = TExisting::kGone;
  // A journal that went while it was opened was its owner's, finished; the
  // name is looked at again, since a new one may have taken it meanwhile
  // (its owner's hold then says so). Names that keep changing hands belong
  // to users who are alive.
  for (int look = 0; look < kJournalLooks && found == TExisting::kGone; ++look) {
    if (look > 0 && !SafeFileExists(journalName)) break;
    m.reset();
    found = TQTBlocksManager::OpenExisting(journalName, *this, m);
  }
  if (found != TExisting::kOpened) {
    // Measuring the file for the journal moved the position.
    logicalPos_ = savedPos_;
    // Held: another process has the journal open, its transaction is alive.
    if (found == TExisting::kHeld || found == TExisting::kGone) return EndWithoutJournal();
    // Damaged. Without a hold nothing proves it is not a live user's: it
    // stays (a decided one refuses the open, as below).
    const int state = m ? m->RawState() : RawJournalState(journalName);
    if (state == journal::kStateCommit) {
      // The decision to commit is on the disk but the copies cannot be
      // trusted: neither finishing nor dropping it is safe.
      m.reset();
      CloseAndRaise("FinalizeTransaction", kMsgJournalDamaged);
    }
    // Not decided: the file was never touched but for blocks written in
    // place past the start size the journal recorded, which are cut away;
    // then the journal is dropped, under the hold, so that only this very
    // file goes.
    if (m) {
      const std::int64_t start = m->RawStartSize();
      if (start >= 0) CutFileTo(start, "FinalizeTransaction");
      logicalPos_ = savedPos_;
    }
    if (m && platform::DeleteHeldFile(m->Journal().Handle())) {
      m.reset();
      platform::FlushDirectoryOf(journalName);
    }
    return EndWithoutJournal();
  }
  const std::uint8_t state = m->State();
  manager_ = std::move(m);
  state_ = state;
  savedSize_ = TQXBaseFile::Seek(platform::kSeekEnd, 0);
  if (state == journal::kStateCommit) {
    if (!manager_->ViewSizeRecorded()) manager_->SetViewSize(std::max(manager_->ViewSize(), savedSize_));
    // A decision a finished process made is never taken back here.
    FinishCommit(savedPos_);
  } else {
    RollbackTransaction();
  }
}

void TQXTransactionFile::RemoveJournalLeftovers() {
  if (IsMemory() || !GetActive() || ReadOnly()) return;
  platform::RemoveLeftBeside(GetJournalFileName());
}

// File operations ----------------------------------------------------------------

platform::TFileHandle TQXTransactionFile::CreateFile(const std::string& fileName, bool overwrite) {
  if (InTransaction()) CloseAndRaise("CreateFile", kMustNotBeStarted);
  platform::TFileHandle h = TQXBaseFile::CreateFile(fileName, overwrite);
  txPos_ = 0;
  commitPending_ = false;
  return h;
}

platform::TFileHandle TQXTransactionFile::OpenFile(const std::string& fileName, std::uint32_t mode) {
  if (InTransaction()) CloseAndRaise("OpenFile", kMustNotBeStarted);
  platform::TFileHandle h = TQXBaseFile::OpenFile(fileName, mode);
  txPos_ = 0;
  commitPending_ = false;
  return h;
}

void TQXTransactionFile::CloseFile() {
  if (InTransaction()) {
    try {
      RollbackTransaction();
    } catch (...) {
      ClearFirstError();
    }
  }
  UnlockForCommit();
  manager_.reset();
  TQXBaseFile::CloseFile();
  txPos_ = 0;
  commitPending_ = false;
}

std::int64_t TQXTransactionFile::Seek(int origin, std::int64_t offset) {
  if (IsMemory() || !InTransaction()) return TQXBaseFile::Seek(origin, offset);
  std::int64_t pos;
  switch (origin) {
    case platform::kSeekBegin:
      pos = offset;
      break;
    case platform::kSeekCurrent:
      pos = platform::CheckedAdd(txPos_, offset);
      break;
    case platform::kSeekEnd:
      pos = platform::CheckedAdd(manager_->ViewSize(), offset);
      break;
    default:
      pos = txPos_;
  }
  if (pos < 0) RaiseFileError("Seek", kMsgUncertain);
  txPos_ = pos;
  return pos;
}

std::int64_t TQXTransactionFile::Read(void* buffer, std::int64_t count) {
  if (count == 0) return 0;
  if (IsMemory() || !InTransaction()) return TQXBaseFile::Read(buffer, count);
  const std::int64_t view = manager_->ViewSize();
  if (txPos_ >= view) return 0;
  const std::int64_t n = manager_->Read(buffer, std::min(count, view - txPos_), txPos_);
  txPos_ += n;
  return n;
}

std::int64_t TQXTransactionFile::Write(const void* buffer, std::int64_t count) {
  if (count == 0) return 0;
  RequireNotPending("Write");
  if (IsMemory()) return TQXBaseFile::Write(buffer, count);
  if (InTransaction()) {
    NoteChange();
    txChanged_ = true;
    const std::int64_t n = manager_->Write(buffer, count, txPos_);
    txPos_ += n;
    return n;
  }
  CheckAvailability(ModifyPrompt());
  return TQXBaseFile::Write(buffer, count);
}

std::uint8_t* TQXTransactionFile::HeldBytes(std::int64_t position, std::int64_t count, bool change) {
  if (!IsOpen() || position < 0 || count <= 0 || (change && (readOnly_ || commitPending_))) return nullptr;
  if (IsMemory()) {
    if (count > memory_.Size() - position) return nullptr;
    if (change) {
      NoteChange();
      modified_ = true;
    }
    return memory_.Data() + position;
  }
  if (!InTransaction()) return nullptr;
  char* bytes = manager_->Held(position, count, change);
  if (bytes && change) {
    NoteChange();
    txChanged_ = true;
  }
  return reinterpret_cast<std::uint8_t*>(bytes);
}

void TQXTransactionFile::SetEOF() {
  RequireNotPending("SetEOF");
  if (IsMemory()) return TQXBaseFile::SetEOF();
  if (InTransaction()) {
    NoteChange();
    txChanged_ = true;
    return manager_->SetSize(txPos_);
  }
  CheckAvailability(ModifyPrompt());
  TQXBaseFile::SetEOF();
}

bool TQXTransactionFile::Lock(bool silent, std::int64_t offset, std::int64_t length) {
  if (IsMemory() || InTransaction()) return true;
  if (!RunCheck(ModifyPrompt(), silent)) return false;
  return exclusive_ || TQXBaseFile::Lock(silent, offset, length);
}

bool TQXTransactionFile::Unlock(std::int64_t offset, std::int64_t length) {
  if (InTransaction()) return true;
  return TQXBaseFile::Unlock(offset, length);
}

bool TQXTransactionFile::Flush() {
  if (InTransaction()) return manager_->Flush();
  return CommitFile();
}

}  // namespace qx
