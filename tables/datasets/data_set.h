// TQXDataSet: the record store with named index tags. The tags are kept in
// the table's QS file behind the field descriptors (one descriptor each) and
// in one QI file each; the data set opens them with the table, keeps every
// tag's keys in step with the records it posts, deletes and recalls, and
// moves along the current tag.
//
//   data_set.cpp             object, settings, tag information, open/close
//   data_set_tags.cpp        adding, dropping and rebuilding tags, the
//                            index state flag and its repair
//   data_set_editing.cpp     Post, Delete, Recall with the tags' keys
//   data_set_navigation.cpp  the current index, moves along it, refresh
//   data_set_tables.cpp      copy, empty, pack, move, drop, field changes
//
// Index state flag. Byte 6 of the QD header is 1 while a writer is between
// changing a record and finishing its keys, and the writer holds the QD
// header lock for all of that time. A 1 that nobody's lock covers was left
// by a writer that died or failed: the tags no longer match the records and
// are rebuilt from their descriptors by the first user who can take the
// table for itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/char_sets.h"
#include "tables/datasets/index_tag.h"
#include "tables/storage/mark_data_array.h"
#include "tables/storage/safe_data_array.h"
#include "tables/storage/table_files.h"

namespace qx {

// One index described: a tag, or the AutoInc primary key.
struct TQXIndexInfo {
  std::string FileName;
  std::string TagName;
  std::string Expression;
  std::uint8_t Options = 0;
  TQXCharSet StripSet;
  std::uint8_t BlockKind = 0;
  std::uint8_t BuildMode = 0;
};

// A position: a record, the tag it was taken on (empty in record order) and
// the tag's index position, which lets a return skip the key search. The
// same record travels between client and server.
struct TQXBookmark {
  std::int64_t RecNo = 0;
  std::string TagName;
  TQIPosition Position;
};
using TQXNWBookmark = TQXBookmark;

// A bookmark of a saved cursor, parsed: the record number the writer stood
// on, its current tag (empty in record order), its key parts and the
// record's key (empty when the image held none, or one of another length
// than the reading tag's).
struct TQXDataSetCursorRec {
  std::int64_t RecNo = 0;
  std::string TagName;
  std::int16_t Parts = -1;
  std::vector<std::uint8_t> Key;
};

// What a key being edited is for.
enum : std::uint8_t { kKeyEditNone = 0, kKeyEditSearch = 1, kKeyEditRangeStart = 2, kKeyEditRangeEnd = 3 };

// Block kinds 1 and 2 give 1024-byte QI blocks, the others 2048.
inline constexpr std::int64_t TagBlockSize(std::uint8_t blockKind) {
  return blockKind == 1 || blockKind == 2 ? 1024 : 2048;
}

// Build modes of a new QI file: all keys sorted in memory, key by key, or
// in memory unless the table lives on the memory device.
enum : std::uint8_t { kBuildAuto = 0, kBuildInMemory = 1, kBuildKeyByKey = 2 };

class TQXDataSet : public TQXSafeDataArray {
 public:
  TQXDataSet();
  ~TQXDataSet() override;

  // ---- hooks ---------------------------------------------------------
  // Copies the data set's settings to a tag's index.
  virtual void SetupIndex(TQXBuiltInIndex& tag);
  // Called after the record's data changed.
  virtual void RecordChanged() {}
  void SetDevice(TQXDeviceType value) override;

  // ---- settings that reach every tag's QI file (data_set_settings.cpp) --
  // They hide the record store's setters of the same names.
  void SetReadOnly(bool value);
  void SetExclusive(bool value);
  void SetCaching(bool value);
  void SetCollisionQuery(bool value);
  void SetOnCollisionQuery(TQXBaseFile::TCollisionQuery value);
  // A changed name, folder or password loads the tags of the table it
  // names when the password matches; a changed name clears the current
  // index. Names compare trimmed and upper-cased, passwords exactly.
  void SetTableName(const std::string& name);
  void SetLocation(const std::string& folder);
  void SetPassword(const std::string& password);
  // The existing table files, then the existing QI files.
  std::vector<std::string> GetFileNames();
  void FlushBuffers() override;
  // Forces what was written into the table's files (records, blobs, every
  // open tag's QI file) to the disk, so that it survives a power loss; a
  // flush the system refuses raises, naming the file. Inside a transaction
  // nothing: its commit decides what is durable.
  void FlushToDisk(const char* method);

