// Ownership and permissions of files and folders, beside the file layer of
// platform/files.h (implemented with it, in files.cpp): files that hold
// secrets readable by their owner alone, and folders made for one user.
#pragma once

#include <string>

#include "platform/files.h"

namespace qx::platform {

// Lets only the file's owner read and write it (mode 0600), for files that
// hold secrets; call it on a new file before it gets its final name.
bool RestrictFileHandleToOwner(TFileHandle h);
// The permission bits of a file or folder (st_mode & 0777), or -1.
int FilePermissionBits(const std::string& name);
// Creates a folder and the folders above it that are missing (mode 0700
// for the ones made: they hold one user's files); true when it exists
// afterwards. Each creation passes the fault hook (platform/files.h) with
// the op "mkdir", so a test can make a folder impossible to create.
bool ForceDirectoriesName(const std::string& dir);

}  // namespace qx::platform
