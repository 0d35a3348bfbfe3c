// The main window's packages, package lines and basket against the real
// orders server: the connection states of the areas and commands, adding
// from stock through the search opened in choice mode, reserving into the
// current package (the server's stock goes down, the lines appear), the
// offer identifier that the request's 32-bit column cannot carry, answers
// without their sheets, and the window's shutdown when its data client has
// been left failing.
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "client/list_windows.h"
#include "client/main_window_texts.h"
#include "client/part_search.h"
#include "client/reserve_exchange.h"
#include "client/table_routines.h"
#include "controls/navigator.h"
#include "orders_client_fixture.h"
#include "platform/ui/dialogs.h"
#include "tables/datasets/data_set_test_support.h"

namespace qx::client::orders_test {
namespace {

// Acts once on every modal window of class Form that comes up.
template <class Form>
class OnModal {
 public:
  explicit OnModal(std::function<void(Form*)> act) : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  int Seen = 0;

 private:
  void Poll() {
    for (TCustomForm* f : TScreen::Instance().Forms()) {
      auto* form = dynamic_cast<Form*>(f);
      if (!form || !form->Modal() || !form->Visible() || form->ModalResult() != mrNone) continue;
      if (!handled_.insert(form).second) continue;
      ++Seen;
      act_(form);
      // A form the act closed is skipped by its result until it is gone; the
      // next dialog may be made at the same address, so it is not kept.
      if (form->ModalResult() != mrNone) handled_.erase(form);
    }
  }
  std::function<void(Form*)> act_;
  std::set<Form*> handled_;
  QTimer timer_;
};

class BasketTest : public OrdersClientTest {
 protected:
  TFMain& Connected() {
    // The information blocks of the first answer, and any message window.
    answerer_ = std::make_unique<ModalAnswerer>();
    StartServer();
    PointAtServer();
    TFMain& w = Window();
    clock.Advance(500);  // the connect timer
    EXPECT_TRUE(w.Client->Active());
    return w;
  }
  std::int64_t Rows(TQXComTable* table) { return table->Active() ? table->RecordCount() : 0; }
  TQXCustomField* F(TQXComTable* table, const char* field) { return dm_->Field(table, field); }
  // What the server has of a part for this customer now.
  std::int64_t Available(std::int32_t part) {
    TQXMemoryBook book;
    book.GetSheet(0)->GetCell(0, 0)->SetAsInteger(part);
    book.GetSheet(0)->GetCell(0, 1)->SetAsSmallInt(1);
    EXPECT_TRUE(Window().ExecuteRequest("BasketQuery", {}, &book));
    const TQXMemorySheet* comp = Window().AnswerBook->FindSheetByName("Comp");
    const TQXMemoryCell* cell = comp ? comp->Entry(0, 1) : nullptr;
    return cell ? cell->ConvertToInt64() : -1;
  }
  // The package lines the server holds for the current package.
  std::int64_t ServerLines() {
    TFMain& w = Window();
    const std::int32_t kit = static_cast<std::int32_t>(F(dm_->OSKitTable, "ID")->AsInteger());
    EXPECT_TRUE(w.ExecuteRequest("ExecuteActiveDetail", {TVariant::Integer(0), TVariant::Integer(kit), TVariant::Integer(0)}));
    const TQXMemorySheet* lines = w.AnswerBook->FindSheetByName("Detail");
    return lines ? lines->GetRowCount() : -1;
  }
  void BasketLine(std::int32_t id, std::int16_t numb, std::int64_t prcId = 0, std::int16_t ret = -1) {
    TQXComTable* basket = dm_->BasketTable;
    basket->Append(false);
    F(basket, "ID")->SetAsInteger(id);
    F(basket, "MAN_NAME")->SetAsString("TEST");
    F(basket, "INDEKS")->SetAsString("N-" + std::to_string(id));
    F(basket, "NUMB")->SetAsInteger(numb);
    F(basket, "PRC_ID")->SetAsInteger(prcId);
    F(basket, "RETURN")->SetAsInteger(ret);
    basket->Post();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const MessageBoxRecord& r : boxes.Shown()) out.push_back(r.Text);
    return out;
  }
  bool Shown(const std::string& text) const {
    for (const MessageBoxRecord& r : boxes.Shown())
      if (r.Text.find(text) != std::string::npos) return true;
    return false;
  }
  std::unique_ptr<ModalAnswerer> answerer_;
  void Key(TControl* control, Qt::Key key, Qt::KeyboardModifiers mods) {
    QTest::keyClick(WidgetOf(control), key, mods);
    QApplication::processEvents();
  }
};

// Without a stored user name the window stays disconnected: the button is
// up and everything that needs the server is locked, while the basket and
// its own commands stay open.
TEST_F(BasketTest, WithoutStoredCredentialsTheWindowOpensDisconnectedWithThePackageAreasLocked) {
  StartServer();
  PointAtServer();
  SetText("USR_NM", "");
  TFMain& w = Window();
  clock.Advance(500);
  EXPECT_FALSE(w.Client->Active());
  EXPECT_FALSE(w.ConnectSpeedButton->Down());
  for (TControl* c : std::initializer_list<TControl*>{w.OSKitDWGrid, w.OSKitDWNavigator, w.OSKitToolBar,
                                                      w.OSDetailDWGrid, w.OSDetailDWNavigator, w.OSDetailToolBar})
    EXPECT_FALSE(c->Enabled()) << c->Name();
  for (TAction* a : {w.HistoryAction, w.OrderStateAction, w.NewArrAction, w.MeetingHistoryAction, w.MainGetAction,
                     w.BasketBacklogAction, w.BasketBacklogSelAction, w.OSKitAddAction, w.BasketAddOrdAction})
    EXPECT_FALSE(a->Enabled()) << a->Name();
  EXPECT_TRUE(w.BasketDWGrid->Enabled());
  EXPECT_TRUE(w.BasketAddPresAction->Enabled());
  EXPECT_EQ(w.ActiveControl(), w.BasketDWGrid);
  EXPECT_EQ(Rows(dm_->OSKitTable), 0);
}

// Ctrl+Insert in the basket opens the search for choosing; the chosen
// position becomes a basket line. Reserving it puts it into the current
// package: the line leaves the basket, the package's lines show it, and
// the server's stock of the part went down by the quantity.
TEST_F(BasketTest, AStockLineChosenInTheSearchIsReservedIntoThePackage) {
  TFMain& w = Connected();
  ASSERT_TRUE(w.OSKitAddAction->Enabled());
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  const std::int32_t part = 1;
  const std::int64_t before = Available(part);
  ASSERT_GT(before, 3);

  OnModal<TFSearch> search([&](TFSearch* form) {
    EXPECT_TRUE(form->ChoiceMode);
    // The search's own choice, as its grid hands it back.
    form->ChosenID = part;
    form->ChosenManID = 1;
    form->ChosenManName = "AAA";
    form->ChosenIndeks = "AAA-1";
    form->ChosenCliPrice = 123400;
    form->ChosenKesPrice = 150000;
    form->SetModalResult(mrOk);
  });
  w.BasketDWGrid->SetFocus();
  Key(w.BasketDWGrid, Qt::Key_Insert, Qt::ControlModifier);
  ASSERT_EQ(search.Seen, 1);
  ASSERT_EQ(Rows(dm_->BasketTable), 1);
  EXPECT_EQ(F(dm_->BasketTable, "INDEKS")->AsString(), "AAA-1");
  EXPECT_EQ(F(dm_->BasketTable, "PRC_ID")->AsInteger(), 0);
  EXPECT_EQ(F(dm_->BasketTable, "RETURN")->AsInteger(), -1);
  EXPECT_EQ(w.BasketDWGrid->CurrentColumn()->Field(), F(dm_->BasketTable, "NUMB"));

  // The same position again: no second line, the warning.
  Key(w.BasketDWGrid, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(search.Seen, 2);
  EXPECT_EQ(Rows(dm_->BasketTable), 1);
  EXPECT_TRUE(Shown(A(texts::kAlreadyInBasket)));

  // The quantity is typed into its cell: the first digit opens the editor,
  // Enter posts it.
  QTest::keyClicks(WidgetOf(w.BasketDWGrid), "3");
  ASSERT_TRUE(w.BasketDWGrid->EditorMode());
  QTest::keyClick(WidgetOf(w.BasketDWGrid->InplaceEditor()), Qt::Key_Return);
  EXPECT_FALSE(w.BasketDWGrid->EditorMode());
  EXPECT_EQ(F(dm_->BasketTable, "NUMB")->AsInteger(), 3);
  // A new package has no order end: the date is asked for.
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  boxes.Clear();
  w.BasketBacklogSelAction->Execute();
  EXPECT_EQ(end.Seen, 1);
  EXPECT_EQ(Rows(dm_->BasketTable), 0) << ::testing::PrintToString(BoxTexts());
  ASSERT_EQ(Rows(dm_->OSDetailTable), 1);
  dm_->OSDetailTable->First();
  EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), part);
  EXPECT_EQ(F(dm_->OSDetailTable, "NUMB")->AsInteger(), 3);
  EXPECT_EQ(Available(part), before - 3);
  // Only stock lines: no notice about ordered lines.
  EXPECT_EQ(w.MsgLabel->Caption().find(A(texts::kOrderedAccepted)), std::string::npos);
  EXPECT_FALSE(w.MsgTimer->Enabled());
}

