#include "foundation/group_journal.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>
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
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kLengthOffset = 4;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChecksumSize = 4;

[[noreturn]] void Uncertain(const char* method, const std::string& name) {
  RaiseQXError(method, nullptr, "", name, kMsgUncertain);
}

// Reads the fields of a journal image one after another; any read past its
// end makes it invalid.
struct TReader {
  const std::string& image;
  std::size_t at;
  std::size_t end;
  bool ok = true;
  const char* Take(std::size_t n) {
    if (!ok || end - at < n) {
      ok = false;
      return nullptr;
    }
    const char* p = image.data() + at;
    at += n;
    return p;
  }
  std::int64_t Int64() {
    const char* p = Take(8);
    return p ? LoadLE<std::int64_t>(p) : 0;
  }
};

struct TFileChange {
  std::string Name;
  std::int64_t NewSize = 0;
  std::int64_t SizeBefore = 0;
  // (offset, count, position of the bytes in the image)
  std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t>> Ranges;
};

// The files and ranges of a whole journal image; false when the image is
// not one (cut short, not ours, checksum wrong): an undecided journal.
bool Parse(const std::string& image, std::vector<TFileChange>& files) {
  if (image.size() < kHeaderSize + 1 + kChecksumSize || std::memcmp(image.data(), kTag, 3) != 0 ||
      static_cast<std::uint8_t>(image[3]) != kVersion)
    return false;
  const auto length = LoadLE<std::int64_t>(image.data() + kLengthOffset);
  if (length != static_cast<std::int64_t>(image.size())) return false;
  const std::size_t body = image.size() - kChecksumSize;
  if (CalcCRC32(image.data(), static_cast<std::uint32_t>(body)) != LoadLE<std::uint32_t>(image.data() + body))
    return false;
  TReader r{image, kHeaderSize, body};
  for (;;) {
    const char* kind = r.Take(1);
    if (!kind) return false;
    if (*kind == 'E') return r.at == body;
    if (*kind == 'F') {
      const char* n = r.Take(2);
      const std::uint16_t count = n ? LoadLE<std::uint16_t>(n) : 0;
      const char* name = r.Take(count);
      TFileChange f;
      if (name) f.Name.assign(name, count);
      f.NewSize = r.Int64();
      f.SizeBefore = r.Int64();
      if (!r.ok || f.Name.empty() || f.NewSize < 0) return false;
      files.push_back(std::move(f));
    } else if (*kind == 'B') {
      const std::int64_t offset = r.Int64();
      const std::int64_t count = r.Int64();
      if (!r.ok || files.empty() || offset < 0 || count <= 0) return false;
      const std::size_t at = r.at;
      if (!r.Take(static_cast<std::size_t>(count))) return false;
      files.back().Ranges.emplace_back(offset, count, at);
    } else {
      return false;
    }
  }
}

