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

#include "client/list_windows.h"
#include "client/main_window_texts.h"
#include "client/part_search.h"
#include "client/table_routines.h"
#include "orders_client_fixture.h"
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

}  // namespace
}  // namespace qx::client::orders_test
