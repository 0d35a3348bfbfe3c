// The navigator and the data-source actions over a real file table, driven
// by real mouse and key events on real widgets: the buttons it enables per
// notification code, what its clicks and keys do to the table, the held
// repeat on the fake clock, layout, and the shared glyphs.
#include "controls/navigator.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/table_data_source.h"
#include "platform/locale_settings.h"
#include "platform/ui/themes.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"
#include "foundation/scope_guards.h"

namespace qx::controls {
namespace {

using namespace platform;
using components::TableDataSource;
using Enabled = std::vector<int>;

class NavigatorTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    std::vector<std::vector<TVariant>> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back({test::I(i * 10), test::S("part " + std::to_string(i))});
    test::MakeTable(scratch.Path(), "PARTS", {{"ID", qftLongInt}, {"NAME", qftLongString, 20}}, {{"BY_ID", "ID"}},
                    rows);
    table.SetLocation(scratch.Path());
    table.SetTableName("PARTS");
    table.SetExclusive(true);
  }

  // A shown form with a navigator of every button over the source.
  TQXDWNavigator* Navigator(TQXNavigateTypeSet buttons = 0x7FF, bool readOnly = false) {
    TForm* form = ShownForm(340, 60);
    auto* nav = new TQXDWNavigator(form);
    nav->SetParent(form);
    nav->SetBounds(8, 8, nav->Width(), nav->Height());
    nav->SetVisibleButtons(buttons);
    nav->SetReadOnly(readOnly);
    nav->SetDataSource(&source);
    QApplication::processEvents();
    return nav;
  }

  // The ordinals of the enabled buttons.
  static Enabled EnabledButtons(const TQXDWNavigator* nav) {
    Enabled on;
    for (int i = 0; i < kNavigateTypeCount; ++i)
      if (nav->Button(static_cast<TQXNavigateType>(i))->Enabled()) on.push_back(i);
    return on;
  }

  static void ClickOn(TQXNavigatorButton* b) {
    QTest::mouseClick(WidgetOf(b), Qt::LeftButton, Qt::NoModifier, QPoint(b->Width() / 2, b->Height() / 2));
  }

  std::int64_t Id() {
    std::int64_t v = 0;
    table.GetFieldInteger("ID", v, -1);
    return v;
  }

  test::ScratchDir scratch;
  TQXProviderTable provider{false};
  TQXTable& table = *provider.LocalTable();
  TableDataSource source{provider};
};

// The platform stands in for Windows 7 with its visual styles on: the
// start-up value is the themed look (the rendering tests switch it off for
// their classic references and put it back).
TEST(NavigatorTheme, ThemedDrawingIsOnWhereTheStylesAreOnAndWindowsIsXPOrLater) {
  EXPECT_TRUE(qx::platform::ThemeServices().ThemesEnabled());
  EXPECT_TRUE(UseThemedDrawing);
}

TEST_F(NavigatorTest, DefaultsAreThreeButtonsAllDisabledUntilTheSourceOpens) {
  TForm* form = ShownForm();
  auto* nav = new TQXDWNavigator(form);
  nav->SetParent(form);
  EXPECT_EQ(nav->Width(), 72);
  EXPECT_EQ(nav->Height(), 24);
  EXPECT_EQ(nav->VisibleButtons(), NavigateSet({qntFirst, qntLast, qntRefresh}));
  EXPECT_FALSE(nav->Separator()->Visible());
  EXPECT_TRUE(nav->ReadOnly());
  EXPECT_TRUE(nav->ConfirmDelete());
  EXPECT_FALSE(nav->TabStop());
  EXPECT_EQ(nav->FocusedButton(), 255);
  EXPECT_EQ(nav->Button(qntLast)->Left(), 24);
  EXPECT_EQ(nav->Button(qntRefresh)->Left(), 48);
  EXPECT_EQ(nav->Button(qntLast)->Hint(), "Last record");
  nav->SetDataSource(&source);
  QApplication::processEvents();
  EXPECT_TRUE(EnabledButtons(nav).empty());

  source.Open();  // codes 1 and 3: on the first record
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntNext, qntLast, qntRefresh}));
  source.Close();  // code 4: everything off
  EXPECT_TRUE(EnabledButtons(nav).empty());
  EXPECT_FALSE(nav->Enabled());
  source.Open();  // the Enabled value set comes back
  EXPECT_TRUE(nav->Enabled());
  nav->SetEnabled(false);
  source.Close();
  source.Open();
  EXPECT_FALSE(nav->Enabled());
}