// A supplier's offer whose identifier needs more than 32 bits is refused
// before anything is sent: the warning names it, the line stays in the
// basket and current, and the server holds no line for it.
TEST_F(BasketTest, AnOfferIdBeyondThirtyTwoBitsIsRefusedAndNothingIsReserved) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  // The sample catalogue's offers start at 2^31; this one is part 3's.
  const std::int64_t offer = (std::int64_t{1} << 31) + 21;
  BasketLine(5, 1);
  BasketLine(0, 2, offer, 7);
  w.BasketDWGrid->SelectedRows()->Clear();
  dm_->BasketTable->First();
  w.BasketDWGrid->SelectedRows()->Add(dm_->BasketTable->RecordNo());
  dm_->BasketTable->Next();
  const std::int64_t refused = dm_->BasketTable->RecordNo();
  w.BasketDWGrid->SelectedRows()->Add(refused);
  dm_->BasketTable->First();
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  boxes.Clear();
  w.BasketBacklogSelAction->Execute();
  EXPECT_TRUE(Shown(std::to_string(offer))) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(Rows(dm_->BasketTable), 2);
  EXPECT_EQ(dm_->BasketTable->RecordNo(), refused);
  EXPECT_EQ(ServerLines(), 0);
  EXPECT_EQ(Rows(dm_->OSDetailTable), 0);

  // The same offer alone, with "Зарезервировать все": refused as well.
  dm_->BasketTable->First();
  w.BasketDeleteAction->Execute();  // answered Yes
  ASSERT_EQ(Rows(dm_->BasketTable), 1);
  EXPECT_EQ(w.BasketDWGrid->SelectedRows()->Count(), 1);
  dm_->BasketTable->First();
  boxes.Clear();
  w.BasketBacklogAllAction->Execute();
  EXPECT_TRUE(Shown(std::to_string(offer)));
  EXPECT_EQ(Rows(dm_->BasketTable), 1);
  EXPECT_EQ(w.BasketDWGrid->SelectedRows()->Count(), 0);
  EXPECT_EQ(ServerLines(), 0);
}

