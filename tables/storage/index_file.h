// TQXIndex: one index over one QI file. It creates, opens, empties, closes
// and deletes the file, adds, replaces, marks and removes items, finds keys,
// walks the items in both directions, hands out positions, counts, and builds
// a whole index from sorted items in memory.
//
// Keys are opaque: the owner installs a comparison of (key, record number)
// pairs and, optionally, a coding applied to the keys of leaf items on their
// way to and from the file. The separator tree (TQIIndexTree) and the leaf
// chain (TQIIndexList) do the block work; this class holds the header image,
// the header lock and the current position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "tables/storage/index_block_io.h"
#include "tables/storage/index_disk_file.h"
#include "tables/storage/index_format.h"

namespace qx {

class TQXTransactionFile;

class TQIIndexTree;
class TQIIndexList;

// Negative, zero or positive as (searchKey, searchRecNo) sorts before, equal
// to or after (itemKey, itemRecNo). Owner is the object given to the index.
using TQXCompareKeysProc = std::int8_t (*)(const void* searchKey, const void* itemKey, std::int64_t& searchRecNo,
                                           std::int64_t& itemRecNo, TObject* owner);
using TQXCompareKeysMethod =
    std::function<std::int8_t(const void* searchKey, const void* itemKey, std::int64_t& searchRecNo,
                              std::int64_t& itemRecNo, TObject* owner)>;
// Direction 0 encodes the key bytes in place before a leaf is written, 1
// decodes them after a leaf was read.
using TQXCodeKeysProc = void (*)(void* key, int direction, TObject* owner);
using TQXCodeKeysMethod = std::function<void(void* key, int direction, TObject* owner)>;

inline constexpr int kCodeKeysEncode = 0;
inline constexpr int kCodeKeysDecode = 1;

// A place in the index as bookmarks carry it: a leaf block and an item in it.
struct TQIPosition {
  std::int64_t Leaf = -1;
  std::int16_t Index = -1;
  bool operator==(const TQIPosition&) const = default;
};

class TQXIndex : public TQXObject {
 public:
  explicit TQXIndex(TObject* owner = nullptr);
  ~TQXIndex() override;
  TQXIndex(const TQXIndex&) = delete;
  TQXIndex& operator=(const TQXIndex&) = delete;

  // ---- callbacks ----
  void SetCompareKeysFunc(TQXCompareKeysMethod method);
  void SetCompareKeysProc(TQXCompareKeysProc proc);
  void SetCodeKeysFunc(TQXCodeKeysMethod method);
  void SetCodeKeysProc(TQXCodeKeysProc proc);

  // Called with the operation's name before a search or a move reads the
  // file of an index that is not held exclusively: the table may have to
  // finish first what a dead user left half written into its files.
  void SetBeforeRead(std::function<void(const char*)> hook) { beforeRead_ = std::move(hook); }

  // Replaces the file object the index works on (refused while open). The
  // default is a disk file; tests give a memory image.
  void SetBlockFile(std::unique_ptr<TQIBlockFile> file);
  TQIBlockFile& BlockFile() { return *file_; }

  // ---- lifecycle ----
  void SetFileName(const std::string& name);
  const std::string& FileName() const { return fileName_; }
  void CreateIndex(const std::string& fileName, const std::string& tagName, std::int64_t keySize, bool padded,
                   std::int64_t blockSize, const std::string& tableName, std::uint8_t balanceMode = qi::qbmRightLeft);
  void OpenIndex(const std::string& fileName);
  void CloseIndex(bool save = true);
  // writeThrough false: the owner knows the memory image has no disk file
  // to write through to, and the disk is not asked.
  void EmptyIndex(bool writeThrough = true);
  void DeleteIndex();
  void SaveToFile();
  bool GetActive() const;
  bool IsEmpty() const;

