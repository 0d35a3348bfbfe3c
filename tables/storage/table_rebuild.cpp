// The switch to a rebuilt table and the record rewrite that most rebuilds
// share (table_rebuild.h).
#include "tables/storage/table_rebuild.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/byte_order.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/data_array.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

// The table files in the order of a switch: QS last, so that until it is in
// place a reader finds the old structure (and the mark keeps the switch
// pending).
constexpr const char* kSwitchOrder[] = {"QD", "QE", "QS"};
constexpr std::int64_t kCopyChunk = 1 << 20;

bool Exists(const std::string& name) { return platform::FileExistsName(name); }

void RemoveIfExists(const std::string& name) {
  if (Exists(name)) platform::DeleteFileName(name);
}

// The files of a rebuild at newBase; an older AlterField built its table
// through further rebuilds one "###" deeper, whose left-overs go as well.
void RemoveRebuildFiles(const std::string& newBase) {
  for (const std::string& b : {newBase + kRebuildSuffix, newBase})
    for (const char* ext : {"QD", "QE", "QS"}) RemoveIfExists(b + "." + ext);
  RemoveIfExists(newBase + kRebuildSuffix + "." + kRebuildMarkExt);
}

// Step 5 of the switch (table_rebuild.h); every step may run again after a
// crash. False when a rename or deletion failed (the mark then stays for
// the next open).
bool FinishSwitch(const std::string& base, std::uint8_t flags) {
  const std::string newBase = base + kRebuildSuffix;
  for (const char* ext : kSwitchOrder) {
    const std::string from = newBase + "." + ext;
    if (Exists(from) && !platform::RenameFileOver(from, base + "." + ext)) return false;
  }
  if ((flags & kRebuildDropsQE) && Exists(base + ".QE") && !platform::DeleteFileName(base + ".QE")) return false;
  return platform::FlushDirectoryOf(base + ".QS");
}

}  // namespace

