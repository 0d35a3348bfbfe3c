#include "foundation/group_journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/buffered_file.h"
#include "foundation/byte_order.h"
#include "foundation/crc32.h"
#include "foundation/file_messages.h"
#include "foundation/object.h"
#include "platform/system_error.h"

namespace qx {

namespace {
constexpr char kTag[3] = {'Q', 'U', 'G'};
constexpr std::uint8_t kVersion = 3;
// Older builds' layouts: 2 without the stamp, 1 without the state either.
constexpr std::uint8_t kUnstampedVersion = 2;
constexpr std::uint8_t kFirstVersion = 1;
constexpr std::size_t kLengthOffset = 4;
constexpr std::size_t kStateOffset = 12;
constexpr std::size_t kStampOffset = 13;
constexpr std::size_t kFirstHeaderSize = 12;
constexpr std::size_t kUnstampedHeaderSize = 13;
constexpr std::size_t kHeaderSize = 21;
constexpr std::size_t kChecksumSize = 4;
constexpr char kDecided = 'D';
constexpr char kDone = 'F';
constexpr char kDoneOnDisk = 'S';
// How long a commit or a settle waits for another user's brief look at the
// journal (1 ms apart).
constexpr int kHoldTries = 2000;

[[noreturn]] void Uncertain(const char* method, const std::string& name) {
  RaiseQXError(method, nullptr, "", name, kMsgUncertain);
}

// A left journal read through its handle, a bounded window at a time, so
// that no journal, however long its header or its file says it is, costs
// more memory than the window. A read past the end makes it invalid; a read
// the system refuses raises.
class TLeftImage {
 public:
  TLeftImage(platform::TFileHandle h, std::int64_t size, const std::string& name) : h_(h), size_(size), name_(name) {}
  std::int64_t Size() const { return size_; }
  // Bytes past the journal's own length are not its own.
  void Limit(std::int64_t size) { size_ = std::min(size_, size); }
  std::int64_t At() const { return at_; }
  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  void MoveTo(std::int64_t at) {
    ok_ = at >= 0 && at <= size_;
    at_ = ok_ ? at : size_;
  }
  // The next n bytes (n at most the window), or nullptr past the end.
  const char* Take(std::size_t n) {
    if (!ok_ || n > kWindow || static_cast<std::int64_t>(n) > size_ - at_) {
      ok_ = false;
      return nullptr;
    }
    if (at_ < windowAt_ || at_ + static_cast<std::int64_t>(n) > windowAt_ + static_cast<std::int64_t>(window_.size())) {
      windowAt_ = at_;
      window_.resize(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kWindow), size_ - at_)));
      ReadAt(windowAt_, window_.data(), static_cast<std::int64_t>(window_.size()));
    }
    const char* p = window_.data() + (at_ - windowAt_);
    at_ += static_cast<std::int64_t>(n);
    return p;
  }
  std::int64_t Int64() {
    const char* p = Take(8);
    return p ? LoadLE<std::int64_t>(p) : 0;
  }
  void Skip(std::int64_t n) {
    if (!ok_ || n < 0 || n > size_ - at_)
      ok_ = false;
    else
      at_ += n;
  }
  void ReadAt(std::int64_t at, char* out, std::int64_t n) {
    if (platform::SeekFileHandle(h_, platform::kSeekBegin, at) != at || platform::ReadFileHandle(h_, out, n) != n)
      Uncertain("Recover", name_);
  }
  // The checksum over every byte before the last four, but the byte at
  // skip (-1: none).
  bool ChecksumMatches(std::int64_t skip) {
    std::vector<char> piece(kWindow);
    std::uint32_t crc = 0;
    const std::int64_t body = size_ - static_cast<std::int64_t>(kChecksumSize);
    for (std::int64_t at = 0; at < body;) {
      std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(kWindow), body - at);
      if (at < skip) n = std::min(n, skip - at);
      if (at == skip) {
        ++at;
        continue;
      }
      ReadAt(at, piece.data(), n);
      crc = UpdateCRC32(crc, piece.data(), static_cast<std::size_t>(n));
      at += n;
    }
    char sum[kChecksumSize];
    ReadAt(body, sum, kChecksumSize);
    return crc == LoadLE<std::uint32_t>(sum);
  }

  static constexpr std::size_t kWindow = 1 << 20;

 private:
  platform::TFileHandle h_;
  std::int64_t size_;
  const std::string& name_;
  bool ok_ = true;
  std::int64_t at_ = 0;
  std::vector<char> window_;
  std::int64_t windowAt_ = 0;
};

