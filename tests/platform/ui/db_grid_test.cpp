// The data-aware grid over a small dataset held in memory: what it shows,
// how keys, clicks and the wheel move the dataset and the dataset moves the
// grid, editing through the fields, persistent columns and their stream.
#include <QScrollBar>
#include <QTest>

#include <cstdlib>

#include "foundation/property_stream.h"
#include "platform/ui/db_grids.h"
#include "qt_harness.h"
#include "tests/platform/ui/list_dataset.h"
#include "tests/platform/ui/free_pascal.h"

namespace qx::platform::testing {
namespace {

class DBGridTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    data = std::make_unique<TListDataSet>(30);
    data->AfterScroll = TDataSetNotifyEvent(data.get(), &TListDataSet::CountAfter);
    source = std::make_unique<TDataSource>();
    source->SetDataSet(data.get());
    TForm* form = ShownForm(320, 200);
    grid = new TDBGrid(form);
    grid->SetParent(form);
    grid->SetAlign(alClient);
    grid->SetDefaultRowHeight(20);
    grid->SetDataSource(source.get());
    data->Open();
    grid->SetFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    form_.reset();
    source.reset();
    data.reset();
    WidgetTest::TearDown();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  void Click(int col, int row) {
    const TRect cell = grid->CellRect(col, row);
    ASSERT_FALSE(cell.IsEmpty()) << col << "," << row;
    QTest::mouseClick(WidgetOf(grid), Qt::LeftButton, {}, QPoint(cell.Left + 5, cell.Top + 5));
  }
  // The NAME texts of the rows on show.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int r = 1; r <= grid->RecordRows(); ++r) names.push_back(grid->CellText(2, r));
    return names;
  }
  std::string CurrentName() const { return data->FieldByName("NAME")->AsString(); }

 public:
  std::unique_ptr<TListDataSet> data;
  std::unique_ptr<TDataSource> source;
  TDBGrid* grid = nullptr;
};

TEST_F(DBGridTest, DefaultColumnsShowTheRecordsAroundTheActiveOne) {
  ASSERT_EQ(grid->Columns()->Count(), 2);
  EXPECT_EQ(grid->Columns()->State(), csDefault);
  EXPECT_EQ(grid->CellText(1, 0), "CODE");
  EXPECT_EQ(grid->CellText(2, 0), "NAME");
  // As many rows as there is room for, the first record on the first.
  const int rows = grid->RecordRows();
  EXPECT_GT(rows, 3);
  EXPECT_LT(rows, 30);
  EXPECT_EQ(grid->RowCount(), rows + 1);
  EXPECT_EQ(grid->CellText(1, 1), "10");
  EXPECT_EQ(grid->CellText(2, rows), "Item " + std::to_string(rows));
  EXPECT_EQ(grid->Row(), 1);
  // Reading the rows and painting them moved nothing and fired no scroll.
  const int scrolls = data->afterScroll;
  Grab(grid);
  EXPECT_EQ(data->afterScroll, scrolls);
  EXPECT_EQ(data->RecNo(), 1);
}

TEST_F(DBGridTest, TheDatasetMovesTheRowAndTheRowsStaySteadyWhileTheRecordIsOnShow) {
  const int rows = grid->RecordRows();
  data->Next();
  data->Next();
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(grid->CellText(2, 1), "Item 1");
  // Past the last row the rows scroll by one and the row stays at the bottom.
  for (int i = 3; i <= rows; ++i) data->Next();
  EXPECT_EQ(grid->Row(), rows);
  EXPECT_EQ(grid->CellText(2, rows), "Item " + std::to_string(rows + 1));
  EXPECT_EQ(grid->CellText(2, 1), "Item 2");
  // The last record: the rows fill up from above.
  data->Last();
  EXPECT_EQ(grid->Row(), rows);
  EXPECT_EQ(grid->CellText(2, rows), "Item 30");
  EXPECT_EQ(grid->CellText(2, 1), "Item " + std::to_string(31 - rows));
  // A jump to a record on show keeps the rows; one far off puts it where
  // the row was.
  data->GotoBookmark(TBookmark{static_cast<std::uint8_t>(31 - rows), 0, 0, 0});
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->CellText(2, rows), "Item 30");
  data->First();
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->CellText(2, 1), "Item 1");
  // Fewer records than rows: all of them, and nothing below.
  data->Close();
  EXPECT_EQ(grid->RecordRows(), 0);
  data->records.resize(2);
  data->Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Item 1", "Item 2"}));
}