// Writes one file's ranges and size through file, and flushes it.
void Apply(TQXBaseFile& file, const TFileChange& f, const std::string& image) {
  const std::int64_t now = file.TQXBaseFile::Seek(platform::kSeekEnd, 0);
  // Bytes another user appended past what the file held when the commit
  // began stay; anything else takes the new size.
  if (f.NewSize > now || (f.NewSize < now && now <= f.SizeBefore)) {
    file.TQXBaseFile::Seek(platform::kSeekBegin, f.NewSize);
    file.TQXBaseFile::SetEOF();
  }
  for (const auto& [offset, count, at] : f.Ranges) {
    if (file.TQXBaseFile::Seek(platform::kSeekBegin, offset) != offset) Uncertain("Recover", f.Name);
    file.TQXBaseFile::Write(image.data() + at, count);  // a short write raises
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

bool TQXGroupJournal::Decide() {
  image_.push_back('E');
  PutLE64(reinterpret_cast<std::uint8_t*>(image_.data()) + kLengthOffset,
          static_cast<std::uint64_t>(image_.size() + kChecksumSize));
  std::uint8_t sum[kChecksumSize];
  PutLE32(sum, CalcCRC32(image_.data(), static_cast<std::uint32_t>(image_.size())));
  image_.append(reinterpret_cast<const char*>(sum), kChecksumSize);
  handle_ = platform::CreateNewFileHandle(name_);
  if (handle_ == platform::kInvalidFileHandle) {
    if (platform::LastSystemError() == platform::kErrorFileExists) return false;
    Uncertain("CommitTransaction", name_);
  }
  const auto size = static_cast<std::int64_t>(image_.size());
  if (platform::WriteFileHandle(handle_, image_.data(), size) != size || !platform::FlushFileHandle(handle_) ||
      !platform::FlushDirectoryOf(name_)) {
    // Nothing was written into the files: whatever reached the disk of
    // this journal is one the next open drops, or none at all.
    platform::DeleteHeldFile(handle_);
    Keep();
    Uncertain("CommitTransaction", name_);
  }
  image_.clear();
  image_.shrink_to_fit();
  return true;
}

bool TQXGroupJournal::Remove() {
  if (handle_ == platform::kInvalidFileHandle) return true;
  const bool removed = platform::DeleteHeldFile(handle_);
  Keep();
  return removed;
}

void TQXGroupJournal::Keep() {
  if (handle_ == platform::kInvalidFileHandle) return;
  platform::CloseFileHandle(handle_);
  handle_ = platform::kInvalidFileHandle;
}

TQXGroupJournal::TFound TQXGroupJournal::Recover(const std::string& journalName,
                                                const std::function<TQXBaseFile*(const std::string&)>& fileOf) {
  if (!platform::FileExistsName(journalName)) return TFound::kNone;
  const platform::TFileHandle h =
      platform::OpenFileHandle(journalName, platform::kAccessReadWrite, platform::kShareExclusive);
  if (h == platform::kInvalidFileHandle)
    return platform::LastSystemError() == ENOENT ? TFound::kNone : TFound::kHeld;
  struct TClose {
    platform::TFileHandle h;
    ~TClose() { platform::CloseFileHandle(h); }
  } close{h};
  // Its owner finished and removed it before the hold took: nothing left.
  if (!platform::HeldFileHasName(h)) return TFound::kNone;
  const std::int64_t size = platform::FileHandleSize(h);
  std::string image;
  bool read = size >= 0 && size < (std::int64_t{1} << 40);
  if (read) {
    image.resize(static_cast<std::size_t>(size));
    read = platform::SeekFileHandle(h, platform::kSeekBegin, 0) == 0 &&
           platform::ReadFileHandle(h, image.data(), size) == size;
  }
  if (!read) Uncertain("Recover", journalName);
  std::vector<TFileChange> files;
  if (!Parse(image, files)) {
    // Not whole: the commit never reached its decision and no file was
    // touched; the files' own journals roll back.
    if (!platform::DeleteHeldFile(h) || !platform::FlushDirectoryOf(journalName)) Uncertain("Recover", journalName);
    return TFound::kUndecided;
  }
  const std::string folder = FolderOf(journalName);
  for (const TFileChange& f : files) {
    const std::string full = folder + f.Name;
    if (TQXBaseFile* open = fileOf ? fileOf(full) : nullptr) {
      Apply(*open, f, image);
      continue;
    }
    // A file gone since (an index dropped with the table closed) has
    // nothing to receive.
    if (!platform::FileExistsName(full)) continue;
    TQXBaseFile file;
    file.OpenFile(full, kOpenReadWriteShared);
    Apply(file, f, image);
    file.CloseFile();
  }
  // The files' own journals are undecided: one whose file was written in
  // place would cut the file back if it outlived this journal.
  for (const TFileChange& f : files)
    if (!RemoveOwnJournal(folder + f.Name + ".QT")) Uncertain("Recover", folder + f.Name + ".QT");
  if (!platform::FlushDirectoryOf(journalName) || !platform::DeleteHeldFile(h) ||
      !platform::FlushDirectoryOf(journalName))
    Uncertain("Recover", journalName);
  return TFound::kCommitted;
}

}  // namespace qx
