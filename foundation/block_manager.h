// The journal of a file transaction and its block mapping.
//
// While a transaction runs nothing is written into the file itself: every
// write goes into a companion journal ("<full file name>.QT") as a copy of
// each block of the file the transaction touched, reads see the file through
// the journal, and the file's size is a view size kept here. Commit writes
// every copied block back into the file; rollback deletes the journal.
//
// Journal layout (little-endian, signed 64-bit unless stated; BS = block size):
//
//   block 0   0  3  library tag "QUB"
//             3  1  version 1
//             4  1  version 0
//             5  8  BS
//            13  8  pointer entries in use in the last pointer block of the view
//            21  8  bytes in use in the last data block of the view
//            29  1  transaction state: 1 started, 2 commit decided, 3 rollback decided
//            30  1  'V' when the next field holds the view size
//            31  8  view size
//            39  1  'S' when the next field holds the start size (below)
//            40  8  the file's size when the transaction started
//   pointer blocks, the first at BS: a link (offset of the next pointer
//             block, 0 for the last) and PPB = (BS - 8) / 8 entries. Entry 0:
//             the block has no copy, read the file; P > 0: the copy is at P;
//             -P: a copy at P for a block now beyond the view.
//   data blocks: BS-byte copies, appended in the order first needed;
//             pointer blocks appended later interleave with them.
//
// The view size in the spare header bytes lets a commit that is finished at
// the next open restore the file's length, also when the transaction cut it.
//
// Blocks written in place. On a file no one else has open (an exclusive
// open), the blocks wholly past the file's size at the start hold nothing
// that a rollback must bring back: they are written into the file itself,
// at their places, instead of being copied into the journal and written
// back at the commit (twice the bytes, and the journal's pages to fill).
// The journal then records the start size ('S' above) and a rollback, at
// once or at the next open, cuts the file back to it. The order keeps a
// crash harmless: the record and the journal's name are flushed before the
// first byte goes in place, and the bytes written in place are flushed
// before the commit decision, so a decided journal finds them on the disk
// and an undecided one cuts them away. Those blocks are held in memory too,
// a page each, read and changed there (an index reads and rewrites its new
// blocks many times), and reach the file in runs of adjacent blocks at the
// commit, or earlier when they pass the gather limit.
//
// The journal's bytes are gathered in memory, a page per block: the writes
// of a transaction reach the journal file at Flush (runs of adjacent changed
// pages in one write each), or earlier when the pages held pass the gather
// limit (kJournalGatherLimit unless set; they are then written out and
// dropped). Nothing is
// lost by that: a journal counts only once its commit decision is on the
// disk, and the decision is written after a Flush of everything before it;
// an undecided journal found later is rolled back. For the same reason
// closing drops what was gathered and not flushed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base_file.h"
#include "platform/large_memory.h"

namespace qx {

namespace journal {
inline constexpr char kTag[3] = {'Q', 'U', 'B'};
inline constexpr std::uint8_t kVersionMajor = 1;
inline constexpr std::uint8_t kVersionMinor = 0;
inline constexpr std::int64_t kBlockSizeOffset = 5;
inline constexpr std::int64_t kEntriesOffset = 13;
inline constexpr std::int64_t kBytesOffset = 21;
inline constexpr std::int64_t kHeaderSize = 29;
inline constexpr std::int64_t kStateOffset = 29;
inline constexpr std::int64_t kViewFlagOffset = 30;
inline constexpr std::int64_t kViewSizeOffset = 31;
inline constexpr std::int64_t kHeaderImageSize = 39;
inline constexpr std::uint8_t kViewFlag = 'V';
inline constexpr std::int64_t kStartFlagOffset = 39;
inline constexpr std::int64_t kStartSizeOffset = 40;
inline constexpr std::int64_t kStartRecordEnd = 48;
inline constexpr std::uint8_t kStartFlag = 'S';
inline constexpr std::int64_t kMinBlockSize = 2048;
inline constexpr std::int64_t kMaxBlockSize = 8192;
inline constexpr std::uint8_t kStateStarted = 1;
inline constexpr std::uint8_t kStateCommit = 2;
inline constexpr std::uint8_t kStateRollback = 3;
}  // namespace journal

// The most journal bytes held in memory before they are written out.
inline constexpr std::int64_t kJournalGatherLimit = 32 << 20;
// The most a commit writes back to the file in one write.
inline constexpr std::int64_t kWriteBackRun = 256 << 10;

class TQTBlocksManager;

// Reads and writes whole data blocks of the journal.
class TQTDatasBlock {
 public:
  explicit TQTDatasBlock(TQTBlocksManager& manager) : manager_(manager) {}
  // Count < 0 means BS; nothing for a non-positive offset or Count 0.
  void ReadData(void* buffer, std::int64_t count, std::int64_t offset);
  void WriteData(const void* buffer, std::int64_t count, std::int64_t offset);

