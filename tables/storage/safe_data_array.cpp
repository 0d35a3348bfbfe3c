// Transactions over the QD and QE files of one table (safe_data_array.h).
#include "tables/storage/safe_data_array.h"

#include "foundation/base_file.h"
#include "foundation/block_manager.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace qx {

namespace {

constexpr const char* kMsgStarted = "Transaction started";
constexpr const char* kMsgMustNotStart = "Transaction must not be started";
constexpr std::uint8_t kDecisionCommit = 2;
constexpr std::uint8_t kDecisionRollback = 3;

// -1 when there is no journal, else its state byte (0 when unreadable).
int JournalState(const std::string& name) {
  if (!platform::FileExistsName(name)) return -1;
  platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessRead, platform::kShareDenyNone);
  if (h == platform::kInvalidFileHandle) return 0;
  std::uint8_t state = 0;
  if (platform::SeekFileHandle(h, journal::kStateOffset, 0) != journal::kStateOffset ||
      platform::ReadFileHandle(h, &state, 1) != 1)
    state = 0;
  platform::CloseFileHandle(h);
  return state;
}

// A journal that another process holds open belongs to a running
// transaction and must be left alone.
bool JournalHeld(const std::string& name) {
  if (!platform::FileExistsName(name)) return false;
  platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessReadWrite, platform::kShareExclusive);
  if (h == platform::kInvalidFileHandle) return true;
  platform::CloseFileHandle(h);
  return false;
}

bool WriteJournalState(const std::string& name, std::uint8_t state) {
  platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessReadWrite, platform::kShareExclusive);
  if (h == platform::kInvalidFileHandle) return false;
  bool ok = platform::SeekFileHandle(h, journal::kStateOffset, 0) == journal::kStateOffset &&
            platform::WriteFileHandle(h, &state, 1) == 1 && platform::FlushFileHandle(h);
  platform::CloseFileHandle(h);
  return ok;
}

}  // namespace

TQXSafeDataArray::TQXSafeDataArray() {
  QD->OnStartTransaction = [this] { SetTransactionFlag(1); };
  QD->OnEndTransaction = [this] {
    // Our own flag must not make our own write of it wait.
    ForeignCheckPending = false;
    SetTransactionFlag(0);
    ForeignCheckPending = true;
  };
  QD->OnCheckTransaction = [this](bool& active) {
    // Nobody else can run a transaction on a table opened exclusively.
    if (!ForeignCheckPending || Exclusive) return;
    active = ReadHeaderFlag(0) == 1;
    if (!active) ForeignCheckPending = false;
  };
}

void TQXSafeDataArray::SetTransactionFlag(std::uint8_t value) {
  const bool pending = ForeignCheckPending;
  ForeignCheckPending = false;
  try {
    WriteHeaderFlag(0, value);
  } catch (...) {
    ForeignCheckPending = pending;
    throw;
  }
  ForeignCheckPending = pending;
}

std::string TQXSafeDataArray::GetFileName() const { return AddTrailingBackslash(QS->GetFullPath()) + QS->Name(); }

// ---------------------------------------------------------------------------
// Transactions

bool TQXSafeDataArray::InTransaction() const { return QD->InTransaction(); }

bool TQXSafeDataArray::StartTransaction(bool silent) {
  ++TransactionDepth;
  if (TransactionDepth != 1 || QD->InTransaction()) {
    LeaveMarkedOnStart = true;
    return true;
  }
  bool started = false;
  try {
    TransactionRecNo = GetRecordNo();
    started = QD->StartTransaction(silent);
  } catch (...) {
    --TransactionDepth;
    LeaveMarkedOnStart = true;
    throw;
  }
  if (!started) {
    --TransactionDepth;
    LeaveMarkedOnStart = true;
    return false;
  }
  if (QE->GetActive()) {
    try {
      QE->StartTransaction(silent);
    } catch (...) {
      // Without its QE half the transaction is not one: undo the QD half.
      --TransactionDepth;
      LeaveMarkedOnStart = true;
      QD->RollbackTransaction();
      throw;
    }
  }
  if (Exclusive) {
    LeaveMarkedOnStart = true;
    return true;
  }
  RereadCurrentRecord();
  if (LeaveMarkedOnStart) LeaveMarkedRecord();
  LeaveMarkedOnStart = true;
  if (GetRecordNo() == TransactionRecNo) return true;
  RollbackTransaction();
  if (!silent) RecordRaise("StartTransaction", "Transactions conflict");
  return false;
}

void TQXSafeDataArray::CommitTransaction() {
  if (TransactionDepth > 0) --TransactionDepth;
  if (TransactionDepth != 0 || !QD->InTransaction()) return;
  const bool qe = QE->GetActive() && QE->InTransaction();
  // Both decisions are on the disk before either file is written back;
  // the QD decision, written last, is the commit point.
  if (qe) QE->PrepareTransaction(kDecisionCommit);
  QD->PrepareTransaction(kDecisionCommit);
  if (qe) QE->CommitTransaction();
  QD->CommitTransaction();
  TransactionRecNo = 0;
}

void TQXSafeDataArray::RollbackTransaction() {
  if (TransactionDepth > 0) --TransactionDepth;
  if (TransactionDepth != 0 || !QD->InTransaction()) return;
  if (QE->GetActive() && QE->InTransaction()) QE->RollbackTransaction();
  QD->RollbackTransaction();
  const std::int64_t rec = TransactionRecNo;
  TransactionRecNo = 0;
  if (!GetActive()) return;
  RefreshFileSize();
  if (rec > 0 && RecordExists(rec)) DoGotoRecNo(true, rec);
}

