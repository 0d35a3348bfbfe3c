#include "platform/files.h"
#include "platform/file_permissions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/codepage.h"
#include "platform/system_error.h"

namespace qx::platform {
namespace {

// Sentinel bytes of the share-mode protocol. Each is one byte wide; locks on
// them are shared, so any number of handles may announce the same thing.
constexpr std::int64_t kShareBase = INT64_MAX - (std::int64_t{1} << 32);
constexpr std::int64_t kReaderByte = kShareBase + 0;
constexpr std::int64_t kWriterByte = kShareBase + 1;
constexpr std::int64_t kDenyReadByte = kShareBase + 2;
constexpr std::int64_t kDenyWriteByte = kShareBase + 3;
// Held (shared) by users waiting for another user (AnnounceWaiting): this
// byte for a read or lock, the next for a turn of their own.
constexpr std::int64_t kWaiterByte = kShareBase + 4;

struct HandleInfo {
  std::string name;
  bool canRead = false;
  bool canWrite = false;
  // Data locks need a descriptor open for writing (F_WRLCK); a descriptor of
  // a file we may only read takes shared locks instead.
  bool writeLocks = false;
  // Opened denying both reading and writing: no other handle can be open on
  // the file, so no other handle can hold a lock on it either.
  bool exclusive = false;
  // The handle's position. Transfers use pread and pwrite at it, so a seek
  // is no system call and a transfer is one.
  std::int64_t pos = 0;
  // The file's size as an exclusive handle knows it (-1: ask the system).
  // Only this handle can change the size of a file it holds exclusively,
  // so every write and cut through it keeps the figure true.
  std::int64_t size = -1;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // start, end
  // Announcements of a wait in force (AnnounceWaiting).
  int waiting[2] = {0, 0};
};

std::mutex g_mutex;
std::map<int, HandleInfo> g_handles;
FileFaultHook g_faultHook;
OpenHoldHook g_openHoldHook;
thread_local const FileNameConfinement* t_confinement = nullptr;

void SetError(int code) {
  errno = code;
  SetLastSystemError(code);
}

std::string SysName(const std::string& ansi) { return AnsiToUtf8(ansi); }

// Runs the fault hook; true when the call may go on. For a write, allow is
// narrowed to the bytes the hook lets through.
bool PassFault(const char* op, const std::string& name, std::int64_t count, std::int64_t* allow = nullptr,
               int* code = nullptr) {
  FileFaultHook hook;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    hook = g_faultHook;
  }
  if (!hook) return true;
  FileFault f = hook(op, name, count);
  if (f.Allow < 0) return true;
  if (allow) {
    *allow = f.Allow < count ? f.Allow : count;
    if (code) *code = f.ErrorCode;
    return *allow >= count;
  }
  SetError(f.ErrorCode);
  return false;
}

// An open-file-description lock request on [offset, offset + length).
struct flock RangeLock(short type, std::int64_t offset, std::int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // OFD locks require it
  return fl;
}

bool SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock fl = RangeLock(type, offset, length);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    CaptureSystemError();
    if (errno == EAGAIN || errno == EACCES) SetError(kErrorLockViolation);
    return false;
  }
  return true;
}