  // ---- tag information (closed tables load the tags from the QS file) --
  bool ReadIndexesInfo();
  std::uint8_t GetTagCount();
  std::uint8_t GetIndexesCount();
  bool HasPrimaryKey();
  std::string GetPrimaryFieldName();
  std::int16_t IndexOfIndexes(const std::string& name);
  TQXBuiltInIndex* GetIndexByNumber(int n);
  TQXBuiltInIndex* FindIndexTag(const std::string& name);
  // Opens a tag's QI file unless it is open (a tag's file opens on first use).
  void OpenTagFile(TQXBuiltInIndex& tag) {
    if (!tag.IsOpen()) MountTag(tag);
  }
  void GetIndexInfo(int tagNo, TQXIndexInfo& info);
  void GetQXIndexesInfo(int indexNo, TQXIndexInfo& info);
  bool IndexFileExists(const std::string& fileName);
  // The QI file of a base name in the table's folder.
  std::string IndexFilePath(const std::string& fileName) const;

  // ---- opening and closing -------------------------------------------
  void OpenTable() override;
  void CloseTable(bool save) override;
  bool IndexesOutOfDate();
  // Waits until no writer is between a record change and its keys; a flag
  // that no writer holds is repaired (see the header comment).
  void WaitIndexesInSync(const char* operation);
  void ResolvePrimaryKeyName(const std::string& name);

  // ---- tag maintenance (open, exclusive, writable table) ---------------
  void AddIndex(const std::string& fileName, std::string tagName, const std::string& expression,
                std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind, std::uint8_t buildMode);
  void DropIndex(const std::string& tagName);
  void DoDropIndex(std::string tagName);
  void AlterIndex(const std::string& tagName, const std::string& fileName, const std::string& newTagName,
                  const std::string& expression, std::uint8_t options, const TQXCharSet& stripSet,
                  std::uint8_t blockKind, std::uint8_t buildMode);
  void Reindex(const std::string& tagName);
  void DropIndexes();
  void BuildTagFile(TQXBuiltInIndex& tag, std::uint8_t blockKind, bool inMemory);
  bool BuildModeInMemory(std::uint8_t buildMode) const;
  static bool BracketsMatch(const std::string& expression);

  // ---- the current index and moves along it ----------------------------
  void SetIndexName(std::string name);
  const std::string& GetIndexName() const { return indexName_; }
  TQXBuiltInIndex* CurrentTag() const { return tags_.GetCurrent(); }
  // The tags, in the order they were added.
  const TQXTQXBuiltInIndexes& GetTags() const { return tags_; }
  TQXTQXBuiltInIndexes& GetTags() { return tags_; }
  void ResetPosition() override;
  std::int64_t GetRecordNo() override;
  void GotoRecordNo(std::int64_t recNo);
  void First(bool refresh);
  void Last(bool refresh);
  void First() { First(true); }
  void Last() { Last(true); }
  std::int64_t Next();
  std::int64_t Prior();
  std::int64_t MoveBy(std::int64_t count);
  std::int16_t GetKeyParts() const;
  std::int8_t KeyInRange();
  void GetCurrentKey(std::vector<std::uint8_t>& buffer);
  bool RecordExists(std::int64_t recNo) override;
  void GotoKeyRecord(const std::string& tagName, std::int16_t parts, const std::uint8_t* key, std::int64_t recNo);
  std::int64_t FindAutoIncRecord(std::int64_t value);
  void Refresh() override;
  std::int64_t GetRecordCount() override;
  // On a shared table whose view was empty, another user may have written
  // records meanwhile: the record the re-read found is placed on the
  // current tag, and inside the range when one is applied.
  bool GetEmpty() override;
  void CancelRange();
  void SetFlushing(bool value);
  void SetDeletedRecords(bool value) override;

  // ---- key search (data_set_keys.cpp, data_set_ranges.cpp) -------------
  // Exact search for a key given as typed values, one per key element in
  // order, or as the tag's binary key.
  bool FindKey(const TQXKeyItems& items);
  bool FindKeyData(const std::uint8_t* key);
  // Bytes of a key of the current index; -1 without one.
  std::int64_t GetKeySize();
  // Key editing: SetKey, assignments to the key fields through the field
  // setters, then GotoKey (exact) or GotoNearest (first key not below the
  // assigned elements).
  void SetKey();
  bool GotoKey();
  void GotoNearest();
  void FindNearest(const TQXKeyItems& items);
  void FindNearestData(const std::uint8_t* key);
  // The edit touched a key field of the current tag.
  bool IsKeyFieldModified();

