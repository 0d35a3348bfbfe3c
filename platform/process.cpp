/*
 * Starts and watches other programs and answers questions about processes, through POSIX calls and
 * /proc. TChildProcess keeps a pid, the read end of a pipe and a buffer of unread text: Start
 * fills them, ReadLine drains the pipe, and Wait reaps the child once and keeps its status for
 * later calls. StartDetached instead forks a short-lived watcher that starts the program and sends
 * back one record. The two stop request functions share one signal set, and the blocking one has
 * to run first.
 */
#include "platform/process.h"

#include "platform/codepage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <thread>

extern char** environ;

namespace qx::platform {

namespace {

// One set serves blocking, waiting and resetting in a started child, so the three always agree.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// An exit code stays as it is and a signal turns negative: exit(3) gives 3, SIGKILL gives -9. A
// status that is neither gives -1000, outside both ranges.
int DecodeStatus(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1000; }

}  // namespace

TChildProcess::~TChildProcess() {
  if (pid_ > 0 && !reaped_) {
    // The kill comes first because the wait has no limit: a child that simply ran on would hold up
    // the destructor.
    Kill();
    Wait(-1);
  }
  if (output_ >= 0) ::close(output_);
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& errorFile) {
  // pid_ keeps its value after the child is reaped, so an object starts one child at most; after a
  // failed start it can be tried again.
  if (pid_ > 0) return false;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the program; the dup2 below gives it descriptor 1
  // without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (!errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  // The child starts with the stop signals in their default state, whatever
  // this process blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults = StopSignals();
  // An ignored signal stays ignored across exec, so SIGPIPE is reset too and a child writing to a
  // closed pipe ends as usual.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  // The parent's write end is closed by now; left open, it would keep ReadLine from ever seeing
  // the end of the output.
  if (rc != 0) {
    ::close(fds[0]);
    // posix_spawn returns its error instead of setting errno. It is stored after the close, which
    // could overwrite it.
    errno = rc;
    return false;
  }
  pid_ = pid;
  output_ = fds[0];
  reaped_ = false;
  pending_.clear();
  return true;
}

std::optional<std::string> TChildProcess::ReadLine(int timeoutMs) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Buffered text is searched first, so one read that brought several lines serves several
    // calls. With "a\r\nb" buffered the answer is "a", and "b" stays until its line end or the end
    // of the output arrives.
    auto eol = pending_.find('\n');
    if (eol != std::string::npos) {
      std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (output_ < 0) return std::nullopt;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      // The limit covers the whole call, not each poll: of 500 ms with 120 spent, the next poll
      // gets 380. A limit of 0 ends here before any poll and so yields only lines already
      // buffered.
      if (spent.count() >= timeoutMs) return std::nullopt;
      wait = static_cast<int>(timeoutMs - spent.count());
    }
    pollfd p{output_, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::read(output_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(output_);
      output_ = -1;
      // Text without a line end is handed over once as the last line; the swap empties the buffer,
      // so the next call answers nothing.
      if (pending_.empty()) return std::nullopt;
      std::string line;
      line.swap(pending_);
      return line;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void TChildProcess::RequestStop() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGTERM);
}

void TChildProcess::Kill() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

std::optional<int> TChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  // Once reaped, the pid may be given to another process, so the kept status is answered without
  // asking again. Kill and RequestStop test reaped_ for the same reason.
  if (reaped_) return status_;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int st = 0;
    // Without a limit waitpid blocks; with one it only looks, about every 10 ms, and even a limit
    // of 0 looks once.
    pid_t r = ::waitpid(pid_, &st, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = DecodeStatus(st);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (timeoutMs >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (spent.count() >= timeoutMs) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

std::optional<int> StartDetached(const std::string& program, const std::vector<std::string>& args, int watchMs) {
  // Everything the children use is made before the fork: after it they
  // make only calls that are safe in the child of a threaded process.
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  const struct timespec step {0, 10'000'000};
  // Rounded up to whole steps of 10 ms: 25 gives 3. Zero or less gives no sleep, but the loop
  // still looks once.
  const int steps = watchMs <= 0 ? 0 : (watchMs + 9) / 10;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return kNotStarted;
  // The child starts the program and watches it; the program, reparented
  // when the child ends, runs on as long as it likes.
  const pid_t watcher = ::fork();
  // The watcher opens the new session and the program inherits it without being its leader.
  if (watcher == 0) {
    ::setsid();
    const pid_t started = ::fork();
    if (started == 0) {
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // Descriptor 2 is left alone, so the program's error messages go where this process's do.
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
      }
      ::execvp(argv[0], argv.data());
      ::_exit(kNotStarted);
    }
    // A second fork that fails leaves this as it is, the same report as for a program that cannot
    // be executed.
    int outcome[2] = {1, kNotStarted};  // {ended, code}
    if (started > 0) {
      outcome[0] = 0;
      for (int i = 0;; ++i) {
        int st = 0;
        if (::waitpid(started, &st, WNOHANG) == started) {
          outcome[0] = 1;
          outcome[1] = DecodeStatus(st);
          break;
        }
        if (i >= steps) break;
        ::nanosleep(&step, nullptr);
      }
    }
    [[maybe_unused]] const ssize_t n = ::write(report[1], outcome, sizeof outcome);
    ::_exit(0);
  }
  ::close(report[1]);
  if (watcher < 0) {
    ::close(report[0]);
    return kNotStarted;
  }
  int outcome[2] = {1, kNotStarted};
  ssize_t n = 0;
  // With this process's write end closed, a watcher that dies without reporting gives 0 bytes here
  // instead of an endless wait.
  do {
    n = ::read(report[0], outcome, sizeof outcome);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int st = 0;
  // The watcher exits right after its report; reaping it here leaves no zombie.
  while (::waitpid(watcher, &st, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof outcome)) return kNotStarted;
  if (outcome[0] == 0) return std::nullopt;
  return outcome[1];
}

void BlockStopRequests() {
  sigset_t set = StopSignals();
  // Threads inherit this mask from their creator. One thread without it could receive the signal,
  // and the default action would end the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopRequest() {
  sigset_t set = StopSignals();
  int sig = 0;
  // A request that arrived while blocked stays pending, so one sent before this call is still
  // answered.
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

namespace {

// The target of a /proc link, or empty.
std::string ReadLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = readlink(path.c_str(), target.data(), target.size());
  // readlink cuts a long target silently, so a result that fills the buffer counts as unknown
  // rather than as a path.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace

std::string ExecutablePath() {
  std::string path = ReadLink("/proc/self/exe");
  return path.empty() ? path : Utf8ToAnsi(path);
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return Utf8ToAnsi(value);
}

unsigned CurrentUserId() { return static_cast<unsigned>(getuid()); }

std::vector<TProcessEntry> ProcessSnapshot() {
  std::vector<TProcessEntry> entries;
  DIR* d = opendir("/proc");
  if (!d) return entries;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Process folders have names of digits only. The test skips entries such as "self" and
    // "meminfo", which std::stoi below would reject with an exception.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "/proc/" + name;
    struct stat st {};
    // The folder of a process belongs to its real user.
    if (stat(dir.c_str(), &st) != 0) continue;
    TProcessEntry entry;
    entry.Pid = std::stoi(name);
    entry.UserId = static_cast<unsigned>(st.st_uid);
    std::string exe = ReadLink(dir + "/exe");
    // A program replaced on disk while it runs shows as "name (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    // "/usr/bin/app (deleted)" loses its ending here and its folder below, leaving "app". The size
    // test comes first because the subtraction would wrap for a shorter name.
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
      exe.resize(exe.size() - kDeleted.size());
    if (const auto slash = exe.rfind('/'); slash != std::string::npos) exe.erase(0, slash + 1);
    entry.ExeFile = Utf8ToAnsi(exe);
    entries.push_back(std::move(entry));
  }
  closedir(d);
  return entries;
}

}  // namespace qx::platform
