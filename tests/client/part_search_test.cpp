// The part search and description search windows against the real data
// server with the orders module over a generated catalogue of 100 000 parts:
// real key presses on real widgets (offscreen, or under Xvfb for the
// pictures), every request through the main window's executor.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/description_search.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/part_search.h"
#include "network/generated_catalogue.h"
#include "orders_client_fixture.h"
#include "platform/codepage.h"
#include "platform/ui/qt/host.h"
#include "test_paths.h"

namespace qx::client {
namespace {

using namespace platform;
using namespace orders_test;
using components::TQXComTable;
using platform::testing::TypeText;

constexpr int kCatalogueParts = 100000;

class PartSearchTest : public OrdersClientTest {
 protected:
  // The generated catalogue of 100 000 parts, or the server's own sample.
  virtual bool Generated() const { return true; }
  void SetUp() override {
    if (Generated()) {
      // Generated once for every test process (generated_catalogue.h);
      // each test serves a copy of its own. A failure is the test's.
      test::CopyGeneratedCatalogue(kCatalogueParts, Catalogue());
    }
    OrdersClientTest::SetUp();
    if (HasFatalFailure()) return;
    SetKeyboardStateService(&keyboard_);
    answerer_ = std::make_unique<ModalAnswerer>();
  }
  void TearDown() override {
    search_.reset();
    answerer_.reset();
    SetKeyboardStateService(nullptr);
    OrdersClientTest::TearDown();
  }

  // The main window connected, then the search window shown (not modally).
  TFSearch& Open() {
    StartServer();
    PointAtServer();
    // The main window's own connect timer runs on the test clock too; the
    // search window's timer is what these tests move the clock for.
    Window().ConnectTimer->SetEnabled(false);
    search_.reset(Construct<TFSearch>(nullptr, dm_.get()));
    search_->Show();
    Expose(search_.get());
    return *search_;
  }
  static void Expose(TCustomForm* form) {
    QWidget* w = WidgetOf(form);
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::processEvents();
  }
  static void Key(TCustomForm* form, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(WidgetOf(form)->windowHandle(), key, mods);
    QApplication::processEvents();
  }
  // Types the number into the search box and presses Enter there.
  void Search(TFSearch& w, const char* utf8) {
    w.SearchComboBox->SetFocus();
    w.SearchComboBox->SetText("");
    TypeText(WidgetOf(w.SearchComboBox), QString::fromUtf8(utf8));
    ASSERT_EQ(w.SearchComboBox->Text(), A(utf8));
    Key(&w, Qt::Key_Return);
  }

  std::string Text(TQXComTable* t, const char* field) { return dm_->Field(t, field)->AsString(); }
  std::int64_t Int(TQXComTable* t, const char* field) {
    auto* f = dm_->Field(t, field);
    return f->IsEmpty() ? 0 : f->AsInteger();
  }
  double Number(TQXComTable* t, const char* field) { return dm_->Field(t, field)->AsVariant().ToDouble(); }
  // The IDs of the rows a table holds, in its order; its current row stays.
  std::vector<std::int64_t> Ids(TQXComTable* t) {
    std::vector<std::int64_t> ids;
    const std::int64_t at = t->RecordNo();
    for (t->First(); !t->Eof(); t->Next()) ids.push_back(Int(t, "ID"));
    if (at > 0) t->GotoRecordNo(at);
    return ids;
  }
  std::vector<std::string> Keys(TQXComTable* t) {
    std::vector<std::string> keys;
    const std::int64_t at = t->RecordNo();
    for (t->First(); !t->Eof(); t->Next()) keys.push_back(NormalizePartNumber(Text(t, "INDEKS")));
    if (at > 0) t->GotoRecordNo(at);
    return keys;
  }
  bool Visible(controls::TQXDWGrid* grid, TQXComTable* t, const char* field) {
    return GetGridColumnVisible(grid, dm_->Field(t, field));
  }