// A file a journal names: its sizes, and where its byte ranges start in the
// journal and how many there are (they are read again when applied, not
// kept).
struct TFileChange {
  std::string Name;
  std::int64_t NewSize = 0;
  std::int64_t SizeBefore = 0;
  std::int64_t RangesAt = 0;
  std::int64_t RangeCount = 0;
};

// A name the journal may write into: one file of the journal's own folder,
// no separator, no way up, no device.
bool PlainFileName(const std::string& name) {
  if (name.empty() || name.size() > kMaxGroupFileName || name.find("..") != std::string::npos) return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

// The size a file of the folder has now; -1 when it is not there.
std::int64_t SizeNow(const std::string& name) {
  std::int64_t changed = 0, size = -1;
  return platform::FileChangeStamp(name, changed, size) ? size : -1;
}

// The files and ranges of a left journal, every field bounded (the header's
// length by the file's size, sizes and offsets by kMaxGroupFileSize, names
// by PlainFileName and the owner, each size by what the commit could make:
// never below the file's header, never past the larger of its size now and
// the end of the bytes the journal writes into it, since a commit writes
// every byte it adds to a file). kDamaged when it is not one: cut short,
// checksum wrong, a field out of bounds, or naming a file not the table's;
// kUndecided when not even its header reached the disk; kStale when whole
// but of another time than the files.
TQXGroupJournal::TFound Parse(TLeftImage& in, const std::string& folder, const TQXGroupOwner& owner,
                             std::vector<TFileChange>& files) {
  using TFound = TQXGroupJournal::TFound;
  if (in.Size() < static_cast<std::int64_t>(kFirstHeaderSize)) return TFound::kUndecided;
  const char* head = in.Take(kFirstHeaderSize);
  const auto version = static_cast<std::uint8_t>(head[3]);
  const std::int64_t length = LoadLE<std::int64_t>(head + kLengthOffset);
  if (std::memcmp(head, kTag, 3) != 0 ||
      (version != kVersion && version != kUnstampedVersion && version != kFirstVersion))
    return TFound::kDamaged;
  // A kept journal may be shorter than its file; one of the first layout
  // was its file.
  if (version == kFirstVersion ? length != in.Size() : length > in.Size()) return TFound::kDamaged;
  in.Limit(length);
  const std::size_t headerSize = version == kFirstVersion      ? kFirstHeaderSize
                                 : version == kUnstampedVersion ? kUnstampedHeaderSize
                                                                : kHeaderSize;
  if (in.Size() < static_cast<std::int64_t>(headerSize + 1 + kChecksumSize)) return TFound::kDamaged;
  if (version != kFirstVersion) {
    const char* state = in.Take(1);
    if (!state || *state != kDecided) return TFound::kDamaged;
  }
  std::uint64_t stamp = 0;
  if (version == kVersion) {
    const char* p = in.Take(8);
    if (!p) return TFound::kDamaged;
    stamp = LoadLE<std::uint64_t>(p);
  }
  // The end of the bytes the journal writes into each file.
  std::vector<std::int64_t> ends;
  const std::int64_t body = in.Size() - static_cast<std::int64_t>(kChecksumSize);
  for (;;) {
    const char* kind = in.Take(1);
    if (!kind || in.At() > body) return TFound::kDamaged;
    if (*kind == 'E') break;
    if (*kind == 'F') {
      const char* n = in.Take(2);
      const std::uint16_t count = n ? LoadLE<std::uint16_t>(n) : 0;
      const char* name = count <= kMaxGroupFileName ? in.Take(count) : nullptr;
      if (!name) return TFound::kDamaged;
      TFileChange f;
      f.Name.assign(name, count);
      f.NewSize = in.Int64();
      f.SizeBefore = in.Int64();
      f.RangesAt = in.At();
      if (!in.Ok() || !PlainFileName(f.Name) || f.NewSize < 0 || f.NewSize > kMaxGroupFileSize ||
          f.SizeBefore < 0 || f.SizeBefore > kMaxGroupFileSize || files.size() >= kMaxGroupFiles)
        return TFound::kDamaged;
      const std::int64_t header = owner.HeaderSize ? owner.HeaderSize(f.Name) : 0;
      if (header < 0 || f.NewSize < header) return TFound::kDamaged;
      for (const TFileChange& other : files)
        if (other.Name == f.Name) return TFound::kDamaged;
      files.push_back(std::move(f));
      ends.push_back(0);
    } else if (*kind == 'B') {
      const std::int64_t offset = in.Int64();
      const std::int64_t count = in.Int64();
      // Every range lies inside the size the file takes.
      if (!in.Ok() || files.empty() || offset < 0 || count <= 0 || offset > files.back().NewSize ||
          count > files.back().NewSize - offset)
        return TFound::kDamaged;
      in.Skip(count);
      ++files.back().RangeCount;
      ends.back() = std::max(ends.back(), offset + count);
    } else {
      return TFound::kDamaged;
    }
  }
  if (in.At() != body ||
      !in.ChecksumMatches(version != kFirstVersion ? static_cast<std::int64_t>(kStateOffset) : -1))
    return TFound::kDamaged;
  // Sizes come last: a file may only grow by what the journal writes into
  // it, counted from its size now (the write-back may have cut or grown it
  // already).
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].NewSize > std::max(ends[i], SizeNow(folder + files[i].Name))) return TFound::kDamaged;
  // The journal's time: the first file holds the stamp before the commit's
  // or the commit's own. Older builds' journals carry none.
  if (version == kVersion && owner.Stamp) {
    const std::uint64_t now = owner.Stamp();
    if (now != stamp && now + 1 != stamp) return TFound::kStale;
  }
  return TFound::kCommitted;
}