  // ---- ranges (data_set_ranges.cpp) ------------------------------------
  // EditRangeStart, assignments, EditRangeEnd, assignments, ApplyRange. In
  // browse state ApplyRange applies the last range again on its own tag.
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void SaveRange();
  void RestoreRange();
  // A range given as binary keys of the current tag (the end key nullptr:
  // the start key).
  void SetRange(const std::uint8_t* startKey, const std::uint8_t* endKey, std::int16_t searchParts,
                std::int16_t rangeParts);
  // The range copies of the current tag taken for SaveRange.
  void SaveRangeKeys();

  // ---- bookmarks and the cursor (data_set_bookmarks.cpp) -----------------
  void GetBookmark(TQXBookmark& bookmark);
  void SetBookmark();
  void GotoBookmark(const TQXBookmark& bookmark);
  void GotoSavedBookmark();
  bool BookmarkValid(const TQXBookmark& bookmark);
  // The position SetBookmark remembered, with the index position the tag
  // remembered then (a bookmark of record 0 before the first SetBookmark).
  TQXBookmark SavedBookmark();
  std::unique_ptr<TQXDataArrayCursor> CreateCursor() override;

  // ---- editing -------------------------------------------------------
  void Append(std::uint8_t lockMode = 0) override;
  void Edit(std::uint8_t lockMode = 0) override;
  void Post() override;
  void Delete() override;
  void Recall() override;
  void MarkRecord(bool mark, const char* operation);
  // The common start of Delete and Recall on a table with tags: browse
  // state, and with a current tag no other user's transaction and the
  // record still where it stood; false when there is nothing to mark.
  bool ReadyToMark(const char* operation);
  void MarkIndexKeys(bool mark);

  // ---- transactions over the table files and every QI file -------------
  // The outermost start takes the table files, then every QI file in tag
  // order; a start that fails half-way gives back what it took. With a
  // current tag on a shared table the start then finds the record along
  // the tag again: when another user's change moved it, the transaction is
  // rolled back and "Transactions conflict" raised (false with noWait).
  // Commit and rollback take the QI files first.
  bool StartTransaction(bool noWait) override;
  void CommitTransaction() override;
  void RollbackTransaction() override;
  // Prepares the table files, then every QI file; finishing a transaction
  // another process left behind takes the QI files first.
  void PrepareTransaction(std::uint8_t decision);
  void FinalizeTransaction() override;

  // ---- many changes as one locked pass ----------------------------------
  // For the length of its scope the QD header lock is held (taken once,
  // raising "header locked" with the operation's name when another user
  // keeps it), the view is re-read once, and the index state flag is raised
  // once: the deletes, recalls and posts made inside neither lock, re-read
  // the view nor write the flag each. Holding the header lock keeps every
  // other writer out, so the table counts as unshared meanwhile. The flag
  // comes down at the end only when every change inside finished its keys,
  // as it would after each alone; one that stopped half-way leaves it up
  // for the tags to be rebuilt. A nested scope joins the outermost.
  class TChangeBatch {
   public:
    TChangeBatch(TQXDataSet& ds, const char* operation);
    ~TChangeBatch();
    TChangeBatch(const TChangeBatch&) = delete;
    TChangeBatch& operator=(const TChangeBatch&) = delete;

   private:
    TQXDataSet& ds_;
  };
  bool InChangeBatch() const { return batchDepth_ > 0; }

  // ---- table-level operations ------------------------------------------
  void CopyStructure(const std::string& dest);
  void EmptyTable();
  // EmptyTable for an open memory table whose images are all there is of
  // it: the records and the items of every tag go, the table stays open
  // with its structure, and the view stands before the first record.
  // False, with nothing changed, where only closing and emptying will do
  // (see TQXDataArray::EmptyOpenImages; a range, a transaction, deferred
  // keys or a tag that is not open also rule it out).
  bool EmptyOpenTable();
  void CopyTable(const std::string& dest);
  void PackTable() override;
  void MoveTable(const std::string& dest);
  void DropTable();
  void AlterField(std::string fieldName, std::string newName, TQXFieldType type, std::uint16_t size, bool coded,
                  bool required, std::uint16_t parameter) override;
  void DropField(std::string fieldName) override;
  std::int16_t IsFieldIndexed(const std::string& fieldName, const std::string& tagName);