  TScriptedKeyboard keyboard_;
  std::unique_ptr<ModalAnswerer> answerer_;
  std::unique_ptr<TFSearch> search_;
};

// A number typed and Enter: the part itself first (found, letter case,
// spaces and dashes aside), the similar ones after it, a page full; Page
// Down at the last row fetches the next page in key order, Page Up at the
// first row brings the first page back row for row; Down at the last row
// pages too; a page short of full stops the next-page command.
TEST_F(PartSearchTest, ANumberFindsItsPageAndTheGridEdgesPageBothWays) {
  TFSearch& w = Open();
  const int page = w.PageSize();
  ASSERT_GE(page, 5);

  // Part 1 of the generated catalogue is AL-8919-1.
  Search(w, "al-8919 1");
  TQXComTable* parts = dm_->SPartsTable;
  ASSERT_FALSE(parts->Empty());
  EXPECT_EQ(Text(parts, "INDEKS"), "AL-8919-1");
  EXPECT_EQ(Int(parts, "ID"), 1);
  EXPECT_EQ(w.StatusKind(), kStatusFound);
  EXPECT_EQ(w.StatusLabel->Caption(), A(" Позиция найдена..."));
  EXPECT_EQ(w.StatusShape->Brush()->Color(), clWhite);
  EXPECT_EQ(w.NazwaLabel->Caption(), Text(parts, "NAZWA"));
  EXPECT_EQ(w.ActiveControl(), w.PartsDWGrid);
  EXPECT_EQ(w.GridStaticText->Caption(), A("  Позиция"));
  // Its analogues: the other three of its group, here and as indirect ones.
  EXPECT_EQ(Ids(dm_->SRefsTable).size(), 3u);
  EXPECT_EQ(Ids(dm_->SIDRefsTable).size(), 3u);
  // Searches bring no prices: the price columns stay hidden.
  EXPECT_FALSE(Visible(w.PartsDWGrid, parts, "CKesPrice"));
  EXPECT_FALSE(Visible(w.PartsDWGrid, parts, "CCliPrice"));
  // The busy status clears ten seconds after the search.
  clock.Advance(10000);
  EXPECT_EQ(w.StatusKind(), kStatusNone);

  // A prefix of thousands: the first page, not the number itself.
  Search(w, "AL-1");
  EXPECT_EQ(w.StatusKind(), kStatusNotFound);
  EXPECT_EQ(w.StatusShape->Brush()->Color(), clRed);
  EXPECT_EQ(w.StatusLabel->Font()->Color(), clYellow);
  const std::vector<std::int64_t> first = Ids(parts);
  const std::vector<std::string> firstKeys = Keys(parts);
  ASSERT_EQ(static_cast<int>(first.size()), page);
  for (const std::string& k : firstKeys) EXPECT_EQ(k.rfind("AL1", 0), 0u) << k;
  EXPECT_TRUE(std::is_sorted(firstKeys.begin(), firstKeys.end()));
  EXPECT_FALSE(w.FindPriorAction->Enabled());
  EXPECT_TRUE(w.FindNextAction->Enabled());

  // The first Page Down only reaches the last row; the second pages on.
  Key(&w, Qt::Key_PageDown);
  EXPECT_EQ(Ids(parts), first);
  EXPECT_EQ(Int(parts, "ID"), first.back());
  Key(&w, Qt::Key_PageDown);
  const std::vector<std::int64_t> second = Ids(parts);
  const std::vector<std::string> secondKeys = Keys(parts);
  ASSERT_EQ(static_cast<int>(second.size()), page);
  EXPECT_GE(secondKeys.front(), firstKeys.back());
  for (std::int64_t id : second) EXPECT_EQ(std::count(first.begin(), first.end(), id), 0) << id;
  EXPECT_EQ(Int(parts, "ID"), second.front());
  EXPECT_TRUE(w.FindPriorAction->Enabled());
  EXPECT_TRUE(w.FindNextAction->Enabled());
  EXPECT_EQ(w.NazwaLabel->Caption(), Text(parts, "NAZWA"));

  // Page Up at the first row: the first page again, row for row, with its
  // analogues.
  Key(&w, Qt::Key_PageUp);
  EXPECT_EQ(Ids(parts), first);
  EXPECT_EQ(Int(parts, "ID"), first.back());
  EXPECT_TRUE(w.FindPriorAction->Enabled());  // a full page: there may be more before it
  EXPECT_TRUE(w.FindNextAction->Enabled());

  // Down at the last row pages on as well.
  Key(&w, Qt::Key_Down);
  EXPECT_EQ(Ids(parts), second);

  // Up at the first row of the first page: nothing before it.
  Key(&w, Qt::Key_PageUp);
  EXPECT_EQ(Ids(parts), first);
  Key(&w, Qt::Key_Home, Qt::ControlModifier);
  Key(&w, Qt::Key_Up);
  EXPECT_EQ(Ids(parts), first);
  EXPECT_FALSE(w.FindPriorAction->Enabled());

  // A prefix with fewer matches than a page: no next page.
  Search(w, "AL-8919-1");
  EXPECT_LT(static_cast<int>(Ids(parts).size()), page);
  EXPECT_FALSE(w.FindNextAction->Enabled());
}

// The analogue grids show the analogues of the current part after every
// page, both ways, not the rows of the part they showed before: each grid's
// rows are the rows its table holds in its range now.
TEST_F(PartSearchTest, TheAnalogueGridsFollowEveryPage) {
  TFSearch& w = Open();
  TQXComTable* parts = dm_->SPartsTable;
  auto shown = [&](controls::TQXDWGrid* grid, TQXComTable* t) {
    std::vector<std::string> keys;
    controls::TQXGridColumn* column = grid->ColumnByField(dm_->Field(t, "INDEKS"));
    if (!column) return keys;
    for (int row = 0; row <= grid->LastFilledRow(); ++row) keys.push_back(NormalizePartNumber(column->Text(row)));
    return keys;
  };
  auto expectFollows = [&](const char* step) {
    SCOPED_TRACE(step);
    for (auto [grid, table] : {std::pair{w.RefsDWGrid, dm_->SRefsTable}, std::pair{w.IDRefsDWGrid, dm_->SIDRefsTable}}) {
      // What the grid shows first: walking the table tells the grid again.
      const std::vector<std::string> seen = shown(grid, table);
      const std::vector<std::string> keys = Keys(table);
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(seen, keys);
    }
  };
  auto click = [&](const TControl* button) {
    QWidget* form = WidgetOf(&w);
    const QPoint at(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, WidgetOf(w.ToolBar)->mapTo(form, at));
    QApplication::processEvents();
  };
  Search(w, "AL-1");
  expectFollows("the search");
  const std::vector<std::int64_t> first = Ids(parts);
  Key(&w, Qt::Key_PageDown);  // to the last row
  Key(&w, Qt::Key_PageDown);  // the next page
  ASSERT_NE(Ids(parts), first);
  expectFollows("the next page by key");
  click(w.NextPageToolButton);
  expectFollows("the next page by the button");
  click(w.PriorPageToolButton);
  expectFollows("the page before by the button");
  w.PartsDWGrid->SetFocus();
  Key(&w, Qt::Key_PageUp);  // to the first row
  Key(&w, Qt::Key_PageUp);  // the first page, at its last row
  EXPECT_EQ(Ids(parts), first);
  expectFollows("the page before by key");
}

// The server stopped between two pages: the page fails with a message, and
// the rows shown and the current row stay as they were (also when the
// next-page button is clicked on a row in the middle), the page commands
// too; once it is back the same key pages on.
TEST_F(PartSearchTest, APageThatFailsToLoadKeepsTheRowsAndThePosition) {
  TFSearch& w = Open();
  Search(w, "BK-2");
  TQXComTable* parts = dm_->SPartsTable;
  const std::vector<std::int64_t> first = Ids(parts);
  ASSERT_EQ(static_cast<int>(first.size()), w.PageSize());
  Key(&w, Qt::Key_PageDown);  // to the last row
  const std::int64_t current = Int(parts, "ID");
  ASSERT_EQ(current, first.back());
  const std::vector<std::int64_t> refs = Ids(dm_->SRefsTable);

  const std::string port = server_->Port();
  server_->Kill();
  boxes.Clear();
  Key(&w, Qt::Key_PageDown);
  EXPECT_FALSE(boxes.Shown().empty());  // the failure was reported
  EXPECT_EQ(Ids(parts), first);
  EXPECT_EQ(Int(parts, "ID"), current);
  EXPECT_EQ(w.PartsDWGrid->CurrentDataRow(), static_cast<int>(first.size()) - 1);
  EXPECT_EQ(Ids(dm_->SRefsTable), refs);
  EXPECT_TRUE(w.FindNextAction->Enabled());
  EXPECT_FALSE(w.FindPriorAction->Enabled());
  EXPECT_TRUE(w.TrackActivation);
  // The next-page button from a row in the middle: the row the boundary
  // came from is not where the user stays.
  Key(&w, Qt::Key_Up);
  Key(&w, Qt::Key_Up);
  const std::int64_t middle = Int(parts, "ID");
  const int middleRow = w.PartsDWGrid->CurrentDataRow();
  ASSERT_NE(middle, current);
  boxes.Clear();
  QWidget* form = WidgetOf(&w);
  QWidget* bar = WidgetOf(w.ToolBar);
  const TControl* button = w.NextPageToolButton;
  const QPoint at(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2);
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, bar->mapTo(form, at));
  QApplication::processEvents();
  EXPECT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(Ids(parts), first);
  EXPECT_EQ(Int(parts, "ID"), middle);
  EXPECT_EQ(w.PartsDWGrid->CurrentDataRow(), middleRow);
  EXPECT_EQ(w.NazwaLabel->Caption(), Text(parts, "NAZWA"));
  clock.Advance(10000);  // the busy status clears as after any request
  EXPECT_EQ(w.StatusKind(), kStatusNone);

