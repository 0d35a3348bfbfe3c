// The main window's request executor against the real data server with the
// orders module, run as a process over a scratch catalogue: connecting
// directly and through real proxies, the login, the rates, what the
// "Common" sheet sets, the version rules, the one retry after the server
// went away, and user input while a request runs. The windows that a
// request opens modally are answered from a toolkit timer once they are up.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/message_windows.h"
#include "client/params_list.h"
#include "client/part_search.h"
#include "network/data_server_process.h"
#include "network/net_test_support.h"
#include "orders_client_fixture.h"
#include "own_tinyproxy.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/number_text.h"
#include "platform/process.h"
#include "platform/ui/qt/canvas.h"
#include "scratch_dir.h"

namespace qx::client {
namespace {

namespace fs = std::filesystem;
using namespace platform;

using namespace orders_test;
using MainWindowTest = OrdersClientTest;

// The information line as an answer with this message sets it, a payment
// due in days.
std::string InfoLine(double rate, const std::string& message, int days) {
  return A(" курс грн./EUR = ") + FloatToStr(rate) + "; " + message + A("; дней до платежа: ") + std::to_string(days);
}

TEST_F(MainWindowTest, ConnectsDirectlyLogsInLoadsTheRatesAndAppliesTheCommonSheet) {
  OrdersConf("message = Оплата по счёту & <b>срочно</b>\nmessage_color = 65280\nsort_by_price = yes\n");
  StartServer();
  PointAtServer();
  ModalAnswerer answerer;
  TFMain& w = Window();
  EXPECT_EQ(w.Caption(), A("Заказы"));
  EXPECT_TRUE(w.Restricted);
  EXPECT_FALSE(w.MainGetAction->Enabled());

  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  EXPECT_GT(w.ClientID, 0);
  EXPECT_TRUE(w.Client->Active());
  EXPECT_TRUE(w.ConnectSpeedButton->Down());
  EXPECT_EQ(w.Caption(), A("Заказы - Клиент: alpha"));
  EXPECT_FALSE(w.Restricted);
  EXPECT_FALSE(w.OrderLocked);
  EXPECT_FALSE(w.BacklogLocked);
  EXPECT_TRUE(w.SortByPrice);
  EXPECT_TRUE(w.MainGetAction->Enabled());
  EXPECT_EQ(dm_->SRefsTable->IndexName(), "RI_SP");
  EXPECT_EQ(server_->Log().find("login refused"), std::string::npos);

  // The rates of the answer, in the rate table and in the settings.
  const std::string rates = Rates();
  EXPECT_EQ(Count(rates, "\n"), 4) << rates;
  const double rate = params_->ReadValue("Settings", "Rate").ToDouble();
  EXPECT_NE(rate, 6.81);  // the server's rate replaced the default
  // A currency's value is one unit of it in euro: hryvnia's is the inverse
  // of the hryvnia-per-euro rate.
  TQXComTable* t = dm_->RateTable;
  double uah = 0;
  for (t->First(); !t->Eof(); t->Next())
    if (dm_->Field(t, "NAME")->AsString() == "UAH") uah = static_cast<double>(dm_->Field(t, "VALUE")->AsVariant().ToDouble());
  EXPECT_NEAR(uah * rate, 1.0, 1e-4) << rates;
  EXPECT_EQ(params_->ReadValue("Settings", "Site").ToString(), "orders.example.org");
  EXPECT_EQ(params_->ReadValue("Settings", "DispDelMin").ToInt64(), 30);
  EXPECT_EQ(params_->ReadValue("Settings", "DetCntMax").ToInt64(), 40);

  // The server's text shown as it stands, the colour the answer gives.
  EXPECT_EQ(w.MessageLabel->Caption(), InfoLine(rate, A("Оплата по счёту & <b>срочно</b>"), 14));
  EXPECT_FALSE(w.MessageLabel->ShowAccelChar());
  EXPECT_EQ(w.GetMessageColor(), TColor(65280));
  EXPECT_NEAR(w.GetServerDate(), std::floor(Now()), 1.0);

  // The information blocks once in the run, the status line idle again.
  ASSERT_EQ(answerer.CountOf("blocks"), 1);
  EXPECT_NE(answerer.Windows[0].Text.find(A("Новости")), std::string::npos);
  EXPECT_EQ(w.StatusLabel->Caption(), "");
  EXPECT_FALSE(w.StatusAnimate->Visible());
  SavePicture(&w, "QX_MAIN_WINDOW_PNG", "client_main_window.png");

  ASSERT_TRUE(w.ExecuteRequest("GetRate", {}));
  EXPECT_EQ(answerer.CountOf("blocks"), 1);
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);

