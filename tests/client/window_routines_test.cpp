// The common routines that work on windows: recolouring, the grid row
// object and the most-recently-used combo boxes, on real widgets.
#include <QApplication>

#include <algorithm>

#include "../platform/ui/qt_harness.h"
#include "client/common_routines.h"
#include "client/params_list.h"
#include "controls/data_grid.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {
namespace {

using platform::testing::WidgetTest;

class WindowRoutinesTest : public WidgetTest {};

TEST_F(WindowRoutinesTest, AddToMRUComboKeepsTwentyNewestFirstWithoutDuplicates) {
  auto* box = new platform::TComboBox(ShownForm());
  box->SetParent(form_.get());
  std::vector<std::string> list;
  for (int i = 0; i < 20; ++i) list.push_back("item" + std::to_string(i));
  EXPECT_EQ(FillMRUCombo(box, list), "item0");
  box->SetText("ITEM5");  // the items compare without regard to case
  AddToMRUCombo(box);
  ASSERT_EQ(box->Items().size(), 19u);
  EXPECT_EQ(box->Items()[0], "ITEM5");
  EXPECT_EQ(box->Items()[1], "item0");
  EXPECT_EQ(box->Items().back(), "item18");
  EXPECT_EQ(box->Text(), "ITEM5");
  box->SetText("new");
  AddToMRUCombo(box);
  EXPECT_EQ(box->Items().size(), 20u);
  // A full list gives up its last item before the repeated text moves up.
  AddToMRUCombo(box);
  EXPECT_EQ(box->Items().size(), 19u);
  EXPECT_EQ(std::count(box->Items().begin(), box->Items().end(), "new"), 1);
  std::vector<std::string> stored;
  StoreMRUCombo(box, stored);
  EXPECT_EQ(stored, box->Items());
  auto* empty = new platform::TComboBox(form_.get());
  empty->SetParent(form_.get());
  EXPECT_EQ(FillMRUCombo(empty, {}), "");
}

TEST_F(WindowRoutinesTest, GridRowObjects) {
  TDWGridObject* object = nullptr;
  UpdateDWGridObject(object, 3, "x", true, 1);  // nothing without an object
  EXPECT_EQ(object, nullptr);
  UpdateDWGridObject(object, 0, "", false, 0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Colour, 0u);
  UpdateDWGridObject(object, 3, "x", true, 2);
  EXPECT_EQ(object->Colour, 0x0020A0u);
  EXPECT_TRUE(object->Bold);
  EXPECT_TRUE(object->Highlight);
  UpdateDWGridObject(object, 2, "x", true, 2);
  EXPECT_EQ(object->Colour, platform::clWindowText);
  EXPECT_FALSE(object->Bold);
  UpdateDWGridObject(object, 1, "", false, 0);
  EXPECT_EQ(object, nullptr);
}

// The settings' colour reaches the panels and tool bars that had the
// form's colour; a panel coloured on purpose keeps its colour.
TEST_F(WindowRoutinesTest, LoadFormSettingsRecoloursWhatHadTheFormsColour) {
  platform::TForm* form = ShownForm();
  form->SetColor(platform::clBtnFace);
  auto* plain = new platform::TPanel(form);
  plain->SetParent(form);
  plain->SetBounds(0, 0, 100, 40);
  plain->SetColor(platform::clBtnFace);
  auto* chosen = new platform::TPanel(form);
  chosen->SetParent(form);
  chosen->SetBounds(0, 50, 100, 40);
  chosen->SetColor(platform::clYellow);
  TParamsList params("unused.ini", "");
  params.WriteValue("Application", "Color", platform::TVariant::String("$00E0E0F0"));
  params.WriteValue("Application", "CharSet", platform::TVariant::Byte(204));
  params.LoadFormSettings(form, 0, false);
  EXPECT_EQ(form->Color(), 0xE0E0F0u);
  EXPECT_EQ(form->Font()->Charset(), 204);
  // Matched against the form's colour before it took the stored one.
  EXPECT_EQ(plain->Color(), 0xE0E0F0u);
  EXPECT_EQ(chosen->Color(), platform::clYellow);
  RecolorForm(form, 0xE0E0F0, 204, false);
  EXPECT_EQ(chosen->Color(), platform::clYellow);
  RecolorComponents(form, form, false, true, 0xD0D0D0);  // forced: every kind listed takes it
  EXPECT_EQ(chosen->Color(), 0xD0D0D0u);
  EXPECT_EQ(plain->Color(), 0xD0D0D0u);
  // One control on its own: it takes the stored colour and the button size.
  auto* bar = new platform::TToolBar(form);
  bar->SetParent(form);
  params.WriteValue("Application", "ButtonSize", platform::TVariant::Byte(30));
  params.ApplyControlColors(form, bar, false);
  EXPECT_EQ(bar->Color(), 0xE0E0F0u);
  EXPECT_EQ(bar->ButtonWidth(), 30);
  QApplication::processEvents();
  EXPECT_TRUE(Grab(form).save("client_recolored_form.png"));
}

// The data grids take the settings' colour like the other kinds: titles and
// the area below the rows together, the area kept when the caller asks;
// a grid coloured on purpose keeps its colours.
TEST_F(WindowRoutinesTest, RecolouringReachesTheDataGridsTitlesAndBackground) {
  platform::TForm* form = ShownForm();
  form->SetColor(platform::clBtnFace);
  auto grid = [form](platform::TColor fixed) {
    auto* g = new controls::TQXDWGrid(form);
    g->SetParent(form);
    g->SetBounds(0, 0, 200, 80);
    g->SetFixedColor(fixed);
    g->SetBackgroundColor(platform::clAppWorkSpace);
    return g;
  };
  controls::TQXDWGrid* plain = grid(platform::clBtnFace);
  controls::TQXDWGrid* chosen = grid(platform::clAqua);
  RecolorComponents(form, form, false, false, 0xE0E0F0);
  EXPECT_EQ(plain->FixedColor(), 0xE0E0F0u);
  EXPECT_EQ(plain->BackgroundColor(), 0xE0E0F0u);
  EXPECT_EQ(chosen->FixedColor(), platform::clAqua);
  EXPECT_EQ(chosen->BackgroundColor(), platform::clAppWorkSpace);
  // Keeping the background: only the titles follow.
  form->SetColor(0xE0E0F0);
  RecolorComponents(form, form, true, false, 0xD0D0D0);
  EXPECT_EQ(plain->FixedColor(), 0xD0D0D0u);
  EXPECT_EQ(plain->BackgroundColor(), 0xE0E0F0u);
  EXPECT_EQ(chosen->FixedColor(), platform::clAqua);
  // Forced: every grid takes it.
  RecolorComponents(form, form, false, true, 0xC0C0C0);
  EXPECT_EQ(chosen->FixedColor(), 0xC0C0C0u);
  EXPECT_EQ(chosen->BackgroundColor(), 0xC0C0C0u);
}

// The settings' colour reaches a window's data grids as the windows load it
// at creation: the form takes the stored colour too, and what matched the
// form's own colour follows it.
TEST_F(WindowRoutinesTest, AWindowsDataGridsTakeTheStoredColourWithTheForm) {
  platform::TForm* form = ShownForm();
  form->SetColor(platform::clBtnFace);
  auto* plain = new controls::TQXDWGrid(form);
  plain->SetParent(form);
  plain->SetBounds(0, 0, 200, 80);
  plain->Columns()->Add()->Title()->SetCaption("A");
  auto* chosen = new controls::TQXDWGrid(form);
  chosen->SetParent(form);
  chosen->SetBounds(0, 90, 200, 80);
  chosen->SetFixedColor(platform::clAqua);
  const platform::TColor chosenBackground = chosen->BackgroundColor();
  TParamsList params("unused.ini", "");
  params.WriteValue("Application", "Color", platform::TVariant::String("$00E0E0F0"));
  params.LoadFormSettings(form, 0, false);
  EXPECT_EQ(plain->FixedColor(), 0xE0E0F0u);
  EXPECT_EQ(plain->BackgroundColor(), 0xE0E0F0u);
  EXPECT_EQ(plain->Columns()->Items(0)->Title()->Color(), 0xE0E0F0u);
  EXPECT_EQ(chosen->FixedColor(), platform::clAqua);
  EXPECT_EQ(chosen->BackgroundColor(), chosenBackground);
  QApplication::processEvents();
  EXPECT_TRUE(Grab(form).save("client_recolored_grids.png"));
}

TEST_F(WindowRoutinesTest, TheApplicationsTitleAndIconComeFromTheStore) {
  auto& app = platform::TApplication::Instance();
  const std::string savedTitle = app.Title();
  TParamsList params("unused.ini", "");
  params.WriteValue("Application", "Title", platform::TVariant::String("Orders test"));
  params.WriteValue("Application", "IconFile", platform::TVariant::String("/nonexistent/icon.png"));
  params.LoadApplication(app);
  EXPECT_EQ(app.Title(), "Orders test");

  TParamsList fresh("unused.ini", "");
  fresh.WriteValue("Application", "CharSet", platform::TVariant::Byte(204));
  fresh.StoreApplication(app);
  EXPECT_EQ(fresh.ReadValue("Application", "Title").ToString(), "Orders test");
  EXPECT_EQ(fresh.ReadValue("Application", "CharSet").ToInt64(), 204);  // present: kept
  EXPECT_TRUE(fresh.ValueExists("Application", "Color"));
  EXPECT_TRUE(fresh.ValueExists("Application", "IconFile"));
  app.SetTitle(savedTitle);
}

}  // namespace
}  // namespace qx::client