// Lines the server answers with status 0 stay with its available quantity
// and the over-limit warning; the quantity check stops before sending.
TEST_F(BasketTest, TooLargeAQuantityComesBackAsTheAvailableAmountAndAZeroQuantityIsNotSent) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  const std::int32_t part = 2;
  const std::int64_t available = Available(part);
  ASSERT_GT(available, 0);

  BasketLine(part, 0);
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  boxes.Clear();
  w.BasketBacklogSelAction->Execute();
  EXPECT_TRUE(Shown(A(texts::kBadQuantity)));
  EXPECT_EQ(ServerLines(), 0);

  dm_->BasketTable->Edit(false);
  F(dm_->BasketTable, "NUMB")->SetAsInteger(static_cast<std::int16_t>(available + 5));
  dm_->BasketTable->Post();
  boxes.Clear();
  w.BasketBacklogSelAction->Execute();
  EXPECT_TRUE(Shown(A(texts::kOverLimit))) << ::testing::PrintToString(BoxTexts());
  ASSERT_EQ(Rows(dm_->BasketTable), 1);
  EXPECT_EQ(F(dm_->BasketTable, "AMOUNT")->AsInteger(), available);
  EXPECT_EQ(Available(part), available);
}

// One answer with accepted lines and an over-limit line: the accepted ones
// leave the basket and the over-limit one stays with the available amount,
// all in one locked pass over the basket file, which is left with its
// index in step (its flag down) and the lines not reserved findable by key.
TEST_F(BasketTest, AcceptedLinesLeaveTheBasketAndAnOverLimitLineStaysInOnePass) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  const std::int64_t available = Available(2);
  ASSERT_GT(available, 0);
  ASSERT_GT(Available(4), 1);
  ASSERT_GT(Available(5), 1);
  BasketLine(4, 1);
  BasketLine(2, static_cast<std::int16_t>(available + 5));
  BasketLine(5, 1);
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  boxes.Clear();
  w.BasketBacklogAllAction->Execute();
  EXPECT_TRUE(Shown(A(texts::kOverLimit))) << ::testing::PrintToString(BoxTexts());
  TQXComTable* basket = dm_->BasketTable;
  ASSERT_EQ(Rows(basket), 1);
  basket->First();
  EXPECT_EQ(F(basket, "ID")->AsInteger(), 2);
  EXPECT_EQ(F(basket, "AMOUNT")->AsInteger(), available);
  EXPECT_EQ(Rows(dm_->OSDetailTable), 2);
  EXPECT_EQ(ServerLines(), 2);
  basket->SetIndexName("ID_PRC");
  auto byKey = [&](std::int32_t id) {
    basket->SetKey();
    F(basket, "ID")->SetAsInteger(id);
    F(basket, "PRC_ID")->SetAsInteger(0);
    return basket->GotoKey();
  };
  EXPECT_TRUE(byKey(2));
  EXPECT_FALSE(byKey(4));
  EXPECT_FALSE(byKey(5));
  basket->SetIndexName("");
  EXPECT_EQ(qx::test::IndexStateFlagOnDisk(Program() + "/T000.QD"), 0);
}

