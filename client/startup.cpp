#include "client/startup.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/deployment_settings.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/program_folder.h"
#include "components/library_classes.h"
#include "controls/editor_control_rules.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/colors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui/services.h"
#include "platform/ui/stop_requests.h"

namespace qx::client {

using namespace platform;

namespace {

constexpr const char* kUsage =
    "usage: qxorders [--folder=DIR] [SETTINGS-FILE]\n"
    "       qxorders [--folder=DIR] --set-login=USER [--set-server=HOST:PORT] < file-with-the-password\n"
    "       qxorders --help\n"
    "The orders client. DIR is the program folder (its settings, local tables,\n"
    "layouts and deployment.ini); SETTINGS-FILE a settings file other than\n"
    "qxorders.ini there. --set-login stores the customer's user name and the\n"
    "password read from standard input (and with --set-server the data\n"
    "server) in the connection settings, then ends.\n";

// The settings store of the running client, owned here from its creation
// by the main routine to its release by the exit handler.
std::unique_ptr<TParamsList> g_ownedParams;
TFSplash* g_splash = nullptr;

std::string FileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The host of "host:port" (the whole text without a port).
std::string HostOf(const std::string& endpoint) {
  const auto colon = endpoint.rfind(':');
  return colon == std::string::npos ? endpoint : endpoint.substr(0, colon);
}

// The splash's picture: a parts box in the program's colours, drawn rather
// than stored so that the program carries no image file.
void DrawSplashPicture(TBitmap& picture) {
  picture.SetSize(73, 108);
  TCanvas& c = *picture.Canvas();
  c.Brush()->SetColor(clWhite);
  c.FillRect(Rect(0, 0, 73, 108));
  c.Brush()->SetColor(MakeRGB(0x1F, 0x4E, 0x8C));
  c.FillRect(Rect(6, 30, 67, 100));
  c.Brush()->SetColor(MakeRGB(0xF2, 0xA9, 0x00));
  c.FillRect(Rect(6, 52, 67, 60));
  c.Brush()->SetColor(MakeRGB(0x3A, 0x6E, 0xB4));
  c.FillRect(Rect(14, 8, 59, 30));
  c.Brush()->SetColor(clWhite);
  c.Ellipse(26, 70, 48, 92);
  c.Brush()->SetColor(MakeRGB(0x1F, 0x4E, 0x8C));
  c.Ellipse(33, 77, 41, 85);
}

TLabel* SplashLabel(TFSplash* form, const char* name, int top, int height) {
  auto* label = new TLabel(form);
  label->SetName(name);
  label->SetParent(form->Panel);
  label->SetAutoSize(false);
  label->SetAlignment(taCenter);
  label->SetTransparent(true);
  label->SetBounds(4, top, 164, height);
  return label;
}

// Message boxes of the main routine: captioned with the application's
// title, and also written to standard error so that a start from a
// terminal or a script says why it ended.
void Report(const std::string& ansiText, unsigned flags) {
  std::cerr << "qxorders: " << AnsiToUtf8(ansiText) << std::endl;
  TApplication::Instance().MessageBox(ansiText, TApplication::Instance().Title(), flags);
}

std::string ErrorText(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.back() != '.' && text.back() != '!') text += '.';
  return text;
}

// The application's windows and data module go first, the last made first,
// then the exit handler; whatever ended the run.
void OrderlyShutdown() {
  HideSplash();
  try {
    TApplication::Instance().Shutdown();
  } catch (const std::exception& e) {
    Report(ErrorText(e), MB_OK | MB_ICONERROR);
  }
  ClientExitHandler();
}

// Carries out a stop request: the open questions are closed and the main
// window is asked to close, again every few tenths of a second until it
// does (a request under way holds it until its answer is in).
class TStopper : public TComponent {
 public:
  explicit TStopper(TComponent* owner) : TComponent(owner) {
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetInterval(200);
    timer_->SetOnTimer(TNotifyEvent(this, &TStopper::Step));
  }
  void Start() {
    timer_->SetEnabled(true);
    Step(this);
  }

