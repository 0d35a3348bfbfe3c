// Control-state records of forms, panels, scroll boxes and frames on real
// windows, their one-line text form, and the modal form routine.
#include <QTest>
#include <QTimer>

#include "../platform/ui/qt_harness.h"
#include "client/control_state.h"
#include "client/modal_form.h"
#include "controls/data_grid.h"
#include "platform/range_error.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {
namespace {

using namespace platform;

class ControlState : public platform::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    form = ShownForm(500, 400);
    form->SetName("FTest");
    panel = Child<TPanel>("Panel1", 10, 20, 200, 100);
    box = Child<TScrollBox>("Box", 220, 20, 150, 120);
    frame = Child<TFrame>("Frame", 10, 200, 180, 90);
    label = Child<TLabel>("Label", 250, 250, 60, 17);
  }
  template <class T>
  T* Child(const char* name, int left, int top, int width, int height) {
    auto* c = new T(form);
    c->SetName(name);
    c->SetParent(form);
    c->SetBounds(left, top, width, height);
    return c;
  }
  std::vector<TPersistent*> Items() { return {form, panel, box, frame, label}; }

  TForm* form = nullptr;
  TPanel* panel = nullptr;
  TScrollBox* box = nullptr;
  TFrame* frame = nullptr;
  TLabel* label = nullptr;
};

TEST_F(ControlState, StatesCaptureWriteReadAndApplyTheBoundsOfEachKind) {
  TKStateList list;
  list.CaptureItems(form, form, Items());
  ASSERT_EQ(list.Count(), 4);  // the label has no state class
  EXPECT_EQ(list.FindState(form, form, label), nullptr);
  EXPECT_EQ(list.State(1)->SaveToText(), "F.FTEST,C.0,N.FTEST,O.PANEL1,L.10,T.20,W.200,H.100");
  EXPECT_EQ(list.State(2)->SaveToText(), "F.FTEST,C.1,N.FTEST,O.BOX,L.220,T.20,W.150,H.120");
  EXPECT_EQ(list.State(3)->SaveToText(), "F.FTEST,C.5,N.FTEST,O.FRAME,L.10,T.200,W.180,H.90");
  const std::string formLine = list.State(0)->SaveToText();
  EXPECT_EQ(formLine.substr(0, 27), "F.FTEST,C.2,N.FTEST,O.FTEST");
  EXPECT_EQ(formLine.substr(formLine.size() - 4), ",S.0");
  EXPECT_EQ(list.State(0)->Owner(), &list);

  // Another run: the lines find their elements, in whatever order, and put
  // the controls back.
  std::vector<std::string> lines;
  for (int i = list.Count() - 1; i >= 0; --i) lines.push_back(list.State(i)->SaveToText());
  panel->SetBounds(0, 0, 50, 50);
  box->SetBounds(0, 0, 50, 50);
  frame->SetBounds(0, 0, 50, 50);
  TKStateList next;
  for (TPersistent* item : Items()) {
    TKObjectState* state = next.AddState(form, form, item);
    if (!state) continue;
    int taken = 0;
    for (const std::string& line : lines) taken += state->LoadFromText(line);
    EXPECT_EQ(taken, 1) << ElementKey(item);
  }
  next.ApplyItems(form, form, Items());
  EXPECT_EQ(panel->BoundsRect(), Bounds(10, 20, 200, 100));
  EXPECT_EQ(box->BoundsRect(), Bounds(220, 20, 150, 120));
  EXPECT_EQ(frame->BoundsRect(), Bounds(10, 200, 180, 90));
}

TEST_F(ControlState, ALineOfAnotherFormOrWithBadNumbersLeavesTheStateAlone) {
  TKStateList list;
  TKObjectState* state = list.AddState(form, form, panel);
  ASSERT_NE(state, nullptr);
  auto* control = dynamic_cast<TKControlState*>(state);
  ASSERT_NE(control, nullptr);
  EXPECT_FALSE(state->LoadFromText("F.FOTHER,C.0,N.FTEST,O.PANEL1,L.1,T.2,W.3,H.4"));
  EXPECT_FALSE(state->LoadFromText("F.FTEST,C.1,N.FTEST,O.PANEL1,L.1,T.2,W.3,H.4"));
  EXPECT_EQ(control->Left, 0);
  // Any entry of the letter with the right value counts; an empty value
  // keeps what the state had; a value is read up to the next ".".
  control->Width = 77;
  EXPECT_TRUE(state->LoadFromText("F.X,F.FTEST,C.0,N.FTEST,O.PANEL1,L.5.9,T.-6,W.,H.8"));
  EXPECT_EQ(control->Left, 5);
  EXPECT_EQ(control->Top, -6);
  EXPECT_EQ(control->Width, 77);
  EXPECT_EQ(control->Height, 8);
  EXPECT_THROW(state->LoadFromText("F.FTEST,C.0,N.FTEST,O.PANEL1,L.99999999999"), ERangeError);
}

