// The grid's columns and their layout stream: the stored-when rules and the
// bytes Free Pascal's reader decodes, the merge of a loaded layout with the
// columns a window was designed with, and layouts that are cut, flipped or
// hostile, which must leave the designed columns as they were.
#include <QApplication>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/ui/free_pascal.h"
#include "../platform/ui/qt_harness.h"
#include "components/fields.h"
#include "components/table.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"
#include "controls/data_grid.h"
#include "platform/codepage.h"
#include "platform/ui/menus.h"
#include "foundation/property_stream.h"
#include "test_paths.h"

namespace qx::controls {
namespace {

using namespace platform;
using components::TQXCustomField;

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8); }

class GridColumnsTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    module.SetName("FDM");
    for (const char* name : {"MAN_NAME", "PRICE", "QTY", "NOTE"}) {
      auto* f = new TQXCustomField(&module);
      f->SetName(name);
      fields.push_back(f);
    }
    menu = new TPopupMenu(&module);
    menu->SetName("PM");
    RegisterGlobalComponent(&module);
  }
  void TearDown() override {
    UnregisterGlobalComponent(&module);
    WidgetTest::TearDown();
  }

  TQXDWGrid* Grid() {
    // One form holds every grid of a test.
    TForm* form = form_ ? form_.get() : ShownForm(600, 300);
    auto* grid = new TQXDWGrid(form);
    grid->SetParent(form);
    grid->SetBounds(4, 4, 590, 290);
    return grid;
  }

  static std::vector<std::uint8_t> Save(TQXCustomGrid* grid) {
    TMemoryStream s;
    grid->SaveColumnsToStream(s);
    return s.Bytes();
  }
  static void Load(TQXCustomGrid* grid, const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s.SetPosition(0);
    grid->LoadColumnsFromStream(s);
  }
  // Field name (or the caption for a column without one), width, UI.
  static std::vector<std::string> Describe(const TQXCustomGrid* grid) {
    std::vector<std::string> out;
    for (int i = 0; i < grid->Columns()->Count(); ++i) {
      TQXGridColumn* c = grid->Columns()->Items(i);
      out.push_back((c->Field() ? c->Field()->Name() : "<" + c->Title()->GetCaption() + ">") + ":" +
                    std::to_string(c->Width()) + (c->Visible() ? "" : ":hidden"));
    }
    return out;
  }


 public:
  void NeedData(TObject*, TQXGridColumn*, std::string& rsValue, TObject*) { rsValue = "computed"; }

 protected:
  TComponent module;
  std::vector<TQXCustomField*> fields;
  TPopupMenu* menu = nullptr;
};

TEST_F(GridColumnsTest, NewColumnsTakeTheGridsDefaultsAndUniqueIdentities) {
  TQXDWGrid* grid = Grid();
  EXPECT_EQ(grid->ColCount(), 2);
  TQXGridColumn* a = grid->Columns()->Add();
  EXPECT_EQ(grid->ColCount(), 2);  // the first column takes the empty data column
  TQXGridColumn* b = grid->Columns()->Add();
  EXPECT_EQ(grid->ColCount(), 3);
  EXPECT_EQ(a->UI(), 0);
  EXPECT_EQ(b->UI(), 1);
  EXPECT_EQ(a->Width(), grid->DefaultColWidth());
  EXPECT_EQ(a->Color(), grid->Color());
  EXPECT_EQ(a->Title()->Color(), grid->FixedColor());
  EXPECT_TRUE(a->ReadOnly());
  EXPECT_EQ(a->DropDownRows(), 7);
  EXPECT_EQ(a->Title()->Lines().size(), 1u);
  EXPECT_TRUE(a->Font()->SameAs(*grid->Font()));
  a->SetUI(7);
  EXPECT_EQ(grid->Columns()->Add()->UI(), 8);

  // Colours and fonts follow the grid until the column has its own.
  b->SetColor(clYellow);
  grid->SetColor(clInfoBk);
  EXPECT_EQ(a->Color(), clInfoBk);
  EXPECT_EQ(b->Color(), clYellow);
  b->Title()->SetColor(clRed);
  grid->SetFixedColor(clSilver);
  EXPECT_EQ(a->Title()->Color(), clSilver);
  EXPECT_EQ(b->Title()->Color(), clRed);
  b->Font()->SetName("Courier New");
  grid->Font()->SetName("Tahoma");
  EXPECT_EQ(a->Font()->Name(), "Tahoma");
  EXPECT_EQ(b->Font()->Name(), "Courier New");
  EXPECT_TRUE(a->FontFollowsGrid());
  EXPECT_FALSE(b->FontFollowsGrid());
}