// True when another description holds a lock that a lock of the given type
// on the range would conflict with.
bool Conflicts(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock fl = RangeLock(type, offset, length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

HandleInfo* Info(int fd) {
  auto it = g_handles.find(fd);
  return it == g_handles.end() ? nullptr : &it->second;
}

// What a transfer needs to know of its handle, taken under the mutex.
struct TransferView {
  std::string name;
  std::int64_t pos = 0;
  // True when no other handle can hold a lock on the range transferred.
  bool rangeOwned = false;
};

// True when [pos, pos + len) cannot carry another handle's lock: the handle
// is exclusive, or one exclusive lock of its own covers the whole range (an
// F_WRLCK of one description excludes every lock of any other).
bool RangeOwned(const HandleInfo& info, std::int64_t pos, std::int64_t len) {
  if (info.exclusive) return true;
  if (!info.writeLocks) return false;
  for (const auto& r : info.ranges)
    if (r.first <= pos && pos + len <= r.second) return true;
  return false;
}

// Limits a transfer's length so that pos + len stays within INT64_MAX.
std::int64_t ClampLength(std::int64_t pos, std::int64_t count) {
  return count > INT64_MAX - pos ? INT64_MAX - pos : count;
}

// The range [pos, pos + count) must be free of other handles' locks before
// a read or a write, as on Windows. Ranges past INT64_MAX are cut.
bool RangeFree(int fd, const TransferView& view, std::int64_t count) {
  if (view.rangeOwned) return true;
  const std::int64_t len = ClampLength(view.pos, count);
  if (len <= 0) return true;
  if (Conflicts(fd, F_WRLCK, view.pos, len)) {
    SetError(kErrorLockViolation);
    return false;
  }
  return true;
}

bool TakeShareLocks(int fd, bool read, bool write, unsigned share) {
  const bool denyRead = share != kShareDenyWrite && share != kShareDenyNone;
  const bool denyWrite = share != kShareDenyRead && share != kShareDenyNone;
  // Shared sentinel locks need a readable descriptor; every descriptor we
  // open can read.
  if ((read && !SetLock(fd, F_RDLCK, kReaderByte, 1)) || (write && !SetLock(fd, F_RDLCK, kWriterByte, 1)) ||
      (denyRead && !SetLock(fd, F_RDLCK, kDenyReadByte, 1)) ||
      (denyWrite && !SetLock(fd, F_RDLCK, kDenyWriteByte, 1)))
    return false;
  // A shared lock of ours conflicts with a test for an exclusive one only
  // when another description holds the byte.
  if ((read && Conflicts(fd, F_WRLCK, kDenyReadByte, 1)) || (write && Conflicts(fd, F_WRLCK, kDenyWriteByte, 1)) ||
      (denyRead && Conflicts(fd, F_WRLCK, kReaderByte, 1)) || (denyWrite && Conflicts(fd, F_WRLCK, kWriterByte, 1))) {
    SetError(kErrorSharingViolation);
    return false;
  }
  return true;
}

std::string DirOf(const std::string& name) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

TFileHandle Register(int fd, const std::string& name, bool canRead, bool canWrite, bool writeLocks,
                     bool exclusive, std::int64_t size) {
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo info;
  info.name = name;
  info.canRead = canRead;
  info.canWrite = canWrite;
  info.writeLocks = writeLocks;
  info.exclusive = exclusive;
  info.size = exclusive ? size : -1;
  g_handles[fd] = std::move(info);
  return fd;
}

// Moves a handle's position past the bytes a transfer moved.
void AdvanceHandle(int fd, std::int64_t pos) {
  std::lock_guard<std::mutex> g(g_mutex);
  if (HandleInfo* info = Info(fd)) info->pos = pos;
}

// After a write through an exclusive handle ended at end: the file reaches
// at least there. A failed write may have extended the file by bytes it did
// not report; the size is then asked of the system again.
void WroteHandle(int fd, std::int64_t end, bool failed) {
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(fd);
  if (!info) return;
  info->pos = end;
  if (info->size < 0) return;
  if (failed)
    info->size = -1;
  else if (end > info->size)
    info->size = end;
}

}  // namespace

std::string RealPathName(const std::string& name) {
  char* real = realpath(SysName(name.empty() ? "." : name).c_str(), nullptr);
  if (!real) {
    CaptureSystemError();
    return {};
  }
  std::string result = Utf8ToAnsi(real);
  free(real);
  return result;
}

bool PathWithinFolder(const std::string& realPath, const std::string& realFolder) {
  if (realFolder.empty() || realPath.compare(0, realFolder.size(), realFolder) != 0) return false;
  return realPath.size() == realFolder.size() || realFolder.back() == '/' || realPath[realFolder.size()] == '/';
}

FileNameConfinement::FileNameConfinement(const std::vector<std::string>& folders) : previous_(t_confinement) {
  for (const std::string& folder : folders) {
    std::string real = RealPathName(folder);
    if (!real.empty()) folders_.push_back(std::move(real));
  }
  t_confinement = this;
}

FileNameConfinement::~FileNameConfinement() { t_confinement = previous_; }

bool NameWithinConfinement(const std::string& name, bool isFolder) {
  const FileNameConfinement* c = t_confinement;
  if (!c) return true;
  // The folder part decides: its links are followed to where they lead.
  // The last component is opened without following (O_NOFOLLOW), so a
  // link there leads nowhere.
  const std::string real = RealPathName(isFolder ? name : DirOf(name));
  if (real.empty()) return false;
  for (const std::string& folder : c->folders_) {
    if (PathWithinFolder(real, folder)) return true;
  }
  SetError(EACCES);
  return false;
}

namespace {

// The open flag that keeps a confined thread from following a link as the
// last component of a name.
int NoFollowFlag() { return t_confinement ? O_NOFOLLOW : 0; }

}  // namespace

namespace {

// An entry whose UTF-8 name is plain ASCII has the same bytes in ANSI: it is
// compared where it lies, without converting it (most names of a table
// folder are such).
bool AsciiNameMatches(const char* entry, std::size_t length, const std::string& upper) {
  if (length != upper.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (AnsiUpper(entry[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::string ResolveFileName(const std::string& name) {
  if (name.empty()) return name;
  struct stat st;
  if (lstat(SysName(name).c_str(), &st) == 0) return name;
  auto slash = name.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return name;
  // The entries are read straight into a buffer on the stack: a name that
  // does not exist is looked up this way on every check of it, and the
  // directory stream's own buffer would be a fresh allocation each time.
  const int fd = open(SysName(dir.empty() ? "." : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return name;
  const std::string upper = AnsiUpperCase(base);
  std::string found;
  alignas(8) char buffer[8192];
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const char* entryName = e->d_name;
      const std::size_t length = std::strlen(entryName);
      bool ascii = true;
      for (std::size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(entryName[i]) < 0x80;
      std::string entry;
      if (ascii) {
        if (!AsciiNameMatches(entryName, length, upper)) continue;
        entry.assign(entryName, length);
      } else {
        entry = Utf8ToAnsi(entryName);
        if (AnsiUpperCase(entry) != upper) continue;
      }
      // Several spellings: take the smallest, so every process picks the same.
      if (found.empty() || entry < found) found = entry;
    }
  }
  close(fd);
  return found.empty() ? name : dir + found;
}

TFileHandle OpenFileHandle(const std::string& name, unsigned access, unsigned share) {
  if (access > kAccessReadWrite || share > kShareDenyNone) {
    SetError(EINVAL);
    return kInvalidFileHandle;
  }
  const std::string real = ResolveFileName(name);
  if (!NameWithinConfinement(real)) return kInvalidFileHandle;
  const std::string sys = SysName(real);
  const bool wantRead = access != kAccessWrite;
  const bool wantWrite = access != kAccessRead;
  // Open for reading and writing when we may, whatever was asked for: the
  // data locks of a read-only handle must still exclude other handles
  // (Windows lets any handle lock), and that takes a writable descriptor.
  int fd = open(sys.c_str(), O_RDWR | O_CLOEXEC | NoFollowFlag());
  bool writable = fd >= 0;
  if (fd < 0) {
    if (wantWrite) {
      CaptureSystemError();
      return kInvalidFileHandle;
    }
    fd = open(sys.c_str(), O_RDONLY | O_CLOEXEC | NoFollowFlag());
    if (fd < 0) {
      CaptureSystemError();
      return kInvalidFileHandle;
    }
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    SetError(fstat(fd, &st) != 0 ? errno : EISDIR);
    close(fd);
    return kInvalidFileHandle;
  }
  if (wantWrite && (st.st_mode & 0222) == 0) {
    // The read-only attribute refuses write access, also to root.
    close(fd);
    SetError(EACCES);
    return kInvalidFileHandle;
  }
  OpenHoldHook holdHook;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    holdHook = g_openHoldHook;
  }
  if (holdHook) holdHook(real);
  if (!TakeShareLocks(fd, wantRead, wantWrite, share)) {
    int code = LastSystemError();
    close(fd);
    SetError(code);
    return kInvalidFileHandle;
  }
  // The size read before the share locks were taken may be stale; an
  // exclusive handle reads it again now that nobody else can change it.
  std::int64_t size = -1;
  if (share == kShareExclusive && fstat(fd, &st) == 0) size = st.st_size;
  return Register(fd, real, wantRead, wantWrite, writable, share == kShareExclusive, size);
}

namespace {

// Creates name with the given extra open flags and registers it as an
// exclusive read-write handle; emptyIt cuts an existing file to nothing.
TFileHandle CreateHandle(const std::string& name, int flags, bool emptyIt) {
  const std::string real = ResolveFileName(name);
  if (!NameWithinConfinement(real)) return kInvalidFileHandle;
  if (!PassFault("create", real, 0)) return kInvalidFileHandle;
  int fd = open(SysName(real).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | NoFollowFlag() | flags, 0666);
  if (fd < 0) {
    CaptureSystemError();
    return kInvalidFileHandle;
  }
  // Take the exclusive share before emptying: a file another handle has open
  // must keep its bytes.
  if (!TakeShareLocks(fd, true, true, kShareExclusive)) {
    int code = LastSystemError();
    close(fd);
    SetError(code);
    return kInvalidFileHandle;
  }
  if (emptyIt && ftruncate(fd, 0) != 0) {
    int code = CaptureSystemError();
    close(fd);
    SetError(code);
    return kInvalidFileHandle;
  }
  return Register(fd, real, true, true, true, true, 0);
}

}  // namespace

TFileHandle CreateFileHandle(const std::string& name) { return CreateHandle(name, 0, true); }

TFileHandle CreateNewFileHandle(const std::string& name) { return CreateHandle(name, O_EXCL, false); }

namespace {
std::atomic<unsigned> g_besideCounter{0};
}  // namespace

TFileHandle CreateFileHandleBeside(const std::string& name, std::string& created) {
  const std::string base = ResolveFileName(name);
  // The suffix is ASCII, so it reads the same in the ANSI and system names;
  // the process id and a counter keep concurrent creators apart, and O_EXCL
  // skips a name a dead creator left behind.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + ".~" + std::to_string(getpid()) + "_" + std::to_string(g_besideCounter++);
    TFileHandle h = CreateNewFileHandle(candidate);
    // Between the creation and the hold the file is nobody's: a sweep of
    // leftovers (RemoveLeftBeside) may take it in that moment, and remove it
    // or hold it still. Only a file the name still names once it is held
    // is ours; otherwise the next name is tried (this process's alone, so a
    // file left under it goes).
    if (h != kInvalidFileHandle) {
      if (HeldFileHasName(h)) {
        created = std::move(candidate);
        return h;
      }
      CloseFileHandle(h);
      continue;
    }
    const int code = LastSystemError();
    if (code == kErrorSharingViolation) {
      unlink(SysName(candidate).c_str());
      continue;
    }
    SetError(code);
    if (code != EEXIST) break;
  }
  return kInvalidFileHandle;
}

namespace {
// Whether entry is a name CreateFileHandleBeside made for the file whose
// last component is base: base, ".~", digits, "_", digits. The first digits
// are the creator's process id; creator is 0 where they name no process (0,
// or more digits than a process id has).
bool IsBesideName(const std::string& entry, const std::string& base, pid_t& creator) {
  const std::string prefix = base + ".~";
  if (entry.size() <= prefix.size() || AnsiUpperCase(entry.substr(0, prefix.size())) != AnsiUpperCase(prefix))
    return false;
  const std::string rest = entry.substr(prefix.size());
  const auto bar = rest.find('_');
  auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (bar == std::string::npos || !digits(rest.substr(0, bar)) || !digits(rest.substr(bar + 1))) return false;
  // Process ids stay below 2^22 on Linux; nine digits fit a pid_t.
  creator = bar > 9 ? 0 : static_cast<pid_t>(std::stol(rest.substr(0, bar)));
  return true;
}

// Whether a process other than this one runs under pid. Such a process may
// be the creator between closing its file and renaming it (ReplacingFile
// closes first, so that readers of the target never find it held), when no
// hold shows that it is at work. A zombie still counts as running: its
// parent has not seen its end yet.
bool OtherProcessRuns(pid_t pid) {
  if (pid <= 0 || pid == getpid()) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}
}  // namespace

int RemoveLeftBeside(const std::string& name) { return RemoveLeftBeside(std::vector<std::string>{name}); }

int RemoveLeftBeside(const std::vector<std::string>& names) {
  // Each folder is read once, however many of the names lie in it. The
  // names need no resolving: leftovers are matched without regard to case.
  std::map<std::string, std::vector<std::string>> bases;
  for (const std::string& name : names) {
    const auto slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    bases[folder].push_back(slash == std::string::npos ? name : name.substr(slash + 1));
  }
  int removed = 0;
  for (const auto& [folder, inFolder] : bases) {
    int removedHere = 0;
    for (const std::string& entry : ListDirectory(folder.empty() ? "." : folder, "*.~*")) {
      pid_t creator = 0;
      bool beside = false;
      for (const std::string& base : inFolder)
        if ((beside = IsBesideName(entry, base, creator))) break;
      if (!beside || OtherProcessRuns(creator)) continue;
      // Only under an exclusive hold: a creator still at work holds its file
      // (or, in the moment before its hold, loses it and makes another one).
      const TFileHandle h = OpenFileHandle(folder + entry, kAccessReadWrite, kShareExclusive);
      if (h == kInvalidFileHandle) continue;
      if (HeldFileHasName(h) && DeleteHeldFile(h)) ++removedHere;
      CloseFileHandle(h);
    }
    if (removedHere > 0) FlushDirectoryOf(folder + inFolder.front());
    removed += removedHere;
  }
  return removed;
}

bool RenameHeldFile(TFileHandle h, const std::string& to) {
  std::string from;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    HandleInfo* info = Info(h);
    if (!info) {
      SetError(EBADF);
      return false;
    }
    from = info->name;
  }
  const std::string realTo = ResolveFileName(to);
  if (!RenameFileName(from, realTo)) return false;
  std::lock_guard<std::mutex> g(g_mutex);
  if (HandleInfo* info = Info(h)) info->name = realTo;
  return true;
}

bool CloseFileHandle(TFileHandle h) {
  {
    std::lock_guard<std::mutex> g(g_mutex);
    g_handles.erase(h);
  }
  // Closing the last descriptor of the description drops its locks.
  if (close(h) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

bool RestrictFileHandleToOwner(TFileHandle h) {
  if (fchmod(h, S_IRUSR | S_IWUSR) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

int FilePermissionBits(const std::string& name) {
  struct stat st;
  if (stat(SysName(ResolveFileName(name)).c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

std::int64_t SeekFileHandle(TFileHandle h, TSeekOrigin origin, std::int64_t offset) {
  if (origin != kSeekBegin && origin != kSeekCurrent && origin != kSeekEnd) {
    SetError(EINVAL);
    return -1;
  }
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(h);
  if (!info) {
    SetError(EBADF);
    return -1;
  }
  std::int64_t base = 0;
  if (origin == kSeekCurrent) {
    base = info->pos;
  } else if (origin == kSeekEnd) {
    base = info->size;
    if (base < 0) {
      struct stat st;
      if (fstat(h, &st) != 0) {
        CaptureSystemError();
        return -1;
      }
      base = st.st_size;
    }
  }
  // The errors lseek gives: a negative result is invalid, one past the
  // largest offset overflows.
  if (offset > 0 && base > INT64_MAX - offset) {
    SetError(EOVERFLOW);
    return -1;
  }
  const std::int64_t r = base + offset;
  if (r < 0) {
    SetError(EINVAL);
    return -1;
  }
  info->pos = r;
  return r;
}

namespace {

// The checks a read or a write makes before it moves bytes: a sound count, an
// open handle opened for that direction, and no other handle's lock on the
// range. Fills in where the transfer starts (and the file name for writes,
// which the fault hook is told).
bool BeginTransfer(TFileHandle h, std::int64_t count, bool write, TransferView& view) {
  if (count < 0) {
    SetError(EINVAL);
    return false;
  }
  {
    std::lock_guard<std::mutex> g(g_mutex);
    HandleInfo* info = Info(h);
    if (!info) {
      SetError(EBADF);
      return false;
    }
    if (!(write ? info->canWrite : info->canRead)) {
      SetError(EACCES);
      return false;
    }
    if (write) view.name = info->name;
    view.pos = info->pos;
    view.rangeOwned = RangeOwned(*info, view.pos, ClampLength(view.pos, count));
  }
  return RangeFree(h, view, count);
}

}  // namespace

std::int64_t ReadFileHandle(TFileHandle h, void* buffer, std::int64_t count) {
  TransferView view;
  if (!BeginTransfer(h, count, false, view)) return -1;
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  const std::int64_t want = ClampLength(view.pos, count);
  while (done < want) {
    ssize_t n = pread(h, p + done, static_cast<size_t>(want - done), view.pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      CaptureSystemError();
      if (done == 0) return -1;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  AdvanceHandle(h, view.pos + done);
  return done;
}

std::int64_t WriteFileHandle(TFileHandle h, const void* buffer, std::int64_t count) {
  TransferView view;
  if (!BeginTransfer(h, count, true, view)) return -1;
  std::int64_t allow = count;
  int faultCode = 0;
  const bool whole = PassFault("write", view.name, count, &allow, &faultCode);
  if (allow > INT64_MAX - view.pos) {
    // No byte can be written at or past the largest offset.
    SetError(EFBIG);
    return -1;
  }
  std::int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < allow) {
    ssize_t n = pwrite(h, p + done, static_cast<size_t>(allow - done), view.pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      CaptureSystemError();
      WroteHandle(h, view.pos + done, true);
      return done > 0 ? done : -1;
    }
    done += n;
  }
  WroteHandle(h, view.pos + done, false);
  if (!whole) {
    SetError(faultCode);
    return done > 0 ? done : -1;
  }
  return done;
}

bool SetEndOfFileHandle(TFileHandle h) {
  if (!PassFault("truncate", FileHandleName(h), 0)) return false;
  std::int64_t pos = -1;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    if (HandleInfo* info = Info(h)) pos = info->pos;
  }
  if (pos < 0) {
    SetError(EBADF);
    return false;
  }
  const bool cut = ftruncate(h, pos) == 0;
  if (!cut) CaptureSystemError();
  {
    std::lock_guard<std::mutex> g(g_mutex);
    if (HandleInfo* info = Info(h); info && info->size >= 0) info->size = cut ? pos : -1;
  }
  return cut;
}

bool FlushFileHandle(TFileHandle h) {
  if (!PassFault("flush", FileHandleName(h), 0)) return false;
  if (fdatasync(h) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

std::int64_t FileHandleSize(TFileHandle h) {
  {
    std::lock_guard<std::mutex> g(g_mutex);
    if (HandleInfo* info = Info(h); info && info->size >= 0) return info->size;
  }
  struct stat st;
  if (fstat(h, &st) != 0) {
    CaptureSystemError();
    return -1;
  }
  return st.st_size;
}

bool LockFileHandle(TFileHandle h, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || length > INT64_MAX - offset || offset + length > kShareBase) {
    SetError(EINVAL);
    return false;
  }
  const std::int64_t end = offset + length;
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(h);
  if (!info) {
    SetError(EBADF);
    return false;
  }
  for (auto& r : info->ranges)
    if (offset < r.second && r.first < end) {
      // Windows refuses a second lock on bytes the same handle holds.
      SetError(kErrorLockViolation);
      return false;
    }
  if (!SetLock(h, info->writeLocks ? F_WRLCK : F_RDLCK, offset, length)) return false;
  info->ranges.emplace_back(offset, end);
  return true;
}

bool UnlockFileHandle(TFileHandle h, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || length > INT64_MAX - offset) {
    SetError(EINVAL);
    return false;
  }
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(h);
  if (!info) {
    SetError(EBADF);
    return false;
  }
  for (auto it = info->ranges.begin(); it != info->ranges.end(); ++it)
    if (it->first == offset && it->second == offset + length) {
      // Held ranges never overlap, so this frees exactly these bytes.
      if (!SetLock(h, F_UNLCK, offset, length)) return false;
      info->ranges.erase(it);
      return true;
    }
  SetError(ENOLCK);  // ERROR_NOT_LOCKED
  return false;
}

bool RangeLockedByOther(TFileHandle h, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || length > INT64_MAX - offset) return false;
  return Conflicts(h, F_WRLCK, offset, length);
}

bool AnnounceWaiting(TFileHandle h, bool waiting, TWaitKind kind) {
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(h);
  if (!info) {
    SetError(EBADF);
    return false;
  }
  // Announcements nest (a wait inside a wait): the byte stays held until
  // the outermost one ends.
  int& count = info->waiting[static_cast<int>(kind)];
  if (waiting ? count++ > 0 : (count == 0 || --count > 0)) return true;
  return SetLock(h, waiting ? F_RDLCK : F_UNLCK, kWaiterByte + static_cast<int>(kind), 1);
}

bool OthersWaiting(TFileHandle h, TWaitKind kind) {
  return Conflicts(h, F_WRLCK, kWaiterByte + static_cast<int>(kind), 1);
}

const std::uint8_t* MapFileHead(TFileHandle h, std::int64_t bytes) {
  if (bytes <= 0) return nullptr;
  void* view = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ, MAP_SHARED, h, 0);
  if (view == MAP_FAILED) {
    CaptureSystemError();
    return nullptr;
  }
  return static_cast<const std::uint8_t*>(view);
}

void UnmapFileHead(const std::uint8_t* view, std::int64_t bytes) {
  if (view) munmap(const_cast<std::uint8_t*>(view), static_cast<std::size_t>(bytes));
}

std::vector<std::pair<std::int64_t, std::int64_t>> HeldRanges(TFileHandle h) {
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(h);
  return info ? info->ranges : std::vector<std::pair<std::int64_t, std::int64_t>>{};
}

std::string FileHandleName(TFileHandle h) {
  std::lock_guard<std::mutex> g(g_mutex);
  HandleInfo* info = Info(h);
  return info ? info->name : std::string();
}

bool FileExistsName(const std::string& name) {
  if (name.empty()) return false;
  struct stat st;
  return stat(SysName(ResolveFileName(name)).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileChangeStamp(const std::string& name, std::int64_t& changedNs, std::int64_t& size) {
  if (name.empty()) return false;
  struct stat st;
  if (stat(SysName(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  changedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  size = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool DirectoryExistsName(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  return stat(SysName(dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectoriesName(const std::string& dir) {
  if (dir.empty() || DirectoryExistsName(dir)) return true;
  std::string parent = dir;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const auto slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectoriesName(parent.substr(0, slash))) return false;
  if (!NameWithinConfinement(dir, true)) return false;
  if (!PassFault("mkdir", dir, 0)) return false;
  if (mkdir(SysName(dir).c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    CaptureSystemError();
    return false;
  }
  return DirectoryExistsName(dir);
}

bool FileIsReadOnly(const std::string& name) {
  struct stat st;
  if (stat(SysName(ResolveFileName(name)).c_str(), &st) != 0) return false;
  return (st.st_mode & 0222) == 0;
}

bool SetFileReadOnly(const std::string& name, bool readOnly) {
  const std::string real = ResolveFileName(name);
  if (!NameWithinConfinement(real)) return false;
  const std::string sys = SysName(real);
  struct stat st;
  if ((t_confinement ? lstat(sys.c_str(), &st) : stat(sys.c_str(), &st)) != 0) {
    CaptureSystemError();
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // chmod would follow the link out of the confinement.
    SetError(ELOOP);
    return false;
  }
  mode_t mode = readOnly ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | 0200);
  if (chmod(sys.c_str(), mode & 07777) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

bool DeleteFileName(const std::string& name) {
  const std::string real = ResolveFileName(name);
  if (!NameWithinConfinement(real)) return false;
  if (!PassFault("delete", real, 0)) return false;
  if (unlink(SysName(real).c_str()) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

namespace {

// Whether the name handle h was opened under names the file it holds:
// kNamed, kUnnamed (the name is gone or names another file now), or
// kUnknown with the system error captured.
enum class HeldName { kNamed, kUnnamed, kUnknown };

HeldName NameOfHeld(TFileHandle h, std::string& real) {
  {
    std::lock_guard<std::mutex> g(g_mutex);
    HandleInfo* info = Info(h);
    if (!info) {
      SetError(EBADF);
      return HeldName::kUnknown;
    }
    real = info->name;
  }
  struct stat held, named;
  if (fstat(h, &held) != 0) {
    CaptureSystemError();
    return HeldName::kUnknown;
  }
  if (stat(SysName(real).c_str(), &named) != 0) {
    if (errno == ENOENT) return HeldName::kUnnamed;
    CaptureSystemError();
    return HeldName::kUnknown;
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? HeldName::kNamed : HeldName::kUnnamed;
}

}  // namespace

bool HeldFileHasName(TFileHandle h) {
  std::string real;
  return NameOfHeld(h, real) == HeldName::kNamed;
}

bool DeleteHeldFile(TFileHandle h) {
  std::string real = FileHandleName(h);
  if (!real.empty() && !PassFault("delete", real, 0)) return false;
  switch (NameOfHeld(h, real)) {
    case HeldName::kUnknown:
      return false;
    case HeldName::kUnnamed:
      // Gone already, or the name is another file's now: the held file has
      // no name to delete.
      return true;
    case HeldName::kNamed:
      break;
  }
  if (unlink(SysName(real).c_str()) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

bool RenameFileName(const std::string& from, const std::string& to) {
  const std::string realFrom = ResolveFileName(from);
  const std::string realTo = ResolveFileName(to);
  if (!NameWithinConfinement(realFrom) || !NameWithinConfinement(realTo)) return false;
  if (!PassFault("rename", realFrom, 0)) return false;
  if (renameat2(AT_FDCWD, SysName(realFrom).c_str(), AT_FDCWD, SysName(realTo).c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      CaptureSystemError();
      return false;
    }
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (stat(SysName(realTo).c_str(), &st) == 0) {
      SetError(EEXIST);
      return false;
    }
    if (rename(SysName(realFrom).c_str(), SysName(realTo).c_str()) != 0) {
      CaptureSystemError();
      return false;
    }
  }
  return true;
}

bool RenameFileOver(const std::string& from, const std::string& to) {
  const std::string realFrom = ResolveFileName(from);
  const std::string realTo = ResolveFileName(to);
  if (!NameWithinConfinement(realFrom) || !NameWithinConfinement(realTo)) return false;
  if (!PassFault("rename", realFrom, 0)) return false;
  if (rename(SysName(realFrom).c_str(), SysName(realTo).c_str()) != 0) {
    CaptureSystemError();
    return false;
  }
  return true;
}

bool CopyFileName(const std::string& from, const std::string& to, bool failIfExists) {
  const std::string realFrom = ResolveFileName(from);
  const std::string realTo = ResolveFileName(to);
  if (!NameWithinConfinement(realFrom) || !NameWithinConfinement(realTo)) return false;
  int in = open(SysName(realFrom).c_str(), O_RDONLY | O_CLOEXEC | NoFollowFlag());
  if (in < 0) {
    CaptureSystemError();
    return false;
  }
  struct stat st;
  fstat(in, &st);
  int out = open(SysName(realTo).c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | NoFollowFlag() | (failIfExists ? O_EXCL : 0),
                 st.st_mode & 0777);
  if (out < 0) {
    CaptureSystemError();
    close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      std::int64_t allow = n - done;
      int code = 0;
      bool whole = PassFault("write", realTo, n - done, &allow, &code);
      ssize_t w = allow > 0 ? write(out, buf + done, static_cast<size_t>(allow)) : 0;
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 || !whole) {
        if (w >= 0) errno = code;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok && fdatasync(out) != 0) ok = false;
  int code = ok ? 0 : errno;
  close(in);
  close(out);
  if (!ok) {
    SetError(code);
    return false;
  }
  return true;
}

bool FlushDirectoryOf(const std::string& name) {
  const std::string dir = DirOf(name);
  if (!PassFault("dirflush", dir, 0)) return false;
  int fd = open(SysName(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    CaptureSystemError();
    return false;
  }
  bool ok = fsync(fd) == 0;
  if (!ok) CaptureSystemError();
  close(fd);
  return ok;
}

std::vector<std::string> ListDirectory(const std::string& dir, const std::string& mask) {
  std::vector<std::string> names;
  if (!NameWithinConfinement(dir.empty() ? "." : dir, true)) return names;
  DIR* d = opendir(SysName(dir.empty() ? "." : dir).c_str());
  if (!d) {
    CaptureSystemError();
    return names;
  }
  const std::string sysMask = SysName(mask);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (fnmatch(sysMask.c_str(), n.c_str(), FNM_CASEFOLD) == 0) names.push_back(Utf8ToAnsi(n));
  }
  closedir(d);
  return names;
}

namespace {

template <class Bytes>
WholeFileRead ReadWhole(const std::string& name, Bytes& data, std::int64_t maxSize) {
  data.clear();
  const TFileHandle h = OpenFileHandle(name, kAccessRead, kShareDenyNone);
  if (h == kInvalidFileHandle) return WholeFileRead::kOpenFailed;
  WholeFileRead result = WholeFileRead::kRead;
  const std::int64_t size = FileHandleSize(h);
  if (size < 0) {
    result = WholeFileRead::kReadFailed;
  } else if (size > maxSize || static_cast<std::uint64_t>(size) > data.max_size()) {
    SetError(EFBIG);
    result = WholeFileRead::kTooLarge;
  } else {
    data.resize(static_cast<std::size_t>(size));
    // One transfer: the lock test runs once for the whole file. A file cut
    // meanwhile answers what it still holds.
    const std::int64_t got = size == 0 ? 0 : ReadFileHandle(h, data.data(), size);
    if (got < 0)
      result = WholeFileRead::kReadFailed;
    else
      data.resize(static_cast<std::size_t>(got));
  }
  const int code = LastSystemError();
  CloseFileHandle(h);
  if (result != WholeFileRead::kRead) {
    data.clear();
    SetError(code);
  }
  return result;
}

}  // namespace

WholeFileRead ReadWholeFile(const std::string& name, std::string& data, std::int64_t maxSize) {
  return ReadWhole(name, data, maxSize);
}

WholeFileRead ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& data, std::int64_t maxSize) {
  return ReadWhole(name, data, maxSize);
}

bool ReplacingFile::Open(const std::string& target) {
  Discard();
  target_ = ResolveFileName(target);
  handle_ = CreateFileHandleBeside(target_, temporary_);
  return handle_ != kInvalidFileHandle;
}

bool ReplacingFile::Write(const void* data, std::int64_t count) {
  if (!IsOpen()) {
    SetError(EBADF);
    return false;
  }
  // WriteFileHandle writes everything unless the system refuses; a short
  // count carries the refusal's error.
  return count == 0 || WriteFileHandle(handle_, data, count) == count;
}

bool ReplacingFile::Commit() {
  if (!IsOpen()) {
    SetError(EBADF);
    return false;
  }
  bool ok = FlushFileHandle(handle_);
  int code = ok ? 0 : LastSystemError();
  if (!CloseFileHandle(handle_) && ok) {
    ok = false;
    code = LastSystemError();
  }
  handle_ = kInvalidFileHandle;
  if (ok && !RenameFileOver(temporary_, target_)) {
    ok = false;
    code = LastSystemError();
  }
  if (!ok) {
    Discard();
    SetError(code);
    return false;
  }
  temporary_.clear();
  return FlushDirectoryOf(target_);
}

void ReplacingFile::Discard() {
  if (IsOpen()) CloseFileHandle(handle_);
  handle_ = kInvalidFileHandle;
  if (!temporary_.empty()) DeleteFileName(temporary_);
  temporary_.clear();
}

bool ReplaceFileContents(const std::string& target, const void* data, std::int64_t count) {
  ReplacingFile file;
  return file.Open(target) && file.Write(data, count) && file.Commit();
}

int GetDriveKindOfPath(const std::string& path) {
  if (path.rfind("//", 0) == 0) return kDriveRemote;
  struct statfs fs;
  if (statfs(SysName(path.empty() ? "." : path).c_str(), &fs) != 0) return kDriveOther;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x6B414653UL:  // AFS
      return kDriveRemote;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return kDriveRAMDisk;
    case ISOFS_SUPER_MAGIC:
    case 0x15013346UL:  // UDF
      return kDriveCDROM;
    default:
      return kDriveFixed;
  }
}

std::int64_t GetBlockSizeOfPath(const std::string& path) {
  struct statvfs fs;
  if (statvfs(SysName(path.empty() ? "." : path).c_str(), &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bsize);
}

std::int64_t GetFreeBytesOfPath(const std::string& path) {
  struct statvfs fs;
  if (statvfs(SysName(path.empty() ? "." : path).c_str(), &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

void SetOpenHoldHook(OpenHoldHook hook) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_openHoldHook = std::move(hook);
}

void SetFileFaultHook(FileFaultHook hook) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_faultHook = std::move(hook);
}

void* LoadSharedLibrary(const std::string& name) {
  void* h = dlopen(SysName(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) SetError(ENOENT);
  return h;
}

void* GetSharedLibraryProc(void* module, const std::string& procName) {
  if (!module) return nullptr;
  return dlsym(module, procName.c_str());
}

bool FreeSharedLibrary(void* module) { return module && dlclose(module) == 0; }

}  // namespace qx::platform