// The header of a kept journal: its version and state (0 for the first
// layout, or none readable).
struct THeader {
  std::uint8_t Version = 0;
  char State = 0;
  // Done: nothing of it is to be written again, whatever its body holds (a
  // header that says so is a finished commit's, and a later journal torn
  // under it never reached its files).
  bool Done() const {
    return (Version == kVersion || Version == kUnstampedVersion) && (State == kDone || State == kDoneOnDisk);
  }
};

THeader ReadHeader(platform::TFileHandle h) {
  char head[kUnstampedHeaderSize];
  THeader header;
  if (platform::SeekFileHandle(h, platform::kSeekBegin, 0) != 0 ||
      platform::ReadFileHandle(h, head, kUnstampedHeaderSize) != static_cast<std::int64_t>(kUnstampedHeaderSize) ||
      std::memcmp(head, kTag, 3) != 0)
    return header;
  header.Version = static_cast<std::uint8_t>(head[3]);
  header.State = head[kStateOffset];
  return header;
}

bool WriteState(platform::TFileHandle h, char state) {
  return platform::SeekFileHandle(h, platform::kSeekBegin, kStateOffset) == static_cast<std::int64_t>(kStateOffset) &&
         platform::WriteFileHandle(h, &state, 1) == 1;
}

// A done mark that may not be on the disk yet is flushed, then marked as
// on it (that mark needs no flush: lost, it leaves the flushed one).
bool SettleHeld(platform::TFileHandle h, const THeader& header) {
  if (header.State != kDone) return true;
  return platform::FlushFileHandle(h) && WriteState(h, kDoneOnDisk);
}

// Writes one file's ranges and size through file, and flushes it.
void Apply(TQXBaseFile& file, const TFileChange& f, TLeftImage& in) {
  const std::int64_t now = file.TQXBaseFile::Seek(platform::kSeekEnd, 0);
  // Bytes another user appended past what the file held when the commit
  // began stay; anything else takes the new size.
  if (f.NewSize > now || (f.NewSize < now && now <= f.SizeBefore)) {
    file.TQXBaseFile::Seek(platform::kSeekBegin, f.NewSize);
    file.TQXBaseFile::SetEOF();
  }
  std::vector<char> piece;
  in.MoveTo(f.RangesAt);
  for (std::int64_t r = 0; r < f.RangeCount; ++r) {
    const char* kind = in.Take(1);
    const std::int64_t offset = in.Int64();
    const std::int64_t count = in.Int64();
    if (!kind || *kind != 'B' || !in.Ok()) Uncertain("Recover", f.Name);
    if (file.TQXBaseFile::Seek(platform::kSeekBegin, offset) != offset) Uncertain("Recover", f.Name);
    // The bytes go over in pieces no larger than the window.
    for (std::int64_t done = 0; done < count;) {
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(TLeftImage::kWindow), count - done);
      piece.resize(static_cast<std::size_t>(n));
      in.ReadAt(in.At() + done, piece.data(), n);
      file.TQXBaseFile::Write(piece.data(), n);  // a short write raises
      done += n;
    }
    in.Skip(count);
  }
  if (!file.CommitFile()) Uncertain("Recover", f.Name);
}