TEST_F(DBGridTest, KeysClicksAndTheWheelMoveTheDataset) {
  const int rows = grid->RecordRows();
  Key(Qt::Key_Down);
  EXPECT_EQ(data->RecNo(), 2);
  EXPECT_EQ(grid->Row(), 2);
  Click(2, 4);
  EXPECT_EQ(data->RecNo(), 4);
  EXPECT_EQ(CurrentName(), "Item 4");
  EXPECT_EQ(grid->Row(), 4);
  EXPECT_EQ(grid->Col(), 2);
  Key(Qt::Key_Up);
  EXPECT_EQ(CurrentName(), "Item 3");
  Key(Qt::Key_PageDown);
  EXPECT_EQ(data->RecNo(), 3 + rows);
  EXPECT_EQ(grid->CellText(2, grid->Row()), CurrentName());
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(CurrentName(), "Item 30");
  EXPECT_TRUE(data->Eof());
  Key(Qt::Key_Down);  // nothing past the last record
  EXPECT_EQ(CurrentName(), "Item 30");
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(CurrentName(), "Item 1");
  Key(Qt::Key_Up);  // nor before the first
  EXPECT_EQ(CurrentName(), "Item 1");
  const TRect cell = grid->CellRect(1, 2);
  QWheelEvent down(QPointF(cell.Left + 3, cell.Top + 3), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(WidgetOf(grid), &down);
  EXPECT_EQ(CurrentName(), "Item 2");
  // Home and End without Ctrl go across the columns only.
  Key(Qt::Key_Home);
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(CurrentName(), "Item 2");

  // The vertical bar stands at the record's number; its arrows move the
  // dataset.
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 1);
  QScrollBar* bar = nullptr;
  for (QScrollBar* b : WidgetOf(grid)->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Vertical && b->isVisible()) bar = b;
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
  EXPECT_EQ(CurrentName(), "Item 3");
  EXPECT_EQ(grid->OwnVerticalScrollPosition(), 2);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 4));
  EXPECT_EQ(CurrentName(), "Item 2");
}

TEST_F(DBGridTest, TypingEditsThroughTheFieldAndLeavingTheRowPosts) {
  Click(2, 2);
  QTest::keyClicks(QApplication::focusWidget(), "Zed");
  ASSERT_TRUE(grid->EditorMode());
  Key(Qt::Key_Return);  // the cell is left: the value is in the field
  EXPECT_EQ(data->State(), dsEdit);
  EXPECT_EQ(CurrentName(), "Zed");
  EXPECT_EQ(data->NameAt(1), "Item 2");
  Key(Qt::Key_Down);  // the row is left: the record is posted
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->NameAt(1), "Zed");
  EXPECT_EQ(grid->CellText(2, 2), "Zed");
  EXPECT_EQ(CurrentName(), "Item 3");

  // Straight from the editor to another row posts what was typed.
  QTest::keyClicks(QApplication::focusWidget(), "Yon");
  Key(Qt::Key_Up);
  EXPECT_EQ(data->NameAt(2), "Yon");
  EXPECT_EQ(CurrentName(), "Zed");

  // Typing puts the record in edit at once; Esc in the editor drops the
  // typing, Esc again cancels the record's edit.
  QTest::keyClicks(QApplication::focusWidget(), "Gone");
  EXPECT_EQ(data->State(), dsEdit);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(CurrentName(), "Zed");
  Key(Qt::Key_Escape);
  EXPECT_EQ(data->State(), dsBrowse);
  Key(Qt::Key_F2);
  QTest::keyClicks(QApplication::focusWidget(), "X");
  Key(Qt::Key_Return);
  EXPECT_EQ(CurrentName(), "X");
  Key(Qt::Key_Escape);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->NameAt(1), "Zed");
  EXPECT_EQ(grid->CellText(2, 2), "Zed");

  // A post from elsewhere takes what the editor holds.
  Key(Qt::Key_F2);
  QTest::keyClicks(QApplication::focusWidget(), "Via post");
  data->Post();
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->NameAt(1), "Via post");
}

