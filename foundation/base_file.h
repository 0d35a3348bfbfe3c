// The file object the library works with: a name in parts (drive, path,
// name, extension), a device (a disk file, a network file, or an image held
// in memory), a logical 64-bit position, a modified flag, flushing on close,
// and locks and reads that are retried while another user holds the file and
// then put to the user as a question.
//
// Names use '/' separators. Drive is empty for local names and "//server"
// for network names written as "//server/share/..."; Path is the directory
// as given without its trailing '/' (an absolute directory keeps its leading
// '/', the root is "/"). How names of different case find each other is the
// platform's rule (platform/files.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/buffered_file.h"
#include "foundation/retry.h"

namespace qx {

enum TQXDeviceType : std::uint8_t { qdtDrive = 0, qdtMemory = 1, qdtNFS = 2 };

// The open-mode bytes the library uses.
inline constexpr std::uint32_t kOpenReadShared = 64;         // read, others read and write
inline constexpr std::uint32_t kOpenReadWriteShared = 66;    // read and write, others too
inline constexpr std::uint32_t kOpenReadWriteExclusive = 18; // read and write, nobody else

class TQXBaseFile : public TQXBufferedFile {
 public:
  using TCollisionQuery = std::function<bool(const std::string& prompt, const std::string& fileName)>;

  explicit TQXBaseFile(platform::TObject* owner = nullptr);
  ~TQXBaseFile() override;

  platform::TObject* Owner() const { return owner_; }

  // Naming; every setter raises "File must be closed" while open.
  const std::string& Drive() const { return drive_; }
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  const std::string& Ext() const { return ext_; }
  void SetExt(const std::string& value);
  void SetName(const std::string& value);
  void SetPath(const std::string& value);
  void SetFullPath(const std::string& value);
  void SetFullName(const std::string& value);
  void SetFullFileName(const std::string& value);
  std::string GetRoot() const;
  std::string GetFullPath() const;
  std::string GetFullName() const;
  // GetFullName + "." + Ext; the dot is written also for an empty Ext.
  std::string GetFullFileName() const;
  std::string GetFileName() const { return name_ + "." + ext_; }

  TQXDeviceType Device() const { return device_; }
  void SetDevice(TQXDeviceType value);
  bool IsMemory() const { return device_ == qdtMemory; }
  // Switching the cache on moves a memory file to the disk.
  void SetCache(bool value);