  StartServer(port);
  w.PartsDWGrid->SetFocus();
  Key(&w, Qt::Key_PageDown);  // back to the last row
  EXPECT_EQ(Ids(parts), first);
  Key(&w, Qt::Key_PageDown);
  const std::vector<std::int64_t> second = Ids(parts);
  EXPECT_EQ(static_cast<int>(second.size()), w.PageSize());
  EXPECT_NE(second, first);
}

// Prices on request: Ctrl+Enter on a part fetches its price and stock and
// the priced analogues; the purchase price shows in hryvnia and in euro (the
// euro column only when the settings ask for it), the sale price with the
// markup; the analogues come in the order of the sort index the server
// chose (by stock, or by price). The next search hides the prices again.
class PartSearchPrices : public PartSearchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PartSearchPrices, PricesInBothCurrenciesAndAnaloguesInSortIndexOrder) {
  const bool byPrice = GetParam();
  OrdersConf(byPrice ? "sort_by_price = yes\n" : "sort_by_price = no\n");
  params_->WriteValue("Settings", "CliPriceEUR", TVariant(true));
  params_->WriteValue("Settings", "AddPercent", TVariant::Double(20));
  TFSearch& w = Open();
  // Part 9 (AL-...) has stock, its group's analogues too.
  Search(w, "SZ-");
  TQXComTable* parts = dm_->SPartsTable;
  TQXComTable* refs = dm_->SRefsTable;
  ASSERT_FALSE(parts->Empty());
  const std::int64_t id = Int(parts, "ID");
  Key(&w, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(Int(parts, "ID"), id);
  EXPECT_TRUE(Visible(w.PartsDWGrid, parts, "CKesPrice"));
  EXPECT_TRUE(Visible(w.PartsDWGrid, parts, "CCliPrice"));
  EXPECT_TRUE(Visible(w.PartsDWGrid, parts, "CCliPriceEUR"));
  EXPECT_TRUE(Visible(w.RefsDWGrid, refs, "CCliPriceEUR"));

  const double rate = params_->ReadValue("Settings", "Rate").ToDouble();
  const double eur = Number(parts, "PRICE_EUR"), discount = Number(parts, "SUB_PRC");
  ASSERT_GT(eur, 0);
  const double own = Number(parts, "CCliPriceEUR");
  EXPECT_NEAR(own, eur * (1 - discount / 100), 0.00005);
  EXPECT_NEAR(Number(parts, "CCliPrice"), std::round(own * rate * 100) / 100, 0.00005);
  EXPECT_NEAR(Number(parts, "CKesPrice"), Number(parts, "CCliPrice") * 1.2, 0.00005);

  // The priced analogues in the sort index's order, highest first.
  const std::vector<std::int64_t> analogues = Ids(refs);
  ASSERT_EQ(analogues.size(), 3u);
  std::vector<double> order;
  for (refs->First(); !refs->Eof(); refs->Next()) {
    EXPECT_NE(Int(refs, "ID"), id);
    EXPECT_GT(Number(refs, "PRICE_EUR"), 0);
    order.push_back(byPrice ? Number(refs, "SORT_PRICE") : Number(refs, "AMOUNT"));
  }
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << order[0] << " " << order[1] << " " << order[2];
  EXPECT_EQ(refs->IndexName(), byPrice ? "RI_SP" : "RI_A");
  refs->First();
  EXPECT_GT(Number(refs, "CCliPrice"), 0);
  EXPECT_EQ(Ids(dm_->SIDRefsTable).size(), 3u);

  // Without the euro setting the euro column stays hidden.
  params_->WriteValue("Settings", "CliPriceEUR", TVariant(false));
  w.ShowPriceColumns(true);
  EXPECT_TRUE(Visible(w.PartsDWGrid, parts, "CCliPrice"));
  EXPECT_FALSE(Visible(w.PartsDWGrid, parts, "CCliPriceEUR"));

  Search(w, "SZ-");
  EXPECT_FALSE(Visible(w.PartsDWGrid, parts, "CKesPrice"));
  EXPECT_FALSE(Visible(w.IDRefsDWGrid, dm_->SIDRefsTable, "CCliPrice"));
}

INSTANTIATE_TEST_SUITE_P(ByStockAndByPrice, PartSearchPrices, ::testing::Bool());

// An empty box sends nothing; a number nothing starts with runs the
// analogue search at once, which finds nothing either ("not in stock");
// a repeated number moves to the top of the history instead of twice.
TEST_F(PartSearchTest, EmptyTextNothingFoundAndTheHistory) {
  TFSearch& w = Open();
  w.SearchComboBox->SetFocus();
  w.SearchComboBox->SetText("");
  Key(&w, Qt::Key_Return);
  EXPECT_EQ(w.StatusKind(), kStatusNone);
  EXPECT_EQ(Count(server_->Log(), "FINDPOS"), 0);

  Search(w, "QQ-0000");
  EXPECT_TRUE(dm_->SPartsTable->Empty());
  EXPECT_EQ(w.StatusKind(), kStatusNotInStock);
  EXPECT_EQ(w.StatusShape->Brush()->Color(), clLime);

  Search(w, "UT-3");
  Search(w, "QQ-0000");
  // (The history lives for the process: earlier tests' searches follow.)
  const std::vector<std::string> items = w.SearchComboBox->Items();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0], "QQ-0000");
  EXPECT_EQ(items[1], "UT-3");
  EXPECT_EQ(std::count(items.begin(), items.end(), "QQ-0000"), 1) << ::testing::PrintToString(items);
  // Coming back to the box selects the last number: the next one typed
  // replaces it.
  w.PartsDWGrid->SetFocus();
  QApplication::processEvents();
  w.SearchComboBox->SetFocus();
  QApplication::processEvents();
  const QComboBox* box = NativeOf<QComboBox>(w.SearchComboBox);
  ASSERT_NE(box->lineEdit(), nullptr);
  EXPECT_EQ(box->lineEdit()->selectedText(), QString("QQ-0000"));
  QTest::keyClicks(box->lineEdit(), "UT");
  EXPECT_EQ(w.SearchComboBox->Text(), "UT");
  // The history and the page states outlive the window.
  search_.reset();
  search_.reset(Construct<TFSearch>(nullptr, dm_.get()));
  EXPECT_EQ(search_->SearchComboBox->Items(), items);
  EXPECT_EQ(search_->LastSearchText, "QQ-0000");
  EXPECT_FALSE(search_->FindNextAction->Enabled());
}