 private:
  void Step(TObject* /*sender*/) {
    TApplication& app = TApplication::Instance();
    CloseModalWindows();
    if (TCustomForm* main = app.MainForm())
      main->Close();
    else
      app.Terminate();
  }
  TTimer* timer_ = nullptr;
};

struct TOptions {
  std::optional<std::string> Folder;
  std::optional<std::string> SetLogin;
  std::optional<std::string> SetServer;
  std::vector<std::string> Rest;
  bool Help = false;
  bool Bad = false;
};

TOptions ParseOptions(std::vector<std::string> args) {
  TOptions o;
  o.Folder = TakeFolderOption(args);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h")
      o.Help = true;
    else if (arg.rfind("--set-login=", 0) == 0)
      o.SetLogin = arg.substr(12);
    else if (arg.rfind("--set-server=", 0) == 0)
      o.SetServer = arg.substr(13);
    else if (arg.size() > 1 && arg[0] == '-')
      o.Bad = true;  // an unknown option is a mistake, not a settings file's name
    else
      o.Rest.push_back(arg);
  }
  if (o.Rest.size() > 1 || (o.SetServer && !o.SetLogin) || (o.SetLogin && o.SetLogin->empty())) o.Bad = true;
  return o;
}

// --set-login: the customer's name and password (one line of standard
// input, never the command line, where every user of the machine could
// read it) and the data server go into the connection settings record.
int StoreLogin(const TOptions& o, const TDeploymentSettings& deployment, const std::string& folder) {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string host, port;
  if (o.SetServer) {
    const auto colon = o.SetServer->rfind(':');
    host = o.SetServer->substr(0, colon == std::string::npos ? o.SetServer->size() : colon);
    port = colon == std::string::npos ? std::string() : o.SetServer->substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535) {
      std::cerr << "qxorders: --set-server needs HOST:PORT with a port from 1 to 65535\n";
      return 2;
    }
  }
  TFDM dm(nullptr, folder.substr(0, folder.size() - 1), deployment.LocalDatabasePassword,
          deployment.Endpoints.empty() ? std::string() : HostOf(deployment.Endpoints[0]),
          deployment.Endpoints.size() < 2 ? std::string() : HostOf(deployment.Endpoints[1]));
  TQXComTable* t = dm.SettingsTable;
  t->Edit(false);
  dm.Field(t, "USR_NM")->SetAsString(Utf8ToAnsi(*o.SetLogin));
  dm.Field(t, "USR_PSW")->SetAsString(Utf8ToAnsi(password));
  if (o.SetServer) {
    dm.Field(t, "SVR_NM")->SetAsString(host);
    dm.Field(t, "SVR_PRT")->SetAsInteger(std::stoi(port));
  }
  t->Post();
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The settings file and the defaults

std::string SettingsFileName(const std::vector<std::string>& args, std::string_view exeFileName,
                             std::string_view folder) {
  std::string name;
  if (!args.empty()) {
    name = args.front();
  } else if (exeFileName.find('.') == std::string_view::npos) {
    name = std::string(exeFileName) + ".ini";
  } else {
    name = std::string(exeFileName.substr(0, exeFileName.size() < 3 ? 0 : exeFileName.size() - 3)) + "ini";
  }
  if (name.find('/') == std::string::npos) name = std::string(folder) + name;
  return name;
}

void SetStartupDefaults(TParamsList& params, const std::string& title, const std::string& site) {
  params.SetApplicationDefaults(title);
  // The program's own tool bars: narrower indent, larger buttons. Written,
  // not defaulted, so they replace the class defaults; the file still
  // overrides them when it is loaded.
  params.WriteValue("Application", "Indent", TVariant::Byte(1));
  params.WriteValue("Application", "ButtonSize", TVariant::Byte(27));
  params.SetDefault("Settings", "Rate", TVariant::Currency(68100));  // 6.81 hryvnia per euro
  params.SetDefault("Settings", "AddPercent", TVariant::Byte(0));
  params.SetDefault("Settings", "SelColor",
                    TVariant::Integer(static_cast<std::int32_t>(LightenColor(ColorToRGB(clWindow), false))));
  params.SetDefault("Settings", "Site", TVariant::String(site));
  params.SetDefault("Settings", "WrnColor", TVariant::Integer(0x800000));
  params.SetDefault("Settings", "DispDelMin", TVariant::Byte(90));
  params.SetDefault("Settings", "DetCntMax", TVariant::Byte(20));
  params.SetDefault("Settings", "CliPriceEUR", TVariant::Boolean(false));
  params.SetDefault("Settings", "CustomPorts", TVariant::Boolean(false));
}

