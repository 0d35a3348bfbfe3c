// The client's start-up and shutdown: the settings file's name, the
// store's defaults and a file that overrides them, the splash; and the real
// qxorders process on a real X server (Xvfb), driven with real X input
// (xdotool): a second copy of the same executable refused, a copy under
// another name running beside it, the settings written at exit after the
// windows have stored their placements, a restart that puts the window
// back, and the auto-connect to the real data server.
#include "client/startup.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../child_process.h"
#include "../platform/ui/qt_harness.h"
#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/params_list.h"
#include "controls/editor_control_rules.h"
#include "network/data_server_process.h"
#include "network/net_test_support.h"
#include "platform/class_info.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace qx::client {
namespace {

namespace fs = std::filesystem;
using namespace platform;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StartupSettingsFile, TheArgumentOrTheExecutablesNameInTheProgramFolder) {
  struct Case {
    std::vector<std::string> args;
    const char* exe;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "KOrder.exe", "/apps/KOrder.ini"},
      {{}, "A.exe", "/apps/A.ini"},
      // The last three characters are overwritten whatever the extension.
      {{}, "Setup.x", "/apps/Setuini"},
      // A Linux executable has no extension: nothing of its name is lost.
      {{}, "qxorders", "/apps/qxorders.ini"},
      {{"my.ini"}, "KOrder.exe", "/apps/my.ini"},
      // A name with a folder stands as it is, relative or absolute.
      {{"../other.ini"}, "KOrder.exe", "../other.ini"},
      {{"/etc/orders/x.ini"}, "KOrder.exe", "/etc/orders/x.ini"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingsFileName(c.args, c.exe, "/apps/"), c.expected) << c.exe << " " << c.args.size();
}

// The main routine's own start-up fills the editor control rules registry
// before it reads its options, so even a run that only prints its usage has
// the 27 pairs; nothing else in this program fills it.
TEST(StartupRegistries, TheMainRoutineFillsTheEditorControlRulesRegistryBeforeAnythingElse) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunClient({"--help"}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("usage: qxorders"), std::string::npos);
  const controls::TQXEditorControlRulesRegistry& registry = controls::EditorControlRulesRegistry();
  ASSERT_EQ(registry.Count(), 27);
  EXPECT_EQ(registry.GetItem(0).ControlClass->Name(), "TEdit");
  EXPECT_EQ(registry.GetItem(0).RulesClass->Name(), "TQXEditorControlRulesTEdit");
  EXPECT_EQ(registry.GetItem(26).ControlClass->Name(), "TQXTimeEdit");
  EXPECT_EQ(registry.GetItem(26).RulesClass->Name(), "TQXEditorControlRulesTMaskEdit");
}

// The program links the application-server client, the client table and
// the dataset adapter and registers them for forms, though it places none:
// the main routine registers them, and the built program holds their code.
TEST(StartupRegistries, TheMainRoutineRegistersTheLibraryClassesTheProgramLinks) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunClient({"--help"}), 0);
  ::testing::internal::GetCapturedStdout();
  for (const char* name : {"TQXClientTable", "TQXApplicationClient", "TQXStdTable"}) {
    SCOPED_TRACE(name);
    const TMetaClass* meta = FindClass(name);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->Creatable());
  }
  EXPECT_TRUE(FindClass("TQXClientTable")->InheritsFrom(*FindClass("TQXComTable")));
  // The program file itself: nm lists the classes' virtual tables.
  const std::string command = std::string("nm -C --defined-only '") + QX_ORDERS_PROGRAM + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) symbols.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  for (const char* vtable : {"vtable for qx::components::TQXCustomApplicationClient",
                             "vtable for qx::components::TQXCustomClientTable",
                             "vtable for qx::components::TQXCustomStdTable"})
    EXPECT_NE(symbols.find(vtable), std::string::npos) << vtable;
}

