// The client's start-up and shutdown: the main routine of qxorders.
//
// In order: the client's key-stripping characters replace the library's
// and the editor control rules registry is filled; a second running copy of the same executable (by file name, this user's
// processes only) is refused with a warning and touches no file; the
// program folder, the deployment settings and the settings file are
// chosen; the settings store gets its defaults and then the file's values;
// the splash shows while the data module and the main window are made;
// the message loop runs until the main window closes.
//
// Shutdown keeps one order whatever ends the run (the main window closed,
// a stop request such as SIGTERM, a failure while starting or one that
// escaped the loop): first the application's windows and data module are
// destroyed, the last made first, so each writes its layout file and
// stores its placement in the settings store and the local tables close;
// only then the exit handler completes section Application, writes the
// settings file and frees the store. Writing the file any earlier would
// lose the placements the windows store as they go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

class TParamsList;

namespace texts {
inline constexpr const char* kApplicationTitle = "Заказы";
inline constexpr const char* kAlreadyRunning = "Программа уже запущена...";
inline constexpr const char* kSplashTitle = "Заказ";
inline constexpr const char* kSplashLoading = "Загрузка ...";
inline constexpr const char* kNoDeployment =
    "Не найден файл параметров установки программы (deployment.ini) в папке программы: ";
inline constexpr const char* kNoProgramFolder =
    "Не удалось выбрать папку программы: нет папки, в которой можно создавать файлы";
}  // namespace texts

// The settings file. With an argument: that argument; otherwise the
// executable's file name with its last three characters overwritten by
// "ini" (Order.exe gives Order.ini, Setup.x gives Setuini). A Linux
// executable has no extension to overwrite, so a name without a dot gets
// ".ini" added instead (qxorders gives qxorders.ini) rather than losing the
// end of its name. A name without a folder separator is put in folder
// (the program folder, with its trailing separator); a name with one is
// used as it stands, relative or absolute.
std::string SettingsFileName(const std::vector<std::string>& args, std::string_view exeFileName,
                             std::string_view folder);

// The defaults the main routine gives the store before the file is loaded:
// section Application's class defaults with Indent 1 and ButtonSize 27,
// and section Settings' keys where absent (site: the deployment's).
void SetStartupDefaults(TParamsList& params, const std::string& title, const std::string& site);

// The splash window shown while the data module and the main window are
// made; the data module's database steps its progress bar as it creates
// the local tables.
class TFSplash : public platform::TForm {
 public:
  explicit TFSplash(platform::TComponent* owner);

  platform::TPanel* Panel = nullptr;
  platform::TImage* Image = nullptr;
  platform::TLabel* TitleLabel = nullptr;
  platform::TShape* KestraShape = nullptr;
  platform::TLabel* StateLabel = nullptr;
  platform::TLabel* TableLabel = nullptr;
  platform::TProgressBar* ProgressBar = nullptr;

  // The stored character set (section Application CharSet) and the
  // application's title.
  void FormCreate(platform::TObject* sender);
};

// The splash window while it is shown, else none.
TFSplash* Splash();
// Makes the splash when there is none, shows it and paints it at once.
void ShowSplash(platform::TComponent* owner);
// Hides and frees the splash when there is one.
void HideSplash();

// Completes section Application, writes the settings file and frees the
// store. Runs after the application's windows are gone.
void ClientExitHandler();

// The main routine: args without the program's own name. Answers the exit
// code.
int RunClient(std::vector<std::string> args);

}  // namespace qx::client