// ---------------------------------------------------------------------------
// The splash window

TFSplash::TFSplash(TComponent* owner) : TForm(owner) {
  SetName("FSplash");
  SetFormBorderStyle(bsNone);
  SetBorderIcons(0);
  SetPosition(poScreenCenter);
  SetColor(clWhite);
  SetCursor(crHourGlass);
  SetClientSize(172, 249);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  OnCreate = TNotifyEvent(this, &TFSplash::FormCreate);

  Panel = new TPanel(this);
  Panel->SetName("Panel");
  Panel->SetParent(this);
  Panel->SetCaption("");
  Panel->SetAlign(alClient);
  Panel->SetColor(clWhite);
  Panel->SetBevelOuter(bvNone);
  Panel->SetCursor(crHourGlass);

  TitleLabel = SplashLabel(this, "TitleLabel", 8, 28);
  TitleLabel->SetCaption(Utf8ToAnsi(texts::kSplashTitle));
  TitleLabel->Font()->SetName("Times New Roman");
  TitleLabel->Font()->SetSize(16);
  TitleLabel->Font()->SetColor(clNavy);
  TitleLabel->Font()->SetStyle(fsBold | fsItalic);

  Image = new TImage(this);
  Image->SetName("Image");
  Image->SetParent(Panel);
  Image->SetStretch(true);
  Image->SetBounds((172 - 73) / 2, 40, 73, 108);
  TBitmap picture;
  DrawSplashPicture(picture);
  Image->Picture()->Assign(picture);

  KestraShape = new TShape(this);
  KestraShape->SetName("KestraShape");
  KestraShape->SetParent(Panel);
  KestraShape->SetBounds(24, 154, 124, 4);
  KestraShape->Brush()->SetColor(MakeRGB(0xF2, 0xA9, 0x00));
  KestraShape->Pen()->SetStyle(psClear);

  StateLabel = SplashLabel(this, "StateLabel", 170, 16);
  StateLabel->SetCaption(Utf8ToAnsi(texts::kSplashLoading));
  TableLabel = SplashLabel(this, "TableLabel", 190, 16);
  TableLabel->SetCaption("");

  ProgressBar = new TProgressBar(this);
  ProgressBar->SetName("ProgressBar");
  ProgressBar->SetParent(Panel);
  ProgressBar->SetBounds(8, 222, 156, 16);
  ProgressBar->SetStep(1);
}

void TFSplash::FormCreate(TObject* /*sender*/) {
  if (TParamsList* params = Params(); params && params->ValueExists("Application", "CharSet"))
    Font()->SetCharset(static_cast<std::uint8_t>(params->ReadValue("Application", "CharSet").ToInt64()));
  TitleLabel->SetCaption(TApplication::Instance().Title());
}

TFSplash* Splash() { return g_splash; }

void ShowSplash(TComponent* owner) {
  if (!g_splash) g_splash = Construct<TFSplash>(owner);
  g_splash->Show();
  g_splash->Repaint();
  TApplication::Instance().ProcessMessagesWithoutInput();
}

void HideSplash() {
  if (!g_splash) return;
  TFSplash* splash = g_splash;
  g_splash = nullptr;
  splash->Hide();
  delete splash;
}

// ---------------------------------------------------------------------------
// The exit handler and the main routine

void ClientExitHandler() {
  if (!g_ownedParams) return;
  g_ownedParams->StoreApplication(TApplication::Instance());
  if (!g_ownedParams->Save() && !g_ownedParams->LoadFailed())
    std::cerr << "qxorders: the settings file " << g_ownedParams->FileName() << " could not be written\n";
  SetParams(nullptr);
  g_ownedParams.reset();
}

