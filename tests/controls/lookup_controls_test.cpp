// The lookup list box and the lookup combo box over real file tables (the
// items name their maker through a lookup field), driven by real keys, the
// mouse and the wheel on real widgets: the window of records around the
// field's value, moves, incremental search on the fake clock, writes and
// revert of the link fields, the drop-down giving back the lookup table's
// index, position and notifications on every path, placement against a
// given screen height, and a picture of a form with the open drop-down.
#include "controls/lookup_combo.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cctype>
#include <cstdlib>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/table.h"
#include "controls/editor_control_rules.h"
#include "controls/navigator.h"
#include "controls/post_button.h"
#include "foundation/property_stream.h"
#include "platform/class_info.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/stdctrls.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"
#include "foundation/scope_guards.h"

namespace qx::controls {
namespace {

using namespace platform;
using namespace components;

// The maker names: two letters that spread over the alphabet, then the id.
std::string MakerName(int id) {
  std::string name;
  name += static_cast<char>('A' + (id * 7) % 26);
  name += static_cast<char>('A' + (id * 11) % 26);
  return name + "-" + std::to_string(id);
}

// The first maker id (in id order) whose name starts with prefix; 0: none.
int FirstWithPrefix(int makers, const std::string& prefix, int from = 1) {
  for (int id = from; id <= makers; ++id)
    if (MakerName(id).rfind(prefix, 0) == 0) return id;
  return 0;
}

// Counts the objects a list asks for and writes down which ones go.
struct ListRowObjects {
  void Update(TObject*, TObject*& object, TQXControlUpdateObjectMode mode) {
    if (mode == qumCreateObject) object = &made.emplace_back();
    if (mode == qumDestroyObject) {
      for (std::size_t i = 0; i < made.size(); ++i)
        if (&made[i] == object) released.push_back(static_cast<int>(i));
      object = nullptr;
    }
  }
  std::deque<TObject> made;
  std::vector<int> released;
};

struct LookupEvents {
  void Change(TObject*) { ++changes; }
  void Throw(TObject*) { throw std::runtime_error("drop-down refused"); }
  void ToNames(TObject*) { table->SetIndexName("BY_NAME"); }
  void RefusePost(TObject*, bool&) { throw std::runtime_error("post refused"); }
  int changes = 0;
  TQXCustomTable* table = nullptr;
};

class LookupTest : public testing::WidgetTest {
 protected:
  // The controls go before the tables and the row objects they use.
  void TearDown() override {
    form_.reset();
    WidgetTest::TearDown();
  }
  // MAKERS (MAKER_ID 1..makers, NAME) and ITEMS (ID, MAKER_ID) naming makers
  // 5, 2 and 1; both open, the items on their first record.
  void Build(int makers) {
    makers_ = makers;
    std::vector<std::vector<TVariant>> rows;
    for (int id = 1; id <= makers; ++id) rows.push_back({test::I(id), test::S(MakerName(id))});
    test::MakeTable(scratch.Path(), "MAKERS", {{"MAKER_ID", qftLongInt}, {"NAME", qftLongString, 20}},
                    {{"BY_ID", "MAKER_ID"}, {"BY_NAME", "NAME"}}, rows);
    test::MakeTable(scratch.Path(), "ITEMS", {{"ID", qftLongInt}, {"MAKER_ID", qftLongInt}}, {{"BY_ID", "ID"}},
                    {{test::I(1), test::I(std::min(5, makers))}, {test::I(2), test::I(2)}, {test::I(3), test::I(1)}});
    makers_t = Table("MAKERS");
    items = Table("ITEMS");
    auto* makerId = Data<TQXLongIntField>(makers_t, "MAKER_ID");
    (void)makerId;
    name = Data<TQXStringField>(makers_t, "NAME");
    source = Data<TQXLongIntField>(items, "MAKER_ID");
    lookup = new TQXStringField(&module_);
    lookup->SetFieldKind(qfkLookup);
    lookup->SetFieldName("MAKER_NAME");
    lookup->SetLookupTable(makers_t);
    lookup->SetLookupIndexName("BY_ID");
    lookup->SetLookupFields("MAKER_ID");
    lookup->SetKeyFields("MAKER_ID");
    lookup->SetSourceField(source);
    lookup->SetResultField(name);
    lookup->SetDataSource(items);
    items->SetAutoLookupFields(true);
    makers_t->Open();
    items->Open();
    items->First();
  }
  TQXComTable* Table(const std::string& tableName) {
    auto* t = new TQXComTable(&module_);
    t->SetLocation(scratch.Path());
    t->SetTableName(tableName);
    t->SetIndexName("BY_ID");
    t->SetReadOnly(false);
    return t;
  }
  template <class F>
  F* Data(TQXComTable* table, const std::string& fieldName) {
    auto* f = new F(&module_);
    f->SetFieldKind(qfkData);
    f->SetFieldName(fieldName);
    f->SetDataSource(table);
    return f;
  }
  std::int64_t Maker() { return source->AsInteger(); }

  TQXLookupListBox* ListBox(int rows = 7) {
    TForm* form = ShownForm(200, 200);
    auto* box = new TQXLookupListBox(form);
    box->OnUpdateObject = TQXControlUpdateObjectEvent(&objects, &ListRowObjects::Update);
    box->SetParent(form);
    box->SetBounds(8, 8, 150, box->Height());
    box->SetRowCount(rows);
    box->SetField(lookup);
    box->DataSourceNotify(true);
    QApplication::processEvents();
    return box;
  }
  TQXDWLookupComboBox* Combo(bool autoSave = true) {
    TForm* form = ShownForm(260, 200);
    auto* combo = new TQXDWLookupComboBox(form);
    combo->SetParent(form);
    combo->SetBounds(10, 10, 160, combo->Height());
    combo->SetField(lookup);
    combo->SetAutoSave(autoSave);
    combo->List()->SetScreenHeight(768);
    combo->DataSourceNotify(true);
    combo->SetFocus();
    QApplication::processEvents();
    return combo;
  }
  static void Key(const TControl* c, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(WidgetOf(c), key, mods);
  }
  std::vector<std::string> Texts(const TQXLookupListBox* box) {
    std::vector<std::string> t;
    for (int i = 0; i < box->RowCount(); ++i) t.push_back(box->Row(i).Text);
    return t;
  }

