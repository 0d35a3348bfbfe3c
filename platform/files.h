// Windows file semantics on POSIX, as far as the file layer relies on them.
//
// Byte-range locks. Win32 locks are mandatory: while another handle holds a
// range, reads and writes of that range through any other handle fail. We
// take open-file-description locks (F_OFD_SETLK, never blocking) and test the
// range with F_OFD_GETLK before every read and write; a conflict fails the
// call with kErrorLockViolation, which the caller's retry loop counts as a
// failed attempt. The test is left out only where no other handle can hold a
// lock on the range: on a handle opened exclusively, and inside one range the
// handle itself holds with an exclusive lock. A Win32 handle cannot lock a range overlapping one it
// already holds, and an unlock must name exactly a range that was locked;
// POSIX merges and splits ranges instead, so every handle keeps its own list
// of held ranges here and refuses what Windows would refuse.
//
// Share modes. Every open takes shared (read) locks on a few sentinel bytes
// far beyond any data: one byte saying "I read", one "I write", one "I deny
// reading", one "I deny writing". An open then tests the opposite bytes: a
// reader fails when someone denies reading, a handle that denies writing
// fails when someone writes, and so on. Taking before testing makes the
// check race-free between processes (two racing opens may both fail, never
// both succeed). The sentinels live at 2^63 - 2^32 and above, where no file
// of this system reaches and no caller locks.
//
// Names. Names are ANSI text with '/' separators; they are converted to
// UTF-8 for the system. A name is used as given when an entry of exactly that
// spelling exists. Otherwise, when its directory holds an entry whose name
// equals the last component without regard to case, that entry is used:
// tables written as "NAME.QD" on a Windows share are found as "name.qd" and
// the other way round, and creating a file never makes a second spelling of
// an existing one. Directories are taken as given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::platform {

using TFileHandle = int;
inline constexpr TFileHandle kInvalidFileHandle = -1;

// Access (bits 0-1 of an open-mode byte) and sharing (bits 4-7).
enum : unsigned { kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2 };
enum : unsigned { kShareExclusive = 0, kShareDenyWrite = 2, kShareDenyRead = 3, kShareDenyNone = 4 };

// System error codes the layer reports for Windows conditions that POSIX
// does not have: another handle's share mode refuses the open, another
// handle's lock covers the range read, written or locked.
inline constexpr int kErrorSharingViolation = 16;  // EBUSY
inline constexpr int kErrorLockViolation = 11;     // EAGAIN
// A file that must be new exists already (CreateNewFileHandle).
inline constexpr int kErrorFileExists = 17;        // EEXIST

// Opens an existing file (OPEN_EXISTING) with the given access and sharing;
// kInvalidFileHandle on failure with the system error captured.
TFileHandle OpenFileHandle(const std::string& name, unsigned access, unsigned share);
// Creates a file or empties an existing one (CREATE_ALWAYS), read and write
// access, no sharing. An existing file that someone else holds open is left
// untouched and the call fails with a sharing violation.
TFileHandle CreateFileHandle(const std::string& name);
// Creates a file that must not exist yet (CREATE_NEW), read and write access,
// no sharing; fails with EEXIST when the name is taken, so of two processes
// creating one name exactly one succeeds.
TFileHandle CreateNewFileHandle(const std::string& name);
// Creates a new file under a name of its own beside name (name, ".~", the
// process id and a counter), held as CreateNewFileHandle holds it; the name
// made goes to created.
TFileHandle CreateFileHandleBeside(const std::string& name, std::string& created);
// Gives the file h holds the name to, unless to is taken (EEXIST): whoever
// finds to from then on finds the file already held. The handle keeps the
// file under its new name. Both names must be in one file system.
bool RenameHeldFile(TFileHandle h, const std::string& to);
// Removes the files CreateFileHandleBeside made for name whose creator died
// before giving them a name. A file stays while anyone holds it, and while
// the process its name was made for runs (unless that is the caller: its
// own files are judged by their holds alone). The number removed.
int RemoveLeftBeside(const std::string& name);
// The same for several names, reading each folder once.
int RemoveLeftBeside(const std::vector<std::string>& names);
bool CloseFileHandle(TFileHandle h);