int RunClient(std::vector<std::string> args) {
  // Before any table definition is built.
  SetClientKeyStripChars();
  // The library's start-up work, before the options are read: even a run
  // that only prints its usage starts as every run does.
  controls::StartEditorControlRules();
  // The library classes this program links for forms without placing them.
  components::RegisterLibraryClasses();
  const TOptions options = ParseOptions(std::move(args));
  if (options.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.Bad) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  TApplication& app = TApplication::Instance();
  const std::string exePath = ExecutablePath();
  const std::string exeName = FileNameOf(exePath);
  const bool interactive = !options.SetLogin;
  if (interactive) app.Initialize();
  // The program's own title from the start: the box that refuses a second
  // copy is captioned with it too, not with the executable's file name.
  app.SetTitle(Utf8ToAnsi(texts::kApplicationTitle));

  // This user's second copy of the same program would share the settings
  // file, the local tables and the layouts; it ends before touching any.
  if (CountProcessesByExeName(exeName) >= 2) {
    Report(Utf8ToAnsi(texts::kAlreadyRunning), MB_OK | MB_ICONWARNING);
    return 0;
  }

  const std::string folder = ChooseProgramFolder(options.Folder, exePath);
  if (folder.empty()) {
    Report(Utf8ToAnsi(texts::kNoProgramFolder), MB_OK | MB_ICONERROR);
    return 1;
  }
  SetProgramFolder(folder);
  TDeploymentSettings deployment;
  bool haveDeployment = false;
  std::string deploymentError;
  try {
    haveDeployment = deployment.Load(folder + kDeploymentFileName);
  } catch (const std::exception& e) {
    deploymentError = ErrorText(e);
  }
  // Amounts, dates and numbers read by the deployment's locale from here on
  // (its default when the file is missing or refused).
  deployment.ApplyLocale();

  if (!interactive) {
    if (!haveDeployment) {
      std::cerr << "qxorders: " << (deploymentError.empty() ? texts::kNoDeployment + folder : deploymentError)
                << "\n";
      return 1;
    }
    try {
      return StoreLogin(options, deployment, folder);
    } catch (const std::exception& e) {
      std::cerr << "qxorders: " << AnsiToUtf8(ErrorText(e)) << "\n";
      return 1;
    }
  }

  g_ownedParams = std::make_unique<TParamsList>(SettingsFileName(options.Rest, exeName, folder), folder);
  SetParams(g_ownedParams.get());
  SetStartupDefaults(*g_ownedParams, app.Title(), deployment.Site);
  g_ownedParams->OnLoadReport = [](const std::string& report) { Report(report, MB_OK | MB_ICONWARNING); };
  g_ownedParams->Load();
  g_ownedParams->LoadApplication(app);

  // A stop request closes the main window as the user would, so the
  // shutdown below runs in its order; before there is one it ends the loop.
  auto* stopper = new TStopper(&app);
  WatchStopRequests([stopper] { stopper->Start(); });

  int exitCode = 0;
  ShowSplash(&app);
  try {
    if (!haveDeployment)
      throw Exception(deploymentError.empty() ? Utf8ToAnsi(texts::kNoDeployment) + folder : deploymentError);
    auto* dm = app.CreateForm<TFDM>(folder.substr(0, folder.size() - 1), deployment.LocalDatabasePassword,
                                    deployment.Endpoints.empty() ? std::string() : HostOf(deployment.Endpoints[0]),
                                    deployment.Endpoints.size() < 2 ? std::string() : HostOf(deployment.Endpoints[1]),
                                    g_splash ? g_splash->ProgressBar : nullptr);
    auto* main = app.CreateForm<TFMain>(dm, deployment);
    app.SetMainForm(main);
    SetFMain(main);
  } catch (const std::exception& e) {
    HideSplash();
    Report(ErrorText(e), MB_OK | MB_ICONERROR);
    exitCode = 1;
  }
  HideSplash();
  if (exitCode == 0) {
    try {
      app.Run();
    } catch (const std::exception& e) {
      // Handlers' failures are shown by the loop itself; one that gets
      // past it still ends the run through the orderly shutdown.
      Report(ErrorText(e), MB_OK | MB_ICONERROR);
      exitCode = 1;
    }
  }
  OrderlyShutdown();
  return exitCode;
}

}  // namespace qx::client
