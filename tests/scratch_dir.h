// The tests' one scratch-folder helper: a fresh folder for one test (or
// fixture), removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qx::test {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& base = std::filesystem::temp_directory_path().string()) {
    std::string tmpl = base + "/qxtest-XXXXXX";
    if (char* p = mkdtemp(tmpl.data())) path_ = p;
    // Without a folder every name would land in the file system's root.
    if (path_.empty()) throw std::runtime_error("cannot make a scratch folder in " + base);
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qx::test
