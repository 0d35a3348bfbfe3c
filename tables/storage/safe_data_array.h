// TQXSafeDataArray: the record store made safe for several users of one
// table by grouping its changes into one transaction over the QD and QE
// files. The QD header's transaction flag tells other processes that a
// transaction runs; their writes wait for it in the file layer.
//
// Commit is atomic over both files: the QE journal's decision is written
// and flushed first, then the QD journal's, which is the commit point;
// only then is either file written back. At open, journals left by a dead
// process are finished when the QD journal says commit (or is gone while
// the QE journal says commit) and rolled back otherwise.
//
// A descendant whose transaction spans more files of the table (its index
// files) commits them with the QD and QE files as one change under a group
// journal (CommitGrouped, group_journal.h), which the open finishes or
// drops before anything else.
//
// Every commit moves the QD header's commit stamp on with its own bytes;
// the group journal carries the stamp its commit gives, so that a journal
// of another time than the files is set aside rather than replayed over
// later changes. A grouped commit raises the transaction flag to "decided"
// before its write-back and lowers it after; a decided flag found with a
// journal that cannot be finished says the files may be torn: the tags are
// rebuilt and the table reported (GetRecoveryNote).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/group_journal.h"
#include "platform/files.h"
#include "tables/storage/mark_data_array.h"

namespace qx {

class TQXSafeDataArray : public TQXMarkDataArray {
 public:
  TQXSafeDataArray();
  // Closes the table while the whole object still stands: its transaction
  // is rolled back and its flag cleared through this class's handlers.
  ~TQXSafeDataArray() override;

  // ---- settings and state ----------------------------------------------
  // Post, Delete and Recall run in a transaction of their own.
  bool GetAutoTransaction() const { return autoTransaction_; }
  void SetAutoTransaction(bool value) { autoTransaction_ = value; }
  // Nesting depth of this object's StartTransaction calls.
  std::int16_t GetTransactionDepth() const { return transactionDepth_; }
  // The record number remembered when the outermost transaction started.
  std::int64_t GetTransactionRecNo() const { return transactionRecNo_; }
  // The refresh flag: while set, whether another user's transaction runs is
  // read from the QD header.
  bool GetForeignCheckPending() const { return foreignCheckPending_; }

  // ---- transactions ----------------------------------------------------
  bool InTransaction() const;
  // On a shared table a current record that the file no longer holds (it
  // was cut off by another user) is left first for the nearest record that
  // is there; the transaction starts and returns to that one.
  virtual bool StartTransaction(bool silent);
  virtual void CommitTransaction();
  virtual void RollbackTransaction();
  void PrepareTransaction(std::uint8_t decision);
  virtual void FinalizeTransaction();
  bool CheckAvailability();
  void SetTransactionFlag(std::uint8_t value);

  void OpenTable() override;
  // Closing rolls back a running transaction (the files do): the nesting
  // count goes back to 0 with it.
  void CloseTable(bool saveFiles) override;

