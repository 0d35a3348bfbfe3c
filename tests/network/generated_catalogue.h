// Orders catalogues shared by the test processes of one build folder. ctest
// runs every test case in a process of its own: generating a catalogue of
// 100 000 parts takes the sanitizer build of the server many seconds, and
// filling the sample with its first customer takes a good part of a window
// test. The first process that needs a catalogue makes it in the build
// folder, and every other (and every later run with the same server
// program) copies that one.
//
// A catalogue is named by what it holds and by the server program's
// identity (inode, size and modification time): a rebuilt server makes new
// files and its catalogues are made afresh, the stale ones removed. A file
// lock per name serialises the work: making and removing under the
// exclusive lock, copying under the shared one, so that no copy ever sees a
// catalogue being made or removed. A catalogue goes into place by one rename
// once whole, so a process killed while making one leaves only its leftover
// folder, which the next maker removes.
#pragma once

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "child_process.h"
#include "data_server_process.h"
#include "network/password_hash.h"
#include "test_paths.h"

namespace qx::test {

namespace generated_catalogue_detail {

// An open lock file, unlocked and closed with the object.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Open() const { return fd_ >= 0; }
  // operation: LOCK_EX or LOCK_SH; waits for the other holders.
  bool Lock(int operation) {
    while (::flock(fd_, operation) != 0)
      if (errno != EINTR) return false;
    return true;
  }

 private:
  int fd_;
};

inline std::string ServerIdentity() {
  struct stat st {};
  if (::stat(QX_DATA_SERVER, &st) != 0) return {};
  return std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace generated_catalogue_detail

// The catalogue the store keeps under `name` for this server program, made
// by the first caller: make(work) leaves it in work/catalogue, and may put
// what goes with it (a customer's password) beside it in work. Copies the
// catalogue into the folder `to` (made when missing) and gives the folder
// the store keeps it in, or "" after adding the failure to the test.
inline std::string CopyStoredCatalogue(const std::string& name, const std::function<bool(const std::string&)>& make,
                                       const std::string& to) {
  namespace fs = std::filesystem;
  using generated_catalogue_detail::FileLock;
  const std::string identity = generated_catalogue_detail::ServerIdentity();
  if (identity.empty()) {
    ADD_FAILURE() << "cannot read the server program " << QX_DATA_SERVER << ": " << std::strerror(errno);
    return {};
  }
  const fs::path store = QX_TEST_CATALOGUES;
  const std::string prefix = name + "-";
  const fs::path ready = store / (prefix + identity);
  std::error_code ec;
  fs::create_directories(store, ec);
  FileLock lock((store / (prefix + "lock")).string());
  if (!lock.Open() || !lock.Lock(LOCK_EX)) {
    ADD_FAILURE() << "cannot lock " << (store / (prefix + "lock")) << ": " << std::strerror(errno);
    return {};
  }
  if (!fs::exists(ready)) {
    // Catalogues of earlier server programs, and what a maker killed
    // midway left.
    for (const auto& entry : fs::directory_iterator(store, ec)) {
      const std::string entryName = entry.path().filename().string();
      if (entryName.rfind(prefix, 0) == 0 && entry.is_directory()) fs::remove_all(entry.path(), ec);
    }
    const fs::path work = store / (prefix + identity + ".making");
    fs::create_directories(work, ec);
    if (ec) {
      ADD_FAILURE() << "cannot make " << work << ": " << ec.message();
      return {};
    }
    if (!make(work.string())) return {};
    fs::rename(work, ready, ec);
    if (ec) {
      ADD_FAILURE() << "cannot move the catalogue made in " << work << " to " << ready << ": " << ec.message();
      return {};
    }
  }
  // Copying needs only that nobody replaces the catalogue meanwhile.
  if (!lock.Lock(LOCK_SH)) {
    ADD_FAILURE() << "cannot lock the stored catalogues: " << std::strerror(errno);
    return {};
  }
  fs::create_directories(to, ec);
  fs::copy(ready / "catalogue", to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    ADD_FAILURE() << "cannot copy the stored catalogue " << name << " to " << to << ": " << ec.message();
    return {};
  }
  return ready.string();
}

// The settings file of a server command over work/catalogue.
inline std::string CatalogueSettings(const std::string& work) {
  const std::string conf = work + "/setup.conf";
  std::ofstream(conf) << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup "
                      << HashPassword("unused") << "\ndata_folder = " << work << "/catalogue\n";
  return conf;
}

// Copies the catalogue of `parts` generated parts (no customers) into the
// folder `to`. A failure is added to the test, and false returned.
inline bool CopyGeneratedCatalogue(int parts, const std::string& to) {
  const auto make = [parts](const std::string& work) {
    const auto made = RunCommand(std::string(QX_DATA_SERVER) + " " + ShellQuote(CatalogueSettings(work)) +
                                     " --generate-catalogue " + std::to_string(parts),
                                 900000);
    if (made.Status != 0) ADD_FAILURE() << "generating the catalogue of " << parts << " parts failed: " << made.Output;
    return made.Status == 0;
  };
  return !CopyStoredCatalogue("parts" + std::to_string(parts), make, to).empty();
}

// Copies the server's own sample catalogue with the customer alpha added
// (as the first --add-customer alpha over an empty folder leaves it) into
// the folder `to`, and gives alpha's password; "" after adding the failure
// to the test.
inline std::string CopySampleCatalogueWithAlpha(const std::string& to) {
  const auto make = [](const std::string& work) {
    const std::string password = RandomHex(4);
    const auto added = RunCommand("echo " + password + " | " + QX_DATA_SERVER + " " +
                                  ShellQuote(CatalogueSettings(work)) + " --add-customer alpha");
    if (added.Status != 0) {
      ADD_FAILURE() << "adding alpha to the sample failed: " << added.Output;
      return false;
    }
    std::ofstream(work + "/alpha.password") << password;
    return true;
  };
  const std::string ready = CopyStoredCatalogue("sample-alpha", make, to);
  if (ready.empty()) return {};
  std::string password;
  std::ifstream(ready + "/alpha.password") >> password;
  if (password.empty()) ADD_FAILURE() << "the stored sample has no password of alpha in " << ready;
  return password;
}

}  // namespace qx::test