  // ---- callbacks of every tag's index ----------------------------------
  std::int8_t CompareIndexKeys(const void* key1, const void* key2, std::int64_t& recNo1, std::int64_t& recNo2,
                               TQXBuiltInIndex& tag);
  void CodeIndexKey(void* key, bool decode, TQXBuiltInIndex& tag);

  // ---- state -----------------------------------------------------------
  // The primary key orders the records instead of a tag.
  bool GetUsePrimaryKey() const { return usePrimaryKey_; }
  // The split mode handed to every index file created from now on.
  std::uint8_t GetIndexSplitMode() const { return indexSplitMode_; }
  void SetIndexSplitMode(std::uint8_t value) { indexSplitMode_ = value; }
  // Off, a search key's unassigned calculated elements keep what they held.
  bool GetStrictSeek() const { return strictSeek_; }
  void SetStrictSeek(bool value) { strictSeek_ = value; }
  // A range limits the records (SetRange, CancelRange).
  bool GetRanged() const { return ranged_; }
  // The order of the last two keys the current tag compared.
  std::int8_t GetLastCompare() const { return lastCompare_; }
  void SetLastCompare(std::int8_t value) { lastCompare_ = value; }
  // The record number GetBookmark last saved.
  std::int64_t GetSavedBookmarkRecNo() const { return savedBookmarkRecNo_; }

 protected:
  // The index files of the table's own tags ("<tag file>.QI", as its
  // structure file lists them) are the table's too; no other file is.
  std::int64_t GroupedFileHeaderSize(const std::string& bareName) override;
  std::vector<TQXTransactionFile*> TableFiles() override;
  // The tags read their files again.
  void LeftChangeFinished() override;
  bool OwnJournalsLeft() override;
  // The tags' index files count too.
  std::uint64_t TableWaitedReads() override;
  // A read along the current tag on a shared table (a move, a search, a
  // count): when it waited for another user who then died in its commit,
  // what that user left is finished and the read made again
  // (ReadAgainAfterWait), as a record read is. One that moves from the
  // current record (fromCurrent) starts again from it, as the table now
  // has it.
  void ReadAlongTag(const char* method, bool fromCurrent, const std::function<void()>& read);
  // The QD header lock for one scope: taken (raising with the operation's
  // name when another user keeps it) and given back when the scope ends.
  class THeaderLock {
   public:
    THeaderLock(TQXDataSet& ds, const char* operation);
    ~THeaderLock();
    THeaderLock(const THeaderLock&) = delete;
    THeaderLock& operator=(const THeaderLock&) = delete;

   private:
    TQXDataSet& ds_;
  };

  // A table is shared when it is neither exclusive nor in a transaction.
  bool Shared() const { return !GetExclusive() && !InTransaction() && batchDepth_ == 0; }
  bool OnMemoryDevice() const { return GetDevice() == qdtMemory; }
  // The tag descriptors of the QS file as it stands, with the password
  // test; the file is read through the table's structure file object.
  std::vector<TQSIndexDesc> ReadTagDescriptors(const char* operation, bool& passwordOK);
  // Rewrites the tag descriptors behind the field descriptors and the
  // header's tag count.
  void WriteTagDescriptors(const char* operation, const std::vector<TQSIndexDesc>& tags);
  TQXBuiltInIndex* AddTagFromDescriptor(const TQSIndexDesc& desc);
  void MountTag(TQXBuiltInIndex& tag);
  void CloseTags(bool save);
  void CheckTagMaintenance(const char* operation);
  // Moves to a record without the mark check.
  void GotoPhysical(std::int64_t recNo) { GotoPhysicalRecNo(recNo); }
  // Moves to the record the current tag's index stands on.
  void FollowIndex();
  // FollowIndex right after a search or move of the index, whose read of
  // the QI file ran the check a record read runs first on a shared table
  // (FinishLeftChangeBeforeRead): the record read does not run it again.
  void FollowIndexJustRead();
  void PostPending();
  void RefreshIndexPosition(const char* operation);