// A line of the request that no row of the answer names is not taken for
// accepted: an ordered line whose offer the server does not have stays in
// the basket, the user is told (the server may also name it as over the
// limit), and no green notice says the ordered lines were accepted; the
// stock line sent with it leaves the basket as it should.
TEST_F(BasketTest, AnOrderedLineTheAnswerDoesNotAcceptStaysInTheBasketWithoutTheNotice) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  const std::int64_t before = Available(4);
  ASSERT_GT(before, 0);
  BasketLine(4, 1);
  const std::int64_t noOffer = 123457;  // no offer of the catalogue has it
  BasketLine(0, 2, noOffer, 7);
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  boxes.Clear();
  w.BasketBacklogAllAction->Execute();
  TQXComTable* basket = dm_->BasketTable;
  ASSERT_EQ(Rows(basket), 1) << ::testing::PrintToString(BoxTexts());
  basket->First();
  EXPECT_EQ(F(basket, "ID")->AsInteger(), 0);
  EXPECT_EQ(F(basket, "PRC_ID")->AsInteger(), noOffer);
  EXPECT_EQ(F(basket, "NUMB")->AsInteger(), 2);
  EXPECT_TRUE(Shown(A(texts::kUnconfirmedHead)) || Shown(A(texts::kOverLimit))) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(w.MsgLabel->Caption().find(A(texts::kOrderedAccepted)), std::string::npos);
  EXPECT_EQ(ServerLines(), 1);
  EXPECT_EQ(Available(4), before - 1);
  EXPECT_FALSE(TReserveExchange(*dm_, nullptr).Pending());
}