  test::ScratchDir scratch;
  TDataModule module_;
  int makers_ = 0;
  TQXComTable* makers_t = nullptr;
  TQXComTable* items = nullptr;
  TQXStringField* name = nullptr;
  TQXLongIntField* source = nullptr;
  TQXStringField* lookup = nullptr;
  ListRowObjects objects;
  LookupEvents events;
};

// ---------------------------------------------------------------------------
// The lookup control

TEST_F(LookupTest, ADataFieldIsRefusedBeforeAnythingChanges) {
  Build(3);
  TQXLookupListBox* box = ListBox();
  auto* plain = Data<TQXLongIntField>(items, "ID");
  EXPECT_THROW(box->SetField(plain), std::exception);
  EXPECT_EQ(box->Field(), lookup);
  try {
    box->SetField(plain);
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(kInvalidLookupField), std::string::npos) << e.what();
  }
  EXPECT_TRUE(box->IsLookupReady());
  EXPECT_TRUE(box->CanEdit());
  // The link of the lookup: the items' MAKER_ID.
  ASSERT_EQ(box->LinkFields().size(), 1u);
}

// ---------------------------------------------------------------------------
// The lookup list box

TEST_F(LookupTest, AShortLookupTableLeavesEmptyRowsThatAClickDoesNotChoose) {
  Build(3);
  items->Last();  // maker 1
  TQXLookupListBox* box = ListBox(7);
  EXPECT_EQ(Texts(box), (std::vector<std::string>{MakerName(1), MakerName(2), MakerName(3), "", "", "", ""}));
  EXPECT_EQ(box->CurrentRow(), 0);
  for (int row : {3, 6}) EXPECT_TRUE(box->RowValues()[static_cast<std::size_t>(row)].empty());
  // A click on an empty row leaves the focus and the lookup table alone.
  const std::int64_t at = makers_t->RecordNo();
  const int focused = box->FocusedRow();
  QTest::mouseClick(WidgetOf(box), Qt::LeftButton, Qt::NoModifier, QPoint(20, 1 + 5 * box->RowHeight() + 3));
  EXPECT_EQ(box->FocusedRow(), focused);
  EXPECT_EQ(makers_t->RecordNo(), at);
  // A click on the third row moves the lookup table there.
  QTest::mouseClick(WidgetOf(box), Qt::LeftButton, Qt::NoModifier, QPoint(20, 1 + 2 * box->RowHeight() + 3));
  EXPECT_EQ(box->FocusedRow(), 2);
  EXPECT_EQ(name->AsString(), MakerName(3));
}

// A window that would run past the last record ends on it and shows the
// records before instead of empty rows: the drop-down opened on a record
// near the end offers the other choices, and a click on one writes it.
TEST_F(LookupTest, AWindowNearTheEndShowsTheRecordsBeforeAndAClickThereChoosesIt) {
  Build(9);
  // The list box on maker 5 (item 1): makers 3 to 9, maker 5 the third row.
  TQXLookupListBox* box = ListBox(7);
  std::vector<std::string> window;
  for (int id = 3; id <= 9; ++id) window.push_back(MakerName(id));
  EXPECT_EQ(Texts(box), window);
  EXPECT_EQ(box->CurrentRow(), 2);
  EXPECT_EQ(box->FocusedRow(), 2);
  EXPECT_EQ(name->AsString(), MakerName(5));
  // The combo box's drop-down opens on the same window; a real click on
  // maker 3's row chooses it and writes it at once.
  TQXDWLookupComboBox* combo = Combo();
  QTest::mouseClick(WidgetOf(combo), Qt::LeftButton, Qt::NoModifier,
                    QPoint(combo->Width() - combo->ButtonWidth() / 2 - 2, combo->Height() / 2));
  ASSERT_TRUE(combo->IsDroppedDown());
  TQXLookupDataList* list = combo->List();
  EXPECT_EQ(Texts(list), window);
  EXPECT_EQ(list->FocusedRow(), 2);
  QTest::mouseClick(WidgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(20, 1 + 0 * list->RowHeight() + 3));
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(Maker(), 3);
  EXPECT_EQ(items->State(), 3);
  EXPECT_EQ(combo->Text(), MakerName(3));
  EXPECT_TRUE(makers_t->ControlsEnabled());
}

// An edit starting or being cancelled on the field's table leaves the list
// box without a focused row; a click with Shift, Ctrl or Alt (which keeps the
// focused row) then changes nothing and reads no row before the first.
TEST_F(LookupTest, AModifierClickAfterAnEditOrCancelNoticeChangesNothing) {
  Build(30);
  TQXLookupListBox* box = ListBox(5);  // item 1 names maker 5
  const QPoint third(20, 1 + 2 * box->RowHeight() + 3);
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  for (const Step& step : {Step{"edit started", [&] { items->Edit(false); }}, Step{"cancelled", [&] { items->Cancel(); }}}) {
    step.act();
    QApplication::processEvents();
    ASSERT_EQ(box->FocusedRow(), -1) << step.what;
    const std::int64_t at = makers_t->RecordNo();
    for (Qt::KeyboardModifier mods : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
      QTest::mouseClick(WidgetOf(box), Qt::LeftButton, mods, third);
      EXPECT_EQ(box->FocusedRow(), -1) << step.what << " " << mods;
      EXPECT_EQ(makers_t->RecordNo(), at) << step.what << " " << mods;
      EXPECT_EQ(Maker(), 5) << step.what << " " << mods;
    }
  }
  // A plain click still focuses the row clicked.
  QTest::mouseClick(WidgetOf(box), Qt::LeftButton, Qt::NoModifier, third);
  EXPECT_EQ(box->FocusedRow(), 2);
}

TEST_F(LookupTest, TheWindowStandsAroundTheFieldsRecordAndKeysAndTheWheelMoveIt) {
  Build(30);
  TQXLookupListBox* box = ListBox(5);  // item 1 names maker 5
  EXPECT_EQ(box->Row(0).Text, MakerName(5));
  EXPECT_EQ(box->Row(4).Text, MakerName(9));
  EXPECT_EQ(box->CurrentRow(), 0);
  EXPECT_EQ(box->CurrentRecNo(), makers_t->RecordNo());
  box->SetFocus();
  QApplication::processEvents();
  // Down moves the focus row by row, then scrolls the window on the last.
  for (int i = 0; i < 4; ++i) Key(box, Qt::Key_Down);
  EXPECT_EQ(box->FocusedRow(), 4);
  EXPECT_EQ(name->AsString(), MakerName(9));
  Key(box, Qt::Key_Down);
  EXPECT_EQ(box->FocusedRow(), 4);
  EXPECT_EQ(box->Row(0).Text, MakerName(6));
  EXPECT_EQ(box->Row(4).Text, MakerName(10));
  EXPECT_EQ(name->AsString(), MakerName(10));
  EXPECT_EQ(box->CurrentRow(), -1);  // maker 5 scrolled out
  // The wheel: one notch towards the user is one line down.
  QWheelEvent down(QPointF(10, 10), WidgetOf(box)->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(WidgetOf(box), &down);
  EXPECT_EQ(name->AsString(), MakerName(11));
  EXPECT_EQ(box->Row(4).Text, MakerName(11));
  // Ctrl+End: the last window, focus on the last record; Down does nothing.
  Key(box, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(box->Row(4).Text, MakerName(30));
  EXPECT_EQ(box->FocusedRow(), 4);
  EXPECT_EQ(box->ScrollPos(), 4);
  Key(box, Qt::Key_Down);
  EXPECT_EQ(name->AsString(), MakerName(30));
  // Ctrl+Home: the first window.
  Key(box, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(box->Row(0).Text, MakerName(1));
  EXPECT_EQ(box->ScrollPos(), 0);
  // PgDn moves a page.
  Key(box, Qt::Key_PageDown);
  EXPECT_EQ(name->AsString(), MakerName(6));
  // Ctrl+R: back to the field's record in the top row.
  Key(box, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(box->Row(0).Text, MakerName(5));
  EXPECT_EQ(box->CurrentRow(), 0);
  // Nothing of this wrote the field.
  EXPECT_EQ(Maker(), 5);
}

// The drawn scroll bar: the arrows move a line, the track a page, the thumb
// stands at the window's place and, let go at one of the five places,
// jumps there. Clicks on the bar choose no row.
TEST_F(LookupTest, TheScrollBarMovesTheWindowAndItsThumbShowsWhereItStands) {
  Build(30);
  TQXLookupListBox* box = ListBox(5);  // item 1 names maker 5
  QWidget* w = WidgetOf(box);
  const TRect bar = box->ScrollBarRect();
  ASSERT_GT(bar.Width(), 0);
  EXPECT_EQ(bar.Right, box->ClientRect().Right);
  EXPECT_EQ(bar.Height(), box->ClientRect().Height());
  // Widget coordinates of a place in the client area.
  const QPoint origin = w->mapFromGlobal(WidgetOf(box)->mapToGlobal(QPoint(0, 0)));
  auto at = [&](int x, int y) { return origin + QPoint(x, y); };
  const int x = (bar.Left + bar.Right) / 2;
  // Sent straight to the widget, so that quick presses at one place are not
  // taken for double clicks.
  auto mouse = [&](QEvent::Type type, int y) {
    const QPointF p(at(x, y));
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    QApplication::processEvents();
  };
  auto click = [&](int y) {
    mouse(QEvent::MouseButtonPress, y);
    mouse(QEvent::MouseButtonRelease, y);
  };
  auto drag = [&](int from, int to) {
    mouse(QEvent::MouseButtonPress, from);
    mouse(QEvent::MouseMove, to);
  };
  const TRect middle = box->ScrollThumbRect();
  ASSERT_GT(middle.Height(), 0);
  EXPECT_EQ(box->ScrollPos(), 2);
  // Down arrow: a line down, as the key would; a click on the bar chooses no
  // row and writes nothing.
  click(bar.Bottom - 2);
  EXPECT_EQ(name->AsString(), MakerName(6));
  EXPECT_EQ(box->Row(0).Text, MakerName(5));
  // Up arrow: back.
  click(bar.Top + 2);
  EXPECT_EQ(name->AsString(), MakerName(5));
  // The track below the thumb: a page down; above it: a page up.
  click(middle.Bottom + 2);
  EXPECT_EQ(name->AsString(), MakerName(10));
  click(middle.Top - 2);
  EXPECT_EQ(name->AsString(), MakerName(5));
  // Dragging the thumb to the bottom and letting go: the last window.
  const TRect track{bar.Left, bar.Top + bar.Width(), bar.Right, bar.Bottom - bar.Width()};
  drag((middle.Top + middle.Bottom) / 2, track.Bottom);
  EXPECT_EQ(box->ScrollThumbRect().Bottom, track.Bottom);  // shown where it is held
  EXPECT_EQ(name->AsString(), MakerName(5));              // nothing moves before it is let go
  mouse(QEvent::MouseButtonRelease, track.Bottom);
  EXPECT_EQ(name->AsString(), MakerName(30));
  EXPECT_EQ(box->ScrollPos(), 4);
  EXPECT_EQ(box->ScrollThumbRect().Bottom, track.Bottom);
  // Let go at the top: the first window; let go in the middle: nothing.
  const TRect low = box->ScrollThumbRect();
  drag(low.Top + 1, track.Top);
  EXPECT_EQ(box->ScrollThumbRect().Top, track.Top);
  mouse(QEvent::MouseButtonRelease, track.Top);
  EXPECT_EQ(name->AsString(), MakerName(1));
  EXPECT_EQ(box->ScrollPos(), 0);
  EXPECT_EQ(box->ScrollThumbRect().Top, track.Top);
  // Held one pixel below its top, the thumb halfway down its way.
  const int half = track.Top + (track.Height() - low.Height()) / 2 + 1;
  drag(box->ScrollThumbRect().Top + 1, half);
  EXPECT_EQ(box->ScrollThumbRect().Top, track.Top + (track.Height() - low.Height()) * 2 / 4);
  mouse(QEvent::MouseButtonRelease, half);
  EXPECT_EQ(name->AsString(), MakerName(1));
  EXPECT_EQ(box->ScrollPos(), 0);
  // Nothing of this wrote the field.
  EXPECT_EQ(Maker(), 5);
}

// A new BorderStyle gives the box a new frame: the rows that fit in its
// height are counted again and the height follows the rows.
TEST_F(LookupTest, ANewBorderStyleLaysTheRowsOutAgain) {
  Build(30);
  TQXLookupListBox* box = ListBox(5);
  box->SetBorderWidth(3);
  const int rows = box->RowCount();
  const int height = box->Height();
  const int barWidth = box->ScrollBarRect().Width();
  box->SetLookupBorderStyle(bsNone);
  EXPECT_EQ(box->BorderStyle(), bsNone);
  EXPECT_EQ(box->RowCount(), rows);
  EXPECT_EQ(box->Height(), height - 2 * 3);
  EXPECT_EQ(box->Height(), box->RowCount() * box->RowHeight() + 2 * box->Border());
  EXPECT_EQ(box->ScrollBarRect().Height(), box->ClientRect().Height());
  EXPECT_EQ(box->ScrollBarRect().Width(), barWidth);
  // The wider frame takes its room from the rows of the same height.
  const int heightWithout = box->Height();
  box->SetLookupBorderStyle(bsSingle);
  EXPECT_EQ(box->RowCount(), (heightWithout - 2 * box->Border()) / box->RowHeight());
  EXPECT_LT(box->RowCount(), rows);
  EXPECT_EQ(box->Height(), box->RowCount() * box->RowHeight() + 2 * box->Border());
  EXPECT_EQ(Texts(box).size(), static_cast<std::size_t>(box->RowCount()));
}

TEST_F(LookupTest, EnterWritesTheFocusedRecordAndPostsWhenTheListBoxStartedTheEdit) {
  Build(30);
  TQXLookupListBox* box = ListBox(5);
  box->SetFocus();
  QApplication::processEvents();
  Key(box, Qt::Key_Down);
  Key(box, Qt::Key_Down);
  Key(box, Qt::Key_Return);
  EXPECT_EQ(Maker(), 7);
  EXPECT_EQ(items->State(), 3);  // posted: browsing again
  EXPECT_EQ(box->CurrentRow(), 2);
  // The written value is stored: another item and back reads it again.
  items->Next();
  items->First();
  EXPECT_EQ(Maker(), 7);
  EXPECT_EQ(lookup->AsString(), MakerName(7));
  // ReadOnly writes nothing.
  box->SetReadOnly(true);
  Key(box, Qt::Key_Down);
  Key(box, Qt::Key_Return);
  EXPECT_EQ(Maker(), 7);
}

TEST_F(LookupTest, ShrinkingTheRowsReleasesTheObjectsOfTheDroppedRowsOnly) {
  Build(10);
  TQXLookupListBox* box = ListBox(7);
  ASSERT_GE(objects.made.size(), 7u);
  objects.released.clear();
  std::vector<TObject*> kept;
  for (int i = 0; i < 7; ++i) kept.push_back(box->Row(i).ItemObject);
  box->SetRowCount(5);
  std::vector<int> released;
  for (int index : objects.released)
    for (int i = 0; i < 7; ++i)
      if (kept[static_cast<std::size_t>(i)] == &objects.made[static_cast<std::size_t>(index)]) released.push_back(i);
  EXPECT_EQ(released, (std::vector<int>{5, 6}));
  EXPECT_EQ(box->RowCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(box->Row(i).ItemObject, kept[static_cast<std::size_t>(i)]);
  EXPECT_EQ(box->Height(), 5 * box->RowHeight() + 2 * box->Border());
}

TEST_F(LookupTest, ListBoxSearchFindsTheFirstMatchAndStartsOverAfterThePause) {
  Build(200);
  TQXLookupListBox* box = ListBox(5);
  box->SetFocus();
  QApplication::processEvents();
  const std::string target = MakerName(120).substr(0, 2);
  const int first = FirstWithPrefix(200, target);
  ASSERT_GT(first, 0);
  // Lower-case: the search is case-insensitive.
  std::string typed = target;
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  testing::TypeText(WidgetOf(box), QString::fromStdString(typed));
  EXPECT_EQ(box->SearchText(), typed);
  EXPECT_EQ(name->AsString(), MakerName(first));
  EXPECT_EQ(box->GetFocusedText(), MakerName(first));
  // Within the interval the text grows from the current record.
  clock.Advance(LookupSearchInterval - 1);
  EXPECT_TRUE(box->SearchStarted());
  clock.Advance(1);
  EXPECT_FALSE(box->SearchStarted());
  EXPECT_EQ(box->SearchText(), "");
  // After the pause a letter searches from the first record again.
  const std::string letter = MakerName(3).substr(0, 1);
  testing::TypeText(WidgetOf(box), QString::fromStdString(letter));
  EXPECT_EQ(name->AsString(), MakerName(FirstWithPrefix(200, letter)));
  // No match: the table stays.
  const std::int64_t at = makers_t->RecordNo();
  testing::TypeText(WidgetOf(box), "9");
  EXPECT_EQ(makers_t->RecordNo(), at);
  EXPECT_EQ(Maker(), 5);  // searching writes nothing
}

TEST_F(LookupTest, OwnerDrawingAsksForTheCurrentRowAndTheFocusedOne) {
  Build(10);
  struct Drawn {
    void Draw(TObject*, const TRect&, TOwnerDrawState state, TObject*) { states.push_back(state); }
    std::vector<TOwnerDrawState> states;
  } drawn;
  TQXLookupListBox* box = ListBox(5);
  box->SetOwnerDraw(true);
  box->OnDrawItem = TQXDrawItemEvent(&drawn, &Drawn::Draw);
  box->SetFocus();
  QApplication::processEvents();
  box->Repaint();
  QApplication::processEvents();
  // The current row (hot) twice (fill and text), the focused one with the
  // focus state, the other rows once each.
  int hot = 0, focused = 0;
  for (TOwnerDrawState s : drawn.states) {
    hot += (s & odHotLight) ? 1 : 0;
    focused += (s & odFocused) ? 1 : 0;
  }
  EXPECT_GE(hot, 2);
  EXPECT_GE(focused, 1);
}

// ---------------------------------------------------------------------------
// The lookup combo box

TEST_F(LookupTest, ComboSearchOverTenThousandRowsFindsTheFirstMatchAndRestartsAfterTheInterval) {
  Build(10000);
  TQXDWLookupComboBox* combo = Combo();
  EXPECT_EQ(combo->Text(), MakerName(5));
  const std::string target = MakerName(7777).substr(0, 2);
  const int first = FirstWithPrefix(10000, target);
  testing::TypeText(WidgetOf(combo), QString::fromStdString(target.substr(0, 1)));
  EXPECT_EQ(Maker(), FirstWithPrefix(10000, target.substr(0, 1)));
  testing::TypeText(WidgetOf(combo), QString::fromStdString(target.substr(1, 1)));
  // Written at once, as the first record with the two letters.
  EXPECT_EQ(Maker(), first);
  EXPECT_EQ(combo->Text(), MakerName(first));
  EXPECT_EQ(items->State(), 3);
  // The interval ends the search; the next letter starts from the first.
  clock.Advance(LookupSearchInterval);
  EXPECT_FALSE(combo->SearchStarted());
  const std::string again = target.substr(1, 1);
  testing::TypeText(WidgetOf(combo), QString::fromStdString(again));
  EXPECT_EQ(Maker(), FirstWithPrefix(10000, again));
  // A text that nothing matches leaves the link field as it was.
  const std::int64_t before = Maker();
  testing::TypeText(WidgetOf(combo), "#");
  EXPECT_EQ(Maker(), before);
  // The saved states were all given back: the lookup table is free.
  EXPECT_TRUE(makers_t->ControlsEnabled());
  EXPECT_EQ(makers_t->IndexName(), "BY_ID");
}

TEST_F(LookupTest, EscapeOnTheDropDownRestoresIndexPositionStateAndControlsLevel) {
  Build(10000);
  TQXDWLookupComboBox* combo = Combo();
  events.table = makers_t;
  combo->OnDropDown = TNotifyEvent(&events, &LookupEvents::ToNames);
  const std::int32_t level = makers_t->ControlsLevel();
  const std::int64_t at = makers_t->RecordNo();
  Key(combo, Qt::Key_Return);
  ASSERT_TRUE(combo->IsDroppedDown());
  EXPECT_FALSE(makers_t->ControlsEnabled());
  EXPECT_TRUE(combo->List()->ForceActive());
  EXPECT_EQ(combo->List()->Row(0).Text, MakerName(5));
  EXPECT_EQ(combo->List()->Width(), combo->Width());  // DropDownWidth 0
  // Moves in the list, then Escape.
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Escape);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(makers_t->IndexName(), "BY_ID");
  EXPECT_EQ(makers_t->RecordNo(), at);
  EXPECT_EQ(makers_t->ControlsLevel(), level);
  EXPECT_EQ(items->State(), 3);
  EXPECT_EQ(Maker(), 5);
  EXPECT_EQ(combo->Text(), MakerName(5));
}

TEST_F(LookupTest, AcceptingARowWritesItAndEscapeThenRevertsToTheValueBefore) {
  Build(40);
  TQXDWLookupComboBox* combo = Combo();
  combo->OnChange = TNotifyEvent(&events, &LookupEvents::Change);
  // Escape before any choice from the list does nothing.
  Key(combo, Qt::Key_Escape);
  EXPECT_EQ(Maker(), 5);
  Key(combo, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(combo->IsDroppedDown());
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Return);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(Maker(), 7);
  EXPECT_EQ(combo->Text(), MakerName(7));
  EXPECT_TRUE(combo->Modified());
  EXPECT_EQ(events.changes, 1);
  EXPECT_TRUE(makers_t->ControlsEnabled());
  // Escape: the link values from before the choice.
  Key(combo, Qt::Key_Escape);
  EXPECT_EQ(Maker(), 5);
  EXPECT_EQ(items->State(), 3);
  // Up and Down write the neighbouring record at once; Delete empties.
  Key(combo, Qt::Key_Down);
  EXPECT_EQ(Maker(), 6);
  Key(combo, Qt::Key_Up);
  Key(combo, Qt::Key_Up);
  EXPECT_EQ(Maker(), 4);
  Key(combo, Qt::Key_Delete);
  EXPECT_TRUE(source->IsEmpty());
  EXPECT_EQ(combo->Text(), "");
  // Ctrl+C copies the text.
  Key(combo, Qt::Key_Down);
  Key(combo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard().AsText(), combo->Text());
  EXPECT_TRUE(makers_t->ControlsEnabled());
}

TEST_F(LookupTest, WithoutAutoSaveAcceptingChangesTheTextAndModifiedButWritesNothing) {
  Build(20);
  TQXDWLookupComboBox* combo = Combo(false);
  combo->OnChange = TNotifyEvent(&events, &LookupEvents::Change);
  Key(combo, Qt::Key_Return);
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Return);
  EXPECT_EQ(events.changes, 1);
  EXPECT_TRUE(combo->Modified());
  EXPECT_EQ(Maker(), 5);
}

TEST_F(LookupTest, APostButtonIsEnabledOnCloseAndCollectsTheChoiceLater) {
  Build(20);
  TQXDWLookupComboBox* combo = Combo();
  auto* button = new TQXDWPostButton(form_.get());
  button->SetParent(form_.get());
  button->SetBounds(180, 10, 60, 24);
  button->SetDataSource(items);
  QApplication::processEvents();  // seen first while the items are browsing
  EXPECT_FALSE(button->Enabled());
  combo->SetPostButton(button);
  EXPECT_FALSE(combo->AutoPost());
  EXPECT_FALSE(combo->List()->AutoPost());
  // Down without the list writes nothing while a post button collects.
  Key(combo, Qt::Key_Down);
  EXPECT_EQ(Maker(), 5);
  // A cancelled drop-down still enables the button.
  Key(combo, Qt::Key_Return);
  Key(combo->List(), Qt::Key_Escape);
  EXPECT_TRUE(button->Enabled());
  button->SetEnabled(false);
  Key(combo, Qt::Key_Return);
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Return);
  EXPECT_TRUE(button->Enabled());
  EXPECT_EQ(combo->Text(), MakerName(6));
  EXPECT_EQ(Maker(), 5);
  // The click writes the focused row with one post.
  QTest::mouseClick(WidgetOf(button), Qt::LeftButton, Qt::NoModifier, QPoint(8, 12));
  EXPECT_FALSE(combo->Modified());
  EXPECT_EQ(items->State(), qdsBrowse);
  EXPECT_EQ(Maker(), 6);
  EXPECT_EQ(combo->Text(), MakerName(6));
  EXPECT_FALSE(button->Enabled());
  // Freeing the button drops the reference.
  delete button;
  EXPECT_EQ(combo->PostButton(), nullptr);
  EXPECT_TRUE(combo->AutoPost());
  // A button of the lookup table rather than the items is refused.
  auto* wrong = new TQXDWPostButton(form_.get());
  wrong->SetName("Wrong");
  wrong->SetDataSource(makers_t);
  try {
    combo->SetPostButton(wrong);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Tables does not match with Wrong and"), std::string::npos) << e.what();
  }
  EXPECT_EQ(combo->PostButton(), nullptr);
  EXPECT_TRUE(combo->AutoPost());
}

// With a post button the box stores the record it shows: a choice, then a
// drop-down moved about and cancelled, then the post writes the choice (the
// list's focused row has moved on by then).
TEST_F(LookupTest, APostButtonStoresTheChoiceShownAfterACancelledDropDown) {
  Build(20);
  TQXDWLookupComboBox* combo = Combo();
  auto* button = new TQXDWPostButton(form_.get());
  button->SetParent(form_.get());
  button->SetBounds(180, 10, 60, 24);
  button->SetDataSource(items);
  QApplication::processEvents();
  combo->SetPostButton(button);
  Key(combo, Qt::Key_Return);
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Return);
  ASSERT_EQ(combo->Text(), MakerName(6));
  Key(combo, Qt::Key_Return);
  ASSERT_TRUE(combo->IsDroppedDown());
  for (int i = 0; i < 3; ++i) Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Escape);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(combo->Text(), MakerName(6));
  EXPECT_TRUE(combo->Modified());
  QTest::mouseClick(WidgetOf(button), Qt::LeftButton, Qt::NoModifier, QPoint(8, 12));
  EXPECT_EQ(items->State(), qdsBrowse);
  EXPECT_EQ(Maker(), 6);
  EXPECT_EQ(combo->Text(), MakerName(6));
  // A drop-down cancelled with nothing chosen before stores nothing.
  Key(combo, Qt::Key_Return);
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Escape);
  EXPECT_FALSE(combo->Modified());
  EXPECT_EQ(Maker(), 6);
}