  // The client's information command shows the answer's text plainly.
  w.MainGetAction->Execute();
  ASSERT_EQ(answerer.CountOf("text"), 1);
  EXPECT_FALSE(answerer.Windows.back().Text.empty());

  // Raising the connect button disconnects and locks everything again.
  w.ConnectSpeedButton->Click();
  EXPECT_FALSE(w.Client->Active());
  EXPECT_FALSE(w.ConnectSpeedButton->Down());
  EXPECT_TRUE(w.Restricted);
  EXPECT_FALSE(w.MainGetAction->Enabled());
}

// The server went away between two requests: the next request fails once,
// reconnects, logs in once and goes through. A request the server cannot
// serve is sent twice, each time over its own connection, and then answers
// False; a server gone for good fails the request with the connection
// message.
// A message box over the main window, the client's own (an error) and the
// toolkit's (a warning), each the window in front: the screen's picture of
// its place shows the box itself, not black and not the main window under
// it. Run without and with a window manager.
TEST_F(MainWindowTest, AMessageBoxOverTheMainWindowIsDrawnOnTheScreen) {
  StartServer();
  PointAtServer();
  TFMain& w = Window();
  w.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(&w)));
  double clientBox = -1, toolkitBox = -1;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !QTest::qWaitForWindowExposed(modal)) return;
    QApplication::processEvents();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (toolkitBox >= 0) return;
      toolkitBox = ShownShare(box);
      const char* out = std::getenv("QX_TOOLKIT_BOX_OVER_MAIN_PNG");
      EXPECT_TRUE(platform::testing::ScreenPicture(box).save(out ? out : "client_toolkit_box_over_main.png", "PNG"));
      box->accept();
      return;
    }
    for (TCustomForm* form : TScreen::Instance().Forms())
      if (auto* msg = dynamic_cast<TFFmtMsg*>(form); msg && WidgetOf(msg) == modal && clientBox < 0) {
        clientBox = ShownShare(msg);
        const char* out = std::getenv("QX_MESSAGE_OVER_MAIN_PNG");
        EXPECT_TRUE(ScreenGrab(msg).save(out ? out : "client_message_over_main.png", "PNG"));
        msg->SetModalResult(mrOk);
      }
  });
  poll.start();
  ShowFormattedMessage(kMessageError, A("Ошибка"), A("Нет связи с сервером заказов"), &w, w.IconImageList);
  InstallToolkitServices();
  Application::Instance().MessageBox(A("Нет связи с сервером"), w.Caption(), MB_OK | MB_ICONWARNING);
  Application::Instance().SetMessageBoxHandler(&boxes);
  poll.stop();
  w.Hide();
  EXPECT_GT(clientBox, 0.98);
  EXPECT_GT(toolkitBox, 0.98);
}