// A reserve the server carried out while the client never applied the
// answer (it was stopped right after the server answered) waits in the
// reserve table with the basket untouched. The next reserve command sends
// it again first, and alone: the server knows it by its identifier and
// reserves nothing twice, and the lines leave the basket. A request the
// server never received is sent by the connect command (which every start
// runs), once connected, before the packages are loaded.
TEST_F(BasketTest, AnUnfinishedReserveIsSentAgainFirstAndReservedOnce) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  const std::int32_t kit = static_cast<std::int32_t>(F(dm_->OSKitTable, "ID")->AsInteger());
  const std::int64_t before5 = Available(5), before6 = Available(6);
  ASSERT_GT(before5, 1);
  ASSERT_GT(before6, 0);
  BasketLine(5, 2);
  BasketLine(6, 1);
  TReserveRequest request;
  request.KitId = kit;
  request.Date = w.GetServerDate();
  request.Time = w.GetServerTime();
  request.Stock = true;
  request.Lines = {{5, 2, 0, 0.0}};
  {
    // Stopped after the server's answer: the answer is never applied.
    TReserveExchange stopped(*dm_, [&](const TQXValues& values, const TQXMemoryBook& lines) -> const TQXMemoryBook* {
      EXPECT_TRUE(w.ExecuteRequest("BasketSave", values, &lines));
      throw std::runtime_error("stopped");
    });
    EXPECT_THROW(stopped.Reserve(request), std::runtime_error);
    EXPECT_TRUE(stopped.Pending());
  }
  EXPECT_EQ(Available(5), before5 - 2);
  EXPECT_EQ(Rows(dm_->BasketTable), 2);

  // The command sends the waiting request only; the line of part 6 stays.
  boxes.Clear();
  w.BasketBacklogAllAction->Execute();
  EXPECT_FALSE(TReserveExchange(*dm_, nullptr).Pending());
  ASSERT_EQ(Rows(dm_->BasketTable), 1) << ::testing::PrintToString(BoxTexts());
  dm_->BasketTable->First();
  EXPECT_EQ(F(dm_->BasketTable, "ID")->AsInteger(), 6);
  EXPECT_EQ(Available(5), before5 - 2);
  EXPECT_EQ(ServerLines(), 1);
  EXPECT_EQ(w.MsgLabel->Caption(), " " + A(texts::kUnfinishedReserveDone));

  // A request that never reached the server (the call failed) waits too,
  // and the next start sends it once it has connected.
  request.Lines = {{6, 1, 0, 0.0}};
  {
    TReserveExchange failed(*dm_, [](const TQXValues&, const TQXMemoryBook&) -> const TQXMemoryBook* { return nullptr; });
    EXPECT_FALSE(failed.Reserve(request).has_value());
    EXPECT_TRUE(failed.Pending());
  }
  EXPECT_EQ(Available(6), before6);
  // Disconnected and connected again with the button: the connect command
  // that every start's timer runs.
  w.ConnectSpeedButton->Click();
  ASSERT_FALSE(w.Client->Active());
  w.ConnectSpeedButton->Click();
  ASSERT_TRUE(w.Client->Active());
  EXPECT_FALSE(TReserveExchange(*dm_, nullptr).Pending());
  EXPECT_EQ(Rows(dm_->BasketTable), 0);
  EXPECT_EQ(Available(6), before6 - 1);
  EXPECT_EQ(Available(5), before5 - 2);
  EXPECT_EQ(ServerLines(), 2);
  // The package's lines the window loaded after the resend show both.
  EXPECT_EQ(Rows(dm_->OSDetailTable), 2);
}

