// The history window and its period dialog. Against the real orders
// server the sample customer "demo" (one closed package of three lines,
// one of them ordered from a supplier) is loaded with the navigators' real
// buttons and keys, its lines and order book exported and read back, and
// the reconciliation run through the period dialog. The package change and
// the period dialog's bounds are checked on a window over hand-made rows.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "../documents/doc_check_util.h"
#include "client/history_window.h"
#include "client/table_routines.h"
#include "foundation/memory_cell.h"
#include "modal_steps.h"
#include "orders_client_fixture.h"
#include "test_paths.h"

namespace qx::client::orders_test {
namespace {

using qx::testing::Quote;
using qx::testing::ReadWholeFile;
using qx::testing::RunPythonCheck;
using testing::ModalSteps;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Rows(components::TQXComTable* table) {
  int n = 0;
  for (table->First(); !table->Eof(); table->Next()) ++n;
  return n;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The grid column of a data column (the indicator comes first).
int GridColumnOf(controls::TQXDWGrid* grid, int column) {
  for (int c = 0; c < grid->ColCount(); ++c)
    if (grid->ColumnOf(c) == grid->Columns()->Items(column)) return c;
  return -1;
}

QPoint CellCentre(controls::TQXDWGrid* grid, int column, int dataRow) {
  const TRect r = grid->CellRect(GridColumnOf(grid, column), dataRow + grid->FixedRows());
  return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

class HistoryWindow : public OrdersClientTest {
 protected:
  // The server with the sample customer "demo" given a password, and the
  // settings record pointing at it as demo.
  void ConnectAsDemo() {
    const std::string password = test::RandomHex(4);
    const auto r = test::RunCommand("echo " + password + " | " + QX_DATA_SERVER + " " + data_.Path() +
                                    "/setup.conf --add-customer demo");
    ASSERT_EQ(r.Status, 0) << r.Output;
    StartServer();
    PointAtServer();
    SetText("USR_NM", "demo");
    SetText("USR_PSW", password);
    // Logged in once here: the information blocks of the first answer
    // are shown (and answered) before the window's steps begin.
    ModalAnswerer answerer;
    ASSERT_TRUE(Window().ExecuteRequest("GetRate", {}));
    ASSERT_EQ(answerer.CountOf("blocks"), 1);
  }
  static void ClickNavigator(controls::TQXDWNavigator* navigator, controls::TQXNavigateType button) {
    ModalSteps::Click(navigator->Button(button));
    Settle();
  }
};

TEST_F(HistoryWindow, LoadsThePackagesTheirLinesAndTheOrderBookAndExportsThem) {
  ConnectAsDemo();
  ModalAnswerer answerer;  // the server's information blocks on the first answer
  ModalSteps steps;
  steps.On<TFHistory>([&](TFHistory* w) {
    EXPECT_EQ(w->Caption(), A("Движение товара"));
    // The packages: the one closed package of demo, the lines emptied.
    ClickNavigator(w->OSKitDWNavigator, controls::qntRefresh);
    TQXComTable* kits = dm_->OSKitHistTable;
    ASSERT_EQ(Rows(kits), 1);
    kits->Last();
    EXPECT_EQ(dm_->Field(kits, "ID")->AsInteger(), 900);
    EXPECT_EQ(dm_->Field(kits, "K_NUMB")->AsInteger(), 1);
    EXPECT_EQ(dm_->Field(kits, "CLI_COM")->AsString(), A("Первый заказ"));
    EXPECT_EQ(dm_->Field(kits, "DISP_COM")->AsString(), A("Отгружено"));
    EXPECT_TRUE(w->TrackKits);
    EXPECT_TRUE(dm_->OSDetHistTable->Empty());

    // A double-click loads the package's lines; the mark column shows
    // the line ordered from a supplier.
    QTest::mouseDClick(WidgetOf(w->OSKitDWGrid), Qt::LeftButton, Qt::NoModifier, CellCentre(w->OSKitDWGrid, 0, 0));
    Settle();
    TQXComTable* lines = dm_->OSDetHistTable;
    ASSERT_EQ(Rows(lines), 3);
    int marked = 0;
    for (int r = 0; r < 3; ++r) {
      const std::string mark = w->OSDetDWGrid->Columns()->Items(0)->Text(r);
      EXPECT_TRUE(mark.empty() || mark == ")") << mark;
      marked += mark == ")";
    }
    EXPECT_EQ(marked, 1);
    // The calculated sums follow the loaded prices and quantities.
    for (lines->First(); !lines->Eof(); lines->Next())
      EXPECT_EQ(dm_->Field(lines, "SumGRN")->AsVariant().ToDouble(),
                dm_->Field(lines, "PRICE_GRN")->AsVariant().ToDouble() * dm_->Field(lines, "NUMB")->AsInteger());

    // Ctrl+A in the packages grid loads them again after they were emptied.
    ClearTable(lines);
    QTest::keyClick(WidgetOf(w->OSKitDWGrid), Qt::Key_A, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Rows(lines), 3);

    // The order book: the one ordered line.
    ClickNavigator(w->OBDetDWNavigator, controls::qntRefresh);
    ASSERT_EQ(Rows(dm_->OBDetHistTable), 1);
    EXPECT_GT(dm_->Field(dm_->OBDetHistTable, "ORD_NO")->AsInteger(), 0);
    EXPECT_EQ(w->OBDetDWGrid->Columns()->Items(0)->Text(0), ")");
    SavePicture(w, "QX_HISTORY_PNG", "client_history_window.png");

    // The lines as tab text: the titles of the visible bound columns (no
    // mark, no hidden discount), then a row per line.
    dialogs.Queue({true, data_.Path() + "/lines.txt", 2, clBlack});
    ModalSteps::Click(w->OSExportButton);
    Settle();
    EXPECT_EQ(w->LastExport, TExportOutcome::Saved);
    const std::string text = ReadWholeFile(data_.Path() + "/lines.txt");
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              A("Производитель\t№ производителя\tКол- во\tВходная цена, грн.\tВходная цена, EUR\t"
                "Входная сумма, грн.\tВходная сумма, EUR\tОписание\t"));
    EXPECT_EQ(Count(text, "\r\n"), 4);
    lines->First();
    EXPECT_TRUE(Has(text, "\r\n" + dm_->Field(lines, "MAN_NAME")->AsString() + "\t" +
                              dm_->Field(lines, "INDEKS")->AsString() + "\t"))
        << text;

    // The order book as a workbook, read back by xlrd.
    dialogs.Queue({true, data_.Path() + "/book", 1, clBlack});
    ModalSteps::Click(w->OBExportButton);
    Settle();
    EXPECT_EQ(w->LastExport, TExportOutcome::Saved);
    const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(data_.Path() + "/book.XLS"));
    EXPECT_EQ(xlrd.status, 0) << xlrd.output;
    EXPECT_FALSE(Has(xlrd.output, "WARNING")) << xlrd.output;
    EXPECT_TRUE(Has(xlrd.output, "|2x9\n")) << xlrd.output;  // titles and the one line, nine columns
    EXPECT_TRUE(Has(xlrd.output, "0,0|text|Дата|")) << xlrd.output;
    EXPECT_TRUE(boxes.Shown().empty());
    ModalSteps::Key(w, Qt::Key_Escape);
  });
  ShowHistory(&Window());
  EXPECT_EQ(steps.Done(), 1u);
  EXPECT_EQ(answerer.CountOf("message"), 0);
}

TEST_F(HistoryWindow, TheReconciliationAsksForThePeriodThenSavesTheAnswer) {
  ConnectAsDemo();
  ModalAnswerer answerer;
  ModalSteps steps;
  // The command is over once no request runs and the progress bar is back
  // at 0 (saving the answer lets events through).
  steps.Ready = [this] { return !Window().RequestRunning() && Window().ProgressBar->Position() == 0; };
  steps.On<TFHistory>([&](TFHistory* w) { ModalSteps::Click(w->PeriodReconciliationButton); });
  steps.On<TFFTDate>([&](TFFTDate* d) {
    // Both pickers start at the server's date; the demo package closed in
    // the last two months.
    EXPECT_EQ(d->GetFromDate(), Window().GetServerDate());
    EXPECT_EQ(d->GetToDate(), Window().GetServerDate());
    // Drawn on the screen over the history window, as a user sees it: the
    // screen's picture of its place is the dialog itself, not black and not
    // the history window under it.
    SavePicture(d, "QX_PERIOD_PNG", "client_period_dialog.png");
    EXPECT_GT(ShownShare(d), 0.98);
    d->FromDatePicker->SetDate(Window().GetServerDate() - 60);
    dialogs.Queue({true, data_.Path() + "/recon", 1, clBlack});
    ModalSteps::Click(d->ApplyButton);
  });
  steps.On<TFHistory>([&](TFHistory* w) {
    EXPECT_EQ(w->LastExport, TExportOutcome::Saved);
    EXPECT_EQ(Window().ProgressBar->Position(), 0);
    const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(data_.Path() + "/recon.XLS"));
    EXPECT_EQ(xlrd.status, 0) << xlrd.output;
    EXPECT_TRUE(Has(xlrd.output, "|1x4\n")) << xlrd.output;
    EXPECT_TRUE(Has(xlrd.output, "0,1|text|Пакет 1|")) << xlrd.output;
    EXPECT_TRUE(Has(xlrd.output, "0,2|number|123.45|")) << xlrd.output;

    // Cancelling the period dialog asks for no file.
    const std::size_t asked = dialogs.files.size();
    ModalSteps::Click(w->PeriodReconciliationButton);
    EXPECT_EQ(dialogs.files.size(), asked);
    ModalSteps::Key(w, Qt::Key_Escape);
  });
  steps.On<TFFTDate>([](TFFTDate* d) { ModalSteps::Click(d->CancelButton); });
  ShowHistory(&Window());
  EXPECT_EQ(steps.Done(), 4u);
}

TEST_F(HistoryWindow, AFailedRequestLeavesTheTablesAsTheyWere) {
  ConnectAsDemo();
  ModalAnswerer answerer;
  ModalSteps steps;
  steps.On<TFHistory>([&](TFHistory* w) {
    ClickNavigator(w->OSKitDWNavigator, controls::qntRefresh);
    // Counting moves through the packages (and activates the package):
    // done before its lines are loaded.
    ASSERT_EQ(Rows(dm_->OSKitHistTable), 1);
    QTest::mouseDClick(WidgetOf(w->OSKitDWGrid), Qt::LeftButton, Qt::NoModifier, CellCentre(w->OSKitDWGrid, 0, 0));
    Settle();
    ClickNavigator(w->OBDetDWNavigator, controls::qntRefresh);
    ASSERT_EQ(Rows(dm_->OSDetHistTable), 3);
    ASSERT_EQ(Rows(dm_->OBDetHistTable), 1);
    // The server goes away: every load fails and is reported; nothing is
    // emptied but the lines, which a click on the packages' navigator
    // always empties.
    server_.reset();
    boxes.Clear();
    ClickNavigator(w->OBDetDWNavigator, controls::qntRefresh);
    ClickNavigator(w->OSDetDWNavigator, controls::qntRefresh);
    EXPECT_EQ(Rows(dm_->OBDetHistTable), 1);
    EXPECT_EQ(Rows(dm_->OSDetHistTable), 3);
    ClickNavigator(w->OSKitDWNavigator, controls::qntRefresh);
    EXPECT_TRUE(dm_->OSDetHistTable->Empty());
    EXPECT_EQ(Rows(dm_->OSKitHistTable), 1);
    EXPECT_TRUE(w->TrackKits);
    EXPECT_GE(boxes.Shown().size() + answerer.CountOf("message"), 3u);
    ModalSteps::Key(w, Qt::Key_Escape);
  });
  ShowHistory(&Window());
  EXPECT_EQ(steps.Done(), 1u);
}

// A window over hand-made rows: the main window is made without a server,
// only to lend the data module and the server clock.
class HistoryOffline : public OrdersClientTest {
 protected:
  void SetUp() override {
    OrdersClientTest::SetUp();
    main_.reset(Construct<TFMain>(nullptr, dm_.get(), TDeploymentSettings{}));
  }
  void TearDown() override {
    main_.reset();
    OrdersClientTest::TearDown();
  }
  // Packages with these IDs, and a line for each.
  void Fill(const std::vector<int>& ids) {
    TQXMemorySheet kits(1, 8, 1, 1), lines(1, 9, 1, 1);
    for (int r = 0; r < static_cast<int>(ids.size()); ++r) {
      kits.GetCell(r, 3)->SetAsVariant(TVariant(ids[r]));
      kits.GetCell(r, 5)->SetAsVariant(TVariant(r + 1));
      lines.GetCell(r, 0)->SetAsVariant(TVariant(100 + r));
    }
    std::vector<TQXCustomField*> kitFields, lineFields;
    for (const char* f : {"C_DATE", "CLI_COM", "CUR_COURSE", "ID", "K_DATE", "K_NUMB", "SUMM_DM", "DISP_COM"})
      kitFields.push_back(dm_->Field(dm_->OSKitHistTable, f));
    dm_->OSKitHistTable->ReadDump(&kits, kitFields, true, 0);
    lineFields.push_back(dm_->Field(dm_->OSDetHistTable, "ID"));
    dm_->OSDetHistTable->ReadDump(&lines, lineFields, true, 0);
  }
  std::unique_ptr<TFMain> main_;
};

TEST_F(HistoryOffline, MovingToAnotherPackageEmptiesTheLinesUntilTheyAreLoadedAgain) {
  Fill({900, 901, 902});
  std::unique_ptr<TFHistory> w(Construct<TFHistory>(main_.get()));
  EXPECT_EQ(w->LastKitID, 0);
  w->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(w.get())));
  dm_->OSKitHistTable->First();
  Settle();
  w->OSKitDWGrid->SetFocus();
  Settle();
  // The first activation of any package empties the lines (LastKitID
  // starts at 0).
  EXPECT_EQ(w->LastKitID, 900);
  EXPECT_TRUE(dm_->OSDetHistTable->Empty());
  Fill({900, 901, 902});
  dm_->OSKitHistTable->First();
  Settle();
  EXPECT_FALSE(dm_->OSDetHistTable->Empty()) << "the same package keeps its lines";
  QTest::keyClick(WidgetOf(w->OSKitDWGrid), Qt::Key_Down);
  Settle();
  EXPECT_EQ(w->LastKitID, 901);
  EXPECT_TRUE(dm_->OSDetHistTable->Empty());
  // An empty list exports nothing and asks for no file.
  ModalSteps::Click(w->OSExportButton);
  EXPECT_EQ(w->LastExport, TExportOutcome::Cancelled);
  EXPECT_TRUE(dialogs.files.empty());
}

