// Shared fixture pieces of the file-layer tests: a scratch directory, fast
// retry settings and a clean error state.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "foundation/object.h"
#include "foundation/retry.h"
#include "foundation/transaction_file.h"
#include "platform/application.h"
#include "platform/files.h"
#include "child_process.h"
#include "scratch_dir.h"
#include "file_bytes.h"

namespace qx::test {

// The transaction file's block size.
inline constexpr std::int64_t kBS = 2048;

// A journal's state byte as the disk holds it (-1 when it cannot be read),
// read past the file layer so that the fault hook does not count it.
inline int JournalStateOnDisk(const std::string& journalName) {
  std::ifstream in(journalName, std::ios::binary);
  char c = 0;
  if (!in.seekg(journal::kStateOffset) || !in.get(c)) return -1;
  return static_cast<std::uint8_t>(c);
}

// What a child killed before its k-th file operation did.
struct KilledRun {
  int ExitCode = 0;  // 0 when it ran to its end, -SIGKILL when killed
  // The commit decision was on the disk (a directory flush ran after the
  // journal named held it): the commit can no longer be lost.
  bool Decided = false;
};

// Runs open and then work (which commits) in a child process that a fault
// hook kills right before the k-th file operation of work, watching for the
// decision in the journal of that name.
inline KilledRun RunKilledBefore(int k, const std::string& journalName, const std::function<void()>& open,
                                 const std::function<void()>& work) {
  ChildProcess child([&](ChildProcess& self) {
    open();
    int ops = 0;
    bool decided = false;
    platform::SetFileFaultHook([&](const char* op, const std::string&, std::int64_t) {
      if (++ops == k) raise(SIGKILL);
      if (!decided && std::string(op) == "dirflush" && JournalStateOnDisk(journalName) == journal::kStateCommit) {
        decided = true;
        self.Send('D');
      }
      return platform::FileFault{};
    });
    work();
    platform::SetFileFaultHook(nullptr);
    return 0;
  });
  KilledRun run;
  run.ExitCode = child.Join();
  run.Decided = child.Receive(0) == 'D';
  return run;
}

// Message text of an error up to its "!.." end, for comparisons that do not
// depend on the system-error line.
inline std::string ErrorBody(const std::exception& e) {
  std::string t = e.what();
  auto end = t.find("!..");
  return end == std::string::npos ? t : t.substr(0, end);
}

struct FileFixture : ::testing::Test {
  ScratchDir dir;
  platform::ScriptedMessageBoxes boxes;
  std::uint16_t tries = NetworkAccessTries, delay = NetworkAccessDelay;
  std::uint16_t txTries = TransactionCheckTries, txDelay = TransactionCheckDelay;

  void SetUp() override {
    ClearFirstError();
    NetworkAccessTries = 2;
    NetworkAccessDelay = 1;
    TransactionCheckTries = 2;
    TransactionCheckDelay = 1;
    platform::Application::Instance().SetMessageBoxHandler(&boxes);
  }
  void TearDown() override {
    NetworkAccessTries = tries;
    NetworkAccessDelay = delay;
    TransactionCheckTries = txTries;
    TransactionCheckDelay = txDelay;
    platform::Application::Instance().SetMessageBoxHandler(nullptr);
    platform::SetFileFaultHook(nullptr);
    ClearFirstError();
  }
  std::string Path(const std::string& name) const { return dir / name; }
};

// Expects the statement to raise a library error whose text contains text.
#define EXPECT_QX_ERROR(statement, text)                                                  \
  do {                                                                                    \
    ::qx::ClearFirstError();                                                              \
    try {                                                                                 \
      statement;                                                                          \
      ADD_FAILURE() << "no error raised, expected " << (text);                            \
    } catch (const ::qx::TQXException& e) {                                               \
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();         \
    }                                                                                     \
    ::qx::ClearFirstError();                                                              \
  } while (0)

}  // namespace qx::test