TEST_F(GridColumnsTest, TitleLinesWidthsVisibilityAndTheFieldCaptionRule) {
  TQXDWGrid* grid = Grid();
  TQXGridColumn* c = grid->Columns()->Add();
  c->Title()->SetCaption(Ansi("|Производитель"));
  ASSERT_EQ(c->Title()->Lines().size(), 2u);
  EXPECT_EQ(c->Title()->Lines()[0], "");
  EXPECT_EQ(c->Title()->GetCaption(), Ansi("|Производитель"));
  // Two title lines make the title row two lines high.
  EXPECT_EQ(grid->RowHeights(0), 2 * c->Title()->LineHeight() + 3);
  // The caption sets the width to fit its widest line.
  EXPECT_EQ(c->Width(), c->Title()->TextWidth() + 7);

  // Hidden columns keep their width and get it back when shown.
  c->SetWidth(123);
  c->SetVisible(false);
  EXPECT_FALSE(c->Visible());
  EXPECT_EQ(grid->ColWidths(1), 0);
  EXPECT_EQ(c->Width(), 123);
  c->SetVisible(true);
  EXPECT_EQ(grid->ColWidths(1), 123);

  // A refused resize changes nothing.
  struct Refuse {
    void Proc(TObject*, TQXGridColumn*, TQXGridColumnActionType type, bool& can) { can = type != qctResize; }
  } refuse;
  grid->CanColumnActionProc = TQXGridColumnCanActionProc(&refuse, &Refuse::Proc);
  c->SetWidth(50);
  EXPECT_EQ(c->Width(), 123);
  grid->CanColumnActionProc = nullptr;

  // A caption that is the old field's name gives way to the new field's
  // caption; a caption of the user's own stays.
  fields[0]->SetCaption("Manufacturer");
  fields[1]->SetCaption("Price");
  c->Title()->SetCaption("");
  c->SetField(fields[2]);
  EXPECT_EQ(c->Title()->GetCaption(), "QTY");
  c->SetField(fields[1]);
  EXPECT_EQ(c->Title()->GetCaption(), "Price");
  c->Title()->SetCaption("Mine");
  c->SetField(fields[0]);
  EXPECT_EQ(c->Title()->GetCaption(), "Mine");

  // A column shows a field or a handler's text, never both.
  c->SetOnNeedData(TQXGridColumnNeedDataEvent(this, &GridColumnsTest::NeedData));
  EXPECT_EQ(c->Field(), nullptr);
  c->SetField(fields[1]);
  EXPECT_FALSE(c->OnNeedData().Assigned());
  EXPECT_EQ(grid->ColumnByField(fields[1]), c);
  EXPECT_EQ(grid->ColumnByField(fields[3]), nullptr);

  // A destroyed field leaves no dangling reference.
  delete fields[1];
  fields[1] = nullptr;
  EXPECT_EQ(c->Field(), nullptr);

  // A title is measured in its own font, the one it is drawn in: a larger
  // title font makes a wider column than the grid's font would.
  TQXGridColumn* big = grid->Columns()->Add();
  big->Title()->Font()->SetSize(grid->Font()->Size() * 2);
  big->Title()->SetCaption("Manufacturer");
  EXPECT_GT(big->Title()->TextWidth(), grid->MeasureWidth(*grid->Font(), "Manufacturer") * 3 / 2);
  EXPECT_EQ(big->Width(), big->Title()->TextWidth() + 7);
}

