// Layout files and window placements on real forms: a panel whose size is
// saved as two integers and a column panel with a layout stream of its own
// (a signature, a count and the widths, each checked when read), as any
// control with a layout stream of its own. The data grid's entry is tested
// with the grid routines.
#include "client/layout_file.h"

#include <QApplication>

#include "../platform/ui/qt_harness.h"
#include "child_process.h"
#include "client/params_list.h"
#include "controls/navigator.h"
#include "foundation/byte_order.h"
#include "platform/files.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/types.h"
#include "scratch_dir.h"

namespace qx::client {
namespace {

using platform::testing::WidgetTest;

class TColumnsPanel : public platform::TPanel, public TLayoutProvider {
 public:
  using platform::TPanel::TPanel;
  static constexpr char kSignature[4] = {'C', 'O', 'L', 'S'};
  static constexpr int kMaxColumns = 64;

  std::vector<std::int32_t> widths = {80, 120, 60};

  void SaveLayout(std::vector<std::uint8_t>& out) const override {
    out.insert(out.end(), kSignature, kSignature + 4);
    AppendLE16(out, static_cast<std::uint16_t>(widths.size()));
    for (std::int32_t w : widths) AppendLE32(out, static_cast<std::uint32_t>(w));
  }
  std::function<void()> ReadLayout(TQXByteReader& in) const override {
    if (in.Chars(4, "Column signature") != std::string_view(kSignature, 4))
      throw std::runtime_error("not a column layout");
    const int count = in.U16("Column count");
    if (count > kMaxColumns) throw std::runtime_error("too many columns");
    std::vector<std::int32_t> read;
    for (int i = 0; i < count; ++i) {
      const std::int32_t w = in.I32("Column width");
      if (w < 0 || w > kMaxLayoutExtent) throw std::runtime_error("impossible column width");
      read.push_back(w);
    }
    auto* self = const_cast<TColumnsPanel*>(this);
    return [self, read] { self->widths = read; };
  }
};

class LayoutFileTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    platform::SetKeyboardStateService(&keyboard_);
    params_ = std::make_unique<TParamsList>(dir_ / "Order.ini", dir_.Path());
    MakeForm();
  }
  void TearDown() override {
    platform::SetKeyboardStateService(nullptr);
    WidgetTest::TearDown();
  }
  // The form as designed: a panel 200 x 50, the column panel, a label.
  void MakeForm() {
    platform::TForm* form = ShownForm(400, 300);
    form->SetName("FList");
    panel_ = new platform::TPanel(form);
    panel_->SetParent(form);
    panel_->SetBounds(0, 0, 200, 50);
    columns_ = new TColumnsPanel(form);
    columns_->SetParent(form);
    columns_->SetBounds(0, 60, 300, 100);
    auto* label = new platform::TLabel(form);
    label->SetParent(form);
    controls_ = {panel_, columns_, label};
  }
  std::string File() const { return dir_ / "FList.STM"; }

  test::ScratchDir dir_;
  platform::TScriptedKeyboard keyboard_;
  std::unique_ptr<TParamsList> params_;
  platform::TPanel* panel_ = nullptr;
  TColumnsPanel* columns_ = nullptr;
  std::vector<platform::TControl*> controls_;
};

TEST_F(LayoutFileTest, ALayoutSavedAtCloseIsRestoredAtTheNextOpening) {
  EXPECT_EQ(params_->GetLayoutFileName(form_.get()), File());
  panel_->SetBounds(0, 0, 260, 70);
  columns_->widths = {10, 20, 30, 40};
  int saved = 0;
  params_->AfterSaveLayout = [&](platform::TCustomForm*) { ++saved; };
  ASSERT_TRUE(params_->SaveFormLayout(form_.get(), controls_));
  EXPECT_EQ(saved, 1);
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(File(), bytes), platform::WholeFileRead::kRead);
  EXPECT_EQ(bytes.size(), 8u + 4 + 2 + 4 * 4);  // the label writes nothing

  MakeForm();
  ASSERT_TRUE(params_->LoadFormLayout(form_.get(), controls_));
  EXPECT_EQ(panel_->Width(), 260);
  EXPECT_EQ(panel_->Height(), 70);
  EXPECT_EQ(columns_->widths, (std::vector<std::int32_t>{10, 20, 30, 40}));
  QApplication::processEvents();
  // The picture stays in the folder the test runs in (the build folder).
  EXPECT_TRUE(Grab(form_.get()).save("client_layout_form.png"));
}

TEST_F(LayoutFileTest, ShiftHeldAtCloseDeletesTheFile) {
  panel_->SetBounds(0, 0, 260, 70);
  ASSERT_TRUE(params_->SaveFormLayout(form_.get(), controls_));
  keyboard_.Press(platform::VK_SHIFT);
  EXPECT_FALSE(params_->SaveFormLayout(form_.get(), controls_));
  keyboard_.ReleaseAll();
  EXPECT_FALSE(platform::FileExistsName(File()));
  MakeForm();
  EXPECT_FALSE(params_->LoadFormLayout(form_.get(), controls_));
  EXPECT_EQ(panel_->Width(), 200);
}