// The combo box's editor rules: its lookup field is the value, and its own
// AutoSave, ReadOnly and OnChange are the ones the rules set.
TEST_F(LookupTest, TheEditorRulesCarryTheLookupField) {
  Build(20);
  TQXDWLookupComboBox* combo = Combo(false);
  StartEditorControlRules();
  const TQXEditorControlRulesRegistry& registry = EditorControlRulesRegistry();
  const int index = registry.IndexOf(combo->ClassInfo());
  ASSERT_EQ(index, 11);
  auto rules = registry.GetItem(index).RulesClass->Create(combo);
  rules->Prepare();
  EXPECT_TRUE(combo->AutoSave());
  combo->SetAutoSave(false);  // so that accepting a row writes nothing itself
  TVariant value;
  rules->GetValue(value);
  EXPECT_EQ(value.RawRef(), static_cast<void*>(static_cast<TComponent*>(lookup)));
  rules->SetReadOnly(true);
  EXPECT_TRUE(combo->ReadOnly());
  rules->SetReadOnly(false);
  rules->SetOnChange(TNotifyEvent(&events, &LookupEvents::Change));
  Key(combo, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(combo->IsDroppedDown());
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Return);
  // The hooked change event fired; without AutoSave nothing was written.
  EXPECT_EQ(events.changes, 1);
  EXPECT_EQ(Maker(), 5);
}

