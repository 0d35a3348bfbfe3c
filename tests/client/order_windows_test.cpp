// The order windows against the real data server with the orders module:
// the search in the suppliers' offers typed and chosen with real keys, the
// offer detail with its ordering and analogues, the chosen offer's whole
// 64-bit id back to the caller, the server's notice, failed requests that
// keep what the tables held, and the orders' state. Modal windows are
// driven from toolkit timers once they are up; each window leaves a
// picture in the build folder.
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/order_windows.h"
#include "client/common_routines.h"
#include "client/table_routines.h"
#include "orders_client_fixture.h"
#include "platform/datetime.h"
#include "platform/ui/qt/host.h"

namespace qx::client {
namespace {

using namespace orders_test;
using controls::TQXGridColumn;

constexpr std::int64_t k2To31 = std::int64_t{1} << 31;

class OrderWindowsTest : public OrdersClientTest {
 protected:
  void SetUp() override {
    OrdersClientTest::SetUp();
    // The search box's list lives as long as the process: a number an
    // earlier case typed would come up in this case's box (and "vd" typed
    // after it would read "vdvd"). Every case starts with an empty list.
    OrderMRUList().clear();
  }
  // The first request's information blocks are answered as they come up.
  void Connect() {
    answerer_ = std::make_unique<ModalAnswerer>();
    StartServer();
    PointAtServer();
    ASSERT_TRUE(Window().ExecuteRequest("Refresh", {}));
  }
  TFOrder* NewOrder() {
    TDeploymentSettings deployment;
    deployment.ContactPhone = "(044) 555-01-01\r\n(067) 555-02-02";
    deployment.Site = "orders.example.org";
    order_.reset(Construct<TFOrder>(&Window(), dm_.get(), deployment));
    return order_.get();
  }
  static void Key(TControl* c, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(WidgetOf(c), key, mods);
  }
  // A key given to the window as the user gives it: it reaches whatever has
  // the focus there, an open pop-up first.
  static void UserKey(TCustomForm* form, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(WidgetOf(form)->windowHandle(), key, mods);
    QApplication::processEvents();
  }
  // Shows the order window, types "vd" into its search box and opens the
  // offers of the number found with Enter (OnDetailReady acts in them);
  // Escape closes the order window once they are closed.
  static void OpenOffersOfTypedNumber(TFOrder* order) {
    ShowWith(order, [order] {
      order->SearchComboBox->SetFocus();
      QTest::keyClicks(static_cast<QComboBox*>(WidgetOf(order->SearchComboBox))->lineEdit(), "vd");
      Key(order->SearchComboBox, Qt::Key_Return);
      Key(order->DWGrid, Qt::Key_Return);
      Key(order->DWGrid, Qt::Key_Escape);
    });
  }
  // Runs script once form is up modally, then shows it; answers its result.
  static TModalResult ShowWith(TCustomForm* form, const std::function<void()>& script) {
    QTimer::singleShot(0, [script] { script(); });
    return form->ShowModal();
  }
  std::string Text(TQXComTable* t, const char* field) { return dm_->Field(t, field)->AsString(); }
  std::int64_t Int(TQXComTable* t, const char* field) { return dm_->Field(t, field)->AsVariant().ToInt64(); }
  // One column's values along the table's current order.
  std::vector<std::string> Column(TQXComTable* t, const char* field) {
    std::vector<std::string> values;
    for (t->First(); !t->Eof(); t->Next()) values.push_back(Text(t, field));
    return values;
  }
  // A found number in CRPartsTable as the search leaves it.
  void FoundPart(std::int64_t id, std::int64_t maker, const std::string& number) {
    ClearTable(dm_->CRPartsTable);
    TQXComTable* t = dm_->CRPartsTable;
    t->Append(false);
    dm_->Field(t, "ID")->SetAsVariant(TVariant::Int64(id));
    dm_->Field(t, "MAN_ID")->SetAsInteger(maker);
    dm_->Field(t, "MAN_NAME")->SetAsString("VDO");
    dm_->Field(t, "POS_NAME")->SetAsString(number);
    t->Post();
  }

  void TearDown() override {
    // The search window goes before the main window that owns it.
    order_.reset();
    answerer_.reset();
    OrdersClientTest::TearDown();
  }

