// The client's routines over a real data grid on a file table: row objects
// made and freed through the grid's update event, cells painted from them
// (colour, bold, the highlight background, checked in the drawn pixels, and
// the canvas put back), columns shown, hidden and found by field, and the
// grid's column layout kept in a window's layout file.
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "client/common_routines.h"
#include "client/layout_file.h"
#include "client/params_list.h"
#include "components/table.h"
#include "controls/data_grid.h"
#include "platform/files.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/services.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"

namespace qx::client {
namespace {

using namespace platform;
using namespace components;
using controls::TQXCustomGrid;
using controls::TQXDWGrid;
using controls::TQXGridColumn;

QRgb Rgb(TColor color) {
  const TColor c = ColorToRGB(color);
  return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Rows of PARTS: ID, NAME (the same for every row, so that rows differ only
// in their look), NOTE (bold when not empty), KIND (the text colour) and
// HOT (the highlight).
struct Row {
  int id;
  const char* note;
  int kind;
  bool hot;
};
const std::vector<Row> kRows = {
    {1, "x", 1, false},  // bold, green
    {2, "", 1, false},   // plain, green
    {3, "x", 3, true},   // bold, blue, highlighted
    {4, "", 0, true},    // plain, window text, highlighted
    {5, "", 0, false},   // plain, window text
};

class GridRoutinesTest : public platform::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    SetKeyboardStateService(&keyboard_);
    module_.SetName("FDM");
    RegisterGlobalComponent(&module_);
  }
  void TearDown() override {
    form_.reset();
    UnregisterGlobalComponent(&module_);
    SetKeyboardStateService(nullptr);
    WidgetTest::TearDown();
  }

  void OpenTable() {
    std::vector<std::vector<TVariant>> rows;
    for (const Row& r : kRows)
      rows.push_back({test::I(r.id), test::S("PART"), test::S(r.note), test::I(r.kind), test::I(r.hot ? 1 : 0)});
    test::MakeTable(scratch_.Path(), "PARTS",
                    {{"ID", qftLongInt}, {"NAME", qftLongString, 20}, {"NOTE", qftLongString, 20},
                     {"KIND", qftLongInt}, {"HOT", qftLongInt}},
                    {{"BY_ID", "ID"}}, rows);
    table_ = new TQXComTable(&module_);
    table_->SetLocation(scratch_.Path());
    table_->SetTableName("PARTS");
    table_->SetIndexName("BY_ID");
    for (const char* name : {"ID", "NAME", "NOTE", "KIND", "HOT"}) {
      TQXCustomField* f = std::string(name) == "NAME" || std::string(name) == "NOTE"
                              ? static_cast<TQXCustomField*>(new TQXStringField(&module_))
                              : new TQXLongIntField(&module_);
      f->SetName(name);
      f->SetFieldKind(qfkData);
      f->SetFieldName(name);
      f->SetDataSource(table_);
      fields_.push_back(f);
    }
    table_->Open();
    table_->First();
  }
  TQXCustomField* Field(const char* name) const {
    for (TQXCustomField* f : fields_)
      if (f->FieldName() == name) return f;
    return nullptr;
  }

  // The window as designed: a panel, the grid of ID, NAME and NOTE, and a
  // second panel.
  TQXDWGrid* MakeForm(bool withHandlers) {
    TForm* form = ShownForm(460, 300);
    form->SetName("FParts");
    top_ = new TPanel(form);
    top_->SetParent(form);
    top_->SetBounds(0, 0, 200, 30);
    grid_ = new TQXDWGrid(form);
    if (withHandlers) {
      grid_->OnUpdateObject = controls::TQXControlUpdateObjectEvent(this, &GridRoutinesTest::UpdateObject);
      grid_->OnDrawColumnCell = controls::TQXGridDrawColumnCellEvent(this, &GridRoutinesTest::DrawCell);
    }
    grid_->SetParent(form);
    grid_->SetBounds(4, 34, 440, 200);
    for (const char* name : {"ID", "NAME", "NOTE"}) grid_->Columns()->Add()->SetField(Field(name));
    grid_->SetDataSource(table_);
    bottom_ = new TPanel(form);
    bottom_->SetParent(form);
    bottom_->SetBounds(0, 240, 150, 40);
    controls_ = {top_, grid_, bottom_};
    grid_->SetFocus();
    Settle();
    return grid_;
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

 public:
  // What the search window's handlers do: the row object from the record
  // the data source stands on.
  void UpdateObject(TObject*, TObject*& object, controls::TQXControlUpdateObjectMode mode) {
    ++updates_;
    if (mode == controls::qumCreateObject) ++made_;
    if (mode == controls::qumDestroyObject && object) ++freed_;
    UpdateDWGridObject(object, mode, Field("NOTE")->AsString(), Field("HOT")->AsInteger() != 0,
                       static_cast<std::int32_t>(Field("KIND")->AsInteger()));
  }
  void DrawCell(TObject*, const TRect& rect, int dataIndex, TQXGridColumn*, TGridDrawState state, TObject* object) {
    TCanvas& c = *grid_->Canvas();
    const TColor fontColor = c.Font()->Color();
    const std::uint8_t style = c.Font()->Style();
    const TColor brush = c.Brush()->Color();
    DrawDWGridCell(grid_, rect, dataIndex == noObjectRow_ ? nullptr : object, state, dataIndex);
    ++drawn_;
    if (c.Font()->Color() != fontColor || c.Font()->Style() != style || c.Brush()->Color() != brush) ++unrestored_;
  }

 protected:
  // The cell of a grid column and data row in the grabbed image.
  QRect Cell(int col, int dataRow) const {
    const TRect r = grid_->CellRect(col, dataRow + grid_->FixedRows());
    return QRect(r.Left, r.Top, r.Width(), r.Height());
  }
  // Pixels of the cell (its border left out) that are not its background.
  static int Ink(const QImage& image, const QRect& cell, QRgb background) {
    int n = 0;
    for (int y = cell.top() + 1; y < cell.bottom() - 1; ++y)
      for (int x = cell.left() + 1; x < cell.right() - 1; ++x)
        if (image.pixel(x, y) != background) ++n;
    return n;
  }
  static int Count(const QImage& image, const QRect& cell, QRgb color) {
    int n = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y)
      for (int x = cell.left(); x < cell.right(); ++x)
        if (image.pixel(x, y) == color) ++n;
    return n;
  }
  std::vector<std::uint8_t> ColumnsBytes() const {
    std::vector<std::uint8_t> out;
    TGridLayout(grid_).SaveLayout(out);
    return out;
  }
  std::string File() const { return scratch_ / "FParts.STM"; }

  test::ScratchDir scratch_;
  TScriptedKeyboard keyboard_;
  TDataModule module_;
  TQXComTable* table_ = nullptr;
  std::vector<TQXCustomField*> fields_;
  TQXDWGrid* grid_ = nullptr;
  TPanel* top_ = nullptr;
  TPanel* bottom_ = nullptr;
  std::vector<TControl*> controls_;
  int noObjectRow_ = -1;
  int updates_ = 0, made_ = 0, freed_ = 0, drawn_ = 0, unrestored_ = 0;
};

// ---------------------------------------------------------------------------

TEST_F(GridRoutinesTest, TheGridsRowObjectsComeFromTheRecords) {
  OpenTable();
  MakeForm(true);
  ASSERT_GE(grid_->DataRowCount(), static_cast<int>(kRows.size()));
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const auto* o = dynamic_cast<const TDWGridObject*>(grid_->RowRecord(static_cast<int>(i)).Object);
    ASSERT_NE(o, nullptr) << i;
    EXPECT_EQ(o->Colour, KindColor(kRows[i].kind)) << i;
    EXPECT_EQ(o->Bold, *kRows[i].note != 0) << i;
    EXPECT_EQ(o->Highlight, kRows[i].hot) << i;
  }
  // The rows below the last record hold an emptied object.
  const auto* empty = dynamic_cast<const TDWGridObject*>(grid_->RowRecord(static_cast<int>(kRows.size())).Object);
  if (empty) {
    EXPECT_EQ(empty->Colour, clWindowText);
    EXPECT_FALSE(empty->Bold);
  }
  // The grid gives every object back at its end (the sanitizer sees a leak).
  const int made = made_;
  EXPECT_GT(made, 0);
  form_.reset();
  EXPECT_EQ(freed_, made);