  bool Modified() const { return modified_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool IsOpen() const { return handle_ != platform::kInvalidFileHandle; }
  std::int64_t LogicalPosition() const { return logicalPos_; }
  std::int64_t MemorySize() const { return memory_.Size(); }
  // The bytes of a memory file (MemorySize of them).
  std::string_view MemoryImage() const { return memory_.View(); }
  // The least the image grows by at a time (it at least doubles anyway).
  std::int64_t MemoryGrowthStep() const { return memory_.MinimumStep(); }
  void SetMemoryGrowthStep(std::int64_t step) { memory_.SetMinimumStep(step); }
  std::int64_t LastReadCount() const { return lastReadCount_; }
  // Moves on every change of what reads from this object may return: a
  // write or size change (in a transaction too), the end of a transaction,
  // creating, opening, closing, loading or clearing the image, a refresh.
  // Bytes a reader kept are the file's own while it has not moved (other
  // users' writes to a shared file aside).
  std::uint64_t ChangeCount() const { return changeCount_; }
  // Moves on every read whose first attempt another user's lock refused
  // (the read then waited): whatever that user did meanwhile may be in
  // what it read.
  std::uint64_t WaitedReads() const { return waitedReads_; }

  TCollisionQuery OnCollisionQuery;
  bool CollisionQuery = true;
  std::function<void()> OnChange;

  virtual platform::TFileHandle CreateFile(const std::string& fileName, bool overwrite);
  // Creates fileName only when no file has that name: false when one has.
  // The creation itself is the test, so of two users creating one name
  // exactly one succeeds. Other failures raise as CreateFile's do.
  bool CreateNewFile(const std::string& fileName);
  // Creates a new file that takes fileName only when TakeFileName gives it:
  // until then it has a name of its own beside fileName, so nobody who
  // opens fileName finds it half-written or not yet held. Failures raise as
  // CreateFile's do.
  void CreateUnnamedFile(const std::string& fileName);
  // Gives the file CreateUnnamedFile made the name it was made for; false
  // when another file has that name by then.
  bool TakeFileName();
  virtual platform::TFileHandle OpenFile(const std::string& fileName, std::uint32_t mode);
  // OpenFile reporting a missing file or a refused open (the system error
  // says why: a sharing violation when another user holds it) instead of
  // raising.
  TFileOpenResult TryOpenFile(const std::string& fileName, std::uint32_t mode);
  virtual void CloseFile();
  bool CommitFile();
  void ClearMemory();
  void Refresh();

  // Origin: platform::kSeekBegin, kSeekCurrent or kSeekEnd; any other
  // gives -1.
  virtual std::int64_t Seek(int origin, std::int64_t offset);
  virtual std::int64_t Read(void* buffer, std::int64_t count);
  virtual std::int64_t Write(const void* buffer, std::int64_t count);
  virtual void SetEOF();
  virtual bool Lock(bool silent, std::int64_t offset, std::int64_t length);
  virtual bool Unlock(std::int64_t offset, std::int64_t length);
  bool LockIfShared(bool silent, std::int64_t offset, std::int64_t length);
  // Byte ranges as (offset, length).
  using TLockedRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // Locks the bytes of [offset, offset + length) that this handle holds no
  // lock on yet, retried and asked about as Lock is. Each attempt takes all
  // of them or none, so nothing is held while waiting for another user. On
  // success `taken` lists the ranges locked here (what an unlock must name);
  // otherwise it is left as it was.
  bool LockUnheld(bool silent, std::int64_t offset, std::int64_t length, TLockedRanges& taken);
  virtual bool InTransaction() const { return false; }
  // Whether another user waits for a lock or read of this shared file (its
  // retries announce it), or with kTurn for a turn of its own.
  bool OthersWaiting(platform::TWaitKind kind = platform::TWaitKind::kBytes) const;

  // Whole-image transfer of a memory file; nothing for a disk file. An empty
  // name means GetFullFileName.
  void LoadFromFile(const std::string& fileName, bool mustExist);
  void SaveToFile(const std::string& fileName, bool overwrite);
  // SaveToFile reporting instead of raising: false when the file is open,
  // the target exists (without overwrite), or it cannot be created or
  // written; the image stays as it is.
  bool TrySaveToFile(const std::string& fileName, bool overwrite);

  // Asks in a warning box (OK and Cancel, the application title as caption).
  bool DefaultConfirmRetry(const std::string& prompt, const std::string& fileName);

  // Raise with the owner (or this object) as sender and the full file name
  // as the second context text: after closing the file, or leaving it as is.
  [[noreturn]] void CloseAndRaise(const char* method, const std::string& msg);
  [[noreturn]] void RaiseFileError(const char* method, const std::string& msg) const;

 protected:
  void NameChanged() override;
  const platform::TObject* ErrorSender() const override { return owner_ ? owner_ : this; }
  void SyncPosition();
  void NoteChange() { ++changeCount_; }
  bool TryRead(void* buffer, std::int64_t count);
  bool DoLock(std::int64_t offset, std::int64_t length);
  // Fills the retry record the checks of this object share.
  TQXNetworkAccessRec MakeRetryRec(const char* method, const std::string* prompt, bool silent);
  void RequireClosed(const char* method);
  void RequireOpen(const char* method);
  // CreateFile's work; false when the name is taken and overwrite is off.
  bool Create(const std::string& fileName, bool overwrite, bool unnamed = false);
  // Writes the memory image to a new file of that name: null when written,
  // else the message of the failure (the system error kept).
  const char* WriteImage(const std::string& name);

  platform::TObject* owner_;
  std::string drive_, path_, name_, ext_;
  TQXByteImage memory_;
  TQXDeviceType device_ = qdtDrive;
  bool modified_ = false;
  bool inNameUpdate_ = false;
  bool pendingChange_ = false;
  std::int64_t logicalPos_ = 0;
  bool exclusive_ = false;
  std::int64_t lastReadCount_ = 0;
  std::uint64_t changeCount_ = 0;
  std::uint64_t waitedReads_ = 0;
  bool readOnly_ = false;
  std::int64_t systemPos_ = 0;
};

// The longest a writer lets users that wait for its files go first.
inline constexpr int kYieldToWaitersMs = 1000;
// Before a writer takes locks that keep other users out of its files (a
// commit's write-back, a transaction's start): while someone waits for one
// of them, up to kYieldToWaitersMs, it lets them have their turn.
void YieldToWaitingUsers(const std::vector<TQXBaseFile*>& files,
                         platform::TWaitKind kind = platform::TWaitKind::kBytes);

// Free operations on paths and disks.
bool ExtractDriveRoot(const std::string& path, std::string& root);
// 0 other, 1 removable, 2 fixed, 3 remote, 4 CD-ROM, 5 RAM disk.
int GetDriveKind(const std::string& path);
std::int64_t GetDiskClusterSize(const std::string& path);
// GetDiskClusterSize, at least 2048, at most 8192, a multiple of 512.
std::int64_t GetDiskBlockSize(const std::string& path);
std::int64_t GetDiskFreeBytes(const std::string& path);
std::string AddTrailingBackslash(const std::string& path);  // appends '/'
// The part before the first dot of every entry matching Mask.
void ListFileNames(const std::string& mask, std::vector<std::string>& list);

void FileDelete(TQXBaseFile& file);
void FileRename(TQXBaseFile& file, const std::string& newFullName);
void FileCopy(TQXBaseFile& file, const std::string& newFullName);
// FileCopy reporting instead of raising: false when the file is in a
// transaction or missing, the target exists, or the system refuses.
bool TryFileCopy(TQXBaseFile& file, const std::string& newFullName);

}  // namespace qx