// Choosing: the window opened for a choice; Enter on a part whose prices
// are not shown asks for them, Enter again (prices shown, in stock) chooses
// it and closes the window with the position handed back.
TEST_F(PartSearchTest, TheChoiceIsHandedBackToTheCaller) {
  params_->WriteValue("Settings", "AddPercent", TVariant::Double(10));
  StartServer();
  PointAtServer();
  Window();
  bool ran = false;
  std::int64_t id = 0;
  std::string indeks, maker;
  std::int64_t cliPrice = 0;
  QTimer::singleShot(0, [&] {
    TFSearch* w = nullptr;
    for (TCustomForm* f : TScreen::Instance().Forms())
      if (auto* s = dynamic_cast<TFSearch*>(f)) w = s;
    ASSERT_NE(w, nullptr);
    Expose(w);
    EXPECT_TRUE(w->ChoiceMode);
    Search(*w, "KP-4");
    TQXComTable* parts = dm_->SPartsTable;
    // The first part in stock.
    for (int guard = 0; guard < 40; ++guard) {
      Key(w, Qt::Key_Return);  // prices first
      if (Int(parts, "AMOUNT") > 0) break;
      Key(w, Qt::Key_Down);
    }
    ASSERT_GT(Int(parts, "AMOUNT"), 0);
    id = Int(parts, "ID");
    indeks = Text(parts, "INDEKS");
    maker = Text(parts, "MAN_NAME");
    cliPrice = dm_->Field(parts, "CCliPrice")->AsVariant().ToCurrency();
    ran = true;
    Key(w, Qt::Key_Return);  // chooses
  });
  TChosenPosition chosen;
  ASSERT_TRUE(ChoosePosition(&Window(), chosen, dm_.get()));
  ASSERT_TRUE(ran);
  EXPECT_EQ(chosen.ID, id);
  EXPECT_EQ(chosen.Indeks, indeks);
  EXPECT_EQ(chosen.ManName, maker);
  EXPECT_FALSE(maker.empty());
  EXPECT_EQ(chosen.CliPrice, cliPrice);
  EXPECT_GT(chosen.KesPrice, chosen.CliPrice);

  // Closed without a choice: nothing handed back.
  QTimer::singleShot(0, [&] {
    for (TCustomForm* f : TScreen::Instance().Forms())
      if (auto* s = dynamic_cast<TFSearch*>(f)) {
        Expose(s);
        Key(s, Qt::Key_Escape);
      }
  });
  TChosenPosition none;
  EXPECT_FALSE(ChoosePosition(&Window(), none, dm_.get()));
  EXPECT_EQ(none.ID, 0);
}