// A grid named Grid on the form, with columns of the given UI numbers and
// widths in that order.
controls::TQXDWGrid* GridWithColumns(TForm* form, const std::vector<std::pair<int, int>>& columns) {
  auto* grid = new controls::TQXDWGrid(form);
  grid->SetName("Grid");
  grid->SetParent(form);
  grid->SetBounds(10, 300, 300, 80);
  for (auto [ui, width] : columns) {
    controls::TQXGridColumn* column = grid->Columns()->Add();
    column->SetUI(ui);
    column->SetWidth(width);
  }
  return grid;
}

std::vector<int> UIOrder(controls::TQXDWGrid* grid) {
  std::vector<int> order;
  for (int i = 0; i < grid->Columns()->Count(); ++i) order.push_back(grid->Columns()->Items(i)->UI());
  return order;
}

TEST_F(ControlState, AGridKeepsItsColumnsByUINumberWhereverTheyWereMoved) {
  controls::TQXDWGrid* grid = GridWithColumns(form, {{11, 40}, {22, 60}, {33, 80}});
  TKStateList list;
  list.CaptureItems(form, form, {grid});
  // The grid's state, then a state of its own for each column.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.State(0)->SaveToText(), "F.FTEST,C.4,N.FTEST,O.GRID,L.10,T.300,W.300,H.80");
  EXPECT_EQ(list.State(1)->SaveToText(), "F.FTEST,C.3,N.GRID,O.11,W.40,I.0");
  EXPECT_EQ(list.State(2)->SaveToText(), "F.FTEST,C.3,N.GRID,O.22,W.60,I.1");
  EXPECT_EQ(list.State(3)->SaveToText(), "F.FTEST,C.3,N.GRID,O.33,W.80,I.2");
  EXPECT_EQ(list.State(3)->Owner(), &list);

  // Moved, a column keeps its state: captured again, the same state takes
  // the new position.
  grid->Columns()->Items(0)->SetIndex(2);
  list.CaptureItems(form, form, {grid});
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.FindState(form, grid, grid->Columns()->Items(2)), list.State(1));
  EXPECT_EQ(list.State(1)->SaveToText(), "F.FTEST,C.3,N.GRID,O.11,W.40,I.2");
  EXPECT_EQ(list.State(2)->SaveToText(), "F.FTEST,C.3,N.GRID,O.22,W.60,I.0");
  std::vector<std::string> lines;
  for (int i = list.Count() - 1; i >= 0; --i) lines.push_back(list.State(i)->SaveToText());

  // Another run: the grid built with its columns in another order and
  // other widths; the lines, read in any order, put each column back by
  // its UI number.
  delete grid;
  grid = GridWithColumns(form, {{33, 10}, {11, 20}, {22, 30}});
  grid->SetBounds(0, 0, 100, 50);
  TKStateList again;
  again.CaptureItems(form, form, {grid});
  ASSERT_EQ(again.Count(), 4);
  for (const std::string& line : lines) {
    int taken = 0;
    for (int i = 0; i < again.Count(); ++i) taken += again.State(i)->LoadFromText(line) ? 1 : 0;
    EXPECT_EQ(taken, 1) << line;
  }
  again.ApplyItems(form, form, {grid});
  EXPECT_EQ(grid->Left(), 10);
  EXPECT_EQ(grid->Top(), 300);
  EXPECT_EQ(grid->Width(), 300);
  EXPECT_EQ(grid->Height(), 80);
  EXPECT_EQ(UIOrder(grid), (std::vector<int>{22, 33, 11}));
  EXPECT_EQ(grid->Columns()->Items(0)->Width(), 60);
  EXPECT_EQ(grid->Columns()->Items(1)->Width(), 80);
  EXPECT_EQ(grid->Columns()->Items(2)->Width(), 40);
}

