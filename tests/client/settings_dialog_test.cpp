// The settings dialog as a real window over the data module's settings
// record and the settings store, driven with real keys and clicks while it
// is shown modally: what it shows, what each page writes, the checks that
// refuse bad input before anything is written and keep what the user
// typed, the masked passwords and where they end up, and the re-login
// through a real tinyproxy after the credentials changed. The dialog is
// worked from a toolkit timer once it is up.
#include "client/settings_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "orders_client_fixture.h"
#include "own_tinyproxy.h"
#include "platform/codepage.h"
#include "test_paths.h"

namespace qx::client {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace orders_test;
using controls::TQXDWLabeledEdit;

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsDialogTest : public OrdersClientTest {
 protected:
  // Shows the dialog modally, owned by owner, and runs work once it is up;
  // work closes it. Answers the modal result.
  TModalResult Open(const std::function<void(TFSettings&)>& work, TComponent* owner = nullptr) {
    QTimer::singleShot(0, [&] {
      TFSettings* dialog = nullptr;
      for (TCustomForm* form : TScreen::Instance().Forms())
        if (auto* d = dynamic_cast<TFSettings*>(form)) dialog = d;
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(dialog)));
      work(*dialog);
      // A failed expectation must not leave the modal loop running.
      if (dialog->ModalResult() == mrNone) dialog->SetModalResult(mrAbort);
    });
    std::unique_ptr<TFSettings> dialog(Construct<TFSettings>(owner, dm_.get()));
    return dialog->ShowModal();
  }

  static void Click(TControl* control) {
    QWidget* w = WidgetOf(control);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(8, w->height() / 2));
  }
  static void ClickCentre(TControl* control) {
    QWidget* w = WidgetOf(control);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  }
  static void Retype(TCustomEdit* edit, const std::string& text) {
    edit->SetFocus();
    edit->SelectAll();
    if (text.empty())
      QTest::keyClick(WidgetOf(edit), Qt::Key_Delete);
    else
      QTest::keyClicks(WidgetOf(edit), QString::fromStdString(text));
  }
  // Turns to the connection page as the user does, with Ctrl+Tab.
  static void ToConnectPage(TFSettings& d) {
    d.AddPercentLabeledEdit->SetFocus();
    QTest::keyClick(WidgetOf(d.AddPercentLabeledEdit), Qt::Key_Tab, Qt::ControlModifier);
    QApplication::processEvents();
  }
  // Chooses a proxy kind with the keyboard.
  static void ChooseProxy(TFSettings& d, int index) {
    d.ProxyTypeComboBox->SetFocus();
    QTest::keyClick(WidgetOf(d.ProxyTypeComboBox), Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(WidgetOf(d.ProxyTypeComboBox), Qt::Key_Down);
  }

  std::string Setting(const char* field) { return dm_->Field(dm_->SettingsTable, field)->AsString(); }
  TVariant Stored(const char* name) { return params_->ReadValue("Settings", name); }
};