// Collects output and hands it to a file in large pieces; knows the file
// position the next byte will have.
class TQXTableRebuild::TOutput {
 public:
  explicit TOutput(TQXFile& file) : file_(file), position_(file.Seek(2, 0)) {}
  ~TOutput() = default;
  void Put(const std::uint8_t* p, std::size_t n) {
    buffer_.insert(buffer_.end(), p, p + n);
    position_ += static_cast<std::int64_t>(n);
    if (buffer_.size() >= static_cast<std::size_t>(kCopyChunk)) Drain();
  }
  void Drain() {
    if (!buffer_.empty()) file_.WriteBuffer(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
    buffer_.clear();
  }
  std::int64_t Position() const { return position_; }

 private:
  TQXFile& file_;
  std::int64_t position_;
  std::vector<std::uint8_t> buffer_;
};

// ---------------------------------------------------------------------------
// Recovery

void RecoverTableRebuild(const std::string& base) {
  const std::string newBase = base + kRebuildSuffix;
  const std::string mark = newBase + "." + kRebuildMarkExt;
  if (!Exists(mark)) {
    // No rebuild runs without its mark: these are left-overs.
    RemoveRebuildFiles(newBase);
    return;
  }
  TQXOwnedHandle held(platform::OpenFileHandle(mark, platform::kAccessReadWrite, platform::kShareExclusive));
  // A mark someone holds belongs to a rebuild that is still running.
  if (!held.Valid()) return;
  std::uint8_t flags = 0;
  const bool decided = platform::ReadFileHandle(held.Get(), &flags, 1) == 1;
  if (decided) {
    if (!FinishSwitch(base, flags)) return;
  } else {
    RemoveRebuildFiles(newBase);
  }
  platform::DeleteFileName(mark);
  platform::FlushDirectoryOf(mark);
}

// ---------------------------------------------------------------------------
// The rebuild

TQXTableRebuild::TQXTableRebuild(TQXDataArray& table, const char* method) : table_(table), method_(method) {
  memory_ = table.device_ == qdtMemory;
  base_ = table.FullBase(*table.qs_);
  newBase_ = base_ + kRebuildSuffix;
  if (memory_) return;
  RecoverTableRebuild(base_);
  mark_ = platform::CreateNewFileHandle(newBase_ + "." + kRebuildMarkExt);
  if (!mark_.Valid()) Fail();
  // Older left-overs without a mark, now that nobody else can be at work.
  for (const char* ext : kSwitchOrder) RemoveIfExists(newBase_ + "." + ext);
}

TQXTableRebuild::~TQXTableRebuild() {
  if (switched_) return;
  try {
    Discard();
  } catch (...) {
    // The files go at the next open's recovery.
  }
}

void TQXTableRebuild::Fail() {
  platform::CaptureSystemError();
  table_.RaiseError(method_, kMsgUncertain);
  __builtin_unreachable();
}

TQXTableRebuild::NewFileEntry* TQXTableRebuild::Find(const std::string& ext) {
  for (NewFileEntry& e : files_)
    if (e.Ext == ext) return &e;
  return nullptr;
}

TQXFile& TQXTableRebuild::NewFile(const std::string& ext) {
  NewFileEntry* e = Find(ext);
  if (!e) {
    files_.push_back({ext, std::make_unique<TQXFile>(&table_)});
    e = &files_.back();
    e->File->SetDevice(table_.device_);
    e->File->CreateFile(newBase_ + "." + ext, true);
  } else if (!e->File->GetActive()) {
    e->File->OpenFile(newBase_ + "." + ext, kOpenReadWriteExclusive);
    e->File->Seek(2, 0);
  }
  return *e->File;
}

void TQXTableRebuild::WriteNewFile(const std::string& ext, const std::vector<std::uint8_t>& bytes) {
  TQXFile& f = NewFile(ext);
  f.Seek(0, 0);
  f.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  f.SetEOF();
}

std::uint64_t TQXTableRebuild::NextStamp(TQXFile& oldQD) {
  std::uint8_t bytes[kQDHeaderSize];
  TQDHeader old;
  oldQD.Seek(0, 0);
  if (oldQD.ReadBuffer(bytes, kQDHeaderBytes) != kQDHeaderBytes || !TQDHeader::TryDecode(bytes, old)) return 0;
  return old.CommitStamp + 1;
}

void TQXTableRebuild::CopyRecords(TQXFile& oldQD, const TQDHeader& header, std::int64_t recordSize) {
  TQXFile& qd = NewFile("QD");
  TQDHeader stamped = header;
  stamped.CommitStamp = NextStamp(oldQD);
  const std::vector<std::uint8_t> head = stamped.Encode();
  qd.WriteBuffer(head.data(), kQDHeaderBytes);
  const std::int64_t end = kQDHeaderBytes + QDRecordCount(oldQD.GetSize(), recordSize) * recordSize;
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(kCopyChunk, end)));
  for (std::int64_t at = kQDHeaderBytes; at < end;) {
    const std::int64_t n = std::min<std::int64_t>(kCopyChunk, end - at);
    oldQD.Seek(0, at);
    if (oldQD.ReadBuffer(chunk.data(), n) != n) Fail();
    qd.WriteBuffer(chunk.data(), n);
    at += n;
  }
}

void TQXTableRebuild::RewriteRecords(TQXFile& oldQD, TQXFile* oldQE, const TQDHeader& header,
                                     const TQXRecordRewrite& rw) {
  TOutput qd(NewFile("QD"));
  TQDHeader stamped = header;
  stamped.CommitStamp = NextStamp(oldQD);
  const std::vector<std::uint8_t> head = stamped.Encode();
  qd.Put(head.data(), head.size());
  std::unique_ptr<TOutput> qe;
  std::int64_t oldQESize = 0;
  if (!rw.Chains.empty()) {
    qe = std::make_unique<TOutput>(NewFile("QE"));
    const std::vector<std::uint8_t> qeHead = TQEHeader{}.Encode();
    qe->Put(qeHead.data(), qeHead.size());
    oldQESize = oldQE && oldQE->GetActive() ? oldQE->GetSize() : 0;
  }
  const std::int64_t total = QDRecordCount(oldQD.GetSize(), rw.OldSize);
  const std::int64_t perChunk = std::max<std::int64_t>(1, kCopyChunk / rw.OldSize);
  std::vector<std::uint8_t> in(
      static_cast<std::size_t>(std::min(perChunk, std::max<std::int64_t>(total, 1)) * rw.OldSize));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rw.NewSize)), block;
  std::uint8_t inverse[256];
  InvertPermutation(rw.Permutation.data(), inverse);
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t n = std::min(perChunk, total - done);
    oldQD.Seek(0, QDRecordOffset(done + 1, rw.OldSize));
    if (oldQD.ReadBuffer(in.data(), n * rw.OldSize) != n * rw.OldSize) Fail();
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* rec = in.data() + i * rw.OldSize;
      if (rw.DropMarked && IsRecordMarked(rec[0], kDeletedMark)) continue;
      if (rw.Convert)
        rw.Convert(rec, done + i + 1, out.data());
      else
        std::memcpy(out.data(), rec, static_cast<std::size_t>(rw.NewSize));
      if (qe)
        for (const TQXChainCopy& chain : rw.Chains)
          CopyChain(*oldQE, *qe, rw, inverse, chain, out.data(), oldQESize, block);
      qd.Put(out.data(), out.size());
    }
    done += n;
  }
  qd.Drain();
  if (qe) qe->Drain();
}