// A post the dataset refuses: the error shows, and the row, the record in
// edit and what was typed all stay, to be corrected or cancelled.
TEST_F(DBGridTest, ARefusedPostKeepsTheRowTheEditAndWhatWasTyped) {
  struct Refuser {
    void Refuse(TDataSet*) { throw Exception("Name taken"); }
  } refuser;
  data->BeforePost = TDataSetNotifyEvent(&refuser, &Refuser::Refuse);
  Click(2, 2);
  QTest::keyClicks(QApplication::focusWidget(), "Clash");
  Key(Qt::Key_Down);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].Text.find("Name taken"), std::string::npos);
  EXPECT_EQ(data->State(), dsEdit);
  EXPECT_EQ(CurrentName(), "Clash");
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->CellText(2, 2), "Clash");
  EXPECT_EQ(data->NameAt(1), "Item 2");
  // The editor is still open on the cell: Esc closes it, Esc again
  // cancels; the record is as it was and the grid moves again.
  EXPECT_TRUE(grid->EditorMode());
  Key(Qt::Key_Escape);
  EXPECT_EQ(data->State(), dsEdit);
  Key(Qt::Key_Escape);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(grid->CellText(2, 2), "Item 2");
  data->BeforePost = nullptr;
  Key(Qt::Key_Down);
  EXPECT_EQ(CurrentName(), "Item 3");
}

