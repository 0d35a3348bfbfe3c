// Helpers shared by the compound-file and XLS tests: scratch files, the
// independent python3 readers in this folder (run through the document
// tests' command runner) and the text of a raised library error.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "doc_check_util.h"
#include "foundation/object.h"

namespace qx::xlstest {

// A scratch folder per test program run, removed when the program ends;
// each test uses its own file names.
inline std::string ScratchPath(const std::string& name) {
  static const test::ScratchDir dir;
  return dir / name;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  testing::WriteWholeFile(path, bytes);
}

using ScriptResult = testing::CommandResult;

// Runs a python3 script of tests/documents with arguments, each quoted.
inline ScriptResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::string quoted;
  for (const auto& a : args) quoted += " " + testing::Quote(a);
  return testing::RunPythonCheck(script, quoted);
}

// The message of the library error that f raises, empty when it raises none.
inline std::string ErrorOf(const std::function<void()>& f) {
  // An error left pending by an earlier test would lend its text to ours.
  ClearFirstError();
  try {
    f();
  } catch (const std::exception& e) {
    // Errors after the first repeat its text until it has been dealt with.
    ClearFirstError();
    return e.what();
  }
  return "";
}

}  // namespace qx::xlstest
