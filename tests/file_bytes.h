// A test's own look at a file's bytes, past the library's file layer.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace qx::test {

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qx::test