// A save killed before its rename leaves its temporary file beside the
// layout file, named after the dead process: the next save of that layout
// removes it, but not one whose writer still runs.
TEST_F(LayoutFileTest, TheNextSaveRemovesTheFileAKilledSaveLeft) {
  test::ChildProcess ended([](test::ChildProcess&) { return 0; });
  ASSERT_EQ(ended.Join(), 0);
  test::ChildProcess live([](test::ChildProcess& self) {
    self.Receive(60000);
    return 0;
  });
  ASSERT_TRUE(live.Started());
  const std::string dead = File() + ".~" + std::to_string(ended.Pid()) + "_1";
  const std::string running = File() + ".~" + std::to_string(live.Pid()) + "_1";
  for (const std::string& left : {dead, running}) ASSERT_TRUE(platform::ReplaceFileContents(left, "left", 4));
  ASSERT_TRUE(params_->SaveFormLayout(form_.get(), controls_));
  EXPECT_FALSE(platform::FileExistsName(dead));
  EXPECT_TRUE(platform::FileExistsName(running));
  live.Send();
  EXPECT_EQ(live.Join(), 0);
  // Shift held at close deletes the layout and what was left beside it.
  keyboard_.Press(platform::VK_SHIFT);
  EXPECT_FALSE(params_->SaveFormLayout(form_.get(), controls_));
  keyboard_.ReleaseAll();
  EXPECT_TRUE(platform::ListDirectory(dir_.Path(), "FList.STM*").empty());
}

TEST_F(LayoutFileTest, AfterResetLayoutsNothingIsWrittenForTheRestOfTheRun) {
  ASSERT_TRUE(params_->SaveFormLayout(form_.get(), controls_));
  ASSERT_TRUE(platform::ReplaceFileContents(dir_ / "FOther.stm", "x", 1));
  ASSERT_TRUE(platform::ReplaceFileContents(dir_ / "Order.ini", "", 0));
  params_->ResetLayouts();
  EXPECT_TRUE(params_->LayoutsOff());
  EXPECT_TRUE(platform::ListDirectory(dir_.Path(), "*.STM").empty());
  EXPECT_FALSE(params_->SaveFormLayout(form_.get(), controls_));
  EXPECT_TRUE(platform::ListDirectory(dir_.Path(), "*.STM").empty());
  EXPECT_TRUE(platform::FileExistsName(dir_ / "Order.ini"));
}

// Every shortened copy, a damaged column stream and extra bytes leave all
// controls as designed; an absurd panel size is ignored for that panel.
TEST_F(LayoutFileTest, AShortOrCorruptFileLeavesTheDesignedLayout) {
  panel_->SetBounds(0, 0, 260, 70);
  columns_->widths = {10, 20};
  ASSERT_TRUE(params_->SaveLayoutFile(File(), controls_));
  std::string good;
  ASSERT_EQ(platform::ReadWholeFile(File(), good), platform::WholeFileRead::kRead);
  auto loadsAsDesigned = [&](const std::string& bytes, const std::string& what) {
    ASSERT_TRUE(platform::ReplaceFileContents(File(), bytes.data(), static_cast<std::int64_t>(bytes.size())));
    MakeForm();
    EXPECT_FALSE(params_->LoadLayoutFile(File(), controls_)) << what;
    EXPECT_EQ(panel_->Width(), 200) << what;
    EXPECT_EQ(panel_->Height(), 50) << what;
    EXPECT_EQ(columns_->widths, (std::vector<std::int32_t>{80, 120, 60})) << what;
  };
  for (std::size_t n = 0; n < good.size(); ++n) loadsAsDesigned(good.substr(0, n), "cut to " + std::to_string(n));
  loadsAsDesigned(good + "x", "a byte too many");
  std::string bad = good;
  bad[8] = 'X';
  loadsAsDesigned(bad, "column signature");
  bad = good;
  PutLE32(reinterpret_cast<std::uint8_t*>(bad.data()) + 14, 1u << 30);
  loadsAsDesigned(bad, "column width");

  bad = good;
  PutLE32(reinterpret_cast<std::uint8_t*>(bad.data()), 1000000);  // panel width
  ASSERT_TRUE(platform::ReplaceFileContents(File(), bad.data(), static_cast<std::int64_t>(bad.size())));
  MakeForm();
  EXPECT_TRUE(params_->LoadLayoutFile(File(), controls_));
  EXPECT_EQ(panel_->Width(), 200);
  EXPECT_EQ(columns_->widths, (std::vector<std::int32_t>{10, 20}));
}