TEST_F(LookupTest, AFailingDropDownOrWriteGivesEverythingBack) {
  Build(20);
  TQXDWLookupComboBox* combo = Combo();
  const std::int32_t level = makers_t->ControlsLevel();
  // The drop-down's own event fails: no list, notifications back.
  combo->OnDropDown = TNotifyEvent(&events, &LookupEvents::Throw);
  Key(combo, Qt::Key_Return);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(makers_t->ControlsLevel(), level);
  EXPECT_FALSE(combo->List()->ForceActive());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].Text.find("drop-down refused"), std::string::npos);
  // The write on close fails: the list is hidden all the same.
  combo->OnDropDown = nullptr;
  items->SetOnBeforePost(TQXExecuteQuery(&events, &LookupEvents::RefusePost));
  Key(combo, Qt::Key_Return);
  ASSERT_TRUE(combo->IsDroppedDown());
  Key(combo->List(), Qt::Key_Down);
  Key(combo->List(), Qt::Key_Return);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(makers_t->ControlsLevel(), level);
  EXPECT_EQ(makers_t->IndexName(), "BY_ID");
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_NE(boxes.Shown()[1].Text.find("post refused"), std::string::npos);
  // The box opens again afterwards.
  items->SetOnBeforePost(nullptr);
  items->Cancel();
  Key(combo, Qt::Key_Return);
  EXPECT_TRUE(combo->IsDroppedDown());
  Key(combo->List(), Qt::Key_Escape);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(makers_t->ControlsLevel(), level);
}

