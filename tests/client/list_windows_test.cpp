// The route list, the delivery, meeting and order date dialogs and the two
// plain lists, as real windows against the real data server with the
// orders module. Modal windows are worked from a timer once they are up,
// with real clicks and keys; each window leaves its picture in the build
// folder (or where QX_<NAME>_PNG says, for the run on a real X server).
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>

#include "client/list_windows.h"
#include "components/table.h"
#include "orders_client_fixture.h"
#include "platform/locale_settings.h"
#include "server/orders_catalogue.h"
#include "client/table_routines.h"

namespace qx::client {
namespace {

using namespace platform;
using namespace orders_test;

// A route that leaves at nine in the morning, without a train number; its
// identifier is above every sample route's, so it is listed last.
constexpr std::int64_t kMorningRoute = (std::int64_t{1} << 40) + 7;

// Runs queued actions on modal windows as they come up: the first queued
// action whose window class matches a shown modal window runs once, and one
// action at a time (an action may open a modal window of its own, which the
// next action then works).
class ModalDriver {
 public:
  ModalDriver() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  template <class T>
  void On(std::function<void(T*)> action) {
    actions_.push_back({[](TCustomForm* form) { return dynamic_cast<T*>(form) != nullptr; },
                        [action](TCustomForm* form) {
                          EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
                          action(dynamic_cast<T*>(form));
                        }});
  }
  bool Done() const { return actions_.empty(); }

 private:
  struct Action {
    std::function<bool(TCustomForm*)> Matches;
    std::function<void(TCustomForm*)> Run;
  };
  // The front action runs on the newest shown modal window of its class
  // that no running action is working; a window an action opens is worked
  // by the next one meanwhile.
  void Poll() {
    if (actions_.empty()) return;
    const std::vector<TCustomForm*> forms = TScreen::Instance().Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
      TCustomForm* form = *it;
      if (!form->Modal() || !form->Visible() || form->ModalResult() != mrNone) continue;
      if (std::find(working_.begin(), working_.end(), form) != working_.end()) continue;
      if (!actions_.front().Matches(form)) continue;
      Action action = actions_.front();
      actions_.pop_front();
      working_.push_back(form);
      // A timer of its own: the toolkit does not fire the polling timer
      // again while its handler runs, and an action may wait on a window
      // that the next action works.
      QTimer::singleShot(0, [this, action, form] {
        action.Run(form);
        working_.erase(std::find(working_.begin(), working_.end(), form));
      });
      return;
    }
  }
  QTimer timer_;
  std::deque<Action> actions_;
  std::vector<TCustomForm*> working_;
};

class ListWindowsTest : public OrdersClientTest {
 protected:
  // The timers need the toolkit, which the fixture starts. The answerer
  // closes the information windows the login brings.
  void SetUp() override {
    OrdersClientTest::SetUp();
    answerer_ = std::make_unique<ModalAnswerer>();
    driver_ = std::make_unique<ModalDriver>();
  }
  void TearDown() override {
    driver_.reset();
    answerer_.reset();
    SetFMain(nullptr);
    OrdersClientTest::TearDown();
  }

  // Changes the server's catalogue; only before the server starts.
  void EditCatalogue(const std::function<void(TQXOrdersCatalogue&)>& edit) {
    TQXOrdersCatalogue catalogue(Catalogue());
    catalogue.CreateTables();
    catalogue.Open();
    edit(catalogue);
    catalogue.Close();
  }
  void AddMorningRoute() {
    EditCatalogue([](TQXOrdersCatalogue& c) {
      TQXDataSet& routes = c.Table(orders::kRoutes);
      routes.Append();
      routes.SetFieldInteger("ID", -1, kMorningRoute);
      routes.SetFieldString("TRANSPORT", A("Авто"), -1);
      routes.SetFieldString("END_POINTS", A("Киев - Полтава"), -1);
      routes.SetFieldString("PERIODS", A("Сб"), -1);
      routes.SetFieldDateTime("TIME_IO", -1, EncodeTime(8, 15, 0, 0));
      routes.SetFieldString("TRANS_NO", "", -1);
      routes.SetFieldDateTime("TIME_OUT", -1, EncodeTime(9, 0, 0, 0));
      routes.Post();
    });
  }

  // The server running, the settings pointing at it, the main window up.
  TFMain& Connected() {
    StartServer();
    PointAtServer();
    TFMain& w = Window();
    SetFMain(&w);
    return w;
  }