 private:
  TQTBlocksManager& manager_;
};

// The pointer block held in the manager's pointer buffer.
class TQTPointersBlock {
 public:
  TQTPointersBlock(TQTBlocksManager& manager, std::int64_t ppb) : manager_(manager), ppb_(ppb) {}
  std::int64_t PPB() const { return ppb_; }
  void SetPPB(std::int64_t ppb) { ppb_ = ppb; }
  // Reads the block at Position into the buffer and returns its link.
  std::int64_t ReadBlock(std::int64_t position);
  void WriteBlock(std::int64_t position, std::int64_t link);
  std::int64_t Entry(std::int64_t i) const;
  void SetEntry(std::int64_t i, std::int64_t value);
  std::int64_t Link() const;
  void ClearPointers(std::int64_t from, std::int64_t to);
  void NegatePointers(std::int64_t from, std::int64_t to);

 private:
  TQTBlocksManager& manager_;
  std::int64_t ppb_;
};

class TQTBlocksManager : public platform::TObject {
 public:
  // Receives each copied block at commit: its bytes and its file offset.
  using TWriteBack = std::function<void(const void* buffer, std::int64_t count, std::int64_t fileOffset)>;

  ~TQTBlocksManager() override;

  // Makes a new journal under journalName for the file it belongs to (whose
  // own, non-transaction reads serve blocks that have no copy); null when a
  // file already has that name. Taking the name is the test, so of two
  // users starting at once exactly one makes it. Other failures raise.
  static std::unique_ptr<TQTBlocksManager> CreateNew(const std::string& journalName, TQXBaseFile& owner,
                                                     std::int64_t blockSize = 0);

  // What opening a left journal found.
  enum class TExisting {
    kOpened,
    // Another process has it open: its transaction is alive.
    kHeld,
    // No journal has the name any more: its owner finished it and removed
    // it, or a new journal took the name, while the open took hold.
    kGone,
    // It cannot be opened otherwise, or its header or pointer chain cannot
    // be a journal of ours.
    kDamaged
  };
  // Opens a journal left by an interrupted transaction (exclusively) and
  // reads its header and pointer chain into `manager`; the state byte is
  // read separately. Only a file the name still names once it is held
  // counts: a journal its owner removed in the moment between the open and
  // the hold is no longer anyone's to finish. `manager` is set when opened,
  // and when damaged but held: it then serves RawState and the journal's
  // removal under the hold, nothing else.
  static TExisting OpenExisting(const std::string& journalName, TQXBaseFile& owner,
                                std::unique_ptr<TQTBlocksManager>& manager);
  // The state byte as the journal file holds it, whether or not the rest
  // checks out; -1 when it cannot be read.
  int RawState();
  // The start size a journal recorded before writing in place, read from
  // its first bytes whether or not the rest checks out; -1 when it has
  // none or its tag is not ours.
  std::int64_t RawStartSize();