// Stored credentials: half a second after the window shows it connects
// and loads the open packages and the current package's lines. Raising the
// connect button disconnects and locks the package areas and commands.
TEST_F(BasketTest, StoredCredentialsConnectAndLoadPackagesAndLinesAndTheButtonDisconnects) {
  {
    TFMain& w = Connected();
    w.OSKitAddAction->Execute();
    BasketLine(4, 2);
    OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
    w.BasketBacklogSelAction->Execute();
    ASSERT_EQ(ServerLines(), 1);
  }
  window_.reset();
  ClearTable(dm_->OSDetailTable);
  ClearTable(dm_->OSKitTable);

  answerer_ = std::make_unique<ModalAnswerer>();
  TFMain& w = Window();
  EXPECT_FALSE(w.Client->Active());
  clock.Advance(500);
  ASSERT_TRUE(w.Client->Active());
  EXPECT_TRUE(w.ConnectSpeedButton->Down());
  EXPECT_EQ(Rows(dm_->OSKitTable), 1);
  ASSERT_EQ(Rows(dm_->OSDetailTable), 1);
  EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), 4);
  EXPECT_EQ(w.CurrentKitID, F(dm_->OSKitTable, "ID")->AsInteger());
  EXPECT_TRUE(w.OSKitDWGrid->Enabled());
  EXPECT_TRUE(w.HistoryAction->Enabled());
  EXPECT_TRUE(w.BasketBacklogAction->Enabled());
  SavePicture(&w, "QX_BASKET_WINDOW_PNG", "main_window_packages.png");

  // The user raises the button.
  QWindow* window = WidgetOf(&w)->windowHandle();
  const QPoint at(w.ConnectSpeedButton->Width() / 2, w.TopPanel->Top() + w.TopPanel->Height() / 2);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  EXPECT_FALSE(w.Client->Active());
  EXPECT_FALSE(w.ConnectSpeedButton->Down());
  for (TControl* c : std::initializer_list<TControl*>{w.OSKitDWGrid, w.OSDetailDWGrid, w.OSKitToolBar})
    EXPECT_FALSE(c->Enabled()) << c->Name();
  for (TAction* a : {w.HistoryAction, w.OrderStateAction, w.NewArrAction, w.MeetingHistoryAction, w.MainGetAction,
                     w.BasketBacklogAction})
    EXPECT_FALSE(a->Enabled()) << a->Name();
}

// An answer without the sheet a table is loaded from leaves the table as it
// was instead of emptying it.
TEST_F(BasketTest, AMissingAnswerSheetLeavesItsTableAsItWas) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  ASSERT_TRUE(w.ExecuteRequest("Refresh", {}));  // an answer with "Common" only
  EXPECT_FALSE(w.LoadAnswerSheet(dm_->OSKitTable, "Kit", {"CLI_COM", "ID"}));
  EXPECT_EQ(Rows(dm_->OSKitTable), 1);
  ASSERT_TRUE(w.ExecuteRequest("ExecuteActiveKits", {TVariant::Integer(0), TVariant::Integer(0), TVariant("")}));
  EXPECT_TRUE(w.LoadAnswerSheet(dm_->OSKitTable, "Kit", {"CLI_COM", "ID"}));
  EXPECT_EQ(Rows(dm_->OSKitTable), 1);
}

// The notice strip: green with the text, back to its own colours ten
// seconds later (the window's timer on the test's clock).
TEST_F(BasketTest, TheNoticeStripReturnsToItsColoursWhenItsTimerFires) {
  StartServer();
  TFMain& w = Window();
  const TColor back = w.NoticeBackColor;
  w.ShowNotice(A(texts::kOrderedAccepted), 0x00FF00, clBlack);
  w.MsgTimer->SetEnabled(true);
  EXPECT_EQ(w.MsgShape->Brush()->Color(), static_cast<TColor>(0x00FF00));
  clock.Advance(9999);
  EXPECT_EQ(w.MsgLabel->Caption(), " " + A(texts::kOrderedAccepted));
  clock.Advance(1);
  EXPECT_EQ(w.MsgLabel->Caption(), " ");
  EXPECT_EQ(w.MsgShape->Brush()->Color(), back);
  EXPECT_FALSE(w.MsgTimer->Enabled());
}

// A data client left with its terminate-on-error policy on (after a
// request failed twice) does not keep the window from writing its layout
// and placement when it closes, and its failure while letting go shows no
// box and does not end the program.
TEST_F(BasketTest, ClosingWithAFailingDataClientStillWritesTheLayoutAndPlacement) {
  TFMain& w = Connected();
  ASSERT_TRUE(w.Client->Active());
  server_.reset();  // the server is gone
  w.Client->SetTerminateOnError(true);
  boxes.Clear();
  window_.reset();
  EXPECT_TRUE(std::filesystem::exists(Program() + "/FMain.STM"));
  EXPECT_FALSE(params_->ReadValue("Windows", "FMain.Width").IsEmptyOrNull());
  EXPECT_FALSE(TApplication::Instance().Terminated());
}