// Copies one value's chain block by block to the end of the new QE file with
// new links, and puts the new first position into the record's blob
// reference with the check byte adjusted for the changed slot bytes. The
// payload is copied as stored (or recoded as asked), so nothing passes the
// codec twice.
void TQXTableRebuild::CopyChain(TQXFile& oldQE, TOutput& newQE, const TQXRecordRewrite& rw,
                                const std::uint8_t* inverse, const TQXChainCopy& chain, std::uint8_t* record,
                                std::int64_t oldQESize, std::vector<std::uint8_t>& block) {
  std::uint8_t* slot = record + chain.SlotOffset;
  std::uint8_t plain[kBlobRefSize];
  std::memcpy(plain, slot, kBlobRefSize);
  DecodeBlock(plain, inverse, kBlobRefSize, rw.Key, rw.Invert, chain.Scrambled, 0, false);
  const std::int64_t first = GetLEI64(plain);
  const std::int64_t length = GetLEI64(plain + 8);
  if (length == 0) return;
  const std::int64_t bs = chain.BlockSize, per = bs - static_cast<std::int64_t>(kQEBlockLinkSize);
  auto damaged = [&] { table_.RaiseErrorFmt(method_, kMsgBlobDamaged, {chain.Name}); };
  // A length the old file cannot hold is damage, whatever its size (the
  // division keeps a length near 2^63 from overflowing).
  if (length < 0 || per <= 0 || length / per + (length % per != 0) > oldQESize / bs + 1) damaged();
  const std::int64_t blocks = length / per + (length % per != 0);
  block.resize(static_cast<std::size_t>(bs));
  const std::int64_t newFirst = newQE.Position();
  std::int64_t pos = first;
  for (std::int64_t b = 0; b < blocks; ++b) {
    if (pos < kQEHeaderBytes || pos > oldQESize - bs) damaged();
    oldQE.Seek(0, pos);
    if (oldQE.ReadBuffer(block.data(), bs) != bs) damaged();
    pos = GetLEI64(block.data());
    if (chain.Recode) {
      const std::int64_t n = std::min(per, length - b * per);
      chain.Recode(block.data() + kQEBlockLinkSize, static_cast<std::uint32_t>(n));
    }
    WriteQEBlockLink(block.data(), b + 1 == blocks ? kQEEndOfChain : newFirst + (b + 1) * bs);
    newQE.Put(block.data(), block.size());
  }
  const std::uint8_t oldXor = XorChecksum(slot, kBlobRefSize);
  PutLE64(plain, static_cast<std::uint64_t>(newFirst));
  const std::uint8_t newXor =
      EncodeBlock(plain, rw.Permutation.data(), kBlobRefSize, rw.Key, rw.Invert, chain.Scrambled, 0, false);
  std::memcpy(slot, plain, kBlobRefSize);
  record[1] = static_cast<std::uint8_t>(record[1] ^ oldXor ^ newXor);
}

std::string TQXTableRebuild::NewTableName() const { return table_.qs_->Name() + kRebuildSuffix; }