  // Key operations: an open table with an index to search; false when the
  // table holds no record.
  bool CheckKeyIndex(bool forbidPrimaryKey, const char* operation);
  // Every changed field is used by the current tag.
  bool CheckKeyFields(bool raise, const char* operation);
  void ValidateKeyItems(const TQXKeyItems& items, const char* operation);
  // The key of the typed values: each at its element's place, in the form
  // key building gives it.
  std::vector<std::uint8_t> EncodeKeyItems(const TQXKeyItems& items);

  // The index state flag.
  void SetIndexState(std::uint8_t value);
  // The window between a record change and its keys: the flag goes up, and
  // down when every tag has the keys. Inside a transaction no flag is
  // needed (the journal undoes a change that does not finish); the answer
  // says whether the flag went up.
  bool OpenKeyWindow();
  void CloseKeyWindow(bool opened);
  // A change that failed half-way and could not be put right: the flag
  // goes up (in a transaction, for the commit to carry) and stays up.
  void MarkTagsOutOfDate();
  // Reads the flag once; false when another user's lock covers the header.
  bool TryReadIndexState(std::uint8_t& value);
  bool RepairIndexState();
  // Repairs a flag that no writer holds before an edit starts (the repair
  // moves through the records, which it cannot do during an edit).
  void RepairStaleIndexState();
  void RebuildAllTags();
  // A load of new records into a table that holds none, with no current
  // tag: the records go in without their keys and every tag is built once
  // from them at the end, one sort per tag in place of a tree search and a
  // block rewrite per key. The build gives the items adding the keys record
  // by record gives, in the same order (a unique tag keeps the first record
  // of a key). The index state flag stays up meanwhile, so a load that dies
  // leaves tags the next user rebuilds. False, and nothing changed, when
  // the keys must go in one by one: no tags, records in the file, a current
  // tag, a shared table, a transaction or automatic transactions.
  // expected: the records the load will write, for the collection's room.
  bool BeginDeferredKeys(std::int64_t expected);
  // Builds every tag from the records as they stand and lowers the flag;
  // the deferral is over even when the build fails (the flag then stays up).
  void EndDeferredKeys();
  bool KeysDeferred() const { return keysDeferred_; }
  // Keeps the sort items of the record just written for the build at the
  // deferral's end (the keys as adding them at the post would build them).
  void CollectDeferredKeys();
  // Positions the current tag's index on the current record's item; false
  // when it holds none.
  bool AlignCurrentTag();

  void ReloadTags();
  // Key editing and ranges.
  void StartKeyEditing(bool forbidPrimaryKey, std::uint8_t mode, const char* operation);
  void CheckKeyEditing(const char* operation);
  // The current tag; "No associated index" without one.
  TQXBuiltInIndex& KeyTag(const char* operation);
  // The key of the buffer being edited, elements after last at their
  // lowest value in the tag's order.
  void BuildEditedKey(std::uint8_t* buffer, int last);
  void GotoNearestAutoInc(std::int64_t value);
  // -1 below the range, 1 above it, 0 inside (over GetKeyParts elements).
  std::int8_t KeyAgainstRange(const std::uint8_t* key);
  // Finds the range's first and last records; keep returns to the record
  // and index position the data set had.
  void ComputeRange(bool keep);
  void PutRangeKeys(const std::uint8_t* startKey, const std::uint8_t* endKey, std::int16_t searchParts,
                    std::int16_t rangeParts);
  // After a change of the current record or of other users' records: the
  // range is found again and the data set stays in it.
  void StayInRange();
  std::int64_t MoveInRange(std::int64_t count);
  void GotoRangeEnd(std::int64_t recNo, const TQIPosition& position);
  void MoveToEnd(bool last, bool refresh);
  // The moves along the current tag (Next, Prior, MoveBy), once the table
  // is active and no post is pending.
  std::int64_t NextAlongTag();
  std::int64_t PriorAlongTag();
  std::int64_t MoveByAlongTag(std::int64_t count);
  bool FindKeyAlongTag(const std::uint8_t* key);
  void ResyncIndexPosition(const char* operation);
  // Bookmarks: the previous record number, -1 when nothing was done.
  std::int64_t DoGotoBookmark(const TQXBookmark& bookmark, bool saved);
  void CheckBookmarkRange(std::int64_t target, std::int64_t previous);

  // DoPost and its pieces.
  void DoPost();
  // After a failed post: makes a tag hold exactly the written record's key.
  void ResyncTagAfterError(TQXBuiltInIndex& tag, bool inserting);