TEST_F(MainWindowTest, AfterTheServerWentAwayTheNextRequestReconnectsAndLogsInOnce) {
  StartServer();
  PointAtServer();
  ModalAnswerer answerer;
  TFMain& w = Window();
  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  const std::int64_t id = w.ClientID;
  const std::string port = server_->Port();
  server_->Kill();
  StartServer(port);
  boxes.Clear();

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(w.ExecuteRequest("GetRate", {}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.ClientID, id);
  EXPECT_TRUE(w.Client->Active());
  EXPECT_EQ(Count(server_->Log(), " from 127.0.0.1"), 1);
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);
  // The failed first attempt, mended by the retry, troubles no one: the
  // data client's technical text went to the log, and no box came up.
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
  EXPECT_NE(log.find("qxorders: "), std::string::npos) << log;
  EXPECT_FALSE(w.Client->TerminateOnError());
  EXPECT_EQ(answerer.CountOf("blocks"), 1);  // once in the run, not once per connection

  // A request the server cannot serve is answered with its refusal on the
  // same connection (the orders module no longer fails the call for it):
  // no second attempt, no new login.
  boxes.Clear();
  EXPECT_TRUE(w.ExecuteRequest("NoSuchRequest", {}));
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);
  EXPECT_TRUE(w.Client->Active());
  ASSERT_TRUE(w.ExecuteRequest("GetRate", {}));
  EXPECT_FALSE(w.Client->TerminateOnError());
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);

  // Gone for good: the retry cannot connect, and says so, once: its error
  // is the only report, with no box about the lost call before it.
  server_->Kill();
  boxes.Clear();
  try {
    w.ExecuteRequest("GetRate", {});
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), A("Невозможно соединиться с сервером!\r\rПроверьте наличие активного соединения "
                                       "с Интернетом,\rправильность задания параметров соединения программы..."));
  }
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].Text;
  EXPECT_FALSE(w.Client->Active());
  EXPECT_FALSE(w.ConnectSpeedButton->Down());
  EXPECT_EQ(w.StatusLabel->Caption(), "");
}

// A server one build ahead gives the new-version notice once in the run,
// worded for a restricted client or not; the window and the connection go
// on.
TEST_F(MainWindowTest, ANewerThirdVersionPartGivesTheNoticeOnceInTheRun) {
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    OrdersConf(std::string("version = 2.5.1\nrestricted = ") + (restricted ? "yes" : "no") + "\n");
    StartServer();
    PointAtServer();
    ModalAnswerer answerer;
    TFMain& w = Window();
    ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
    ASSERT_EQ(answerer.CountOf("message"), 1);
    const Shown& notice = answerer.Windows[0];
    EXPECT_EQ(notice.Caption, A("Информация"));
    EXPECT_TRUE(notice.HasImage);
    if (restricted) {
      EXPECT_EQ(notice.Text, A("Внимание!\r\rВышла новая версия.\rОбратитесь к поставщику..."));
    } else {
      EXPECT_EQ(notice.Text.rfind(A("Уважаемые Клиенты! Мы не стоим на месте"), 0), 0u) << notice.Text;
      EXPECT_NE(notice.Text.find(A("в разделе\r\"Прайсы\" - > \"Korder.exe\"\r\r(Для быстрого")), std::string::npos);
    }
    EXPECT_TRUE(w.VersionChecked);
    // The blocks only for a client that is not restricted, once.
    ASSERT_TRUE(w.ExecuteRequest("GetRate", {}));
    EXPECT_EQ(answerer.CountOf("blocks"), restricted ? 0 : 1);
    // The notice not again, also not after the user disconnected and
    // connected again (which shows the blocks once more).
    w.ConnectSpeedButton->Click();
    ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
    EXPECT_EQ(answerer.CountOf("message"), 1);
    EXPECT_EQ(answerer.CountOf("blocks"), restricted ? 0 : 2);
    EXPECT_TRUE(w.Visible());
    EXPECT_TRUE(w.Client->Active());
    window_.reset();
    server_.reset();
  }
}

