/*
 * Runs a key index made of a tree of separators over a chained list of leaves, and keeps the two
 * in step with the file header. A key change takes the header lock, re-reads the header, alters a
 * leaf, mends the separators that refer to it, then releases the lock and commits if flushing is
 * on. The list holds the current position; LoadCurrentItem copies its record number and flag into
 * this object. The key being searched or added travels to tree and list through key_ and recNo_.
 * Errors raised through Fail close the index first.
 */
#include "tables/storage/index_file.h"

#include <algorithm>
#include <cstring>

#include "tables/storage/index_list.h"
#include "tables/storage/index_tree.h"
#include "tables/storage/storage_messages.h"

namespace qx {

using namespace qi;

// Takes the header lock for one change unless the index already holds it,
// and gives it back at the end of the change only when it took it.
class TQXIndex::HeaderLockGuard {
 public:
  explicit HeaderLockGuard(TQXIndex& index) : index_(index) {}
  ~HeaderLockGuard() {
    // Fail closes the index and gives the lock back before the exception unwinds through here, so
    // took_ alone does not prove that the lock is still held.
    if (took_ && index_.headerLocked_) index_.ReleaseHeaderLock();
  }
  // Raises when the lock cannot be had: a change refused by another user
  // must not look as if it had been made.
  void Acquire(const char* op) {
    // A nested guard finds the lock held and leaves took_ false, so its end does not release it.
    // ReplaceKey relies on this when it calls RemoveItem and AddKey under its own lock.
    if (index_.headerLocked_) return;
    if (!index_.TakeHeaderLock())
      RaiseQXError(op, &index_, "", index_.file_->FullName(), kMsgIndexHeaderLocked);
    took_ = true;
  }
  void Release() {
    if (took_ && index_.headerLocked_) index_.ReleaseHeaderLock();
    took_ = false;
  }