// Where a seek counts from; the file layer's Seek takes the same origins,
// and the same order of arguments (origin, then offset).
enum TSeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };
// The new position or -1. The position is the handle's own (reads and writes
// use pread and pwrite at it): code that calls the system directly on a
// handle must not rely on the descriptor's.
std::int64_t SeekFileHandle(TFileHandle h, TSeekOrigin origin, std::int64_t offset);
// Bytes transferred at the handle's position, or -1. A write that fails
// part-way returns the bytes that reached the file.
std::int64_t ReadFileHandle(TFileHandle h, void* buffer, std::int64_t count);
std::int64_t WriteFileHandle(TFileHandle h, const void* buffer, std::int64_t count);
// Cuts or extends the file at the handle's position (SetEndOfFile).
bool SetEndOfFileHandle(TFileHandle h);
// Forces the file's data and size to the disk (FlushFileBuffers).
bool FlushFileHandle(TFileHandle h);
std::int64_t FileHandleSize(TFileHandle h);
// Windows byte-range locks; see above. Length must be positive.
bool LockFileHandle(TFileHandle h, std::int64_t offset, std::int64_t length);
bool UnlockFileHandle(TFileHandle h, std::int64_t offset, std::int64_t length);
// Whether a handle other than h holds a lock on some byte of
// [offset, offset + length): the system's answer at this moment, without
// taking anything (a read-only handle may ask too).
bool RangeLockedByOther(TFileHandle h, std::int64_t offset, std::int64_t length);
// Users that wait for another user on a file say so on a byte of it that
// any number of handles may hold at once (beside the share-mode bytes, see
// above), one byte for each kind of wait: for a read or a lock of its
// bytes, or for a turn of its own (another user's transaction to end). A
// user about to keep others out for a while (a commit's write-back, a
// transaction) lets those who wait for that go first (OthersWaiting), so
// that nobody waits for a stream of back-to-back writers for ever.
// Announcements of one handle nest: each true is ended by one false.
enum class TWaitKind { kBytes = 0, kTurn = 1 };
bool AnnounceWaiting(TFileHandle h, bool waiting, TWaitKind kind = TWaitKind::kBytes);
bool OthersWaiting(TFileHandle h, TWaitKind kind = TWaitKind::kBytes);
// A read-only view of the first bytes of an open file, shared with the
// system's cache: a load from it sees every write to those bytes by any
// handle of any process on this machine, without a system call and
// without regard to locks. Null when the system refuses (the caller then
// reads the bytes). UnmapFileHead gives it back.
const std::uint8_t* MapFileHead(TFileHandle h, std::int64_t bytes);
void UnmapFileHead(const std::uint8_t* view, std::int64_t bytes);
// The ranges this handle holds as [start, end) pairs, in locking order.
std::vector<std::pair<std::int64_t, std::int64_t>> HeldRanges(TFileHandle h);

// The name the system knows for a file name, by the case rule above.
std::string ResolveFileName(const std::string& name);
bool FileExistsName(const std::string& name);
// When a file last changed (nanoseconds since the epoch) and its size, from
// one look at it: a cheap check whether a file read earlier still holds the
// same bytes. The name is taken as spelt (no search for another spelling,
// which would read the folder); false when there is no file of that name.
bool FileChangeStamp(const std::string& name, std::int64_t& changedNs, std::int64_t& size);
bool DirectoryExistsName(const std::string& dir);
// The read-only attribute: no write permission bit is set. (Permission
// checks are useless here: they always pass for root.)
bool FileIsReadOnly(const std::string& name);
bool SetFileReadOnly(const std::string& name, bool readOnly);
bool DeleteFileName(const std::string& name);
// Deletes the name a handle was opened or created under while the handle
// still holds the file, and only when the name still names that file: a
// file another process made under the same name meanwhile is left alone.
// True when the held file has no name afterwards (deleted here or before).
bool DeleteHeldFile(TFileHandle h);
// Whether the name a handle was opened under still names the file it holds.
// A file opened by name may have lost the name before the open took hold
// (its owner removed it, another file took the name): what the handle holds
// is then no longer what the name stands for.
bool HeldFileHasName(TFileHandle h);
// Renames without replacing an existing target.
bool RenameFileName(const std::string& from, const std::string& to);
// Renames, replacing an existing target (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING) in one step: whoever opens to finds the old
// file or the new one, never none. Both names must be in one file system.
bool RenameFileOver(const std::string& from, const std::string& to);
// Copies the bytes of from into to (CopyFile); the copy is flushed.
bool CopyFileName(const std::string& from, const std::string& to, bool failIfExists);
// Makes a creation, rename or deletion in the directory of name durable.
bool FlushDirectoryOf(const std::string& name);
// Names (ANSI) of the entries of dir matching a '*' and '?' mask, without
// regard to case; "." and ".." are left out.
std::vector<std::string> ListDirectory(const std::string& dir, const std::string& mask);

// Reads the whole of an existing file, honouring share modes and other
// handles' locks like any read of the file layer. Files longer than maxSize
// are refused with EFBIG before anything is reserved. Every outcome but
// kRead leaves the system error captured (ENOENT for a missing file).
enum class WholeFileRead { kRead, kOpenFailed, kTooLarge, kReadFailed };
inline constexpr std::int64_t kNoFileSizeLimit = INT64_MAX;
WholeFileRead ReadWholeFile(const std::string& name, std::string& data, std::int64_t maxSize = kNoFileSizeLimit);
WholeFileRead ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& data,
                            std::int64_t maxSize = kNoFileSizeLimit);