TEST_F(SettingsDialogTest, ShowsTheStoredValuesAndCancelChangesNothing) {
  params_->WriteValue("Settings", "SelColor", TVariant::Integer(0x00C0FFEE & 0xFFFFFF));
  params_->WriteValue("Settings", "WrnColor", TVariant::Integer(0x0000FF));
  params_->WriteValue("Settings", "AddPercent", TVariant::Int64(15));
  params_->WriteValue("Settings", "CliPriceEUR", TVariant(true));
  SetNumber("PRX_TP", 5);
  SetText("USR_NM", "alpha");
  SetText("USR_PSW", "s3cret");

  const TModalResult result = Open([&](TFSettings& d) {
    EXPECT_EQ(d.Name(), "FSettings");
    EXPECT_EQ(d.Caption(), A("Настройка"));
    EXPECT_EQ(d.PageControl->ActivePage(), d.CommonTabSheet);
    EXPECT_EQ(d.SelectedShape->Brush()->Color(), TColor(0xC0FFEE));
    EXPECT_EQ(d.WrongLabel->Font()->Color(), TColor(0x0000FF));
    EXPECT_EQ(d.AddPercentLabeledEdit->Text(), "15");
    EXPECT_TRUE(d.ShowCliPriceEURCheckBox->Checked());
    // The values put in at creation are no change of the user's.
    EXPECT_FALSE(d.CommonApplyButton->Enabled());
    EXPECT_FALSE(d.PriceDisplayTouched);
    EXPECT_FALSE(d.LoginChanged);
    EXPECT_EQ(d.ProxyTypeComboBox->Items().size(), 6u);
    EXPECT_EQ(d.ProxyTypeComboBox->Items()[0], A("Нет/прозрачный"));
    EXPECT_EQ(d.ProxyTypeComboBox->ItemIndex(), 5);
    EXPECT_EQ(d.ProxyTypeComboBox->Text(), "HTTP");
    EXPECT_EQ(d.UserDWLabeledEdit->Text(), "alpha");
    EXPECT_FALSE(d.ConnectApplyDWPostButton->Default());
    // The status bar tells what the control under the mouse is for.
    // On a real X server the pointer's arrival comes back as an event of
    // the server's, some time after the move: it is waited for.
    QTest::mouseMove(WidgetOf(d.CommonCancelButton), WidgetOf(d.CommonCancelButton)->rect().center());
    const bool shown = QTest::qWaitFor([&] { return d.StatusBar->SimpleText() == A("Отменить изменения"); }, 5000);
    EXPECT_TRUE(shown) << d.StatusBar->SimpleText();
    SavePicture(&d, "QX_SETTINGS_PNG", "client_settings_dialog.png");

    // Touching things and cancelling: nothing reaches the store or the
    // record.
    Click(d.ShowCliPriceEURCheckBox);
    Retype(d.AddPercentLabeledEdit, "40");
    EXPECT_TRUE(d.CommonApplyButton->Enabled());
    ToConnectPage(d);
    EXPECT_EQ(d.PageControl->ActivePage(), d.ConnectTabSheet);
    Retype(d.UserDWLabeledEdit, "mallory");
    EXPECT_TRUE(d.LoginChanged);
    SavePicture(&d, "QX_SETTINGS_CONNECT_PNG", "client_settings_connect.png");
    ClickCentre(d.ConnectCancelButton);
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(Stored("AddPercent").ToInt64(), 15);
  EXPECT_TRUE(Stored("CliPriceEUR").ToBoolean());
  EXPECT_EQ(Setting("USR_NM"), "alpha");
  EXPECT_EQ(dm_->SettingsTable->State(), qdsBrowse);
  EXPECT_TRUE(boxes.Shown().empty());
  // Its position is kept for the next time, its size is its own.
  EXPECT_TRUE(params_->ValueExists("Windows", "FSettings.Left"));
  EXPECT_TRUE(params_->ValueExists("Windows", "FSettings.Top"));
  EXPECT_FALSE(params_->ValueExists("Windows", "FSettings.Width"));

  // Through the main window's routine: a cancelled dialog reports no
  // change of the price display, whatever the flag held before.
  bool changed = true;
  QTimer::singleShot(0, [] {
    for (TCustomForm* form : TScreen::Instance().Forms())
      if (auto* d = dynamic_cast<TFSettings*>(form)) {
        Click(d->ShowCliPriceEURCheckBox);
        QTest::keyClick(WidgetOf(d)->windowHandle(), Qt::Key_Escape);
      }
  });
  ShowSettingsDialog(changed, nullptr, dm_.get());
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Stored("CliPriceEUR").ToBoolean());
}

TEST_F(SettingsDialogTest, TheCommonPageWritesItsFourValuesAndReportsAClickedPriceDisplay) {
  params_->WriteValue("Settings", "CliPriceEUR", TVariant(false));
  dialogs.Queue({true, "", 0, TColor(0x123456)});
  dialogs.Queue({true, "", 0, TColor(0x00A000)});
  bool changed = false;
  QTimer::singleShot(0, [] {
    for (TCustomForm* form : TScreen::Instance().Forms())
      if (auto* d = dynamic_cast<TFSettings*>(form)) {
        ClickCentre(d->SelectedButton);
        EXPECT_EQ(d->SelectedShape->Brush()->Color(), TColor(0x123456));
        ClickCentre(d->WrongButton);
        EXPECT_EQ(d->WrongLabel->Font()->Color(), TColor(0x00A000));
        Retype(d->AddPercentLabeledEdit, " -25 ");
        // Clicked twice, back where it was: still a touched display.
        Click(d->ShowCliPriceEURCheckBox);
        Click(d->ShowCliPriceEURCheckBox);
        EXPECT_FALSE(d->ShowCliPriceEURCheckBox->Checked());
        ClickCentre(d->CommonApplyButton);
      }
  });
  ShowSettingsDialog(changed, nullptr, dm_.get());
  EXPECT_TRUE(changed);
  EXPECT_EQ(Stored("SelColor").VarType(), varInteger);
  EXPECT_EQ(Stored("SelColor").ToInt64(), 0x123456);
  EXPECT_EQ(Stored("WrnColor").ToInt64(), 0x00A000);
  EXPECT_EQ(Stored("AddPercent").ToInt64(), -25);
  EXPECT_EQ(Stored("CliPriceEUR").VarType(), varBoolean);
  EXPECT_FALSE(Stored("CliPriceEUR").ToBoolean());

  // The colour dialog cancelled changes nothing; the apply button stays
  // off, and an unclicked check box reports no change.
  dialogs.QueueCancel();
  QTimer::singleShot(0, [] {
    for (TCustomForm* form : TScreen::Instance().Forms())
      if (auto* d = dynamic_cast<TFSettings*>(form)) {
        ClickCentre(d->SelectedButton);
        EXPECT_FALSE(d->CommonApplyButton->Enabled());
        EXPECT_EQ(d->SelectedShape->Brush()->Color(), TColor(0x123456));
        Retype(d->AddPercentLabeledEdit, "7");
        ClickCentre(d->CommonApplyButton);
      }
  });
  ShowSettingsDialog(changed, nullptr, dm_.get());
  EXPECT_FALSE(changed);
  EXPECT_EQ(Stored("AddPercent").ToInt64(), 7);
}

// A markup that is no integer within the range the prices accept is
// refused with a message before anything is written (the colour chosen
// first included), and the text stays for the user to correct.
TEST_F(SettingsDialogTest, AMarkupIsCheckedBeforeAnyValueIsWrittenAndStaysAsTyped) {
  params_->WriteValue("Settings", "AddPercent", TVariant::Int64(10));
  params_->WriteValue("Settings", "SelColor", TVariant::Integer(0x111111));
  dialogs.Queue({true, "", 0, TColor(0x222222)});
  const std::vector<std::string> refused = {"1-2", "abc", "", "12.5", "5%", "1001", "-101", "99999999999999999999",
                                            "+", "1 000"};
  const TModalResult result = Open([&](TFSettings& d) {
    ClickCentre(d.SelectedButton);
    for (const std::string& text : refused) {
      SCOPED_TRACE("markup '" + text + "'");
      boxes.Clear();
      Retype(d.AddPercentLabeledEdit, text);
      ClickCentre(d.CommonApplyButton);
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Text, A("Наценка должна быть целым числом от -100 до 1000"));
      EXPECT_EQ(d.ModalResult(), mrNone);
      EXPECT_EQ(d.AddPercentLabeledEdit->Text(), text);
      EXPECT_TRUE(d.AddPercentLabeledEdit->Focused());
      EXPECT_EQ(Stored("SelColor").ToInt64(), 0x111111);
      EXPECT_EQ(Stored("AddPercent").ToInt64(), 10);
    }
    // The edges of the range are accepted.
    boxes.Clear();
    Retype(d.AddPercentLabeledEdit, "-100");
    ClickCentre(d.CommonApplyButton);
    EXPECT_TRUE(boxes.Shown().empty());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Stored("AddPercent").ToInt64(), -100);
  EXPECT_EQ(Stored("SelColor").ToInt64(), 0x222222);

  Open([&](TFSettings& d) {
    EXPECT_EQ(d.AddPercentLabeledEdit->Text(), "-100");
    Retype(d.AddPercentLabeledEdit, "+1000");
    ClickCentre(d.CommonApplyButton);
  });
  EXPECT_EQ(Stored("AddPercent").ToInt64(), 1000);
}

TEST_F(SettingsDialogTest, ThePortsAreTheUsersToChooseOnlyWithCustomPorts) {
  for (bool custom : {false, true}) {
    SCOPED_TRACE(custom ? "CustomPorts" : "fixed ports");
    params_->WriteValue("Settings", "CustomPorts", TVariant(custom));
    SetNumber("SVR_PRT", 4131);
    Open([&](TFSettings& d) {
      for (TQXDWLabeledEdit* port : {d.PortDWLabeledEdit, d.Port2LabeledEdit}) {
        EXPECT_EQ(port->Enabled(), custom);
        EXPECT_EQ(port->ReadOnly(), !custom);
      }
      // The proxy's port is always the user's.
      EXPECT_TRUE(d.ProxyPortDWLabeledEdit->Enabled());
      ToConnectPage(d);
      Retype(d.PortDWLabeledEdit, "5000");
      ClickCentre(d.ConnectCancelButton);
    });
    EXPECT_EQ(Setting("SVR_PRT"), "4131");
    Open([&](TFSettings& d) {
      ToConnectPage(d);
      Retype(d.PortDWLabeledEdit, "5000");
      Retype(d.ServerDWLabeledEdit, "orders.example.org");
      ClickCentre(d.ConnectApplyDWPostButton);
    });
    EXPECT_EQ(Setting("SVR_PRT"), custom ? "5000" : "4131");
    EXPECT_EQ(Setting("SVR_NM"), "orders.example.org");
  }
}

// The passwords are masked on the screen, kept in the settings record (the
// local database's scrambled table) and nowhere else: not in the settings
// file, not in plain bytes in the table's files.
TEST_F(SettingsDialogTest, PasswordsAreMaskedAndLiveOnlyInTheSettingsRecord) {
  const std::string user = "Pw" + test::RandomHex(3), proxy = "Px" + test::RandomHex(3);
  const TModalResult result = Open([&](TFSettings& d) {
    ToConnectPage(d);
    for (TQXDWLabeledEdit* edit : {d.PasswordDWLabeledEdit, d.ProxyPasswDWLabeledEdit}) {
      auto* line = qobject_cast<QLineEdit*>(WidgetOf(edit));
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->echoMode(), QLineEdit::Password);
      EXPECT_EQ(edit->PasswordChar(), '*');
    }
    Retype(d.PasswordDWLabeledEdit, user);
    Retype(d.ProxyPasswDWLabeledEdit, proxy);
    auto* line = qobject_cast<QLineEdit*>(WidgetOf(d.PasswordDWLabeledEdit));
    EXPECT_NE(line->displayText().toStdString(), user);
    EXPECT_EQ(line->displayText().size(), static_cast<int>(user.size()));
    EXPECT_TRUE(d.LoginChanged);
    ClickCentre(d.ConnectApplyDWPostButton);
  });
  ASSERT_EQ(result, mrOk);
  EXPECT_EQ(Setting("USR_PSW"), user);
  EXPECT_EQ(Setting("PRX_PSW"), proxy);
  ASSERT_TRUE(params_->Save());
  const std::string ini = ReadAll(params_->FileName());
  EXPECT_FALSE(ini.empty());
  EXPECT_EQ(ini.find(user), std::string::npos);
  EXPECT_EQ(ini.find(proxy), std::string::npos);
  dm_.reset();  // the table files closed and flushed
  int tableFiles = 0;
  for (const auto& entry : fs::directory_iterator(Program())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("T001", 0) != 0) continue;
    ++tableFiles;
    const std::string bytes = ReadAll(entry.path().string());
    EXPECT_EQ(bytes.find(user), std::string::npos) << name;
    EXPECT_EQ(bytes.find(proxy), std::string::npos) << name;
  }
  EXPECT_GT(tableFiles, 0);
}