TEST_F(NavigatorTest, TheSeparatorStandsBetweenTheTwoGroups) {
  TForm* form = ShownForm();
  auto* nav = new TQXDWNavigator(form);
  nav->SetParent(form);
  nav->SetVisibleButtons(NavigateSet({qntFirst, qntInsert}));
  ASSERT_TRUE(nav->Separator()->Visible());
  EXPECT_EQ(nav->Separator()->Width(), 2);
  EXPECT_EQ(nav->Separator()->Left(), 24 + 2);
  EXPECT_EQ(nav->Button(qntInsert)->Left(), 24 + 2 + 4);
  EXPECT_EQ(nav->Width(), 24 + 6 + 24);
  EXPECT_EQ(nav->ButtonWidth(), 24);

  // A frame takes room from the buttons, the control keeps its size;
  // sizing the control sizes the buttons, and the control follows the
  // buttons again.
  nav->SetBorderStyle(bsSingle);
  EXPECT_EQ(nav->ButtonWidth(), (54 - 4 - 6) / 2);
  EXPECT_EQ(nav->ButtonHeight(), 24 - 4);
  EXPECT_EQ(nav->Width(), 54);
  EXPECT_EQ(nav->Height(), 24);
  nav->SetBorderStyle(bsNone);
  nav->SetVisibleButtons(NavigateSet({qntFirst, qntPrior, qntNext}));
  EXPECT_FALSE(nav->Separator()->Visible());
  nav->SetBounds(nav->Left(), nav->Top(), 100, 30);
  EXPECT_EQ(nav->ButtonWidth(), 33);
  EXPECT_EQ(nav->ButtonHeight(), 30);
  EXPECT_EQ(nav->Width(), 99);
  EXPECT_EQ(nav->Button(qntNext)->Left(), 66);
  nav->SetBorderWidth(2);
  EXPECT_EQ(nav->Button(qntFirst)->Left(), 2);
  EXPECT_EQ(nav->Button(qntFirst)->Top(), 2);
}

TEST_F(NavigatorTest, MoveButtonsMoveTheTableAndFollowItsEnds) {
  TQXDWNavigator* nav = Navigator(NavigateSet({qntFirst, qntPrior, qntNext, qntLast, qntRefresh}), true);
  std::vector<int> clicked;
  struct Listener {
    std::vector<int>* clicked;
    void Clicked(TObject*, TQXNavigateType type) { clicked->push_back(type); }
  } listener{&clicked};
  nav->OnClick = TQXNavigatorClickEvent(&listener, &Listener::Clicked);
  source.Open();
  EXPECT_EQ(Id(), 10);
  ClickOn(nav->Button(qntNext));
  EXPECT_EQ(Id(), 20);
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntFirst, qntPrior, qntNext, qntLast, qntRefresh}));
  ClickOn(nav->Button(qntLast));
  EXPECT_EQ(Id(), 60);
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntFirst, qntPrior, qntRefresh}));
  ClickOn(nav->Button(qntPrior));
  EXPECT_EQ(Id(), 50);
  ClickOn(nav->Button(qntFirst));
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntNext, qntLast, qntRefresh}));
  ClickOn(nav->Button(qntPrior));  // disabled: a click does nothing
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(clicked, (std::vector<int>{qntNext, qntLast, qntPrior, qntFirst}));

  // A refused action does nothing and tells nobody.
  struct Refuser {
    void Ask(TObject*, TQXNavigateType, bool& can) { can = false; }
  } refuser;
  nav->CanActionProc = TQXNavigatorCanActionProc(&refuser, &Refuser::Ask);
  nav->ClickButton(qntLast);
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(clicked.size(), 4u);
  nav->CanActionProc = nullptr;

  // Controls disabled on the source: nothing, and the level comes back.
  source.WithControlsDisabled([&] { nav->ClickButton(qntLast); });
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(source.ControlsLevel(), 0);
}

