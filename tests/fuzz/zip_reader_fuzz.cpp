// libFuzzer target over the ZIP reader: any byte string, as an archive file,
// either gives a directory or answers false; every entry then extracts or
// answers false, within the archive's caps. Nothing but the library's error
// may escape.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "documents/zip.h"
#include "platform/files.h"
#include "platform/object.h"

namespace {

// Files are replaced durably, so each input costs a flush: on a memory
// file system when there is one, that costs next to nothing.
const std::string& ScratchFile() {
  static const std::string name = [] {
    const std::filesystem::path dir =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    return (dir / ("qx-zip-fuzz-" + std::to_string(::getpid()) + ".zip")).string();
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  if (!qx::platform::ReplaceFileContents(ScratchFile(), data, static_cast<std::int64_t>(size))) std::abort();
  qx::TQXZIPArchive zip;
  zip.SetFileName(ScratchFile());
  try {
    if (zip.ReadDirectory()) {
      for (int i = 0; i < zip.Files.Count(); ++i) {
        std::string buffer;
        if (zip.ExtractEntry("Read", zip.Files.Items(i), 1, buffer) &&
            buffer.size() != zip.Files.Items(i)->UncompressedSize + 1u)
          std::abort();
      }
    }
  } catch (const qx::platform::Exception&) {
  }
  zip.Close();
  qx::platform::DeleteFileName(ScratchFile());
  return 0;
}