TEST_F(ControlState, AColumnRefusesTheLinesOfOtherColumnsAndGrids) {
  controls::TQXDWGrid* grid = GridWithColumns(form, {{7, 50}, {8, 70}});
  controls::TQXGridColumn* column = grid->Columns()->Items(0);
  TKStateList list;
  TKObjectState* state = list.AddState(form, grid, column);
  auto* columnState = dynamic_cast<TKDWGridColumnState*>(state);
  ASSERT_NE(columnState, nullptr);
  EXPECT_EQ(state->SaveToText(), "F.FTEST,C.3,N.GRID,O.7,W.0,I.0");
  EXPECT_EQ(list.FindState(form, grid, grid->Columns()->Items(1)), nullptr);
  for (const char* line : {
           "F.FTEST,C.3,N.GRID,O.8,W.1,I.1",     // another column
           "F.FTEST,C.3,N.OTHER,O.7,W.1,I.1",    // a column of another grid
           "F.FOTHER,C.3,N.GRID,O.7,W.1,I.1",    // another form
           "F.FTEST,C.4,N.GRID,O.7,W.1,I.1",     // a grid's line
           "F.FTEST,C.3,N.GRID,W.1,I.1",         // no element key
           "F.FTEST;C.3;N.GRID;O.7;W.1;I.1",     // not entries at all
           "",
       })
    EXPECT_FALSE(state->LoadFromText(line)) << line;
  EXPECT_EQ(columnState->ColumnWidth, 0);
  EXPECT_EQ(columnState->ColumnIndex, 0);

  // An empty value keeps what the state had.
  columnState->ColumnWidth = 33;
  EXPECT_TRUE(state->LoadFromText("F.FTEST,C.3,N.GRID,O.7,W.,I.1"));
  EXPECT_EQ(columnState->ColumnWidth, 33);
  EXPECT_EQ(columnState->ColumnIndex, 1);
  EXPECT_THROW(state->LoadFromText("F.FTEST,C.3,N.GRID,O.7,I.99999999999"), ERangeError);
  EXPECT_EQ(columnState->ColumnIndex, 1);

  // A position past the end puts the column last.
  EXPECT_TRUE(state->LoadFromText("F.FTEST,C.3,N.GRID,O.7,W.45,I.9"));
  list.ApplyItems(form, grid, {column});
  EXPECT_EQ(UIOrder(grid), (std::vector<int>{8, 7}));
  EXPECT_EQ(column->Width(), 45);
}

TEST_F(ControlState, AControlAboveTheScreenIsPutBackOnlyWhenItFitsTheDesktop) {
  TKControlState state;
  state.Top = -10;
  state.Width = TScreen::Instance().Width();
  state.Height = 100;
  EXPECT_TRUE(state.CanApply());
  state.Width = TScreen::Instance().Width() + 1;
  EXPECT_FALSE(state.CanApply());
  state.Top = 0;
  EXPECT_TRUE(state.CanApply());
}

TEST_F(ControlState, AMaximisedFormKeepsItsNormalBoundsInTheRecord) {
  TKStateList list;
  list.CaptureItems(form, nullptr, {form});
  auto* state = dynamic_cast<TKFormState*>(list.FindState(form, nullptr, form));
  ASSERT_NE(state, nullptr);
  const TRect normal = Bounds(state->Left, state->Top, state->Width, state->Height);
  form->SetWindowState(wsMaximized);
  QApplication::processEvents();
  if (form->WindowState() != wsMaximized) GTEST_SKIP() << "the display platform does not maximise";
  list.CaptureItems(form, nullptr, {form});
  EXPECT_EQ(state->WindowState, 2);
  EXPECT_EQ(Bounds(state->Left, state->Top, state->Width, state->Height), normal);
  EXPECT_NE(state->SaveToText().find(",S.2"), std::string::npos);
}

// A form whose showing fails: it is already visible when asked to be modal.
class ShownAlready : public TForm {
 public:
  explicit ShownAlready(TComponent* owner, int* destroyed) : TForm(owner), destroyed_(destroyed) { Show(); }
  ~ShownAlready() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class Dialog : public TForm {
 public:
  Dialog(TComponent* owner, int* destroyed) : TForm(owner), destroyed_(destroyed) {
    SetName("DialogForm");
    ok = new TButton(this);
    ok->SetParent(this);
    ok->SetBounds(20, 20, 75, 25);
    ok->SetModalResult(mrOk);
  }
  ~Dialog() override { ++*destroyed_; }
  TButton* ok;

 private:
  int* destroyed_;
};

TEST_F(ControlState, ShowModalFormFreesTheFormInEveryCase) {
  int destroyed = 0;
  QTimer::singleShot(0, [] {
    for (TCustomForm* f : TScreen::Instance().Forms())
      if (auto* d = dynamic_cast<Dialog*>(f)) {
        QWidget* w = WidgetOf(d);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QWidget* b = WidgetOf(d->ok);
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, b->mapTo(w, b->rect().center()));
      }
  });
  EXPECT_EQ(ShowModalForm<Dialog>(form, &destroyed), mrOk);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(FindGlobalComponent("DialogForm"), nullptr);
  EXPECT_THROW(ShowModalForm<ShownAlready>(form, &destroyed), EInvalidOperation);
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace qx::client