  // Writes the blocks wholly past the file's present size into the file
  // itself from now on (see the header); for a file no one else has open.
  void StartWritingInPlace();
  // Writes out the bytes gathered for their places in the file (the
  // journal's record first, unless recordStart is false: a group journal's
  // decision, on the disk already, holds those bytes); true when this
  // transaction recorded its start size, so that the file needs flushing
  // before the decision.
  bool WriteOutInPlace(bool recordStart = true);
  // The bytes from the first block written in place to the view's end, in
  // runs of the kWriteBackRun at most, as the commit leaves them in the
  // file: what was gathered, else what the file holds (zeros past it).
  // Nothing when no block was written in place.
  void InPlaceImage(const TWriteBack& callback);
  // The size to cut the file back to when the transaction is rolled back:
  // the start size when blocks were written in place, else -1.
  std::int64_t RollbackSize() const { return startRecorded_ ? startSize_ : -1; }
  // The file's size as this transaction left it: the start size, or what
  // its writes in place made of it.
  std::int64_t FileSize() const { return fileSize_; }

  std::int64_t Read(void* buffer, std::int64_t count, std::int64_t position);
  std::int64_t Write(const void* buffer, std::int64_t count, std::int64_t position);
  // The view's bytes [position, position + count) where this journal holds
  // them in memory, in one page: a block written in place whose page is
  // held, or a copied block whose copy's page is held and whose pointer
  // block is the one loaded. With change the page counts as changed, so
  // whatever the caller then changes through the pointer reaches the file
  // (or the journal) as a Write of those bytes would. nullptr when they are
  // not held so (then Read and Write). Finding nothing, reading nothing and
  // writing nothing, this never drops a page: pointers it gave stay good
  // until the next Read, Write, SetSize or write-out.
  char* Held(std::int64_t position, std::int64_t count, bool change);
  void SetSize(std::int64_t newSize);
  std::int64_t ReadState(void* buffer, std::int64_t count);
  std::int64_t WriteState(const void* buffer, std::int64_t count);
  std::uint8_t State();
  // Writes the state byte and the view size in one write.
  void WriteDecision(std::uint8_t state);
  // Every copied block of the view, in file order; a copy that points
  // outside the journal raises.
  void WriteBackAll(const TWriteBack& callback);
  bool IsActive() const { return journal_.IsOpen(); }
  // Writes what was gathered into the journal file, not flushed: for what
  // others may read while the transaction runs, and a crash may lose.
  void WriteOut();
  bool Flush();
  void Close();

  std::int64_t ViewSize() const { return viewSize_; }
  void SetViewSize(std::int64_t size) { viewSize_ = size; }
  bool ViewSizeRecorded() const { return viewRecorded_; }
  std::int64_t StartSize() const { return startSize_; }
  std::int64_t BlockSize() const { return bs_; }
  std::int64_t PPB() const { return ppb_; }
  std::int64_t JournalSize() const { return journalSize_; }
  // The most journal bytes held in memory; at least one block is held.
  void SetGatherLimit(std::int64_t bytes) { gatherLimit_ = bytes; }
  // Pointer block positions along the chain.
  const std::vector<std::int64_t>& Chain() const { return chain_; }
  TQXBaseFile& Journal() { return journal_; }

 private:
  friend class TQTDatasBlock;
  friend class TQTPointersBlock;
  struct ExistingTag {};
  explicit TQTBlocksManager(ExistingTag, TQXBaseFile& owner);
  // Reads the header and pointer chain of the journal just opened; false
  // when they cannot be a journal of ours.
  bool ReadExisting();
  TQTBlocksManager(TQXBaseFile& owner, std::int64_t blockSize, const std::string& journalName);