  // A new order package, loaded into OSKitTable as the package list does;
  // answers its identifier.
  std::int32_t OpenPackage(TFMain& w) {
    EXPECT_TRUE(w.ExecuteRequest("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
    const std::int32_t kit = static_cast<std::int32_t>(w.AnswerBook->FindSheetByName("Detail")->Entry(0, 0)->ConvertToInt64());
    TQXComTable* kits = dm_->OSKitTable;
    std::vector<components::TQXCustomField*> fields;
    for (const char* f : {"CLI_COM", "ID", "K_DATE", "K_NUMB", "ON_LINE", "QP_OUT", "OE_DATE", "OE_TIME"})
      fields.push_back(dm_->Field(kits, f));
    kits->ReadDump(w.AnswerBook->FindSheetByName("Kit"), fields, true, 0);
    return kit;
  }

  static void Click(TControl* control) {
    QWidget* form = WidgetOf(control->ParentForm());
    QWidget* w = WidgetOf(control);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(form, w->rect().center()));
  }
  static void Key(TCustomForm* form, Qt::Key key) { QTest::keyClick(WidgetOf(form)->windowHandle(), key); }
  // Keys typed into the window, reaching the control that has its focus.
  // The application's focus widget would not do: under a window manager
  // the window is active again only some time after a message box over it
  // closed, and until then the application has none.
  static void Type(TCustomForm* form, const char* text) {
    for (; *text; ++text) QTest::keyClick(WidgetOf(form)->windowHandle(), *text);
  }
  static void DoubleClickRow(TFRoute* r, int dataRow) {
    QWidget* grid = WidgetOf(r->DWGrid);
    const TRect cell = r->DWGrid->CellRect(1, dataRow + r->DWGrid->FixedRows());
    const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, at);
  }

  // Chooses the route the route list stands on (the last: the morning
  // route when there is one) with Enter, keeping its picture.
  void ChooseRouteWithEnter() {
    driver_->On<TFRoute>([this](TFRoute* r) {
      SavePicture(r, "QX_ROUTES_PNG", "routes.png");
      Key(r, Qt::Key_Return);
    });
  }

  std::string Text(TQXComTable* t, const char* field) { return dm_->Field(t, field)->AsString(); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& b : boxes.Shown()) texts.push_back(b.Text);
    return texts;
  }

  std::unique_ptr<ModalAnswerer> answerer_;
  std::unique_ptr<ModalDriver> driver_;
};

// ---- the lists ----------------------------------------------------------------------

TEST_F(ListWindowsTest, TheRouteListLoadsStandsOnTheLastRowAndEnterOrDoubleClickChoosesARoute) {
  AddMorningRoute();
  Connected();
  TQXComTable* routes = dm_->TimeRouteTable;

  // Enter chooses the row the list stands on after loading: the last.
  ChooseRouteWithEnter();
  ASSERT_TRUE(ShowRoutes(false, &Window(), dm_.get()));
  EXPECT_EQ(routes->RecordCount(), 4);
  EXPECT_EQ(ChosenRouteID(dm_.get()), kMorningRoute);
  EXPECT_EQ(RouteText(dm_.get()), A("Авто \"Киев - Полтава\""));
  // The ordering end of each route follows the server's minutes (30 by
  // default): 9:00 gives 8:30.
  EXPECT_EQ(Text(routes, "EndOrdTime"), "8:30:00");

  // A double-click on the first row chooses it; the text carries the
  // train number.
  driver_->On<TFRoute>([](TFRoute* r) { DoubleClickRow(r, 0); });
  ASSERT_TRUE(ShowRoutes(false, &Window(), dm_.get()));
  EXPECT_EQ(routes->RecordNo(), 1);
  EXPECT_EQ(RouteText(dm_.get()), A(" 700 - Поезд \"Киев - Харьков\""));
  EXPECT_GE(ChosenRouteID(dm_.get()), std::int64_t{1} << 31);

  // Closing the window leaves without a choice.
  driver_->On<TFRoute>([](TFRoute* r) { r->Close(); });
  EXPECT_FALSE(ShowRoutes(false, &Window(), dm_.get()));
  EXPECT_TRUE(driver_->Done());

  // The window kept its placement and its grid's layout file.
  EXPECT_TRUE(fs::exists(Program() + "/FRoute.STM"));
  EXPECT_TRUE(params_->ValueExists("Windows", "FRoute.Width"));
}