 private:
  TQXIndex& index_;
  bool took_ = false;
};

TQXIndex::TQXIndex(TObject* owner)
    : owner_(owner),
      file_(std::make_unique<TQIDiskBlockFile>(this)),
      tree_(std::make_unique<TQIIndexTree>(this)),
      list_(std::make_unique<TQIIndexList>(this)) {
  header_.Reserve = 0;
}

TQXIndex::~TQXIndex() {
  try {
    CloseIndex(true);
  } catch (...) {
  }
}

void TQXIndex::SetCompareKeysFunc(TQXCompareKeysMethod method) {
  compareMethod_ = std::move(method);
  // At most one of the two comparison callbacks is set: assigning one clears the other, while
  // assigning an empty one leaves the other in place.
  if (compareMethod_) compareProc_ = nullptr;
}
void TQXIndex::SetCompareKeysProc(TQXCompareKeysProc proc) {
  compareProc_ = proc;
  if (proc) compareMethod_ = nullptr;
}
void TQXIndex::SetCodeKeysFunc(TQXCodeKeysMethod method) {
  codeMethod_ = std::move(method);
  if (codeMethod_) codeProc_ = nullptr;
}
void TQXIndex::SetCodeKeysProc(TQXCodeKeysProc proc) {
  codeProc_ = proc;
  if (proc) codeMethod_ = nullptr;
}

void TQXIndex::SetBlockFile(std::unique_ptr<TQIBlockFile> file) {
  if (GetActive()) Fail("SetBlockFile", kMsgIndexMustNotBeOpened);
  file_ = std::move(file);
}

// ---- common steps -----------------------------------------------------------

void TQXIndex::Fail(const char* op, const std::string& msg) {
  // The name is taken before closing, and an error from the close is swallowed, so that the caller
  // gets the message that started the failure.
  std::string full = file_->IsOpen() ? file_->FullName() : fileName_;
  try {
    CloseIndex(true);
  } catch (...) {
  }
  RaiseQXError(op, this, "", full, msg);
}

void TQXIndex::FailCorrupt(const char* op) { Fail(op, kMsgIndexCorrupt); }

void TQXIndex::Ready() const {
  // Raised directly and not through Fail, so a missing comparison function leaves an open index
  // open.
  if (!GetActive()) RaiseQXError(nullptr, this, "", fileName_, kMsgIndexMustBeOpened);
  if (!compareProc_ && !compareMethod_) RaiseQXError(nullptr, this, "", file_->FullName(), kMsgCompareNotAssigned);
}

void TQXIndex::CheckNoTransaction(const char* op) {
  // Failing here closes the index as well, which rolls back the transaction that was in the way.
  if (InTransaction()) Fail(op, kMsgMustNotStart);
}

bool TQXIndex::InTransaction() const { return file_->IsOpen() && file_->InTransaction(); }

bool TQXIndex::StartTransaction(bool silent) {
  // Transactions do not nest: a second start reports success and joins the running one, and the
  // first commit or rollback ends it for both.
  if (InTransaction()) return true;
  auto* d = Disk();
  return d && GetActive() && d->File().StartTransaction(silent);
}

TQXTransactionFile* TQXIndex::JournaledFile() { return InTransaction() ? &Disk()->File() : nullptr; }

TQXTransactionFile* TQXIndex::SharedDiskFile() {
  TQIDiskBlockFile* d = Disk();
  return d && d->IsOpen() && !exclusive_ ? &d->File() : nullptr;
}

void TQXIndex::CommitTransaction() {
  if (InTransaction()) Disk()->File().CommitTransaction();
}

void TQXIndex::RollbackTransaction() {
  if (!InTransaction()) return;
  Disk()->File().RollbackTransaction();
  // The rollback may have taken back appended blocks. A size of 0 makes BlockInFile ask the file
  // again instead of accepting positions beyond the new end.
  knownSize_ = 0;
  ForgetBlocks();
  // The blocks of the rolled-back changes are gone: stay where we were only
  // when that item still exists.
  auto pos = GetPosition();
  ReadHeader("RollbackTransaction", true);
  if (pos.Index < 0 || !SetPosition(pos)) First();
}

void TQXIndex::PrepareTransaction(std::uint8_t decision) {
  if (InTransaction()) Disk()->File().PrepareTransaction(decision);
}

void TQXIndex::FinalizeTransaction() {
  auto* d = Disk();
  if (d && GetActive() && !InTransaction()) d->File().FinalizeTransaction();
}

void TQXIndex::FlushToDisk(const char* method) {
  auto* d = Disk();
  if (!d || !GetActive()) return;
  TQXFile& file = d->File();
  // Here the result of Flush counts, whereas Commit on the block file drops it. The error is
  // raised without closing the index.
  if (file.IsOpen() && !file.ReadOnly() && !file.Flush()) file.RaiseFileError(method, kMsgUncertain);
}

void TQXIndex::SetCaching(bool value) {
  if (auto* d = Disk()) d->File().SetCache(value);
}

void TQXIndex::SetDevice(TQXDeviceType device) {
  if (auto* d = Disk()) d->SetDevice(device);
}

TQXDeviceType TQXIndex::GetDevice() const {
  auto* d = Disk();
  return d ? d->File().Device() : qdtMemory;
}

void TQXIndex::SetCollisionQuery(bool value) {
  if (auto* d = Disk()) d->File().CollisionQuery = value;
}

void TQXIndex::SetOnCollisionQuery(TQXBaseFile::TCollisionQuery handler) {
  if (auto* d = Disk()) d->File().OnCollisionQuery = std::move(handler);
}

bool TQXIndex::TakeHeaderLock() {
  if (headerLocked_) return true;
  // Every writer locks the same bytes from position 0, so changes by different users exclude each
  // other even when they touch different leaves.
  if (!file_->Lock(0, headerLockLength_)) return false;
  headerLocked_ = true;
  return true;
}

void TQXIndex::ReleaseHeaderLock() {
  if (!headerLocked_) return;
  // Cleared before the unlock, so that an unlock that raises is not tried again by a guard or by
  // CloseIndex. A closed file has no range left to give back.
  headerLocked_ = false;
  if (file_->IsOpen()) file_->Unlock(0, headerLockLength_);
}

// Must follow each replacement of header_ by decoded bytes: the counts and pads in use come from
// the computed geometry, not from what the file says.
void TQXIndex::ApplyGeometryToHeader() {
  header_.InnerCount = static_cast<std::uint16_t>(geo_.InnerCount);
  header_.InnerPad = static_cast<std::int32_t>(geo_.InnerPad);
  header_.LeafCount = static_cast<std::uint16_t>(geo_.LeafCount);
  header_.LeafPad = static_cast<std::int32_t>(geo_.LeafPad);
}

void TQXIndex::ReadHeader(const char* op, bool force) {
  // Re-reading shows other users' changes; a file opened exclusively has no
  // other users, so the image in hand is the file's.
  if (exclusive_ && !force) return;
  std::uint8_t bytes[kHeaderSize];
  if (file_->ReadAt(0, bytes, kHeaderSize) != kHeaderSize) Fail(op, kMsgReadingData);
  // Another user may change chain heads and the root, never the geometry.
  TQIHeader h;
  if (!TQIHeader::Decode(bytes, h) || h.KeySize != geo_.KeySize || h.BlockSize != geo_.BlockSize ||
      h.Reserve != geo_.Reserve)
    FailCorrupt(op);
  header_ = h;
  ApplyGeometryToHeader();
}

void TQXIndex::WriteHeader() {
  ApplyGeometryToHeader();
  std::uint8_t bytes[kHeaderSize];
  header_.EncodeTo(bytes);
  if (file_->WriteAt(0, bytes, kHeaderSize) != kHeaderSize) Fail("WriteHeader", kMsgWritingData);
}

void TQXIndex::AfterChange() {
  // Called after the header lock is released, so other users do not wait for the device. With
  // flushing off, CloseIndex or FlushToDisk does the commit.
  if (flushing_) file_->Commit();
}

void TQXIndex::CheckBlockPos(std::int64_t pos, std::int64_t bytes, const char* op) {
  if (!BlockInFile(pos, bytes)) FailCorrupt(op);
}

// The file only grows between truncations, so a size seen once answers most
// checks; the file is asked again only for a block beyond it.
bool TQXIndex::BlockInFile(std::int64_t pos, std::int64_t bytes) const {
  // The header, the two names and the reserve lie below the first block, so this also refuses a
  // link of 0 or a negative one.
  if (pos < firstBlockPos_) return false;
  // The length is subtracted from the size and not added to the position, which could overflow on
  // a damaged link. With a size of 8192 and blocks of 1024, 7168 is the last position accepted.
  if (pos <= knownSize_ - bytes) return true;
  knownSize_ = file_->Size();
  return pos <= knownSize_ - bytes;
}

std::int64_t TQXIndex::MaxBlocks() const {
  // Gives a bound no chain of distinct blocks can reach: a 10000-byte file with a smallest block
  // of 512 gives 19 + 2 = 21. A walk that goes beyond it has met some block twice. The lower limit
  // of 1 keeps the division defined while the geometry is still zero.
  std::int64_t smallest = std::max<std::int64_t>(1, std::min(geo_.InnerBytes, geo_.LeafBytes));
  return file_->Size() / smallest + 2;
}

void TQXIndex::ForgetBlocks() {
  tree_->ForgetBlocks();
  list_->ForgetBlocks();
}

void TQXIndex::LoadCurrentItem() {
  recNo_ = list_->CurRecNo();
  flag_ = list_->CurFlag();
}

std::int64_t TQXIndex::KeySize() const { return header_.KeySize; }

// ---- lifecycle ----------------------------------------------------------------

bool TQXIndex::GetActive() const { return file_ && file_->IsOpen(); }

bool TQXIndex::IsEmpty() const {
  return header_.IsEmpty();
}

void TQXIndex::SetFileName(const std::string& name) {
  if (GetActive()) Fail("SetFileName", kMsgIndexMustNotBeOpened);
  fileName_ = name;
}

void TQXIndex::SetExclusive(bool value) {
  if (GetActive()) Fail("SetExclusive", kMsgIndexMustNotBeOpened);
  exclusive_ = value;
}

// While the open file lacks write access, passing false does not lift the read-only state.
void TQXIndex::SetReadOnly(bool value) { readOnly_ = value || (GetActive() && fileReadOnly_); }

void TQXIndex::CreateIndex(const std::string& fileName, const std::string& tagName, std::int64_t keySize, bool padded,
                           std::int64_t blockSize, const std::string& tableName, std::uint8_t balanceMode) {
  if (GetActive()) {
    CheckNoTransaction("CreateIndex");
    Fail("CreateIndex", kMsgIndexMustNotBeOpened);
  }
  // The arguments are checked before any member changes, so a refused call leaves the names,
  // geometry and header of the object as they were.
  if (keySize < 1 || keySize > kMaxKeySize) RaiseQXError("CreateIndex", this, "", fileName, kMsgInvalidKeySize);
  if (balanceMode > qbmRightLeft) RaiseQXError("CreateIndex", this, "", fileName, kMsgInvalidBalanceMode);
  // Each name is stored behind a single length byte, so at most 255 characters fit.
  std::string table = tableName.substr(0, 255), tag = tagName.substr(0, 255);
  std::int64_t b = CreationBlockSize(keySize, blockSize);
  std::int32_t reserve = padded ? CreationReserve(b, table, tag) : -1;
  auto geo = ComputeGeometry(keySize, b, reserve);
  if (!geo.Valid) RaiseQXError("CreateIndex", this, "", fileName, kMsgInvalidBlockSize);

  fileName_ = fileName;
  geo_ = geo;
  tableName_ = table;
  tagName_ = tag;
  header_ = TQIHeader{};
  header_.KeySize = keySize;
  header_.BlockSize = b;
  header_.Reserve = reserve;
  header_.Balance = balanceMode;
  // Each name takes its length byte plus its characters, and a reserve of -1 counts as none. Table
  // "abc" and tag "de" without padding put the first block at kHeaderSize + 1 + 3 + 1 + 2 =
  // kHeaderSize + 7. OpenIndex must arrive at the same position from the stored bytes.
  firstBlockPos_ = kHeaderSize + 1 + std::int64_t(table.size()) + 1 + std::int64_t(tag.size()) +
                   std::max<std::int32_t>(reserve, 0);

  file_->Create(fileName);
  knownSize_ = 0;
  try {
    headerLockLength_ = kHeaderSize;
    tree_->ComputeGeometry();
    list_->ComputeGeometry();
    // The header (its chain fields still 0, written again below), the two
    // names and the reserve.
    std::vector<std::uint8_t> head(static_cast<size_t>(kHeaderSize));
    header_.EncodeTo(head.data());
    for (const std::string* name : {&table, &tag}) {
      head.push_back(std::uint8_t(name->size()));
      head.insert(head.end(), name->begin(), name->end());
    }
    head.resize(size_t(firstBlockPos_), 0);
    if (file_->WriteAt(0, head.data(), firstBlockPos_) != firstBlockPos_) Fail("CreateIndex", kMsgWritingData);
    std::int64_t root = firstBlockPos_;
    // The first leaf follows the root directly. Each refers to the other, so both positions are
    // settled before either block is written.
    std::int64_t leaf = root + tree_->FullBytes();
    tree_->SetRoot(root);
    list_->SetFirstLeaf(leaf);
    tree_->InitRoot(root, leaf);
    list_->InitFirstLeaf(leaf, root);
    WriteHeader();
    file_->Commit();
    // Creation leaves the index closed; OpenIndex has to follow before any key can be added.
    file_->Close();
  } catch (...) {
    // After Fail the file is closed already; this covers errors that the file, tree or list raised
    // themselves.
    if (file_->IsOpen()) file_->Close();
    throw;
  }
  bof_ = eof_ = true;
  recNo_ = -1;
}

void TQXIndex::OpenIndex(const std::string& fileName) {
  if (GetActive()) return;
  fileName_ = fileName;
  bool writable = file_->Open(fileName, exclusive_);
  fileReadOnly_ = !writable;
  if (!writable) readOnly_ = true;
  // Everything below distrusts the file: a foreign or damaged header must
  // give an error here, not sizes that later reads would trust.
  std::uint8_t bytes[kHeaderSize];
  TQIHeader h;
  if (file_->ReadAt(0, bytes, kHeaderSize) != kHeaderSize || !TQIHeader::Decode(bytes, h)) FailCorrupt("OpenIndex");
  // The size after the header: another user may append blocks meanwhile,
  // never take them away.
  std::int64_t size = file_->Size();
  auto geo = ComputeGeometry(h.KeySize, h.BlockSize, h.Reserve);
  if (!geo.Valid) FailCorrupt("OpenIndex");
  std::uint8_t len = 0;
  std::string names[2];
  std::int64_t at = kHeaderSize;
  // Reads back the layout CreateIndex wrote. A length is one byte, so even a damaged file cannot
  // ask for more than 255 characters, and a name cut off by the end of the file is refused.
  for (auto& name : names) {
    if (file_->ReadAt(at, &len, 1) != 1) FailCorrupt("OpenIndex");
    name.resize(len);
    if (len && file_->ReadAt(at + 1, name.data(), len) != len) FailCorrupt("OpenIndex");
    at += 1 + len;
  }
  std::int64_t firstBlock = at + std::max<std::int32_t>(geo.Reserve, 0);
  auto inFile = [&](std::int64_t pos, std::int64_t bytes) { return pos >= firstBlock && pos <= size - bytes; };
  // 0 means an empty free chain and is allowed. The root and the first and last leaf exist even in
  // an empty index, so for them 0 is an error.
  auto chainHead = [&](std::int64_t pos, std::int64_t bytes) { return pos == 0 || inFile(pos, bytes); };
  if (!inFile(h.Root, geo.InnerBytes) || !chainHead(h.InnerFree, geo.InnerBytes) ||
      !inFile(h.FirstLeaf, geo.LeafBytes) || !inFile(h.LastLeaf, geo.LeafBytes) ||
      !chainHead(h.LeafFree, geo.LeafBytes))
    FailCorrupt("OpenIndex");

  // Members are assigned only now, after every check on the local copies, because later block
  // checks and buffer sizes are derived from them.
  geo_ = geo;
  tableName_ = names[0];
  tagName_ = names[1];
  header_ = h;
  firstBlockPos_ = firstBlock;
  knownSize_ = size;
  headerLockLength_ = kHeaderSize;
  ApplyGeometryToHeader();
  if (auto* d = Disk()) d->File().UpdateSystemCache(0, 3);
  tree_->ComputeGeometry();
  list_->ComputeGeometry();
  std::vector<std::uint8_t> root(static_cast<size_t>(tree_->FullBytes()));
  tree_->ReadBlock(header_.Root, root.data());
  bof_ = eof_ = IsEmpty();
  // Without a comparison function First would raise in Ready, so the index opens unpositioned and
  // the caller has to move once one is set.
  if (compareProc_ || compareMethod_) First();
}

void TQXIndex::CloseIndex(bool save) {
  // Makes a second close harmless: the destructor and Fail call this without knowing whether the
  // index is still open.
  if (!GetActive()) return;
  auto finish = [this] {
    bof_ = eof_ = true;
    recNo_ = -1;
    list_->SetNoCurrent();
    ForgetBlocks();
  };
  try {
    // A failed commit still has to release the lock, close the file and drop the held blocks
    // before the error goes on. It skips saving the memory image.
    if (!readOnly_) file_->Commit();
  } catch (...) {
    ReleaseHeaderLock();
    file_->Close();
    finish();
    throw;
  }
  // Comes before the close, because ReleaseHeaderLock unlocks only while the file is open.
  ReleaseHeaderLock();
  // Closing rolls back a transaction that is still running; a memory-device
  // index then goes back to its disk file (the file layer saves closed
  // images only).
  file_->Close();
  finish();
  if (save && !readOnly_)
    if (auto* d = Disk()) d->SaveImage();
}

void TQXIndex::EmptyIndex(bool writeThrough) {
  CheckNoTransaction("EmptyIndex");
  Ready();
  if (readOnly_) return;
  HeaderLockGuard lock(*this);
  lock.Acquire("EmptyIndex");
  ReadHeader("EmptyIndex");
  std::int64_t root = firstBlockPos_;
  std::int64_t leaf = root + tree_->FullBytes();
  tree_->SetRoot(root);
  list_->SetFirstLeaf(leaf);
  // Held copies of blocks are dropped before the cut, since the positions they stand for are about
  // to vanish and be written anew.
  ForgetBlocks();
  // Cutting at the root keeps the header, the names and the reserve and removes every block, those
  // on the free chains included. Root and first leaf are then written at the places CreateIndex
  // gave them.
  file_->Truncate(root);
  knownSize_ = root;
  tree_->InitRoot(root, leaf);
  list_->InitFirstLeaf(leaf, root);
  WriteHeader();
  lock.Release();
  AfterChange();
  bof_ = eof_ = true;
  recNo_ = -1;
  flag_ = 0;
  // A memory-device index with a disk file writes the emptied image through.
  if (auto* d = Disk(); writeThrough && d && d->File().IsMemory() && file_->Exists(fileName_)) SaveToFile();
}

void TQXIndex::DeleteIndex() {
  CheckNoTransaction("DeleteIndex");
  if (GetActive()) Fail("DeleteIndex", kMsgIndexMustNotBeOpened);
  if (file_->Exists(fileName_)) file_->Delete(fileName_);
}

void TQXIndex::SaveToFile() {
  CheckNoTransaction("SaveToFile");
  auto* d = Disk();
  if (!d || !GetActive() || d->File().Device() != qdtMemory || !d->File().Modified()) return;
  // The image is saved closed and opened again where it stood.
  auto pos = GetPosition();
  bool bof = bof_, eof = eof_;
  ForgetBlocks();
  file_->Close();
  d->SaveImage();
  // The image's name still matches, so the block file keeps the image in memory and does not load
  // the disk file again.
  file_->Open(fileName_, exclusive_);
  // An index below 0 means there was no current item, so there is no place to go back to.
  if (pos.Index >= 0) list_->GotoPosition(pos.Index, pos.Leaf);
  bof_ = bof;
  eof_ = eof;
}

// ---- changes --------------------------------------------------------------------

void TQXIndex::AddKey(const void* key, std::uint8_t flag, std::int64_t recNo) {
  if (readOnly_) return;
  Ready();
  HeaderLockGuard lock(*this);
  lock.Acquire("AddKey");
  // The key is borrowed, not copied. LocateLeaf gets no arguments and works from key_ and recNo_,
  // so both are set before the tree is asked.
  key_ = static_cast<const std::uint8_t*>(key);
  recNo_ = recNo;
  flag_ = flag;
  list_->ResetWalk();
  ReadHeader("AddKey");
  if (IsEmpty()) {
    // An empty index still owns one leaf that has no separator. The item goes into that leaf and
    // the tree then gets its first separator for it.
    std::int64_t first = header_.FirstLeaf;
    list_->AddItem(first, flag, recNo, header_.Root);
    tree_->AddSeparator(recNo, first);
  } else {
    std::int64_t leaf = tree_->LocateLeaf();
    // The result code tells which leaves now begin with a different item. Separators repeat the
    // first item of their leaf, so only those leaves need work in the tree; kNoChange leaves the
    // tree alone.
    auto r = list_->AddItem(leaf, flag, recNo, 0);
    // A block the addition wrote, as the list holds it, else read.
    auto leafImage = [&](std::int64_t block) -> const std::uint8_t* {
      if (const std::uint8_t* held = list_->Held(block)) return held;
      auto& b = leafScratch_;
      b.resize(static_cast<size_t>(list_->FullBytes()));
      list_->ReadBlock(block, b.data());
      return b.data();
    };
    // Brings the separator of a block up to date with its first item. The
    // key is copied first: the tree's writes may patch the held block.
    auto updateFirst = [&](std::int64_t block) {
      const std::uint8_t* b = leafImage(block);
      if (list_->Count(b) == 0) FailCorrupt("AddKey");
      const auto* it = list_->Item(b, 0);
      keyScratch_.assign(it + kLiKey, it + kLiKey + KeySize());
      // Each leaf stores the tree block and index of its own separator, so the update goes
      // straight there without a search from the root.
      tree_->UpdateSeparator(GetLEI16(b + kLfTreeIndex), keyScratch_.data(), GetLEI64(it + kLiRecNo),
                             GetLEI64(b + kLfTree));
    };
    switch (r.Code) {
      case TQIIndexList::kNoChange:
        break;
      case TQIIndexList::kFirstChanged:
        updateFirst(r.Block);
        break;
      case TQIIndexList::kBothFirstsChanged:
        updateFirst(leaf);
        updateFirst(r.Block);
        break;
      case TQIIndexList::kNewBlockBefore:
        // Here key_ is still the caller's key, so the separator of the new block is the added item
        // itself.
        tree_->AddSeparator(recNo, r.Block);
        break;
      case TQIIndexList::kNewBlock: {
        // The new block's first item stands in the key buffer while its
        // separator is added.
        const std::uint8_t* b = leafImage(r.Block);
        const auto* it = list_->Item(b, 0);
        keyScratch_.assign(it + kLiKey, it + kLiKey + KeySize());
        key_ = keyScratch_.data();
        tree_->AddSeparator(GetLEI64(it + kLiRecNo), r.Block);
        // Puts back the caller's key and record number, because the added item and not the new
        // block's first one becomes current.
        key_ = static_cast<const std::uint8_t*>(key);
        recNo_ = recNo;
        break;
      }
    }
  }
  // The new item is the current one: its record number and flag are the
  // ones just added (read back, they would cost a leaf that an addition in
  // the file's memory left unread).
  lock.Release();
  AfterChange();
  bof_ = eof_ = false;
  recNo_ = recNo;
  flag_ = flag;
}

bool TQXIndex::RemoveItem(std::int16_t itemIndex, std::int64_t leafPos, bool skipAfter) {
  Ready();
  if (readOnly_ || leafPos <= 0 || itemIndex < 0 || itemIndex >= geo_.LeafCount || IsEmpty()) return false;
  HeaderLockGuard lock(*this);
  lock.Acquire("DeleteKey");
  list_->ResetWalk();
  ReadHeader("DeleteKey");
  // Asked again after the header was re-read: another user may have emptied the index between the
  // first test and the lock.
  if (IsEmpty()) return false;
  list_->Load(leafPos);
  auto* b = list_->Block();
  auto cnt = list_->Count(b);
  if (itemIndex >= cnt) return false;
  // Read before DeleteItem, which changes the block these fields are taken from; the tree calls
  // below need them to find the separator.
  std::int64_t treeBlock = GetLEI64(b + kLfTree);
  std::int16_t treeIndex = GetLEI16(b + kLfTreeIndex);
  if (cnt > 1) {
    list_->DeleteItem(itemIndex, leafPos);
    // Removing the first item leaves the separator naming an item that is gone. With items 10, 20,
    // 30, removing index 0 makes 20 the first, and the separator is rewritten to 20.
    if (itemIndex == 0) {
      const auto* it = list_->Item(list_->Block(), 0);
      tree_->UpdateSeparator(treeIndex, it + kLiKey, GetLEI64(it + kLiRecNo), treeBlock);
    }
  } else {
    // The last item of a leaf takes the separator with it, because a separator cannot name the
    // first item of an empty leaf.
    list_->DeleteItem(itemIndex, leafPos);
    tree_->DeleteSeparator(treeIndex, true, treeBlock);
  }
  // Reload: the tree may have rewritten the current leaf's back reference.
  auto cur = list_->CurrentIndex();
  if (list_->Loaded() > 0) {
    list_->Load(list_->Loaded());
    if (cur >= 0) list_->GotoPosition(cur, list_->Loaded());
  }
  lock.Release();
  AfterChange();
  // When the last key went there is nothing to stand on, so both end marks are set and the list is
  // told it has no current item.
  if (IsEmpty()) {
    bof_ = eof_ = true;
    list_->SetNoCurrent();
  }
  LoadCurrentItem();
  if (skipAfter && !IsEmpty()) {
    list_->SkipFlagged(false);
    LoadCurrentItem();
  }
  return true;
}

bool TQXIndex::DeleteKey(std::int16_t itemIndex, std::int64_t leafPos) {
  return RemoveItem(itemIndex, leafPos, skipAfterDelete_);
}

bool TQXIndex::DeleteCurrentKey() {
  Ready();
  return RemoveItem(list_->CurrentIndex(), list_->CurrentLeaf(), skipAfterDelete_);
}

bool TQXIndex::ReplaceKey(const void* newKey, std::int16_t itemIndex, std::int64_t leafPos) {
  if (readOnly_) return false;
  Ready();
  if (leafPos <= 0 || itemIndex < 0 || itemIndex >= geo_.LeafCount || IsEmpty()) return false;
  // Held across the removal and the addition, so no other user can change the index between the
  // two halves.
  HeaderLockGuard lock(*this);
  lock.Acquire("ReplaceKey");
  // The item's record number and flag come from the named leaf as it is on
  // disk now, not from whatever leaf happens to be loaded.
  std::vector<std::uint8_t> b(static_cast<size_t>(list_->FullBytes()));
  list_->ResetWalk();
  ReadHeader("ReplaceKey");
  list_->ReadBlock(leafPos, b.data());
  if (itemIndex >= list_->Count(b.data())) return false;
  const auto* it = list_->Item(b.data(), itemIndex);
  std::uint8_t flag = it[kLiFlag];
  std::int64_t recNo = GetLEI64(it + kLiRecNo);
  // Skipping is off here: AddKey sets the position anew, so moving past marked items now would be
  // wasted.
  if (!RemoveItem(itemIndex, leafPos, false)) return false;
  AddKey(newKey, flag, recNo);
  return true;
}

bool TQXIndex::ReplaceCurrentKey(const void* newKey) {
  if (readOnly_) return false;
  Ready();
  return ReplaceKey(newKey, list_->CurrentIndex(), list_->CurrentLeaf());
}

void TQXIndex::SetItemFlag(std::int16_t itemIndex, std::uint8_t flag, std::int64_t leafPos) {
  Ready();
  if (readOnly_ || IsEmpty() || leafPos <= 0 || itemIndex < 0 || itemIndex >= geo_.LeafCount) return;
  HeaderLockGuard lock(*this);
  lock.Acquire("SetItemFlag");
  list_->ResetWalk();
  // The flag goes to the leaf the caller names, read fresh under the lock.
  if (leafPos == list_->Loaded()) {
    auto cur = list_->CurrentIndex();
    // Reloading shows other users' changes to this leaf before it is written back whole; a stale
    // copy would undo them. The current index is kept in cur and set again afterwards.
    list_->Load(leafPos);
    auto* b = list_->Block();
    if (itemIndex < list_->Count(b)) {
      list_->Item(b, itemIndex)[kLiFlag] = flag;
      list_->WriteBlock(leafPos, b, false);
    }
    if (cur >= 0) list_->GotoPosition(cur, leafPos);
  } else {
    std::vector<std::uint8_t> b(static_cast<size_t>(list_->FullBytes()));
    list_->ReadBlock(leafPos, b.data());
    if (itemIndex < list_->Count(b.data())) {
      list_->Item(b.data(), itemIndex)[kLiFlag] = flag;
      list_->WriteBlock(leafPos, b.data(), false);
    }
  }
  lock.Release();
  AfterChange();
  // The new flag may have marked the current item, so the position moves on to one that may be
  // shown before it is loaded.
  auto moved = list_->SkipFlagged(false);
  if (moved == 0 && eof_) bof_ = true;
  LoadCurrentItem();
}

void TQXIndex::SetCurrentFlag(std::uint8_t flag) {
  Ready();
  SetItemFlag(list_->CurrentIndex(), flag, list_->CurrentLeaf());
}

void TQXIndex::MarkCurrentKey() {
  if (readOnly_) return;
  Ready();
  if (!list_->HasCurrent()) return;
  auto f = list_->CurFlag();
  // Bit 0 is the mark and the other bits are kept: 6 becomes 7, and RecallCurrentKey turns 7 back
  // into 6. An item already marked costs no lock and no write.
  if (!(f & 1)) SetCurrentFlag(std::uint8_t(f | 1));
}

void TQXIndex::RecallCurrentKey() {
  if (readOnly_) return;
  Ready();
  if (!list_->HasCurrent()) return;
  auto f = list_->CurFlag();
  if (f & 1) SetCurrentFlag(std::uint8_t(f & ~1));
}

// Builds the leaves one after another from records at a fixed stride and adds a separator for
// each. Leaves are chained in the order of the data, so the records must already be in index
// order.
void TQXIndex::CreateItemsFromMemory(const void* data, std::int64_t count, std::int64_t stride,
                                     std::int64_t flagOffset, std::int64_t recNoOffset, std::int64_t keyOffset) {
  if (readOnly_) return;
  Ready();
  if (count <= 0) return;
  HeaderLockGuard lock(*this);
  lock.Acquire("CreateItemsFromMemory");
  list_->ResetWalk();
  ReadHeader("CreateItemsFromMemory");
  // A non-empty index is refused through Fail, which also closes it.
  if (!IsEmpty()) Fail("CreateItemsFromMemory", kMsgIndexMustBeEmpty);
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::int64_t root = header_.Root;
  std::int64_t firstLeaf = header_.FirstLeaf;
  // The empty first leaf keeps the free leaf chain of earlier deletions;
  // keep it so that those blocks stay reusable.
  std::int64_t savedFree = 0;
  {
    std::vector<std::uint8_t> b(static_cast<size_t>(list_->FullBytes()));
    list_->ReadBlock(firstLeaf, b.data());
    savedFree = GetLEI64(b.data() + kLfNext);
  }
  auto oldStep = file_->GrowStep();
  // The leaves' bytes and a quarter more for the tree above them: a memory
  // image grows once instead of copying itself at every doubling (the room
  // not written is never touched).
  const std::int64_t perLeaf = std::max<std::int64_t>(list_->EntryCount(), 1);
  const std::int64_t leaves = (count + perLeaf - 1) / perLeaf;
  const std::int64_t room = leaves <= INT64_MAX / 2 / list_->FullBytes() ? leaves * list_->FullBytes() / 4 * 5 : 0;
  // With 1000 items at 30 to a leaf there are 34 leaves; at 4096 bytes each that is 139264, and a
  // quarter more gives 174080. A count too large for this product gives a room of 0, and the step
  // falls back to 16384.
  file_->SetGrowStep(std::max<std::int64_t>(16384, room));
  std::int64_t prev = 0;
  try {
    while (count > 0) {
      auto n = list_->FillFromMemory(src, count, stride, flagOffset, recNoOffset, keyOffset);
      auto* b = list_->Block();
      const auto* it = list_->Item(b, 0);
      keyScratch_.assign(it + kLiKey, it + kLiKey + KeySize());
      // AddSeparator takes its key from key_, so the first key of this leaf is copied there for
      // the call.
      key_ = keyScratch_.data();
      recNo_ = GetLEI64(it + kLiRecNo);
      flag_ = it[kLiFlag];
      PutLE64(b + kLfPrev, static_cast<std::uint64_t>(prev));
      PutLE64(b + kLfNext, static_cast<std::uint64_t>(0));
      std::int64_t pos;
      // The first batch reuses the empty leaf the index already owns, and later ones are appended
      // at the end of the file. An appended leaf starts with a tree reference of 0, as its place
      // is not known before AddSeparator.
      if (prev == 0) {
        pos = firstLeaf;
        PutLE64(b + kLfTree, static_cast<std::uint64_t>(root));
        PutLE16(b + kLfTreeIndex, static_cast<std::uint16_t>(0));
        list_->WriteBlock(pos, b, false);
      } else {
        pos = file_->Size();
        PutLE64(b + kLfTree, static_cast<std::uint64_t>(0));
        PutLE16(b + kLfTreeIndex, static_cast<std::uint16_t>(0));
        list_->WriteBlock(pos, b, true);
      }
      list_->SetLoaded(pos);
      tree_->AddSeparator(recNo_, pos);
      // The previous leaf gets its forward link only now, when the new leaf is already in the
      // file, so the chain never points at a block not yet written.
      if (prev > 0) list_->PatchLink(prev, kLfNext, pos);
      prev = pos;
      src += stride * n;
      count -= n;
    }
  } catch (...) {
    // Fail may have closed the file already, in which case the old growth step is not set again.
    if (file_->IsOpen()) file_->SetGrowStep(oldStep);
    throw;
  }
  file_->SetGrowStep(oldStep);
  // Takes in what the tree wrote to the header while separators were added, and only then sets the
  // free chain and last leaf on top. An exclusive index skips the read and goes on with the header
  // in hand.
  ReadHeader("CreateItemsFromMemory");
  header_.LeafFree = savedFree;
  header_.LastLeaf = prev;
  WriteHeader();
  lock.Release();
  AfterChange();
  bof_ = eof_ = false;
  list_->GotoFirst();
  list_->SkipFlagged(false);
  LoadCurrentItem();
}

// ---- searching and moving ----------------------------------------------------

bool TQXIndex::FindKey(const void* key, std::int64_t recNo) {
  Ready();
  BeforeRead("FindKey");
  list_->ResetWalk();
  ReadHeader("FindKey");
  if (IsEmpty()) return false;
  key_ = static_cast<const std::uint8_t*>(key);
  recNo_ = recNo;
  // A search must not change the end marks, but SkipFlagged may, so they are saved here and put
  // back below.
  bool bof = bof_, eof = eof_;
  std::int64_t leaf = tree_->LocateLeaf();
  bool found = list_->FindItem(leaf);
  // The skip moved to another item, so the first answer no longer holds. If record 3 was marked
  // and the position moved on to record 5 with the same key, a search for record 3 now gives
  // false. Without a record number the new item's key decides.
  if (list_->SkipFlagged(false) != 0 && list_->HasCurrent()) {
    found = recNo > 0 ? list_->CurRecNo() == recNo
                      : Compare(key_, recNo, list_->CurKey(), list_->CurRecNo()) == 0;
  }
  // A position may be left near the key even so, but it does not count as a hit when the item is
  // hidden or there is none.
  if (list_->Hidden() || !list_->HasCurrent()) found = false;
  bof_ = bof;
  eof_ = eof;
  LoadCurrentItem();
  return found;
}

bool TQXIndex::First() {
  Ready();
  BeforeRead("First");
  list_->ResetWalk();
  ReadHeader("First");
  if (IsEmpty()) {
    bof_ = eof_ = true;
    list_->SetNoCurrent();
    LoadCurrentItem();
    return false;
  }
  bof_ = eof_ = false;
  bool ok = list_->GotoFirst();
  // Marked items at the start are passed going forward; Last passes those at the end going
  // backward, so that each ends on the outermost item that may be shown.
  list_->SkipFlagged(false);
  if (list_->Hidden()) {
    // Every item is marked and hidden: nothing to stand on.
    bof_ = eof_ = true;
    ok = false;
  } else {
    // Set again because the skip may have raised an end mark on its way although it found an item.
    bof_ = eof_ = false;
  }
  LoadCurrentItem();
  return ok;
}

bool TQXIndex::Last() {
  Ready();
  BeforeRead("Last");
  list_->ResetWalk();
  ReadHeader("Last");
  if (IsEmpty()) {
    bof_ = eof_ = true;
    list_->SetNoCurrent();
    LoadCurrentItem();
    return false;
  }
  bof_ = eof_ = false;
  bool ok = list_->GotoLast();
  list_->SkipFlagged(true);
  if (list_->Hidden()) {
    bof_ = eof_ = true;
    ok = false;
  } else {
    bof_ = eof_ = false;
  }
  LoadCurrentItem();
  return ok;
}

std::int64_t TQXIndex::MoveBy(std::int64_t n) {
  Ready();
  BeforeRead("MoveBy");
  list_->ResetWalk();
  // The header is re-read only when the index looks empty, to see whether another user has added
  // keys; other moves save that read.
  if (IsEmpty()) ReadHeader("MoveBy");
  if (IsEmpty()) {
    bof_ = eof_ = true;
    return 0;
  }
  bof_ = eof_ = false;
  auto m = list_->MoveBy(n);
  LoadCurrentItem();
  return m;
}

void TQXIndex::Resync() {
  bof_ = eof_ = false;
  MoveBy(0);
}

void TQXIndex::Refresh() {
  Ready();
  // Both layers have to let go, the blocks held by tree and list and the file's own cache, before
  // the move by 0 reads the current item afresh.
  ForgetBlocks();
  file_->Refresh();
  MoveBy(0);
}

void TQXIndex::SafeRefresh() {
  if (!InTransaction()) Refresh();
}

// ---- positions and counting -----------------------------------------------------

TQIPosition TQXIndex::GetPosition() const { return {list_->CurrentLeaf(), list_->CurrentIndex()}; }

// Remembers a leaf and an index, not a key. After changes in between, the same place may hold
// another item or none, and RestorePosition does not report that.
void TQXIndex::SavePosition() { saved_ = GetPosition(); }

void TQXIndex::RestorePosition() { SetPosition(saved_); }

bool TQXIndex::SetPosition(const TQIPosition& pos) {
  Ready();
  BeforeRead("SetPosition");
  // On failure recNo_ and flag_ keep their former values, so the caller must look at the result
  // before using them.
  if (!list_->GotoPosition(pos.Index, pos.Leaf)) return false;
  LoadCurrentItem();
  return true;
}

std::int64_t TQXIndex::CountBetween(const TQIPosition& from, const TQIPosition& to) {
  Ready();
  BeforeRead("CountBetween");
  // A place that was never set, such as the position of an empty index, counts as 0 instead of
  // starting a walk.
  if (from.Leaf <= 0 || from.Index < 0 || to.Leaf <= 0 || to.Index < 0) return 0;
  list_->ResetWalk();
  return list_->CountBetween(from, to);
}

std::int64_t TQXIndex::GetKeyCount() {
  Ready();
  auto saved = GetPosition();
  bool bof = bof_, eof = eof_;
  std::int64_t n = 0;
  // Counts from the first to the last item that may be shown. First is false when the index is
  // empty or all items are hidden, and the count stays 0.
  if (First()) {
    auto from = GetPosition();
    Last();
    auto to = GetPosition();
    list_->ResetWalk();
    n = list_->CountBetween(from, to);
  }
  // First and Last moved the position and the end marks, so both are restored. Where there was no
  // current item before, or its place is gone, the list is left without one.
  if (saved.Index < 0 || !list_->GotoPosition(saved.Index, saved.Leaf)) list_->SetNoCurrent();
  bof_ = bof;
  eof_ = eof;
  LoadCurrentItem();
  return n;
}

const std::uint8_t* TQXIndex::CurrentKey() const { return list_->CurKey(); }

}  // namespace qx