  // ---- structural operations (refused inside a transaction) ------------
  void CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location);
  void DropTable();
  void EmptyTable();
  void CopyTable(const std::string& dest);
  void AlterTable(TQXCodePage codePage, const std::string& tableName, const std::string& password,
                  const platform::TGUID& guid) override;
  void PackTable() override;
  void AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled, bool required,
                std::uint16_t precision) override;
  void DropField(std::string name) override;
  void AlterField(std::string oldName, std::string newName, TQXFieldType type, std::uint16_t size, bool scrambled,
                  bool required, std::uint16_t precision) override;

  // ---- no-ops inside a transaction -------------------------------------
  bool LockRecord() override;
  bool UnlockRecord() override;
  void LockTable() override;
  void UnlockTable() override;
  void CommitTable();
  void Refresh() override;
  void FlushBuffers() override;

  // ---- editing ---------------------------------------------------------
  void Append(std::uint8_t lockMode = 0) override;
  void Edit(std::uint8_t lockMode = 0) override;
  void Delete() override;
  void Recall() override;
  void Post() override;
  void Cancel() override;

  void RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) override;

  // Folder and table name without extension: the base of the three files.
  std::string GetFileName() const;

  // Before a shared user reads the table's files (a record here, a tag's
  // items through its index): a change a dead user left half written back
  // is finished first (FinishLeftChange); without it a read would show
  // records or tag items neither old nor new until this user's next write.
  // A read-only user, which cannot finish it, is refused with the open's
  // error while it is left. Costs one positioned read of the QD header;
  // nothing on a table held exclusively. Raises under method.
  void FinishLeftChangeBeforeRead(const char* method);

  // What this object last found left behind and did about it since it was
  // opened: a dead user's change finished, a table possibly damaged, or a
  // commit of its own whose files the next open finishes; "" for none.
  const std::string& GetRecoveryNote() const { return recoveryNote_; }

 protected:
  // Commits the outermost transaction of the QD and QE files and of more
  // (further files of the table, in the QD file's folder, in a transaction
  // each) as one change: one group journal decides for all of them. False,
  // with nothing done, when they cannot be grouped (a memory table, a
  // decision already taken, a file elsewhere); the caller commits as
  // before. A refusal before the decision leaves every transaction running
  // and nothing written; past it, a failure leaves the journals for the
  // next open and the files refuse changes until closed.
  bool CommitGrouped(const std::vector<TQXTransactionFile*>& more);
  // The refresh flag: set after a layer's own post, cancel and errors;
  // a layer whose post wraps the store's own keeps the value it had.
  void SetForeignCheckPending(bool value) { foreignCheckPending_ = value; }
  // Set for a record read that follows at once a read which ran
  // FinishLeftChangeBeforeRead: the record read skips it.
  bool leftChangeChecked_ = false;
  // A descendant that positions by its own means clears this just before
  // StartTransaction: the start then does not move off a marked record.
  // Every start sets it again.
  void SetLeaveMarkedOnStart(bool value) { leaveMarkedOnStart_ = value; }
  void CheckNoTransaction(const char* method);
  // A change another user decided and did not finish (its process died
  // after its group journal reached the disk) is finished before this user
  // writes, starts a transaction or refreshes: a later change would
  // otherwise be written over when the journal is finished at last. Runs
  // under the QD header lock (HeaderLockTaken); raises under method when a
  // live owner keeps the journal past the wait or it cannot be finished.
  void FinishLeftChange(const char* method);
  void HeaderLockTaken(const char* method) override;
  // A mark outside a transaction is a change no journal carries: the
  // commit stamp moves on before it, as before a post (shared, under the
  // header lock MarkRecord holds; or on a table held exclusively).
  void MarkWriting(const char* method) override;
  void ReadRecord(bool keepEdit) override;
  // Nonzero while the QD header (through its view) says no transaction
  // runs: the commit stamp, which every change of another user's moves
  // (commits, rebuilds, emptying, and every write outside a transaction
  // at its header lock's end). Blocks read under it stay the file's own
  // while it holds.
  std::uint64_t SharedReadEpoch() override;
  // The commit stamp (table_files.h) the current record was read under.
  bool BlobsMatchRecord() override;
  void BeforeRecordsRead(const char* method) override { FinishLeftChangeBeforeRead(method); }
  // Before a write into the table's files outside a group commit: a group
  // commit's done mark that may not be on the disk yet is flushed there
  // (group_journal.h); raises under method when the journal is a decision
  // left unfinished, or another user's that outlasts the wait.
  void SettleGroupJournal(const char* method);
  // After FinishLeftChange wrote another user's change into the files: what
  // this object keeps of them is read again.
  virtual void LeftChangeFinished();
  // A read that spans several reads of several files (a move or a search
  // along a tag, a count between two positions) and had to wait for
  // another user's lock may have waited for a commit whose writer then
  // died part-way through its write-back (its locks went with it), and so
  // read part of the files old and part new. MarkRead is taken before such
  // a read; ReadAgainAfterWait after it finishes what the dead writer left
  // (a read-only user waits for a writer to) and says whether the read is
  // to be made again: only when some read waited, and a change was
  // finished or committed meanwhile. Raises under method as the finishing
  // does.
  struct TReadMark {
    std::uint64_t Waits = 0;
    std::uint64_t Finished = 0;
    std::uint64_t Stamp = 0;
  };
  TReadMark MarkRead();
  bool ReadAgainAfterWait(const TReadMark& mark, const char* method);
  // The reads of the table's files that waited for another user's lock
  // (TQXBaseFile::WaitedReads), all files together.
  virtual std::uint64_t TableWaitedReads();
  // Whether a file of the table has a journal of its own beside it (this
  // object runs no transaction: it is another user's, live or dead).
  virtual bool OwnJournalsLeft();
  // The header size of a file a left group journal names (no folder) when
  // it is one of this table's (the QD and QE files here, the index files of
  // its tags in a data set); -1 for any other file, which no journal of
  // this table may write.
  virtual std::int64_t GroupedFileHeaderSize(const std::string& bareName);
  // The open files of the table a commit writes back: the QE (when open)
  // and QD files here, the tags' index files in a data set. Finishing what
  // a dead user left locks them all, as a commit does.
  virtual std::vector<TQXTransactionFile*> TableFiles();
  void Note(const char* text);

 private:
  void RecoverJournals();
  void RefuseUnfinishedChange(const char* method);
  // What a left group journal of this table may name and size, and the
  // table's commit stamp that tells its time.
  TQXGroupOwner GroupOwner();
  // A decided commit (the transaction flag says so) whose group journal
  // was not finished here may have been torn in its write-back: the tags
  // are rebuilt and the table reported.
  void ReportMaybeTorn();
  void RollBackStart();
  // After the files' rollback: ends an edit begun inside the transaction
  // and returns to the record it started on, when that still exists.
  void ReturnAfterRollback(std::int64_t rec);
  // Takes the QD header lock for a write outside a transaction on a shared
  // table, once no other user's transaction runs: their commit writes
  // their view of the files back over whatever was written meanwhile. A
  // start sets its flag under the same lock, so none slips in between this
  // check and the write. Raises under method when the lock or the wait
  // fails.
  void LockHeaderForWrite(const char* method);
  // A transaction flag that a live transaction holds (not one a dead
  // process left, nor one its owner could not lower).
  bool ForeignTransactionRuns();
  void LowerTransactionFlag();
  // The writer lock (table_files.h): whether another user holds it, and
  // this user's own, taken for its transaction or while it finishes what a
  // dead user left. Taken only under the QD header lock, after that lock
  // finished what was left: whoever holds it is alive and left nothing.
  bool WriterLockHeldByOther() const;
  bool TakeWriterLock();
  void ReleaseWriterLock();
  // The transaction flag as the QD file holds it now, read through a view
  // of its header (no system call, no wait for another user's header lock);
  // through the file where there is no view.
  std::uint8_t PeekTransactionFlag();
  // The commit stamp the same way.
  std::uint64_t PeekCommitStamp();
  void MapHeader();
  void UnmapHeader();
  // Whether a decided change is left that a reader may not read past (a
  // whole group journal, a damaged one beside the files' own journals, a
  // file's own journal that says commit), or cannot be told yet.
  bool UnfinishedChangeLeft();
  // Runs fn with every file of the table locked for a write-back and the
  // writer lock held, as a live commit holds them: the ranges first, so
  // that a reader who finds the writer lock held never finds the files
  // open to reading under the write-back. Nothing runs (false) when a
  // live user holds the writer lock. Called under the QD header lock.
  bool WithFinishLocks(const char* method, const std::function<void()>& fn);
  // The QD header bytes locked on the file itself, for the open's and a
  // read-only user's look at what was left: no wait for another user's
  // running transaction (the header lock's own check), and no finishing
  // started by the lock's taking. Nothing when this user holds them.
  class THeaderBytesLock {
   public:
    THeaderBytesLock(TQXSafeDataArray& table, const char* method);
    ~THeaderBytesLock();
    THeaderBytesLock(const THeaderBytesLock&) = delete;
    THeaderBytesLock& operator=(const THeaderBytesLock&) = delete;

   private:
    TQXSafeDataArray& table_;
    bool took_ = false;
  };
  // FinishLeftChange's work, under the locks it needs.
  void FinishLeftJournals(const char* method, const std::string& groupName, bool groupLeft);
  // The open file object of the table's file of that full name, or null.
  TQXBaseFile* OpenTableFile(const std::string& fullName);
  template <class F>
  void InOwnTransaction(const char* method, F&& operation);

  std::int64_t transactionRecNo_ = 0;
  // An edit or insert was pending when the outermost transaction started
  // (an automatic transaction around a post): a rollback keeps it.
  bool editBeforeStart_ = false;
  bool autoTransaction_ = false;
  std::int16_t transactionDepth_ = 0;
  bool foreignCheckPending_ = true;
  bool leaveMarkedOnStart_ = true;
  std::string recoveryNote_;
  bool finishingLeft_ = false;
  // The open's own record reads come before its recovery of what was left.
  bool opening_ = false;
  // This object's last group commit wrote its done mark without a flush.
  bool groupDoneOwed_ = false;
  // The header lock taken is the transaction flag's: a done mark waiting
  // for the disk is left to wait (HeaderLockTaken, FinishLeftChange).
  bool transactionFlagWrite_ = false;
  // The transaction's end leaves the flag as it is: a decided commit whose
  // write-back failed keeps it up for whoever finishes it.
  bool keepTransactionFlag_ = false;
  bool writerLocked_ = false;
  // The commit stamp taken just before the current record was read.
  std::uint64_t recordStamp_ = 0;
  // Changes dead users left that this object finished (each clears its
  // buffers).
  std::uint64_t leftChangesFinished_ = 0;
  // The view of the QD header (PeekTransactionFlag) and the handle it was
  // made for.
  const std::uint8_t* qdHead_ = nullptr;
  // Files a finisher opened to lock and write (WithFinishLocks).
  std::vector<std::unique_ptr<TQXBaseFile>> finishFiles_;
  platform::TFileHandle qdHeadHandle_ = platform::kInvalidFileHandle;
};

}  // namespace qx