// The description search, opened with F4 from the part search: Enter in
// its box finds the first page, the grid's edges page on and back, and the
// go-to (Enter on a row) makes the part search load that position. The
// text, rows and page states come back with the next window.
TEST_F(PartSearchTest, TheDescriptionSearchPagesAndGoesToThePosition) {
  TFSearch& w = Open();
  bool ran = false;
  std::int64_t target = 0;
  QTimer::singleShot(0, [&] {
    TFSearchDesc* d = nullptr;
    for (TCustomForm* f : TScreen::Instance().Forms())
      if (auto* s = dynamic_cast<TFSearchDesc*>(f)) d = s;
    ASSERT_NE(d, nullptr);
    Expose(d);
    EXPECT_TRUE(d->GotoAction->Enabled());
    TQXComTable* desc = dm_->SDescTable;
    d->Edit->SetFocus();
    TypeText(WidgetOf(d->Edit), QString::fromUtf8("фильтр мас"));
    Key(d, Qt::Key_Return);
    const int page = d->PageSize();
    const std::vector<std::int64_t> first = Ids(desc);
    ASSERT_EQ(static_cast<int>(first.size()), page);
    for (desc->First(); !desc->Eof(); desc->Next())
      EXPECT_EQ(Text(desc, "NAZWA").rfind(A("Фильтр масляный"), 0), 0u) << Text(desc, "NAZWA");
    desc->First();
    EXPECT_TRUE(d->FindNextAction->Enabled());
    EXPECT_FALSE(d->FindPriorAction->Enabled());
    d->DWGrid->SetFocus();
    Key(d, Qt::Key_PageDown);
    Key(d, Qt::Key_PageDown);
    const std::vector<std::int64_t> second = Ids(desc);
    ASSERT_EQ(static_cast<int>(second.size()), page);
    EXPECT_NE(second, first);
    EXPECT_TRUE(d->FindPriorAction->Enabled());
    Key(d, Qt::Key_Home, Qt::ControlModifier);
    Key(d, Qt::Key_PageUp);
    EXPECT_EQ(Ids(desc), first);
    Key(d, Qt::Key_Down);
    Key(d, Qt::Key_Down);
    target = Int(desc, "ID");
    SavePicture(d, "QX_DESC_SEARCH_PNG", "client_description_search.png");
    Key(d, Qt::Key_Return);  // go to
    EXPECT_TRUE(d->Visible());  // the window stays open
    ran = true;
    Key(d, Qt::Key_Escape);
  });
  Key(&w, Qt::Key_F4);
  ASSERT_TRUE(ran);
  ASSERT_GT(target, 0);
  EXPECT_EQ(Int(dm_->SPartsTable, "ID"), target);
  EXPECT_EQ(Ids(dm_->SPartsTable).size(), 1u);
  EXPECT_EQ(w.NazwaLabel->Caption(), Text(dm_->SPartsTable, "NAZWA"));

  // Reopened: the same text, rows and page states.
  const std::vector<std::int64_t> rows = Ids(dm_->SDescTable);
  TFSearchDesc again(nullptr, dm_.get());
  again.AfterConstruction();
  EXPECT_EQ(again.Edit->Text(), A("фильтр мас"));
  EXPECT_EQ(again.LastDescText, A("фильтр мас"));
  EXPECT_EQ(Ids(dm_->SDescTable), rows);
  EXPECT_TRUE(again.FindNextAction->Enabled());
  // Owned by no part search window: no go-to, Enter in the grid does nothing.
  EXPECT_FALSE(again.GotoAction->Enabled());
}