// The analogue a customer chooses is the one that goes into the basket and
// is reserved: "Из наличия", a number typed, a click on an analogue that is
// not its grid's first row, Enter for its prices, Enter to choose it.
TEST_F(BasketTest, TheAnalogueChosenInTheSearchIsTheOneInTheBasketAndReserved) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  std::int64_t chosenId = 0;
  OnModal<TFSearch> search([&](TFSearch* form) {
    // A failed check leaves this early: the window is closed then, so that
    // the test goes on to fail instead of waiting in its modal loop.
    struct CloseOnExit {
      TFSearch* Form;
      ~CloseOnExit() {
        if (Form->ModalResult() == mrNone) Form->SetModalResult(mrCancel);
      }
    } closeOnExit{form};
    QWidget* window = WidgetOf(form);
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    form->SearchComboBox->SetFocus();
    platform::testing::TypeText(WidgetOf(form->SearchComboBox), "KP-2190-10");
    auto key = [&](Qt::Key k) {
      QTest::keyClick(window->windowHandle(), k);
      QApplication::processEvents();
    };
    key(Qt::Key_Return);
    TQXComTable* refs = dm_->SRefsTable;
    int row = 0, found = -1;
    for (refs->First(); !refs->Eof(); refs->Next(), ++row)
      if (F(refs, "INDEKS")->AsString() == "UT-1009-11") found = row;
    ASSERT_GT(found, 0) << "the analogue is its grid's first row";
    refs->First();  // the click, not the look-up, makes it current
    const TRect cell = form->RefsDWGrid->CellRect(1, found + form->RefsDWGrid->FixedRows());
    const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      WidgetOf(form->RefsDWGrid)->mapTo(window, at));
    QApplication::processEvents();
    ASSERT_EQ(F(refs, "INDEKS")->AsString(), "UT-1009-11");
    chosenId = F(refs, "ID")->AsInteger();
    key(Qt::Key_Return);  // its prices
    ASSERT_GT(F(refs, "AMOUNT")->AsInteger(), 0) << "the analogue has no stock to choose";
    SavePicture(form, "QX_PART_SEARCH_ANALOGUE_PNG", "client_part_search_analogue.png");
    key(Qt::Key_Return);  // chosen
  });
  w.BasketDWGrid->SetFocus();
  Key(w.BasketDWGrid, Qt::Key_Insert, Qt::ControlModifier);
  ASSERT_EQ(search.Seen, 1);
  ASSERT_GT(chosenId, 0);
  ASSERT_EQ(Rows(dm_->BasketTable), 1);
  EXPECT_EQ(F(dm_->BasketTable, "INDEKS")->AsString(), "UT-1009-11");
  EXPECT_EQ(F(dm_->BasketTable, "ID")->AsInteger(), chosenId);
  const std::int64_t before = Available(static_cast<std::int32_t>(chosenId));

  QTest::keyClicks(WidgetOf(w.BasketDWGrid), "1");
  ASSERT_TRUE(w.BasketDWGrid->EditorMode());
  QTest::keyClick(WidgetOf(w.BasketDWGrid->InplaceEditor()), Qt::Key_Return);
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  w.BasketBacklogSelAction->Execute();
  ASSERT_EQ(Rows(dm_->OSDetailTable), 1) << ::testing::PrintToString(BoxTexts());
  dm_->OSDetailTable->First();
  EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), chosenId);
  EXPECT_EQ(F(dm_->OSDetailTable, "INDEKS")->AsString(), "UT-1009-11");
  EXPECT_EQ(Available(static_cast<std::int32_t>(chosenId)), before - 1);
  // The server's own line of the package.
  ASSERT_EQ(ServerLines(), 1);
  EXPECT_EQ(w.AnswerBook->FindSheetByName("Detail")->Entry(0, 0)->ConvertToInt64(), chosenId);
}

