// A file whose writes can be grouped into a transaction. Between
// StartTransaction and CommitTransaction or RollbackTransaction nothing
// reaches the file: reads and writes go through the journal (block_manager.h).
// The one exception is a file held exclusively, whose blocks past its size
// at the start go into the file in place (nothing there to bring back); a
// rollback cuts the file back to that size.
//
// Commit order, each step durable before the next begins:
//   0. the whole range the write-back covers is locked (what this handle
//      holds already, its user's own record and table locks, counts);
//   1. the bytes written in place are flushed, then the journal's copied
//      blocks and pointer blocks;
//   2. the decision (state 2) with the view size is written and flushed, and
//      the journal's directory entry is flushed;
//   3. under that lock the file is cut or extended to the view size and
//      every copied block is written back;
//   4. the file is flushed;
//   5. the journal is deleted and its directory flushed.
// A commit refused before 2 (another user holds part of the range, the
// journal cannot be written) leaves the file untouched and the transaction
// running. A crash before 2 leaves state 1: the next FinalizeTransaction
// rolls back (the file was never touched). A crash after 2 leaves state 2:
// the next FinalizeTransaction repeats 3 to 5, which is idempotent. Once the
// decision is on the disk nothing another user holds can stop the commit,
// and nothing may write "rollback" over it: a write-back that fails keeps
// the journal for the next open and this object refuses further changes.
//
// Owners that commit several files as one (a table and its index files)
// replace steps 1 and 2 of every file by one group journal's decision
// (group_journal.h): each file is then written back and flushed (3, 4) and
// its journal removed without a folder flush (5): once the group is
// decided such a journal holds no decision, and rolling it back touches
// nothing (but for one that recorded a start size: see CommitGrouped).
//
// Whether another user's transaction runs on the file is the owner's
// business (OnCheckTransaction); this class polls and asks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "foundation/base_file.h"
#include "foundation/block_manager.h"

namespace qx {

class TQXGroupJournal;

// The decisions PrepareTransaction takes.
inline constexpr std::uint8_t kDecideCommit = journal::kStateCommit;
inline constexpr std::uint8_t kDecideRollback = journal::kStateRollback;

// Polls for another user's transaction: 200 tries, 225 ms apart.
extern std::uint16_t TransactionCheckTries;
extern std::uint16_t TransactionCheckDelay;

class TQXTransactionFile : public TQXBaseFile {
 public:
  explicit TQXTransactionFile(platform::TObject* owner = nullptr);
  ~TQXTransactionFile() override;

  bool InTransaction() const override;
  bool StartTransaction(bool silent);
  // Decision 2 (commit) or 3 (rollback), written and flushed.
  void PrepareTransaction(std::uint8_t decision);
  // Takes the lock the commit writes back under (step 0), waiting for other
  // users as any lock does and raising when they outlast the wait; nothing
  // is decided yet. Held until the commit ends or the transaction is rolled
  // back; owners of several files take every file's lock before the first
  // decision.
  void LockForCommit();
  void UnlockForCommit();
  void CommitTransaction();
  // Writes back a transaction whose commit decision PrepareTransaction has
  // made, for owners whose commit point lies in another file: whatever fails
  // here, the decision stands (the journal waits for the next open). With
  // keepLock the write-back lock stays held (UnlockForCommit), so that an
  // owner of several files lets readers in only once all are written back
  // (or, when one fails, once it has left the change for others to finish).
  void CompleteCommit(bool keepLock = false);
  void RollbackTransaction();

  // Commits under a group journal's decision (group_journal.h), for owners
  // that commit several files as one. GroupCommitAllowed: the transaction
  // runs and nothing was decided yet. DescribeCommit adds this file and
  // every byte range its commit writes to the group (the write-back lock is
  // to be held: LockForCommit). Once the group is decided,
  // WriteBackUnderGroup writes the file and flushes it; a failure keeps the
  // journal (and the group's) for the next open, and changes are refused
  // until the file is closed. DropGroupedJournal then removes this file's
  // journal without flushing its folder (the group's decision stands for
  // it), and EndGroupedCommit ends the transaction for the file's owner.
  bool GroupCommitAllowed() const;
  // Whether the running transaction wrote anything (bytes or a size).
  bool TransactionChanged() const { return txChanged_; }
  void DescribeCommit(TQXGroupJournal& group);
  void WriteBackUnderGroup(bool keepLock = false);
  // Whether a rollback of the journal as it stands would cut the file (it
  // recorded its start size): such a journal must go before the group's.
  bool JournalCutsBack() const { return manager_ && manager_->RollbackSize() >= 0; }
  void DropGroupedJournal();
  void EndGroupedCommit();
  // Leaves a transaction's journal as it stands for the next open to
  // finish; changes are refused until the file is closed.
  void KeepForNextOpen() {
    if (manager_)
      KeepJournalForNextOpen();
    else
      commitPending_ = true;
  }
  // Finishes a transaction an earlier process left behind: state 2 completes
  // the commit, anything else rolls back. A damaged journal in state 2
  // refuses the open.
  void FinalizeTransaction();
  // Removes journals that never got their name: a process killed while it
  // built one leaves it under a name of its own beside the journal's.
  // Those still being built stay. FinalizeTransaction does this first.
  void RemoveJournalLeftovers();

