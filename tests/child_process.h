// A forked second process for tests of locks, share modes and crashes. The
// child runs a body and ends with _exit(its result), never returning into the
// test framework; two pipes let parent and child step each other.
//
// The child opens its own files: descriptors inherited over fork share their
// open file description, and with it the parent's locks.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace qx::test {

class ChildProcess {
 public:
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

  // Exit code, or minus the signal that ended the child.
  int Join() {
    if (joined_) return status_;
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    joined_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1000;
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

}  // namespace qx::test