// Moving a column by its Index takes its width (or its hiding) along, and
// empties the column selection, which names columns by place.
TEST_F(GridColumnsTest, AColumnMovedByItsIndexTakesItsWidthAndEmptiesTheSelection) {
  TQXDWGrid* grid = Grid();
  const int widths[] = {40, 50, 60};
  for (int w : widths) grid->Columns()->Add()->SetWidth(w);
  TQXGridColumn* first = grid->Columns()->Items(0);
  TQXGridColumn* hidden = grid->Columns()->Items(1);
  hidden->SetVisible(false);
  grid->SelectedColumns()->Add(first);
  grid->SelectedColumns()->Add(grid->Columns()->Items(2));
  first->SetIndex(2);
  EXPECT_EQ(first->Index(), 2);
  EXPECT_EQ(grid->SelectedColumns()->Count(), 0);
  EXPECT_EQ(grid->ColWidths(1), 0);  // the hidden one, now first
  EXPECT_EQ(grid->ColWidths(2), 60);
  EXPECT_EQ(grid->ColWidths(3), 40);
  EXPECT_EQ(first->Width(), 40);
  // The same place again: nothing moves and the selection stays.
  grid->SelectedColumns()->Add(first);
  first->SetIndex(2);
  EXPECT_EQ(grid->SelectedColumns()->Count(), 1);
}

TEST_F(GridColumnsTest, FreePascalReadsTheLayoutAndTheBytesAreStable) {
  TQXDWGrid* grid = Grid();
  TQXGridColumn* a = grid->Columns()->Add();
  a->SetField(fields[0]);
  a->Title()->SetCaption(Ansi("|Производитель"));
  a->SetWidth(150);
  a->SetAlignment(platform::taRightJustify);
  a->SetPopupMenu(menu);
  a->Title()->Font()->SetStyle(fsBold);
  a->OnEditButtonClick = TNotifyEvent();
  TQXGridColumn* b = grid->Columns()->Add();
  b->SetOnNeedData(TQXGridColumnNeedDataEvent(this, &GridColumnsTest::NeedData));
  b->Title()->SetCaption("Qty");
  b->SetWidth(40);
  b->SetVisible(false);
  b->SetButtonStyle(qcbEllipsis);
  b->SetReadOnly(false);
  b->SetColor(0x98F1FF);

  const std::vector<std::uint8_t> bytes = Save(grid);
  EXPECT_EQ(Save(grid), bytes);
  EXPECT_FALSE(grid->Columns()->StoreUI());
  // Signature, class name, empty name, then straight to "Columns".
  const std::string head("TPF0\x11TQXGridComColumns\x00\x07""Columns\x0E\x01", 32);
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);

  int status = 0;
  std::string text = FreePascalText(bytes, &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(text,
            "object TQXGridComColumns\n"
            "  Columns = <  \n"
            "    item\n"
            "      Alignment = taRightJustify\n"
            "      Field = FDM.MAN_NAME\n"
            "      PopupMenu = FDM.PM\n"
            "      Title.Caption = '|'#1055#1088#1086#1080#1079#1074#1086#1076#1080#1090#1077#1083#1100\n"
            "      Title.Font.Charset = DEFAULT_CHARSET\n"
            "      Title.Font.Color = clWindowText\n"
            "      Title.Font.Height = -11\n"
            "      Title.Font.Name = 'MS Sans Serif'\n"
            "      Title.Font.Style = [fsBold]\n"
            "      UI = 0\n"
            "      Width = 150\n"
            "    end  \n"
            "    item\n"
            "      ButtonStyle = qcbEllipsis\n"
            "      Color = 10023423\n"
            "      ReadOnly = False\n"
            "      Title.Caption = 'Qty'\n"
            "      UI = 1\n"
            "      Visible = False\n"
            "      Width = 40\n"
            "    end>\n"
            "end\n");
}

