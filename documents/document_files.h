// The files of the document writers and readers, through the file layer of
// platform/: a document is read whole, and written whole through a
// temporary file beside its target that replaces the target only once every
// byte is on disk (platform::ReplacingFile), so a failed or killed save never
// leaves a torn file under the name. The fault hook sees every write.
//
// Names are the caller's ANSI names; errors carry them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/object.h"
#include "platform/files.h"

namespace qx {

// The bytes of an existing file. Raises for sender under method: "File does
// not exist", "Unable to open a file", "File is too large" (beyond maxSize),
// "Unable to read a file".
std::string ReadDocumentFile(const std::string& name, const char* method, const TObject* sender,
                             std::int64_t maxSize = platform::kNoFileSizeLimit);

// Opens the replacing writer of a document; raises "Directory does not exist"
// or "Unable to create a file" for sender under method when it cannot.
void OpenDocumentFile(platform::ReplacingFile& file, const std::string& name, const char* method,
                      const TObject* sender);

// Writes data as the whole of name. Raises as OpenDocumentFile when the file
// cannot be created; answers false (leaving any earlier file of that name as
// it was) when a write or the final replacement fails.
bool WriteDocumentFile(const std::string& name, std::string_view data, const char* method, const TObject* sender);

}  // namespace qx
