// Helpers shared by the compound-file and XLS tests: scratch files and the
// independent python3 readers in this folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qx::xlstest {

// A scratch folder per test program run, removed at exit by the OS tmp
// cleanup; each test uses its own file names.
inline std::string ScratchPath(const std::string& name) {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("qx-xls-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir + "/" + name;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ScriptResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs a python3 script of tests/documents with arguments (quoted with
// single quotes; the arguments are scratch paths and plain words).
inline ScriptResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = std::string(QX_PYTHON3) + " '" + QX_TEST_SOURCE_DIR + "/documents/" + script + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  ScriptResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace qx::xlstest
