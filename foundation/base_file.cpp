/*
 * Gives a file a name built from parts, a position, retried reads and locks, and a choice of
 * device: a disk file reached through the lower buffered layer, or an image held in memory_. Both
 * devices share handle_, logicalPos_ and modified_, so most operations branch on device_ first.
 * The setters for name, device and cache demand a closed file; seeking, reading and writing demand
 * an open one. A disk position is kept twice, as the caller's logicalPos_ and the handle's
 * systemPos_, and a transfer brings them together before it starts. The free functions at the end
 * ask about disks and delete, rename or copy closed files by name.
 */
#include "foundation/base_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/file_messages.h"
#include "foundation/object.h"
#include "foundation/string_kinds.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/os_error.h"
#include "platform/system_error.h"

namespace qx {

namespace {
const char kAlreadyExists[] = "File already exists";
const char kNotExists[] = "File does not exist";

const std::string kLockPrompt = "File \"%s\" is locked by another user. Try to lock again?";
const std::string kReadPrompt =
    "It is not possible to read the file \"%s\". It is probably blocked is by another user. Try to read again?";

// Runs a compound name update: OnChange stays quiet until the end, and the
// flag is cleared on every path.
class NameUpdate {
 public:
  // The earlier value is kept so that updates can nest: when SetFullPath ends inside SetFullName,
  // the flag goes back to true, and only the outermost update makes it false again.
  explicit NameUpdate(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~NameUpdate() { flag_ = outer_; }

 private:
  bool& flag_;
  bool outer_;
};

std::string TrimText(const std::string& s) { return TrimA(DefaultStringClass(), s); }

// The directory a disk question is asked about: the path itself when it is
// a directory, else its directory part, else the current directory.
std::string ProbeDir(const std::string& path) {
  if (path.empty()) return ".";
  if (platform::DirectoryExistsName(path)) return path;
  // Climbs until a directory exists: if only "/data" is there, "/data/new/a.dat" leads to
  // "/data/new" and then to "/data". The climb also ends at the root or when no directory part is
  // left.
  std::string dir = ExtractFileDir(path);
  while (!dir.empty() && dir != "/" && !platform::DirectoryExistsName(dir)) dir = ExtractFileDir(dir);
  return dir.empty() ? "." : dir;
}
}  // namespace

TQXBaseFile::TQXBaseFile(platform::TObject* owner) : owner_(owner) {
  // The handler is replaceable, and MakeRetryRec passes it on only while CollisionQuery is set. It
  // captures this, so a copy of it must not be called after the object is gone.
  OnCollisionQuery = [this](const std::string& prompt, const std::string& fileName) {
    return DefaultConfirmRetry(prompt, fileName);
  };
}

TQXBaseFile::~TQXBaseFile() {
  // An exception must not leave a destructor, so a close that fails here ends without a report.
  try {
    if (IsOpen()) TQXBaseFile::CloseFile();
  } catch (...) {
    ClearFirstError();
  }
  // A memory file's "handle" 0 is no descriptor: the lower layer must not
  // close it.
  if (device_ == qdtMemory) handle_ = platform::kInvalidFileHandle;
}

// Tries to close the file before raising, so a caller that catches the error should not count on
// the file still being open. An error from that close is swallowed, so that msg is the one
// reported.
void TQXBaseFile::CloseAndRaise(const char* method, const std::string& msg) {
  if (IsOpen()) {
    try {
      CloseFile();
    } catch (...) {
      ClearFirstError();
    }
  }
  RaiseFileError(method, msg);
}

// Raises and leaves the file as it is, unlike CloseAndRaise: after a failed Write the file is
// still open.
void TQXBaseFile::RaiseFileError(const char* method, const std::string& msg) const {
  RaiseQXError(method, ErrorSender(), "", GetFullFileName(), msg);
}

// A call in the wrong state has a side effect: setting a name on an open file raises and also
// closes that file.
void TQXBaseFile::RequireClosed(const char* method) {
  if (IsOpen()) CloseAndRaise(method, kMsgMustBeClosed);
}

void TQXBaseFile::RequireOpen(const char* method) {
  if (!IsOpen()) CloseAndRaise(method, kMsgMustBeOpened);
}

// Naming -------------------------------------------------------------------

void TQXBaseFile::SetExt(const std::string& value) {
  RequireClosed("SetExt");
  ext_ = value;
  NameChanged();
}

void TQXBaseFile::SetName(const std::string& value) {
  RequireClosed("SetName");
  name_ = value;
  NameChanged();
}

void TQXBaseFile::SetPath(const std::string& value) {
  RequireClosed("SetPath");
  std::string v = value;
  // The root stays "/"; any other directory loses one trailing separator.
  if (v.size() > 1 && v.back() == '/') v.pop_back();
  path_ = v;
  NameChanged();
}

void TQXBaseFile::SetFullPath(const std::string& value) {
  RequireClosed("SetFullPath");
  {
    NameUpdate update(inNameUpdate_);
    // Both parts go first, so that a value without a server does not keep the drive of the
    // previous name.
    drive_.clear();
    path_.clear();
    std::string v = value;
    if (v.rfind("//", 0) == 0 && v.size() > 2) {
      // "//server/share/dir": the server is the drive, the rest the path.
      auto slash = v.find('/', 2);
      // For "//srv/share/dir" drive_ becomes "//srv" and the path "share/dir"; GetRoot puts the
      // "/" between them back. With no slash after the server, the path stays empty.
      drive_ = v.substr(0, slash);
      std::string rest = slash == std::string::npos ? std::string() : v.substr(slash + 1);
      if (!rest.empty() && rest != "/") SetPath(rest);
    } else if (!v.empty()) {
      SetPath(v);
    }
  }
  NameChanged();
}

// An extension in the value is cut off and ignored: ext_ keeps what it had. SetFullFileName is the
// setter that replaces it too.
void TQXBaseFile::SetFullName(const std::string& value) {
  RequireClosed("SetFullName");
  {
    NameUpdate update(inNameUpdate_);
    SetFullPath(ExtractFileDir(value));
    std::string file = ExtractFileName(value);
    // The last dot decides, so "orders.v2.dat" gives the name "orders.v2".
    auto dot = file.find_last_of('.');
    SetName(dot == std::string::npos ? file : file.substr(0, dot));
  }
  NameChanged();
}

void TQXBaseFile::SetFullFileName(const std::string& value) {
  RequireClosed("SetFullFileName");
  {
    NameUpdate update(inNameUpdate_);
    SetFullName(value);
    std::string file = ExtractFileName(value);
    auto dot = file.find_last_of('.');
    // A file name without a dot empties ext_, so the extension of the previous name does not
    // linger.
    SetExt(dot == std::string::npos ? std::string() : file.substr(dot + 1));
  }
  NameChanged();
}

std::string TQXBaseFile::GetRoot() const { return drive_.empty() ? std::string() : drive_ + "/"; }

std::string TQXBaseFile::GetFullPath() const { return GetRoot() + path_; }

std::string TQXBaseFile::GetFullName() const {
  std::string p = GetFullPath();
  // Keeps a root from getting a second separator: path "/" and name "a" give "/a". An empty path
  // gives the bare name.
  if (p.empty() || p.back() == '/') return p + name_;
  return p + "/" + name_;
}

// The dot is added even when the parts are empty, so a file without a name composes to ".";
// NameChanged tests for exactly that value.
std::string TQXBaseFile::GetFullFileName() const { return GetFullName() + "." + ext_; }

// Every name setter ends here. It recomposes the full name, stores it in fileName_ when it
// differs, and reports the change unless a compound update is still running.
void TQXBaseFile::NameChanged() {
  const std::string composed = GetFullFileName();
  if (platform::AnsiUpperCase(composed) != platform::AnsiUpperCase(fileName_)) {
    // The remembered answer whether the file exists belongs to the old name.
    existsCached_ = false;
    if (composed == "." && !fileName_.empty()) {
      // The lower layer was given a name directly: take the parts from it.
      if (fileName_ != "." && !inNameUpdate_) {
        // The copy is needed: SetFullFileName takes a reference and still reads it after the
        // setters it calls have assigned fileName_.
        const std::string stored = fileName_;
        SetFullFileName(stored);
        return;
      }
      fileName_ = ".";
    } else {
      fileName_ = composed;
    }
    // Remembers a change made by an inner setter. When the outermost call gets here, the name is
    // often equal already, and without the flag OnChange would not run.
    pendingChange_ = true;
  }
  // A compound update reports its changes once, at its end.
  if (!inNameUpdate_ && pendingChange_) {
    // Cleared before the handler runs, so that a handler which sets a name itself starts a new
    // report and does not repeat this one.
    pendingChange_ = false;
    if (OnChange) OnChange();
  }
}

// Device and cache -----------------------------------------------------------

void TQXBaseFile::SetDevice(TQXDeviceType value) {
  RequireClosed("SetDevice");
  // A memory image and the cache exclude each other: choosing memory turns the cache off, and
  // SetCache(true) moves a memory file back to the drive.
  if (value == qdtMemory && device_ != qdtMemory) TQXBufferedFile::SetCache(false);
  device_ = value;
  ClearMemory();
}

void TQXBaseFile::SetCache(bool value) {
  RequireClosed("SetCache");
  if (value && device_ == qdtMemory) device_ = qdtDrive;
  TQXBufferedFile::SetCache(value);
}

// Dropping an image that held storage counts as a modification; clearing an empty one leaves
// modified_ as it was. The capacity must be read before Clear.
void TQXBaseFile::ClearMemory() {
  NoteChange();
  const bool held = memory_.Capacity() > 0;
  memory_.Clear();
  if (!modified_ && held) modified_ = true;
}

// Creating, opening, closing -------------------------------------------------

platform::TFileHandle TQXBaseFile::CreateFile(const std::string& fileName, bool overwrite) {
  // Create answers false rather than raising when the name is taken; this form turns that answer
  // into an error.
  if (!Create(fileName, overwrite)) CloseAndRaise("CreateFile", kAlreadyExists);
  return handle_;
}

bool TQXBaseFile::CreateNewFile(const std::string& fileName) { return Create(fileName, false); }

void TQXBaseFile::CreateUnnamedFile(const std::string& fileName) { Create(fileName, false, true); }

// Meant to follow CreateUnnamedFile, while the file is still open. A memory file has no name on
// disk to take, so the answer is true at once.
bool TQXBaseFile::TakeFileName() {
  RequireOpen("TakeFileName");
  if (device_ == qdtMemory) return true;
  return FileTakeName();
}

// Common to the three creating methods. The old image is dropped and the name set before the
// device is touched, so after a false answer the object already carries the new name.
bool TQXBaseFile::Create(const std::string& fileName, bool overwrite, bool unnamed) {
  RequireClosed("CreateFile");
  NoteChange();
  ClearMemory();
  SetFullFileName(fileName);
  if (device_ == qdtMemory) {
    // Marks the file as open without being a descriptor; code that passes handle_ to the system
    // must rule out qdtMemory first.
    handle_ = 0;
  } else {
    // Without overwrite the creation itself is the test, so that two users
    // creating one name cannot both succeed.
    if (unnamed) {
      FileCreateUnnamed(fileName);
    } else {
      if (!overwrite && SafeFileExists(fileName)) return false;
      if (FileCreate(fileName, !overwrite) == platform::kInvalidFileHandle) return false;
    }
  }
  logicalPos_ = systemPos_ = 0;
  // A new file counts as held by this user alone, so LockIfShared, Unlock and Refresh have nothing
  // to do until it is closed and opened again.
  exclusive_ = true;
  // Makes the first CommitFile flush even if nothing has been written yet.
  modified_ = true;
  readOnly_ = false;
  return true;
}

platform::TFileHandle TQXBaseFile::OpenFile(const std::string& fileName, std::uint32_t mode) {
  switch (TryOpenFile(fileName, mode)) {
    case TFileOpenResult::kOpened:
      break;
    case TFileOpenResult::kNotExists:
      // CloseAndRaise does not return, so this case cannot run on into the next.
      CloseAndRaise("OpenFile", kNotExists);
    default:
      // The lower layer would name the directory; ours says what failed.
      CloseAndRaise("FileOpen", kMsgCannotOpen);
  }
  return handle_;
}

// Reports a missing or unavailable file as a result instead of raising; only a file that is
// already open raises. The position and the open state are set up after the last test that can
// fail.
TFileOpenResult TQXBaseFile::TryOpenFile(const std::string& fileName, std::uint32_t mode) {
  RequireClosed("OpenFile");
  NoteChange();
  openMode_ = mode;
  if (device_ == qdtMemory) {
    // Opening in memory keeps the image, so the bytes from LoadFromFile or from earlier writes can
    // be read. Creating is what empties it.
    SetFullFileName(fileName);
    handle_ = 0;
    exclusive_ = true;
    readOnly_ = false;
  } else {
    ClearMemory();
    // Opening the same name again reuses the earlier answer. SetFullFileName below may reset
    // existsCached_ when the name changes, but exists_ keeps the answer just found for the test
    // after it.
    if (!existsCached_ || fileName != GetFullFileName()) {
      exists_ = SafeFileExists(fileName);
      existsCached_ = true;
    }
    SetFullFileName(fileName);
    if (!exists_) return TFileOpenResult::kNotExists;
    std::uint32_t m = mode;
    // With the two low bits cleared, a file marked read-only is opened for reading: mode 0x12
    // becomes 0x10. The flags below come from m, not mode, so readOnly_ is then true and
    // exclusive_ still follows bit 0x10.
    if (platform::FileIsReadOnly(fileName)) m &= ~std::uint32_t{3};
    if (const TFileOpenResult r = TryFileOpen(fileName, m); r != TFileOpenResult::kOpened) return r;
    exclusive_ = (m & 0x10) != 0;
    readOnly_ = (m & 3) == 0;
    modified_ = false;
  }
  logicalPos_ = systemPos_ = 0;
  return TFileOpenResult::kOpened;
}

// Closing twice is harmless. A memory file keeps its image and its modified_ mark, so it can be
// saved or opened again afterwards.
void TQXBaseFile::CloseFile() {
  if (!IsOpen()) return;
  NoteChange();
  if (device_ != qdtMemory) {
    // Flushing needs the open handle, so it comes before FileClose.
    CommitFile();
    FileClose();
    modified_ = false;
  }
  handle_ = platform::kInvalidFileHandle;
  logicalPos_ = systemPos_ = 0;
  exclusive_ = false;
  readOnly_ = false;
}

bool TQXBaseFile::CommitFile() {
  if (!IsOpen()) CloseAndRaise("CommitFile", kMsgMustBeOpened);
  // Nothing to flush for a memory image, a read-only or an unchanged file, nor while cacheSwitch_
  // is set. If the flush fails, modified_ stays true and a later call tries again.
  if (device_ == qdtMemory || readOnly_ || !modified_ || cacheSwitch_) return true;
  if (!FileFlush()) return false;
  // Flushed bytes need no second flush at close: a journal flushed at its
  // decision and deleted after the commit would otherwise cost one more.
  modified_ = false;
  return true;
}

void TQXBaseFile::Refresh() {
  NoteChange();
  // Only a shared disk file can have been changed by others behind the buffer.
  if (device_ != qdtMemory && !exclusive_ && IsOpen()) RefreshBuffer();
}

// Positions, reading and writing ---------------------------------------------

std::int64_t TQXBaseFile::Seek(int origin, std::int64_t offset) {
  // An unknown origin gives -1 without raising; a disk position before the start raises and closes
  // the file.
  RequireOpen("Seek");
  if (origin != platform::kSeekBegin && origin != platform::kSeekCurrent && origin != platform::kSeekEnd) return -1;
  if (device_ == qdtMemory) {
    std::int64_t base =
        origin == platform::kSeekBegin ? 0 : origin == platform::kSeekCurrent ? logicalPos_ : memory_.Size();
    // The position is held inside the image: with 100 bytes, seeking to 150 gives 100. Write
    // relies on this.
    logicalPos_ = std::clamp<std::int64_t>(platform::CheckedAdd(base, offset), 0, memory_.Size());
    return logicalPos_;
  }
  std::int64_t pos;
  // Only a seek from the end asks the system, since the size is not known here. The others just
  // move logicalPos_, and the handle follows at the next transfer.
  if (origin == platform::kSeekEnd) {
    pos = FileSeek(platform::kSeekEnd, offset);
    systemPos_ = pos;
  } else {
    pos = platform::CheckedAdd(origin == platform::kSeekBegin ? 0 : logicalPos_, offset);
  }
  if (pos < 0) CloseAndRaise("Seek", kMsgUncertain);
  logicalPos_ = pos;
  return pos;
}

// Saves a system call when the handle already stands where the caller is. A systemPos_ of -1
// matches no valid position and so forces the seek.
void TQXBaseFile::SyncPosition() {
  if (logicalPos_ == systemPos_) return;
  std::int64_t r = FileSeek(platform::kSeekBegin, logicalPos_);
  logicalPos_ = systemPos_ = r;
}

// One attempt, which leaves logicalPos_ to Read, so it can be repeated as it stands. Only a
// negative count is a failure: an image of 100 bytes read at 90 for 20 gives 10, and at its end 0.
bool TQXBaseFile::TryRead(void* buffer, std::int64_t count) {
  if (device_ == qdtMemory) {
    std::int64_t n = std::max<std::int64_t>(0, std::min(count, memory_.Size() - logicalPos_));
    if (n > 0) std::memcpy(buffer, memory_.Data() + logicalPos_, static_cast<size_t>(n));
    lastReadCount_ = n;
  } else {
    SyncPosition();
    lastReadCount_ = FileRead(buffer, count);
  }
  return lastReadCount_ >= 0;
}

// The record points at fileName_ and the prompt instead of copying them, so it must be used up
// while both live. That is why the prompts are strings at namespace scope.
TQXNetworkAccessRec TQXBaseFile::MakeRetryRec(const char* method, const std::string* prompt, bool silent) {
  TQXNetworkAccessRec rec;
  rec.Owner = ErrorSender();
  rec.Method = method;
  rec.PromptFmt = prompt;
  rec.FileName = &fileName_;
  rec.Silent = silent;
  rec.Tries = NetworkAccessTries;
  rec.Delay = NetworkAccessDelay;
  // Without a Confirm handler nobody is asked whether to go on trying.
  if (CollisionQuery && OnCollisionQuery) rec.Confirm = OnCollisionQuery;
  if (device_ != qdtMemory && GetActive())
    rec.Waiting = [h = Handle()](bool waiting) { platform::AnnounceWaiting(h, waiting); };
  return rec;
}

bool TQXBaseFile::OthersWaiting(platform::TWaitKind kind) const {
  // Only a shared, open disk file can keep another user waiting.
  return device_ != qdtMemory && !exclusive_ && GetActive() && platform::OthersWaiting(Handle(), kind);
}

void YieldToWaitingUsers(const std::vector<TQXBaseFile*>& files, platform::TWaitKind kind) {
  // Long enough for a waiter's next attempt (they retry every
  // NetworkAccessDelay), short enough that a stream of readers cannot hold
  // a writer up for long.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kYieldToWaitersMs);
  // Returns at once when nobody waits; otherwise it looks again every 2 ms until the waiters are
  // served or the time is up. Null entries in the list are skipped.
  for (;;) {
    bool waiting = false;
    for (const TQXBaseFile* f : files) waiting = waiting || (f && f->OthersWaiting(kind));
    if (!waiting || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::int64_t TQXBaseFile::Read(void* buffer, std::int64_t count) {
  RequireOpen("Read");
  // The first attempt runs without building the retry record: nearly every
  // read succeeds at once, and this is the path of every record read.
  if (!TryRead(buffer, count)) {
    // Counts the reads whose first attempt failed, not the attempts.
    ++waitedReads_;
    TQXNetworkAccessRec rec = MakeRetryRec("Read", &kReadPrompt, false);
    rec.Attempt = [&](std::int64_t, std::int64_t) { return TryRead(buffer, count); };
    // The attempt above counts as the first try.
    rec.Made = 1;
    RetryNetworkAccess(rec);
  }
  if (lastReadCount_ > 0) {
    logicalPos_ += lastReadCount_;
    // An image has no system position, so systemPos_ moves only for a disk file. After a disk read
    // both positions agree and the next sequential read needs no seek.
    systemPos_ = device_ == qdtMemory ? systemPos_ : logicalPos_;
  }
  return lastReadCount_;
}

// Answers the full count or raises: a short write is not retried as a read is, because part of the
// bytes may already be in place.
std::int64_t TQXBaseFile::Write(const void* buffer, std::int64_t count) {
  RequireOpen("Write");
  if (count <= 0) return 0;
  NoteChange();
  if (device_ == qdtMemory) {
    // The checked sum stops a position near the 64-bit limit from wrapping to a small end.
    const std::int64_t end = platform::CheckedAdd(logicalPos_, count);
    // Seeks stop at the image's end, so a write leaves no gap: the bytes it
    // adds are the ones it copies.
    if (end > memory_.Size()) memory_.Resize(end, false);
    std::memcpy(memory_.Data() + logicalPos_, buffer, static_cast<size_t>(count));
    logicalPos_ = end;
    modified_ = true;
    return count;
  }
  SyncPosition();
  std::int64_t n = FileWrite(buffer, count);
  if (n != count) {
    // Part of the bytes may have reached the file: the system position is
    // no longer known, so the next transfer seeks again.
    systemPos_ = -1;
    modified_ = true;
    RaiseFileError("Write", kMsgUncertain);
  }
  logicalPos_ += n;
  systemPos_ = logicalPos_;
  modified_ = true;
  return n;
}

// Makes the current position the end of the file. In memory this can only shorten the image, since
// Seek does not pass its end.
void TQXBaseFile::SetEOF() {
  RequireOpen("SetEOF");
  NoteChange();
  if (device_ == qdtMemory) {
    memory_.Resize(logicalPos_, true);
  } else {
    // FileSetEOF takes no position and works at the handle's own, so the handle must first be
    // moved to logicalPos_.
    SyncPosition();
    FileSetEOF();
    systemPos_ = FilePosition();
  }
  modified_ = true;
}

// Locks ------------------------------------------------------------------------

bool TQXBaseFile::DoLock(std::int64_t offset, std::int64_t length) {
  // An image belongs to this object alone, so its locks are granted without asking the system.
  return device_ == qdtMemory || FileLock(offset, length);
}

// As in Read, the first attempt runs before the retry record is built. The range travels in P1 and
// P2 and comes back as the arguments of Attempt.
bool TQXBaseFile::Lock(bool silent, std::int64_t offset, std::int64_t length) {
  if (DoLock(offset, length)) return true;
  TQXNetworkAccessRec rec = MakeRetryRec("Lock", &kLockPrompt, silent);
  rec.Attempt = [this](std::int64_t p1, std::int64_t p2) { return DoLock(p1, p2); };
  rec.P1 = offset;
  rec.P2 = length;
  rec.Made = 1;
  return RetryNetworkAccess(rec);
}

// Locks just the parts of the range this handle lacks and hands them out in taken as offset and
// length pairs, so the caller can later release these and keep what it held before. On failure
// taken is left untouched.
bool TQXBaseFile::LockUnheld(bool silent, std::int64_t offset, std::int64_t length, TLockedRanges& taken) {
  TLockedRanges gaps;
  if (device_ != qdtMemory && length > 0) {
    // A handle's own ranges never overlap, so the gaps between them are
    // exactly what it lacks.
    std::vector<std::pair<std::int64_t, std::int64_t>> held = platform::HeldRanges(handle_);
    std::sort(held.begin(), held.end());
    const std::int64_t end = platform::CheckedAdd(offset, length);
    // Sweeps the held ranges in order, with from as the first byte not yet covered. For offset 0
    // and length 100 with 20 to 30 and 50 to 60 held (ends exclusive), the gaps are (0, 20), (30,
    // 20) and (60, 40).
    std::int64_t from = offset;
    for (const auto& [first, last] : held) {
      if (last <= from || first >= end) continue;
      if (first > from) gaps.emplace_back(from, first - from);
      from = last;
    }
    if (from < end) gaps.emplace_back(from, end - from);
  }
  // All or nothing: if one gap is refused, the gaps locked before it are released in reverse
  // order. No partial lock is then held between tries, and the next try starts from the first gap.
  auto attempt = [this, &gaps](std::int64_t, std::int64_t) {
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      if (DoLock(gaps[i].first, gaps[i].second)) continue;
      while (i-- > 0) FileUnlock(gaps[i].first, gaps[i].second);
      return false;
    }
    return true;
  };
  if (!attempt(0, 0)) {
    TQXNetworkAccessRec rec = MakeRetryRec("Lock", &kLockPrompt, silent);
    rec.Attempt = attempt;
    rec.Made = 1;
    if (!RetryNetworkAccess(rec)) return false;
  }
  taken = std::move(gaps);
  return true;
}

bool TQXBaseFile::LockIfShared(bool silent, std::int64_t offset, std::int64_t length) {
  return exclusive_ || Lock(silent, offset, length);
}

// Matches LockIfShared and DoLock, which take no system lock in these two cases.
bool TQXBaseFile::Unlock(std::int64_t offset, std::int64_t length) {
  if (exclusive_ || device_ == qdtMemory) return true;
  return FileUnlock(offset, length);
}

// Memory images ----------------------------------------------------------------

void TQXBaseFile::LoadFromFile(const std::string& fileName, bool mustExist) {
  // Only a memory file has an image to fill; for a disk file the call does nothing. If the file is
  // missing and need not exist, the present image stays.
  if (device_ != qdtMemory) return;
  RequireClosed("LoadFromFile");
  NoteChange();
  const std::string name = fileName.empty() ? GetFullFileName() : fileName;
  if (!SafeFileExists(name)) {
    if (mustExist) CloseAndRaise("LoadFromFile", kNotExists);
    return;
  }
  TQXBufferedFile source;
  platform::TFileHandle h = OpenFileHandle(name, kOpenReadShared);
  // Does not return, since CloseAndRaise raises. The image is cleared first, so that a partly read
  // file is not taken for a whole one.
  auto fail = [&](const char* msg) {
    if (h != platform::kInvalidFileHandle) platform::CloseFileHandle(h);
    ClearMemory();
    logicalPos_ = systemPos_ = 0;
    CloseAndRaise("LoadFromFile", msg);
  };
  if (h == platform::kInvalidFileHandle) fail(kMsgCannotOpen);
  const std::int64_t size = platform::FileHandleSize(h);
  if (size < 0) fail(kMsgUncertain);
  memory_.Resize(size, false);
  std::int64_t n = size > 0 ? platform::ReadFileHandle(h, memory_.Data(), size) : 0;
  if (n != size) fail(kMsgUncertain);
  platform::CloseFileHandle(h);
  // The image now equals the file on disk.
  modified_ = false;
}

void TQXBaseFile::SaveToFile(const std::string& fileName, bool overwrite) {
  if (device_ != qdtMemory) return;
  RequireClosed("SaveToFile");
  const std::string name = fileName.empty() ? GetFullFileName() : fileName;
  if (!overwrite && SafeFileExists(name)) CloseAndRaise("SaveToFile", kAlreadyExists);
  // WriteImage answers null on success and a message otherwise.
  if (const char* failure = WriteImage(name)) RaiseFileError("SaveToFile", failure);
}

// The form that does not raise for an open file, an existing target or a failed write; it answers
// false. A disk file answers true because there is no image to save.
bool TQXBaseFile::TrySaveToFile(const std::string& fileName, bool overwrite) {
  if (device_ != qdtMemory) return true;
  if (IsOpen()) return false;
  const std::string name = fileName.empty() ? GetFullFileName() : fileName;
  return (overwrite || !SafeFileExists(name)) && !WriteImage(name);
}

const char* TQXBaseFile::WriteImage(const std::string& name) {
  // On any failure the image stays as it is: it may be the only copy.
  platform::TFileHandle h = platform::CreateFileHandle(name);
  if (h == platform::kInvalidFileHandle) return kMsgCannotCreate;
  const std::int64_t size = memory_.Size();
  std::int64_t n = size > 0 ? platform::WriteFileHandle(h, memory_.Data(), size) : 0;
  const bool flushed = n == size && platform::FlushFileHandle(h);
  // The error code is taken before the close, which may overwrite it, and put back below so that
  // the caller sees why the write or flush failed.
  const int code = platform::LastSystemError();
  platform::CloseFileHandle(h);
  if (!flushed) {
    platform::SetLastSystemError(code);
    return kMsgUncertain;
  }
  // Cleared only after the flush succeeded; until then the image counts as unsaved.
  modified_ = false;
  return nullptr;
}

bool TQXBaseFile::DefaultConfirmRetry(const std::string& prompt, const std::string& fileName) {
  auto& app = platform::Application::Instance();
  const std::string text = Format(prompt, {fileName});
  // OK means try again; Cancel gives up.
  return app.MessageBox(text, app.Title(), platform::MB_ICONWARNING | platform::MB_OKCANCEL) == platform::IDOK;
}

// Free operations ----------------------------------------------------------------

bool ExtractDriveRoot(const std::string& path, std::string& root) {
  std::string p = TrimText(path);
  // A name beginning with "//" has no local root: the answer is false and root stays unchanged.
  if (p.rfind("//", 0) == 0) return false;
  // Local names have one root; the file system under a path is found from
  // the path itself.
  root = "/";
  return true;
}

int GetDriveKind(const std::string& path) {
  const std::string p = TrimText(path);
  if (p.rfind("//", 0) == 0) return platform::kDriveRemote;
  return platform::GetDriveKindOfPath(ProbeDir(p));
}

// Falls back to 4096 for network names, for other kinds of drive and when the system gives no
// size. Larger clusters are reported as 8192.
std::int64_t GetDiskClusterSize(const std::string& path) {
  const std::string p = TrimText(path);
  if (p.rfind("//", 0) == 0) return 4096;
  const int kind = GetDriveKind(p);
  if (kind != platform::kDriveRemovable && kind != platform::kDriveFixed && kind != platform::kDriveRAMDisk)
    return 4096;
  std::int64_t size = platform::GetBlockSizeOfPath(ProbeDir(p));
  if (size <= 0) return 4096;
  return std::min<std::int64_t>(size, 8192);
}

std::int64_t GetDiskBlockSize(const std::string& path) {
  // Rounded down to whole 512-byte units, then held between 2048 and 8192: a cluster of 1024 gives
  // 2048, and one of 5000 gives 4608.
  std::int64_t size = GetDiskClusterSize(path) / 512 * 512;
  return std::clamp<std::int64_t>(size, 2048, 8192);
}

std::int64_t GetDiskFreeBytes(const std::string& path) {
  const std::string p = TrimText(path);
  if (p.empty()) return platform::GetFreeBytesOfPath(".");
  if (p.rfind("//", 0) == 0) return -1;  // no share is mounted under such a name here
  return platform::GetFreeBytesOfPath(ProbeDir(p));
}

std::string AddTrailingBackslash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

// Appends to the list without clearing it. Names are cut at the first dot, unlike in SetFullName,
// so "a.b.dat" is listed as "a", and files differing only after that dot appear once each.
void ListFileNames(const std::string& mask, std::vector<std::string>& list) {
  for (const std::string& entry : platform::ListDirectory(ExtractFileDir(mask), ExtractFileName(mask))) {
    auto dot = entry.find('.');
    list.push_back(dot == std::string::npos ? entry : entry.substr(0, dot));
  }
}

namespace {
[[noreturn]] void RaiseFor(const char* method, const TQXBaseFile& file, const std::string& msg) {
  RaiseQXError(method, &file, file.GetFullPath(), file.GetFileName(), msg);
}

void CheckFreeOfTransaction(const char* method, const TQXBaseFile& file) {
  if (file.InTransaction()) RaiseFor(method, file, kMsgTransactionStarted);
}
}  // namespace

void FileDelete(TQXBaseFile& file) {
  if (file.IsOpen()) RaiseFor("FileDelete", file, kMsgMustBeClosed);
  CheckFreeOfTransaction("FileDelete", file);
  const std::string name = file.GetFullFileName();
  // For a memory file both the image and a saved copy under its name go, and a missing copy is no
  // error; a missing disk file is.
  if (file.IsMemory()) {
    file.ClearMemory();
    DeleteFileIfExists(name);
  } else {
    if (!SafeFileExists(name)) RaiseFor("FileDelete", file, kNotExists);
    if (!platform::DeleteFileName(name)) platform::RaiseLastOSError();
  }
  // The object may still remember that the file exists; the next open must test again.
  file.ResetExistence();
}

// Only the file on disk gets the new name. The object keeps its old one, so a caller that wants to
// go on with the renamed file must set it. A memory file is left as it is.
void FileRename(TQXBaseFile& file, const std::string& newFullName) {
  if (file.IsOpen()) RaiseFor("FileRename", file, kMsgMustBeClosed);
  CheckFreeOfTransaction("FileRename", file);
  if (file.IsMemory()) return;
  const std::string name = file.GetFullFileName();
  if (!SafeFileExists(name)) RaiseFor("FileRename", file, kNotExists);
  if (SafeFileExists(newFullName))
    RaiseQXError("FileRename", &file, ExtractFileDir(newFullName), ExtractFileName(newFullName), kAlreadyExists);
  if (!platform::RenameFileName(name, newFullName)) platform::RaiseLastOSError();
  file.ResetExistence();
}

void FileCopy(TQXBaseFile& file, const std::string& newFullName) {
  // TryFileCopy answers only yes or no, so after a failure the same conditions are tested again to
  // find the message. If none of them holds, the system's last error is raised.
  if (TryFileCopy(file, newFullName)) return;
  // Why it failed, in the order the copy checks.
  CheckFreeOfTransaction("FileCopy", file);
  if (!SafeFileExists(file.GetFullFileName())) RaiseFor("FileCopy", file, kNotExists);
  if (SafeFileExists(newFullName))
    RaiseQXError("FileCopy", &file, ExtractFileDir(newFullName), ExtractFileName(newFullName), kAlreadyExists);
  platform::RaiseLastOSError();
}

bool TryFileCopy(TQXBaseFile& file, const std::string& newFullName) {
  if (file.InTransaction()) return false;
  if (file.IsMemory()) return true;
  const std::string name = file.GetFullFileName();
  // The order matters: the copy runs only if the source exists and the target does not, so an
  // existing file is not replaced.
  return SafeFileExists(name) && !SafeFileExists(newFullName) && platform::CopyFileName(name, newFullName, false);
}

}  // namespace qx
