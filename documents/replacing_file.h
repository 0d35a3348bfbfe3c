// Writing a document so that its target is replaced only by a complete
// file: the bytes go to a fresh temporary file beside the target (same
// folder, so the final rename is one step on one file system), which is
// flushed and renamed over the target at the end, or removed on failure.
#pragma once

#include <string>

namespace qx {

// Targets are ANSI file names, as callers hold them; they reach the system
// through platform::SystemFileName, like every other file the library opens.
// tempName is the temporary file's system name (ready for ::unlink), since
// the file never outlives the writer and no caller shows it.

// Creates a temporary file beside target that did not exist before (no two
// writers share one) and opens it for writing. Answers the descriptor and
// sets tempName; -1 with the system error captured and tempName empty when
// none could be made.
int OpenTemporaryBeside(const std::string& target, std::string& tempName);

// Writes all count bytes; false with the system error captured on failure.
bool WriteAllTo(int fd, const void* data, std::size_t count);

// Flushes and closes fd (always closed), then renames tempName over target.
// On failure the system error is captured and the temporary file removed.
bool ReplaceWithTemporary(int fd, const std::string& tempName, const std::string& target);

}  // namespace qx