// Writes a file so that its name shows the old bytes or the new ones, never a
// torn file, whenever the process dies. The bytes go to a fresh temporary
// file beside the target (same folder, so the final rename stays on one file
// system; a name no other writer uses, so two writers never share one).
// Commit forces the bytes to the disk, then renames the temporary file over
// the target, then flushes the folder: the data is durable before the name
// points at it, and the new name is durable before Commit answers. A writer
// that is discarded or destroyed before Commit removes its temporary file.
// Every step runs through the calls above, so the fault hook sees each one.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file for target (an ANSI name, by the case rule
  // above); false with the system error captured when none can be made.
  bool Open(const std::string& target);
  bool IsOpen() const { return handle_ != kInvalidFileHandle; }
  // Appends all count bytes; false with the system error captured when they
  // could not all be written.
  bool Write(const void* data, std::int64_t count);
  // The temporary file's handle, for callers that seek before writing.
  TFileHandle Handle() const { return handle_; }
  // Flushes, renames over the target and flushes the folder. On failure the
  // system error is captured and the temporary file removed, unless the
  // rename already happened (the target then holds the new bytes, but they
  // may not survive a crash).
  bool Commit();
  // Closes and removes the temporary file; the target keeps its bytes.
  void Discard();

 private:
  std::string target_;
  std::string temporary_;
  TFileHandle handle_ = kInvalidFileHandle;
};

// Replaces target's content with count bytes of data through a ReplacingFile.
bool ReplaceFileContents(const std::string& target, const void* data, std::int64_t count);

// Drive kinds as GetDriveType reports them.
enum : int { kDriveOther = 0, kDriveRemovable = 1, kDriveFixed = 2, kDriveRemote = 3, kDriveCDROM = 4, kDriveRAMDisk = 5 };
// NFS and CIFS/SMB file systems are remote, tmpfs and ramfs RAM disks,
// ISO 9660 and UDF CD-ROMs, other local file systems fixed; 0 when the path
// cannot be examined.
int GetDriveKindOfPath(const std::string& path);
// The file system's block size, or -1.
std::int64_t GetBlockSizeOfPath(const std::string& path);
// The bytes available to an unprivileged caller, or -1.
std::int64_t GetFreeBytesOfPath(const std::string& path);

// Real paths and confinement. RealPathName answers the name of an existing
// file or folder with every symbolic link resolved (realpath), or empty
// with the system error captured.
std::string RealPathName(const std::string& name);
// Whether a real path is folder itself or lies under it (both real paths).
bool PathWithinFolder(const std::string& realPath, const std::string& realFolder);

// Confines the names the calling thread hands to the calls above (the data
// server confines each session to its data folder and aliases). While one
// lives, a name is used only when the real path of its folder part lies
// within one of the confinement's folders, and its last component is
// opened without following a symbolic link: a file or folder that a link
// inside the folders leads out of them is never read, written, created,
// copied, renamed, deleted or listed. Refused calls fail with EACCES (a
// folder outside) or ELOOP (a link as the last component). Folders that do
// not exist when the confinement starts are left out of it; with none
// left, every name is refused. Confinements nest per thread.
class FileNameConfinement {
 public:
  explicit FileNameConfinement(const std::vector<std::string>& folders);
  ~FileNameConfinement();
  FileNameConfinement(const FileNameConfinement&) = delete;
  FileNameConfinement& operator=(const FileNameConfinement&) = delete;

 private:
  std::vector<std::string> folders_;  // real paths, system form
  const FileNameConfinement* previous_;
  friend bool NameWithinConfinement(const std::string& name, bool isFolder);
};
// Whether the calling thread's confinement (if any) lets it use name, a
// file (or, with isFolder, a folder itself); false with the system error
// set when it does not.
bool NameWithinConfinement(const std::string& name, bool isFolder = false);

// Fault injection for tests. The hook sees every creation, write, flush,
// cut, deletion, rename and folder flush before it happens (op is "create",
// "write", "flush", "truncate", "delete", "rename", "dirflush"; count is the
// byte count of a write). Its Allow is -1 to let the call run, or a byte
// count n >= 0 to make a write stop after n bytes (other calls fail) with
// ErrorCode as the system error.
struct FileFault {
  std::int64_t Allow = -1;
  int ErrorCode = 28;  // ENOSPC
};
using FileFaultHook = std::function<FileFault(const char* op, const std::string& name, std::int64_t count)>;
void SetFileFaultHook(FileFaultHook hook);
// For tests of races between processes: runs inside OpenFileHandle after
// the name has been looked up and before the share mode is taken, so a
// test can make another user act in that moment.
using OpenHoldHook = std::function<void(const std::string& name)>;
void SetOpenHoldHook(OpenHoldHook hook);
// The name a handle was opened under (as resolved).
std::string FileHandleName(TFileHandle h);

// Shared libraries (LoadLibrary, GetProcAddress, FreeLibrary).
void* LoadSharedLibrary(const std::string& name);
void* GetSharedLibraryProc(void* module, const std::string& procName);
bool FreeSharedLibrary(void* module);

}  // namespace qx::platform