TEST_F(LookupTest, TheListOpensBelowTheBoxOrAboveItNearTheScreensBottom) {
  Build(20);
  TQXDWLookupComboBox* combo = Combo();
  combo->SetDropDownWidth(200);
  const TPoint corner = combo->ClientToScreen({0, 0});
  Key(combo, Qt::Key_Return);
  ASSERT_TRUE(combo->IsDroppedDown());
  EXPECT_EQ(combo->List()->Width(), 200);
  EXPECT_EQ(combo->List()->PopupPlace().X, corner.X);
  EXPECT_EQ(combo->List()->PopupPlace().Y, corner.Y + combo->Height());
  Key(combo->List(), Qt::Key_Escape);
  // A screen that ends just below the box: the list goes above it.
  combo->List()->SetScreenHeight(corner.Y + combo->Height() + 10);
  Key(combo, Qt::Key_Return);
  ASSERT_TRUE(combo->IsDroppedDown());
  EXPECT_EQ(combo->List()->PopupPlace().Y, corner.Y - combo->List()->Height());
  EXPECT_EQ(WidgetOf(combo->List())->geometry().top(), corner.Y - combo->List()->Height());
  Key(combo->List(), Qt::Key_Escape);
}

// The box is one line of text high: in 8-point Tahoma, the program's face,
// a box with a sunken edge is 21 pixels high on the face's home platform
// (13 for the line, 2 and 2 for the edge, 2 and 2 again inside it), which
// is what the windows' designed bounds give it. Its text, drawn 2 pixels
// down, and its button fit inside the client area at any font.
TEST_F(LookupTest, TheBoxIsAsHighAsALineOfItsFontInsideItsEdge) {
  Build(5);
  TQXDWLookupComboBox* combo = Combo();
  combo->Font()->SetName("Tahoma");
  combo->Font()->SetHeight(-11);
  if (MapFontName("Tahoma") == "Tahoma") {
    EXPECT_EQ(combo->Height(), 21);
  }
  EXPECT_EQ(combo->Height() - combo->ClientHeight(), combo->GetBorderHeight());
  for (int height : {-11, -13, -16, -20}) {
    combo->Font()->SetHeight(height);
    TBitmap probe(1, 1);
    probe.Canvas()->Font()->Assign(*combo->Font());
    const int line = probe.Canvas()->TextHeight("\xC9Wy");
    EXPECT_GE(combo->ClientHeight() - 1, 2 + line) << "font height " << height;
    EXPECT_EQ(combo->ClientHeight(), line + combo->GetBorderHeight()) << "font height " << height;
  }
  // A change of height alone is the font's to make.
  const int height = combo->Height();
  combo->SetBounds(combo->Left(), combo->Top(), combo->Width() + 10, height + 7);
  EXPECT_EQ(combo->Height(), height);
}