 private:
  std::int64_t BuildKeyByKey(TQXBuiltInIndex& tag);
  // Fills the tag's open, empty index from sorted items; collected: the
  // sort items of every record in the file, used instead of reading the
  // records when given.
  void BuildInMemory(TQXBuiltInIndex& tag, std::vector<std::uint8_t>* collected);
  // The current index's name as set (a tag, the primary key's, or empty);
  // the tags of the table.
  std::string indexName_;
  TQXTQXBuiltInIndexes tags_;
  // Reading the tag descriptors (ReadIndexesInfo is not entered again).
  bool ReadingTags = false;
  // The record numbers of the range's first and last records.
  std::int64_t RangeFirstRecNo = -1;
  std::int64_t RangeLastRecNo = -1;
  // The last AutoInc search: the value sought, the record it left the data
  // set on, and its answer (-1 for none), for a search of the same value.
  std::int64_t AutoIncSearchValue = -9223372036854775807ll;
  std::int64_t AutoIncSearchRecNo = 0;
  std::int64_t AutoIncSearchResult = -1;
  std::uint8_t KeyEditMode = kKeyEditNone;
  bool SavedRanged = false;
  bool usePrimaryKey_ = false;
  std::uint8_t indexSplitMode_ = 3;
  bool strictSeek_ = true;
  bool ranged_ = false;
  std::int8_t lastCompare_ = 0;
  std::int64_t savedBookmarkRecNo_ = -1;
  std::string SavedIndexName;
  // The last range ApplyRange applied, for applying it again.
  std::vector<std::uint8_t> AppliedRangeStart, AppliedRangeEnd;
  std::int64_t AppliedRangeSize = 0;
  std::string AppliedRangeTag;
  // The record the tag's index held at the last bookmark's position.
  std::int64_t LastBookmarkRecNo = 0;
  std::string SavedBookmarkTag;
  bool InDataSetPost = false;
  bool EmptyRecheckRunning = false;
  bool keysDeferred_ = false;
  // Memory device: no tag found a disk copy of its QI file when the table
  // opened, and no tag was built since.
  bool tagsAlone_ = false;
  // Per tag, the sort items of the records written during the deferral,
  // at their record number's place; the number of records they cover, -1
  // once the collection was given up (the build then reads the records).
  std::vector<std::vector<std::uint8_t>> deferredItems_;
  std::vector<bool> deferredSeen_;
  std::int64_t deferredCount_ = 0;
  // The change batch: its depth, the header bytes it locked, whether it
  // raised the flag, the key windows opened inside and not yet closed, and
  // whether a change inside left the tags out of date.
  std::int32_t batchDepth_ = 0;
  TQXBaseFile::TLockedRanges batchHeader_;
  bool batchFlagged_ = false;
  std::int32_t batchWindows_ = 0;
  bool batchKeysFailed_ = false;
};

// The data set's position as bytes: its bookmarks carry the current tag's
// name, the record's key and the key parts, so that a position is restored
// along the tag and inside the range.
class TQXDataSetCursor : public TQXMarkDataArrayCursor {
 public:
  explicit TQXDataSetCursor(TQXDataSet* dataSet);
  TQXDataSet& GetDataSet() const { return *dataSet_; }
  std::uint32_t GetBookmarkSize() const override;
  void Next() override;
  void Prior() override;
  void GotoRecNo(std::int64_t recNo) override;
  std::int64_t GetRecNo() override;
  // The record store's bookmark of a data set without a current tag: its
  // record number alone.
  void GotoBookmarkData(const std::uint8_t* data) override;
  // Where a parsed bookmark leads: along its tag to its key and record,
  // inside the range (a filtered data set skips rejected records on the
  // way, a table runs its scroll events).
  virtual void GotoBookmarkData(const TQXDataSetCursorRec& bookmark);
  void WriteBookmark(std::uint8_t*& p) override;
  // Reads stay inside the image: the lengths a bookmark holds may come
  // from another tag or from a peer.
  bool ReadBookmark(const std::uint8_t* p) override;
  bool ReadCursor(const std::uint8_t* p) override;

 protected:
  static const std::uint8_t* KeyOf(const TQXDataSetCursorRec& bookmark) {
    return bookmark.Key.empty() ? nullptr : bookmark.Key.data();
  }

 private:
  TQXDataSet* dataSet_;
  const std::uint8_t* imageEnd_ = nullptr;
};

}  // namespace qx