TEST_F(ListWindowsTest, AnEmptyRouteListForADeliveryOpensNoWindowButOneForAMeetingDoes) {
  EditCatalogue([](TQXOrdersCatalogue& c) {
    TQXDataSet& routes = c.Table(orders::kRoutes);
    while (!routes.GetEmpty()) {
      routes.First();
      routes.Delete();
    }
  });
  Connected();
  EXPECT_FALSE(ShowRoutes(true, &Window(), dm_.get()));
  EXPECT_TRUE(dm_->TimeRouteTable->Empty());
  bool shown = false;
  driver_->On<TFRoute>([&](TFRoute* r) {
    shown = true;
    r->Close();
  });
  EXPECT_FALSE(ShowRoutes(false, &Window(), dm_.get()));
  EXPECT_TRUE(shown);
  // Enter on an empty list chooses nothing either.
  driver_->On<TFRoute>([](TFRoute* r) {
    Key(r, Qt::Key_Return);
    EXPECT_EQ(r->ModalResult(), mrNone);
    r->Close();
  });
  EXPECT_FALSE(ShowRoutes(false, &Window(), dm_.get()));
  EXPECT_EQ(ChosenRouteID(dm_.get()), 0);
}

// The two plain lists: each loads its rows, stands on the last one, sends
// its request again from the navigator's refresh button and closes on
// Escape.
struct PlainList {
  const char* Name;
  std::function<void(TComponent*, TFDM*)> Show;
  TQXComTable* TFDM::*Table;
  const char* LastField;
  const char* Picture;
};

TEST_F(ListWindowsTest, NewArrivalsAndMeetingHistoryLoadStandOnTheLastRowRefreshAndCloseOnEscape) {
  AddMorningRoute();
  TFMain& w = Connected();
  // Two meetings, the morning route's last.
  ASSERT_TRUE(w.ExecuteRequest("GetClientRoutes", {TVariant(false)}));
  const std::int64_t firstRoute = w.AnswerBook->FindSheetByName("Kit")->Entry(1, 1)->ConvertToInt64();
  // Meetings to come: the server refuses one on a day gone by.
  const double day = w.GetServerDate() + 30;
  ASSERT_TRUE(w.ExecuteRequest("OSKitMeeting", {TVariant::Int64(firstRoute), TVariant(day), TVariant(A("утром"))}));
  ASSERT_TRUE(w.ExecuteRequest("OSKitMeeting", {TVariant::Int64(kMorningRoute), TVariant(day + 1), TVariant(A("у склада"))}));

  const PlainList lists[] = {
      {"news", ShowNewArrivals, &TFDM::NewArrTable, "MAN_NAME", "new_arrivals.png"},
      {"meetings", ShowMeetingHistory, &TFDM::TrDetHistTable, "COMMENT", "meeting_history.png"},
  };
  for (const PlainList& list : lists) {
    SCOPED_TRACE(list.Name);
    TQXComTable* table = dm_.get()->*list.Table;
    std::string last;
    std::int64_t rows = 0;
    driver_->On<TClientListForm>([&](TClientListForm* f) {
      rows = table->RecordCount();
      EXPECT_EQ(table->RecordNo(), rows);
      EXPECT_EQ(f->DWGrid->CurrentDataRow(), static_cast<int>(rows) - 1);
      last = Text(table, list.LastField);
      SavePicture(f, list.Name == std::string("news") ? "QX_NEW_ARRIVALS_PNG" : "QX_MEETING_HISTORY_PNG",
                  list.Picture);
      // Refresh asks the server again rather than rereading the table.
      ClearTable(table);
      ASSERT_TRUE(table->Empty());
      Click(f->DWNavigator->Button(controls::qntRefresh));
      EXPECT_EQ(table->RecordCount(), rows);
      EXPECT_EQ(table->RecordNo(), rows);
      Key(f, Qt::Key_Escape);
    });
    list.Show(&w, dm_.get());
    EXPECT_TRUE(driver_->Done());
    EXPECT_GT(rows, 1);
    if (std::string(list.Name) == "news") {
      EXPECT_EQ(rows, 4);
      EXPECT_EQ(dm_->Field(table, "DATE")->AsVariant().ToDate(), EncodeDate(2026, 11, 22));  // the newest
    } else {
      EXPECT_EQ(rows, 2);
      EXPECT_EQ(last, A("у склада"));
      EXPECT_EQ(Text(table, "DESTINAT"), A("Киев - Полтава"));
    }
  }
}