// The drop-down button shows pressed for 100 ms before the list opens; the
// pause is the clock's, so nothing fires during it.
TEST_F(LookupTest, TheDropDownButtonPausesPressedBeforeTheListOpens) {
  Build(40);
  TQXDWLookupComboBox* combo = Combo();
  struct Watch : TFakeClock {
    TQXDWLookupComboBox* combo = nullptr;
    std::vector<std::pair<int, bool>> pauses;  // length, pressed meanwhile
    void Pause(int milliseconds) override {
      pauses.emplace_back(milliseconds, combo->Pressed() && !combo->IsDroppedDown());
      TFakeClock::Pause(milliseconds);
    }
  } watch;
  watch.combo = combo;
  SetTimerService(&watch);
  int fired = 0;
  const int timer = watch.Start(50, [&] { ++fired; });
  const TRect client = combo->ClientRect();
  const QPoint button = WidgetOf(combo)->mapFromGlobal(WidgetOf(combo)->mapToGlobal(QPoint(0, 0))) +
                        QPoint(client.Right - 3, client.Height() / 2);
  QTest::mouseClick(WidgetOf(combo), Qt::LeftButton, Qt::NoModifier, button);
  QApplication::processEvents();
  SetTimerService(&clock);
  ASSERT_EQ(watch.pauses.size(), 1u);
  EXPECT_EQ(watch.pauses[0], std::make_pair(100, true));
  EXPECT_EQ(watch.Now(), 100);
  EXPECT_EQ(fired, 0);  // messages wait out the pause
  EXPECT_FALSE(combo->Pressed());
  EXPECT_TRUE(combo->IsDroppedDown());
  watch.Advance(0);  // what fell due during the pause fires now, once per interval passed
  EXPECT_EQ(fired, 2);
  watch.Stop(timer);
  // A click while the list is open does not pause again.
  Key(combo->List(), Qt::Key_Escape);
  EXPECT_FALSE(combo->IsDroppedDown());
}

