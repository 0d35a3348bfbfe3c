#include "tables/storage/index_file.h"

#include <algorithm>
#include <cstring>

#include "tables/storage/index_list.h"
#include "tables/storage/index_tree.h"

namespace qx {

using namespace qi;

namespace {

const char* const kMustNotBeOpened = "Index must not be opened";
const char* const kMustBeOpened = "Index must be opened";
const char* const kCompareNotAssigned = "Property \"xCompareKeysFunc\" is not assigned";
const char* const kMustBeEmpty = "Index must be empty";
const char* const kNoTransaction = "Transaction must not be started";
const char* const kCorrupt = "Index file is corrupt";
const char* const kHeaderLocked = "Index header is locked by another user";

}  // namespace

// Takes the header lock for one change unless the index already holds it,
// and gives it back at the end of the change only when it took it.
class TQXIndex::HeaderLockGuard {
 public:
  explicit HeaderLockGuard(TQXIndex& index) : Index_(index) {}
  ~HeaderLockGuard() {
    if (Took_ && Index_.HeaderLocked_) Index_.ReleaseHeaderLock();
  }
  // Raises when the lock cannot be had: a change refused by another user
  // must not look as if it had been made.
  void Acquire(const char* op) {
    if (Index_.HeaderLocked_) return;
    if (!Index_.TakeHeaderLock())
      RaiseQXError(op, &Index_, "", Index_.File_->FullName(), kHeaderLocked);
    Took_ = true;
  }
  void Release() {
    if (Took_ && Index_.HeaderLocked_) Index_.ReleaseHeaderLock();
    Took_ = false;
  }

