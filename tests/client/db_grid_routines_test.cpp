// The client's routines over the platform data-aware grid: finding a column
// by field, the grid's entry in a window's layout file, its columns in the
// control registry and its fixed colour in the recolouring.
#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "client/common_routines.h"
#include "client/control_registry.h"
#include "client/layout_file.h"
#include "client/params_list.h"
#include "platform/files.h"
#include "platform/ui/db_grids.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/services.h"
#include "scratch_dir.h"
#include "tests/platform/ui/list_dataset.h"

namespace qx::client {
namespace {

using namespace platform;
using platform::testing::TListDataSet;

class DBGridRoutinesTest : public platform::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    SetKeyboardStateService(&keyboard_);
    data_ = std::make_unique<TListDataSet>(5);
    source_ = std::make_unique<TDataSource>();
    source_->SetDataSet(data_.get());
    data_->Open();
  }
  void TearDown() override {
    form_.reset();
    source_.reset();
    data_.reset();
    SetKeyboardStateService(nullptr);
    WidgetTest::TearDown();
  }

  // The window as designed: a panel and the grid of CODE and NAME.
  void MakeForm() {
    TForm* form = ShownForm(360, 240);
    form->SetName("FList");
    panel_ = new TPanel(form);
    panel_->SetName("Panel");
    panel_->SetParent(form);
    panel_->SetBounds(0, 0, 200, 30);
    grid_ = new TDBGrid(form);
    grid_->SetName("Grid");
    grid_->SetParent(panel_);
    grid_->SetBounds(0, 34, 340, 180);
    for (const char* name : {"CODE", "NAME"}) grid_->Columns()->Add()->SetFieldName(name);
    grid_->SetDataSource(source_.get());
    controls_ = {panel_, grid_};
    QApplication::processEvents();
  }
  // What the user may change of the columns, one line per column.
  std::vector<std::string> Columns() const {
    std::vector<std::string> lines;
    for (int i = 0; i < grid_->Columns()->Count(); ++i) {
      const TColumn* c = grid_->Columns()->Items(i);
      lines.push_back(c->FieldName() + " " + std::to_string(c->Width()) + (c->Visible() ? "" : " hidden"));
    }
    return lines;
  }
  std::string File() const { return scratch_ / "FList.STM"; }

  test::ScratchDir scratch_;
  TScriptedKeyboard keyboard_;
  std::unique_ptr<TListDataSet> data_;
  std::unique_ptr<TDataSource> source_;
  TPanel* panel_ = nullptr;
  TDBGrid* grid_ = nullptr;
  std::vector<TControl*> controls_;
};

TEST_F(DBGridRoutinesTest, FindDBGridColumnTakesTheFieldObjectFirstThenTheExactName) {
  MakeForm();
  // Columns: 0 CODE, 1 "name" (bound to NAME, whose lookup ignores case),
  // 2 NOTE (no such field here), 3 CODE again.
  grid_->Columns()->Items(1)->SetFieldName("name");
  grid_->Columns()->Add()->SetFieldName("NOTE");
  grid_->Columns()->Add()->SetFieldName("CODE");
  // Fields of the same names in another dataset, which has a NOTE too.
  TListDataSet twin(1);
  twin.AddField("NOTE", ftString, fkCalculated, 20);
  twin.Open();
  struct Case {
    const char* what;
    const TField* field;
    int expected;
  };
  const Case cases[] = {
      {"no field", nullptr, -1},
      {"the grid's CODE: its first column", data_->FieldByName("CODE"), 0},
      {"the grid's NAME: by object, whatever the case of the name", data_->FieldByName("NAME"), 1},
      {"another CODE: by name, the first", twin.FieldByName("CODE"), 0},
      {"another NAME: the name differs in case", twin.FieldByName("NAME"), -1},
      {"another NOTE: by name", twin.FieldByName("NOTE"), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDBGridColumn(grid_->Columns(), c.field), c.expected) << c.what;
    EXPECT_EQ(FindDBGridColumn(grid_, c.field), c.expected) << c.what << " (the grid)";
  }
  EXPECT_EQ(FindDBGridColumn(static_cast<const TDBGridColumns*>(nullptr), data_->FieldByName("CODE")), -1);
  EXPECT_EQ(FindDBGridColumn(static_cast<const TDBGrid*>(nullptr), data_->FieldByName("CODE")), -1);
  // Detached columns are bound to nothing: only the names count.
  TDBGridColumns detached(nullptr);
  detached.Add()->SetFieldName("NAME");
  EXPECT_EQ(FindDBGridColumn(&detached, data_->FieldByName("NAME")), 0);
  EXPECT_EQ(FindDBGridColumn(&detached, data_->FieldByName("CODE")), -1);
}

TEST_F(DBGridRoutinesTest, TheLayoutFileKeepsTheColumnsAndShiftAtCloseDeletesIt) {
  TParamsList params(scratch_ / "Order.ini", scratch_.Path());
  MakeForm();
  const std::vector<std::string> designed = Columns();
  // The user moves NAME first, widens it, hides CODE and resizes the panel.
  grid_->Columns()->Items(1)->SetIndex(0);
  grid_->Columns()->Items(0)->SetWidth(150);
  grid_->Columns()->Items(1)->SetVisible(false);
  panel_->SetBounds(0, 0, 230, 32);
  const std::vector<std::string> changed = Columns();
  ASSERT_TRUE(params.SaveFormLayout(form_.get(), controls_));
  // The grid's entry is a component stream right after the panel's sizes.
  std::string bytes;
  ASSERT_EQ(ReadWholeFile(File(), bytes), WholeFileRead::kRead);
  EXPECT_EQ(bytes.substr(8, 4), "TPF0");

  MakeForm();
  ASSERT_EQ(Columns(), designed);
  ASSERT_TRUE(params.LoadFormLayout(form_.get(), controls_));
  EXPECT_EQ(Columns(), changed);
  EXPECT_EQ(panel_->Width(), 230);
  // The restored columns are bound and show the records.
  EXPECT_EQ(grid_->Columns()->Items(0)->Field(), data_->FieldByName("NAME"));
  EXPECT_EQ(grid_->ColCount(), 2);
  EXPECT_EQ(grid_->CellText(1, 1), "Item 1");
  EXPECT_EQ(grid_->ColWidths(1), 150);

  keyboard_.Press(VK_SHIFT);
  EXPECT_FALSE(params.SaveFormLayout(form_.get(), controls_));
  keyboard_.ReleaseAll();
  EXPECT_FALSE(FileExistsName(File()));
}