// ---- the delivery dialog ----------------------------------------------------------------

TEST_F(ListWindowsTest, AMorningDeliveryEndsOrderingAtHalfPastSevenAndTheNextPackageListShowsIt) {
  AddMorningRoute();
  OrdersConf("minutes_before_departure = 90\n");
  TFMain& w = Connected();
  const std::int32_t kit = OpenPackage(w);
  std::unique_ptr<TFDelivery> dialog(Construct<TFDelivery>(&w, dm_.get()));
  EXPECT_EQ(dialog->Caption(), A("Доставка №") + Text(dm_->OSKitTable, "K_NUMB"));
  const TDateTime tomorrow = w.GetServerDate() + 1;
  driver_->On<TFDelivery>([&](TFDelivery* d) {
    EXPECT_FALSE(d->OkButton->Enabled());
    ChooseRouteWithEnter();
    Click(d->BrowseBitBtn);
    EXPECT_EQ(d->TransPanel->Caption(), A("Авто \"Киев - Полтава\""));
    EXPECT_EQ(d->TimePanel->Caption(), " 9:00");
    EXPECT_EQ(d->OrderTimePanel->Caption(), " 7:30");
    EXPECT_TRUE(d->OkButton->Enabled());
    d->DateTimePicker->SetDate(tomorrow);
    WidgetOf(d->CommentEdit)->setFocus();
    platform::testing::TypeText(WidgetOf(d->CommentEdit), QString::fromUtf8("у подъезда"));
    SavePicture(d, "QX_DELIVERY_PNG", "delivery_dialog.png");
    Click(d->OkButton);
  });
  ASSERT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(boxes.Shown().empty());

  // What the package command sends, and the package list that follows.
  const TQXValues values = dialog->DeliveryValues(kit);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[1].ToInt64(), kMorningRoute);
  EXPECT_EQ(values[2].ToDouble(), tomorrow);
  EXPECT_EQ(values[3].ToString(), "09:00:00");
  EXPECT_EQ(values[4].ToString(), A("у подъезда"));
  ASSERT_TRUE(w.ExecuteRequest("OSKitDelivery", values));
  ASSERT_TRUE(w.ExecuteRequest("ExecuteActiveKits", {TVariant(0), TVariant(kit), TVariant("")}));
  const TQXMemorySheet* list = w.AnswerBook->FindSheetByName("Kit");
  ASSERT_NE(list, nullptr);
  bool found = false;
  for (std::int32_t row = 0; row < list->GetRowCount(); ++row) {
    if (list->Entry(row, 1)->ConvertToInt64() != kit) continue;
    found = true;
    EXPECT_EQ(list->Entry(row, 5)->ConvertToInt64(), 1);  // QP_OUT: the delivery is set
    EXPECT_EQ(list->Entry(row, 6)->ConvertToDateTime(), tomorrow);  // OE_DATE
  }
  EXPECT_TRUE(found);
}

// Whether the order end time (7:30 on the picked day) has passed, by the
// server's clock at the moment OK is pressed.
struct PassedCase {
  int Day;         // the picked day, from the server's
  int Hour, Minute;  // the server's time of day
  bool Refused;
};

