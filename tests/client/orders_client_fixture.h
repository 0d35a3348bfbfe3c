// A fixture for the client's windows against the real data server with the
// orders module, run as a process over a scratch catalogue: the settings
// store, the data module, the main window made on first use with the data
// client's credentials of the server, and a modal answerer that closes the
// message and information windows a request opens, recording them.
#pragma once

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/message_windows.h"
#include "client/params_list.h"
#include "network/data_server_process.h"
#include "network/generated_catalogue.h"
#include "network/net_test_support.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"
#include "scratch_dir.h"
#include "test_paths.h"
#include "window_checks.h"
#include "ansi_text.h"

namespace qx::client::orders_test {

namespace fs = std::filesystem;
using namespace platform;

using qx::test::A;

inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// A window a request showed modally: its class, caption and text.
struct Shown {
  std::string Kind;
  std::string Caption;
  std::string Text;
  bool HasImage = false;  // a message window showed an icon
};

// Answers every modal message or information window as soon as it is up,
// and records it.
class ModalAnswerer {
 public:
  ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  std::vector<Shown> Windows;
  int CountOf(const std::string& kind) const {
    int n = 0;
    for (const Shown& s : Windows) n += s.Kind == kind;
    return n;
  }
  std::function<void(TCustomForm*)> OnWindow;

 private:
  void Poll() {
    for (TCustomForm* form : TScreen::Instance().Forms()) {
      if (!form->Modal() || !form->Visible() || form->ModalResult() != mrNone) continue;
      Shown s{"", form->Caption(), ""};
      if (auto* msg = dynamic_cast<TFFmtMsg*>(form)) {
        s.Kind = "message";
        s.Text = msg->MessageLabel->Caption();
        s.HasImage = !msg->Image->Picture()->Empty();
      } else if (auto* info = dynamic_cast<TFFomattedInfo*>(form)) {
        s.Kind = "blocks";
        for (TLabel* label : info->Labels()) s.Text += label->Caption() + "\n";
      } else if (auto* text = dynamic_cast<TFInfo*>(form)) {
        s.Kind = "text";
        s.Text = text->Memo->Text();
      } else {
        continue;
      }
      Windows.push_back(s);
      if (OnWindow) OnWindow(form);
      form->SetModalResult(mrOk);
    }
  }
  QTimer timer_;
};

// The share of the window's place on the screen (the X server's picture
// under xcb) that shows the window as it draws itself right now: near 1
// when the screen shows it whole; a window the screen leaves black, or
// where it still shows the window underneath, scores far lower.
inline double ShownShare(QWidget* widget) {
  const QImage screen = platform::testing::ScreenPicture(widget);
  const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (screen.size() != drawn.size() || screen.isNull()) return 0;
  long same = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) same += (screen.pixel(x, y) & 0xFFFFFF) == (drawn.pixel(x, y) & 0xFFFFFF);
  return static_cast<double>(same) / (static_cast<double>(screen.width()) * screen.height());
}
inline double ShownShare(const TControl* window) { return ShownShare(WidgetOf(window)); }

inline void CheckWindow(const TControl* control, const QImage& picture) {
  EXPECT_GT(ColourCount(picture), 1) << control->Name() << " is drawn in one colour";
  auto* form = dynamic_cast<const TCustomForm*>(control);
  if (!form) return;
  CheckFixedDialogOffers(form);
  const std::vector<std::string> cut = CutTexts(form);
  std::string lines;
  for (const std::string& c : cut) lines += "\n  " + c;
  EXPECT_TRUE(cut.empty()) << form->Name() << " cuts texts:" << lines;
  const std::string misplaced = MisplacedBy(form);
  EXPECT_TRUE(misplaced.empty()) << misplaced;
}