// A text longer than its field, or a port that is no port number, is
// refused with a message before anything is stored: the typed texts stay,
// the record keeps its values, and the corrected input goes through.
TEST_F(SettingsDialogTest, TooLongTextsAndBadPortsAreRefusedAndKeepWhatWasTyped) {
  SetText("PRX_PSW", "old");
  SetText("PRX_NM", "proxy.old");
  struct Case {
    const char* edit;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ProxyPasswDWLabeledEdit", "12345678901",
       A("Значение поля \"Пароль прокси\" не должно быть длиннее 10 символов")},
      {"PasswordDWLabeledEdit", std::string(11, 'p'),
       A("Значение поля \"Пароль пользователя\" не должно быть длиннее 10 символов")},
      {"UserDWLabeledEdit", std::string(21, 'u'),
       A("Значение поля \"Имя пользователя (логин)\" не должно быть длиннее 20 символов")},
      {"ServerDWLabeledEdit", std::string(31, 's'),
       A("Значение поля \"Имя сервера (основной)\" не должно быть длиннее 30 символов")},
      {"ProxyPortDWLabeledEdit", "65536", A("Значение поля \"Порт прокси\" должно быть числом от 1 до 65535")},
      {"ProxyPortDWLabeledEdit", "0", A("Значение поля \"Порт прокси\" должно быть числом от 1 до 65535")},
      {"PortDWLabeledEdit", "99999", A("Значение поля \"Порт сервера (основной)\" должно быть числом от 1 до 65535")},
  };
  const TModalResult result = Open([&](TFSettings& d) {
    ToConnectPage(d);
    Retype(d.ProxyServerDWLabeledEdit, "proxy.new");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.edit);
      auto* edit = dynamic_cast<TQXDWLabeledEdit*>(d.FindComponent(c.edit));
      ASSERT_NE(edit, nullptr);
      const std::string before = edit->Text();
      boxes.Clear();
      Retype(edit, c.text);
      ClickCentre(d.ConnectApplyDWPostButton);
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Text, c.message);
      EXPECT_EQ(d.ModalResult(), mrNone);
      EXPECT_EQ(edit->Text(), c.text);
      EXPECT_TRUE(edit->Focused());
      EXPECT_EQ(d.ProxyServerDWLabeledEdit->Text(), "proxy.new");
      EXPECT_EQ(dm_->SettingsTable->State(), qdsBrowse);
      EXPECT_EQ(Setting("PRX_NM"), "proxy.old");
      EXPECT_EQ(Setting("PRX_PSW"), "old");
      Retype(edit, before);
    }
    // Ten characters fit, and the highest port (a server may listen on
    // it); the whole input goes through at once.
    boxes.Clear();
    Retype(d.ProxyPasswDWLabeledEdit, "1234567890");
    Retype(d.ProxyPortDWLabeledEdit, "65535");
    EXPECT_TRUE(d.ConnectApplyDWPostButton->Enabled());
    ClickCentre(d.ConnectApplyDWPostButton);
    for (const auto& box : boxes.Shown()) ADD_FAILURE() << AnsiToUtf8(box.Text);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Setting("PRX_PSW"), "1234567890");
  EXPECT_EQ(Setting("PRX_NM"), "proxy.new");
  EXPECT_EQ(Setting("PRX_PRT"), "65535");
}

