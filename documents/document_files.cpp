/*
 * Wraps the platform file layer for whole-document reads and writes, turning failed reads and
 * opens into raised errors that carry the file name, while a failed write or commit is only
 * returned as false.
 */
#include "documents/document_files.h"

#include <cerrno>

#include "platform/system_error.h"

namespace qx {

std::string ReadDocumentFile(const std::string& name, const char* method, const TObject* sender,
                             std::int64_t maxSize) {
  std::string data;
  switch (platform::ReadWholeFile(name, data, maxSize)) {
    case platform::WholeFileRead::kRead:
      return data;
    // The cases have no break, so they rely on RaiseQXError not returning.
    case platform::WholeFileRead::kOpenFailed:
      RaiseQXError(method, sender, name, "",
                   platform::LastSystemError() == ENOENT ? "File does not exist" : "Unable to open a file");
    case platform::WholeFileRead::kTooLarge:
      RaiseQXError(method, sender, name, "", "File is too large");
    default:
      RaiseQXError(method, sender, name, "", "Unable to read a file");
  }
}

void OpenDocumentFile(platform::ReplacingFile& file, const std::string& name, const char* method,
                      const TObject* sender) {
  if (file.Open(name)) return;
  // ENOENT points to the directory here, because a missing target is normal for a file about to be
  // created.
  RaiseQXError(method, sender, name, "",
               platform::LastSystemError() == ENOENT ? "Directory does not exist" : "Unable to create a file");
}

bool WriteDocumentFile(const std::string& name, std::string_view data, const char* method, const TObject* sender) {
  platform::ReplacingFile file;
  OpenDocumentFile(file, name, method, sender);
  // The && keeps Commit from running after a failed Write, so incomplete data never replaces the
  // target.
  return file.Write(data.data(), static_cast<std::int64_t>(data.size())) && file.Commit();
}

}  // namespace qx
