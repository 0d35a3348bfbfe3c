// Free Pascal's converter from the binary component stream to its text
// form: the independent reader the stream tests compare our writer with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "test_paths.h"

namespace qx::platform {

// Runs the converter on the bytes and returns its text (and its exit
// status).
inline std::string FreePascalText(const std::vector<std::uint8_t>& bytes, int* status = nullptr) {
  test::ScratchDir dir;
  std::string file = dir / "stream.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string cmd = std::string(QX_TPF0_TO_TEXT) + " " + file + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return text;
}

}  // namespace qx::platform