// A server whose first or second version part differs refuses this client:
// every layout file goes, the error window names the site, the connection
// closes, the request fails with that text and the program ends.
TEST_F(MainWindowTest, AnotherMinorVersionDeletesTheLayoutsShowsTheErrorAndEndsTheClient) {
  OrdersConf("version = 2.6.0\n");
  StartServer();
  PointAtServer();
  params_->WriteValue("Settings", "Site", TVariant("orders.example.org"));
  for (const char* file : {"FMain.STM", "FSearch.STM"}) std::ofstream(Program() + "/" + file) << "layout";
  std::ofstream(Program() + "/keep.txt") << "not a layout";
  ModalAnswerer answerer;
  TFMain& w = Window();
  TApplication::Instance().SetMainForm(&w);

  std::string error;
  try {
    w.ExecuteRequest("Refresh", {});
  } catch (const Exception& e) {
    error = e.what();
  }
  const std::string expected =
      A("Данная версия программного модуля уже не может быть использована...\r\rНовая версия программного модуля "
        "доступна для загрузки на сайте:\rhttp://orders.example.org\r\rВ случае возникновения проблем при "
        "обновлении - звоните по телефонам,\rуказанным на нашем сайте на странице Контакты");
  EXPECT_EQ(error, expected);
  ASSERT_EQ(answerer.CountOf("message"), 1);
  EXPECT_EQ(answerer.Windows[0].Caption, A("Ошибка"));
  EXPECT_EQ(answerer.Windows[0].Text, expected);
  EXPECT_TRUE(answerer.Windows[0].HasImage);
  // The error and the information icons are two pictures.
  ASSERT_EQ(w.IconImageList->Count(), 2);
  TBitmap errorIcon, informationIcon;
  w.IconImageList->GetBitmap(0, errorIcon);
  w.IconImageList->GetBitmap(1, informationIcon);
  const QImage& e = errorIcon.Impl().Image();
  const QImage& i = informationIcon.Impl().Image();
  EXPECT_NE(e, i);
  auto drawn = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
  };
  EXPECT_GT(drawn(e), 100);
  EXPECT_GT(drawn(i), 100);
  EXPECT_EQ(answerer.CountOf("blocks"), 0);
  EXPECT_FALSE(fs::exists(Program() + "/FMain.STM"));
  EXPECT_FALSE(fs::exists(Program() + "/FSearch.STM"));
  EXPECT_TRUE(fs::exists(Program() + "/keep.txt"));
  EXPECT_TRUE(params_->LayoutsOff());
  EXPECT_FALSE(w.Client->Active());
  EXPECT_FALSE(w.ConnectSpeedButton->Down());
  EXPECT_FALSE(w.VersionChecked);
  EXPECT_FALSE(w.Visible());
  EXPECT_TRUE(TApplication::Instance().Terminated());
  EXPECT_FALSE(w.RequestRunning());
  // The client logged in once and logged out: nothing else was asked.
  EXPECT_TRUE(server_->WaitForLog("logged out"));
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);
}

// What the user does to the main window: a click on the information
// button and the window manager's close, as the window system hands them
// to the toolkit.
void UserInput(TFMain& w) {
  QWindow* window = WidgetOf(&w)->windowHandle();
  const int x = w.ConnectSpeedButton->Width() + w.Panel4->Width() + w.InfoSpeedButton->Width() / 2;
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(x, w.TopPanel->Top() + w.TopPanel->Height() / 2));
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  qApp->notify(window, &close);
}

// Runs inside the first remote call of a request: a progress step arrives
// (the data client's progress event), and while the message loop runs the
// user clicks another command and closes the window, and a timer's handler
// starts a second request and closes the window from code.
struct DuringTheCall {
  TFMain* Window = nullptr;
  int Calls = 0;
  bool Fired = false;
  bool SecondRequest = true;
  bool RunningInside = false;
  void AfterQuery(TObject*) {
    if (Calls++ != 0) return;
    QTimer::singleShot(0, [this] {
      Fired = true;
      RunningInside = Window->RequestRunning();
      UserInput(*Window);
      SecondRequest = Window->ExecuteRequest("GetCliInfo", {});
      Window->Close();
    });
    bool terminate = false;
    // Progress steps until the timer ran (a cap against a hang only).
    for (int i = 0; i < 200 && !Fired; ++i) Window->ClientRPCUpdate(terminate, 1);
  }
};