TEST_F(NavigatorTest, DeleteAsksThenDeletesAndTheFileKeepsIt) {
  TQXDWNavigator* nav = Navigator();
  source.Open();
  EXPECT_EQ(EnabledButtons(nav),
            (Enabled{qntNext, qntLast, qntRefresh, qntInsert, qntEdit, qntDelete, qntRecall}));
  // Declined: nothing.
  boxes.Answer(IDCANCEL);
  ClickOn(nav->Button(qntDelete));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Delete current record?");
  EXPECT_EQ(boxes.Shown()[0].Caption, Application::Instance().Title());
  EXPECT_EQ(boxes.Shown()[0].Flags, unsigned{MB_ICONWARNING | MB_OKCANCEL});
  EXPECT_EQ(table.GetRecordCount(), 6);
  // Accepted: the record goes.
  boxes.Answer(IDOK);
  ClickOn(nav->Button(qntDelete));
  EXPECT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(table.GetRecordCount(), 5);
  // Recall on a record that is not marked deleted: no question, nothing.
  ClickOn(nav->Button(qntRecall));
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // Without confirmation, straight away (by Ctrl+Delete on the keyboard).
  nav->SetConfirmDelete(false);
  nav->SetTabStop(true);
  nav->SetFocus();
  QApplication::processEvents();
  const std::int64_t doomed = Id();
  QTest::keyClick(WidgetOf(nav), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(table.GetRecordCount(), 4);
  EXPECT_EQ(nav->FocusedButton(), qntDelete);
  source.Close();

  // The engine reads the file back: two records fewer, and not these.
  TQXTable check;
  check.SetLocation(scratch.Path());
  check.SetTableName("PARTS");
  check.OpenTable();
  std::vector<std::int64_t> ids;
  for (check.First(); !check.GetEof(); check.Next()) {
    std::int64_t v = 0;
    check.GetFieldInteger("ID", v, -1);
    ids.push_back(v);
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 10), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), doomed), 0);
}

TEST_F(NavigatorTest, MarkedRecordsAreRecalledNotDeletedAgain) {
  TQXDWNavigator* nav = Navigator();
  table.SetDeletedRecords(true);
  source.Open();
  source.Next();
  nav->SetConfirmDelete(false);
  nav->ClickButton(qntDelete);
  ASSERT_TRUE(source.RecordDeleted());
  const std::int64_t count = table.GetRecordCount();
  nav->ClickButton(qntDelete);  // marked already: nothing
  EXPECT_EQ(table.GetRecordCount(), count);
  nav->SetConfirmDelete(true);
  boxes.Answer(IDOK);
  nav->ClickButton(qntRecall);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Recall current record?");
  EXPECT_FALSE(source.RecordDeleted());
}