TEST_F(ListWindowsTest, ADeliveryWhoseOrderingHasEndedIsRefusedAndKeepsWhatWasEntered) {
  AddMorningRoute();
  OrdersConf("minutes_before_departure = 90\n");
  TFMain& w = Connected();
  OpenPackage(w);
  const PassedCase cases[] = {
      {0, 8, 0, true}, {0, 7, 29, false}, {1, 23, 0, false}, {-1, 6, 0, true},
  };
  for (const PassedCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Day) + " " + std::to_string(c.Hour) + ":" + std::to_string(c.Minute));
    boxes.Clear();
    std::unique_ptr<TFDelivery> dialog(Construct<TFDelivery>(&w, dm_.get()));
    driver_->On<TFDelivery>([&](TFDelivery* d) {
      ChooseRouteWithEnter();
      Click(d->BrowseBitBtn);
      const TDateTime today = w.GetServerDate();
      w.ServerClock->SetServerNow(today + EncodeTime(c.Hour, c.Minute, 0, 0));
      d->DateTimePicker->SetDate(today + c.Day);
      WidgetOf(d->CommentEdit)->setFocus();
      platform::testing::TypeText(WidgetOf(d->CommentEdit), "gate 4");
      // The checks run once this action is over and the dialog's loop
      // sees the OK; the next action finds the dialog still open.
      if (c.Refused) {
        driver_->On<TFDelivery>([&](TFDelivery* d) {
          EXPECT_EQ(Boxes(), std::vector<std::string>{A("Время истекло!..")});
          ASSERT_EQ(boxes.Shown().size(), 1u);
          EXPECT_EQ(boxes.Shown()[0].Caption, d->Caption());
          EXPECT_EQ(boxes.Shown()[0].Flags & MB_ICONWARNING, static_cast<unsigned>(MB_ICONWARNING));
          EXPECT_EQ(d->OrderTimePanel->Font()->Color(), clRed);
          EXPECT_EQ(d->Comment(), "gate 4");
          EXPECT_EQ(d->TransPanel->Caption(), A("Авто \"Киев - Полтава\""));
          if (c.Day == 0) SavePicture(d, "QX_DELIVERY_REFUSED_PNG", "delivery_refused.png");
          Click(d->CancelButton);
        });
      }
      Click(d->OkButton);
    });
    EXPECT_EQ(dialog->ShowModal(), c.Refused ? mrCancel : mrOk);
    EXPECT_TRUE(driver_->Done());
    if (!c.Refused) {
      EXPECT_TRUE(boxes.Shown().empty());
    }
  }
}

// Midnight is what a time field stores as empty: a package whose ordering
// ends at 00:00 of a past day has ended, one ending at 00:00 tomorrow has
// not; without an end date nothing has ended. (The window would otherwise
// take a midnight end for no end at all.)
TEST_F(ListWindowsTest, AnOrderEndAtMidnightIsAnEndAndNoEndDateIsNone) {
  TFMain& w = Connected();
  OpenPackage(w);
  TQXComTable* kits = dm_->OSKitTable;
  const TDateTime today = w.GetServerDate();
  w.ServerClock->SetServerNow(today + EncodeTime(10, 0, 0, 0));
  struct Case {
    int Day;         // the end date, from the server's day; 99: none
    bool Expired;
  } cases[] = {{-1, true}, {0, true}, {1, false}, {99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Day);
    kits->Edit(false);
    if (c.Day == 99)
      dm_->Field(kits, "OE_DATE")->Empty();
    else
      dm_->Field(kits, "OE_DATE")->SetAsVariant(TVariant::Double(today + c.Day));
    dm_->Field(kits, "OE_TIME")->SetAsVariant(TVariant::Double(EncodeTime(0, 0, 0, 0)));
    kits->Post();
    ASSERT_TRUE(dm_->Field(kits, "OE_TIME")->IsEmpty());
    EXPECT_EQ(w.IsPackageExpired(), c.Expired);
  }
}