void TQXSafeDataArray::PrepareTransaction(std::uint8_t decision) {
  if (!QD->InTransaction()) return;
  QD->PrepareTransaction(decision);
  if (QE->GetActive() && QE->InTransaction()) QE->PrepareTransaction(decision);
}

void TQXSafeDataArray::FinalizeTransaction() {
  if (QD->InTransaction()) return;
  if (QE->GetActive()) QE->FinalizeTransaction();
  QD->FinalizeTransaction();
}

bool TQXSafeDataArray::CheckAvailability() {
  if (QD->InTransaction()) return true;
  return QD->CheckStartAvailability();
}

// Journals a dead process left: one decision for both files, taken from
// the QD journal (see the header comment).
void TQXSafeDataArray::RecoverJournals() {
  if (Device == qdtMemory || ReadOnly) return;
  const std::string qdj = QD->GetJournalFileName();
  const std::string qej = BlobFields ? QE->GetJournalFileName() : std::string();
  const int sd = JournalState(qdj), se = qej.empty() ? -1 : JournalState(qej);
  if (sd < 0 && se < 0) {
    // A flag without a journal was left by a process that died between
    // ending its transaction and clearing the flag.
    if (ReadHeaderFlag(0) == 1) SetTransactionFlag(0);
    return;
  }
  if (JournalHeld(qdj) || (!qej.empty() && JournalHeld(qej))) return;
  if (se == kDecisionCommit && sd >= 0 && sd != kDecisionCommit) WriteJournalState(qej, kDecisionRollback);
  const bool pending = ForeignCheckPending;
  ForeignCheckPending = false;
  try {
    FinalizeTransaction();
  } catch (...) {
    ForeignCheckPending = pending;
    throw;
  }
  ForeignCheckPending = true;
  if (ReadHeaderFlag(0) == 1) SetTransactionFlag(0);
  RefreshFileSize();
  ClearBuffers(false, false);
  ResetPosition();
  First();
}

void TQXSafeDataArray::OpenTable() {
  if (GetActive()) return;
  TQXMarkDataArray::OpenTable();
  RecoverJournals();
}

// ---------------------------------------------------------------------------
// Structural operations

void TQXSafeDataArray::CheckNoTransaction(const char* method) {
  if (QD->InTransaction()) RaiseError(method, kMsgMustNotStart);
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

bool TQXSafeDataArray::LockRecord() { return QD->InTransaction() || TQXDataArray::LockRecord(); }
bool TQXSafeDataArray::UnlockRecord() { return QD->InTransaction() || TQXDataArray::UnlockRecord(); }

void TQXSafeDataArray::LockTable() {
  if (!QD->InTransaction()) TQXDataArray::LockTable();
}

void TQXSafeDataArray::UnlockTable() {
  if (!QD->InTransaction()) TQXDataArray::UnlockTable();
}

void TQXSafeDataArray::CommitTable() {
  if (!QD->InTransaction()) TQXDataArray::CommitTable();
}

void TQXSafeDataArray::Refresh() {
  if (!QD->InTransaction()) TQXMarkDataArray::Refresh();
}

void TQXSafeDataArray::FlushBuffers() {
  if (!QD->InTransaction()) TQXDataArray::FlushBuffers();
}

// ---------------------------------------------------------------------------
// Editing

template <class F>
void TQXSafeDataArray::InOwnTransaction(const char* method, F&& operation) {
  // A start refused because another user's transaction outlasted the wait
  // is an error: the caller must not take the change for done.
  if (!StartTransaction(true)) RecordRaise(method, kMsgStarted);
  try {
    operation();
  } catch (...) {
    RollbackTransaction();
    throw;
  }
  CommitTransaction();
}

void TQXSafeDataArray::Append(std::uint8_t lockMode) {
  if (lockMode != 0 && !CheckAvailability()) RecordRaise("Append", kMsgStarted);
  TQXDataArray::Append(lockMode);
}

void TQXSafeDataArray::Edit(std::uint8_t lockMode) {
  if (lockMode != 0 && !CheckAvailability()) RecordRaise("Edit", kMsgStarted);
  TQXDataArray::Edit(lockMode);
}

void TQXSafeDataArray::Delete() {
  if (!CheckAvailability()) RecordRaise("Delete", kMsgStarted);
  if (!AutoTransaction)
    TQXMarkDataArray::Delete();
  else
    InOwnTransaction("Delete", [this] { TQXMarkDataArray::Delete(); });
}

void TQXSafeDataArray::Recall() {
  if (!CheckAvailability()) RecordRaise("Recall", kMsgStarted);
  if (!AutoTransaction)
    TQXMarkDataArray::Recall();
  else
    InOwnTransaction("Recall", [this] { TQXMarkDataArray::Recall(); });
}

void TQXSafeDataArray::Post() {
  const bool editing = State == qdsEdit || State == qdsInsert;
  if (AutoTransaction && editing && !QD->InTransaction()) {
    InOwnTransaction("Post", [this] { TQXMarkDataArray::Post(); });
  } else {
    const bool save = ResyncOnPost;
    if (QD->InTransaction() && HasScrambledFields()) ResyncOnPost = true;
    try {
      TQXMarkDataArray::Post();
    } catch (...) {
      ResyncOnPost = save;
      throw;
    }
    ResyncOnPost = save;
  }
  ForeignCheckPending = true;
}

void TQXSafeDataArray::Cancel() {
  TQXDataArray::Cancel();
  ForeignCheckPending = true;
}

void TQXSafeDataArray::RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) {
  ForeignCheckPending = true;
  TQXDataArray::RecordErrorFmt(method, fmt, soft, args);
}

}  // namespace qx