TEST_F(MainWindowTest, WhileARequestRunsInputIsDroppedAndNoSecondRequestStarts) {
  StartServer();
  PointAtServer();
  ModalAnswerer answerer;
  TFMain& w = Window();
  DuringTheCall during;
  during.Window = &w;
  w.Client->OnAfterQuery = TNotifyEvent(&during, &DuringTheCall::AfterQuery);

  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  ASSERT_TRUE(during.Fired);
  EXPECT_TRUE(during.RunningInside);
  EXPECT_FALSE(during.SecondRequest);
  EXPECT_GT(w.ProgressBar->Position(), 0);
  QApplication::processEvents();
  EXPECT_EQ(answerer.CountOf("text"), 0);  // the information command never ran
  EXPECT_TRUE(w.Visible());
  EXPECT_FALSE(TApplication::Instance().Terminated());
  EXPECT_TRUE(w.Client->Active());
  w.Client->OnAfterQuery = nullptr;

  // Input that reaches the toolkit while the call blocks is handled by the
  // first loop after it: the request's own, which drops it.
  QTimer::singleShot(0, [&w] { UserInput(w); });
  ASSERT_TRUE(w.ExecuteRequest("GetRate", {}));
  QApplication::processEvents();
  EXPECT_EQ(answerer.CountOf("text"), 0);
  EXPECT_TRUE(w.Visible());

  // The same input with no request running: the command runs.
  UserInput(w);
  QApplication::processEvents();
  EXPECT_EQ(answerer.CountOf("text"), 1);
}

// Half a second after the window is shown it connects by itself, but only
// with a stored user name and password; a wrong password fails the login
// with its own message and leaves nobody logged in.
TEST_F(MainWindowTest, TheConnectTimerConnectsOnlyWithStoredCredentials) {
  StartServer();
  PointAtServer();
  SetText("USR_PSW", "");
  ModalAnswerer answerer;
  TFMain& w = Window();
  EXPECT_TRUE(w.ConnectTimer->Enabled());
  clock.Advance(500);
  EXPECT_FALSE(w.ConnectTimer->Enabled());
  EXPECT_FALSE(w.Client->Active());
  EXPECT_FALSE(w.ConnectSpeedButton->Down());
  EXPECT_FALSE(w.MainGetAction->Enabled());

  SetText("USR_PSW", "wrong");
  try {
    w.ExecuteRequest("Refresh", {});
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), A("Проверьте правильность ввода имени пользователя и пароля..."));
  }
  EXPECT_EQ(w.ClientID, 0);
  EXPECT_TRUE(w.Client->Active());  // connected, but nobody logged in
  EXPECT_TRUE(w.Restricted);
  EXPECT_FALSE(w.MainGetAction->Enabled());
  EXPECT_TRUE(w.ConnectSpeedButton->Down());
  w.ConnectSpeedButton->Click();  // raised: disconnects
  ASSERT_FALSE(w.Client->Active());

  SetText("USR_PSW", customerPassword_);
  w.Hide();
  w.Show();
  clock.Advance(500);
  EXPECT_TRUE(w.Client->Active());
  EXPECT_TRUE(w.ConnectSpeedButton->Down());
  EXPECT_GT(w.ClientID, 0);
  EXPECT_TRUE(w.MainGetAction->Enabled());
}