// Every cut of the file, a byte too many and a property no column has
// leave the grid and the panel as designed.
TEST_F(DBGridRoutinesTest, AShortOrCorruptLayoutFileLeavesTheDesignedColumns) {
  TParamsList params(scratch_ / "Order.ini", scratch_.Path());
  MakeForm();
  const std::vector<std::string> designed = Columns();
  grid_->Columns()->Items(0)->SetWidth(99);
  panel_->SetBounds(0, 0, 230, 32);
  ASSERT_TRUE(params.SaveLayoutFile(File(), controls_));
  std::string good;
  ASSERT_EQ(ReadWholeFile(File(), good), WholeFileRead::kRead);

  std::vector<std::pair<std::string, std::string>> corpus;
  for (std::size_t n = 0; n < good.size(); ++n) corpus.emplace_back(good.substr(0, n), "cut to " + std::to_string(n));
  corpus.emplace_back(good + "x", "a byte too many");
  std::string unknown = good;
  unknown.replace(unknown.find("Width"), 5, "Wxdth");
  corpus.emplace_back(unknown, "a property the column lacks");
  std::string signature = good;
  signature[9] = 'X';
  corpus.emplace_back(signature, "the stream's signature");
  for (const auto& [bytes, what] : corpus) {
    ASSERT_TRUE(ReplaceFileContents(File(), bytes.data(), static_cast<std::int64_t>(bytes.size())));
    MakeForm();
    EXPECT_FALSE(params.LoadLayoutFile(File(), controls_)) << what;
    EXPECT_EQ(Columns(), designed) << what;
    EXPECT_EQ(panel_->Width(), 200) << what;
  }
  ASSERT_TRUE(ReplaceFileContents(File(), good.data(), static_cast<std::int64_t>(good.size())));
  MakeForm();
  ASSERT_TRUE(params.LoadLayoutFile(File(), controls_));
  EXPECT_EQ(grid_->Columns()->Items(0)->Width(), 99);
}

TEST_F(DBGridRoutinesTest, TheRegistryNamesTheColumnsByTheirGridAndListsThemAll) {
  MakeForm();
  TColumn* code = grid_->Columns()->Items(0);
  TColumn* name = grid_->Columns()->Items(1);
  name->Title()->SetCaption("Name");
  TKControlRegistry& registry = ControlRegistry();

  const TKItemClassEntry* entry = registry.FindItemClass(code, grid_);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ItemClass, "TColumn");
  EXPECT_EQ(registry.FindItemClass(code, panel_), nullptr);
  EXPECT_TRUE(registry.IsActive(code, entry));
  EXPECT_EQ(registry.GetPath(name), "FList/Panel/Grid/NAME");
  EXPECT_EQ(registry.Describe(name), "NAME: TColumn \"Name\" {} (Columns) <NAME>");
  // Without a field name: the class name stands for it, and no field part.
  TColumn* blank = grid_->Columns()->Add();
  EXPECT_EQ(registry.Describe(blank), "TColumn: TColumn \"\" {} (Columns)");
  // The grid itself is a control.
  EXPECT_EQ(registry.GetPath(grid_), "FList/Panel/Grid");

  // "ENABLED" is the column's being editable.
  EXPECT_TRUE(registry.GetProperty(code, "ENABLED").ToBoolean());
  registry.SetProperty(code, "ENABLED", TVariant::Boolean(false));
  EXPECT_TRUE(code->ReadOnly());
  registry.SetProperty(code, "VISIBLE", TVariant::Boolean(false));
  EXPECT_FALSE(code->Visible());
  EXPECT_FALSE(registry.GetProperty(code, "VISIBLE").ToBoolean());
  EXPECT_TRUE(registry.GetProperty(code, "Enabled").IsEmpty());

  // Every column in the grid's order, hidden ones too.
  blank->SetIndex(0);
  std::vector<TPersistent*> seen;
  registry.Enumerate(grid_, [&](TPersistent* item) { seen.push_back(item); });
  EXPECT_EQ(seen, (std::vector<TPersistent*>{blank, code, name}));
}

TEST_F(DBGridRoutinesTest, RecolouringGivesTheGridsFixedColourWhereItMatched) {
  MakeForm();
  form_->SetColor(clBtnFace);
  grid_->SetFixedColor(clBtnFace);
  RecolorComponents(form_.get(), form_.get(), false, false, 0xE0E0F0);
  EXPECT_EQ(grid_->FixedColor(), 0xE0E0F0u);
  grid_->SetFixedColor(clYellow);  // chosen on purpose: kept without force
  RecolorComponents(form_.get(), form_.get(), false, false, 0xD0D0D0);
  EXPECT_EQ(grid_->FixedColor(), clYellow);
  RecolorComponents(form_.get(), form_.get(), false, true, 0xD0D0D0);
  EXPECT_EQ(grid_->FixedColor(), 0xD0D0D0u);
}

}  // namespace
}  // namespace qx::client