// The lookup controls are created by class name, and a form written with
// them reads back with their own properties and their field; their events
// are published and follow the handler.
TEST_F(LookupTest, FormsWithTheLookupControlsAreWrittenAndReadBack) {
  for (const char* cls : {"TQXLookupControl", "TQXLookupListBox", "TQXDWLookupComboBox"}) {
    SCOPED_TRACE(cls);
    ASSERT_NE(FindClass(cls), nullptr);
  }
  Build(12);
  module_.SetName("MakersModule");
  lookup->SetName("ItemsMakerName");
  TForm source(nullptr);
  source.SetName("LookupForm");
  auto* box = new TQXLookupListBox(&source);
  box->SetName("MakerList");
  box->SetParent(&source);
  box->SetOwnerDraw(true);
  box->SetReadOnly(true);
  // The frame first: a new frame keeps the height and fits the rows to it.
  box->SetBevelWidth(2);
  box->SetLookupBorderStyle(bsNone);
  box->SetRowCount(5);
  box->SetField(lookup);
  auto* combo = new TQXDWLookupComboBox(&source);
  combo->SetName("MakerCombo");
  combo->SetParent(&source);
  combo->SetField(lookup);
  combo->SetAutoSave(true);
  combo->SetDoubleClick(true);
  combo->SetDropDownRows(9);
  combo->SetDropDownWidth(220);
  combo->SetOwnerDrawList(true);
  combo->SetTabStop(false);
  TMemoryStream stream;
  WriteComponent(stream, source);
  stream.SetPosition(0);
  TForm copy(nullptr);
  ReadComponent(stream, copy);

  auto* boxCopy = dynamic_cast<TQXLookupListBox*>(copy.FindComponent("MakerList"));
  ASSERT_NE(boxCopy, nullptr);
  EXPECT_EQ(boxCopy->Field(), lookup);
  EXPECT_EQ(boxCopy->RowCount(), 5);
  EXPECT_TRUE(boxCopy->OwnerDraw());
  EXPECT_TRUE(boxCopy->ReadOnly());
  EXPECT_EQ(boxCopy->BevelWidth(), 2);
  EXPECT_EQ(boxCopy->BorderStyle(), bsNone);
  EXPECT_EQ(boxCopy->Height(), box->Height());
  auto* comboCopy = dynamic_cast<TQXDWLookupComboBox*>(copy.FindComponent("MakerCombo"));
  ASSERT_NE(comboCopy, nullptr);
  EXPECT_EQ(comboCopy->Field(), lookup);
  EXPECT_EQ(comboCopy->List()->Field(), lookup);
  EXPECT_TRUE(comboCopy->AutoSave());
  EXPECT_TRUE(comboCopy->DoubleClick());
  EXPECT_EQ(comboCopy->DropDownRows(), 9);
  EXPECT_EQ(comboCopy->DropDownWidth(), 220);
  EXPECT_TRUE(comboCopy->OwnerDrawList());
  EXPECT_FALSE(comboCopy->TabStop());
  EXPECT_EQ(comboCopy->BorderStyle(), bsSingle);
  EXPECT_FALSE(comboCopy->ReadOnly());

  const TMetaClass& listClass = TQXLookupListBox::StaticClass();
  const TMetaClass& comboClass = TQXDWLookupComboBox::StaticClass();
  const struct {
    const TMetaClass& cls;
    std::vector<const char*> events;
  } published[] = {
      {listClass, {"OnDrawItem", "OnUpdateObject"}},
      {comboClass, {"OnActivate", "OnChange", "OnCloseUp", "OnDropDown", "OnDrawListItem", "OnUpdateListObject"}}};
  for (const auto& c : published)
    for (const char* event : c.events) {
      SCOPED_TRACE(c.cls.Name() + "." + event);
      const TPropInfo* p = c.cls.FindProperty(event);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->Kind, TTypeKind::Method);
    }
  const TPropInfo* update = listClass.FindProperty("OnUpdateObject");
  EXPECT_FALSE(update->MethodAssigned(*box));
  box->OnUpdateObject = TQXControlUpdateObjectEvent(&objects, &ListRowObjects::Update);
  EXPECT_TRUE(update->MethodAssigned(*box));
  // The list's event, reached through the combo box.
  const TPropInfo* listObjects = comboClass.FindProperty("OnUpdateListObject");
  EXPECT_FALSE(listObjects->MethodAssigned(*combo));
  combo->List()->OnUpdateObject = TQXControlUpdateObjectEvent(&objects, &ListRowObjects::Update);
  EXPECT_TRUE(listObjects->MethodAssigned(*combo));
}