// At the window's opening size each grid's columns fit beside its
// vertical bar, so no grid shows a horizontal bar: the order book's did,
// for the grid line after its last column, which has no cell to the right
// to part from.
TEST_F(HistoryOffline, TheGridsWhoseColumnsFitShowNoHorizontalScrollBar) {
  Fill({900});
  std::unique_ptr<TFHistory> w(Construct<TFHistory>(main_.get()));
  w->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(w.get())));
  Settle();
  for (controls::TQXDWGrid* grid : {w->OSKitDWGrid, w->OSDetDWGrid, w->OBDetDWGrid}) {
    SCOPED_TRACE(grid->Name());
    QWidget* widget = WidgetOf(grid);
    int room = widget->width();
    bool horizontal = false;
    for (QScrollBar* bar : widget->findChildren<QScrollBar*>()) {
      if (bar->isHidden()) continue;
      if (bar->orientation() == Qt::Vertical) room = std::min(room, bar->geometry().left());
      if (bar->orientation() == Qt::Horizontal) horizontal = true;
    }
    // The last data column's right edge, as the grid lays its cells.
    const int last = GridColumnOf(grid, grid->Columns()->Count() - 1);
    ASSERT_GE(last, 0);
    const TRect cell = grid->CellRect(last, grid->FixedRows());
    EXPECT_LE(cell.Right, room) << "the columns do not fit at the opening size";
    EXPECT_FALSE(horizontal) << "the last column ends at " << cell.Right << " of " << room;
  }
  SavePicture(w.get(), "QX_HISTORY_GRIDS_PNG", "client_history_grids.png");
}

