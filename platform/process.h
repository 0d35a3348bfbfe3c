// Processes: a started program whose standard output comes back through a
// pipe (the tests start the data server so), and the stop request a service
// process waits for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

class TChildProcess {
 public:
  TChildProcess() = default;
  // A child still running is killed and reaped.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts program (a path) with args (without the program itself): its
  // standard input is empty, its standard output a pipe read by ReadLine,
  // its standard error the file errorFile (appended to) or, when that is
  // empty, this process's own. False when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& errorFile = "");
  // The child's next output line without its line end; nothing at the end
  // of its output or after timeoutMs (negative: no limit).
  std::optional<std::string> ReadLine(int timeoutMs);
  // Asks the child to end (SIGTERM); it may finish its work first.
  void RequestStop();
  void Kill();
  // The child's exit code, or minus the signal that ended it; nothing when
  // it is still running after timeoutMs (negative: no limit).
  std::optional<int> Wait(int timeoutMs);
  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int output_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string pending_;
};

// Starts program (found on PATH when it has no slash) with args, each one
// argument, detached from this process: its own session, standard input
// and output on /dev/null, reaped by the system when it ends. It is
// watched for up to watchMs: its exit code when it ended by then (127 when
// it could not be started at all), nothing when it still runs. For an
// opener that hands its work on and ends, or fails at once; the caller
// waits at most watchMs.
std::optional<int> StartDetached(const std::string& program, const std::vector<std::string>& args, int watchMs);
inline constexpr int kNotStarted = 127;

// Stop requests of a service process (SIGTERM, SIGINT). BlockStopRequests,
// called first in main before any thread starts, keeps them from ending the
// process at once; WaitForStopRequest then waits for one and answers its
// number.
void BlockStopRequests();
int WaitForStopRequest();

// The running program's executable (an ANSI name, symbolic links resolved);
// empty when the system cannot say.
std::string ExecutablePath();
// The value of an environment variable; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);
// The real user the process runs as.
unsigned CurrentUserId();

// One running process as the process list shows it: its id, the real user
// it runs as, and its executable's file name without folder (empty when the
// system does not show it, as for another user's processes).
struct TProcessEntry {
  int Pid = 0;
  unsigned UserId = 0;
  std::string ExeFile;
};
// A snapshot of the running processes (/proc). Processes that end while it
// is taken are left out.
std::vector<TProcessEntry> ProcessSnapshot();

}  // namespace qx::platform
