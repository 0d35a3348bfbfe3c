// The lowest layer of the file stack: one system file handle with a 64-bit
// position, creation and opening by full name, byte-range locks, and an
// optional cache of the whole file in memory.
//
// The cache lets a shared table file be read without a system call per
// record: reads are served from memory unless they touch a range this object
// has locked (another process may have changed those bytes before our lock),
// writes go through to the disk at once, and bytes other processes append
// are picked up by RefreshBuffer or a seek from the end, which read only the
// grown tail.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/byte_image.h"
#include "foundation/lock_storage.h"
#include "platform/files.h"

namespace qx {

// What a checked open found; the system error of a refused open is kept.
enum class TFileOpenResult { kOpened, kNotExists, kNoDirectory, kCannotOpen };

class TQXBufferedFile : public platform::TObject {
 public:
  TQXBufferedFile() = default;
  ~TQXBufferedFile() override;
  TQXBufferedFile(const TQXBufferedFile&) = delete;
  TQXBufferedFile& operator=(const TQXBufferedFile&) = delete;

  bool GetActive() const { return handle_ != platform::kInvalidFileHandle; }
  platform::TFileHandle Handle() const { return handle_; }
  // Drops the cached answer to whether the file exists.
  void ResetExistence() { existsCached_ = false; }
  bool GetCache() const { return cacheSwitch_; }
  void SetCache(bool value);
  bool CacheActive() const { return cacheActive_; }
  std::int64_t CacheSize() const { return cache_.Size(); }
  std::int64_t FilePosition() const { return position_; }
  const std::string& FileName() const { return fileName_; }
  std::uint32_t OpenMode() const { return openMode_; }
  const TQXLockStorage& LockStorage() const { return locks_; }

  // CREATE_ALWAYS, read and write, no sharing; never cached. With mustBeNew
  // CREATE_NEW: of two processes creating one name exactly one succeeds,
  // the other gets an invalid handle with the system error
  // platform::kErrorFileExists. Other failures raise.
  platform::TFileHandle FileCreate(const std::string& name, bool mustBeNew = false);
  // CREATE_NEW under a name of its own beside name (see
  // platform::CreateFileHandleBeside); FileTakeName gives it name. Failures
  // raise.
  platform::TFileHandle FileCreateUnnamed(const std::string& name);
  // Renames the file FileCreateUnnamed made to the name it was made for,
  // unless that name is taken (false, platform::kErrorFileExists). Other
  // failures raise.
  bool FileTakeName();
  // Opens an existing file with an open-mode byte (bits 0-1 access, bits 4-7
  // sharing); loads the cache when it is switched on.
  platform::TFileHandle FileOpen(const std::string& name, std::uint32_t mode);
  // FileOpen reporting a missing directory or a refused open instead of
  // raising.
  TFileOpenResult TryFileOpen(const std::string& name, std::uint32_t mode);
  void FileClose();
  std::int64_t FileSeek(int origin, std::int64_t offset);
  // Length 0: lock reports success, unlock failure, neither calls the system.
  bool FileLock(std::int64_t offset, std::int64_t length);
  bool FileUnlock(std::int64_t offset, std::int64_t length);
  // Bytes transferred, or -1 when the system call failed (the position is
  // then unchanged).
  std::int64_t FileRead(void* buffer, std::int64_t count);
  std::int64_t FileWrite(const void* buffer, std::int64_t count);
  // Cuts or extends the file at the system position.
  void FileSetEOF();
  void RefreshBuffer();
  // FlushFileBuffers on the handle.
  bool FileFlush();

 protected:
  // Called after the stored file name was assigned.
  virtual void NameChanged() {}
  // The object errors name as their sender.
  virtual const platform::TObject* ErrorSender() const { return this; }

  void SetCacheSize(std::int64_t size);
  void LoadCache(std::int64_t size);
  void ClearCache();

  platform::TFileHandle handle_ = platform::kInvalidFileHandle;
  bool cacheSwitch_ = false;
  bool cacheActive_ = false;
  TQXByteImage cache_;
  std::int64_t position_ = 0;
  TQXLockStorage locks_;
  bool existsCached_ = false;
  bool exists_ = false;
  std::string fileName_;
  std::uint32_t openMode_ = 0;
};

// Open-mode byte to a handle; kInvalidFileHandle for an invalid mode byte or
// a failed open.
platform::TFileHandle OpenFileHandle(const std::string& name, std::uint32_t mode);
bool SafeFileExists(const std::string& name);
// A name without a directory part counts as having one.
bool FileDirectoryExists(const std::string& name);
bool DeleteFileIfExists(const std::string& name);
// The directory part of a name ("" when there is none) and the rest.
std::string ExtractFileDir(const std::string& name);
std::string ExtractFileName(const std::string& name);

}  // namespace qx