// The connect button carries its plug, drawn in the middle of the button:
// its outline and its body's colour are there, up or down.
TEST_F(MainWindowTest, TheConnectButtonShowsItsPlug) {
  StartServer();
  TFMain& w = Window();
  w.Show();
  QApplication::processEvents();
  for (bool down : {false, true}) {
    SCOPED_TRACE(down);
    w.ConnectSpeedButton->SetDown(down);
    QApplication::processEvents();
    const QImage image = Grab(w.ButtonsPanel);
    const int width = w.ConnectSpeedButton->Width(), height = w.ConnectSpeedButton->Height();
    int outline = 0, body = 0, left = width, right = 0;
    for (int y = 0; y < height && y < image.height(); ++y)
      for (int x = 0; x < width; ++x) {
        const TColor c = platform::testing::PixelOf(image, x, y);
        if (c == clBlack) ++outline;
        if (c != clTeal) continue;
        ++body;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    EXPECT_GT(outline, 10);
    EXPECT_GT(body, 10);
    EXPECT_LE(std::abs((left + right) / 2 - width / 2), 4);  // about the middle
  }
}

struct ProxyCase {
  const char* Name;
  TQXProxyType Type;
  const char* PortKey;  // of the fixture's ports.env; nullptr: the test's own tinyproxy
};

class MainWindowProxyTest : public MainWindowTest, public ::testing::WithParamInterface<ProxyCase> {};

// The proxy of the settings record carries the whole conversation: the
// login, the rates and the request; a proxy that is not there fails the
// connection.
TEST_P(MainWindowProxyTest, TheRequestGoesThroughTheProxyOfTheSettingsRecord) {
  const ProxyCase& c = GetParam();
  StartServer();
  PointAtServer();
  std::unique_ptr<OwnTinyproxy> tiny;
  std::string port;
  if (c.PortKey) {
    auto env = test::ProxiesEnv();
    port = env[c.PortKey];
    ASSERT_FALSE(port.empty()) << "the proxies fixture (scripts/proxies.sh) has not run";
  } else {
    tiny = std::make_unique<OwnTinyproxy>(data_.Path());
    ASSERT_TRUE(tiny->Ready());
    port = tiny->Port();
    SetText("PRX_USR", "qxhttp");
    SetText("PRX_PSW", tiny->Password());
    Record([](TFDM& dm) { static_cast<components::TQXBooleanField*>(dm.Field(dm.SettingsTable, "PRX_AUTH"))->SetValue(true); });
  }
  SetNumber("PRX_TP", c.Type);
  SetText("PRX_NM", "127.0.0.1");
  SetNumber("PRX_PRT", std::stoi(port));
  ModalAnswerer answerer;
  TFMain& w = Window();

  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  EXPECT_EQ(w.Client->ProxyType(), c.Type);
  EXPECT_EQ(w.Client->ProxyPort(), port);
  EXPECT_GT(w.ClientID, 0);
  EXPECT_EQ(Count(Rates(), "\n"), 4);
  EXPECT_EQ(w.Caption(), A("Заказы - Клиент: alpha"));
  EXPECT_EQ(w.MessageLabel->Caption().rfind(A(" курс грн./EUR = "), 0), 0u);
  if (tiny) {
    EXPECT_NE(tiny->Log().find("CONNECT"), std::string::npos) << tiny->Log();
  }

  // The same record with the proxy's port one that nothing listens on.
  w.ConnectSpeedButton->Click();
  ASSERT_FALSE(w.Client->Active());
  tiny.reset();
  SetNumber("PRX_PRT", c.PortKey ? 1 : std::stoi(port));
  EXPECT_THROW(w.ExecuteRequest("Refresh", {}), Exception);
  EXPECT_FALSE(w.Client->Active());
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);
}

