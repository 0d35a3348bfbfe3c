// What the fuzz targets that read files share: a scratch folder made once
// per process, removed when the process ends, with files put into it whole,
// and the step that lets the library's errors end an operation.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/object.h"
#include "platform/os_error.h"

namespace qx::fuzz {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix)
      : path_((std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))).string()) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

  // Writes the bytes as the named file; with no bytes and !always the file
  // is left out (removed when an earlier input made it).
  void Put(const std::string& name, const std::uint8_t* data, std::size_t size, bool always) const {
    const std::string file = path_ + "/" + name;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (size == 0 && !always) return;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

 private:
  std::string path_;
};

// Runs one step; the library's errors end it (false), anything else
// escapes and fails the target.
template <class F>
bool Step(F&& f) {
  ClearFirstError();
  try {
    f();
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}

}  // namespace qx::fuzz