// The window with a found part, its priced analogues and the status strip,
// as a picture.
TEST_F(PartSearchTest, RendersTheFoundPartWithItsPricedAnalogues) {
  TFSearch& w = Open();
  Search(w, "VD-5");
  Key(&w, Qt::Key_Return);  // prices of the first part
  EXPECT_TRUE(Visible(w.PartsDWGrid, dm_->SPartsTable, "CKesPrice"));
  w.RefsDWGrid->SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(w.GridStaticText->Caption(), A("  Аналог"));
  // The details above the parts, the analogues below them.
  EXPECT_LT(w.DetailsScrollBox->Top(), w.PartsDWGrid->Top());
  EXPECT_GT(w.RefPanel->Top(), w.PartsDWGrid->Top());
  EXPECT_GE(w.RefPanel->Height(), 103);
  EXPECT_GT(w.IDRefsDWGrid->Height(), 0);
  SavePicture(&w, "QX_PART_SEARCH_PNG", "client_part_search.png");
}

// ---------------------------------------------------------------------------
// Against the server's sample catalogue, the way a customer meets it.

class SampleSearchTest : public PartSearchTest {
 protected:
  bool Generated() const override { return false; }
  // The row of the table (and of its grid, which shows it from its first
  // row) that holds the number; the table stands there afterwards. -1 when
  // none does.
  int RowOf(TQXComTable* t, const std::string& indeks) {
    int row = 0;
    for (t->First(); !t->Eof(); t->Next(), ++row)
      if (Text(t, "INDEKS") == indeks) return row;
    return -1;
  }
  // A click on the row's cell through the window, as the user's mouse
  // reaches it.
  void ClickRow(TCustomForm* form, controls::TQXDWGrid* grid, int dataRow) {
    const TRect cell = grid->CellRect(1, dataRow + grid->FixedRows());
    QWidget* window = WidgetOf(form);
    const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, WidgetOf(grid)->mapTo(window, at));
    QApplication::processEvents();
  }
  // Every row of the parts table without price or stock, as a search
  // brings them.
  void ExpectNoPriceOrStock(const char* after) {
    TQXComTable* parts = dm_->SPartsTable;
    ASSERT_FALSE(parts->Empty()) << after;
    for (parts->First(); !parts->Eof(); parts->Next()) {
      const std::string row = after + std::string(": ") + Text(parts, "INDEKS");
      EXPECT_EQ(Text(parts, "CAmount"), "") << row;
      EXPECT_TRUE(dm_->Field(parts, "AMOUNT")->IsEmpty()) << row;
      EXPECT_TRUE(dm_->Field(parts, "PRICE_EUR")->IsEmpty()) << row;
      EXPECT_EQ(Text(parts, "CKesPrice"), "") << row;
    }
  }
};

