// Helpers of the document tests: the scratch folder of a test and the
// running of independent readers (python3 scripts, unzip, xmllint).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace qx::testing {

// The tests' one scratch-folder helper: a fresh folder, removed afterwards.
using ScratchDir = qx::test::ScratchDir;

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

inline CommandResult RunCommand(const std::string& command) {
  const test::CommandResult r = test::RunCommand(command + " 2>&1");
  return {r.Status, r.Output};
}

// Runs tests/documents/<script> with the system python3 and the arguments.
inline CommandResult RunPythonCheck(const std::string& script, const std::string& args) {
  return RunCommand(std::string(QX_PYTHON3) + " " + QX_TEST_SOURCE_DIR + "/documents/" + script + " " + args);
}

inline std::string Quote(const std::string& s) { return test::ShellQuote(s); }

inline std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::string& name, const std::string& data) {
  std::ofstream out(name, std::ios::binary);
  out << data;
}

}  // namespace qx::testing
