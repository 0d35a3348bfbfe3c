/*
 * Opens, reads, writes, seeks, locks and resizes one file through a system handle, with position_
 * as the current place in it. Creating or opening fills handle_ and FileClose empties it again.
 * While cacheActive_ is set, reads from memory move position_ but not the system pointer, so code
 * that then goes to the disk seeks first. Writes reach the disk before cache_, and locks_ decides
 * whether a read may be answered from memory. LoadCache fits cache_ to the file's size when
 * opening, refreshing or seeking from the end.
 */
#include "foundation/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_messages.h"
#include "foundation/object.h"
#include "platform/codepage.h"
#include "platform/os_error.h"
#include "platform/system_error.h"

namespace qx {

namespace {
const char kNoDirectory[] = "Directory does not exist";
const char kCannotLock[] = "Unable to lock a file";
const char kCannotUnlock[] = "Unable to unlock a file";
}  // namespace

// Cuts at the last slash, so "d/a" gives "d". For "/a" the slash itself is returned, because
// FileDirectoryExists takes an empty result to mean that no directory was named.
std::string ExtractFileDir(const std::string& name) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : name.substr(0, slash);
}

std::string ExtractFileName(const std::string& name) {
  auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Mode 42h gives access 2 and share 4; bits 2 and 3 and those above bit 7 are ignored. Access 3 or
// a share above 4, as in 52h, is refused without a system call.
platform::TFileHandle OpenFileHandle(const std::string& name, std::uint32_t mode) {
  const unsigned access = mode & 3;
  unsigned share = (mode >> 4) & 15;
  if (access == 3 || share > 4) return platform::kInvalidFileHandle;
  if (share == 1) share = platform::kShareExclusive;
  return platform::OpenFileHandle(name, access, share);
}

bool SafeFileExists(const std::string& name) { return platform::FileExistsName(name); }

bool FileDirectoryExists(const std::string& name) {
  const std::string dir = ExtractFileDir(name);
  return dir.empty() || platform::DirectoryExistsName(dir);
}

bool DeleteFileIfExists(const std::string& name) {
  return SafeFileExists(name) && platform::DeleteFileName(name);
}

TQXBufferedFile::~TQXBufferedFile() {
  if (GetActive()) platform::CloseFileHandle(handle_);
}

// The switch takes effect at the next TryFileOpen, which copies it to cacheActive_. Setting the
// value it already has is accepted even while the file is open.
void TQXBufferedFile::SetCache(bool value) {
  if (value == cacheSwitch_) return;
  if (GetActive()) RaiseQXError("SetCache", ErrorSender(), "", "", kMsgMustBeClosed);
  cacheSwitch_ = value;
}

namespace {

// What every creation checks first: the file object is closed and the
// folder exists. The folder, for the messages.
std::string CreationFolder(bool active, const platform::TObject* sender, const std::string& name) {
  if (active) RaiseQXError("FileCreate", sender, "", "", kMsgMustBeClosed);
  std::string dir = ExtractFileDir(name);
  if (!FileDirectoryExists(name)) RaiseQXError("FileCreate", sender, dir, "", kNoDirectory);
  return dir;
}

}  // namespace

platform::TFileHandle TQXBufferedFile::FileCreate(const std::string& name, bool mustBeNew) {
  const std::string dir = CreationFolder(GetActive(), ErrorSender(), name);
  platform::TFileHandle h = mustBeNew ? platform::CreateNewFileHandle(name) : platform::CreateFileHandle(name);
  // With mustBeNew a taken name is handed back to the caller instead of raised, and handle_ and
  // fileName_ are still untouched. The system error must be read before another system call can
  // replace it.
  if (h == platform::kInvalidFileHandle && mustBeNew && platform::LastSystemError() == platform::kErrorFileExists)
    return h;
  if (h == platform::kInvalidFileHandle)
    RaiseQXError("FileCreate", ErrorSender(), dir, ExtractFileName(name), kMsgCannotCreate);
  handle_ = h;
  fileName_ = name;
  NameChanged();
  cacheActive_ = false;
  existsCached_ = true;
  exists_ = true;
  position_ = 0;
  return handle_;
}

platform::TFileHandle TQXBufferedFile::FileCreateUnnamed(const std::string& name) {
  const std::string dir = CreationFolder(GetActive(), ErrorSender(), name);
  std::string created;
  platform::TFileHandle h = platform::CreateFileHandleBeside(name, created);
  if (h == platform::kInvalidFileHandle)
    RaiseQXError("FileCreate", ErrorSender(), dir, ExtractFileName(name), kMsgCannotCreate);
  handle_ = h;
  // This is the wanted name, not the one the file has on disk; FileTakeName uses it as the rename
  // target.
  fileName_ = name;
  NameChanged();
  cacheActive_ = false;
  // Nothing has the name yet.
  existsCached_ = false;
  position_ = 0;
  return handle_;
}

bool TQXBufferedFile::FileTakeName() {
  if (platform::RenameHeldFile(handle_, fileName_)) {
    existsCached_ = true;
    exists_ = true;
    return true;
  }
  // Tests the error RenameHeldFile left, so no other system call may come between. The function
  // ends in the raise and relies on it not returning.
  if (platform::LastSystemError() == platform::kErrorFileExists) return false;
  RaiseQXError("FileCreate", ErrorSender(), ExtractFileDir(fileName_), ExtractFileName(fileName_), kMsgCannotCreate);
}

platform::TFileHandle TQXBufferedFile::FileOpen(const std::string& name, std::uint32_t mode) {
  switch (TryFileOpen(name, mode)) {
    case TFileOpenResult::kOpened:
      break;
    case TFileOpenResult::kNoDirectory:
      RaiseQXError("FileOpen", ErrorSender(), ExtractFileDir(name), "", kNoDirectory);
    default:
      RaiseQXError("FileOpen", ErrorSender(), ExtractFileDir(name), ExtractFileName(name), kMsgCannotOpen);
  }
  return handle_;
}

TFileOpenResult TQXBufferedFile::TryFileOpen(const std::string& name, std::uint32_t mode) {
  if (GetActive()) RaiseQXError("FileOpen", ErrorSender(), "", "", kMsgMustBeClosed);
  const bool sameName = existsCached_ && platform::AnsiUpperCase(name) == platform::AnsiUpperCase(fileName_);
  if (!sameName) {
    exists_ = FileDirectoryExists(name);
    // On this exit fileName_ keeps the earlier name. After kCannotOpen it already holds the new
    // one, and NameChanged has been called.
    if (!exists_) return TFileOpenResult::kNoDirectory;
  }
  fileName_ = name;
  NameChanged();
  platform::TFileHandle h = OpenFileHandle(name, mode);
  if (h == platform::kInvalidFileHandle) return TFileOpenResult::kCannotOpen;
  handle_ = h;
  existsCached_ = true;
  exists_ = true;
  position_ = 0;
  cacheActive_ = cacheSwitch_;
  if (cacheActive_) {
    // Growing the cache can throw std::bad_alloc. Without the close, the object would stay active
    // and the next attempt to open would raise kMsgMustBeClosed.
    try {
      LoadCache(0);
    } catch (...) {
      FileClose();
      throw;
    }
  }
  return TFileOpenResult::kOpened;
}

void TQXBufferedFile::FileClose() {
  if (!GetActive()) return;
  platform::CloseFileHandle(handle_);
  // Closing the handle released every lock the storage describes.
  locks_.Clear();
  handle_ = platform::kInvalidFileHandle;
  cacheActive_ = false;
  ClearCache();
  existsCached_ = false;
}

std::int64_t TQXBufferedFile::FileSeek(int origin, std::int64_t offset) {
  if (!GetActive()) RaiseQXError("FileSeek", ErrorSender(), "", "", kMsgMustBeOpened);
  if (!cacheActive_) {
    position_ = platform::SeekFileHandle(handle_, static_cast<platform::TSeekOrigin>(origin), offset);
    return position_;
  }
  std::int64_t pos;
  switch (origin) {
    case platform::kSeekBegin:
      pos = offset;
      break;
    case platform::kSeekCurrent:
      pos = platform::CheckedAdd(position_, offset);
      break;
    case platform::kSeekEnd:
      // The end is measured now: with 100 bytes cached and 130 in the file, offset 0 lands on 130
      // once the tail is read. If that read stops early, the end is where the cache stops.
      LoadCache(platform::FileHandleSize(handle_));
      pos = platform::CheckedAdd(cache_.Size(), offset);
      break;
    default:
      pos = 0;
  }
  // A cached seek stays within the cached bytes: from 90 of 100, a move by 20 stops at 100 and one
  // by -95 at 0.
  position_ = std::clamp<std::int64_t>(pos, 0, cache_.Size());
  return position_;
}

bool TQXBufferedFile::FileLock(std::int64_t offset, std::int64_t length) {
  if (length == 0) return true;
  if (!GetActive()) RaiseQXError("FileLock", ErrorSender(), "", "", kMsgMustBeOpened);
  if (offset < 0 || length < 0) RaiseQXError("FileLock", ErrorSender(), "", "", kCannotLock);
  if (!platform::LockFileHandle(handle_, offset, length)) return false;
  // Recorded only once the system has granted the lock, since FileRead goes to the disk for ranges
  // listed here. Uncached reads go there anyway.
  if (cacheActive_) locks_.AddRange(offset, length);
  return true;
}

bool TQXBufferedFile::FileUnlock(std::int64_t offset, std::int64_t length) {
  if (length == 0) return false;
  if (!GetActive()) RaiseQXError("FileUnlock", ErrorSender(), "", "", kMsgMustBeOpened);
  if (offset < 0 || length < 0) RaiseQXError("FileUnlock", ErrorSender(), "", "", kCannotUnlock);
  if (!platform::UnlockFileHandle(handle_, offset, length)) return false;
  if (cacheActive_) locks_.RemoveRange(offset, length);
  return true;
}

std::int64_t TQXBufferedFile::FileRead(void* buffer, std::int64_t count) {
  if (!GetActive()) RaiseQXError("FileRead", ErrorSender(), "", "", kMsgMustBeOpened);
  if (count < 1) return 0;
  if (!cacheActive_) {
    std::int64_t n = platform::ReadFileHandle(handle_, buffer, count);
    if (n > 0) position_ += n;
    return n;
  }
  if (locks_.IsLocked(position_, count)) {
    // A seek that lands anywhere else counts as a failed read, so bytes from a wrong place never
    // enter the buffer or the cache.
    if (platform::SeekFileHandle(handle_, platform::kSeekBegin, position_) != position_) return -1;
    std::int64_t n = platform::ReadFileHandle(handle_, buffer, count);
    if (n <= 0) return n;
    // Keep the cache current with what we just read, within its bounds.
    if (position_ < cache_.Size()) {
      // Reading 20 bytes at 90 with 100 cached updates the last 10 and moves position_ to 110. The
      // cache does not grow here; that is left to LoadCache.
      std::int64_t inCache = std::min(n, cache_.Size() - position_);
      std::memcpy(cache_.Data() + position_, buffer, static_cast<size_t>(inCache));
    }
    position_ += n;
    return n;
  }
  // position_ can lie past the cached end, for instance after a locked read. At 110 with 100
  // cached the difference is -10, which max turns into 0 bytes.
  std::int64_t n = std::max<std::int64_t>(0, std::min(count, cache_.Size() - position_));
  if (n > 0) std::memcpy(buffer, cache_.Data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TQXBufferedFile::FileWrite(const void* buffer, std::int64_t count) {
  if (!GetActive()) RaiseQXError("FileWrite", ErrorSender(), "", "", kMsgMustBeOpened);
  if (count < 1) return 0;
  if (!cacheActive_) {
    std::int64_t n = platform::WriteFileHandle(handle_, buffer, count);
    if (n > 0) position_ += n;
    return n;
  }
  // The disk comes first, and the cache then takes only the n bytes reported as written, so a
  // failed or short write puts nothing in memory that the file lacks.
  if (platform::SeekFileHandle(handle_, platform::kSeekBegin, position_) != position_) return -1;
  std::int64_t n = platform::WriteFileHandle(handle_, buffer, count);
  if (n > 0) {
    const std::int64_t end = platform::CheckedAdd(position_, n);
    // A refresh that finds a shorter file can leave position_ past the cached end. At 100 with 60
    // cached, writing 10 bytes zeroes 60 to 99 and then grows the cache to 110.
    if (end > cache_.Size()) {
      // The file reads a gap before the write as zeros; the written bytes
      // need no filling.
      if (position_ > cache_.Size()) cache_.Resize(position_, true);
      cache_.Resize(end, false);
    }
    std::memcpy(cache_.Data() + position_, buffer, static_cast<size_t>(n));
    position_ = end;
  }
  return n;
}

void TQXBufferedFile::FileSetEOF() {
  if (!GetActive()) RaiseQXError("FileSetEOF", ErrorSender(), "", "", kMsgMustBeOpened);
  // The file is cut at the system pointer, so it must first be brought to position_. With
  // position_ at 40 of 100 bytes, file, lock list and cache all end at 40.
  if (cacheActive_ && platform::SeekFileHandle(handle_, platform::kSeekBegin, position_) != position_) platform::RaiseLastOSError();
  if (!platform::SetEndOfFileHandle(handle_)) platform::RaiseLastOSError();
  const std::int64_t end = platform::FileHandleSize(handle_);
  if (end < 0) platform::RaiseLastOSError();
  if (cacheActive_) {
    locks_.Truncate(end);
    // A cut to 0 empties the cache too; stale bytes must not come back.
    if (end == 0)
      ClearCache();
    else
      SetCacheSize(end);
  }
  platform::SeekFileHandle(handle_, platform::kSeekBegin, end);
  position_ = end;
}

void TQXBufferedFile::RefreshBuffer() {
  if (!GetActive()) RaiseQXError("RefreshBuffer", ErrorSender(), "", "", kMsgMustBeOpened);
  if (cacheActive_) LoadCache(0);
}

// FileWrite has already passed its bytes to the system, so cache_ holds nothing that must be
// written out first.
bool TQXBufferedFile::FileFlush() {
  if (!GetActive()) RaiseQXError("FileFlush", ErrorSender(), "", "", kMsgMustBeOpened);
  return platform::FlushFileHandle(handle_);
}

// Sizes of 0 and below are ignored, which is why FileSetEOF calls ClearCache for an emptied file.
void TQXBufferedFile::SetCacheSize(std::int64_t size) {
  if (size <= 0 || size == cache_.Size()) return;
  cache_.Resize(size, true);
}

// Size 0 asks the system for the file's size. An equal size returns with nothing read, and a
// smaller one only cuts the cache.
void TQXBufferedFile::LoadCache(std::int64_t size) {
  if (size == 0) size = platform::FileHandleSize(handle_);
  if (size <= 0 || size == cache_.Size()) return;
  const std::int64_t old = cache_.Size();
  cache_.Resize(size, false);
  if (size > old) {
    // Only the grown tail is read; bytes below the old size stay as cached.
    std::int64_t done = 0;
    const std::int64_t want = size - old;
    // A read may return less than asked: growing from 100 to 130, a first read of 20 leaves 10 to
    // fetch at 120. If that fails, the cache ends at 120.
    while (done < want) {
      std::int64_t n = -1;
      if (platform::SeekFileHandle(handle_, platform::kSeekBegin, old + done) == old + done)
        n = platform::ReadFileHandle(handle_, cache_.Data() + old + done, want - done);
      if (n <= 0) {
        // The tail could not be read (a lock of another process, or it
        // shrank meanwhile): keep what was read and stop there.
        cache_.Resize(old + done, false);
        break;
      }
      done += n;
    }
  }
}

void TQXBufferedFile::ClearCache() {
  cache_.Clear();
  position_ = 0;
}

}  // namespace qx