class OrdersClientTest : public platform::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The client's windows run in the locale the program starts with.
    TDeploymentSettings().ApplyLocale();
    fs::create_directories(Catalogue());
    fs::create_directories(Program());
    {
      std::ofstream conf(data_.Path() + "/setup.conf");
      conf << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup "
           << HashPassword("unused") << "\ndata_folder = " << Catalogue() << "\n";
    }
    if (fs::is_empty(Catalogue())) {
      // The sample with alpha, as the command below leaves an empty folder,
      // is made once for every test process (generated_catalogue.h).
      customerPassword_ = test::CopySampleCatalogueWithAlpha(Catalogue());
      ASSERT_FALSE(customerPassword_.empty());
    } else {
      customerPassword_ = test::RandomHex(4);  // the settings record keeps ten characters
      const auto r = test::RunCommand("echo " + customerPassword_ + " | " + QX_DATA_SERVER + " " + data_.Path() +
                                      "/setup.conf --add-customer alpha");
      ASSERT_EQ(r.Status, 0) << r.Output;
    }
    params_ = std::make_unique<TParamsList>(Program() + "/qxorders.ini", Program() + "/");
    SetParams(params_.get());
    params_->WriteValue("Settings", "CustomPorts", TVariant(true));
    params_->WriteValue("Settings", "Rate", TVariant::Double(6.81));
    dm_ = std::make_unique<TFDM>(nullptr, Program(), "Loc4l-pw", "orders1.invalid", "orders2.invalid");
    TApplication::Instance().SetTitle(A("Заказы"));
  }
  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->Log();
    if (TApplication::Instance().MainForm() == window_.get()) TApplication::Instance().SetMainForm(nullptr);
    window_.reset();
    dm_.reset();
    SetParams(nullptr);
    server_.reset();
    WidgetTest::TearDown();
  }

  std::string Catalogue() const { return data_.Path() + "/catalogue"; }
  std::string Program() const { return data_.Path() + "/program"; }
  void OrdersConf(const std::string& lines) { std::ofstream(Catalogue() + "/orders.conf") << lines; }

  void StartServer(const std::string& port = "") {
    test::ServerOptions options;
    options.extra = "module = KOrder\ndata_folder = " + Catalogue() + "\n";
    // With a port: the same server started again in its place, with its
    // port and its connection secrets.
    if (!port.empty()) options.extra += "port = " + port + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options, port.empty() ? nullptr : server_.get());
    ASSERT_TRUE(server_->Running());
  }

  // The settings record as the settings dialog leaves it.
  void Record(const std::function<void(TFDM&)>& set) {
    dm_->SettingsTable->Edit(false);
    set(*dm_);
    dm_->SettingsTable->Post();
  }
  void SetText(const char* field, const std::string& value) {
    Record([&](TFDM& dm) { dm.Field(dm.SettingsTable, field)->SetAsString(value); });
  }
  void SetNumber(const char* field, std::int64_t value) {
    Record([&](TFDM& dm) { dm.Field(dm.SettingsTable, field)->SetAsInteger(value); });
  }
  // The server of this test, the customer alpha, no second server.
  void PointAtServer() {
    SetText("SVR_NM", "127.0.0.1");
    SetNumber("SVR_PRT", std::stoi(server_->Port()));
    SetText("SVR_NM1", "");
    SetText("USR_NM", "alpha");
    SetText("USR_PSW", customerPassword_);
  }

  TFMain& Window() {
    if (!window_) {
      TDeploymentSettings deployment;
      deployment.DataClientUser = server_->User();
      deployment.DataClientPassword = server_->Password();
      deployment.Hello = server_->HelloHex();
      deployment.RefusalValue = server_->RefusalValue();
      window_.reset(Construct<TFMain>(nullptr, dm_.get(), deployment));
      window_->Show();
      QApplication::processEvents();
    }
    return *window_;
  }

  // Every row of the rate table, as "ID NAME VALUE INDEX" lines.
  std::string Rates() {
    TQXComTable* t = dm_->RateTable;
    std::string rows;
    for (t->First(); !t->Eof(); t->Next())
      for (const char* f : {"ID", "NAME", "VALUE", "INDEX"}) rows += dm_->Field(t, f)->AsString() + (f[0] == 'I' && f[1] == 'N' ? "\n" : " ");
    return rows;
  }

  // Saves the screen's picture of the window for a person to look at and
  // checks it is drawn (more than one colour), and checks what
  // that person would see from the widgets (window_checks.h).
  void SavePicture(TControl* form, const char* variable, const char* fallback) {
    QApplication::processEvents();
    const char* out = std::getenv(variable);
    const QImage picture = ScreenGrab(form);
    EXPECT_TRUE(picture.save(out ? out : fallback, "PNG"));
    CheckWindow(form, picture);
  }

  platform::ScopedFormatSettings locale_;
  test::ScratchDir data_;
  std::string customerPassword_;
  std::unique_ptr<test::DataServerProcess> server_;
  std::unique_ptr<TParamsList> params_;
  std::unique_ptr<TFDM> dm_;
  std::unique_ptr<TFMain> window_;
};

}  // namespace qx::client::orders_test