  void JournalSeek(std::int64_t offset);
  void JournalRead(void* buffer, std::int64_t count, std::int64_t offset);
  void JournalWrite(const void* buffer, std::int64_t count, std::int64_t offset);
  // The page of the journal that holds offset, read from the file on first
  // use unless the caller overwrites all of it.
  char* Page(std::int64_t offset, bool overwritten);
  // Writes the changed pages into the journal file (not flushed).
  void WritePages();
  void DropPages();
  // Room for one page, contents undefined.
  char* NewPage();
  void WriteHeader();
  [[noreturn]] void Damaged() const;
  // The header and the empty pointer chain of a journal just created.
  void WriteNewJournal();
  // Makes the pointer block of chain index k current, writing back a
  // changed one first.
  void LoadPointers(std::size_t k);
  void StorePointers();
  std::int64_t EntryOf(std::int64_t block);
  void SetEntryOf(std::int64_t block, std::int64_t value);
  // Appends a data block (zeros, or the given bytes) and returns its offset.
  std::int64_t AppendBlock(const void* bytes);
  void EnsureChain(std::int64_t block);
  // Blocks from this one on have no copies (written in place).
  std::int64_t CopiedBlocks(std::int64_t blocks) const { return std::min(blocks, inPlaceBlock_); }
  // The first byte written in place (INT64_MAX when none is).
  std::int64_t InPlaceFrom() const;
  void WriteInPlace(const char* src, std::int64_t count, std::int64_t position);
  void ReadInPlace(char* dst, std::int64_t count, std::int64_t position);
  void CutInPlace(std::int64_t size);
  // The page of a block written in place, read from the file on first use
  // unless the caller overwrites all of it.
  char* InPlacePage(std::int64_t block, bool overwritten);
  void DropInPlacePages();
  // Records the start size in the journal and makes it and the journal's
  // name durable.
  void RecordStart();
  // A copy of block for writing: copied from the file on first use.
  std::int64_t CopyOf(std::int64_t block);
  void ReadFileBlock(std::int64_t block, char* dest);

  TQXBaseFile& owner_;
  TQXBaseFile journal_;
  std::int64_t bs_ = 0;
  std::int64_t ppb_ = 0;
  std::int64_t viewSize_ = 0;
  std::int64_t startSize_ = 0;
  std::int64_t journalSize_ = 0;
  bool viewRecorded_ = false;
  // The first block written in place (past the last block when none is).
  std::int64_t inPlaceBlock_ = INT64_MAX;
  bool startRecorded_ = false;
  std::int64_t fileSize_ = 0;
  // The pages of blocks written in place held, from inPlaceBlock_ on, and
  // which of them the file has yet to receive.
  std::vector<char*> inPlacePages_;
  std::vector<bool> inPlaceChanged_;
  std::int64_t inPlaceHeld_ = 0;
  // Their memory, in large blocks (huge pages where the system has them:
  // few page faults) kept for reuse when the pages are dropped.
  std::vector<platform::TLargeBlock> inPlaceChunks_;
  std::size_t inPlaceChunkIndex_ = 0;
  std::size_t inPlaceChunkUsed_ = 0;
  // The journal file's own length: pages below it are read from it.
  std::int64_t written_ = 0;
  static constexpr std::size_t kFirstChunkPages = 64;
  struct TChunk {
    std::unique_ptr<char[]> Small;
    platform::TLargeBlock Large;
    char* Bytes = nullptr;
    std::size_t Pages = 0;
  };
  // Page of each journal block held, or nullptr.
  std::vector<char*> pages_;
  std::vector<bool> changed_;
  std::vector<TChunk> chunks_;
  std::size_t chunkIndex_ = 0;
  std::size_t chunkUsed_ = 0;
  std::int64_t heldPages_ = 0;
  std::int64_t gatherLimit_ = kJournalGatherLimit;
  std::uint8_t header_[journal::kStartRecordEnd] = {};
  std::vector<char> data_;
  std::vector<char> zeros_;
  std::vector<char> pointers_;
  std::vector<std::int64_t> chain_;
  std::size_t current_ = SIZE_MAX;
  bool dirty_ = false;
  TQTDatasBlock datas_;
  TQTPointersBlock ptrs_;
};

}  // namespace qx