TEST_F(NavigatorTest, AHeldNextRepeatsAfter200msThenEvery20ms) {
  TQXDWNavigator* nav = Navigator(NavigateSet({qntFirst, qntPrior, qntNext, qntLast, qntRefresh}));
  source.Open();
  TQXNavigatorButton* next = nav->Button(qntNext);
  QWidget* w = WidgetOf(next);
  const QPoint centre(next->Width() / 2, next->Height() / 2);
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(nav->PressState(), 1);
  EXPECT_EQ(Id(), 10);  // pressing alone does not move
  clock.Advance(199);
  EXPECT_EQ(Id(), 10);
  clock.Advance(1);
  EXPECT_EQ(Id(), 20);
  clock.Advance(19);
  EXPECT_EQ(Id(), 20);
  clock.Advance(1);
  EXPECT_EQ(Id(), 30);
  clock.Advance(40);
  EXPECT_EQ(Id(), 50);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, centre);  // the release clicks once more
  EXPECT_EQ(Id(), 60);
  EXPECT_EQ(nav->PressState(), 0);
  EXPECT_FALSE(next->RepeatTimer()->Enabled());
  clock.Advance(1000);
  EXPECT_EQ(Id(), 60);

  // Held Prior repeats too, and stops on reaching the first record.
  TQXNavigatorButton* prior = nav->Button(qntPrior);
  QTest::mousePress(WidgetOf(prior), Qt::LeftButton, Qt::NoModifier, centre);
  clock.Advance(200 + 20 * 10);
  EXPECT_EQ(Id(), 10);
  EXPECT_FALSE(prior->RepeatTimer()->Enabled());
  QTest::mouseRelease(WidgetOf(prior), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(Id(), 10);

  // A held Refresh does not repeat.
  int refreshes = 0;
  struct Counter {
    int* n;
    void Count(TObject*, TQXNavigateType) { ++*n; }
  } counter{&refreshes};
  source.Last();
  nav->OnClick = TQXNavigatorClickEvent(&counter, &Counter::Count);
  TQXNavigatorButton* refresh = nav->Button(qntRefresh);
  QTest::mousePress(WidgetOf(refresh), Qt::LeftButton, Qt::NoModifier, centre);
  clock.Advance(5000);
  QTest::mouseRelease(WidgetOf(refresh), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(refreshes, 1);
}

// A data source whose moves and posts fail as a broken engine's would.
class FailingSource : public TableDataSource {
 public:
  using TableDataSource::TableDataSource;
  void InternalNext() override {
    if (failNext) throw std::runtime_error("read failed");
    TableDataSource::InternalNext();
  }
  bool InternalPost() override { throw std::runtime_error("post failed"); }
  bool failNext = false;
};

TEST_F(NavigatorTest, AFailingActionPropagatesAndLeavesEverythingAsItWas) {
  TForm* form = ShownForm(340, 60);
  FailingSource failing(provider);
  auto* nav = new TQXDWNavigator(form);
  nav->SetParent(form);
  nav->SetVisibleButtons(0x7FF);
  nav->SetReadOnly(false);
  nav->SetDataSource(&failing);
  int clicks = 0;
  struct Counter {
    int* n;
    void Count(TObject*, TQXNavigateType) { ++*n; }
  } counter{&clicks};
  nav->OnClick = TQXNavigatorClickEvent(&counter, &Counter::Count);
  failing.Open();

  // A failing post: the error reaches the caller, OnClick is not told,
  // the record stays in edit and the levels are as before.
  nav->ClickButton(qntEdit);
  EXPECT_EQ(clicks, 1);
  EXPECT_THROW(nav->ClickButton(qntPost), std::runtime_error);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(failing.State(), qdsEdit);
  EXPECT_EQ(failing.ControlsLevel(), 0);
  EXPECT_EQ(failing.EventsLevel(), 0);
  nav->ClickButton(qntCancel);
  // The navigator still hears its source after the failure.
  EXPECT_TRUE(nav->Button(qntEdit)->Enabled());
  EXPECT_FALSE(nav->Button(qntPost)->Enabled());

  // A held Next whose move fails stops repeating.
  failing.failNext = true;
  TQXNavigatorButton* next = nav->Button(qntNext);
  const QPoint centre(next->Width() / 2, next->Height() / 2);
  QTest::mousePress(WidgetOf(next), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_THROW(clock.Advance(200), std::runtime_error);
  EXPECT_FALSE(next->RepeatTimer()->Enabled());
  EXPECT_EQ(failing.ControlsLevel(), 0);
  failing.failNext = false;
  clock.Advance(1000);
  EXPECT_EQ(Id(), 10);
  nav->SetDataSource(nullptr);
}

TEST_F(NavigatorTest, KeysActOnlyWithTabStopAndASource) {
  TQXDWNavigator* nav = Navigator(NavigateSet({qntFirst, qntPrior, qntNext, qntLast, qntRefresh}));
  source.Open();
  nav->SetFocus();  // without TabStop the focus stays where it was
  QApplication::processEvents();
  QTest::keyClick(WidgetOf(nav), Qt::Key_Down);
  EXPECT_EQ(Id(), 10);

  nav->SetTabStop(true);
  nav->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(nav->Focused());
  EXPECT_EQ(nav->FocusedButton(), qntFirst);  // the last focused one, initially the first
  QTest::keyClick(WidgetOf(nav), Qt::Key_Down);
  EXPECT_EQ(Id(), 20);
  EXPECT_EQ(nav->FocusedButton(), qntNext);
  QTest::keyClick(WidgetOf(nav), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(Id(), 60);
  QTest::keyClick(WidgetOf(nav), Qt::Key_Up);
  EXPECT_EQ(Id(), 50);
  QTest::keyClick(WidgetOf(nav), Qt::Key_Home);
  EXPECT_EQ(nav->FocusedButton(), qntFirst);
  QTest::keyClick(WidgetOf(nav), Qt::Key_Left);  // on the first: stays
  EXPECT_EQ(nav->FocusedButton(), qntFirst);
  QTest::keyClick(WidgetOf(nav), Qt::Key_Right);
  QTest::keyClick(WidgetOf(nav), Qt::Key_Right);
  EXPECT_EQ(nav->FocusedButton(), qntNext);
  QTest::keyClick(WidgetOf(nav), Qt::Key_Space);
  EXPECT_EQ(Id(), 60);
  QTest::keyClick(WidgetOf(nav), Qt::Key_End);
  EXPECT_EQ(nav->FocusedButton(), qntRefresh);
  QTest::keyClick(WidgetOf(nav), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(Id(), 10);
  // A hidden button is not pressed by its key.
  QTest::keyClick(WidgetOf(nav), Qt::Key_F2);
  EXPECT_EQ(source.State(), qdsBrowse);

  // Without a source, keys do nothing (and nothing breaks).
  nav->SetDataSource(nullptr);
  QTest::keyClick(WidgetOf(nav), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(Id(), 10);
}

TEST_F(NavigatorTest, EditingButtonsFollowTheCodesUnlessReadOnly) {
  TQXDWNavigator* nav = Navigator();
  source.Open();
  const Enabled browsing{qntNext, qntLast, qntRefresh, qntInsert, qntEdit, qntDelete, qntRecall};
  EXPECT_EQ(EnabledButtons(nav), browsing);
  ClickOn(nav->Button(qntEdit));  // code 10
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntNext, qntLast, qntRefresh, qntPost, qntCancel}));
  source.NotifyFieldChanged();  // code 13 while editing: as they are
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntNext, qntLast, qntRefresh, qntPost, qntCancel}));
  ClickOn(nav->Button(qntCancel));  // code 11
  EXPECT_EQ(EnabledButtons(nav), browsing);
  ClickOn(nav->Button(qntInsert));  // code 8
  EXPECT_EQ(source.State(), 2);
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntFirst, qntPrior, qntRefresh, qntPost, qntCancel}));
  table.SetFieldInteger("ID", -1, 70);
  ClickOn(nav->Button(qntPost));
  EXPECT_EQ(table.GetRecordCount(), 7);

  // Read-only: the codes leave the editing buttons off.
  nav->SetReadOnly(true);
  EXPECT_EQ(EnabledButtons(nav), (Enabled{qntFirst, qntPrior, qntRefresh}));
  source.Edit(false);
  source.NotifyLinks(components::qncEditStarted);
  source.Cancel();
  source.Append(false);
  source.NotifyLinks(components::qncKeyPosted);
  source.Cancel();
  for (int i = qntInsert; i <= qntRecall; ++i) EXPECT_FALSE(nav->Button(static_cast<TQXNavigateType>(i))->Enabled());
  nav->SetReadOnly(false);
  EXPECT_TRUE(nav->Button(qntEdit)->Enabled());
}