TEST_F(LayoutFileTest, PlacementsAreStoredAndRestored) {
  form_->SetBounds(30, 40, 500, 350);
  params_->StoreFormPlacement(form_.get(), kPlaceAll);
  EXPECT_EQ(params_->ReadValue("Windows", "FList.Left").ToInt64(), 30);
  EXPECT_EQ(params_->ReadValue("Windows", "FList.State").ToInt64(), 0);
  form_->SetWindowState(platform::wsMaximized);
  QApplication::processEvents();
  params_->WriteValue("Windows", "FList.Left", platform::TVariant::Integer(31));
  params_->StoreFormPlacement(form_.get(), kPlaceAll);
  // Maximised: only the state; the normal placement stays.
  EXPECT_EQ(params_->ReadValue("Windows", "FList.State").ToInt64(), 2);
  EXPECT_EQ(params_->ReadValue("Windows", "FList.Left").ToInt64(), 31);
  EXPECT_EQ(params_->ReadValue("Windows", "FList.Width").ToInt64(), 500);

  MakeForm();
  params_->WriteValue("Windows", "FList.State", platform::TVariant::Byte(0));
  params_->WriteValue("Windows", "FList.Height", platform::TVariant::Integer(900000));  // absurd: ignored
  const int designedHeight = form_->Height();
  params_->LoadFormSettings(form_.get(), kPlaceAll, false);
  EXPECT_EQ(form_->Left(), 31);
  EXPECT_EQ(form_->Top(), 40);
  EXPECT_EQ(form_->Width(), 500);
  EXPECT_EQ(form_->Height(), designedHeight);
  EXPECT_EQ(form_->Position(), platform::poDesigned);
}

TEST_F(LayoutFileTest, AWindowWithoutAStoredPositionKeepsItsOwnPlacementRule) {
  // Only the size was ever stored: the window is centred by its own rule,
  // not put at the designer's corner.
  params_->WriteValue("Windows", "FList.Width", platform::TVariant::Integer(420));
  for (platform::TPosition rule : {platform::poOwnerFormCenter, platform::poScreenCenter}) {
    MakeForm();
    form_->SetPosition(rule);
    params_->LoadFormSettings(form_.get(), kPlaceAll, false);
    EXPECT_EQ(form_->Position(), rule);
    EXPECT_EQ(form_->Width(), 420);
  }
  // A position with only one of its two coordinates is no position.
  params_->WriteValue("Windows", "FList.Left", platform::TVariant::Integer(31));
  MakeForm();
  form_->SetPosition(platform::poOwnerFormCenter);
  params_->LoadFormSettings(form_.get(), kPlacePosition, false);
  EXPECT_EQ(form_->Position(), platform::poOwnerFormCenter);
}

TEST_F(LayoutFileTest, ButtonSizesReachToolBarsAndSpeedButtons) {
  params_->WriteValue("Application", "ButtonSize", platform::TVariant::Byte(27));
  params_->WriteValue("Application", "Indent", platform::TVariant::Byte(1));
  params_->WriteValue("Application", "Color", platform::TVariant::String("$00C0C0C0"));
  auto* bar = new platform::TToolBar(form_.get());
  bar->SetParent(form_.get());
  // A picture button becomes square; a text button keeps the width its
  // caption was given.
  auto* picture = new platform::TSpeedButton(form_.get());
  picture->SetParent(bar);
  picture->Glyph()->SetSize(16, 16);
  picture->SetBounds(0, 0, 60, 22);
  auto* text = new platform::TSpeedButton(form_.get());
  text->SetParent(bar);
  text->SetCaption("Reconcile a period");
  text->SetBounds(60, 0, 120, 22);
  params_->LoadFormSettings(form_.get(), 0, false);
  EXPECT_EQ(bar->Height(), 29);
  EXPECT_EQ(bar->ButtonWidth(), 27);
  EXPECT_EQ(bar->ButtonHeight(), 27);
  EXPECT_EQ(picture->Width(), 27);
  EXPECT_EQ(picture->Height(), 27);
  EXPECT_EQ(text->Width(), 120);
  EXPECT_EQ(text->Height(), 27);
  EXPECT_EQ(form_->Color(), 0xC0C0C0u);
  EXPECT_EQ(TParamsList::ColorToSettingText(0xC0C0C0), "$00C0C0C0");
}

TEST_F(LayoutFileTest, ANavigatorKeepsTheStoredButtonSizeThroughItsNextLayout) {
  params_->WriteValue("Application", "ButtonSize", platform::TVariant::Byte(27));
  auto* navigator = new controls::TQXDWNavigator(form_.get());
  navigator->SetParent(form_.get());
  navigator->SetVisibleButtons(controls::NavigateSet({controls::qntFirst, controls::qntLast, controls::qntRefresh}));
  params_->LoadFormSettings(form_.get(), 0, false);
  EXPECT_EQ(navigator->ButtonWidth(), 27);
  EXPECT_EQ(navigator->ButtonHeight(), 27);
  // Showing a button again lays the navigator out anew: the size stays.
  navigator->SetVisibleButtons(
      controls::NavigateSet({controls::qntFirst, controls::qntPrior, controls::qntLast, controls::qntRefresh}));
  EXPECT_EQ(navigator->Button(controls::qntPrior)->Width(), 27);
  EXPECT_EQ(navigator->Button(controls::qntFirst)->Height(), 27);
}

}  // namespace
}  // namespace qx::client