void TQXTableRebuild::PlaceImage(TQXDataArray& temporary, const std::string& ext,
                                 const std::vector<std::uint8_t>& bytes) {
  TQXFile& f = ext == "QS" ? *temporary.qs_ : ext == "QD" ? *temporary.qd_ : *temporary.qe_;
  f.SetFullPath(table_.qs_->GetFullPath());
  f.SetName(NewTableName());
  temporary.OpenFile(f, false, kTableShareNone, kTableAccessReadWrite);
  f.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  f.CloseFile();
}

void TQXTableRebuild::AdoptTable(TQXDataArray& temporary) {
  for (const char* ext : kSwitchOrder) {
    TQXFile& f = std::string(ext) == "QS" ? *temporary.qs_ : std::string(ext) == "QD" ? *temporary.qd_ : *temporary.qe_;
    if (memory_) {
      if (f.MemorySize() == 0) continue;
      const std::string_view image = f.MemoryImage();
      const std::vector<std::uint8_t> bytes(image.begin(), image.end());
      WriteNewFile(ext, bytes);
    } else if (!Find(ext) && Exists(newBase_ + "." + ext)) {
      files_.push_back({ext, std::make_unique<TQXFile>(&table_)});
      files_.back().File->SetFullFileName(newBase_ + "." + ext);
    }
  }
}

void TQXTableRebuild::Switch() {
  if (memory_)
    SwitchInMemory();
  else
    SwitchOnDisk();
  switched_ = true;
  table_.Invalidate();
}

void TQXTableRebuild::SwitchOnDisk() {
  // Step 3: every new byte on the disk, the new files held.
  for (NewFileEntry& e : files_) {
    if (!e.File->GetActive()) e.File->OpenFile(newBase_ + "." + e.Ext, kOpenReadWriteExclusive);
    if (!e.File->CommitFile()) Fail();
  }
  const std::string mark = newBase_ + "." + kRebuildMarkExt;
  if (!platform::FlushDirectoryOf(mark)) Fail();
  // Step 4: the decision.
  const std::uint8_t flags = dropQE_ ? kRebuildDropsQE : 0;
  if (platform::WriteFileHandle(mark_.Get(), &flags, 1) != 1 || !platform::FlushFileHandle(mark_.Get()) ||
      !platform::FlushDirectoryOf(mark))
    Fail();
  decided_ = true;
  // Step 5. A failure from here on leaves the decided mark: the next open
  // completes the switch.
  if (!FinishSwitch(base_, flags)) Fail();
  files_.clear();
  platform::DeleteFileName(mark);
  mark_.Close();
  platform::FlushDirectoryOf(mark);
}

void TQXTableRebuild::SwitchInMemory() {
  for (const char* ext : kSwitchOrder) {
    NewFileEntry* e = Find(ext);
    if (!e) continue;
    const std::string_view image = e->File->MemoryImage();
    TQXFile& target = std::string(ext) == "QS" ? *table_.qs_ : std::string(ext) == "QD" ? *table_.qd_ : *table_.qe_;
    target.SetFullPath(table_.qs_->GetFullPath());
    target.SetName(table_.qs_->Name());
    target.CreateFile(target.GetFullFileName(), true);
    target.WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
    target.CloseFile();
  }
  if (dropQE_) {
    table_.qe_->ClearMemory();
    if (table_.DiskCopyExists(*table_.qe_)) platform::DeleteFileName(table_.qe_->GetFullFileName());
    table_.blobFields_ = false;
  }
  files_.clear();
  // A memory table keeps its new structure in memory until it is saved; only
  // one that already has a copy in its folder keeps that copy in step.
  if (table_.DiskCopyExists(*table_.qs_)) table_.SaveMemoryFiles(true);
}

void TQXTableRebuild::Discard() {
  files_.clear();
  if (memory_) return;
  if (decided_) {
    // The switch is decided: the next open completes it.
    mark_.Close();
    return;
  }
  for (const char* ext : kSwitchOrder) RemoveIfExists(newBase_ + "." + ext);
  const std::string mark = newBase_ + "." + kRebuildMarkExt;
  if (mark_.Valid()) {
    platform::DeleteFileName(mark);
    mark_.Close();
  }
  platform::FlushDirectoryOf(mark);
}

}  // namespace qx