  std::unique_ptr<ModalAnswerer> answerer_;
  std::unique_ptr<TFOrder> order_;
};

// The search typed into the box with Enter, the grid's Enter on a found
// number, the offer chosen with Enter in the detail. The found part's own
// offer, the cheaper one, has an id above 2^31, which the reserve request
// cannot carry: Enter on it is refused with a warning that names it, and
// the detail stays open. Its analogue's offer is chosen instead: the choice
// closes the detail and then the search window, and the offer's id with its
// prices and terms comes back to the caller.
TEST_F(OrderWindowsTest, TypedSearchAndEnterChooseAnOfferAndOneTooWideToReserveIsRefusedAtOnce) {
  Connect();
  TFOrder* order = NewOrder();
  EXPECT_EQ(order->Caption(), A("Заказать"));
  EXPECT_EQ(order->ChosenOfferID(), 0);
  EXPECT_EQ(order->Chosen().Return, -1);
  EXPECT_FALSE(order->FirstAction->Enabled());
  order->MatchCheckBox->SetChecked(false);

  std::int64_t wideId = 0, rowId = 0, rowKes = 0;
  std::string rowNumber, detailCaption, refusal, refusalCaption;
  bool openAfterRefusal = false;
  int detailsShown = 0;
  order->OnDetailReady = [&](TFOrderDetail* detail) {
    ++detailsShown;
    detailCaption = detail->Caption();
    QTimer::singleShot(0, [&, detail] {
      // The first offer by the keyboard from the last, then Enter.
      Key(detail->DWGrid, Qt::Key_End, Qt::ControlModifier);
      Key(detail->DWGrid, Qt::Key_Home, Qt::ControlModifier);
      TQXComTable* offers = dm_->CRDetailsTable;
      wideId = Int(offers, "ID");
      SavePicture(detail, "QX_ORDER_DETAIL_PNG", "client_order_detail.png");
      boxes.Clear();
      Key(detail->DWGrid, Qt::Key_Return);
      if (boxes.Shown().size() == 1) {
        refusal = boxes.Shown()[0].Text;
        refusalCaption = boxes.Shown()[0].Caption;
      }
      openAfterRefusal = detail->Visible() && detail->ModalResult() == mrNone;
      Key(detail->DWGrid, Qt::Key_Down);
      rowId = Int(offers, "ID");
      rowKes = Int(offers, "KES_ID");
      rowNumber = Text(offers, "POS_NAME");
      Key(detail->DWGrid, Qt::Key_Return);
    });
  };
  const TModalResult result = ShowWith(order, [&] {
    order->SearchComboBox->SetFocus();
    QTest::keyClicks(static_cast<QComboBox*>(WidgetOf(order->SearchComboBox))->lineEdit(), "vd");
    Key(order->SearchComboBox, Qt::Key_Return);
    EXPECT_GT(dm_->CRPartsTable->RecordCount(), 1);
    EXPECT_TRUE(order->FirstAction->Enabled());
    EXPECT_TRUE(order->LastAction->Enabled());
    EXPECT_EQ(order->StatusLabel->Caption(), "");
    SavePicture(order, "QX_ORDER_PNG", "client_order.png");
    Key(order->DWGrid, Qt::Key_Return);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(detailsShown, 1);
  EXPECT_EQ(detailCaption, Text(dm_->CRPartsTable, "MAN_NAME") + " " + Text(dm_->CRPartsTable, "POS_NAME"));
  ASSERT_GE(wideId, k2To31);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_NE(refusal.find(std::to_string(wideId)), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(A("Выберите другое предложение")), std::string::npos) << refusal;
  EXPECT_EQ(refusalCaption, A("Выбрать"));
  ASSERT_GT(rowId, 0);
  ASSERT_LT(rowId, k2To31);
  EXPECT_EQ(order->ChosenOfferID(), rowId);
  EXPECT_EQ(order->Chosen().KesID, rowKes);
  EXPECT_EQ(order->Chosen().PosName, rowNumber);
  EXPECT_GT(order->Chosen().KesPrice, 0);
  EXPECT_GT(order->Chosen().CliPrice, 0);
  // The typed text leads the box's list for the next opening.
  order_.reset();
  ASSERT_FALSE(OrderMRUList().empty());
  EXPECT_EQ(OrderMRUList().front(), "vd");
  EXPECT_TRUE(fs::exists(Program() + "/FOrder.STM"));
  EXPECT_TRUE(fs::exists(Program() + "/FOrderDetail.STM"));
}

// The currency box of the offer detail: a currency chosen from its list
// with the mouse is written into the settings and saved at once, the box
// shows it, the price titles name it and the prices are worked out in it.
TEST_F(OrderWindowsTest, ACurrencyChosenFromTheListIsSavedAndThePricesFollowIt) {
  Connect();
  ASSERT_GE(dm_->RateTable->RecordCount(), 2) << Rates();
  TFOrder* order = NewOrder();
  order->MatchCheckBox->SetChecked(false);
  TQXComTable* settings = dm_->SettingsTable;
  std::int64_t before = -1, after = -1;
  std::string priceBefore, priceAfter, shown, title;
  bool dropped = false, closed = false;
  QImage listPicture;
  std::set<QRgb> trackColours;
  order->OnDetailReady = [&](TFOrderDetail* detail) {
    QTimer::singleShot(0, [&, detail] {
      TQXComTable* offers = dm_->CRDetailsTable;
      offers->First();
      before = dm_->Field(settings, "RATE_ID")->IsEmpty() ? 0 : Int(settings, "RATE_ID");
      priceBefore = Text(offers, "CKesPrice");
      controls::TQXDWLookupComboBox* combo = detail->RateDWLookupComboBox;
      QTest::mouseClick(WidgetOf(combo), Qt::LeftButton, Qt::NoModifier,
                        QPoint(combo->Width() - combo->ButtonWidth() / 2 - 2, combo->Height() / 2));
      QApplication::processEvents();
      dropped = combo->IsDroppedDown();
      if (dropped) {
        controls::TQXLookupDataList* list = combo->List();
        // A row of another currency than the one the box showed.
        int row = 0;
        while (row < list->RowCount() && (list->Row(row).Text.empty() || list->Row(row).Text == combo->Text())) ++row;
        SavePicture(detail, "QX_ORDER_DETAIL_RATES_PNG", "client_order_detail_rates.png");
        // The list is a window of its own: drawn, not left black, its rows'
        // texts in the window's colours.
        listPicture = ScreenGrab(list);
        const char* out = std::getenv("QX_ORDER_DETAIL_RATES_LIST_PNG");
        EXPECT_TRUE(listPicture.save(out ? out : "client_order_detail_rates_list.png", "PNG"));
        // Every currency stands in the rows: the bar has nothing to move and
        // shows no thumb, its track between the arrows one colour on the
        // screen.
        EXPECT_LE(dm_->RateTable->RecordCount(), list->RowCount()) << Rates();
        EXPECT_TRUE(list->AllRecordsShown()) << list->RowCount() << " rows for " << dm_->RateTable->RecordCount();
        const int bar = GetSystemMetrics(SM_CXVSCROLL);
        for (int y = bar + 3; y < list->ClientHeight() - bar - 3; ++y)
          for (int x = list->ClientWidth() - bar + 3; x < list->ClientWidth() - 3; ++x)
            trackColours.insert(listPicture.pixel(x, y) & 0xFFFFFF);
        QTest::mouseClick(WidgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(20, 1 + row * list->RowHeight() + 3));
        QApplication::processEvents();
        closed = !combo->IsDroppedDown();
      }
      after = dm_->Field(settings, "RATE_ID")->IsEmpty() ? 0 : Int(settings, "RATE_ID");
      shown = combo->Text();
      title = detail->DWGrid->Columns()
                  ->Items(FindDBGridColumn(detail->DWGrid->Columns(), dm_->Field(offers, "CKesPrice")))
                  ->Title()
                  ->Caption();
      offers->First();
      priceAfter = Text(offers, "CKesPrice");
      Key(detail->DWGrid, Qt::Key_Escape);
    });
  };
  OpenOffersOfTypedNumber(order);
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(closed);
  ASSERT_FALSE(listPicture.isNull());
  EXPECT_GT(ColourCount(listPicture), 2) << "the drop-down list is drawn in one or two colours";
  int black = 0;
  for (int y = 0; y < listPicture.height(); ++y)
    for (int x = 0; x < listPicture.width(); ++x) black += (listPicture.pixel(x, y) & 0xFFFFFF) == 0;
  EXPECT_LT(black, listPicture.width() * listPicture.height() / 4) << "the drop-down list is mostly black";
  EXPECT_EQ(trackColours.size(), 1u) << "the list's scroll bar shows a thumb though every currency is in its rows";
  EXPECT_NE(after, before);
  EXPECT_EQ(settings->State(), qdsBrowse) << "the choice is posted";
  EXPECT_EQ(dm_->Field(settings, "LRateName")->AsString(), shown);
  EXPECT_NE(title.find(shown), std::string::npos) << title;
  EXPECT_NE(priceAfter, priceBefore);
}

// The currency box sits on the tool bar's caption line: in the screen's
// picture of the bar, the row the box's text stands on is the row the
// buttons' captions stand on (the buttons that are not held down, whose
// captions all share one row).
TEST_F(OrderWindowsTest, TheCurrencyBoxTextStandsOnTheToolBarCaptionLine) {
  Connect();
  TFMain& w = Window();
  FoundPart(30, 6, "ANY-30");
  std::unique_ptr<TFOrderDetail> detail(Construct<TFOrderDetail>(&w, dm_.get()));
  ASSERT_TRUE(detail->LoadOfferDetails());
  QImage bar;
  std::vector<std::pair<std::string, platform::TRect>> buttons;
  platform::TRect box;
  ShowWith(detail.get(), [&] {
    detail->DWGrid->SetFocus();
    QApplication::processEvents();
    bar = platform::testing::ScreenPicture(WidgetOf(detail->ToolBar));
    for (int i = 0; i < detail->ToolBar->ControlCount(); ++i) {
      auto* b = dynamic_cast<TToolButton*>(detail->ToolBar->Controls(i));
      if (b && b->Visible() && !b->Down() && !b->Caption().empty())
        buttons.emplace_back(b->Name(), b->BoundsRect());
    }
    controls::TQXDWLookupComboBox* combo = detail->RateDWLookupComboBox;
    // The text part of the box, inside its edge and left of its button.
    box = combo->BoundsRect();
    box.Left += 3;
    box.Top += 2;
    box.Bottom -= 2;
    box.Right -= combo->ButtonWidth() + 2;
    detail->Close();
  });
  ASSERT_FALSE(bar.isNull());
  const char* out = std::getenv("QX_ORDER_DETAIL_TOOLBAR_PNG");
  EXPECT_TRUE(bar.save(out ? out : "client_order_detail_toolbar.png", "PNG"));
  auto rect = [](const platform::TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); };
  ASSERT_GE(buttons.size(), 2u);
  const int captions = InkBaseline(bar, rect(buttons.front().second));
  ASSERT_GE(captions, 0) << buttons.front().first << " shows no caption";
  for (const auto& [name, bounds] : buttons) EXPECT_EQ(InkBaseline(bar, rect(bounds)), captions) << name;
  const int text = InkBaseline(bar, rect(box));
  ASSERT_GE(text, 0) << "the box shows no text";
  EXPECT_EQ(text, captions) << "the box's text stands " << captions - text << " rows above the captions' line";
}

// The currency list opened from the keyboard (Tab to the box, Alt+Down),
// as a user does: Escape closes the list and leaves the offer window open
// on the currency it had; only the next Escape closes the window. The keys
// go to the window as the user's do, to whatever has the focus there.
TEST_F(OrderWindowsTest, EscapeInTheOpenCurrencyListClosesOnlyTheList) {
  Connect();
  ASSERT_GE(dm_->RateTable->RecordCount(), 2) << Rates();
  TFOrder* order = NewOrder();
  order->MatchCheckBox->SetChecked(false);
  bool reached = false, dropped = false, stepped = false, listClosed = false, stillOpen = false, closedAfter = false;
  std::string textBefore, textAfter;
  order->OnDetailReady = [&](TFOrderDetail* detail) {
    QTimer::singleShot(0, [&, detail] {
      controls::TQXDWLookupComboBox* combo = detail->RateDWLookupComboBox;
      // Keys go to the active window: under a window manager the window is
      // active once the manager has made it so.
      QWidget* window = WidgetOf(detail);
      window->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window));
      for (int i = 0; i < 12 && !reached; ++i) {
        UserKey(detail, Qt::Key_Tab);
        reached = detail->ActiveControl() == combo;
      }
      if (!reached) {
        detail->Close();
        return;
      }
      UserKey(detail, Qt::Key_Down, Qt::AltModifier);
      dropped = combo->IsDroppedDown();
      // The currency the box shows as its list opens (a box fills its text
      // when first drawn).
      textBefore = combo->Text();
      UserKey(detail, Qt::Key_Down);  // a step in the list, given up by Escape
      stepped = combo->IsDroppedDown() && combo->Text() == textBefore;
      UserKey(detail, Qt::Key_Escape);
      listClosed = !combo->IsDroppedDown();
      stillOpen = detail->Visible() && detail->ModalResult() == mrNone;
      textAfter = combo->Text();
      UserKey(detail, Qt::Key_Escape);
      closedAfter = detail->ModalResult() != mrNone || !detail->Visible();
      if (!closedAfter) detail->Close();
    });
  };
  OpenOffersOfTypedNumber(order);
  ASSERT_TRUE(reached) << "Tab never reached the currency box";
  ASSERT_TRUE(dropped) << "Alt+Down did not open the list";
  EXPECT_FALSE(textBefore.empty()) << "the box showed no currency";
  EXPECT_TRUE(stepped) << "Down in the open list changed the box";
  EXPECT_TRUE(listClosed);
  EXPECT_TRUE(stillOpen) << "Escape in the list closed the offer window too";
  EXPECT_EQ(textAfter, textBefore);
  EXPECT_TRUE(closedAfter) << "the second Escape left the offer window open";
}

// Part 30's offer (its own, the only one of its group) with a markup of 10
// per cent: the purchase price 942,86 in hryvnia, the sale price 1037,146,
// which is 1037,15. Shown in hryvnia, in euro and in dollars and chosen
// with Enter in each: the window's titles name the currency on the screen
// itself, and the basket line holds the hryvnia figures every time, the
// ones the window shows in hryvnia. (Worked back from euro, the sale price
// used to read 1037,14 in the hryvnia view, and a choice in euro put the
// euro figures under the basket's hryvnia titles.)
TEST_F(OrderWindowsTest, AnOfferChosenInAnyCurrencyGoesIntoTheBasketInHryvniaAsTheWindowShowsIt) {
  Connect();
  params_->WriteValue("Settings", "AddPercent", TVariant::Byte(10));
  TFMain& w = Window();
  FoundPart(30, 6, "ANY-30");
  std::unique_ptr<TFOrderDetail> detail(Construct<TFOrderDetail>(&w, dm_.get()));
  ASSERT_TRUE(detail->LoadOfferDetails());
  TQXComTable* offers = dm_->CRDetailsTable;
  ASSERT_EQ(offers->RecordCount(), 1);
  TQXComTable* basket = dm_->BasketTable;
  TQXComTable* settings = dm_->SettingsTable;
  const std::string kSale = "1\xA0" "037,15";  // the locale groups thousands with a no-break space
  auto title = [&](const char* field) {
    return detail->DWGrid->Columns()->Items(FindDBGridColumn(detail->DWGrid->Columns(), dm_->Field(offers, field)))->Title();
  };
  struct Case {
    std::int64_t RateId;
    const char* Name;
    bool Hryvnia;
  };
  for (const Case& c : {Case{4, "UAH", true}, Case{1, "EUR", false}, Case{2, "USD", false}}) {
    SCOPED_TRACE(c.Name);
    ClearTable(basket);
    std::string sale, purchase;
    QImage screenTitles, drawnTitles;
    ShowWith(detail.get(), [&] {
      // The box's own change: the currency in the settings record, then
      // what the box does on a change.
      Record([&](TFDM& dm) { dm.Field(settings, "RATE_ID")->SetAsInteger(c.RateId); });
      detail->RateDWLookupComboBoxChange(detail->RateDWLookupComboBox);
      QApplication::processEvents();
      // The title row as the screen holds it, against the row drawn anew.
      const QRect row(WidgetOf(detail->DWGrid)->mapToGlobal(QPoint(0, 0)),
                      QSize(detail->DWGrid->ClientWidth(), detail->DWGrid->RowHeights(0)));
      screenTitles = QGuiApplication::primaryScreen()->grabWindow(0, row.x(), row.y(), row.width(), row.height()).toImage();
      drawnTitles = WidgetOf(detail->DWGrid)->grab(QRect(QPoint(0, 0), row.size())).toImage();
      offers->First();
      sale = dm_->Field(offers, "CKesPrice")->DisplayText();
      purchase = dm_->Field(offers, "CCliPrice")->DisplayText();
      Key(detail->DWGrid, Qt::Key_Return);
    });
    ASSERT_NE(detail->ChosenOfferID(), 0);
    EXPECT_EQ(title("CKesPrice")->Caption(), A("Цена|продажи, ") + c.Name);
    EXPECT_EQ(title("CCliPrice")->Caption(), A("Входная|цена, ") + c.Name);
    EXPECT_EQ(screenTitles.convertToFormat(QImage::Format_RGB32), drawnTitles.convertToFormat(QImage::Format_RGB32))
        << "the screen shows another title row than the grid draws";
    w.AddOfferLine(detail->Chosen());
    ASSERT_EQ(basket->RecordCount(), 1);
    EXPECT_EQ(dm_->Field(basket, "CLI_PRICE_UAH")->DisplayText(), "942,86");
    EXPECT_EQ(dm_->Field(basket, "AddCliPriceUAH")->DisplayText(), kSale);
    if (c.Hryvnia) {
      EXPECT_EQ(purchase, "942,86");
      EXPECT_EQ(sale, kSale);
    } else {
      EXPECT_NE(purchase, "942,86");
    }
  }
}

// Closing the detail without a choice (Esc) leaves the search window open
// with nothing chosen; the detail is not shown at all for a number the
// server has no offers for.
TEST_F(OrderWindowsTest, EscapeInTheDetailChoosesNothingAndAnswerWithoutOffersSaysSo) {
  Connect();
  TFOrder* order = NewOrder();
  int detailsShown = 0;
  order->OnDetailReady = [&](TFOrderDetail* detail) {
    ++detailsShown;
    QTimer::singleShot(0, [detail] { Key(detail->DWGrid, Qt::Key_Escape); });
  };
  bool stillOpen = false;
  ShowWith(order, [&] {
    FoundPart(9, 3, "ANY-9");
    order->ChoiceAction->Execute();
    stillOpen = order->Visible() && order->ModalResult() == mrNone;
    // A number the catalogue no longer holds has no offers: the detail
    // stays closed.
    FoundPart(999999, 4, "GONE-1");
    Key(order->DWGrid, Qt::Key_Return);
    Key(order->DWGrid, Qt::Key_Escape);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(detailsShown, 1);
  EXPECT_EQ(order->ChosenOfferID(), 0);
  EXPECT_EQ(order->StatusLabel->Caption(), A("Извините, такого номера нет в наличии..."));
  EXPECT_EQ(order->StatusScrollBox->Color(), clYellow);
  EXPECT_TRUE(order->Timer->Enabled());
  clock.Advance(10000);
  EXPECT_EQ(order->StatusLabel->Caption(), "");
  EXPECT_FALSE(order->Timer->Enabled());
}

// A number nobody offers, and the server's notice in "Temp": the status
// strip says so, the first/last actions are off, the notice comes red on
// white with the warning sound.
TEST_F(OrderWindowsTest, NotFoundAndTheServersNoticeShowInTheStatusStrip) {
  Connect();
  TFOrder* order = NewOrder();
  order->SearchComboBox->SetText("no-such-number");
  order->FindAction->Execute();
  EXPECT_TRUE(dm_->CRPartsTable->Empty());
  EXPECT_EQ(order->StatusLabel->Caption(), A("Извините, такой номер не найден..."));
  EXPECT_EQ(order->StatusScrollBox->Color(), clYellow);
  EXPECT_FALSE(order->FirstAction->Enabled());

  OrdersConf("offer_search_message = Поиск по поставщикам временно недоступен & скоро вернётся\n");
  const std::uint64_t sounds = WarningSoundsPlayed();
  order->MatchCheckBox->SetChecked(false);
  order->SearchComboBox->SetText("vd");
  order->FindAction->Execute();
  EXPECT_FALSE(dm_->CRPartsTable->Empty());
  EXPECT_EQ(order->StatusLabel->Caption(), A("Поиск по поставщикам временно недоступен & скоро вернётся"));
  EXPECT_FALSE(order->StatusLabel->ShowAccelChar());
  EXPECT_EQ(order->StatusScrollBox->Color(), clWhite);
  EXPECT_EQ(order->StatusLabel->Font()->Color(), clRed);
  EXPECT_EQ(WarningSoundsPlayed(), sounds + 1);
  EXPECT_FALSE(order->FirstAction->Enabled());
  EXPECT_FALSE(order->LastAction->Enabled());
  EXPECT_TRUE(order->Timer->Enabled());
  // An empty box sends nothing and changes nothing.
  const std::int64_t found = dm_->CRPartsTable->RecordCount();
  OrdersConf("");
  order->SearchComboBox->SetText("");
  order->FindAction->Execute();
  EXPECT_EQ(dm_->CRPartsTable->RecordCount(), found);
  EXPECT_EQ(order->StatusLabel->Caption(), A("Поиск по поставщикам временно недоступен & скоро вернётся"));
}

// The offers of part 9 and of its analogue (part 12): ordered by price
// first, by delivery time on that title's click, kept on another title's
// click; without analogues only ANALOG 0..1 remain, along the ANG_ tag.
TEST_F(OrderWindowsTest, TitlesOrderTheOffersAndTheAnaloguesToggleHidesAnalogues) {
  Connect();
  FoundPart(9, 3, "ANY-9");
  std::unique_ptr<TFOrderDetail> detail(Construct<TFOrderDetail>(&Window(), dm_.get()));
  TQXComTable* offers = dm_->CRDetailsTable;
  ASSERT_TRUE(detail->LoadOfferDetails());
  EXPECT_EQ(offers->RecordCount(), 2);
  TQXGridColumn* price = detail->SortColumn();
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(price->Field(), dm_->Field(offers, "CKesPrice"));
  EXPECT_EQ(price->Title()->Color(), clWindow);
  EXPECT_EQ(offers->IndexName(), "PRT_INPRC");  // the server does not sort by sale price
  const std::vector<std::string> byPrice = Column(offers, "IN_PRC_EUR");
  ASSERT_EQ(byPrice.size(), 2u);
  EXPECT_LE(StrToCurr(byPrice[0]), StrToCurr(byPrice[1]));

  auto column = [&](const char* field) {
    return detail->DWGrid->Columns()->Items(FindDBGridColumn(detail->DWGrid->Columns(), dm_->Field(offers, field)));
  };
  detail->DWGridTitleClick(detail->DWGrid, column("MAN_NAME"));
  EXPECT_EQ(detail->SortColumn(), price);
  EXPECT_EQ(offers->IndexName(), "PRT_INPRC");
  detail->DWGridTitleClick(detail->DWGrid, column("CSupDaysStr"));
  EXPECT_EQ(detail->SortColumn(), column("CSupDaysStr"));
  EXPECT_EQ(price->Title()->Color(), clBtnFace);
  EXPECT_EQ(offers->IndexName(), "PRT_PD");

  // Ctrl+A, a real key on the window: analogues off.
  detail->Show();
  QApplication::processEvents();
  Key(detail->DWGrid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(detail->AnalogsAction->Checked());
  EXPECT_EQ(offers->IndexName(), "ANG_PRT_PD");
  EXPECT_EQ(offers->RecordCount(), 1);
  EXPECT_EQ(Column(offers, "ANALOG"), std::vector<std::string>{"0"});
  EXPECT_EQ(Column(offers, "KES_ID"), std::vector<std::string>{"0"});  // a supplier's, no stock of ours
  Key(detail->DWGrid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(detail->AnalogsAction->Checked());
  EXPECT_EQ(offers->IndexName(), "PRT_PD");
  EXPECT_EQ(offers->RecordCount(), 2);
  detail.reset();
  // The detail leaves the table without range or tag.
  EXPECT_EQ(offers->IndexName(), "");
  EXPECT_FALSE(offers->RangeActive());
}

// An offer without a return term comes back with Return -1; the offer's
// id whole even where its low half alone is a small positive number. A
// detail whose request could not go out offers none of the rows the table
// still holds.
TEST_F(OrderWindowsTest, AnOfferWithoutReturnTermAndAWideIdComeBackWhole) {
  TQXComTable* offers = dm_->CRDetailsTable;
  struct Offer {
    std::int64_t Id;
    const char* Return;
    int Sign;  // 3: a quantity discount, which Ctrl+O opens
  };
  for (const Offer& o : {Offer{(std::int64_t{5} << 32) + 7, "", 3}, Offer{k2To31 + 1, "0", 1}}) {
    SCOPED_TRACE(o.Id);
    ClearTable(offers);
    offers->Append(false);
    dm_->Field(offers, "ID")->SetAsVariant(TVariant::Int64(o.Id));
    dm_->Field(offers, "KES_ID")->SetAsInteger(41);
    dm_->Field(offers, "MAN_ID")->SetAsInteger(2);
    dm_->Field(offers, "KES_MAN_ID")->SetAsInteger(6);
    dm_->Field(offers, "MAN_NAME")->SetAsString("BOSCH");
    dm_->Field(offers, "POS_NAME")->SetAsString("0 986 452 041");
    dm_->Field(offers, "PRICE_EUR")->SetAsVariant(TVariant::Double(12.5));
    dm_->Field(offers, "ADD_PRC")->SetAsVariant(TVariant::Double(2.5));
    dm_->Field(offers, "RETURN")->SetAsString(o.Return);
    dm_->Field(offers, "SIGN")->SetAsInteger(o.Sign);
    offers->Post();
    TFOrderDetail* detail = Construct<TFOrderDetail>(nullptr, dm_.get());
    std::unique_ptr<TFOrderDetail> owned(detail);
    // No request can go out here (no main window): the rows the table
    // holds are not offered as the found number's.
    FoundPart(9, 3, "ANY-9");
    EXPECT_FALSE(detail->LoadOfferDetails());
    EXPECT_FALSE(detail->LoadSucceeded());
    EXPECT_EQ(offers->RecordCount(), 1);
    std::vector<std::string> discounts;
    detail->ShowDiscount = [&](TComponent* owner, std::int32_t kesId, const std::string& caption) {
      EXPECT_EQ(owner, detail);
      discounts.push_back(std::to_string(kesId) + " " + caption);
    };
    const TModalResult result = ShowWith(detail, [&] {
      Key(detail->DWGrid, Qt::Key_O, Qt::ControlModifier);
      const TRect cell = detail->DWGrid->CellRect(1, detail->DWGrid->FixedRows());
      QTest::mouseDClick(WidgetOf(detail->DWGrid), Qt::LeftButton, Qt::NoModifier,
                         QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(detail->ChosenOfferID(), o.Id);
    EXPECT_EQ(detail->Chosen().Return, o.Return[0] ? 0 : -1);
    EXPECT_EQ(detail->Chosen().KesID, 41);
    EXPECT_EQ(detail->Chosen().KesManID, 6);
    EXPECT_DOUBLE_EQ(detail->Chosen().AddPrc, 2.5);
    EXPECT_EQ(detail->Chosen().ManName, "BOSCH");
    EXPECT_EQ(discounts, o.Sign == 3 ? std::vector<std::string>{"41 0 986 452 041 - BOSCH"} : std::vector<std::string>{});
  }
}

// The server gone while a detail is asked for: the failure reaches the
// caller, no detail window opens, the table keeps what it held and nothing
// is chosen.
TEST_F(OrderWindowsTest, AFailedDetailRequestShowsNoneOfTheOffersTheTableStillHolds) {
  Connect();
  TFOrder* order = NewOrder();
  FoundPart(9, 3, "ANY-9");
  {
    std::unique_ptr<TFOrderDetail> detail(Construct<TFOrderDetail>(&Window(), dm_.get()));
    ASSERT_TRUE(detail->LoadOfferDetails());
  }
  const std::int64_t before = dm_->CRDetailsTable->RecordCount();
  ASSERT_GT(before, 0);
  FoundPart(12, 6, "ANY-12");
  server_->Kill();
  int detailsShown = 0;
  order->OnDetailReady = [&](TFOrderDetail*) { ++detailsShown; };
  EXPECT_ANY_THROW(order->ChoiceAction->Execute());
  EXPECT_EQ(detailsShown, 0);
  EXPECT_EQ(dm_->CRDetailsTable->RecordCount(), before);
  EXPECT_EQ(order->ChosenOfferID(), 0);
  EXPECT_NE(order->StatusLabel->Caption(), A("Извините, такого номера нет в наличии..."));
}

// The orders' state: an ordered line from an offer above 2^31 listed with
// its whole id; the navigator's refresh asks the server again, and a
// failed request keeps the list.
TEST_F(OrderWindowsTest, OrdersStateListsTheOrderedOfferAndAFailedRefreshKeepsTheList) {
  Connect();
  TFMain& w = Window();
  // Ordered lines of the sample's offers, reserved as the basket reserves
  // them.
  ASSERT_TRUE(w.ExecuteRequest("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const std::int64_t kit = w.AnswerBook->FindSheetByName("Detail")->Entry(0, 0)->ConvertToInt64();
  auto reserve = [&](std::int64_t offer, std::int16_t count) {
    TQXMemoryBook lines;
    TQXMemorySheet& in = *lines.GetSheet(0);
    in.GetCell(0, 0)->SetAsInteger(0);
    in.GetCell(0, 2)->SetAsSmallInt(count);
    in.GetCell(0, 7)->SetAsInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(offer)));
    in.GetCell(0, 9)->SetAsDouble(0);
    ASSERT_TRUE(w.ExecuteRequest("BasketSave",
                                 {TVariant(static_cast<std::int32_t>(kit)), TVariant(platform::Date()), TVariant(0.5),
                                  TVariant(true), TVariant(true)},
                                 &lines));
  };
  const std::int64_t offer = k2To31 + 3 * 7;
  reserve(offer, 2);

  TQXComTable* state = dm_->OrdersStateTable;
  std::unique_ptr<TFOrderState> window(Construct<TFOrderState>(&w, dm_.get()));
  EXPECT_EQ(window->Caption(), A("Заказы"));
  window->GetDataAction->Execute();
  ASSERT_EQ(state->RecordCount(), 1);
  EXPECT_EQ(Int(state, "PART_NO"), offer);
  EXPECT_EQ(Int(state, "O_NUMB"), 2);
  EXPECT_EQ(Text(state, "STATUS"), A("Заказано"));
  EXPECT_FALSE(Text(state, "CKesPrice").empty());

  // Refresh on the navigator is the request again (not a refresh of the
  // memory table): it lists the line ordered since.
  const std::int64_t narrow = 1'000'000 + 6 * 7;  // part 6's offer, below 2^31
  reserve(narrow, 1);
  std::int64_t refreshed = 0;
  ShowWith(window.get(), [&] {
    window->DWNavigator->ClickButton(controls::qntRefresh);
    refreshed = state->RecordCount();
    SavePicture(window.get(), "QX_ORDERS_STATE_PNG", "client_orders_state.png");
    // Every column stands whole left of the vertical scroll bar as the
    // screen shows it: no horizontal bar, the last one not under the bar.
    controls::TQXDWGrid* grid = window->DWGrid;
    const platform::TRect last = grid->CellRect(grid->ColCount() - 1, 0);
    int barLeft = grid->ClientWidth();
    for (QScrollBar* bar : WidgetOf(grid)->findChildren<QScrollBar*>()) {
      if (!bar->isVisible()) continue;
      EXPECT_EQ(bar->orientation(), Qt::Vertical) << "a horizontal scroll bar under the orders";
      if (bar->orientation() == Qt::Vertical) barLeft = std::min(barLeft, bar->x());
    }
    EXPECT_LT(barLeft, grid->ClientWidth()) << "no vertical scroll bar";
    EXPECT_GT(last.Right, 0) << "the last column is out of sight";
    EXPECT_LE(last.Right, barLeft) << "the last column ends under the scroll bar";
    server_->Kill();
    try {
      window->DWNavigator->ClickButton(controls::qntRefresh);
    } catch (const std::exception&) {
    }
    Key(window->DWGrid, Qt::Key_Escape);
  });
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(state->RecordCount(), 2);
  EXPECT_EQ(Column(state, "PART_NO"), (std::vector<std::string>{std::to_string(offer), std::to_string(narrow)}));
}

// "Заказные" shows what the offer window showed of each ordered offer: the
// description, the return days (0: not returnable, 14, 30) and the day the
// offer was expected on; the execution date of a package still open stays
// empty.
TEST_F(OrderWindowsTest, OrdersStateShowsTheOffersDescriptionReturnDaysAndExpectedDay) {
  Connect();
  TFMain& w = Window();
  ASSERT_TRUE(w.ExecuteRequest("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}));
  const std::int64_t kit = w.AnswerBook->FindSheetByName("Detail")->Entry(0, 0)->ConvertToInt64();
  struct Offer {
    std::string Desc, Return, Expected;
  };
  std::map<std::int64_t, Offer> offers;  // by the offer's id
  TQXMemoryBook lines;
  TQXMemorySheet& in = *lines.GetSheet(0);
  std::int32_t row = 0;
  for (std::int64_t part : {3, 6, 12}) {
    // The part's own offer as the offer window lists it.
    ASSERT_TRUE(w.ExecuteRequest("CRPartsDetail", {TVariant::Int64(part), TVariant::Int64(0), TVariant("")}));
    const TQXMemorySheet& comp = *w.AnswerBook->FindSheetByName("Comp");
    for (std::int32_t r = 0; r < comp.GetRowCount(); ++r) {
      if (comp.Entry(r, 19)->ConvertToInt64() != 0) continue;  // an analogue's
      const std::int64_t id = comp.Entry(r, 3)->ConvertToInt64();
      offers[id] = {comp.Entry(r, 1)->GetAsString(), std::to_string(comp.Entry(r, 12)->ConvertToInt64()),
                    platform::DateToStr(comp.Entry(r, 2)->ConvertToDateTime())};
      in.GetCell(row, 0)->SetAsInteger(0);
      in.GetCell(row, 2)->SetAsSmallInt(1);
      in.GetCell(row, 7)->SetAsInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(id)));
      in.GetCell(row, 9)->SetAsDouble(0);
      ++row;
    }
  }
  ASSERT_EQ(offers.size(), 3u);
  std::set<std::string> returns;
  for (const auto& [id, o] : offers) returns.insert(o.Return);
  EXPECT_EQ(returns, (std::set<std::string>{"0", "14", "30"}));
  ASSERT_TRUE(w.ExecuteRequest("BasketSave",
                               {TVariant(static_cast<std::int32_t>(kit)), TVariant(platform::Date()), TVariant(0.5),
                                TVariant(true), TVariant(true)},
                               &lines));

  TQXComTable* state = dm_->OrdersStateTable;
  std::unique_ptr<TFOrderState> window(Construct<TFOrderState>(&w, dm_.get()));
  window->GetDataAction->Execute();
  ASSERT_EQ(state->RecordCount(), 3);
  auto shown = [&](const char* field) { return dm_->Field(state, field)->DisplayText(); };
  for (state->First(); !state->Eof(); state->Next()) {
    const auto o = offers.find(Int(state, "PART_NO"));
    ASSERT_NE(o, offers.end());
    SCOPED_TRACE(o->second.Return + " return days");
    EXPECT_FALSE(o->second.Desc.empty());
    EXPECT_EQ(shown("COMMENT"), o->second.Desc);
    EXPECT_EQ(shown("BK_DAYS"), o->second.Return);
    EXPECT_EQ(shown("OUT_DATE"), o->second.Expected);
    EXPECT_EQ(shown("EXE_DATE"), "");
    EXPECT_TRUE(dm_->Field(state, "EXE_DATE")->IsEmpty());
  }
  ShowWith(window.get(), [&] {
    SavePicture(window.get(), "QX_ORDERS_STATE_TERMS_PNG", "client_orders_state_terms.png");
    Key(window->DWGrid, Qt::Key_Escape);
  });
}

// The notes under the offers: the order desk's telephones and the contact
// link for an unrestricted client; the link opens the site.
TEST_F(OrderWindowsTest, NotesNameTheOrderDeskAndTheContactLinkOpensTheSite) {
  Connect();
  ASSERT_FALSE(Window().Restricted);
  TDeploymentSettings deployment;
  deployment.ContactPhone = "(044) 555-01-01\r\n(067) 555-02-02";
  deployment.Site = "orders.example.org";
  std::unique_ptr<TFOrderDetail> detail(Construct<TFOrderDetail>(&Window(), dm_.get(), deployment));
  EXPECT_NE(detail->NotesEndLabel->Caption().find(A("стол заказов тел. (044) 555-01-01\r\n")), std::string::npos);
  EXPECT_NE(detail->NotesEndLabel->Caption().find("(067) 555-02-02"), std::string::npos);
  EXPECT_TRUE(detail->ContactsLabel->Visible());
  EXPECT_GT(detail->ContactsLabel->Top(), detail->NotesEndLabel->Top());
  EXPECT_GE(detail->NotesScrollBox->Height(), detail->ContactsLabel->Top() + detail->ContactsLabel->Height() + 8);
  detail->ContactsLabelClick(detail->ContactsLabel);
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0], "http://orders.example.org");
  detail.reset();
  Window().Restricted = true;
  std::unique_ptr<TFOrderDetail> restricted(Construct<TFOrderDetail>(&Window(), dm_.get(), deployment));
  EXPECT_FALSE(restricted->ContactsLabel->Visible());
  EXPECT_EQ(restricted->NotesEndLabel->Caption(), A("- за правильность подбора номера несет ответственность покупатель."));
}

}  // namespace
}  // namespace qx::client