  // ---- changes ----
  void AddKey(const void* key, std::uint8_t flag, std::int64_t recNo);
  bool ReplaceKey(const void* newKey, std::int16_t itemIndex, std::int64_t leafPos);
  bool ReplaceCurrentKey(const void* newKey);
  // Removes one item; false when the position names none.
  bool DeleteKey(std::int16_t itemIndex, std::int64_t leafPos);
  bool DeleteCurrentKey();
  void SetItemFlag(std::int16_t itemIndex, std::uint8_t flag, std::int64_t leafPos);
  void SetCurrentFlag(std::uint8_t flag);
  void MarkCurrentKey();
  void RecallCurrentKey();
  // Builds an empty index from Count items already in index order, each at
  // Data + i * Stride with its flag, record number and key at the offsets.
  void CreateItemsFromMemory(const void* data, std::int64_t count, std::int64_t stride, std::int64_t flagOffset,
                             std::int64_t recNoOffset, std::int64_t keyOffset);

  // ---- searching and moving ----
  bool FindKey(const void* key, std::int64_t recNo);
  bool First();
  bool Last();
  std::int64_t MoveBy(std::int64_t n);
  std::int64_t Next() { return MoveBy(1); }
  std::int64_t Prior() { return MoveBy(-1); }
  void Resync();
  void Refresh();
  void SafeRefresh();
  void FlushBuffers() {}
  void SafeFlushBuffers() {}
  // Forces what was written into the QI file to the disk; a flush the
  // system refuses raises, naming the file.
  void FlushToDisk(const char* method);

  // ---- positions and counting ----
  TQIPosition GetPosition() const;
  void SavePosition();
  void RestorePosition();
  // The position SavePosition remembered.
  const TQIPosition& SavedPosition() const { return saved_; }
  bool SetPosition(const TQIPosition& pos);
  std::int64_t CountBetween(const TQIPosition& from, const TQIPosition& to);
  std::int64_t GetKeyCount();

  // ---- the current item ----
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  std::int64_t RecNo() const { return recNo_; }
  std::uint8_t Flag() const { return flag_; }
  // The plain key bytes of the current item, or nullptr when there is none.
  const std::uint8_t* CurrentKey() const;