TEST_F(ListWindowsTest, ConfirmingTheDeliveryOrMeetingWithoutARouteIsRefused) {
  TFMain& w = Connected();
  OpenPackage(w);
  ClearTable(dm_->TimeRouteTable);
  std::unique_ptr<TFDelivery> delivery(Construct<TFDelivery>(&w, dm_.get()));
  std::unique_ptr<TFMeeting> meeting(Construct<TFMeeting>(&w, dm_.get()));
  for (TRouteDialog* dialog : {static_cast<TRouteDialog*>(delivery.get()), static_cast<TRouteDialog*>(meeting.get())}) {
    SCOPED_TRACE(dialog->Name());
    boxes.Clear();
    driver_->On<TRouteDialog>([&](TRouteDialog* d) {
      EXPECT_FALSE(d->OkButton->Enabled());
      WidgetOf(d->CommentEdit)->setFocus();
      platform::testing::TypeText(WidgetOf(d->CommentEdit), "kept");
      // Enter on the disabled default button does nothing; a close with
      // OK from elsewhere is still checked.
      Key(d, Qt::Key_Return);
      EXPECT_TRUE(boxes.Shown().empty());
      d->SetModalResult(mrOk);
    });
    driver_->On<TRouteDialog>([&](TRouteDialog* d) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{A("Не указан маршрут!")});
      EXPECT_EQ(d->Comment(), "kept");
      Key(d, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(driver_->Done());
  }
}

// ---- the meeting dialog ----------------------------------------------------------------

TEST_F(ListWindowsTest, AMeetingOnAPastDayIsRefusedAndOnTodayIsSentAndListedInTheHistory) {
  AddMorningRoute();
  TFMain& w = Connected();
  std::unique_ptr<TFMeeting> dialog(Construct<TFMeeting>(&w, dm_.get()));
  driver_->On<TFMeeting>([&](TFMeeting* d) {
    EXPECT_EQ(d->Caption(), A("Встреча"));
    d->DateTimePicker->SetDate(w.GetServerDate() - 1);
    ChooseRouteWithEnter();
    Click(d->BrowseBitBtn);
    EXPECT_EQ(d->TransPanel->Caption(), A("Авто \"Киев - Полтава\""));
    EXPECT_TRUE(d->OkButton->Enabled());
    EXPECT_EQ(d->DateTimePicker->Font()->Color(), clRed);
    WidgetOf(d->CommentEdit)->setFocus();
    platform::testing::TypeText(WidgetOf(d->CommentEdit), QString::fromUtf8("с документами"));
    driver_->On<TFMeeting>([&](TFMeeting* d) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{A("Дата указана некорректно!..")});
      EXPECT_EQ(d->Comment(), A("с документами"));
      SavePicture(d, "QX_MEETING_PNG", "meeting_dialog.png");
      d->DateTimePicker->SetDate(w.GetServerDate());
      Click(d->OkButton);
    });
    Click(d->OkButton);
  });
  ASSERT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(boxes.Shown().size(), 1u);
  const TQXValues values = dialog->MeetingValues();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].ToInt64(), kMorningRoute);
  EXPECT_EQ(std::floor(values[1].ToDouble()), w.GetServerDate());
  ASSERT_TRUE(w.ExecuteRequest("OSKitMeeting", values));

  driver_->On<TFMeetingHistory>([](TFMeetingHistory* h) { Key(h, Qt::Key_Escape); });
  ShowMeetingHistory(&w, dm_.get());
  TQXComTable* history = dm_->TrDetHistTable;
  EXPECT_EQ(history->RecordCount(), 1);
  EXPECT_EQ(Text(history, "COMMENT"), A("с документами"));
  EXPECT_EQ(Text(history, "DESTINAT"), A("Киев - Полтава"));
}

// The meeting dialog takes 100 characters and the server keeps them all:
// the history lists the comment whole, as typed.
TEST_F(ListWindowsTest, AMeetingCommentOfAHundredCharactersIsListedWholeInTheHistory) {
  AddMorningRoute();
  TFMain& w = Connected();
  QString typed;
  for (int i = 0; typed.size() < 101; ++i) typed += QString::fromUtf8(i % 2 ? "Ж" : "д") + QString::number(i % 10);
  typed.truncate(101);
  const std::string whole = A(typed.left(100).toStdString().c_str());
  std::unique_ptr<TFMeeting> dialog(Construct<TFMeeting>(&w, dm_.get()));
  driver_->On<TFMeeting>([&](TFMeeting* d) {
    d->DateTimePicker->SetDate(w.GetServerDate() + 1);
    ChooseRouteWithEnter();
    Click(d->BrowseBitBtn);
    WidgetOf(d->CommentEdit)->setFocus();
    // The 101st character finds no room.
    platform::testing::TypeText(WidgetOf(d->CommentEdit), typed);
    EXPECT_EQ(d->Comment(), whole);
    Click(d->OkButton);
  });
  ASSERT_EQ(dialog->ShowModal(), mrOk);
  boxes.Clear();
  ASSERT_TRUE(w.ExecuteRequest("OSKitMeeting", dialog->MeetingValues()));
  EXPECT_TRUE(boxes.Shown().empty());

  TQXComTable* history = dm_->TrDetHistTable;
  driver_->On<TFMeetingHistory>([&](TFMeetingHistory* h) {
    EXPECT_EQ(Text(history, "COMMENT"), whole);
    SavePicture(h, "QX_MEETING_HISTORY_LONG_PNG", "meeting_history_long_comment.png");
    Key(h, Qt::Key_Escape);
  });
  ShowMeetingHistory(&w, dm_.get());
  EXPECT_TRUE(driver_->Done());
  EXPECT_EQ(history->RecordCount(), 1);
  EXPECT_EQ(Text(history, "COMMENT"), whole);
}

// ---- the order date dialog ---------------------------------------------------------------

