#include "foundation/block_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/file_messages.h"
#include "foundation/object.h"
#include "platform/large_memory.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system_error.h"

namespace qx {

using platform::CheckedAdd;
using platform::CheckedMul;

namespace {

void PutInt64(std::uint8_t* p, std::int64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

std::int64_t GetInt64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

std::int64_t GetInt64(const char* p) { return GetInt64(reinterpret_cast<const std::uint8_t*>(p)); }
void PutInt64(char* p, std::int64_t v) { PutInt64(reinterpret_cast<std::uint8_t*>(p), v); }

// Number of blocks a view of this size covers.
std::int64_t BlocksOf(std::int64_t size, std::int64_t bs) { return size <= 0 ? 0 : (size - 1) / bs + 1; }
}  // namespace

// Accessors ------------------------------------------------------------------

void TQTDatasBlock::ReadData(void* buffer, std::int64_t count, std::int64_t offset) {
  if (offset <= 0 || count == 0) return;
  const std::int64_t n = count < 0 ? manager_.bs_ : std::min(count, manager_.bs_);
  manager_.JournalRead(buffer, n, offset);
}

void TQTDatasBlock::WriteData(const void* buffer, std::int64_t count, std::int64_t offset) {
  if (offset <= 0 || count == 0) return;
  const std::int64_t n = count < 0 ? manager_.bs_ : std::min(count, manager_.bs_);
  manager_.JournalWrite(buffer, n, offset);
}

std::int64_t TQTPointersBlock::ReadBlock(std::int64_t position) {
  if (position <= 0) return 0;
  manager_.JournalRead(manager_.pointers_.data(), manager_.bs_, position);
  return Link();
}

void TQTPointersBlock::WriteBlock(std::int64_t position, std::int64_t link) {
  PutInt64(manager_.pointers_.data(), link);
  manager_.JournalWrite(manager_.pointers_.data(), manager_.bs_, position);
}

std::int64_t TQTPointersBlock::Entry(std::int64_t i) const { return GetInt64(manager_.pointers_.data() + 8 + 8 * i); }

void TQTPointersBlock::SetEntry(std::int64_t i, std::int64_t value) {
  PutInt64(manager_.pointers_.data() + 8 + 8 * i, value);
}

std::int64_t TQTPointersBlock::Link() const { return GetInt64(manager_.pointers_.data()); }

void TQTPointersBlock::ClearPointers(std::int64_t from, std::int64_t to) {
  if (from < 0) return;
  for (std::int64_t i = from; i < to && i < ppb_; ++i) SetEntry(i, 0);
}

void TQTPointersBlock::NegatePointers(std::int64_t from, std::int64_t to) {
  if (from < 0) return;
  for (std::int64_t i = from; i < to && i < ppb_; ++i) {
    std::int64_t e = Entry(i);
    SetEntry(i, e > 0 ? -e : e);
  }
}

// Manager --------------------------------------------------------------------

TQTBlocksManager::TQTBlocksManager(TQXBaseFile& owner, std::int64_t blockSize, const std::string& journalName)
    : owner_(owner), journal_(this), datas_(*this), ptrs_(*this, 0) {
  startSize_ = viewSize_ = fileSize_ = owner_.TQXBaseFile::Seek(platform::kSeekEnd, 0);
  bs_ = blockSize > 0 ? blockSize : GetDiskBlockSize(ExtractFileDir(journalName));
  ppb_ = (bs_ - 8) / 8;
  ptrs_.SetPPB(ppb_);
  data_.assign(static_cast<size_t>(bs_), 0);
  zeros_.assign(static_cast<size_t>(bs_), 0);
  pointers_.assign(static_cast<size_t>(bs_), 0);
}

std::unique_ptr<TQTBlocksManager> TQTBlocksManager::CreateNew(const std::string& journalName, TQXBaseFile& owner,
                                                              std::int64_t blockSize) {
  std::unique_ptr<TQTBlocksManager> m(new TQTBlocksManager(owner, blockSize, journalName));
  // The journal is built under a name of its own and takes its real name
  // only once it is held and whole: another user who finds a journal under
  // that name finds its owner's hold, or a whole journal its dead owner
  // left, never one half-made that it might take for abandoned and drop.
  m->journal_.CreateUnnamedFile(journalName);
  try {
    m->WriteNewJournal();
    if (!m->journal_.TakeFileName()) {
      // Another user's journal has the name: theirs is the transaction.
      platform::DeleteHeldFile(m->journal_.Handle());
      m->journal_.CloseFile();
      return nullptr;
    }
  } catch (...) {
    // A journal this manager made and could not complete is nobody's.
    platform::DeleteHeldFile(m->journal_.Handle());
    try {
      m->journal_.CloseFile();
    } catch (...) {
      ClearFirstError();
    }
    throw;
  }
  return m;
}

void TQTBlocksManager::WriteNewJournal() {
  std::memcpy(header_, journal::kTag, 3);
  header_[3] = journal::kVersionMajor;
  header_[4] = journal::kVersionMinor;
  PutInt64(header_ + journal::kBlockSizeOffset, bs_);
  header_[journal::kStateOffset] = 0;
  const std::int64_t blocks = BlocksOf(viewSize_, bs_);
  const std::int64_t chainLength = blocks == 0 ? 1 : (blocks - 1) / ppb_ + 1;
  journalSize_ = bs_;  // block 0
  WriteHeader();
  // The whole chain the view needs, every entry 0, each block linking to the
  // next one written right after it.
  for (std::int64_t k = 0; k < chainLength; ++k) {
    const std::int64_t pos = CheckedMul(k + 1, bs_);
    std::fill(pointers_.begin(), pointers_.end(), 0);
    ptrs_.WriteBlock(pos, k + 1 < chainLength ? CheckedMul(k + 2, bs_) : 0);
    chain_.push_back(pos);
    journalSize_ = CheckedAdd(pos, bs_);
  }
  current_ = chain_.size() - 1;
}

TQTBlocksManager::TQTBlocksManager(ExistingTag, TQXBaseFile& owner)
    : owner_(owner), journal_(this), datas_(*this), ptrs_(*this, 0) {
  startSize_ = viewSize_ = fileSize_ = owner_.TQXBaseFile::Seek(platform::kSeekEnd, 0);
}

TQTBlocksManager::TExisting TQTBlocksManager::OpenExisting(const std::string& journalName, TQXBaseFile& owner,
                                                           std::unique_ptr<TQTBlocksManager>& manager) {
  std::unique_ptr<TQTBlocksManager> m(new TQTBlocksManager(ExistingTag{}, owner));
  platform::SetLastSystemError(0);
  const TFileOpenResult opened = m->journal_.TryOpenFile(journalName, kOpenReadWriteExclusive);
  if (opened == TFileOpenResult::kNotExists) return TExisting::kGone;
  if (opened != TFileOpenResult::kOpened) {
    const int error = platform::LastSystemError();
    if (error == platform::kErrorSharingViolation) return TExisting::kHeld;
    return error == ENOENT ? TExisting::kGone : TExisting::kDamaged;
  }
  // The open found the file by its name and took hold after: its owner may
  // have finished with it and removed it in between (an applied commit
  // written back again would overwrite later commits), and a new journal
  // may have the name by now.
  if (!platform::HeldFileHasName(m->journal_.Handle())) return TExisting::kGone;
  const bool whole = m->ReadExisting();
  manager = std::move(m);
  return whole ? TExisting::kOpened : TExisting::kDamaged;
}

std::int64_t TQTBlocksManager::RawStartSize() {
  std::uint8_t head[journal::kStartRecordEnd];
  if (!journal_.IsOpen() || journal_.Seek(platform::kSeekBegin, 0) != 0 ||
      journal_.Read(head, journal::kStartRecordEnd) != journal::kStartRecordEnd)
    return -1;
  if (std::memcmp(head, journal::kTag, 3) != 0 || head[journal::kStartFlagOffset] != journal::kStartFlag) return -1;
  const std::int64_t size = GetInt64(head + journal::kStartSizeOffset);
  return size >= 0 ? size : -1;
}

int TQTBlocksManager::RawState() {
  std::uint8_t state = 0;
  if (!journal_.IsOpen() || journal_.Seek(platform::kSeekBegin, journal::kStateOffset) != journal::kStateOffset ||
      journal_.Read(&state, 1) != 1)
    return -1;
  return state;
}

bool TQTBlocksManager::ReadExisting() {
  journalSize_ = written_ = journal_.Seek(platform::kSeekEnd, 0);
  if (journalSize_ < journal::kHeaderImageSize) return false;
  // The block size is not known yet: the header is read from the file itself.
  JournalSeek(0);
  if (journal_.Read(header_, journal::kHeaderImageSize) != journal::kHeaderImageSize) return false;
  const std::int64_t bs = GetInt64(header_ + journal::kBlockSizeOffset);
  if (std::memcmp(header_, journal::kTag, 3) != 0 || header_[3] != journal::kVersionMajor ||
      header_[4] != journal::kVersionMinor || bs < journal::kMinBlockSize || bs > journal::kMaxBlockSize ||
      bs % 512 != 0 || journalSize_ < 2 * bs)
    return false;
  bs_ = bs;
  ppb_ = (bs - 8) / 8;
  ptrs_.SetPPB(ppb_);
  data_.assign(static_cast<size_t>(bs), 0);
  zeros_.assign(static_cast<size_t>(bs), 0);
  pointers_.assign(static_cast<size_t>(bs), 0);
  // Walk the chain; every link must point at a whole block inside the
  // journal, and a damaged chain must not loop.
  std::int64_t pos = bs;
  const std::int64_t maxBlocks = journalSize_ / bs;
  while (pos > 0) {
    if (pos % bs != 0 || pos > journalSize_ - bs || static_cast<std::int64_t>(chain_.size()) >= maxBlocks)
      return false;
    chain_.push_back(pos);
    pos = ptrs_.ReadBlock(pos);
    if (pos < 0) return false;
  }
  current_ = chain_.size() - 1;
  // A journal that wrote in place: the blocks from the start size's on are
  // in the file, not here, and a rollback cuts them away.
  JournalRead(header_ + journal::kStartFlagOffset, journal::kStartRecordEnd - journal::kStartFlagOffset,
              journal::kStartFlagOffset);
  if (header_[journal::kStartFlagOffset] == journal::kStartFlag) {
    startSize_ = GetInt64(header_ + journal::kStartSizeOffset);
    if (startSize_ < 0) return false;
    startRecorded_ = true;
    inPlaceBlock_ = BlocksOf(startSize_, bs);
  }
  if (header_[journal::kViewFlagOffset] == journal::kViewFlag) {
    viewRecorded_ = true;
    viewSize_ = GetInt64(header_ + journal::kViewSizeOffset);
  } else {
    // A journal without the recorded size: the counts of the last pointer
    // block and data block give it.
    const std::int64_t entries = GetInt64(header_ + journal::kEntriesOffset);
    const std::int64_t bytes = GetInt64(header_ + journal::kBytesOffset);
    if (entries < 1 || entries > ppb_ || bytes < 0 || bytes > bs) return false;
    const std::int64_t blocks = CheckedAdd(CheckedMul(static_cast<std::int64_t>(chain_.size()) - 1, ppb_), entries);
    viewSize_ = bytes == 0 ? 0 : CheckedAdd(CheckedMul(blocks - 1, bs), bytes);
  }
  return viewSize_ >= 0 &&
         CopiedBlocks(BlocksOf(viewSize_, bs)) <= CheckedMul(static_cast<std::int64_t>(chain_.size()), ppb_);
}

TQTBlocksManager::~TQTBlocksManager() {
  try {
    Close();
  } catch (...) {
    ClearFirstError();
  }
}

void TQTBlocksManager::Close() {
  if (!journal_.IsOpen()) return;
  // What was gathered since the last Flush belongs to an undecided journal
  // (see the header): it is dropped, not written.
  DropPages();
  chunks_.clear();
  DropInPlacePages();
  inPlaceChunks_.clear();
  dirty_ = false;
  // Nothing a journal holds needs a flush at its close: its decisions and
  // its start record were flushed when written, and the rest belongs to an
  // undecided journal, or one already removed (a group commit's files').
  journal_.FileClose();
}

void TQTBlocksManager::Damaged() const {
  RaiseQXError("FinalizeTransaction", this, "", journal_.FileName(), kMsgJournalDamaged);
}

void TQTBlocksManager::JournalSeek(std::int64_t offset) {
  if (journal_.Seek(platform::kSeekBegin, offset) != offset) RaiseQXError("Seek", this, "", journal_.FileName(), kMsgUncertain);
}

void TQTBlocksManager::JournalRead(void* buffer, std::int64_t count, std::int64_t offset) {
  if (count < 0 || offset < 0 || offset > journalSize_ - count) Damaged();
  char* dst = static_cast<char*>(buffer);
  const std::int64_t end = offset + count;
  for (std::int64_t x = offset; x < end;) {
    const std::int64_t in = x % bs_;
    const std::int64_t n = std::min(bs_ - in, end - x);
    std::memcpy(dst, Page(x, false) + in, static_cast<size_t>(n));
    dst += n;
    x += n;
  }
}

void TQTBlocksManager::JournalWrite(const void* buffer, std::int64_t count, std::int64_t offset) {
  if (count < 0 || offset < 0) RaiseQXError("Write", this, "", journal_.FileName(), kMsgUncertain);
  const char* src = static_cast<const char*>(buffer);
  const std::int64_t end = CheckedAdd(offset, count);
  for (std::int64_t x = offset; x < end;) {
    const std::int64_t in = x % bs_;
    const std::int64_t n = std::min(bs_ - in, end - x);
    std::memcpy(Page(x, in == 0 && n == bs_) + in, src, static_cast<size_t>(n));
    changed_[static_cast<size_t>(x / bs_)] = true;
    src += n;
    x += n;
  }
  journalSize_ = std::max(journalSize_, end);
}

char* TQTBlocksManager::Page(std::int64_t offset, bool overwritten) {
  auto index = static_cast<std::size_t>(offset / bs_);
  if (index < pages_.size() && pages_[index]) return pages_[index];
  if (heldPages_ > 0 && CheckedMul(heldPages_ + 1, bs_) > gatherLimit_) {
    WritePages();
    DropPages();
  }
  if (index >= pages_.size()) {
    pages_.resize(index + 1, nullptr);
    changed_.resize(index + 1);
  }
  char* page = NewPage();
  const std::int64_t at = static_cast<std::int64_t>(index) * bs_;
  if (!overwritten) {
    std::int64_t n = 0;
    if (at < written_) {
      n = std::min(bs_, written_ - at);
      JournalSeek(at);
      if (journal_.Read(page, n) != n) Damaged();
    }
    std::memset(page + n, 0, static_cast<size_t>(bs_ - n));
  }
  pages_[index] = page;
  ++heldPages_;
  return page;
}

char* TQTBlocksManager::NewPage() {
  // Pages come from chunks, kept for reuse after the pages are dropped: a
  // small first one, so that a small transaction stays small, then large
  // blocks that fill with few page faults.
  if (chunkIndex_ < chunks_.size() && chunkUsed_ == chunks_[chunkIndex_].Pages) {
    ++chunkIndex_;
    chunkUsed_ = 0;
  }
  if (chunkIndex_ == chunks_.size()) {
    TChunk chunk;
    const auto largePages = static_cast<std::size_t>(static_cast<std::int64_t>(platform::kLargeBlockSize) / bs_);
    if (chunks_.empty() || largePages < kFirstChunkPages) {
      chunk.Small.reset(new char[static_cast<size_t>(CheckedMul(bs_, kFirstChunkPages))]);
      chunk.Bytes = chunk.Small.get();
      chunk.Pages = kFirstChunkPages;
    } else {
      chunk.Large = platform::AllocateLargeBlock();
      chunk.Bytes = chunk.Large.get();
      chunk.Pages = largePages;
    }
    chunks_.push_back(std::move(chunk));
  }
  return chunks_[chunkIndex_].Bytes + static_cast<std::int64_t>(chunkUsed_++) * bs_;
}

void TQTBlocksManager::WritePages() {
  // Runs of adjacent changed pages, a bounded piece at a time; a run whose
  // pages lie one after another in memory is written from where they are.
  const std::size_t most = static_cast<std::size_t>(std::max<std::int64_t>(1, (1 << 20) / bs_));
  std::vector<char> run;
  for (std::size_t i = 0; i < pages_.size();) {
    if (!changed_[i]) {
      ++i;
      continue;
    }
    const std::int64_t at = static_cast<std::int64_t>(i) * bs_;
    std::size_t j = i;
    std::int64_t length = 0;
    bool together = true;
    while (j < pages_.size() && changed_[j] && j - i < most) {
      if (j > i && pages_[j] != pages_[j - 1] + bs_) together = false;
      length += std::min(bs_, journalSize_ - static_cast<std::int64_t>(j) * bs_);
      ++j;
    }
    const char* bytes = pages_[i];
    if (!together) {
      run.clear();
      for (std::size_t k = i; k < j; ++k)
        run.insert(run.end(), pages_[k], pages_[k] + std::min(bs_, journalSize_ - static_cast<std::int64_t>(k) * bs_));
      bytes = run.data();
    }
    JournalSeek(at);
    journal_.Write(bytes, length);  // a short write raises
    for (std::size_t k = i; k < j; ++k) changed_[k] = false;
    written_ = std::max(written_, at + length);
    i = j;
  }
}

void TQTBlocksManager::DropPages() {
  pages_.clear();
  changed_.clear();
  heldPages_ = 0;
  chunkIndex_ = 0;
  chunkUsed_ = 0;
}

void TQTBlocksManager::WriteHeader() {
  const std::int64_t blocks = BlocksOf(viewSize_, bs_);
  const std::int64_t last = blocks == 0 ? 0 : blocks - 1;
  PutInt64(header_ + journal::kEntriesOffset, last % ppb_ + 1);
  PutInt64(header_ + journal::kBytesOffset, viewSize_ == 0 ? 0 : (viewSize_ - 1) % bs_ + 1);
  header_[journal::kViewFlagOffset] = journal::kViewFlag;
  PutInt64(header_ + journal::kViewSizeOffset, viewSize_);
  viewRecorded_ = true;
  // The state byte is written by WriteState and WriteDecision only.
  JournalWrite(header_, journal::kHeaderSize, 0);
  JournalWrite(header_ + journal::kViewFlagOffset, journal::kHeaderImageSize - journal::kViewFlagOffset,
               journal::kViewFlagOffset);
}

void TQTBlocksManager::LoadPointers(std::size_t k) {
  if (k == current_) return;
  StorePointers();
  ptrs_.ReadBlock(chain_[k]);
  current_ = k;
}

void TQTBlocksManager::StorePointers() {
  if (!dirty_ || current_ >= chain_.size()) return;
  ptrs_.WriteBlock(chain_[current_], ptrs_.Link());
  dirty_ = false;
}

std::int64_t TQTBlocksManager::EntryOf(std::int64_t block) {
  LoadPointers(static_cast<std::size_t>(block / ppb_));
  return ptrs_.Entry(block % ppb_);
}

void TQTBlocksManager::SetEntryOf(std::int64_t block, std::int64_t value) {
  LoadPointers(static_cast<std::size_t>(block / ppb_));
  if (ptrs_.Entry(block % ppb_) == value) return;
  ptrs_.SetEntry(block % ppb_, value);
  dirty_ = true;
}

std::int64_t TQTBlocksManager::AppendBlock(const void* bytes) {
  const std::int64_t at = journalSize_;
  datas_.WriteData(bytes ? bytes : zeros_.data(), -1, at);
  return at;
}

void TQTBlocksManager::EnsureChain(std::int64_t block) {
  const std::size_t need = static_cast<size_t>(block / ppb_) + 1;
  while (chain_.size() < need) {
    StorePointers();
    // The new block first, then the link to it.
    const std::int64_t at = journalSize_;
    std::fill(pointers_.begin(), pointers_.end(), 0);
    ptrs_.WriteBlock(at, 0);
    ptrs_.ReadBlock(chain_.back());
    PutInt64(pointers_.data(), at);
    ptrs_.WriteBlock(chain_.back(), at);
    chain_.push_back(at);
    std::fill(pointers_.begin(), pointers_.end(), 0);
    current_ = chain_.size() - 1;
    dirty_ = false;
  }
}

void TQTBlocksManager::ReadFileBlock(std::int64_t block, char* dest) {
  std::memset(dest, 0, static_cast<size_t>(bs_));
  const std::int64_t at = CheckedMul(block, bs_);
  if (at >= startSize_) return;
  const std::int64_t n = std::min(bs_, startSize_ - at);
  if (owner_.TQXBaseFile::Seek(platform::kSeekBegin, at) != at) return;
  owner_.TQXBaseFile::Read(dest, n);
}

std::int64_t TQTBlocksManager::CopyOf(std::int64_t block) {
  std::int64_t e = EntryOf(block);
  if (e != 0) {
    if (e < 0) SetEntryOf(block, -e);
    return e < 0 ? -e : e;
  }
  ReadFileBlock(block, data_.data());
  const std::int64_t at = AppendBlock(data_.data());
  SetEntryOf(block, at);
  return at;
}

std::int64_t TQTBlocksManager::Write(const void* buffer, std::int64_t count, std::int64_t position) {
  if (count <= 0) return 0;
  const std::int64_t end = CheckedAdd(position, count);
  if (end > viewSize_) SetSize(end);
  const char* src = static_cast<const char*>(buffer);
  const std::int64_t copiedEnd = std::min(end, InPlaceFrom());
  std::int64_t x = position;
  while (x < copiedEnd) {
    const std::int64_t block = x / bs_;
    const std::int64_t in = x % bs_;
    const std::int64_t n = std::min(bs_ - in, copiedEnd - x);
    const std::int64_t copy = CopyOf(block);
    JournalWrite(src, n, copy + in);
    src += n;
    x += n;
  }
  StorePointers();
  if (x < end) WriteInPlace(src, end - x, x);
  return count;
}

char* TQTBlocksManager::Held(std::int64_t position, std::int64_t count, bool change) {
  if (!IsActive() || count <= 0 || position < 0 || count > viewSize_ - position) return nullptr;
  const std::int64_t block = position / bs_;
  const std::int64_t in = position % bs_;
  if (count > bs_ - in) return nullptr;
  if (block >= inPlaceBlock_) {
    const auto index = static_cast<std::size_t>(block - inPlaceBlock_);
    if (index >= inPlacePages_.size() || !inPlacePages_[index]) return nullptr;
    if (change) inPlaceChanged_[index] = true;
    return inPlacePages_[index] + in;
  }
  // Only the loaded pointer block is looked in: loading another writes the
  // loaded one back, which may write pages out.
  if (static_cast<std::size_t>(block / ppb_) != current_) return nullptr;
  const std::int64_t e = ptrs_.Entry(block % ppb_);
  if (e <= 0 || e % bs_ != 0) return nullptr;
  const auto page = static_cast<std::size_t>(e / bs_);
  if (page >= pages_.size() || !pages_[page]) return nullptr;
  if (change) changed_[page] = true;
  return pages_[page] + in;
}

std::int64_t TQTBlocksManager::Read(void* buffer, std::int64_t count, std::int64_t position) {
  if (count <= 0 || position >= viewSize_ || position < 0) return 0;
  count = std::min(count, viewSize_ - position);
  char* dst = static_cast<char*>(buffer);
  std::int64_t x = position;
  const std::int64_t end = position + count;
  const std::int64_t copiedEnd = std::min(end, InPlaceFrom());
  while (x < copiedEnd) {
    const std::int64_t block = x / bs_;
    const std::int64_t in = x % bs_;
    const std::int64_t n = std::min(bs_ - in, copiedEnd - x);
    const std::int64_t e = EntryOf(block);
    if (e != 0) {
      JournalRead(dst, n, (e < 0 ? -e : e) + in);
    } else {
      std::memset(dst, 0, static_cast<size_t>(n));
      const std::int64_t at = block * bs_ + in;
      if (at < startSize_ && owner_.TQXBaseFile::Seek(platform::kSeekBegin, at) == at)
        owner_.TQXBaseFile::Read(dst, std::min(n, startSize_ - at));
    }
    dst += n;
    x += n;
  }
  if (x < end) ReadInPlace(dst, end - x, x);
  return count;
}

void TQTBlocksManager::SetSize(std::int64_t newSize) {
  if (newSize == viewSize_) return;
  if (newSize < 0) RaiseQXError("SetSize", this, "", journal_.FileName(), kMsgUncertain);
  const std::int64_t oldBlocks = BlocksOf(viewSize_, bs_);
  const std::int64_t newBlocks = BlocksOf(newSize, bs_);
  if (newSize < viewSize_) {
    for (std::int64_t b = newBlocks; b < CopiedBlocks(oldBlocks); ++b) {
      const std::int64_t e = EntryOf(b);
      if (e > 0) SetEntryOf(b, -e);
    }
    // The bytes after the new end in its block must read as zeros when the
    // view grows over them again, as after a real cut.
    // (A block written in place is cut in the file itself.)
    if (newSize % bs_ != 0 && newBlocks <= inPlaceBlock_) {
      const std::int64_t copy = CopyOf(newBlocks - 1);
      const std::int64_t in = newSize % bs_;
      JournalWrite(zeros_.data(), bs_ - in, copy + in);
    }
    CutInPlace(newSize);
  } else {
    const std::int64_t copied = CopiedBlocks(newBlocks);
    if (copied > 0) EnsureChain(copied - 1);
    for (std::int64_t b = oldBlocks; b < copied; ++b) {
      const std::int64_t e = EntryOf(b);
      // A block beyond the file gets a zero copy; so does a block of the
      // original file that an earlier cut dropped, which comes back as
      // zeros as the file itself would after a cut and an extension.
      if (e < 0) {
        // The copy's place is reused; its bytes were cut away and read as
        // zeros now.
        datas_.WriteData(zeros_.data(), -1, -e);
        SetEntryOf(b, -e);
      } else if (e == 0) {
        SetEntryOf(b, AppendBlock(nullptr));
      }
    }
  }
  StorePointers();
  viewSize_ = newSize;
  WriteHeader();
}

std::int64_t TQTBlocksManager::ReadState(void* buffer, std::int64_t count) {
  const std::int64_t n = std::min(count, bs_ - journal::kStateOffset);
  if (n <= 0) return 0;
  JournalRead(buffer, n, journal::kStateOffset);
  return n;
}

std::int64_t TQTBlocksManager::WriteState(const void* buffer, std::int64_t count) {
  const std::int64_t n = std::min(count, bs_ - journal::kStateOffset);
  if (n <= 0) return 0;
  JournalWrite(buffer, n, journal::kStateOffset);
  header_[journal::kStateOffset] = *static_cast<const std::uint8_t*>(buffer);
  return n;
}

std::uint8_t TQTBlocksManager::State() {
  std::uint8_t s = 0;
  ReadState(&s, 1);
  return s;
}

void TQTBlocksManager::WriteDecision(std::uint8_t state) {
  // State and view size go down in one write of ten bytes inside the first
  // sector, so the decision never lands without the size it applies to.
  header_[journal::kStateOffset] = state;
  header_[journal::kViewFlagOffset] = journal::kViewFlag;
  PutInt64(header_ + journal::kViewSizeOffset, viewSize_);
  JournalWrite(header_ + journal::kStateOffset, journal::kHeaderImageSize - journal::kStateOffset,
               journal::kStateOffset);
}

void TQTBlocksManager::WriteBackAll(const TWriteBack& callback) {
  StorePointers();
  const std::int64_t viewBlocks = BlocksOf(viewSize_, bs_);
  // The blocks written in place are in the file already.
  const std::int64_t blocks = CopiedBlocks(viewBlocks);
  if (BlocksOf(blocks, ppb_) > static_cast<std::int64_t>(chain_.size())) Damaged();
  // The copies of consecutive file blocks go back in one write, a bounded
  // run at a time, rather than a write per block.
  const std::int64_t most = std::max<std::int64_t>(1, kWriteBackRun / bs_) * bs_;
  std::vector<char> run;
  std::int64_t runAt = 0, runLength = 0;
  auto writeRun = [&] {
    if (runLength > 0) callback(run.data(), runLength, runAt);
    runLength = 0;
  };
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::int64_t e = EntryOf(b);
    if (e <= 0) {
      writeRun();
      continue;
    }
    if (e % bs_ != 0 || e < 2 * bs_ || e > journalSize_ - bs_) Damaged();
    const std::int64_t length = b == viewBlocks - 1 ? (viewSize_ - 1) % bs_ + 1 : bs_;
    if (runLength == most) writeRun();
    if (runLength == 0) {
      runAt = b * bs_;
      if (run.empty()) run.resize(static_cast<size_t>(most));
    }
    datas_.ReadData(run.data() + runLength, length, e);
    runLength += length;
  }
  writeRun();
}

void TQTBlocksManager::WriteOut() {
  StorePointers();
  WritePages();
}

bool TQTBlocksManager::Flush() {
  WriteOut();
  return journal_.CommitFile();
}

}  // namespace qx