  // ---- settings ----
  void SetShowMarked(bool value) { showMarked_ = value; }
  bool ShowMarked() const { return showMarked_; }
  void SetFlushing(bool value) { flushing_ = value; }
  bool Flushing() const { return flushing_; }
  void SetExclusive(bool value);
  bool Exclusive() const { return exclusive_; }
  void SetReadOnly(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetSkipAfterDelete(bool value) { skipAfterDelete_ = value; }

  // File settings, passed to the QI file.
  void SetCaching(bool value);
  void SetDevice(TQXDeviceType device);
  TQXDeviceType GetDevice() const;
  void SetCollisionQuery(bool value);
  void SetOnCollisionQuery(TQXBaseFile::TCollisionQuery handler);

  // Transactions of the QI file (its QT journal).
  bool InTransaction() const;
  // The index file whose transaction runs, for a commit of the whole
  // table at once; nullptr outside a transaction.
  TQXTransactionFile* JournaledFile();
  // The disk file of an open index others may use too (a commit, or a user
  // finishing a dead one's change, locks it), or null.
  TQXTransactionFile* SharedDiskFile();
  bool StartTransaction(bool silent);
  void CommitTransaction();
  void RollbackTransaction();
  void PrepareTransaction(std::uint8_t decision);
  void FinalizeTransaction();

  // ---- the file as it stands (tests and tools) ----
  std::int64_t KeySize() const;
  const qi::TQIGeometry& Geometry() const { return geo_; }
  const qi::TQIHeader& Header() const { return header_; }
  std::int64_t FirstBlockPosition() const { return firstBlockPos_; }
  std::string TableName() const { return tableName_; }
  std::string TagName() const { return tagName_; }
  TObject* Owner() const { return owner_; }

 private:
  friend class TQIIndexTree;
  friend class TQIIndexList;
  class HeaderLockGuard;

  // Comparison of (key, recNo) against (itemKey, itemRecNo) through the
  // installed callback.
  int Compare(const std::uint8_t* key, std::int64_t recNo, const std::uint8_t* itemKey, std::int64_t itemRecNo) {
    std::int64_t a = recNo, b = itemRecNo;
    return compareProc_ ? compareProc_(key, itemKey, a, b, owner_) : compareMethod_(key, itemKey, a, b, owner_);
  }
  void CodeKey(std::uint8_t* key, int direction) {
    if (codeProc_)
      codeProc_(key, direction, owner_);
    else if (codeMethod_)
      codeMethod_(key, direction, owner_);
  }
  bool HasCoding() const { return codeProc_ || codeMethod_; }

  void Ready() const;
  void BeforeRead(const char* op) {
    if (beforeRead_ && !exclusive_) beforeRead_(op);
  }
  [[noreturn]] void Fail(const char* op, const std::string& msg);
  [[noreturn]] void FailCorrupt(const char* op);
  void CheckNoTransaction(const char* op);
  bool TakeHeaderLock();
  void ReleaseHeaderLock();
  void RequireHeaderLock(const char* op);
  void ReadHeader(const char* op = "ReadHeader", bool force = false);
  void WriteHeader();
  void AfterChange();
  void ApplyGeometryToHeader();
  void LoadCurrentItem();
  // Drops every block image the tree and the list keep in memory, which
  // only an index held exclusively trusts: after anything that may change
  // the file other than this index's own writes.
  void ForgetBlocks();
  bool RemoveItem(std::int16_t itemIndex, std::int64_t leafPos, bool skipAfter);
  void CheckBlockPos(std::int64_t pos, std::int64_t bytes, const char* op);
  bool BlockInFile(std::int64_t pos, std::int64_t bytes) const;
  // In a padded file every block fills the block size exactly, so blocks lie
  // a whole number of block sizes after the first; other files say nothing.
  bool BlockAligned(std::int64_t pos) const {
    bool exact = geo_.InnerBytes + geo_.InnerPad == geo_.BlockSize && geo_.LeafBytes + geo_.LeafPad == geo_.BlockSize;
    return !exact || (pos - firstBlockPos_) % geo_.BlockSize == 0;
  }
  // The most blocks a chain walk may visit before the file is taken as cyclic.
  std::int64_t MaxBlocks() const;
  TQIDiskBlockFile* Disk() const { return dynamic_cast<TQIDiskBlockFile*>(file_.get()); }


  TObject* owner_;
  std::unique_ptr<TQIBlockFile> file_;
  std::string fileName_;
  const std::uint8_t* key_ = nullptr;
  std::int64_t recNo_ = -1;
  std::uint8_t flag_ = 0;
  bool showMarked_ = false;
  bool flushing_ = false;
  std::unique_ptr<TQIIndexTree> tree_;
  std::unique_ptr<TQIIndexList> list_;
  qi::TQIHeader header_;
  std::string tableName_, tagName_;
  bool headerLocked_ = false;
  TQXCompareKeysMethod compareMethod_;
  TQXCompareKeysProc compareProc_ = nullptr;
  TQXCodeKeysMethod codeMethod_;
  TQXCodeKeysProc codeProc_ = nullptr;
  std::int64_t headerLockLength_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool readOnly_ = false;
  bool fileReadOnly_ = false;
  bool exclusive_ = false;
  TQIPosition saved_;
  bool skipAfterDelete_ = true;
  qi::TQIGeometry geo_;
  std::int64_t firstBlockPos_ = 0;
  std::vector<std::uint8_t> keyScratch_;
  std::vector<std::uint8_t> leafScratch_;
  mutable std::int64_t knownSize_ = 0;
  std::function<void(const char*)> beforeRead_;
};

// The index class the dataset layer derives its own from; it adds nothing.
class TQXSoftIndex : public TQXIndex {
 public:
  using TQXIndex::TQXIndex;
};

}  // namespace qx