TEST_F(LookupTest, RendersAFormWithTheOpenDropDown) {
  // The classic look of the reference pictures, for this test only.
  const TQXScopedValue<bool> classic(UseThemedDrawing, false);
  Build(40);
  TQXDWLookupComboBox* combo = Combo();
  Key(combo, Qt::Key_Return);
  ASSERT_TRUE(combo->IsDroppedDown());
  Key(combo->List(), Qt::Key_Down);
  QApplication::processEvents();
  // The pop-up is a window of its own: it is drawn onto the form's picture
  // where it stands on the screen.
  QImage image = Grab(form_.get());
  QImage list = Grab(combo->List());
  const QPoint at = WidgetOf(form_.get())->mapFromGlobal(WidgetOf(combo->List())->geometry().topLeft());
  {
    QPainter painter(&image);
    painter.drawImage(at, list);
  }
  const char* out = std::getenv("QX_LOOKUP_COMBO_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "lookup_combo_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
  // The current row (the field's record, top) is highlighted; the focused
  // one below it is not.
  const int rowY = 1 + combo->List()->RowHeight() / 2;
  const int rowX = combo->List()->ScrollBarRect().Left - 8;
  EXPECT_EQ(testing::PixelOf(list, rowX, rowY), ColorToRGB(clHighlight));
  EXPECT_NE(testing::PixelOf(list, rowX, rowY + combo->List()->RowHeight()), ColorToRGB(clHighlight));
  Key(combo->List(), Qt::Key_Escape);
}

}  // namespace
}  // namespace qx::controls