TEST_F(DBGridTest, ReadOnlyColumnsFieldsGridsAndDatasetsOpenNoEditor) {
  struct Case {
    const char* what;
    void (*set)(DBGridTest&);
  };
  const Case cases[] = {
      {"column", [](DBGridTest& t) { t.grid->Columns()->Items(1)->SetReadOnly(true); }},
      {"field", [](DBGridTest& t) { t.data->FieldByName("NAME")->SetReadOnly(true); }},
      {"grid", [](DBGridTest& t) { t.grid->SetReadOnly(true); }},
      {"dataset", [](DBGridTest& t) { t.data->canModify = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(*this);
    Click(2, 1);
    QTest::keyClicks(QApplication::focusWidget(), "No");
    Key(Qt::Key_F2);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(data->State(), dsBrowse);
    EXPECT_EQ(data->NameAt(0), "Item 1");
    grid->Columns()->Items(1)->SetReadOnly(false);
    data->FieldByName("NAME")->SetReadOnly(false);
    grid->SetReadOnly(false);
    data->canModify = true;
  }
}

TEST_F(DBGridTest, InsertAddsARowThatThePostKeepsAndTheCancelDrops) {
  Click(2, 3);
  const int rows = grid->RecordRows();
  Key(Qt::Key_Insert);
  ASSERT_EQ(data->State(), dsInsert);
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(grid->CellText(2, 3), "");
  EXPECT_EQ(grid->CellText(2, 4), "Item 3");  // the others move down
  EXPECT_EQ(grid->RecordRows(), rows);
  Key(Qt::Key_Left);
  QTest::keyClicks(QApplication::focusWidget(), "7");
  Key(Qt::Key_Return);
  Key(Qt::Key_Right);
  QTest::keyClicks(QApplication::focusWidget(), "New");
  Key(Qt::Key_Down);
  EXPECT_EQ(data->State(), dsBrowse);
  ASSERT_EQ(data->records.size(), 31u);
  EXPECT_EQ(data->NameAt(2), "New");
  EXPECT_EQ(data->records[2].values[0].ToString(), "7");
  EXPECT_EQ(grid->CellText(2, 3), "New");
  EXPECT_EQ(CurrentName(), "Item 3");

  Key(Qt::Key_Insert);
  EXPECT_EQ(grid->CellText(2, grid->Row()), "");
  Key(Qt::Key_Escape);
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(data->records.size(), 31u);
  EXPECT_EQ(grid->CellText(2, grid->Row()), CurrentName());
  EXPECT_EQ(grid->CellText(2, grid->Row() - 1), "New");

  // An empty dataset shows one empty row, and an insert fills it.
  data->Close();
  data->records.clear();
  data->Open();
  EXPECT_EQ(grid->RecordRows(), 0);
  EXPECT_EQ(grid->RowCount(), 2);
  Key(Qt::Key_Insert);
  EXPECT_EQ(grid->RecordRows(), 1);
  Key(Qt::Key_End);
  QTest::keyClicks(QApplication::focusWidget(), "Only");
  data->Post();
  ASSERT_EQ(data->records.size(), 1u);
  EXPECT_EQ(data->NameAt(0), "Only");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Only"}));
}

TEST_F(DBGridTest, PersistentColumnsStayBoundByNameAndHiddenOnesAreNotShown) {
  data->Close();
  TColumn* name = grid->Columns()->Add();
  EXPECT_EQ(grid->Columns()->State(), csCustomized);
  EXPECT_EQ(grid->Columns()->Count(), 1);  // the default ones went with the close
  name->SetFieldName("name");
  name->Title()->SetCaption("Title");
  name->SetWidth(120);
  TColumn* missing = grid->Columns()->Add();
  missing->SetFieldName("GONE");
  TColumn* code = grid->Columns()->Add();
  code->SetFieldName("CODE");
  code->SetVisible(false);
  data->Open();
  ASSERT_EQ(grid->Columns()->Count(), 3);
  EXPECT_EQ(name->Field(), data->FieldByName("NAME"));
  EXPECT_EQ(missing->Field(), nullptr);
  EXPECT_EQ(grid->ColCount(), 3);  // the indicator and two shown columns
  EXPECT_EQ(grid->ColumnAt(1), name);
  EXPECT_EQ(grid->ColumnAt(2), missing);
  EXPECT_EQ(grid->GridColumnOf(code), -1);
  EXPECT_EQ(grid->ColWidths(1), 120);
  EXPECT_EQ(grid->CellText(1, 0), "Title");
  EXPECT_EQ(grid->CellText(2, 0), "GONE");
  EXPECT_EQ(grid->CellText(1, 1), "Item 1");
  EXPECT_EQ(grid->CellText(2, 1), "");
  code->SetVisible(true);
  EXPECT_EQ(grid->ColumnAt(3), code);
  EXPECT_EQ(grid->CellText(3, 2), "20");
  // A moved column takes its texts along.
  code->SetIndex(0);
  EXPECT_EQ(grid->CellText(1, 2), "20");
  EXPECT_EQ(grid->CellText(2, 2), "Item 2");
  // A column without a field opens no editor.
  Click(grid->GridColumnOf(missing), 1);
  Key(Qt::Key_F2);
  EXPECT_FALSE(grid->EditorMode());
  // Back to default: one column per field again.
  grid->Columns()->SetState(csDefault);
  EXPECT_EQ(grid->Columns()->Count(), 2);
  EXPECT_EQ(grid->CellText(1, 0), "CODE");
}

TEST_F(DBGridTest, ColumnsSizedByMouseKeepTheirWidth) {
  grid->SetOptions(grid->Options() | goColSizing);
  const TRect title = grid->CellRect(1, 0);
  QWidget* w = WidgetOf(grid);
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(title.Right, title.Top + 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(title.Right + 40, title.Top + 5), w->mapToGlobal(QPointF(title.Right + 40, title.Top + 5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(title.Right + 40, title.Top + 5));
  EXPECT_EQ(grid->Columns()->Items(0)->Width(), TColumn::kDefaultWidth + 40);
}

TEST_F(DBGridTest, ColumnsRoundTripThroughTheComponentStream) {
  data->Close();
  TColumn* name = grid->Columns()->Add();
  name->SetFieldName("NAME");
  name->Title()->SetCaption("It's");
  name->SetWidth(90);
  name->SetReadOnly(true);
  TColumn* code = grid->Columns()->Add();
  code->SetFieldName("CODE");
  code->SetVisible(false);
  TMemoryStream stream;
  grid->Columns()->SaveToStream(stream);
  ASSERT_GT(stream.Bytes().size(), 4u);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().begin() + 4), "TPF0");

  // An independent reader sees the columns as the platform writes them.
  int status = 0;
  const std::string text = FreePascalText(stream.Bytes(), &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Columns = <"), std::string::npos) << text;
  EXPECT_NE(text.find("FieldName = 'NAME'"), std::string::npos) << text;
  EXPECT_NE(text.find("Title.Caption = 'It''s'"), std::string::npos) << text;
  EXPECT_NE(text.find("Width = 90"), std::string::npos) << text;
  EXPECT_NE(text.find("Visible = False"), std::string::npos) << text;

  TDBGridColumns other(nullptr);
  stream.SetPosition(0);
  other.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(stream.Bytes().size()));
  ASSERT_EQ(other.Count(), 2);
  EXPECT_EQ(other.State(), csCustomized);
  EXPECT_EQ(other.Items(0)->FieldName(), "NAME");
  EXPECT_EQ(other.Items(0)->Title()->Caption(), "It's");
  EXPECT_EQ(other.Items(0)->Width(), 90);
  EXPECT_TRUE(other.Items(0)->ReadOnly());
  EXPECT_TRUE(other.Items(0)->Visible());
  EXPECT_EQ(other.Items(1)->FieldName(), "CODE");
  EXPECT_FALSE(other.Items(1)->Visible());
  EXPECT_FALSE(other.Items(1)->WidthAssigned());
  EXPECT_FALSE(other.Items(1)->Title()->CaptionAssigned());

  // Every cut of the stream is refused and leaves the columns as they were.
  for (std::size_t cut = 0; cut < stream.Bytes().size(); ++cut) {
    TMemoryStream shortStream;
    shortStream.WriteBuffer(stream.Bytes().data(), static_cast<std::int64_t>(cut));
    shortStream.SetPosition(0);
    EXPECT_ANY_THROW(other.LoadFromStream(shortStream)) << cut;
    ASSERT_EQ(other.Count(), 2) << cut;
    EXPECT_EQ(other.Items(0)->Width(), 90) << cut;
  }
}

TEST_F(DBGridTest, AGridInAFormStreamKeepsItsCustomColumnsAndFixedColor) {
  data->Close();
  grid->Columns()->Add()->SetFieldName("NAME");
  grid->SetFixedColor(clSkyBlue);
  grid->SetName("Grid");
  TMemoryStream stream;
  WriteComponent(stream, *grid);
  TDBGrid copy(nullptr);
  stream.SetPosition(0);
  ReadComponent(stream, copy);
  EXPECT_EQ(copy.FixedColor(), clSkyBlue);
  ASSERT_EQ(copy.Columns()->Count(), 1);
  EXPECT_EQ(copy.Columns()->Items(0)->FieldName(), "NAME");
  EXPECT_EQ(copy.Columns()->State(), csCustomized);

  // Default columns are the dataset's, not the form's: not written.
  grid->Columns()->SetState(csDefault);
  data->Open();
  ASSERT_EQ(grid->Columns()->Count(), 2);
  TMemoryStream again;
  WriteComponent(again, *grid);
  const std::string bytes(again.Bytes().begin(), again.Bytes().end());
  EXPECT_EQ(bytes.find("Columns"), std::string::npos);
}

TEST_F(DBGridTest, TitlesAndIndicatorArePaintedInTheFixedColor) {
  grid->SetFixedColor(clSkyBlue);
  const QImage image = Grab(grid);
  const TRect title = grid->CellRect(2, 0);
  EXPECT_EQ(PixelOf(image, title.Right - 2, title.Bottom - 2), ColorToRGB(clSkyBlue));
  const TRect indicator = grid->CellRect(0, 3);
  EXPECT_EQ(PixelOf(image, indicator.Left + 1, indicator.Top + 1), ColorToRGB(clSkyBlue));
}

TEST_F(DBGridTest, TheGridOutlivesItsDatasetAndItsSource) {
  data.reset();
  EXPECT_EQ(grid->RecordRows(), 0);
  EXPECT_EQ(grid->Columns()->Count(), 0);
  Grab(grid);
  Key(Qt::Key_Down);
  source.reset();
  EXPECT_EQ(grid->DataSource(), nullptr);
  Grab(grid);
}

// The grid with an edited record and persistent columns, for a person to
// look at (under Xvfb the picture shows the real window system's fonts).
TEST_F(DBGridTest, RendersAGridWithAnEditedRecord) {
  data->Close();
  TColumn* code = grid->Columns()->Add();
  code->SetFieldName("CODE");
  code->Title()->SetCaption("Code");
  code->SetWidth(60);
  TColumn* name = grid->Columns()->Add();
  name->SetFieldName("NAME");
  name->Title()->SetCaption("Name");
  name->SetWidth(180);
  data->Open();
  Click(2, 3);
  QTest::keyClicks(QApplication::focusWidget(), "Being edited");
  Key(Qt::Key_Return);
  QApplication::processEvents();
  const QImage image = Grab(form_.get());
  const char* out = std::getenv("QX_DB_GRID_PNG");
  EXPECT_TRUE(image.save(out ? out : "db_grid_form.png", "PNG"));
  EXPECT_EQ(data->State(), dsEdit);
}

}  // namespace
}  // namespace qx::platform::testing