TEST_F(NavigatorTest, AHiddenNavigatorCatchesUpWhenShown) {
  TQXDWNavigator* nav = Navigator(NavigateSet({qntFirst, qntLast, qntRefresh}));
  source.Open();
  nav->Hide();
  source.Last();
  EXPECT_TRUE(nav->Button(qntLast)->Enabled());  // not told while hidden
  nav->Show();
  EXPECT_FALSE(nav->Button(qntLast)->Enabled());
  EXPECT_TRUE(nav->Button(qntFirst)->Enabled());
}

TEST_F(NavigatorTest, HintsAreStoredOnlyWhenTheyDifferFromTheDefaults) {
  TQXDWNavigator* nav = Navigator();
  EXPECT_TRUE(nav->Hints().empty());
  nav->Loaded();  // read from a form without Hints: the defaults
  EXPECT_EQ(nav->Hints(), NavigatorHints());
  EXPECT_FALSE(nav->HintsStored());
  std::vector<std::string> hints = NavigatorHints();
  nav->SetHints(hints);
  EXPECT_FALSE(nav->HintsStored());
  hints[qntNext] = "next record";  // the comparison is case-sensitive
  nav->SetHints(hints);
  EXPECT_TRUE(nav->HintsStored());
  EXPECT_EQ(nav->Button(qntNext)->Hint(), "next record");
  hints.resize(2);  // a short list: the rest keep the defaults
  nav->SetHints(hints);
  EXPECT_EQ(nav->Button(qntLast)->Hint(), "Last record");
}