TEST_F(HistoryOffline, ThePeriodDialogKeepsABadPeriodOpenWithItsWarning) {
  const TDateTime today = main_->GetServerDate();
  struct Case {
    TDateTime from, to;
    const char* warning;  // empty: accepted
  };
  const Case cases[] = {
      {today - 3, today + 1, texts::kPeriodBadTo},  // tomorrow
      {today - 3, today, ""},                       // today
      {today, today - 1, texts::kPeriodBadFrom},
      {today - 400, today, texts::kPeriodTooLong},
  };
  for (const Case& c : cases) {
    boxes.Clear();
    ModalSteps steps;
    steps.On<TFFTDate>([&](TFFTDate* d) {
      d->FromDatePicker->SetDate(c.from);
      d->ToDatePicker->SetDate(c.to);
      ModalSteps::Click(d->ApplyButton);
    });
    // A refused period: the warning, and the dialog still up.
    if (*c.warning)
      steps.On<TFFTDate>([&](TFFTDate* d) {
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Caption, A("Диапазон"));
        EXPECT_EQ(boxes.Shown()[0].Text, A(c.warning));
        EXPECT_TRUE(d->Visible());
        ModalSteps::Click(d->CancelButton);
      });
    std::unique_ptr<TFFTDate> dialog(Construct<TFFTDate>(main_.get()));
    const TModalResult result = dialog->ShowModal();
    EXPECT_EQ(result, *c.warning ? mrCancel : mrOk) << c.warning;
    EXPECT_EQ(steps.Done(), steps.Count());
    if (!*c.warning) {
      EXPECT_TRUE(boxes.Shown().empty());
      EXPECT_EQ(dialog->GetFromDate(), c.from);
      EXPECT_EQ(dialog->GetToDate(), c.to);
    }
  }
}

}  // namespace
}  // namespace qx::client::orders_test
