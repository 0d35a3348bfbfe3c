/*
 * Settles which folder holds the client's own files and keeps the answer for the whole process.
 * TakeFolderOption strips the option from the arguments, ChooseProgramFolder weighs it against the
 * other candidates, and SetProgramFolder stores the outcome in the one shared string that
 * ProgramFolder hands out by reference. Until that store is made, ProgramFolder answers an empty
 * string.
 */
#include "client/program_folder.h"

#include "platform/file_permissions.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qx::client {
namespace {

std::string g_programFolder;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string FolderOf(const std::string& path) {
  // "/opt/qx/client" gives "/opt/qx/"; a path without a slash gives an empty text, which
  // FolderIsWritable refuses.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The user's data folder for the client, or empty.
std::string UserDataFolder() {
  if (auto xdg = platform::EnvironmentVariable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return WithSlash(*xdg) + "qxorders/";
  if (auto home = platform::EnvironmentVariable("HOME"); home && !home->empty() && home->front() == '/')
    return WithSlash(*home) + ".local/share/qxorders/";
  return {};
}

}  // namespace

std::optional<std::string> TakeFolderOption(std::vector<std::string>& args) {
  std::optional<std::string> folder;
  const std::string option = kFolderOption;
  for (auto it = args.begin(); it != args.end();) {
    if (it->rfind(option, 0) == 0) {
      folder = it->substr(option.size());
      // erase answers the element after the removed one, so the iterator advances by itself only
      // when nothing was removed.
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  return folder;
}

bool FolderIsWritable(const std::string& folder) {
  if (folder.empty() || !platform::DirectoryExistsName(folder)) return false;
  std::string made;
  const platform::TFileHandle h = platform::CreateFileHandleBeside(WithSlash(folder) + ".qxprobe", made);
  if (h == platform::kInvalidFileHandle) return false;
  platform::CloseFileHandle(h);
  // The probe is deleted under the name handed back in made, and only after its handle is closed.
  platform::DeleteFileName(made);
  return true;
}

std::string ChooseProgramFolder(const std::optional<std::string>& optionFolder, std::string exePath) {
  auto usable = [](const std::string& folder) {
    return !folder.empty() && platform::ForceDirectoriesName(folder) ? WithSlash(folder) : std::string();
  };
  // A folder named by option or environment is final: if it cannot be made the answer is empty,
  // and no later candidate is tried.
  if (optionFolder && !optionFolder->empty()) return usable(*optionFolder);
  if (auto setting = platform::EnvironmentVariable(kFolderEnvironment); setting && !setting->empty())
    return usable(*setting);
  if (exePath.empty()) exePath = platform::ExecutablePath();
  if (const std::string beside = FolderOf(exePath); FolderIsWritable(beside)) return beside;
  return usable(UserDataFolder());
}

const std::string& ProgramFolder() { return g_programFolder; }
void SetProgramFolder(std::string folder) { g_programFolder = WithSlash(std::move(folder)); }

}  // namespace qx::client