// Removes a file's own journal under a hold; false when a live user holds it.
bool RemoveOwnJournal(const std::string& name) {
  if (!platform::FileExistsName(name)) return true;
  const platform::TFileHandle h = platform::OpenFileHandle(name, platform::kAccessReadWrite, platform::kShareExclusive);
  if (h == platform::kInvalidFileHandle) return platform::LastSystemError() == ENOENT;
  const bool removed = !platform::HeldFileHasName(h) || platform::DeleteHeldFile(h);
  platform::CloseFileHandle(h);
  return removed;
}
}  // namespace

std::string TQXGroupJournal::FolderOf(const std::string& fullFileName) {
  const std::string name = ExtractFileName(fullFileName);
  return fullFileName.substr(0, fullFileName.size() - name.size());
}

TQXGroupJournal::TQXGroupJournal(std::string journalName) : name_(std::move(journalName)) {
  image_.assign(kTag, 3);
  image_.push_back(static_cast<char>(kVersion));
  image_.append(8, '\0');
  image_.push_back(kDecided);
  image_.append(8, '\0');
}

void TQXGroupJournal::SetStamp(std::uint64_t stamp) {
  PutLE64(reinterpret_cast<std::uint8_t*>(image_.data()) + kStampOffset, stamp);
}

TQXGroupJournal::~TQXGroupJournal() { Keep(); }

void TQXGroupJournal::PutRecord(char kind, const void* bytes, std::size_t count) {
  image_.push_back(kind);
  image_.append(static_cast<const char*>(bytes), count);
}

void TQXGroupJournal::AddFile(const std::string& fullFileName, std::int64_t newSize, std::int64_t sizeAtStart) {
  const std::string bare = ExtractFileName(fullFileName);
  std::uint8_t head[2];
  PutLE16(head, static_cast<std::uint16_t>(bare.size()));
  PutRecord('F', head, 2);
  image_ += bare;
  std::uint8_t sizes[16];
  PutLE64(sizes, static_cast<std::uint64_t>(newSize));
  PutLE64(sizes + 8, static_cast<std::uint64_t>(sizeAtStart));
  image_.append(reinterpret_cast<const char*>(sizes), 16);
}

