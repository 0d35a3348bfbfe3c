// Shared fixture pieces of the file-layer tests: a scratch directory, fast
// retry settings and a clean error state.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/object.h"
#include "foundation/retry.h"
#include "foundation/transaction_file.h"
#include "platform/application.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "file_bytes.h"

namespace qx::test {

// The transaction file's block size.
inline constexpr std::int64_t kBS = 2048;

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