TEST(StartupDefaults, TheStoreHoldsTheDefaultsAndTheFileOverridesThem) {
  test::ScratchDir dir;
  const std::string file = dir / "orders.ini";
  {
    TParamsList params(file, dir.Path() + "/");
    SetStartupDefaults(params, Utf8ToAnsi("Заказы"), "parts.example");
    // The program's tool bar sizes replace the class defaults (3 and 24).
    EXPECT_EQ(params.ReadValue("Application", "Indent").ToInt64(), 1);
    EXPECT_EQ(params.ReadValue("Application", "ButtonSize").ToInt64(), 27);
    EXPECT_EQ(params.ReadValue("Application", "CharSet").ToInt64(), 204);
    EXPECT_EQ(params.ReadValue("Application", "Title").ToString(), Utf8ToAnsi("Заказы"));
    EXPECT_DOUBLE_EQ(params.ReadValue("Settings", "Rate").ToDouble(), 6.81);
    EXPECT_EQ(params.ReadValue("Settings", "Rate").VarType(), varCurrency);
    EXPECT_EQ(params.ReadValue("Settings", "AddPercent").ToInt64(), 0);
    // The window colour (white) darkened by 18 on each channel.
    EXPECT_EQ(static_cast<TColor>(params.ReadValue("Settings", "SelColor").ToInt64()), MakeRGB(237, 237, 237));
    EXPECT_EQ(params.ReadValue("Settings", "Site").ToString(), "parts.example");
    EXPECT_EQ(params.ReadValue("Settings", "WrnColor").ToInt64(), 0x800000);
    EXPECT_EQ(params.ReadValue("Settings", "DispDelMin").ToInt64(), 90);
    EXPECT_EQ(params.ReadValue("Settings", "DetCntMax").ToInt64(), 20);
    EXPECT_FALSE(params.ReadValue("Settings", "CliPriceEUR").ToBoolean());
    EXPECT_FALSE(params.ReadValue("Settings", "CustomPorts").ToBoolean());
    ASSERT_TRUE(params.Save());
  }
  // A first start writes the defaults in their sections and kinds.
  const std::string written = ReadText(file);
  for (const char* line : {"[Application]", "i:Indent=1", "i:ButtonSize=27", "[Settings]", "i:DetCntMax=20",
                           "b:CustomPorts=0", "s:Site=parts.example", "i:WrnColor=8388608"})
    EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;

  // The user's values win over the defaults, the rest stay.
  std::ofstream(file) << "[Application]\ni:Indent=5\n[settings]\ni:DetCntMax=30\nb:CustomPorts=1\n";
  TParamsList params(file, dir.Path() + "/");
  SetStartupDefaults(params, "T", "");
  ASSERT_TRUE(params.Load());
  EXPECT_EQ(params.ReadValue("Application", "Indent").ToInt64(), 5);
  EXPECT_EQ(params.ReadValue("Application", "ButtonSize").ToInt64(), 27);
  EXPECT_EQ(params.ReadValue("Settings", "DetCntMax").ToInt64(), 30);
  EXPECT_TRUE(params.ReadValue("Settings", "CustomPorts").ToBoolean());
  EXPECT_EQ(params.ReadValue("Settings", "DispDelMin").ToInt64(), 90);
}

class SplashTest : public platform::testing::WidgetTest {};

TEST_F(SplashTest, ShowsTheTitleAndItsProgressBarStepsWhileTheLocalTablesAreMade) {
  test::ScratchDir dir;
  TParamsList params(dir / "s.ini", dir.Path() + "/");
  SetParams(&params);
  params.WriteValue("Application", "CharSet", TVariant::Byte(204));
  TApplication::Instance().SetTitle(Utf8ToAnsi("Заказы"));
  ShowSplash(&TApplication::Instance());
  ASSERT_NE(Splash(), nullptr);
  TFSplash* splash = Splash();
  EXPECT_TRUE(splash->Visible());
  EXPECT_EQ(splash->ClientWidth(), 172);
  EXPECT_EQ(splash->ClientHeight(), 249);
  EXPECT_EQ(splash->TitleLabel->Caption(), Utf8ToAnsi("Заказы"));
  EXPECT_EQ(splash->StateLabel->Caption(), Utf8ToAnsi("Загрузка ..."));
  EXPECT_EQ(splash->Font()->Charset(), 204);
  // A second show keeps the one window.
  ShowSplash(&TApplication::Instance());
  EXPECT_EQ(Splash(), splash);

  // The data module's database runs the bar over the three file tables it
  // creates on a first start (T000 to T002, the last the reserve waiting to
  // be sent), and leaves it back at the start.
  splash->ProgressBar->SetMax(100);
  splash->ProgressBar->SetPosition(50);
  {
    TFDM dm(nullptr, dir.Path(), "Loc4l-pw", "one.invalid", "two.invalid", splash->ProgressBar);
    EXPECT_EQ(splash->ProgressBar->Max(), 3);
    EXPECT_EQ(splash->ProgressBar->Position(), 0);
  }
  QApplication::processEvents();
  const char* out = std::getenv("QX_SPLASH_PNG");
  EXPECT_TRUE(Grab(splash).save(out ? out : "splash.png", "PNG"));
  HideSplash();
  EXPECT_EQ(Splash(), nullptr);
  HideSplash();  // nothing to hide: no failure
  SetParams(nullptr);
}