// Prices asked for an analogue keep that analogue the current row of its
// grid: a click on it, Enter for its prices, and the row clicked is the
// one the grid and its table stand on, priced.
TEST_F(SampleSearchTest, TheAnalogueAskedAboutStaysTheCurrentRow) {
  TFSearch& w = Open();
  Search(w, "KP-2190-10");
  TQXComTable* refs = dm_->SRefsTable;
  ASSERT_EQ(Text(dm_->SPartsTable, "INDEKS"), "KP-2190-10");
  const int row = RowOf(refs, "UT-1009-11");
  ASSERT_GT(row, 0) << "the analogue is its grid's first row";
  refs->First();  // the click, not the look-up, makes it current
  ClickRow(&w, w.RefsDWGrid, row);
  ASSERT_EQ(w.ActiveControl(), w.RefsDWGrid);
  ASSERT_EQ(Text(refs, "INDEKS"), "UT-1009-11");
  const std::int64_t id = Int(refs, "ID");
  Key(&w, Qt::Key_Return);
  EXPECT_TRUE(Visible(w.RefsDWGrid, refs, "CKesPrice"));
  EXPECT_EQ(Text(refs, "INDEKS"), "UT-1009-11");
  EXPECT_EQ(Int(refs, "ID"), id);
  EXPECT_FALSE(dm_->Field(refs, "PRICE_EUR")->IsEmpty());
  // The grid shows its table's row as current.
  EXPECT_EQ(w.RefsDWGrid->RowRecord(w.RefsDWGrid->CurrentDataRow()).RecordNo, refs->RecordNo());
  EXPECT_EQ(Text(dm_->SPartsTable, "INDEKS"), "KP-2190-10");
  // The parts row takes its own figures, not the analogue's (the sample
  // prices the two parts differently).
  EXPECT_NE(Text(dm_->SPartsTable, "PRICE_EUR"), Text(refs, "PRICE_EUR"));
}