TEST_F(GridColumnsTest, ALoadedLayoutDecidesOrderAndWidthsWhileTheDesignKeepsCaptionsAndHandlers) {
  // The window as it was designed when the user saved: MAN_NAME, QTY, a
  // handler column and NOTE. The user moved QTY first, widened it, hid
  // NOTE and narrowed the handler column.
  TQXDWGrid* old = Grid();
  for (int i : {0, 2}) old->Columns()->Add()->SetField(fields[static_cast<std::size_t>(i)]);
  TQXGridColumn* computed = old->Columns()->Add();
  computed->SetOnNeedData(TQXGridColumnNeedDataEvent(this, &GridColumnsTest::NeedData));
  computed->Title()->SetCaption("Computed");
  old->Columns()->Add()->SetField(fields[3]);
  old->Columns()->Items(1)->SetIndex(0);
  old->Columns()->Items(0)->SetWidth(222);
  old->Columns()->Items(2)->SetWidth(33);
  old->Columns()->Items(3)->SetVisible(false);
  const int manWidth = old->Columns()->Items(1)->Width();
  TMemoryStream stream;
  stream.WriteBuffer("before", 6);
  old->SaveColumnsToStream(stream);
  stream.WriteBuffer("after", 5);

  // The window as designed now: NOTE is gone, PRICE is new, the handler
  // column has a new caption and an ellipsis handler.
  TQXDWGrid* grid = Grid();
  struct Clicks {
    int n = 0;
    void Click(TObject*) { ++n; }
  } clicks;
  for (int i : {0, 2}) grid->Columns()->Add()->SetField(fields[static_cast<std::size_t>(i)]);
  TQXGridColumn* design = grid->Columns()->Add();
  design->SetOnNeedData(TQXGridColumnNeedDataEvent(this, &GridColumnsTest::NeedData));
  design->Title()->SetCaption("Computed");
  design->OnEditButtonClick = TNotifyEvent(&clicks, &Clicks::Click);
  TQXGridColumn* price = grid->Columns()->Add();
  price->SetField(fields[1]);
  price->SetWidth(77);
  price->SetUI(4);

  stream.SetPosition(6);
  grid->LoadColumnsFromStream(stream);
  char tail[5];
  stream.ReadBuffer(tail, 5);
  EXPECT_EQ(std::string(tail, 5), "after");  // the layout consumed exactly its own bytes

  EXPECT_EQ(Describe(grid), (std::vector<std::string>{"QTY:222", "MAN_NAME:" + std::to_string(manWidth),
                                                      "<Computed>:33", "PRICE:77"}));
  TQXGridColumn* c = grid->Columns()->Items(2);
  ASSERT_TRUE(c->OnNeedData().Assigned());
  std::string text;
  c->OnNeedData()(grid, c, text, nullptr);
  EXPECT_EQ(text, "computed");
  c->DoEditButtonClick();
  EXPECT_EQ(clicks.n, 1);
  EXPECT_EQ(grid->ColCount(), 5);
  EXPECT_EQ(grid->ColWidths(1), 222);
}

TEST_F(GridColumnsTest, LoadedColumnsWithoutADesignPartnerAreAllRemovedAndNoOther) {
  // Seven saved columns; those at 2 and 5 have fields the design lacks.
  std::vector<TQXCustomField*> extra;
  for (int i = 0; i < 3; ++i) {
    auto* f = new TQXCustomField(&module);
    f->SetName("X" + std::to_string(i));
    extra.push_back(f);
  }
  std::vector<TQXCustomField*> order = {fields[0], fields[1], extra[0], fields[2], fields[3], extra[1], extra[2]};
  TQXDWGrid* saved = Grid();
  for (TQXCustomField* f : order) saved->Columns()->Add()->SetField(f);
  const std::vector<std::uint8_t> bytes = Save(saved);

  TQXDWGrid* grid = Grid();
  for (TQXCustomField* f : {fields[0], fields[1], fields[2], fields[3], extra[2]}) grid->Columns()->Add()->SetField(f);
  Load(grid, bytes);
  std::vector<std::string> names;
  for (int i = 0; i < grid->Columns()->Count(); ++i) names.push_back(grid->Columns()->Items(i)->Field()->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"MAN_NAME", "PRICE", "QTY", "NOTE", "X2"}));
  EXPECT_EQ(grid->ColCount(), 6);
}