  platform::TFileHandle CreateFile(const std::string& fileName, bool overwrite) override;
  platform::TFileHandle OpenFile(const std::string& fileName, std::uint32_t mode) override;
  void CloseFile() override;
  std::int64_t Seek(int origin, std::int64_t offset) override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  void SetEOF() override;
  // The file's bytes [position, position + count) where this object holds
  // them in its own memory, in one piece: a memory file's image, or in a
  // transaction a page its journal holds (TQTBlocksManager::Held). With
  // change they count as written, and the caller changes them through the
  // pointer instead of writing them. nullptr when they are not held so, and
  // for a change the file refuses (read-only, a commit pending); then Read
  // and Write. Good until the next other call on this object. For a file no
  // one else writes (opened exclusively, or on the memory device): others'
  // locks are not asked.
  std::uint8_t* HeldBytes(std::int64_t position, std::int64_t count, bool change);
  bool Lock(bool silent, std::int64_t offset, std::int64_t length) override;
  bool Unlock(std::int64_t offset, std::int64_t length) override;
  bool Flush();

  bool CheckAvailability(const std::string& prompt);
  bool CheckAvailabilitySilent(const std::string& prompt);
  bool CheckStartAvailability();
  bool IsForeignTransaction();

  std::string GetJournalFileName() const { return JournalNameOf(GetFullFileName()); }
  // The name of the journal of the file of this name.
  static std::string JournalNameOf(const std::string& fileName) { return fileName + ".QT"; }

  // A journal an earlier transaction left beside the file (for owners that
  // finish several files' journals with one decision).
  enum class TLeftJournal { kNone, kHeld, kUndecided, kCommit, kRollback };
  // kHeld: another process has it open, its transaction is alive.
  TLeftJournal LeftJournal() const;
  // Turns a left journal's commit decision into a rollback; false when it
  // could not be written.
  bool RevokeLeftCommit();
  std::int64_t TransactionPosition() const { return InTransaction() ? txPos_ : logicalPos_; }
  std::uint8_t State() const { return state_; }
  bool Finalizing() const { return finalizing_; }
  // A decided commit could not be finished here; the journal waits for the
  // next open and changes are refused until the file is closed.
  bool CommitPending() const { return commitPending_; }
  TQTBlocksManager* Manager() const { return manager_.get(); }
  // Journal block size for new journals; 0 takes the disk's block size.
  void SetJournalBlockSize(std::int64_t size) { journalBlockSize_ = size; }
  // The most journal bytes a new journal gathers in memory before writing
  // them out (block_manager.h).
  void SetJournalGatherLimit(std::int64_t bytes) { journalGatherLimit_ = bytes; }

  std::function<void()> OnStartTransaction;
  std::function<void()> OnEndTransaction;
  std::function<void(bool& active)> OnCheckTransaction;

  static const std::string& ModifyPrompt();
  static const std::string& ActivatePrompt();

 private:
  bool RunCheck(const std::string& prompt, bool silent);
  // Creates this transaction's journal; false when the name is taken (by
  // another user's running transaction, or a journal left for the next open).
  bool CreateJournal(const std::string& journalName);
  void RequireNotPending(const char* method);
  // Steps 3 to 5 of the commit on a decided journal (taking the lock of
  // step 0 when it is not held). Whatever fails, the decision stands: the
  // journal waits for the next open.
  void FinishCommit(std::int64_t restorePos, bool keepLock = false);
  // Steps 3 and 4 under the lock of step 0 (taken when not held), with the
  // bytes gathered for their places in the file first when inPlaceToo.
  // Whatever fails keeps the journal for the next open.
  void WriteBack(std::int64_t restorePos, bool inPlaceToo, bool keepLock = false);
  void EndWithoutJournal();
  // Cuts away what the transaction wrote in place past the start size; when
  // that fails the journal stays for the next open.
  void CutBackInPlace();
  // Cuts the file to size when it is longer, and flushes the cut.
  void CutFileTo(std::int64_t size, const char* method);
  // Leaves the journal for the next open to finish; changes are refused
  // until the file is closed.
  void KeepJournalForNextOpen();
  void DropManagerAndJournal(bool committed, bool flushFolder = true);
  void RunEndHandler(std::exception_ptr earlier);

  std::uint8_t state_ = 0;
  std::unique_ptr<TQTBlocksManager> manager_;
  std::int64_t txPos_ = 0;
  std::int64_t savedPos_ = 0;
  std::int64_t savedSize_ = -1;
  bool finalizing_ = false;
  bool commitPending_ = false;
  bool commitLocked_ = false;
  bool txChanged_ = false;
  // The ranges LockForCommit locked: [0, view) but for the ranges this
  // handle held already (its user's own record and table locks).
  TLockedRanges commitLocks_;
  std::int64_t journalBlockSize_ = 0;
  std::int64_t journalGatherLimit_ = kJournalGatherLimit;
};

}  // namespace qx