void TQXGroupJournal::AddBytes(const void* bytes, std::int64_t count, std::int64_t offset) {
  if (count <= 0) return;
  std::uint8_t head[16];
  PutLE64(head, static_cast<std::uint64_t>(offset));
  PutLE64(head + 8, static_cast<std::uint64_t>(count));
  PutRecord('B', head, 16);
  image_.append(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

namespace {
// Opens the kept journal for itself, or makes it new (created says which).
// kHeld when another user keeps it past the wait, kDamaged when it is not a
// done one, kNone when it is ours now.
TQXGroupJournal::TFound TakeKept(const std::string& name, platform::TFileHandle& h, bool& created) {
  using TFound = TQXGroupJournal::TFound;
  created = false;
  for (int tries = 0; tries < kHoldTries; ++tries) {
    if (!platform::FileExistsName(name)) {
      h = platform::CreateNewFileHandle(name);
      if (h != platform::kInvalidFileHandle) {
        created = true;
        return TFound::kNone;
      }
      if (platform::LastSystemError() != platform::kErrorFileExists) Uncertain("CommitTransaction", name);
      continue;
    }
    h = platform::OpenFileHandle(name, platform::kAccessReadWrite, platform::kShareExclusive);
    if (h == platform::kInvalidFileHandle) {
      if (platform::LastSystemError() == ENOENT) continue;
      if (platform::LastSystemError() != platform::kErrorSharingViolation) Uncertain("CommitTransaction", name);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!platform::HeldFileHasName(h)) {
      platform::CloseFileHandle(h);
      continue;
    }
    if (ReadHeader(h).Done()) return TFound::kNone;
    platform::CloseFileHandle(h);
    h = platform::kInvalidFileHandle;
    return TFound::kDamaged;
  }
  h = platform::kInvalidFileHandle;
  return TFound::kHeld;
}
}  // namespace

bool TQXGroupJournal::Decide() {
  image_.push_back('E');
  PutLE64(reinterpret_cast<std::uint8_t*>(image_.data()) + kLengthOffset,
          static_cast<std::uint64_t>(image_.size() + kChecksumSize));
  std::uint8_t sum[kChecksumSize];
  std::uint32_t crc = UpdateCRC32(0, image_.data(), kStateOffset);
  crc = UpdateCRC32(crc, image_.data() + kStateOffset + 1, image_.size() - kStateOffset - 1);
  PutLE32(sum, crc);
  image_.append(reinterpret_cast<const char*>(sum), kChecksumSize);
  bool created = false;
  if (TakeKept(name_, handle_, created) != TFound::kNone) return false;
  const auto size = static_cast<std::int64_t>(image_.size());
  if (platform::SeekFileHandle(handle_, platform::kSeekBegin, 0) != 0 ||
      platform::WriteFileHandle(handle_, image_.data(), size) != size || !platform::FlushFileHandle(handle_) ||
      (created && !platform::FlushDirectoryOf(name_))) {
    // Nothing was written into the files: whatever reached the disk of
    // this journal is one the next open drops, marks nothing or finds done.
    if (created)
      platform::DeleteHeldFile(handle_);
    else if (WriteState(handle_, kDone))
      platform::FlushFileHandle(handle_);
    Keep();
    Uncertain("CommitTransaction", name_);
  }
  image_.clear();
  image_.shrink_to_fit();
  return true;
}

bool TQXGroupJournal::Finish() {
  if (handle_ == platform::kInvalidFileHandle) return true;
  return WriteState(handle_, kDone);
}

void TQXGroupJournal::Keep() {
  if (handle_ == platform::kInvalidFileHandle) return;
  platform::CloseFileHandle(handle_);
  handle_ = platform::kInvalidFileHandle;
}

namespace {
// Holds a left journal for itself (no other process can open it meanwhile)
// and classifies it; kHeld when its owner still holds it, kNone when it is
// gone.
struct THeldJournal {
  platform::TFileHandle h = platform::kInvalidFileHandle;
  ~THeldJournal() {
    if (h != platform::kInvalidFileHandle) platform::CloseFileHandle(h);
  }
  TQXGroupJournal::TFound Open(const std::string& journalName, unsigned access) {
    if (!platform::FileExistsName(journalName)) return TQXGroupJournal::TFound::kNone;
    h = platform::OpenFileHandle(journalName, access, platform::kShareExclusive);
    if (h == platform::kInvalidFileHandle)
      return platform::LastSystemError() == ENOENT ? TQXGroupJournal::TFound::kNone : TQXGroupJournal::TFound::kHeld;
    // Its owner finished and removed it before the hold took: nothing left.
    if (!platform::HeldFileHasName(h)) return TQXGroupJournal::TFound::kNone;
    return TQXGroupJournal::TFound::kCommitted;
  }
  std::int64_t Size(const std::string& journalName) const {
    const std::int64_t size = platform::FileHandleSize(h);
    if (size < 0) Uncertain("Recover", journalName);
    return size;
  }
};
}  // namespace

TQXGroupJournal::TFound TQXGroupJournal::Inspect(const std::string& journalName, const TQXGroupOwner& owner) {
  THeldJournal held;
  const TFound found = held.Open(journalName, platform::kAccessRead);
  if (found != TFound::kCommitted) return found;
  if (ReadHeader(held.h).Done()) return TFound::kNone;
  TLeftImage in(held.h, held.Size(journalName), journalName);
  std::vector<TFileChange> files;
  return Parse(in, FolderOf(journalName), owner, files);
}

std::vector<std::string> TQXGroupJournal::NamedFiles(const std::string& journalName, const TQXGroupOwner& owner) {
  std::vector<std::string> names;
  const platform::TFileHandle h = platform::OpenFileHandle(journalName, platform::kAccessRead, platform::kShareDenyNone);
  if (h == platform::kInvalidFileHandle) return names;
  std::vector<TFileChange> files;
  const std::int64_t size = platform::FileHandleSize(h);
  if (size >= 0 && !ReadHeader(h).Done()) {
    TLeftImage in(h, size, journalName);
    try {
      if (Parse(in, FolderOf(journalName), owner, files) != TFound::kCommitted) files.clear();
    } catch (...) {
      ClearFirstError();
      files.clear();
    }
  }
  platform::CloseFileHandle(h);
  const std::string folder = FolderOf(journalName);
  for (const TFileChange& f : files) names.push_back(folder + f.Name);
  return names;
}

bool TQXGroupJournal::Settle(const std::string& journalName) {
  for (int tries = 0; tries < kHoldTries; ++tries) {
    THeldJournal held;
    const TFound found = held.Open(journalName, platform::kAccessReadWrite);
    if (found == TFound::kNone) return true;
    if (found == TFound::kHeld) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const THeader header = ReadHeader(held.h);
    if (!header.Done()) return false;
    if (!SettleHeld(held.h, header)) Uncertain("CommitTransaction", journalName);
    return true;
  }
  return false;
}

TQXGroupJournal::TFound TQXGroupJournal::Recover(const std::string& journalName,
                                                const std::function<TQXBaseFile*(const std::string&)>& fileOf,
                                                const TQXGroupOwner& owner, bool settle) {
  THeldJournal held;
  const TFound found = held.Open(journalName, platform::kAccessReadWrite);
  if (found != TFound::kCommitted) return found;
  const THeader header = ReadHeader(held.h);
  if (header.Done()) {
    if (settle && !SettleHeld(held.h, header)) Uncertain("Recover", journalName);
    return TFound::kNone;
  }
  TLeftImage in(held.h, held.Size(journalName), journalName);
  std::vector<TFileChange> files;
  const std::string folder = FolderOf(journalName);
  const TFound parsed = Parse(in, folder, owner, files);
  if (parsed == TFound::kStale) {
    // Set aside: marked done on the disk, so that nothing replays it and
    // the next commit writes over it; its bytes stay until then.
    if (!WriteState(held.h, kDoneOnDisk) || !platform::FlushFileHandle(held.h)) Uncertain("Recover", journalName);
    return parsed;
  }
  if (parsed != TFound::kCommitted) {
    // Not a decision: no file is touched, and the files' own journals roll
    // back. One never written is the common case; one damaged or not ours
    // the caller hears of (kDamaged).
    if (!platform::DeleteHeldFile(held.h) || !platform::FlushDirectoryOf(journalName))
      Uncertain("Recover", journalName);
    return parsed;
  }
  for (const TFileChange& f : files) {
    const std::string full = folder + f.Name;
    if (TQXBaseFile* open = fileOf ? fileOf(full) : nullptr) {
      Apply(*open, f, in);
      continue;
    }
    // A file gone since (an index dropped with the table closed) has
    // nothing to receive.
    if (!platform::FileExistsName(full)) continue;
    TQXBaseFile file;
    file.OpenFile(full, kOpenReadWriteShared);
    Apply(file, f, in);
    file.CloseFile();
  }
  // The files' own journals are undecided: one whose file was written in
  // place would cut the file back if it outlived this journal.
  for (const TFileChange& f : files)
    if (!RemoveOwnJournal(folder + f.Name + ".QT")) Uncertain("Recover", folder + f.Name + ".QT");
  if (!platform::FlushDirectoryOf(journalName)) Uncertain("Recover", journalName);
  if (owner.Written) owner.Written();
  const bool done = header.Version != kFirstVersion
                        ? WriteState(held.h, kDoneOnDisk) && platform::FlushFileHandle(held.h)
                        : platform::DeleteHeldFile(held.h) && platform::FlushDirectoryOf(journalName);
  if (!done) Uncertain("Recover", journalName);
  return TFound::kCommitted;
}

}  // namespace qx