TEST_F(NavigatorTest, ActionsFollowTheSourceAndMoveIt) {
  TQXDataSourceFirst first(nullptr);
  TQXDataSourceLast last(nullptr);
  EXPECT_EQ(first.Caption(), "&First");
  EXPECT_EQ(last.Hint(), "Last record");
  EXPECT_EQ(last.NavigateType(), qntLast);
  EXPECT_FALSE(first.HandlesTarget(nullptr));
  first.SetDataSource(&source);
  last.SetDataSource(&source);
  EXPECT_TRUE(first.HandlesTarget(nullptr));
  source.Open();
  EXPECT_FALSE(first.Enabled());
  EXPECT_TRUE(last.Enabled());
  last.ExecuteTarget(nullptr);
  EXPECT_EQ(Id(), 60);
  EXPECT_TRUE(first.Enabled());
  EXPECT_FALSE(last.Enabled());
  struct Refuser {
    std::vector<int> asked;
    void Ask(TObject*, TQXNavigateType type, bool& can) {
      asked.push_back(type);
      can = false;
    }
  } refuser;
  first.CanActionProc = TQXDataSourceActionCanActionProc(&refuser, &Refuser::Ask);
  first.ExecuteTarget(nullptr);
  EXPECT_EQ(Id(), 60);
  EXPECT_EQ(refuser.asked, std::vector<int>{qntFirst});
  first.CanActionProc = nullptr;
  first.ExecuteTarget(nullptr);
  EXPECT_EQ(Id(), 10);
  source.Close();
  EXPECT_FALSE(first.Enabled());
  EXPECT_FALSE(last.Enabled());
  {
    // The source going away leaves the actions without one.
    auto* other = new TableDataSource(provider);
    first.SetDataSource(other);
    delete other;
    EXPECT_EQ(first.DataSource(), nullptr);
  }
}

TEST_F(NavigatorTest, SharedGlyphsAndSettings) {
  for (TImageList* list : {&NavigatorEnabledGlyphs(), &NavigatorDisabledGlyphs(), &NavigatorHotGlyphs()}) {
    EXPECT_EQ(list->Width(), 13);
    EXPECT_EQ(list->Height(), 13);
    EXPECT_EQ(list->Count(), 11);
  }
  EXPECT_EQ(GridIndicatorGlyphs().Width(), 6);
  EXPECT_EQ(GridIndicatorGlyphs().Height(), 11);
  EXPECT_EQ(GridIndicatorGlyphs().Count(), 5);
  EXPECT_EQ(NavigatorCaptions()[qntPost], "P&ost");
  EXPECT_EQ(NavigatorHints()[qntRefresh], "Refresh data");
  EXPECT_EQ(LookupSearchInterval, 1500);
  TBitmap bitmap;
  EXPECT_FALSE(LoadGlyph("13XFIRST", bitmap));
  EXPECT_FALSE(LoadGlyph("13ENOPE", bitmap));
  ASSERT_TRUE(LoadGlyph("13EFIRST", bitmap));
  EXPECT_EQ(bitmap.Canvas()->Pixel(0, 0), clFuchsia);
  // The fuchsia ground is the mask: drawn on white it leaves white.
  TBitmap target(13, 13);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect(TRect{0, 0, 13, 13});
  NavigatorEnabledGlyphs().Draw(*target.Canvas(), 0, 0, qntFirst);
  EXPECT_EQ(target.Canvas()->Pixel(0, 0), clWhite);
  EXPECT_EQ(target.Canvas()->Pixel(3, 6), clBlack);

  const std::string saved = FormatSettings().ShortDateFormat;
  FormatSettings().ShortDateFormat = "dd.MM.yyyy";
  EXPECT_FALSE(ShortYearDateFormat());
  FormatSettings().ShortDateFormat = "dd.MM.yy";
  EXPECT_TRUE(ShortYearDateFormat());
  FormatSettings().ShortDateFormat = saved;
}

// The form a person looks at: a navigator of every button over the table,
// on the second record, rendered (under Xvfb by its CTest entry).
TEST_F(NavigatorTest, RendersAFormWithANavigator) {
  // The classic look of the reference pictures, for this test only.
  const TQXScopedValue<bool> classic(UseThemedDrawing, false);
  TQXDWNavigator* nav = Navigator();
  nav->SetTabStop(true);
  source.Open();
  source.Next();
  nav->SetFocus();
  QApplication::processEvents();
  QImage image = Grab(form_.get());
  const char* out = std::getenv("QX_NAVIGATOR_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "navigator_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
  // Every visible button shows its glyph: ink at the centre of the
  // enabled Next, grey on the disabled Post.
  auto inkAt = [&](TQXNavigateType type, TColor ink) {
    TQXNavigatorButton* b = nav->Button(type);
    QPoint p = WidgetOf(b)->mapTo(WidgetOf(form_.get()), QPoint(b->Width() / 2, b->Height() / 2));
    for (int dx = -3; dx <= 3; ++dx)
      if (testing::PixelOf(image, p.x() + dx, p.y()) == ink) return true;
    return false;
  };
  EXPECT_TRUE(inkAt(qntNext, clBlack));
  EXPECT_TRUE(inkAt(qntPost, clGray));
}

}  // namespace
}  // namespace qx::controls