TEST_F(SettingsDialogTest, AStoredProxyKindOutsideTheListSelectsNoItemAndIsKept) {
  SetNumber("PRX_TP", 9);
  Open([&](TFSettings& d) {
    EXPECT_EQ(d.ProxyTypeComboBox->ItemIndex(), -1);
    ToConnectPage(d);
    Retype(d.ProxyServerDWLabeledEdit, "gate");
    ClickCentre(d.ConnectApplyDWPostButton);
  });
  EXPECT_EQ(Setting("PRX_TP"), "9");
  EXPECT_EQ(Setting("PRX_NM"), "gate");
}

TEST_F(SettingsDialogTest, ChangingOnlyTheProxyKindStoresItWithoutReconnecting) {
  StartServer();
  PointAtServer();
  ModalAnswerer answerer;
  TFMain& w = Window();
  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  ASSERT_TRUE(w.ConnectSpeedButton->Down());
  const std::int64_t client = w.ClientID;
  const TModalResult result = Open(
      [&](TFSettings& d) {
        ToConnectPage(d);
        EXPECT_FALSE(d.ConnectApplyDWPostButton->Enabled());
        ChooseProxy(d, 3);
        EXPECT_EQ(d.ProxyTypeComboBox->ItemIndex(), 3);
        EXPECT_TRUE(d.ConnectApplyDWPostButton->Enabled());
        ClickCentre(d.ConnectApplyDWPostButton);
      },
      &w);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Setting("PRX_TP"), "3");
  EXPECT_TRUE(w.Client->Active());
  EXPECT_EQ(w.ClientID, client);
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 1);
}

