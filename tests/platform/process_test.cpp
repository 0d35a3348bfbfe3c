// A program started detached and watched for an early end: the opener of
// links reports a failure only through what this answers.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace qx::platform {
namespace {

TEST(StartDetached, AnswersTheExitCodeOfAnEarlyEndAndNothingForAProgramStillRunning) {
  struct Case {
    const char* Name;
    std::string Program;
    std::vector<std::string> Args;
    std::optional<int> Expected;
  };
  const Case cases[] = {
      {"success", "true", {}, 0},
      {"failure", "false", {}, 1},
      {"the code it ends with", "sh", {"-c", "exit 3"}, 3},
      // Each argument reaches the program whole: no shell splits it.
      {"one argument with blanks and quotes", "sh", {"-c", "test \"$1\" = 'a b\"c'", "sh", "a b\"c"}, 0},
      {"a program that is not there", "no-such-program-of-qx", {}, kNotStarted},
      {"a path that is not there", "/no/such/dir/program", {}, kNotStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(StartDetached(c.Program, c.Args, 5000), c.Expected);
  }
  // Still running when the watch ends: taken as started, and left to run
  // (it says who it is, and is ended here).
  test::ScratchDir dir;
  const std::string pidFile = dir / "pid";
  EXPECT_EQ(StartDetached("sh", {"-c", "echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 600", "sh", pidFile}, 50),
            std::nullopt);
  int pid = 0;
  while (pid == 0) {
    std::ifstream in(pidFile);
    if (!(in >> pid)) {
      pid = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(::kill(pid, 0), 0) << "it was left running";
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace qx::platform