 private:
  TQXIndex& Index_;
  bool Took_ = false;
};

TQXIndex::TQXIndex(TObject* owner)
    : Owner_(owner),
      File_(std::make_unique<TQIDiskBlockFile>(this)),
      Tree_(std::make_unique<TQIIndexTree>(this)),
      List_(std::make_unique<TQIIndexList>(this)),
      Header_(size_t(kHeaderSize) + 2, 0) {
  std::memcpy(Hdr() + kHdrTag, kLibraryTag, 3);
  Hdr()[kHdrMajor] = kMajorVersion;
  Hdr()[kHdrMinor] = kMinorVersion;
  Put<std::int32_t>(Hdr() + kHdrReserve, 0);
  Hdr()[kHdrBalance] = qbmRightLeft;
}

TQXIndex::~TQXIndex() {
  try {
    CloseIndex(true);
  } catch (...) {
  }
}

void TQXIndex::SetCompareKeysFunc(TQXCompareKeysMethod method) {
  CompareMethod_ = std::move(method);
  if (CompareMethod_) CompareProc_ = nullptr;
}
void TQXIndex::SetCompareKeysProc(TQXCompareKeysProc proc) {
  CompareProc_ = proc;
  if (proc) CompareMethod_ = nullptr;
}
void TQXIndex::SetCodeKeysFunc(TQXCodeKeysMethod method) {
  CodeMethod_ = std::move(method);
  if (CodeMethod_) CodeProc_ = nullptr;
}
void TQXIndex::SetCodeKeysProc(TQXCodeKeysProc proc) {
  CodeProc_ = proc;
  if (proc) CodeMethod_ = nullptr;
}

void TQXIndex::SetBlockFile(std::unique_ptr<TQIBlockFile> file) {
  if (GetActive()) Fail("SetBlockFile", kMustNotBeOpened);
  File_ = std::move(file);
}

// ---- common steps -----------------------------------------------------------

void TQXIndex::Fail(const char* op, const std::string& msg) {
  std::string full = File_->IsOpen() ? File_->FullName() : FileName_;
  try {
    CloseIndex(true);
  } catch (...) {
  }
  RaiseQXError(op, this, "", full, msg);
}

void TQXIndex::FailCorrupt(const char* op) { Fail(op, kCorrupt); }

void TQXIndex::Ready() const {
  if (!GetActive()) RaiseQXError(nullptr, this, "", FileName_, kMustBeOpened);
  if (!CompareProc_ && !CompareMethod_) RaiseQXError(nullptr, this, "", File_->FullName(), kCompareNotAssigned);
}

void TQXIndex::CheckNoTransaction(const char* op) {
  if (InTransaction()) Fail(op, kNoTransaction);
}

bool TQXIndex::InTransaction() const { return File_->IsOpen() && File_->InTransaction(); }

bool TQXIndex::StartTransaction(bool silent) {
  if (InTransaction()) return true;
  auto* d = Disk();
  return d && GetActive() && d->File().StartTransaction(silent);
}

void TQXIndex::CommitTransaction() {
  if (InTransaction()) Disk()->File().CommitTransaction();
}

void TQXIndex::RollbackTransaction() {
  if (!InTransaction()) return;
  Disk()->File().RollbackTransaction();
  KnownSize_ = 0;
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

void TQXIndex::SetCaching(bool value) {
  if (auto* d = Disk()) d->File().SetCache(value);
}

void TQXIndex::SetDevice(TQXDeviceType device) {
  if (auto* d = Disk()) d->File().SetDevice(device);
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
  if (HeaderLocked_) return true;
  if (!File_->Lock(0, HeaderLockLength_)) return false;
  HeaderLocked_ = true;
  return true;
}

void TQXIndex::ReleaseHeaderLock() {
  if (!HeaderLocked_) return;
  HeaderLocked_ = false;
  if (File_->IsOpen()) File_->Unlock(0, HeaderLockLength_);
}

void TQXIndex::ApplyGeometryToHeader() {
  Put<std::uint16_t>(Hdr() + kHdrInnerCount, std::uint16_t(Geo_.InnerCount));
  Put<std::int32_t>(Hdr() + kHdrInnerPad, std::int32_t(Geo_.InnerPad));
  Put<std::uint16_t>(Hdr() + kHdrLeafCount, std::uint16_t(Geo_.LeafCount));
  Put<std::int32_t>(Hdr() + kHdrLeafPad, std::int32_t(Geo_.LeafPad));
}

void TQXIndex::ReadHeader(const char* op, bool force) {
  // Re-reading shows other users' changes; a file opened exclusively has no
  // other users, so the image in hand is the file's.
  if (Exclusive_ && !force) return;
  std::uint8_t h[kHeaderSize];
  if (File_->ReadAt(0, h, kHeaderSize) != kHeaderSize) Fail(op, "Reading data");
  // Another user may change chain heads and the root, never the geometry.
  if (Get<std::int64_t>(h + kHdrKeySize) != Geo_.KeySize || Get<std::int64_t>(h + kHdrBlockSize) != Geo_.BlockSize ||
      Get<std::int32_t>(h + kHdrReserve) != Geo_.Reserve)
    FailCorrupt(op);
  std::memcpy(Hdr(), h, size_t(kHeaderSize));
  ApplyGeometryToHeader();
}

void TQXIndex::WriteHeader() {
  ApplyGeometryToHeader();
  if (File_->WriteAt(0, Hdr(), kHeaderSize) != kHeaderSize) Fail("WriteHeader", "Writing data");
}

void TQXIndex::AfterChange() {
  if (Flushing_) File_->Commit();
}

void TQXIndex::CheckBlockPos(std::int64_t pos, std::int64_t bytes, const char* op) {
  if (!BlockInFile(pos, bytes)) FailCorrupt(op);
}

// The file only grows between truncations, so a size seen once answers most
// checks; the file is asked again only for a block beyond it.
bool TQXIndex::BlockInFile(std::int64_t pos, std::int64_t bytes) const {
  if (pos < FirstBlockPos_) return false;
  if (pos <= KnownSize_ - bytes) return true;
  KnownSize_ = File_->Size();
  return pos <= KnownSize_ - bytes;
}

std::int64_t TQXIndex::MaxBlocks() const {
  std::int64_t smallest = std::max<std::int64_t>(1, std::min(Geo_.InnerBytes, Geo_.LeafBytes));
  return File_->Size() / smallest + 2;
}

void TQXIndex::LoadCurrentItem() {
  RecNo_ = List_->CurRecNo();
  Flag_ = List_->CurFlag();
}

std::int64_t TQXIndex::KeySize() const { return Get<std::int64_t>(Hdr() + kHdrKeySize); }

// ---- lifecycle ----------------------------------------------------------------

bool TQXIndex::GetActive() const { return File_ && File_->IsOpen(); }

bool TQXIndex::IsEmpty() const {
  return H64(kHdrInnerFree) == H64(kHdrRoot) && H64(kHdrLeafFree) == H64(kHdrFirstLeaf);
}

void TQXIndex::SetFileName(const std::string& name) {
  if (GetActive()) Fail("SetFileName", kMustNotBeOpened);
  FileName_ = name;
}

void TQXIndex::SetExclusive(bool value) {
  if (GetActive()) Fail("SetExclusive", kMustNotBeOpened);
  Exclusive_ = value;
}

void TQXIndex::SetReadOnly(bool value) { ReadOnly_ = value || (GetActive() && FileReadOnly_); }

void TQXIndex::CreateIndex(const std::string& fileName, const std::string& tagName, std::int64_t keySize, bool padded,
                           std::int64_t blockSize, const std::string& tableName, std::uint8_t balanceMode) {
  if (GetActive()) {
    CheckNoTransaction("CreateIndex");
    Fail("CreateIndex", kMustNotBeOpened);
  }
  if (keySize < 1 || keySize > kMaxKeySize) RaiseQXError("CreateIndex", this, "", fileName, "Invalid key size");
  if (balanceMode > qbmRightLeft) RaiseQXError("CreateIndex", this, "", fileName, "Invalid balance mode");
  std::string table = tableName.substr(0, 255), tag = tagName.substr(0, 255);
  std::int64_t b = CreationBlockSize(keySize, blockSize);
  std::int32_t reserve = padded ? CreationReserve(b, table, tag) : -1;
  auto geo = ComputeGeometry(keySize, b, reserve);
  if (!geo.Valid) RaiseQXError("CreateIndex", this, "", fileName, "Invalid block size");

  FileName_ = fileName;
  Geo_ = geo;
  TableName_ = table;
  TagName_ = tag;
  Header_.assign(size_t(kHeaderSize), 0);
  std::memcpy(Hdr() + kHdrTag, kLibraryTag, 3);
  Hdr()[kHdrMajor] = kMajorVersion;
  Hdr()[kHdrMinor] = kMinorVersion;
  Put<std::int64_t>(Hdr() + kHdrKeySize, keySize);
  Put<std::int64_t>(Hdr() + kHdrBlockSize, b);
  Put<std::int32_t>(Hdr() + kHdrReserve, reserve);
  Hdr()[kHdrBalance] = balanceMode;
  Header_.push_back(std::uint8_t(table.size()));
  Header_.insert(Header_.end(), table.begin(), table.end());
  Header_.push_back(std::uint8_t(tag.size()));
  Header_.insert(Header_.end(), tag.begin(), tag.end());
  FirstBlockPos_ = std::int64_t(Header_.size()) + std::max<std::int32_t>(reserve, 0);

  File_->Create(fileName);
  KnownSize_ = 0;
  try {
    HeaderLockLength_ = kHeaderSize;
    Tree_->ComputeGeometry();
    List_->ComputeGeometry();
    std::vector<std::uint8_t> head(Header_);
    head.resize(size_t(FirstBlockPos_), 0);
    if (File_->WriteAt(0, head.data(), FirstBlockPos_) != FirstBlockPos_) Fail("CreateIndex", "Writing data");
    std::int64_t root = FirstBlockPos_;
    std::int64_t leaf = root + Tree_->FullBytes();
    Tree_->SetRoot(root);
    List_->SetFirstLeaf(leaf);
    Tree_->InitRoot(root, leaf);
    List_->InitFirstLeaf(leaf, root);
    WriteHeader();
    File_->Commit();
    File_->Close();
  } catch (...) {
    if (File_->IsOpen()) File_->Close();
    throw;
  }
  Bof_ = Eof_ = true;
  RecNo_ = -1;
}

void TQXIndex::OpenIndex(const std::string& fileName) {
  if (GetActive()) return;
  FileName_ = fileName;
  bool writable = File_->Open(fileName, Exclusive_);
  FileReadOnly_ = !writable;
  if (!writable) ReadOnly_ = true;
  // Everything below distrusts the file: a foreign or damaged header must
  // give an error here, not sizes that later reads would trust.
  std::vector<std::uint8_t> h(static_cast<size_t>(kHeaderSize));
  if (File_->ReadAt(0, h.data(), kHeaderSize) != kHeaderSize) FailCorrupt("OpenIndex");
  // The size after the header: another user may append blocks meanwhile,
  // never take them away.
  std::int64_t size = File_->Size();
  const auto* p = h.data();
  if (std::memcmp(p + kHdrTag, kLibraryTag, 3) != 0 || p[kHdrZero] != 0 || p[kHdrMajor] != kMajorVersion ||
      p[kHdrMinor] != kMinorVersion || p[kHdrBalance] > qbmRightLeft)
    FailCorrupt("OpenIndex");
  auto geo = ComputeGeometry(Get<std::int64_t>(p + kHdrKeySize), Get<std::int64_t>(p + kHdrBlockSize),
                             Get<std::int32_t>(p + kHdrReserve));
  if (!geo.Valid) FailCorrupt("OpenIndex");
  std::uint8_t len = 0;
  std::string names[2];
  std::int64_t at = kHeaderSize;
  for (auto& name : names) {
    if (File_->ReadAt(at, &len, 1) != 1) FailCorrupt("OpenIndex");
    name.resize(len);
    if (len && File_->ReadAt(at + 1, name.data(), len) != len) FailCorrupt("OpenIndex");
    at += 1 + len;
  }
  std::int64_t firstBlock = at + std::max<std::int32_t>(geo.Reserve, 0);
  auto inFile = [&](std::int64_t pos, std::int64_t bytes) { return pos >= firstBlock && pos <= size - bytes; };
  auto chainHead = [&](std::int64_t pos, std::int64_t bytes) { return pos == 0 || inFile(pos, bytes); };
  if (!inFile(Get<std::int64_t>(p + kHdrRoot), geo.InnerBytes) ||
      !chainHead(Get<std::int64_t>(p + kHdrInnerFree), geo.InnerBytes) ||
      !inFile(Get<std::int64_t>(p + kHdrFirstLeaf), geo.LeafBytes) ||
      !inFile(Get<std::int64_t>(p + kHdrLastLeaf), geo.LeafBytes) ||
      !chainHead(Get<std::int64_t>(p + kHdrLeafFree), geo.LeafBytes))
    FailCorrupt("OpenIndex");

  Geo_ = geo;
  TableName_ = names[0];
  TagName_ = names[1];
  Header_ = h;
  Header_.push_back(std::uint8_t(names[0].size()));
  Header_.insert(Header_.end(), names[0].begin(), names[0].end());
  Header_.push_back(std::uint8_t(names[1].size()));
  Header_.insert(Header_.end(), names[1].begin(), names[1].end());
  FirstBlockPos_ = firstBlock;
  KnownSize_ = size;
  HeaderLockLength_ = kHeaderSize;
  ApplyGeometryToHeader();
  if (auto* d = Disk()) d->File().UpdateSystemCache(0, 3);
  Tree_->ComputeGeometry();
  List_->ComputeGeometry();
  std::vector<std::uint8_t> root(static_cast<size_t>(Tree_->FullBytes()));
  Tree_->ReadBlock(H64(kHdrRoot), root.data());
  Bof_ = Eof_ = IsEmpty();
  if (CompareProc_ || CompareMethod_) First();
}

void TQXIndex::CloseIndex(bool save) {
  if (!GetActive()) return;
  auto finish = [this] {
    Bof_ = Eof_ = true;
    RecNo_ = -1;
    List_->SetNoCurrent();
  };
  try {
    if (!ReadOnly_) File_->Commit();
  } catch (...) {
    ReleaseHeaderLock();
    File_->Close();
    finish();
    throw;
  }
  ReleaseHeaderLock();
  // Closing rolls back a transaction that is still running; a memory-device
  // index then goes back to its disk file (the file layer saves closed
  // images only).
  File_->Close();
  finish();
  if (save && !ReadOnly_)
    if (auto* d = Disk()) d->SaveImage();
}

void TQXIndex::EmptyIndex() {
  CheckNoTransaction("EmptyIndex");
  Ready();
  if (ReadOnly_) return;
  HeaderLockGuard lock(*this);
  lock.Acquire("EmptyIndex");
  ReadHeader("EmptyIndex");
  std::int64_t root = FirstBlockPos_;
  std::int64_t leaf = root + Tree_->FullBytes();
  Tree_->SetRoot(root);
  List_->SetFirstLeaf(leaf);
  File_->Truncate(root);
  KnownSize_ = root;
  Tree_->InitRoot(root, leaf);
  List_->InitFirstLeaf(leaf, root);
  WriteHeader();
  lock.Release();
  AfterChange();
  Bof_ = Eof_ = true;
  RecNo_ = -1;
  Flag_ = 0;
  // A memory-device index with a disk file writes the emptied image through.
  if (auto* d = Disk(); d && d->File().IsMemory() && File_->Exists(FileName_)) SaveToFile();
}

void TQXIndex::DeleteIndex() {
  CheckNoTransaction("DeleteIndex");
  if (GetActive()) Fail("DeleteIndex", kMustNotBeOpened);
  if (File_->Exists(FileName_)) File_->Delete(FileName_);
}

void TQXIndex::SaveToFile() {
  CheckNoTransaction("SaveToFile");
  auto* d = Disk();
  if (!d || !GetActive() || d->File().Device() != qdtMemory || !d->File().Modified()) return;
  // The image is saved closed and opened again where it stood.
  auto pos = GetPosition();
  bool bof = Bof_, eof = Eof_;
  File_->Close();
  d->SaveImage();
  File_->Open(FileName_, Exclusive_);
  if (pos.Index >= 0) List_->GotoPosition(pos.Index, pos.Leaf);
  Bof_ = bof;
  Eof_ = eof;
}

// ---- changes --------------------------------------------------------------------

void TQXIndex::AddKey(const void* key, std::uint8_t flag, std::int64_t recNo) {
  if (ReadOnly_) return;
  Ready();
  HeaderLockGuard lock(*this);
  lock.Acquire("AddKey");
  Key_ = static_cast<const std::uint8_t*>(key);
  RecNo_ = recNo;
  Flag_ = flag;
  List_->ResetWalk();
  ReadHeader("AddKey");
  if (IsEmpty()) {
    std::int64_t first = H64(kHdrFirstLeaf);
    List_->AddItem(first, flag, recNo, H64(kHdrRoot));
    Tree_->AddSeparator(recNo, first);
  } else {
    std::int64_t leaf = Tree_->LocateLeaf();
    auto r = List_->AddItem(leaf, flag, recNo, 0);
    // Brings the separator of a block up to date with its first item.
    auto updateFirst = [&](std::int64_t block) {
      auto& b = LeafScratch_;
      b.resize(static_cast<size_t>(List_->FullBytes()));
      List_->ReadBlock(block, b.data());
      if (List_->Count(b.data()) == 0) FailCorrupt("AddKey");
      const auto* it = List_->Item(b.data(), 0);
      Tree_->UpdateSeparator(Get<std::int16_t>(b.data() + kLfTreeIndex), it + kLiKey,
                             Get<std::int64_t>(it + kLiRecNo), Get<std::int64_t>(b.data() + kLfTree));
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
        Tree_->AddSeparator(recNo, r.Block);
        break;
      case TQIIndexList::kNewBlock: {
        // The new block's first item stands in the key buffer while its
        // separator is added.
        auto& b = LeafScratch_;
        b.resize(static_cast<size_t>(List_->FullBytes()));
        List_->ReadBlock(r.Block, b.data());
        const auto* it = List_->Item(b.data(), 0);
        KeyScratch_.assign(it + kLiKey, it + kLiKey + KeySize());
        Key_ = KeyScratch_.data();
        Tree_->AddSeparator(Get<std::int64_t>(it + kLiRecNo), r.Block);
        Key_ = static_cast<const std::uint8_t*>(key);
        RecNo_ = recNo;
        break;
      }
    }
  }
  // The loaded leaf is the new item's, kept current by every write of it.
  lock.Release();
  AfterChange();
  Bof_ = Eof_ = false;
  LoadCurrentItem();
}

bool TQXIndex::RemoveItem(std::int16_t itemIndex, std::int64_t leafPos, bool skipAfter) {
  Ready();
  if (ReadOnly_ || leafPos <= 0 || itemIndex < 0 || itemIndex >= Geo_.LeafCount || IsEmpty()) return false;
  HeaderLockGuard lock(*this);
  lock.Acquire("DeleteKey");
  List_->ResetWalk();
  ReadHeader("DeleteKey");
  if (IsEmpty()) return false;
  List_->Load(leafPos);
  auto* b = List_->Block();
  auto cnt = List_->Count(b);
  if (itemIndex >= cnt) return false;
  std::int64_t treeBlock = Get<std::int64_t>(b + kLfTree);
  std::int16_t treeIndex = Get<std::int16_t>(b + kLfTreeIndex);
  if (cnt > 1) {
    List_->DeleteItem(itemIndex, leafPos);
    if (itemIndex == 0) {
      const auto* it = List_->Item(List_->Block(), 0);
      Tree_->UpdateSeparator(treeIndex, it + kLiKey, Get<std::int64_t>(it + kLiRecNo), treeBlock);
    }
  } else {
    List_->DeleteItem(itemIndex, leafPos);
    Tree_->DeleteSeparator(treeIndex, true, treeBlock);
  }
  // Reload: the tree may have rewritten the current leaf's back reference.
  auto cur = List_->CurrentIndex();
  if (List_->Loaded() > 0) {
    List_->Load(List_->Loaded());
    if (cur >= 0) List_->GotoPosition(cur, List_->Loaded());
  }
  lock.Release();
  AfterChange();
  if (IsEmpty()) {
    Bof_ = Eof_ = true;
    List_->SetNoCurrent();
  }
  LoadCurrentItem();
  if (skipAfter && !IsEmpty()) {
    List_->SkipFlagged(false);
    LoadCurrentItem();
  }
  return true;
}

bool TQXIndex::DeleteKey(std::int16_t itemIndex, std::int64_t leafPos) {
  return RemoveItem(itemIndex, leafPos, SkipAfterDelete_);
}

bool TQXIndex::DeleteCurrentKey() {
  Ready();
  return RemoveItem(List_->CurrentIndex(), List_->CurrentLeaf(), SkipAfterDelete_);
}

bool TQXIndex::ReplaceKey(const void* newKey, std::int16_t itemIndex, std::int64_t leafPos) {
  if (ReadOnly_) return false;
  Ready();
  if (leafPos <= 0 || itemIndex < 0 || itemIndex >= Geo_.LeafCount || IsEmpty()) return false;
  HeaderLockGuard lock(*this);
  lock.Acquire("ReplaceKey");
  // The item's record number and flag come from the named leaf as it is on
  // disk now, not from whatever leaf happens to be loaded.
  std::vector<std::uint8_t> b(static_cast<size_t>(List_->FullBytes()));
  List_->ResetWalk();
  ReadHeader("ReplaceKey");
  List_->ReadBlock(leafPos, b.data());
  if (itemIndex >= List_->Count(b.data())) return false;
  const auto* it = List_->Item(b.data(), itemIndex);
  std::uint8_t flag = it[kLiFlag];
  std::int64_t recNo = Get<std::int64_t>(it + kLiRecNo);
  if (!RemoveItem(itemIndex, leafPos, false)) return false;
  AddKey(newKey, flag, recNo);
  return true;
}

bool TQXIndex::ReplaceCurrentKey(const void* newKey) {
  if (ReadOnly_) return false;
  Ready();
  return ReplaceKey(newKey, List_->CurrentIndex(), List_->CurrentLeaf());
}

void TQXIndex::SetItemFlag(std::int16_t itemIndex, std::uint8_t flag, std::int64_t leafPos) {
  Ready();
  if (ReadOnly_ || IsEmpty() || leafPos <= 0 || itemIndex < 0 || itemIndex >= Geo_.LeafCount) return;
  HeaderLockGuard lock(*this);
  lock.Acquire("SetItemFlag");
  List_->ResetWalk();
  // The flag goes to the leaf the caller names, read fresh under the lock.
  if (leafPos == List_->Loaded()) {
    auto cur = List_->CurrentIndex();
    List_->Load(leafPos);
    auto* b = List_->Block();
    if (itemIndex < List_->Count(b)) {
      List_->Item(b, itemIndex)[kLiFlag] = flag;
      List_->WriteBlock(leafPos, b, false);
    }
    if (cur >= 0) List_->GotoPosition(cur, leafPos);
  } else {
    std::vector<std::uint8_t> b(static_cast<size_t>(List_->FullBytes()));
    List_->ReadBlock(leafPos, b.data());
    if (itemIndex < List_->Count(b.data())) {
      List_->Item(b.data(), itemIndex)[kLiFlag] = flag;
      List_->WriteBlock(leafPos, b.data(), false);
    }
  }
  lock.Release();
  AfterChange();
  auto moved = List_->SkipFlagged(false);
  if (moved == 0 && Eof_) Bof_ = true;
  LoadCurrentItem();
}

void TQXIndex::SetCurrentFlag(std::uint8_t flag) {
  Ready();
  SetItemFlag(List_->CurrentIndex(), flag, List_->CurrentLeaf());
}

void TQXIndex::MarkCurrentKey() {
  if (ReadOnly_) return;
  Ready();
  if (!List_->HasCurrent()) return;
  auto f = List_->CurFlag();
  if (!(f & 1)) SetCurrentFlag(std::uint8_t(f | 1));
}

void TQXIndex::RecallCurrentKey() {
  if (ReadOnly_) return;
  Ready();
  if (!List_->HasCurrent()) return;
  auto f = List_->CurFlag();
  if (f & 1) SetCurrentFlag(std::uint8_t(f & ~1));
}

void TQXIndex::CreateItemsFromMemory(const void* data, std::int64_t count, std::int64_t stride,
                                     std::int64_t flagOffset, std::int64_t recNoOffset, std::int64_t keyOffset) {
  if (ReadOnly_) return;
  Ready();
  if (count <= 0) return;
  HeaderLockGuard lock(*this);
  lock.Acquire("CreateItemsFromMemory");
  List_->ResetWalk();
  ReadHeader("CreateItemsFromMemory");
  if (!IsEmpty()) Fail("CreateItemsFromMemory", kMustBeEmpty);
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::int64_t root = H64(kHdrRoot);
  std::int64_t firstLeaf = H64(kHdrFirstLeaf);
  // The empty first leaf keeps the free leaf chain of earlier deletions;
  // keep it so that those blocks stay reusable.
  std::int64_t savedFree = 0;
  {
    std::vector<std::uint8_t> b(static_cast<size_t>(List_->FullBytes()));
    List_->ReadBlock(firstLeaf, b.data());
    savedFree = Get<std::int64_t>(b.data() + kLfNext);
  }
  auto oldStep = File_->GrowStep();
  File_->SetGrowStep(16384);
  std::int64_t prev = 0;
  try {
    while (count > 0) {
      auto n = List_->FillFromMemory(src, count, stride, flagOffset, recNoOffset, keyOffset);
      auto* b = List_->Block();
      const auto* it = List_->Item(b, 0);
      KeyScratch_.assign(it + kLiKey, it + kLiKey + KeySize());
      Key_ = KeyScratch_.data();
      RecNo_ = Get<std::int64_t>(it + kLiRecNo);
      Flag_ = it[kLiFlag];
      Put<std::int64_t>(b + kLfPrev, prev);
      Put<std::int64_t>(b + kLfNext, 0);
      std::int64_t pos;
      if (prev == 0) {
        pos = firstLeaf;
        Put<std::int64_t>(b + kLfTree, root);
        Put<std::int16_t>(b + kLfTreeIndex, 0);
        List_->WriteBlock(pos, b, false);
      } else {
        pos = File_->Size();
        Put<std::int64_t>(b + kLfTree, 0);
        Put<std::int16_t>(b + kLfTreeIndex, 0);
        List_->WriteBlock(pos, b, true);
      }
      List_->SetLoaded(pos);
      Tree_->AddSeparator(RecNo_, pos);
      if (prev > 0) List_->PatchLink(prev, kLfNext, pos);
      prev = pos;
      src += stride * n;
      count -= n;
    }
  } catch (...) {
    if (File_->IsOpen()) File_->SetGrowStep(oldStep);
    throw;
  }
  File_->SetGrowStep(oldStep);
  ReadHeader("CreateItemsFromMemory");
  SetH64(kHdrLeafFree, savedFree);
  SetH64(kHdrLastLeaf, prev);
  WriteHeader();
  lock.Release();
  AfterChange();
  Bof_ = Eof_ = false;
  List_->GotoFirst();
  List_->SkipFlagged(false);
  LoadCurrentItem();
}

// ---- searching and moving ----------------------------------------------------

bool TQXIndex::FindKey(const void* key, std::int64_t recNo) {
  Ready();
  List_->ResetWalk();
  ReadHeader("FindKey");
  if (IsEmpty()) return false;
  Key_ = static_cast<const std::uint8_t*>(key);
  RecNo_ = recNo;
  bool bof = Bof_, eof = Eof_;
  std::int64_t leaf = Tree_->LocateLeaf();
  bool found = List_->FindItem(leaf);
  if (List_->SkipFlagged(false) != 0 && List_->HasCurrent()) {
    found = recNo > 0 ? List_->CurRecNo() == recNo
                      : Compare(Key_, recNo, List_->CurKey(), List_->CurRecNo()) == 0;
  }
  if (List_->Hidden() || !List_->HasCurrent()) found = false;
  Bof_ = bof;
  Eof_ = eof;
  LoadCurrentItem();
  return found;
}

bool TQXIndex::First() {
  Ready();
  List_->ResetWalk();
  ReadHeader("First");
  if (IsEmpty()) {
    Bof_ = Eof_ = true;
    List_->SetNoCurrent();
    LoadCurrentItem();
    return false;
  }
  Bof_ = Eof_ = false;
  bool ok = List_->GotoFirst();
  List_->SkipFlagged(false);
  if (List_->Hidden()) {
    // Every item is marked and hidden: nothing to stand on.
    Bof_ = Eof_ = true;
    ok = false;
  } else {
    Bof_ = Eof_ = false;
  }
  LoadCurrentItem();
  return ok;
}

bool TQXIndex::Last() {
  Ready();
  List_->ResetWalk();
  ReadHeader("Last");
  if (IsEmpty()) {
    Bof_ = Eof_ = true;
    List_->SetNoCurrent();
    LoadCurrentItem();
    return false;
  }
  Bof_ = Eof_ = false;
  bool ok = List_->GotoLast();
  List_->SkipFlagged(true);
  if (List_->Hidden()) {
    Bof_ = Eof_ = true;
    ok = false;
  } else {
    Bof_ = Eof_ = false;
  }
  LoadCurrentItem();
  return ok;
}

std::int64_t TQXIndex::MoveBy(std::int64_t n) {
  Ready();
  List_->ResetWalk();
  if (IsEmpty()) ReadHeader("MoveBy");
  if (IsEmpty()) {
    Bof_ = Eof_ = true;
    return 0;
  }
  Bof_ = Eof_ = false;
  auto m = List_->MoveBy(n);
  LoadCurrentItem();
  return m;
}

void TQXIndex::Resync() {
  Bof_ = Eof_ = false;
  MoveBy(0);
}

void TQXIndex::Refresh() {
  Ready();
  File_->Refresh();
  MoveBy(0);
}

void TQXIndex::SafeRefresh() {
  if (!InTransaction()) Refresh();
}

// ---- positions and counting -----------------------------------------------------

TQIPosition TQXIndex::GetPosition() const { return {List_->CurrentLeaf(), List_->CurrentIndex()}; }

void TQXIndex::SavePosition() { Saved_ = GetPosition(); }

void TQXIndex::RestorePosition() { SetPosition(Saved_); }

bool TQXIndex::SetPosition(const TQIPosition& pos) {
  Ready();
  if (!List_->GotoPosition(pos.Index, pos.Leaf)) return false;
  LoadCurrentItem();
  return true;
}

std::int64_t TQXIndex::CountBetween(const TQIPosition& from, const TQIPosition& to) {
  Ready();
  if (from.Leaf <= 0 || from.Index < 0 || to.Leaf <= 0 || to.Index < 0) return 0;
  List_->ResetWalk();
  return List_->CountBetween(from, to);
}

std::int64_t TQXIndex::GetKeyCount() {
  Ready();
  auto saved = GetPosition();
  bool bof = Bof_, eof = Eof_;
  std::int64_t n = 0;
  if (First()) {
    auto from = GetPosition();
    Last();
    auto to = GetPosition();
    List_->ResetWalk();
    n = List_->CountBetween(from, to);
  }
  if (saved.Index < 0 || !List_->GotoPosition(saved.Index, saved.Leaf)) List_->SetNoCurrent();
  Bof_ = bof;
  Eof_ = eof;
  LoadCurrentItem();
  return n;
}

const std::uint8_t* TQXIndex::CurrentKey() const { return List_->CurKey(); }

}  // namespace qx