namespace qx {

// Writing in place ---------------------------------------------------------------

void TQTBlocksManager::StartWritingInPlace() { inPlaceBlock_ = BlocksOf(startSize_, bs_); }

std::int64_t TQTBlocksManager::InPlaceFrom() const {
  return inPlaceBlock_ == INT64_MAX ? INT64_MAX : CheckedMul(inPlaceBlock_, bs_);
}

void TQTBlocksManager::RecordStart() {
  header_[journal::kStartFlagOffset] = journal::kStartFlag;
  PutInt64(header_ + journal::kStartSizeOffset, startSize_);
  JournalWrite(header_ + journal::kStartFlagOffset, journal::kStartRecordEnd - journal::kStartFlagOffset,
               journal::kStartFlagOffset);
  // Without the record on the disk under the journal's name, a crash would
  // leave the bytes written in place with nothing to cut them away.
  if (!Flush() || !platform::FlushDirectoryOf(journal_.FileName()))
    RaiseQXError("Write", this, "", journal_.FileName(), kMsgUncertain);
  startRecorded_ = true;
}

char* TQTBlocksManager::InPlacePage(std::int64_t block, bool overwritten) {
  const auto index = static_cast<std::size_t>(block - inPlaceBlock_);
  if (index < inPlacePages_.size() && inPlacePages_[index]) return inPlacePages_[index];
  if (inPlaceHeld_ > 0 && CheckedMul(inPlaceHeld_ + 1, bs_) > gatherLimit_) {
    WriteOutInPlace();
    DropInPlacePages();
  }
  if (index >= inPlacePages_.size()) {
    inPlacePages_.resize(index + 1);
    inPlaceChanged_.resize(index + 1);
  }
  const auto chunkPages = static_cast<std::size_t>(static_cast<std::int64_t>(platform::kLargeBlockSize) / bs_);
  if (inPlaceChunkUsed_ == chunkPages) {
    ++inPlaceChunkIndex_;
    inPlaceChunkUsed_ = 0;
  }
  if (inPlaceChunkIndex_ == inPlaceChunks_.size()) inPlaceChunks_.push_back(platform::AllocateLargeBlock());
  char* page = inPlaceChunks_[inPlaceChunkIndex_].get() + static_cast<std::int64_t>(inPlaceChunkUsed_++) * bs_;
  if (!overwritten) {
    const std::int64_t at = CheckedMul(block, bs_);
    std::int64_t n = 0;
    if (at < fileSize_ && owner_.TQXBaseFile::Seek(platform::kSeekBegin, at) == at)
      n = std::max<std::int64_t>(0, owner_.TQXBaseFile::Read(page, std::min(bs_, fileSize_ - at)));
    std::memset(page + n, 0, static_cast<size_t>(bs_ - n));
  }
  ++inPlaceHeld_;
  inPlacePages_[index] = page;
  return page;
}

void TQTBlocksManager::DropInPlacePages() {
  inPlacePages_.clear();
  inPlaceChanged_.clear();
  inPlaceHeld_ = 0;
  inPlaceChunkIndex_ = 0;
  inPlaceChunkUsed_ = 0;
}

void TQTBlocksManager::WriteInPlace(const char* src, std::int64_t count, std::int64_t position) {
  const std::int64_t end = position + count;
  for (std::int64_t x = position; x < end;) {
    const std::int64_t in = x % bs_;
    const std::int64_t n = std::min(bs_ - in, end - x);
    std::memcpy(InPlacePage(x / bs_, in == 0 && n == bs_) + in, src, static_cast<size_t>(n));
    inPlaceChanged_[static_cast<std::size_t>(x / bs_ - inPlaceBlock_)] = true;
    src += n;
    x += n;
  }
}

bool TQTBlocksManager::WriteOutInPlace(bool recordStart) {
  // Runs of adjacent changed blocks, a bounded piece at a time, each up to
  // the view's end at most; a run whose pages lie one after another in
  // memory is written from where they are. A block counts as written only
  // once its write went through: a commit refused here can be tried again.
  const std::size_t most = static_cast<std::size_t>(std::max<std::int64_t>(1, (1 << 20) / bs_));
  std::vector<char> run;
  for (std::size_t i = 0; i < inPlacePages_.size();) {
    if (!inPlaceChanged_[i]) {
      ++i;
      continue;
    }
    if (!startRecorded_ && recordStart) RecordStart();
    const std::int64_t at = CheckedMul(inPlaceBlock_ + static_cast<std::int64_t>(i), bs_);
    std::size_t j = i;
    std::int64_t count = 0;
    bool together = true;
    while (j < inPlacePages_.size() && inPlaceChanged_[j] && j - i < most && count < viewSize_ - at) {
      if (j > i && inPlacePages_[j] != inPlacePages_[j - 1] + bs_) together = false;
      count += std::min(bs_, viewSize_ - at - count);
      ++j;
    }
    const char* bytes = inPlacePages_[i];
    if (!together) {
      run.clear();
      for (std::size_t k = i; k < j; ++k) {
        const std::int64_t length = std::min(bs_, count - static_cast<std::int64_t>(k - i) * bs_);
        run.insert(run.end(), inPlacePages_[k], inPlacePages_[k] + length);
      }
      bytes = run.data();
    }
    if (count > 0) {
      if (owner_.TQXBaseFile::Seek(platform::kSeekBegin, at) != at)
        RaiseQXError("Write", this, "", owner_.FileName(), kMsgUncertain);
      owner_.TQXBaseFile::Write(bytes, count);  // a short write raises
      fileSize_ = std::max(fileSize_, at + count);
    }
    // Changed blocks past the view (none after a cut) hold nothing to write.
    if (j == i) j = i + 1;
    for (std::size_t k = i; k < j; ++k) inPlaceChanged_[k] = false;
    i = j;
  }
  return startRecorded_;
}

void TQTBlocksManager::InPlaceImage(const TWriteBack& callback) {
  if (inPlaceBlock_ == INT64_MAX) return;
  const std::int64_t from = InPlaceFrom();
  if (from >= viewSize_) return;
  const std::int64_t most = std::max<std::int64_t>(1, kWriteBackRun / bs_) * bs_;
  std::vector<char> run(static_cast<std::size_t>(std::min(most, viewSize_ - from)));
  for (std::int64_t at = from; at < viewSize_;) {
    const std::int64_t count = std::min(most, viewSize_ - at);
    // Held pages hold the newest bytes; a page not held was written out
    // (or never changed), so the file has it.
    for (std::int64_t x = at; x < at + count; x += bs_) {
      const std::int64_t n = std::min(bs_, at + count - x);
      char* dst = run.data() + (x - at);
      const auto index = static_cast<std::size_t>(x / bs_ - inPlaceBlock_);
      if (index < inPlacePages_.size() && inPlacePages_[index]) {
        std::memcpy(dst, inPlacePages_[index], static_cast<size_t>(n));
        continue;
      }
      std::int64_t got = 0;
      if (x < fileSize_ && owner_.TQXBaseFile::Seek(platform::kSeekBegin, x) == x)
        got = std::max<std::int64_t>(0, owner_.TQXBaseFile::Read(dst, std::min(n, fileSize_ - x)));
      std::memset(dst + got, 0, static_cast<size_t>(n - got));
    }
    callback(run.data(), count, at);
    at += count;
  }
}

void TQTBlocksManager::ReadInPlace(char* dst, std::int64_t count, std::int64_t position) {
  const std::int64_t end = position + count;
  for (std::int64_t x = position; x < end;) {
    const std::int64_t in = x % bs_;
    const std::int64_t n = std::min(bs_ - in, end - x);
    std::memcpy(dst, InPlacePage(x / bs_, false) + in, static_cast<size_t>(n));
    dst += n;
    x += n;
  }
}

void TQTBlocksManager::CutInPlace(std::int64_t size) {
  if (inPlaceBlock_ == INT64_MAX) return;
  const std::int64_t cut = std::max(size, InPlaceFrom());
  // The held pages past the cut go; the one it falls in reads zeros past it.
  const std::int64_t keep = BlocksOf(cut, bs_) - inPlaceBlock_;
  for (auto k = static_cast<std::size_t>(keep); k < inPlacePages_.size(); ++k)
    if (inPlacePages_[k]) {
      inPlacePages_[k] = nullptr;
      --inPlaceHeld_;
    }
  if (static_cast<std::size_t>(keep) < inPlacePages_.size()) {
    inPlacePages_.resize(static_cast<std::size_t>(keep));
    inPlaceChanged_.resize(static_cast<std::size_t>(keep));
  }
  if (cut % bs_ != 0) {
    const auto last = static_cast<std::size_t>(cut / bs_ - inPlaceBlock_);
    if (last < inPlacePages_.size() && inPlacePages_[last])
      std::memset(inPlacePages_[last] + cut % bs_, 0, static_cast<size_t>(bs_ - cut % bs_));
  }
  // Cut in the file too: a view that grows again reads zeros there, as
  // after a real cut.
  if (fileSize_ > cut) {
    owner_.TQXBaseFile::Seek(platform::kSeekBegin, cut);
    owner_.TQXBaseFile::SetEOF();
    fileSize_ = cut;
  }
}

}  // namespace qx
