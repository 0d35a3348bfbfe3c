#include "documents/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/files.h"
#include "platform/system_error.h"

namespace qx {

namespace {
std::atomic<unsigned> tempCounter{0};
}  // namespace

int OpenTemporaryBeside(const std::string& target, std::string& tempName) {
  tempName.clear();
  // The suffix is ASCII, so it reads the same in the ANSI and system names.
  const std::string base = platform::SystemFileName(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + ".~" + std::to_string(::getpid()) + "_" + std::to_string(tempCounter++);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      tempName = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  platform::CaptureSystemError();
  return -1;
}

bool WriteAllTo(int fd, const void* data, std::size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = ::write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      platform::CaptureSystemError();
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplaceWithTemporary(int fd, const std::string& tempName, const std::string& target) {
  // The data must be on disk before the target's name points at it;
  // otherwise a crash could leave a torn document under that name.
  bool ok = ::fsync(fd) == 0;
  if (!ok) platform::CaptureSystemError();
  if (::close(fd) != 0 && ok) {
    platform::CaptureSystemError();
    ok = false;
  }
  if (ok && ::rename(tempName.c_str(), platform::SystemFileName(target).c_str()) != 0) {
    platform::CaptureSystemError();
    ok = false;
  }
  if (!ok) ::unlink(tempName.c_str());
  return ok;
}

}  // namespace qx