// A search brings positions without prices and stock: after a part was
// priced, the next search by number, by one whole number and through the
// description search's go-to shows no stock and no price for any row.
TEST_F(SampleSearchTest, ASearchAfterAPricedPartShowsNoStock) {
  TFSearch& w = Open();
  Search(w, "AL-1119-1");
  ASSERT_EQ(Text(dm_->SPartsTable, "INDEKS"), "AL-1119-1");
  Key(&w, Qt::Key_Return);
  ASSERT_GT(Int(dm_->SPartsTable, "AMOUNT"), 0);
  ASSERT_NE(Text(dm_->SPartsTable, "CAmount"), "");
  Search(w, "KP");
  ExpectNoPriceOrStock("KP");
  Key(&w, Qt::Key_Return);
  ASSERT_FALSE(dm_->Field(dm_->SPartsTable, "PRICE_EUR")->IsEmpty());
  Search(w, "KP-2190-10");
  ExpectNoPriceOrStock("KP-2190-10");
  Key(&w, Qt::Key_Return);
  const std::int32_t other = 3;
  ASSERT_NE(Int(dm_->SPartsTable, "ID"), other);
  w.FindPosition(other);
  ExpectNoPriceOrStock("FindPosition");
  EXPECT_EQ(Int(dm_->SPartsTable, "ID"), other);
}

// "Описание:" shows the found part's description, and nothing after a
// search that found nothing (the analogue search finding nothing too).
TEST_F(SampleSearchTest, TheDescriptionIsClearedWhenNothingIsFound) {
  TFSearch& w = Open();
  Search(w, "AL-1119-1");
  const std::string nazwa = Text(dm_->SPartsTable, "NAZWA");
  ASSERT_NE(nazwa, "");
  EXPECT_EQ(w.NazwaLabel->Caption(), nazwa);
  Search(w, "QQ-0000");
  EXPECT_TRUE(dm_->SPartsTable->Empty());
  EXPECT_EQ(w.StatusKind(), kStatusNotInStock);
  EXPECT_EQ(w.NazwaLabel->Caption(), "");
  SavePicture(&w, "QX_PART_SEARCH_NOTHING_PNG", "client_part_search_nothing.png");
}

}  // namespace
}  // namespace qx::client