// The price list from the main window through the toolkit's own save
// dialog, for a client whose name holds double quotes: the name the dialog
// proposes, accepted as it stands with Enter, is the name of the file
// written. Read back by Python, the file is the columns' titles and a line
// per part of the catalogue with nothing after the last, and a part's
// stock is the figure the search window shows for it.
TEST_F(MainWindowTest, TheProposedPriceListNameIsTheFileWrittenAndPythonReadsItBack) {
  StartServer();
  PointAtServer();
  ModalAnswerer answerer;
  TFMain& w = Window();
  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  w.SetClientName(A("ООО \"Автодеталь\""));
  test::ScratchDir out;
  w.SaveDialog->SetInitialDir(out.Path());
  SetDialogService(nullptr);  // the toolkit's dialog, not a scripted one
  std::string proposed;
  bool accepted = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || accepted) return;
    accepted = true;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) {
      dialog->reject();
      return;
    }
    proposed = name->text().toStdString();
    QImage picture = platform::testing::ScreenPicture(dialog);
    picture.save("client_price_export_dialog.png", "PNG");
    QTest::keyClick(name, Qt::Key_Return);
  });
  poll.start();
  w.PriceExportAction->Execute();
  poll.stop();
  SetDialogService(&dialogs);
  ASSERT_TRUE(accepted);
  ASSERT_FALSE(proposed.empty());
  EXPECT_EQ(proposed.find('"'), std::string::npos) << proposed;
  EXPECT_NE(proposed.find("«Автодеталь»"), std::string::npos) << proposed;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(out.Path())) written.push_back(entry.path().filename().string());
  std::string shown;
  for (const auto& window : answerer.Windows) shown += "\n" + window.Kind + ": " + AnsiToUtf8(window.Text);
  for (const auto& box : boxes.Shown()) shown += "\nbox: " + AnsiToUtf8(box.Text);
  ASSERT_EQ(written, std::vector<std::string>{proposed + ".TXT"}) << "windows shown:" << shown;

  const std::string script =
      "import sys\n"
      "rows = open(sys.argv[1], encoding='cp1251', newline='').read().split('\\r\\n')\n"
      "assert rows[-1] == '', 'no line after the last part'\n"
      "rows = [r.split('\\t') for r in rows[:-1]]\n"
      "print('|'.join(rows[0][:5]))\n"
      "print(len(rows) - 1, set(len(r) for r in rows))\n"
      "for r in rows[1:]:\n"
      "    if r[0] == 'AL-1119-1': print(r[1], r[4])\n";
  const auto read = test::RunCommand(std::string(QX_PYTHON3) + " -c " + test::ShellQuote(script) + " " +
                                     test::ShellQuote((fs::path(out.Path()) / written[0]).string()));
  ASSERT_EQ(read.Status, 0) << read.Output;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = read.Output.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(read.Output.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << read.Output;
  EXPECT_EQ(lines[0], "№ производителя|Производитель|Описание|Цена продажи, EUR|Наличие");
  // Every line has the five columns and the trailing separator.
  EXPECT_EQ(lines[1].substr(lines[1].find(' ')), " {6}") << lines[1];
  EXPECT_GT(std::stoi(lines[1]), 100) << lines[1];

  // The search window's stock of the same part.
  std::unique_ptr<TFSearch> search(Construct<TFSearch>(nullptr, dm_.get()));
  search->SearchComboBox->SetText("AL-1119-1");
  search->FindAction->Execute();
  ASSERT_EQ(dm_->Field(dm_->SPartsTable, "INDEKS")->AsString(), "AL-1119-1");
  search->PriceAmountAction->Execute();
  const std::string maker = AnsiToUtf8(dm_->Field(dm_->SPartsTable, "MAN_NAME")->AsString());
  const std::string stock = dm_->Field(dm_->SPartsTable, "AMOUNT")->AsString();
  EXPECT_EQ(lines[2], maker + " " + stock);
}

INSTANTIATE_TEST_SUITE_P(Proxies, MainWindowProxyTest,
                         ::testing::Values(ProxyCase{"dante_socks5", qptSOCKS5Name, "DANTE_PORT"},
                                           ProxyCase{"dante_socks4", qptSOCKS4, "DANTE_PORT"},
                                           ProxyCase{"tinyproxy", qptHTTP, nullptr}),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qx::client