TEST_F(ListWindowsTest, TheOrderDateMayBeTheServersDayButNotTheDayBefore) {
  TFMain& w = Connected();
  // A fixed moment on the server's clock, so the day cannot turn meanwhile.
  w.ServerClock->SetServerNow(EncodeDate(2026, 12, 15) + EncodeTime(14, 0, 0, 0));
  std::unique_ptr<TFEOrder> dialog(Construct<TFEOrder>(&w));
  EXPECT_EQ(std::floor(dialog->DatePicker->DateTime()), EncodeDate(2026, 12, 15));
  driver_->On<TFEOrder>([&](TFEOrder* d) {
    d->DatePicker->SetDate(EncodeDate(2026, 12, 14));
    driver_->On<TFEOrder>([&](TFEOrder* d) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{A("Не правильно указана дата!")});
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Caption, A("Завершение заказа"));
      SavePicture(d, "QX_ORDER_DATE_PNG", "order_date_dialog.png");
      d->DatePicker->SetDate(EncodeDate(2026, 12, 15));
      Click(d->OkButton);
    });
    Click(d->OkButton);
  });
  ASSERT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(dialog->GetOrderEndDate(), EncodeDate(2026, 12, 15));
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

// The day typed (14, the day before the server's) and Enter: refused. The
// editor had moved on to the month as the day was typed; the day typed
// next goes into the day again.
TEST_F(ListWindowsTest, AfterARefusedOrderDateTheDayTypedNextGoesIntoTheDay) {
  TFMain& w = Connected();
  w.ServerClock->SetServerNow(EncodeDate(2026, 12, 15) + EncodeTime(14, 0, 0, 0));
  std::unique_ptr<TFEOrder> dialog(Construct<TFEOrder>(&w));
  std::vector<std::string> refused;
  TDateTime first = 0, second = 0;
  driver_->On<TFEOrder>([&](TFEOrder* d) {
    d->DatePicker->SetFocus();
    Type(d, "14");
    first = d->DatePicker->DateTime();
    // Once the refusal has been shown, the dialog is worked again.
    driver_->On<TFEOrder>([&](TFEOrder* d) {
      refused = Boxes();
      Type(d, "16");
      second = d->DatePicker->DateTime();
      // A date refused again ends the dialog all the same.
      driver_->On<TFEOrder>([](TFEOrder* d) { Click(d->CancelButton); });
      Click(d->OkButton);
    });
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(std::floor(first), EncodeDate(2026, 12, 14));
  EXPECT_EQ(refused, std::vector<std::string>{A("Не правильно указана дата!")});
  EXPECT_EQ(std::floor(second), EncodeDate(2026, 12, 16));
  EXPECT_EQ(dialog->GetOrderEndDate(), EncodeDate(2026, 12, 16));
}

TEST(ListWindowTexts, HoursAndMinutesCutTheLongTimeFormatBeforeItsLastSeparator) {
  ScopedFormatSettings saved;
  struct Case {
    const char* Format;
    TDateTime Time;
    const char* Expected;
  } cases[] = {
      {"H:mm:ss", EncodeTime(7, 30, 0, 0), "7:30"},
      {"hh:mm:ss", EncodeTime(7, 30, 0, 0), "07:30"},
      {"H:mm:ss", EncodeTime(18, 5, 59, 0), "18:05"},
      // A format without seconds keeps its hours and minutes whole.
      {"H:mm", EncodeTime(9, 0, 0, 0), "9:00"},
  };
  for (const Case& c : cases) {
    FormatSettings().LongTimeFormat = c.Format;
    EXPECT_EQ(HoursAndMinutes(c.Time), c.Expected) << c.Format;
  }
}

TEST(ListWindowTexts, OrderingEndsTheLeadBeforeTheDepartureInWholeMinutesWrappingPastMidnight) {
  ScopedFormatSettings saved;
  FormatSettings().LongTimeFormat = "H:mm:ss";
  struct Case {
    int Hour, Minute;
    std::int64_t Lead;
    const char* Expected;
  } cases[] = {
      {9, 0, 90, "7:30"}, {18, 0, 30, "17:30"}, {14, 10, 0, "14:10"},
      {1, 0, 90, "23:30"}, {0, 0, 1, "23:59"}, {23, 59, 1440 + 59, "23:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HoursAndMinutes(OrderEndTime(EncodeTime(c.Hour, c.Minute, 0, 0), c.Lead)), c.Expected)
        << c.Hour << ":" << c.Minute << " - " << c.Lead;
}

}  // namespace
}  // namespace qx::client
