// The tests' one way to start another process: a forked second process for
// tests of locks, share modes and crashes (ChildProcess), and commands run
// through the shell with their output captured (Command, RunCommand), such
// as the python3 readers that check what we write.
//
// A forked child runs a body and ends with _exit(its result), whatever the
// body does (an exception, a failed assertion): it never returns into the
// test framework, so it never runs the rest of the suite a second time.
// Every wait is bounded: a child that does not end in time is killed, and
// the test sees that as a failure, not as a hang.
//
// The child opens its own files: descriptors inherited over fork share their
// open file description, and with it the parent's locks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qx::test {

// How long a child may take before the parent gives up on it, unless a
// test says otherwise.
inline constexpr int kChildTimeoutMs = 240000;

class ChildProcess {
 public:
  // Exit status Join gives for a child killed because it ran out of time.
  static constexpr int kTimedOut = -1001;

  explicit ChildProcess(std::function<int(ChildProcess&)> body) {
    if (pipe(toChild_) != 0 || pipe(toParent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      child_ = true;
      close(toChild_[1]);
      close(toParent_[0]);
      int rc = 99;
      try {
        rc = body(*this);
      } catch (...) {
        rc = 98;
      }
      _exit(rc);
    }
    close(toChild_[0]);
    close(toParent_[1]);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !joined_) {
      kill(pid_, SIGKILL);
      Join();
    }
    if (!child_) {
      close(toChild_[1]);
      close(toParent_[0]);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Parent and child each send one byte to the other and wait for one.
  void Send(char c = '.') {
    ssize_t r = write(child_ ? toParent_[1] : toChild_[1], &c, 1);
    (void)r;
  }
  // The byte received, or 0 when the other side is gone or timeoutMs passed.
  char Receive(int timeoutMs = 30000) {
    int fd = child_ ? toChild_[0] : toParent_[0];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return 0;
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : 0;
  }

  // Exit code, or minus the signal that ended the child; kTimedOut when it
  // did not end within timeoutMs and was killed.
  int Join(int timeoutMs = kChildTimeoutMs) {
    if (joined_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    int st = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &st, timedOut ? 0 : WNOHANG);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) {
        st = 0;
        break;
      }
      if (r == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          kill(pid_, SIGKILL);
          timedOut = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    }
    joined_ = true;
    status_ = timedOut                ? kTimedOut
              : WIFEXITED(st)         ? WEXITSTATUS(st)
              : WIFSIGNALED(st)       ? -WTERMSIG(st)
                                      : -1000;
    return status_;
  }
  void Kill() { kill(pid_, SIGKILL); }

 private:
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool child_ = false;
  bool joined_ = false;
  int status_ = 0;
};

// A shell command running in a child process, its standard output read by
// the test (its errors go to the test's own); killed and waited for when the
// object goes.
class Command {
 public:
  explicit Command(const std::string& command) {
    int out[2];
    if (pipe(out) != 0) return;
    out_ = out[0];
    child_ = std::make_unique<ChildProcess>([&](ChildProcess&) {
      close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      close(out[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    close(out[1]);
  }
  ~Command() {
    if (out_ >= 0) close(out_);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The next line of output without its line end; empty at the end of the
  // output or when timeoutMs pass first.
  std::string ReadLine(int timeoutMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto eol = pending_.find('\n');
      if (eol != std::string::npos) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        return line;
      }
      if (!Fill(deadline)) {
        std::string rest;
        rest.swap(pending_);
        return rest;
      }
    }
  }
  // All the output until the command ends (or timeoutMs pass), then its
  // exit status as ChildProcess::Join gives it.
  int Finish(std::string& output, int timeoutMs = kChildTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Fill(deadline)) {
    }
    output += pending_;
    pending_.clear();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return child_ ? child_->Join(static_cast<int>(left > 0 ? left : 0)) : -1;
  }

 private:
  // Reads what is there; false at the end of the output or the deadline.
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    if (out_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buf[65536];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int out_ = -1;
  std::string pending_;
  std::unique_ptr<ChildProcess> child_;
};

struct CommandResult {
  int Status = -1;     // as ChildProcess::Join gives it
  std::string Output;  // standard output
};

// Runs a shell command to its end (killed after timeoutMs).
inline CommandResult RunCommand(const std::string& command, int timeoutMs = kChildTimeoutMs) {
  CommandResult r;
  Command c(command);
  r.Status = c.Finish(r.Output, timeoutMs);
  return r;
}

// Quotes a text for the shell.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q.push_back(c);
  }
  return q + "'";
}

}  // namespace qx::test