TEST_F(GridColumnsTest, AReferenceToAMissingOrWrongComponentLoadsAsNone) {
  TQXDWGrid* saved = Grid();
  TQXGridColumn* a = saved->Columns()->Add();
  a->SetField(fields[3]);
  a->Title()->SetCaption("Plain");
  a->SetWidth(91);
  a->SetPopupMenu(menu);
  std::vector<std::uint8_t> bytes = Save(saved);
  // "FDM.NOTE" becomes "FDM.PM!!" (no such component) ...
  std::string s(bytes.begin(), bytes.end());
  std::vector<std::uint8_t> missing = bytes;
  std::size_t at = s.find("FDM.NOTE");
  ASSERT_NE(at, std::string::npos);
  for (int i = 0; i < 4; ++i) missing[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>("ZZZZ"[i]);
  // ... and the field reference names the popup menu, the menu reference a
  // field: neither is of the property's class.
  std::vector<std::uint8_t> wrong = bytes;
  const std::string fieldRef = "FDM.NOTE", menuRef = "FDM.PM";
  std::size_t m = s.find(menuRef);
  ASSERT_NE(m, std::string::npos);
  std::string swapped = s;
  swapped.replace(m, menuRef.size(), "FDM.QTY");
  swapped.replace(at, fieldRef.size(), "FDM.PM");
  // Short string lengths precede the identifiers: fix them.
  swapped[at - 1] = static_cast<char>(6);
  swapped[swapped.find("FDM.QTY") - 1] = static_cast<char>(7);
  wrong.assign(swapped.begin(), swapped.end());

  for (const auto* layout : {&missing, &wrong}) {
    TQXDWGrid* grid = Grid();
    TQXGridColumn* plain = grid->Columns()->Add();
    plain->Title()->SetCaption("Plain");
    Load(grid, *layout);
    ASSERT_EQ(grid->Columns()->Count(), 1);
    TQXGridColumn* c = grid->Columns()->Items(0);
    EXPECT_EQ(c->Field(), nullptr);
    EXPECT_EQ(c->PopupMenu(), layout == &missing ? menu : nullptr);
    // It pairs with the design column that has neither field nor handler.
    EXPECT_EQ(c->Width(), 91);
    EXPECT_EQ(c->Title()->GetCaption(), "Plain");
  }
}

TEST_F(GridColumnsTest, ACutFlippedOrHostileLayoutLeavesTheDesignedColumns) {
  TQXDWGrid* saved = Grid();
  for (TQXCustomField* f : fields) saved->Columns()->Add()->SetField(f);
  saved->Columns()->Items(1)->SetWidth(300);
  saved->Columns()->Items(0)->Title()->SetCaption(Ansi("Производитель|фирма"));
  const std::vector<std::uint8_t> good = Save(saved);

  TQXDWGrid* grid = Grid();
  grid->Columns()->Add()->SetField(fields[2]);
  grid->Columns()->Add()->SetField(fields[0]);
  const std::vector<std::uint8_t> designed = Save(grid);

  std::vector<std::vector<std::uint8_t>> corpus;
  for (std::size_t n = 0; n < good.size(); n += 3) corpus.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  for (std::size_t i = 4; i < good.size(); i += 5) {
    auto flipped = good;
    flipped[i] ^= 0xFF;
    corpus.push_back(flipped);
  }
  // A string length far beyond the stream, and a property the column lacks.
  std::string s(good.begin(), good.end());
  std::size_t caption = s.find("Title.Caption");
  ASSERT_NE(caption, std::string::npos);
  auto huge = good;
  huge[caption + 13] = vaUTF8String;
  huge[caption + 14] = 0xFF;
  huge[caption + 15] = 0xFF;
  huge[caption + 16] = 0xFF;
  huge[caption + 17] = 0x7F;
  corpus.push_back(huge);
  std::string unknown = s;
  unknown.replace(s.find("Width"), 5, "Wxdth");
  corpus.emplace_back(unknown.begin(), unknown.end());

  int refused = 0;
  for (const auto& layout : corpus) {
    try {
      Load(grid, layout);
    } catch (const TQXException&) {
      ++refused;
      ASSERT_EQ(Save(grid), designed) << "layout of " << layout.size() << " bytes";
      continue;
    }
    // A flip that still reads (a width, a colour) is a layout like any other:
    // put the design back for the next case.
    while (grid->Columns()->Count()) grid->Columns()->Delete(0);
    grid->Columns()->Add()->SetField(fields[2]);
    grid->Columns()->Add()->SetField(fields[0]);
    ASSERT_EQ(Save(grid).size(), designed.size());
  }
  EXPECT_GT(refused, static_cast<int>(corpus.size()) / 2);
  // The good layout still loads after all that.
  Load(grid, good);
  EXPECT_EQ(grid->Columns()->Count(), 2);
  EXPECT_EQ(grid->Columns()->Items(0)->Field(), fields[0]);
}

TEST_F(GridColumnsTest, TheFuzzSeedLayoutsLoadOrLeaveTheDesign) {
  // The seeds are layouts as earlier versions wrote them; the three-column
  // one names two fields of the design and a column with neither field nor
  // handler; the one-column layout names a field the design no longer has,
  // so the design's columns come back after it.
  std::map<std::string, std::vector<std::string>> expected = {
      {"one_field_column", {"MAN_NAME:64", "QTY:64", "<Qty>:64"}},
      {"no_columns", {"MAN_NAME:64", "QTY:64", "<Qty>:64"}},
      {"three_columns", {"MAN_NAME:150", "<Qty>:40:hidden", "QTY:70000"}},
  };
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QX_TEST_SOURCE_DIR) + "/fuzz/corpus/grid_layout")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TQXDWGrid* grid = Grid();
    grid->Columns()->Add()->SetField(fields[0]);
    grid->Columns()->Add()->SetField(fields[2]);
    grid->Columns()->Add()->Title()->SetCaption("Qty");
    for (int i = 0; i < 3; ++i) grid->Columns()->Items(i)->SetWidth(64);
    const std::vector<std::uint8_t> designed = Save(grid);
    try {
      Load(grid, bytes);
    } catch (const TQXException&) {
      EXPECT_EQ(Save(grid), designed) << entry.path();
      continue;
    }
    auto it = expected.find(entry.path().filename().string());
    ASSERT_NE(it, expected.end()) << entry.path();
    EXPECT_EQ(Describe(grid), it->second) << entry.path();
  }
}

