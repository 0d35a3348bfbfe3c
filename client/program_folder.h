// The program folder: where the client keeps its settings file, its local
// tables, the windows' layout files and its deployment settings.
//
// In order: the command-line option "--folder=DIR"; the environment
// setting QXORDERS_FOLDER; the executable's own folder when this user can
// create files there (a copy unpacked into the user's home); otherwise the
// user's data folder, $XDG_DATA_HOME/qxorders (~/.local/share/qxorders when
// XDG_DATA_HOME is unset or not absolute), made when missing. A system-wide
// installation thus keeps each user's files apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::client {

inline constexpr const char* kFolderOption = "--folder=";
inline constexpr const char* kFolderEnvironment = "QXORDERS_FOLDER";

// Removes "--folder=DIR" from args and answers DIR (the last one given).
std::optional<std::string> TakeFolderOption(std::vector<std::string>& args);

// Whether this process can create a file in folder (it tries, through the
// platform's file calls, and removes what it made).
bool FolderIsWritable(const std::string& folder);

// The folder by the rules above, with a trailing "/". optionFolder is the
// command line's; exePath the running executable (platform::ExecutablePath
// when empty). Empty when no folder can be had (no home, nothing
// creatable).
std::string ChooseProgramFolder(const std::optional<std::string>& optionFolder, std::string exePath = {});

// The folder the running client uses (set once at start-up).
const std::string& ProgramFolder();
void SetProgramFolder(std::string folder);

}  // namespace qx::client