// ---------------------------------------------------------------------------
// The real process on a real X server.

// Runs a shell command and answers its standard output, trimmed.
std::string Shell(const std::string& command) {
  const auto r = test::RunCommand(command, 60000);
  std::string out = r.Output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class ClientProcessTest : public ::testing::Test {
 protected:
  std::string NameOf(const std::string& window) { return Shell("xdotool getwindowname " + window + " 2>/dev/null"); }
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (!display || !*display || (qpa && std::string(qpa) != "xcb") || Shell("command -v xdotool").empty())
      GTEST_SKIP() << "needs an X server and xdotool (the ctest ClientStartup.RunsUnderXvfb gives both)";
  }

  // A program folder with deployment settings for the server at endpoint.
  std::string Folder(const std::string& name, const std::string& endpoint, const std::string& user = "",
                     const std::string& password = "", const std::string& hello = "00112233445566778899aabbccddeeff",
                     int refusal = -7) {
    const std::string folder = dir_ / name;
    fs::create_directories(folder);
    std::ofstream(folder + "/deployment.ini")
        << "[Deployment]\nLocalDatabasePassword=Loc4l-pw\nDataClientUser=" << user
        << "\nDataClientPassword=" << password << "\nHello=" << hello << "\nRefusalValue=" << refusal
        << "\nEndpoints=" << endpoint << "\n";
    return folder;
  }

  // The visible top-level window of process pid whose name starts with
  // name (waits for it).
  std::string WindowOf(int pid, const std::string& name) {
    for (int waited = 0; waited < 120000; waited += 200) {
      std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
      for (std::string w; ids >> w;)
        if (NameOf(w).rfind(name, 0) == 0) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
  }
  std::string GeometryOf(const std::string& window) {
    return Shell("xdotool getwindowgeometry --shell " + window + " | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\\n' ' '");
  }
  // Waits until the window's name holds text.
  bool WaitForName(const std::string& window, const std::string& text) {
    for (int waited = 0; waited < 120000; waited += 200) {
      if (NameOf(window).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  std::unique_ptr<TChildProcess> Start(const std::string& exe, const std::vector<std::string>& args,
                                       const std::string& errorFile) {
    auto p = std::make_unique<TChildProcess>();
    EXPECT_TRUE(p->Start(exe, args, errorFile));
    return p;
  }
  // Asks the client to end as a session would; answers its exit code.
  int Stop(TChildProcess& p) {
    p.RequestStop();
    const auto code = p.Wait(120000);
    if (!code) p.Kill();
    return code.value_or(-999);
  }

  test::ScratchDir dir_;
};

TEST_F(ClientProcessTest, ASecondCopyOfTheSameExecutableIsRefusedACopyUnderAnotherNameRuns) {
  const std::string a = Folder("a", "127.0.0.1:1");
  auto first = Start(QX_ORDERS_CLIENT, {"--folder=" + a}, dir_ / "first.err");
  ASSERT_FALSE(WindowOf(first->Pid(), "Заказы").empty()) << ReadText(dir_ / "first.err");

  // The same file name in another folder: refused with the warning box,
  // captioned with the program's title, and nothing written anywhere.
  fs::create_directories(dir_ / "same");
  fs::copy_file(QX_ORDERS_CLIENT, dir_ / "same/qxorders");
  const std::string b = Folder("b", "127.0.0.1:1");
  auto second = Start(dir_ / "same/qxorders", {"--folder=" + b}, dir_ / "second.err");
  const std::string box = WindowOf(second->Pid(), "Заказы");
  ASSERT_FALSE(box.empty());
  Shell("xdotool windowfocus --sync " + box + " key Return");
  EXPECT_EQ(second->Wait(60000).value_or(-999), 0);
  EXPECT_NE(ReadText(dir_ / "second.err").find("Программа уже запущена..."), std::string::npos);
  EXPECT_FALSE(fs::exists(b + "/qxorders.ini"));
  EXPECT_FALSE(fs::exists(b + "/T001.QD"));

  // Another file name is another program: it runs beside the first, with
  // a settings file of its own name.
  fs::create_directories(dir_ / "other");
  fs::copy_file(QX_ORDERS_CLIENT, dir_ / "other/korder2");
  const std::string c = Folder("c", "127.0.0.1:1");
  auto third = Start(dir_ / "other/korder2", {"--folder=" + c}, dir_ / "third.err");
  ASSERT_FALSE(WindowOf(third->Pid(), "Заказы").empty()) << ReadText(dir_ / "third.err");
  EXPECT_EQ(Stop(*third), 0) << ReadText(dir_ / "third.err");
  EXPECT_TRUE(fs::exists(c + "/korder2.ini"));

  EXPECT_EQ(Stop(*first), 0) << ReadText(dir_ / "first.err");
  EXPECT_TRUE(fs::exists(a + "/qxorders.ini"));
}

TEST_F(ClientProcessTest, ConnectsByItselfWritesItsSettingsAfterTheWindowsAndARestartPutsTheWindowBack) {
  // The orders server over a scratch catalogue with the customer alpha.
  const std::string catalogue = dir_ / "catalogue";
  fs::create_directories(catalogue);
  std::ofstream(dir_ / "setup.conf") << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup "
                                     << HashPassword("unused") << "\ndata_folder = " << catalogue << "\n";
  const std::string customerPassword = test::RandomHex(4);
  ASSERT_EQ(test::RunCommand("echo " + customerPassword + " | " + QX_DATA_SERVER + " " + dir_ / "setup.conf" +
                             " --add-customer alpha")
                .Status,
            0);
  test::ServerOptions options;
  options.extra = "module = KOrder\ndata_folder = " + catalogue + "\n";
  test::DataServerProcess server(options);
  ASSERT_TRUE(server.Running());

  const std::string folder = Folder("p", "127.0.0.1:" + server.Port(), server.User(), server.Password(),
                                    server.HelloHex(), server.RefusalValue());
  // The user may choose ports: the record keeps the server's.
  std::ofstream(folder + "/qxorders.ini") << "[Settings]\nb:CustomPorts=1\ns:Mine=kept\n";
  // The customer's login goes in through standard input, never the
  // command line.
  const auto login = test::RunCommand("echo " + customerPassword + " | " + QX_ORDERS_CLIENT + " --folder=" + folder +
                                      " --set-login=alpha --set-server=127.0.0.1:" + server.Port());
  ASSERT_EQ(login.Status, 0) << login.Output;

  auto client = Start(QX_ORDERS_CLIENT, {"--folder=" + folder}, dir_ / "client.err");
  std::string window = WindowOf(client->Pid(), "Заказы");
  ASSERT_FALSE(window.empty()) << ReadText(dir_ / "client.err");
  // 500 ms after showing, the window connects and logs in by itself: the
  // caption then names the customer.
  EXPECT_TRUE(WaitForName(window, "Клиент:")) << NameOf(window) << "\n" << server.Log();

  Shell("xdotool windowmove --sync " + window + " 120 90 windowsize --sync " + window + " 700 640");
  EXPECT_EQ(GeometryOf(window), "X=120 Y=90 WIDTH=700 HEIGHT=640");
  EXPECT_EQ(Stop(*client), 0) << ReadText(dir_ / "client.err");

  // The placement is stored by the window as it is destroyed: finding it
  // in the file shows the file was written after the windows closed.
  const std::string ini = ReadText(folder + "/qxorders.ini");
  for (const char* line : {"i:FMain.Left=120", "i:FMain.Top=90", "i:FMain.Width=700", "i:FMain.Height=640",
                           "i:FMain.State=0", "[Application]", "i:ButtonSize=27", "b:CustomPorts=1", "s:Mine=kept"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;

  // A restart puts the window where it was.
  client = Start(QX_ORDERS_CLIENT, {"--folder=" + folder}, dir_ / "client2.err");
  window = WindowOf(client->Pid(), "Заказы");
  ASSERT_FALSE(window.empty()) << ReadText(dir_ / "client2.err");
  EXPECT_EQ(GeometryOf(window), "X=120 Y=90 WIDTH=700 HEIGHT=640");
  EXPECT_EQ(Stop(*client), 0) << ReadText(dir_ / "client2.err");
}

TEST_F(ClientProcessTest, AStartWithoutDeploymentSettingsEndsWithItsReasonAndStillWritesTheSettings) {
  const std::string folder = dir_ / "bare";
  fs::create_directories(folder);
  auto client = Start(QX_ORDERS_CLIENT, {"--folder=" + folder}, dir_ / "bare.err");
  const std::string box = WindowOf(client->Pid(), "Заказы");
  ASSERT_FALSE(box.empty()) << ReadText(dir_ / "bare.err");
  Shell("xdotool windowfocus --sync " + box + " key Return");
  EXPECT_EQ(client->Wait(60000).value_or(-999), 1);
  EXPECT_NE(ReadText(dir_ / "bare.err").find("deployment.ini"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder + "/qxorders.ini"));
  EXPECT_FALSE(fs::exists(folder + "/T001.QD"));
}

}  // namespace
}  // namespace qx::client