// Columns over a real file table: the text each row shows, the toggle
// texts and the widths from the fields.
class GridColumnsOnTableTest : public GridColumnsTest {
 protected:
  void SetUp() override {
    GridColumnsTest::SetUp();
    test::MakeTable(scratch.Path(), "PARTS",
                    {{"ID", qftLongInt}, {"NAME", qftLongString, 20}, {"ACTIVE", qftBoolean}, {"NOTE", qftLongMemo}},
                    {}, {{test::I(1), test::S("bolt"), TVariant(true), test::S("n")},
                         {test::I(2), test::S("nut"), TVariant(false), test::S("m")},
                         {test::I(0), test::S("washer"), TVariant(), TVariant()}});
    table = new components::TQXComTable(&module);
    table->SetLocation(scratch.Path());
    table->SetTableName("PARTS");
    id = Make<components::TQXLongIntField>("ID");
    name = Make<components::TQXLongStringField>("NAME");
    active = Make<components::TQXBooleanField>("ACTIVE");
    table->Open();
  }
  template <class F>
  F* Make(const std::string& fieldName) {
    auto* f = new F(&module);
    f->SetName("F" + fieldName);
    f->SetFieldKind(qfkData);
    f->SetFieldName(fieldName);
    f->SetDataSource(table);
    return f;
  }