  // A row object of another class is the form's own: modes 2 and 3 leave it.
  TObject* foreign = new TObject();
  UpdateDWGridObject(foreign, 3, "x", true, 1);
  EXPECT_EQ(dynamic_cast<TDWGridObject*>(foreign), nullptr);
  UpdateDWGridObject(foreign, 0, "", false, 0);
  ASSERT_NE(dynamic_cast<TDWGridObject*>(foreign), nullptr);
  UpdateDWGridObject(foreign, 1, "", false, 0);
  EXPECT_EQ(foreign, nullptr);
}

TEST_F(GridRoutinesTest, CellsShowTheRowsColourBoldAndHighlight) {
  EXPECT_EQ(ShiftColorChannels(clYellow, 1, 224), kHighlightBrush);
  OpenTable();
  MakeForm(true);
  grid_->Invalidate();
  const QImage image = Grab(grid_);
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(drawn_, static_cast<int>(kRows.size()) * 3);
  EXPECT_EQ(unrestored_, 0);
  image.save("client_grid_cells.png");

  const QRgb window = Rgb(clWindow), highlight = Rgb(kHighlightBrush);
  const int name = 2;  // grid column of NAME (the indicator is 0)
  auto background = [&](int dataRow) { return image.pixel(Cell(name, dataRow).right() - 3, Cell(name, dataRow).top() + 2); };
  // Row 0 is current, its ID cell focused; its NAME cell is plain.
  EXPECT_EQ(background(0), window);
  EXPECT_EQ(background(1), window);
  EXPECT_EQ(background(2), highlight);
  EXPECT_EQ(background(3), highlight);
  EXPECT_EQ(background(4), window);

  // The kind's colour is the text's: blue in row 2, green in rows 0 and 1,
  // none of either where the kind has none.
  const QRgb green = Rgb(KindColor(1)), blue = Rgb(KindColor(3));
  EXPECT_GT(Count(image, Cell(name, 0), green), 0);
  EXPECT_GT(Count(image, Cell(name, 1), green), 0);
  EXPECT_GT(Count(image, Cell(name, 2), blue), 0);
  EXPECT_EQ(Count(image, Cell(name, 4), green) + Count(image, Cell(name, 4), blue), 0);
  EXPECT_GT(Count(image, Cell(name, 4), Rgb(clWindowText)), 0);
  // The same text, bold in row 0 and plain in row 1, in the same colour.
  EXPECT_GT(Ink(image, Cell(name, 0), window), Ink(image, Cell(name, 1), window));

  // The focused cell keeps the focus look over a highlighted row.
  table_->GotoRecordNo(3);
  Settle();
  ASSERT_EQ(grid_->CurrentDataRow(), 2);
  grid_->Invalidate();
  const QImage moved = Grab(grid_);
  const QRect focused = Cell(grid_->Col(), 2);
  EXPECT_EQ(moved.pixel(focused.right() - 3, focused.top() + 3), Rgb(clHighlight));
  EXPECT_EQ(moved.pixel(Cell(name, 3).right() - 3, Cell(name, 3).top() + 2), highlight);
  EXPECT_EQ(unrestored_, 0);

  // Without a row object the cell gets the grid's own look.
  noObjectRow_ = 3;
  grid_->Invalidate();
  const QImage plain = Grab(grid_);
  EXPECT_EQ(plain.pixel(Cell(name, 3).right() - 3, Cell(name, 3).top() + 2), window);
  EXPECT_GT(Count(plain, Cell(name, 3), Rgb(clWindowText)), 0);
}

TEST_F(GridRoutinesTest, ColumnsAreShownHiddenAndFoundByField) {
  OpenTable();
  MakeForm(false);
  TQXCustomField* note = Field("NOTE");
  TQXCustomField* kind = Field("KIND");  // not in the grid
  EXPECT_TRUE(GetGridColumnVisible(grid_, note));
  SetGridColumnVisible(grid_, note, false);
  EXPECT_FALSE(GetGridColumnVisible(grid_, note));
  EXPECT_FALSE(grid_->Columns()->Items(2)->Visible());
  SetGridColumnVisible(grid_, note, true);
  EXPECT_TRUE(GetGridColumnVisible(grid_, note));
  SetGridColumnVisible(grid_, kind, true);
  EXPECT_FALSE(GetGridColumnVisible(grid_, kind));
  EXPECT_EQ(grid_->Columns()->Count(), 3);

  // Only the first column of a field: a second NOTE column stays as it is.
  grid_->Columns()->Add()->SetField(note);
  SetGridColumnVisible(grid_, note, false);
  EXPECT_FALSE(grid_->Columns()->Items(2)->Visible());
  EXPECT_TRUE(grid_->Columns()->Items(3)->Visible());

  const controls::TQXGridColumns* columns = grid_->Columns();
  EXPECT_EQ(FindDBGridColumn(columns, Field("NAME")), 1);
  EXPECT_EQ(FindDBGridColumn(columns, note), 2);
  EXPECT_EQ(FindDBGridColumn(columns, kind), -1);
  EXPECT_EQ(FindDBGridColumn(columns, nullptr), -1);
  EXPECT_EQ(FindDBGridColumn(nullptr, note), -1);
  // Another field object of the same name finds the column by name, the
  // name compared exactly.
  TQXStringField twin(nullptr);
  twin.SetFieldName("NOTE");
  EXPECT_EQ(FindDBGridColumn(columns, &twin), 2);
  twin.SetFieldName("note");
  EXPECT_EQ(FindDBGridColumn(columns, &twin), -1);
}

TEST_F(GridRoutinesTest, TheLayoutFileKeepsTheGridsColumns) {
  OpenTable();
  TParamsList params(scratch_ / "Order.ini", scratch_.Path());
  MakeForm(false);
  const std::vector<std::uint8_t> designed = ColumnsBytes();
  // The user moves NOTE first, widens NAME, hides ID and resizes a panel.
  grid_->Columns()->Items(2)->SetIndex(0);
  grid_->Columns()->Items(2)->SetWidth(171);
  grid_->Columns()->Items(1)->SetVisible(false);
  top_->SetBounds(0, 0, 230, 32);
  const std::vector<std::uint8_t> changed = ColumnsBytes();
  ASSERT_TRUE(params.SaveFormLayout(form_.get(), controls_));
  EXPECT_TRUE(FileExistsName(File()));

  MakeForm(false);
  ASSERT_EQ(ColumnsBytes(), designed);
  ASSERT_TRUE(params.LoadFormLayout(form_.get(), controls_));
  EXPECT_EQ(ColumnsBytes(), changed);
  EXPECT_EQ(grid_->Columns()->Items(0)->Field(), Field("NOTE"));
  EXPECT_EQ(grid_->Columns()->Items(1)->Field(), Field("ID"));
  EXPECT_FALSE(grid_->Columns()->Items(1)->Visible());
  EXPECT_EQ(grid_->Columns()->Items(2)->Width(), 171);
  // The restored columns show the records at once.
  EXPECT_EQ(grid_->Columns()->Items(0)->Text(0), "x");
  EXPECT_EQ(grid_->Columns()->Items(2)->Text(1), "PART");
  EXPECT_EQ(top_->Width(), 230);
  EXPECT_EQ(bottom_->Width(), 150);
  Settle();
  EXPECT_TRUE(Grab(form_.get()).save("client_grid_layout.png"));

  // Shift held at close: the file goes, the next window is as designed.
  keyboard_.Press(VK_SHIFT);
  EXPECT_FALSE(params.SaveFormLayout(form_.get(), controls_));
  keyboard_.ReleaseAll();
  EXPECT_FALSE(FileExistsName(File()));
  MakeForm(false);
  EXPECT_FALSE(params.LoadFormLayout(form_.get(), controls_));
  EXPECT_EQ(ColumnsBytes(), designed);
}

// Every cut of the file, flipped bytes in the grid's stream and a byte too
// many leave the grid and both panels as designed.
TEST_F(GridRoutinesTest, AShortOrCorruptLayoutFileLeavesTheDesignedColumns) {
  OpenTable();
  TParamsList params(scratch_ / "Order.ini", scratch_.Path());
  MakeForm(false);
  const std::vector<std::uint8_t> designed = ColumnsBytes();
  grid_->Columns()->Items(2)->SetIndex(0);
  grid_->Columns()->Items(1)->SetWidth(150);
  top_->SetBounds(0, 0, 230, 32);
  bottom_->SetBounds(0, 240, 170, 44);
  ASSERT_TRUE(params.SaveLayoutFile(File(), controls_));
  std::string good;
  ASSERT_EQ(platform::ReadWholeFile(File(), good), WholeFileRead::kRead);
  const std::size_t gridStart = 8, gridEnd = good.size() - 8;

  std::vector<std::pair<std::string, std::string>> corpus;
  for (std::size_t n = 0; n < good.size(); n += (n < gridStart + 8 || n > gridEnd - 8) ? 1 : 7)
    corpus.emplace_back(good.substr(0, n), "cut to " + std::to_string(n));
  corpus.emplace_back(good + "x", "a byte too many");
  for (std::size_t i = gridStart; i < gridStart + 4; ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    corpus.emplace_back(bad, "signature byte " + std::to_string(i));
  }
  std::string unknown = good;
  unknown.replace(unknown.find("Width"), 5, "Wxdth");
  corpus.emplace_back(unknown, "a property the column lacks");

  int refused = 0;
  for (const auto& [bytes, what] : corpus) {
    ASSERT_TRUE(ReplaceFileContents(File(), bytes.data(), static_cast<std::int64_t>(bytes.size())));
    MakeForm(false);
    if (params.LoadLayoutFile(File(), controls_)) {
      ADD_FAILURE() << what << " loaded";
      continue;
    }
    ++refused;
    EXPECT_EQ(ColumnsBytes(), designed) << what;
    EXPECT_EQ(top_->Width(), 200) << what;
    EXPECT_EQ(bottom_->Height(), 40) << what;
  }
  EXPECT_EQ(refused, static_cast<int>(corpus.size()));

  // The good file still loads after all that.
  ASSERT_TRUE(ReplaceFileContents(File(), good.data(), static_cast<std::int64_t>(good.size())));
  MakeForm(false);
  ASSERT_TRUE(params.LoadLayoutFile(File(), controls_));
  EXPECT_EQ(grid_->Columns()->Items(0)->Field(), Field("NOTE"));
  EXPECT_EQ(grid_->Columns()->Items(1)->Width(), 150);
  EXPECT_EQ(bottom_->Width(), 170);
}

}  // namespace
}  // namespace qx::client