// Switching to the HTTP proxy with its credentials and changing the user's
// credentials: the main window logs in again, now through tinyproxy, as
// the new user. No password shows up in the server's or the proxy's log.
TEST_F(SettingsDialogTest, NewCredentialsAndTheHttpProxyLogInAgainThroughTheProxy) {
  const std::string betaPassword = test::RandomHex(4);
  const auto added = test::RunCommand("echo " + betaPassword + " | " + QX_DATA_SERVER + " " + data_.Path() +
                                      "/setup.conf --add-customer beta");
  ASSERT_EQ(added.Status, 0) << added.Output;
  StartServer();
  PointAtServer();
  OwnTinyproxy tiny(data_.Path());
  ASSERT_TRUE(tiny.Ready());
  ModalAnswerer answerer;
  TFMain& w = Window();
  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  ASSERT_EQ(w.Caption(), A("Заказы - Клиент: alpha"));
  ASSERT_EQ(w.Client->ProxyType(), qptTransparent);
  EXPECT_EQ(tiny.Log().find("CONNECT 127.0.0.1:" + server_->Port()), std::string::npos) << tiny.Log();

  const TModalResult result = Open(
      [&](TFSettings& d) {
        ToConnectPage(d);
        ChooseProxy(d, 5);
        Retype(d.ProxyServerDWLabeledEdit, "127.0.0.1");
        Retype(d.ProxyPortDWLabeledEdit, tiny.Port());
        Click(d.ProxyAuthDWCheckBox);
        Retype(d.ProxyUserDWLabeledEdit, "qxhttp");
        Retype(d.ProxyPasswDWLabeledEdit, tiny.Password());
        Retype(d.UserDWLabeledEdit, "beta");
        Retype(d.PasswordDWLabeledEdit, betaPassword);
        EXPECT_TRUE(d.LoginChanged);
        SavePicture(&d, "QX_SETTINGS_PROXY_PNG", "client_settings_proxy.png");
        ClickCentre(d.ConnectApplyDWPostButton);
      },
      &w);
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(Setting("PRX_TP"), "5");
  EXPECT_EQ(Setting("USR_NM"), "beta");
  EXPECT_TRUE(w.Client->Active());
  EXPECT_TRUE(w.ConnectSpeedButton->Down());
  EXPECT_EQ(w.Client->ProxyType(), qptHTTP);
  EXPECT_EQ(w.Client->ProxyPort(), tiny.Port());
  EXPECT_EQ(w.Caption(), A("Заказы - Клиент: beta"));
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 2);
  const std::string proxyLog = tiny.Log();
  EXPECT_NE(proxyLog.find("CONNECT"), std::string::npos) << proxyLog;
  for (const std::string& secret : {betaPassword, customerPassword_, tiny.Password()}) {
    EXPECT_EQ(server_->Log().find(secret), std::string::npos);
    EXPECT_EQ(proxyLog.find(secret), std::string::npos);
  }
}

// A re-login that the server refuses is reported by the main window's
// connect command; the dialog still closes with the new settings saved.
TEST_F(SettingsDialogTest, ARefusedReloginIsReportedAndTheNewSettingsStaySaved) {
  StartServer();
  PointAtServer();
  ModalAnswerer answerer;
  TFMain& w = Window();
  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));
  const TModalResult result = Open(
      [&](TFSettings& d) {
        ToConnectPage(d);
        Retype(d.PasswordDWLabeledEdit, "wrong");
        ClickCentre(d.ConnectApplyDWPostButton);
      },
      &w);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Setting("USR_PSW"), "wrong");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, A("Проверьте правильность ввода имени пользователя и пароля..."));
  EXPECT_EQ(w.ConnectSpeedButton->Down(), w.Client->Active());
  EXPECT_LE(w.ClientID, 0);
  // The data client did connect afresh; the user's login was refused.
  EXPECT_EQ(Count(server_->Log(), "login accepted"), 2);
  EXPECT_EQ(server_->Log().find("wrong"), std::string::npos);
}

}  // namespace
}  // namespace qx::client