  test::ScratchDir scratch;
  components::TQXComTable* table = nullptr;
  TQXCustomField* id = nullptr;
  TQXCustomField* name = nullptr;
  TQXCustomField* active = nullptr;
};

TEST_F(GridColumnsOnTableTest, RowTextsTogglesAndFieldWidths) {
  TQXDWGrid* grid = Grid();
  grid->SetDataSource(table);
  TQXGridColumn* cName = grid->Columns()->Add();
  cName->SetField(name);
  TQXGridColumn* cActive = grid->Columns()->Add();
  cActive->SetField(active);
  TQXGridColumn* cComputed = grid->Columns()->Add();
  cComputed->SetOnNeedData(TQXGridColumnNeedDataEvent(this, &GridColumnsTest::NeedData));
  for (TQXGridColumn* c : {cName, cActive, cComputed}) c->SetRowCount(3);

  // A string field of 20 characters: 20 average characters over 0.8.
  cName->AutoWidth();
  EXPECT_EQ(cName->Width(), static_cast<int>(std::nearbyint(20 * cName->AverageCharWidth() / 0.8)));

  struct Case {
    const char* Toggle;
    std::vector<std::string> Texts;  // for on, off, empty
  };
  const std::vector<Case> cases = {
      {"", {"True", "False", ""}},
      {"#42", {"*", "False", ""}},  // one item: only "on" shows it; else the display text
      {" no ; yes ", {"yes", "no", "no"}},
      {"?;no;yes", {"yes", "no", "?"}},
      {"a;b;c;d", {"True", "False", ""}},  // more than three items: no toggle
  };
  for (const Case& k : cases) {
    cActive->SetAutoValuesBrowse(k.Toggle);
    table->First();
    for (int row = 0; row < 3; ++row, table->Next()) {
      for (TQXGridColumn* c : {cName, cActive, cComputed}) c->RefreshText(row, nullptr);
      EXPECT_EQ(cActive->Text(row), k.Texts[static_cast<std::size_t>(row)]) << k.Toggle << " row " << row;
    }
  }
  EXPECT_EQ(cName->Text(0), "bolt");
  EXPECT_EQ(cName->Text(2), "washer");
  EXPECT_EQ(cComputed->Text(1), "computed");
  EXPECT_EQ(cName->Text(7), "");  // outside the frame
}

// A column with a value list shows the text of the pair whose value the
// field holds, follows the list's changes and forgets a list that goes away;
// a column that goes first leaves the list with no observer.
TEST_F(GridColumnsOnTableTest, AValueListGivesTheTextsAndIsFollowedAndForgotten) {
  TQXDWGrid* grid = Grid();
  grid->SetDataSource(table);
  TQXGridColumn* column = grid->Columns()->Add();
  column->SetField(id);
  column->SetRowCount(3);
  EXPECT_EQ(column->Alignment(), platform::taRightJustify);
  auto texts = [&] {
    std::vector<std::string> out;
    table->First();
    for (int row = 0; row < 3; ++row, table->Next()) {
      column->RefreshText(row, nullptr);
      out.push_back(column->Text(row));
    }
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"1", "2", "0"}));
  {
    TQXKeyValueList sizes;
    sizes.Add("Small", TVariant::Int64(1));
    sizes.Add("Large", TVariant::Int64(2));
    column->SetValueList(&sizes);
    EXPECT_EQ(column->Alignment(), platform::taLeftJustify);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Small", "Large", ""}));
    sizes.Add("None", TVariant::Int64(0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Small", "Large", "None"}));
    EXPECT_EQ(sizes.Observers().Count(), 1);
  }
  EXPECT_EQ(column->ValueList(), nullptr);
  EXPECT_EQ(texts(), (std::vector<std::string>{"1", "2", "0"}));

  TQXKeyValueList kept;
  column->SetValueList(&kept);
  EXPECT_EQ(kept.Observers().Count(), 1);
  delete column;
  EXPECT_EQ(kept.Observers().Count(), 0);
  kept.Add("Small", TVariant::Int64(1));
}

}  // namespace
}  // namespace qx::controls