// The lines shown are always the current package's: after the current
// package is deleted, the next one's lines show at once; a refresh of the
// package list that fails keeps the packages and their lines, with the
// reason shown.
TEST_F(BasketTest, TheLinesFollowThePackageAfterADeleteAndStayWhenARefreshFails) {
  TFMain& w = Connected();
  OnModal<TFEOrder> end([](TFEOrder* form) { form->OkButton->Click(); });
  auto reserve = [&](std::int32_t part) {
    BasketLine(part, 1);
    dm_->BasketTable->First();
    w.BasketBacklogSelAction->Execute();
    ASSERT_EQ(Rows(dm_->BasketTable), 0) << ::testing::PrintToString(BoxTexts());
  };
  w.OSKitAddAction->Execute();
  const std::int64_t first = F(dm_->OSKitTable, "ID")->AsInteger();
  reserve(1);
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 2);
  const std::int64_t second = F(dm_->OSKitTable, "ID")->AsInteger();
  ASSERT_NE(second, first);
  reserve(2);
  ASSERT_EQ(Rows(dm_->OSDetailTable), 1);
  EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), 2);

  // The package navigator's moves bring each package's own lines.
  for (auto [button, kit, part] : {std::tuple{controls::qntFirst, first, 1}, std::tuple{controls::qntLast, second, 2}}) {
    controls::TQXNavigatorButton* b = w.OSKitDWNavigator->Button(button);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(WidgetOf(b), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QApplication::processEvents();
    EXPECT_EQ(F(dm_->OSKitTable, "ID")->AsInteger(), kit);
    ASSERT_EQ(Rows(dm_->OSDetailTable), 1) << "after the navigator's " << static_cast<int>(button);
    EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), part);
  }

  boxes.Clear();
  boxes.Answer(IDYES);
  w.OSKitDeleteAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  EXPECT_EQ(F(dm_->OSKitTable, "ID")->AsInteger(), first);
  EXPECT_EQ(w.CurrentKitID, first);
  ASSERT_EQ(Rows(dm_->OSDetailTable), 1);
  EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), 1);

  // The server goes away; the package navigator's refresh button fails.
  server_.reset();
  answerer_->Windows.clear();
  boxes.Clear();
  controls::TQXNavigatorButton* refresh = w.OSKitDWNavigator->Button(controls::qntRefresh);
  ASSERT_NE(refresh, nullptr);
  ASSERT_TRUE(refresh->Visible());
  QTest::mouseClick(WidgetOf(refresh), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  QApplication::processEvents();
  EXPECT_FALSE(answerer_->Windows.empty() && boxes.Shown().empty()) << "the failure was told";
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  ASSERT_EQ(Rows(dm_->OSDetailTable), 1);
  EXPECT_EQ(F(dm_->OSDetailTable, "ID")->AsInteger(), 1);
  EXPECT_EQ(w.CurrentKitID, first);
}

// A package comment longer than the package keeps is refused with the
// limit and offered again; the shortened text is sent and kept whole.
TEST_F(BasketTest, APackageCommentLongerThanTheLimitIsRefusedWithTheLimit) {
  TFMain& w = Connected();
  w.OSKitAddAction->Execute();
  ASSERT_EQ(Rows(dm_->OSKitTable), 1);
  const std::string tooLong(31, 'x'), fits(30, 'y');
  // Each query's offered text is recorded before the queued answer is given.
  struct Dialogs : TScriptedDialogs {
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
      offered.push_back(value);
      return TScriptedDialogs::InputQuery(caption, prompt, value);
    }
    std::vector<std::string> offered;
  } dialogs;
  dialogs.QueueText(tooLong);
  dialogs.QueueText(fits);
  SetDialogService(&dialogs);
  boxes.Clear();
  w.OSKitCommentAction->Execute();
  SetDialogService(nullptr);
  const std::size_t asked = dialogs.offered.size();
  ASSERT_EQ(asked, 2u);
  EXPECT_EQ(dialogs.offered[1], tooLong) << "the refused text is offered again for shortening";
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].Text.find("30"), std::string::npos) << boxes.Shown()[0].Text;
  EXPECT_NE(boxes.Shown()[0].Text.find("31"), std::string::npos) << boxes.Shown()[0].Text;
  EXPECT_EQ(F(dm_->OSKitTable, "CLI_COM")->AsString(), fits);
}

}  // namespace
}  // namespace qx::client::orders_test
