// The data-bound text, edits and memo over a real file table, driven by real
// keys on real widgets beside a navigator: what they show per notification
// code, saving on Enter and on leaving, Escape, key filtering, a refused
// value that keeps the user's other changes, the navigator's post inside a
// table transaction, and the display values of the text.
#include "controls/data_controls.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/table.h"
#include "controls/navigator.h"
#include "controls/post_button.h"
#include "platform/class_info.h"
#include "platform/streams.h"
#include "foundation/property_stream.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"
#include "foundation/scope_guards.h"

namespace qx::controls {
namespace {

using namespace platform;
using components::TQXBooleanField;
using components::TQXComTable;
using components::TQXCurrencyField;
using components::TQXLongIntField;
using components::TQXLongStringField;

// Each test gets a fresh PARTS table of three records on disk, a table component and one typed
// field per column. The usual path is to build a form, bind controls to the fields, open the
// table, then send keys or clicks and compare the control, the field and the table state, or the
// file itself. The table is left closed by SetUp, so a test can still change its transaction and
// exclusive settings before Open.
class DataControlsTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The three records cover a positive, a zero and an empty quantity, with SOLD true, false and
    // empty beside them. Many expectations below rest on these values and on the order 10, 20, 30.
    test::MakeTable(scratch.Path(), "PARTS",
                    {{"ID", qftLongInt}, {"NAME", qftLongString, 12}, {"QTY", qftSmallInt}, {"PRICE", qftCurrency},
                     {"SOLD", qftBoolean}},
                    {{"BY_ID", "ID"}},
                    {{test::I(10), test::S("bolt"), test::I(5), test::C(12345), TVariant(true)},
                     {test::I(20), test::S("nut"), test::I(0), test::C(0), TVariant(false)},
                     {test::I(30), test::S("washer"), TVariant(), TVariant(), TVariant()}});
    table = new TQXComTable(&module);
    table->SetName("PartsTable");
    table->SetLocation(scratch.Path());
    table->SetTableName("PARTS");
    table->SetExclusive(true);
    table->SetReadOnly(false);
    id = Field<TQXLongIntField>("ID");
    name = Field<TQXLongStringField>("NAME");
    qty = Field<components::TQXSmallIntField>("QTY");
    price = Field<TQXCurrencyField>("PRICE");
    sold = Field<TQXBooleanField>("SOLD");
  }
  // The form goes first because its controls are bound to fields and a table that the module
  // member still owns. The members are destroyed only after TearDown has run.
  void TearDown() override {
    form_.reset();
    WidgetTest::TearDown();
  }

  // Makes the component for one column with the class the caller names, so the class has to suit
  // the column type given to MakeTable. The module owns the result; the fixture keeps only a plain
  // pointer.
  template <class F>
  F* Field(const std::string& column) {
    auto* f = new F(&module);
    f->SetName("Parts" + column);
    f->SetFieldKind(qfkData);
    f->SetFieldName(column);
    f->SetDataSource(table);
    return f;
  }

  // Puts a bound control on the form at a fixed left edge and width, keeping the height the
  // control gave itself. MaxLength and AutoSave are left as constructed, so a test that needs them
  // sets them afterwards.
  template <class C>
  C* Place(TForm* form, TQXCustomField* field, int top) {
    auto* c = new C(form);
    c->SetParent(form);
    c->SetBounds(90, top, 150, c->Height());
    c->SetField(field);
    return c;
  }

  // The NAME of the record with the id, read with the engine from the file.
  std::string NameOnDisk(std::int64_t wanted) {
    // The component table is opened with Exclusive on in most tests, so it is closed before a
    // second table object opens the same files. As a result the table stays closed after this
    // call: check states and field values before it.
    if (table->Active()) table->Close();
    TQXTable t;
    t.SetLocation(scratch.Path());
    t.SetTableName("PARTS");
    t.SetExclusive(false);
    t.OpenTable();
    // This marker tells a missing record apart from a record whose name is empty.
    std::string found = "<none>";
    // The scan does not stop at a match, so it relies on the ids being unique; with duplicates the
    // last one would win.
    for (t.First(); !t.GetEof(); t.Next()) {
      std::int64_t v = 0;
      t.GetFieldInteger("ID", v, -1);
      if (v == wanted) t.GetFieldString("NAME", found, -1);
    }
    t.CloseTable(false);
    return found;
  }

  // Sends real key events to the native widget, one press and release per character, instead of
  // setting the text. Key filtering and the Modified flag are therefore exercised as well.
  static void Type(TControl* c, const char* text) { QTest::keyClicks(WidgetOf(c), text); }
  static void Key(TControl* c, Qt::Key key) { QTest::keyClick(WidgetOf(c), key); }

  test::ScratchDir scratch;
  // Declared after the scratch directory and so destroyed before it: the table component is gone
  // before the directory object that holds its files.
  TDataModule module{nullptr};
  TQXComTable* table = nullptr;
  TQXLongIntField* id = nullptr;
  TQXLongStringField* name = nullptr;
  components::TQXSmallIntField* qty = nullptr;
  TQXCurrencyField* price = nullptr;
  TQXBooleanField* sold = nullptr;
};

TEST_F(DataControlsTest, TypingAndEnterSavesToTheFileAndEscapeReverts) {
  TForm* form = ShownForm(320, 160);
  auto* nav = new TQXDWNavigator(form);
  nav->SetParent(form);
  nav->SetVisibleButtons(0x7FF);
  nav->SetReadOnly(false);
  nav->SetDataSource(table);
  auto* edit = Place<TQXDWEdit>(form, name, 40);
  edit->SetAutoSave(true);
  table->Open();
  QApplication::processEvents();
  EXPECT_EQ(edit->Text(), "bolt");
  // On the first of three records in browse state there is somewhere to go, but nothing to post.
  EXPECT_TRUE(nav->Button(qntNext)->Enabled());
  EXPECT_FALSE(nav->Button(qntPost)->Enabled());

  edit->SetFocus();
  // With everything selected the typed text replaces "bolt" instead of being inserted into it.
  edit->SelectAll();
  Type(edit, "screw");
  EXPECT_TRUE(edit->Modified());
  // The table was only browsing, so this one key has to start the edit, store the text and post
  // the record; the browse state below shows that no edit is left open.
  Key(edit, Qt::Key_Return);
  EXPECT_FALSE(edit->Modified());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(name->AsString(), "screw");

  // Escape puts back the current record's text, not the one the edit held
  // when it was entered on the first record, and Enter then writes nothing.
  table->Next();
  EXPECT_EQ(edit->Text(), "nut");
  edit->SelectAll();
  Type(edit, "pin");
  Key(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->Text(), "nut");
  Key(edit, Qt::Key_Return);
  EXPECT_EQ(table->State(), qdsBrowse);
  // NameOnDisk closes the table, which is why the state is checked before this line and the
  // cleared edit after it.
  EXPECT_EQ(NameOnDisk(10), "screw");
  EXPECT_EQ(NameOnDisk(20), "nut");
  // Closing the source (code 4) clears the edit.
  EXPECT_EQ(edit->Text(), "");
}

TEST_F(DataControlsTest, LeavingTheEditSavesAndCharactersTheFieldRefusesNeverArrive) {
  TForm* form = ShownForm(320, 160);
  auto* edit = Place<TQXDWEdit>(form, qty, 10);
  auto* other = Place<TQXDWEdit>(form, name, 40);
  edit->SetAutoSave(true);
  table->Open();
  edit->SetFocus();
  edit->SelectAll();
  Type(edit, "7x!");  // only the digit passes the integer field's filter
  EXPECT_EQ(edit->Text(), "7");
  // No Enter is sent here: moving the focus to the other edit is what triggers the save, taking
  // QTY from 5 to 7.
  other->SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(qty->AsInteger(), 7);
}

// The counterpart of the next test. Here the edit belongs to the user and was open before any
// control saved, so a failed save may undo only its own value and must not cancel the record.
TEST_F(DataControlsTest, ARefusedValueLeavesTheRecordInEditWithTheOtherChanges) {
  TForm* form = ShownForm(320, 160);
  auto* nameEdit = Place<TQXDWEdit>(form, name, 10);
  auto* qtyEdit = Place<TQXDWEdit>(form, qty, 40);
  nameEdit->SetAutoSave(true);
  qtyEdit->SetAutoSave(true);
  table->SetTransactionControls(true);
  table->Open();
  // Starting the edit by hand decides the outcome of the Enter below: a save that finds the record
  // already in edit stores the value and leaves posting to the user.
  table->Edit(false);
  nameEdit->SetFocus();
  nameEdit->SelectAll();
  Type(nameEdit, "anchor");
  Key(nameEdit, Qt::Key_Return);  // stored; the record stays in the user's edit
  EXPECT_EQ(table->State(), qdsEdit);
  qtyEdit->SetFocus();
  qtyEdit->SelectAll();
  Type(qtyEdit, "999999");  // beyond a small integer
  bool raised = false;
  try {
    // Called directly instead of through a key, so that the exception arrives in this function and
    // can be caught by type.
    qtyEdit->SaveValue();
  } catch (const TQXControlException&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(table->State(), qdsEdit);
  EXPECT_EQ(name->AsString(), "anchor");
  // A small integer ends at 32767, so 999999 is refused before it reaches the field and the old 5
  // remains, while the name stored earlier is kept.
  EXPECT_EQ(qty->AsInteger(), 5);
  EXPECT_FALSE(table->InTransaction());
}

// The same refused number as above, but with no edit open beforehand. Whatever transaction the
// save starts is its own, so none may be left running afterwards.
TEST_F(DataControlsTest, ARefusedValueFromBrowsingIsRolledBack) {
  TForm* form = ShownForm(320, 160);
  auto* qtyEdit = Place<TQXDWEdit>(form, qty, 40);
  table->SetTransactionControls(true);
  table->Open();
  qtyEdit->SetFocus();
  qtyEdit->SelectAll();
  Type(qtyEdit, "999999");
  EXPECT_THROW(qtyEdit->SaveValue(), TQXControlException);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(qty->AsInteger(), 5);
  // Drops any edit that might still be open, so that NameOnDisk closes a table with nothing
  // pending.
  table->Cancel();
  EXPECT_EQ(NameOnDisk(10), "bolt");
}

TEST_F(DataControlsTest, TypingWhileTheSourcesControlsAreDisabledDoesNothingButOnKeyDownRuns) {
  TForm* form = ShownForm(320, 160);
  auto* edit = Place<TQXDWEdit>(form, name, 10);
  table->Open();
  int keysDown = 0;
  struct Counter {
    int* n;
    void Down(TObject*, std::uint16_t&, TShiftState) { ++*n; }
  } counter{&keysDown};
  edit->OnKeyDown = TKeyEvent(&counter, &Counter::Down);
  edit->SetFocus();
  // DisableControls returns a level that has to be handed back to EnableControls. The pair
  // encloses only the typing, so the checks run with the controls enabled again.
  const std::int32_t level = table->DisableControls(false);
  Type(edit, "zz");
  table->EnableControls(level);
  EXPECT_EQ(edit->Text(), "bolt");
  // Two characters give two calls: the handler runs for each key even though the text does not
  // change.
  EXPECT_EQ(keysDown, 2);
}

TEST_F(DataControlsTest, MaxLengthIsCappedByTheFieldAndZeroStaysUnlimited) {
  TForm* form = ShownForm();
  table->Open();
  auto* capped = new TQXDWEdit(form);
  capped->SetParent(form);
  // Set before the field is bound, so the cap has to be applied by SetField: 20 is cut to the 12
  // characters of NAME. The later calls test the cap in the setter, where 30 becomes 12 and 5 is
  // kept because it is below the limit.
  capped->SetMaxLength(20);
  capped->SetField(name);
  EXPECT_EQ(capped->MaxLength(), 12);
  capped->SetMaxLength(30);
  EXPECT_EQ(capped->MaxLength(), 12);
  capped->SetMaxLength(5);
  EXPECT_EQ(capped->MaxLength(), 5);
  // Place sets no limit, and 0 means unlimited here; it must not be turned into the column's 12.
  auto* unlimited = Place<TQXDWEdit>(form, name, 40);
  EXPECT_EQ(unlimited->MaxLength(), 0);
}

TEST_F(DataControlsTest, TheNavigatorsFailedPostKeepsTheRecordInEditAndRollsBack) {
  TForm* form = ShownForm(320, 160);
  auto* nav = new TQXDWNavigator(form);
  nav->SetParent(form);
  nav->SetVisibleButtons(0x7FF);
  nav->SetReadOnly(false);
  nav->SetDataSource(table);
  table->SetTransactionControls(true);
  table->SetExclusive(false);
  table->Open();
  bool refuse = true;
  bool insideTransaction = false;
  // Runs in the middle of the post and records whether a transaction is open at that moment, which
  // cannot be seen once ClickButton has returned. It refuses by throwing, and reads the flag
  // through a pointer so the test can change its mind later.
  struct Veto {
    TQXComTable* t;
    bool* refuse;
    bool* inside;
    void BeforePost(TObject*, bool&) {
      *inside = t->InTransaction();
      if (*refuse) throw TQXSoftException("The quantity is not in stock");
    }
  } veto{table, &refuse, &insideTransaction};
  table->SetOnBeforePost(components::TQXExecuteQuery(&veto, &Veto::BeforePost));
  table->Edit(false);
  name->SetAsString("rivet");
  qty->SetAsInteger(9);
  // The error passes through the navigator to the caller. The transaction is rolled back on the
  // way, yet the edit and both typed values survive, so the user can correct the record and post
  // again.
  EXPECT_THROW(nav->ClickButton(qntPost), TQXSoftException);
  EXPECT_TRUE(insideTransaction);
  EXPECT_EQ(table->State(), qdsEdit);
  EXPECT_EQ(name->AsString(), "rivet");
  EXPECT_EQ(qty->AsInteger(), 9);
  EXPECT_FALSE(table->InTransaction());
  // The handler stays attached and sees the new value through its pointer, so the second click
  // takes the same path and this time completes.
  refuse = false;
  nav->ClickButton(qntPost);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(NameOnDisk(10), "rivet");
}

TEST_F(DataControlsTest, TheNavigatorDeletesInsideATransaction) {
  ShownForm();
  auto* nav = new TQXDWNavigator(form_.get());
  nav->SetParent(form_.get());
  nav->SetVisibleButtons(0x7FF);
  nav->SetReadOnly(false);
  nav->SetDataSource(table);
  table->SetTransactionControls(true);
  table->SetExclusive(false);
  table->Open();
  bool insideTransaction = false;
  // Only observes: it leaves the bool argument alone and does not throw, so the delete goes ahead.
  struct Spy {
    TQXComTable* t;
    bool* inside;
    void BeforeDelete(TObject*, bool&) { *inside = t->InTransaction(); }
  } spy{table, &insideTransaction};
  table->SetOnBeforeDelete(components::TQXExecuteQuery(&spy, &Spy::BeforeDelete));
  // The answer has to be prepared before the click, because the confirmation is asked while
  // ClickButton is still running.
  boxes.Answer(IDOK);
  nav->ClickButton(qntDelete);
  EXPECT_TRUE(insideTransaction);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(table->RecordCount(), 2);
  // With record 10 gone the table stands on the one that followed it.
  EXPECT_EQ(id->AsInteger(), 20);
}

// DisplayValues: two tokens on a Boolean, three (one of them a character
// code) on a number, four fall back to the field's text; Rounded off shows
// a currency unformatted.
TEST_F(DataControlsTest, TheTextShowsDisplayValuesByTheValuesClass) {
  TForm* form = ShownForm();
  auto* flag = Place<TQXDWText>(form, sold, 10);
  // The first token stands for false and the second for true; an empty SOLD also shows the first.
  flag->SetDisplayValues("No;Yes");
  auto* sign = Place<TQXDWText>(form, qty, 30);
  // With three tokens the value's sign selects one: 5 takes the third, 0 the second, and the empty
  // quantity of the last record the first. The blanks around a token are trimmed, and #43 is the
  // character code of a plus sign.
  sign->SetDisplayValues(" - ; 0 ;#43");
  auto* plain = Place<TQXDWText>(form, qty, 50);
  plain->SetDisplayValues("a;b;c;d");
  auto* money = Place<TQXDWText>(form, price, 70);
  money->SetRounded(false);
  table->Open();
  struct Row {
    const char* flag;
    const char* sign;
    const char* plain;
  };
  // One row per record in table order. The last record is empty in both columns, so the text with
  // four tokens, which shows the field's own text, is blank there.
  const Row rows[] = {{"Yes", "+", "5"}, {"No", "0", "0"}, {"No", "-", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sign);
    EXPECT_EQ(flag->Caption(), r.flag);
    EXPECT_EQ(sign->Caption(), r.sign);
    EXPECT_EQ(plain->Caption(), r.plain);
    table->Next();
  }
  // The loop has stepped past the last record, so the table goes back to the one with a price
  // before the currency text is compared.
  table->First();
  EXPECT_EQ(money->Caption(), price->AsString());
  EXPECT_EQ(money->Alignment(), price->Alignment());
  table->Close();
  EXPECT_EQ(flag->Caption(), "");
}

TEST_F(DataControlsTest, TheLabelFollowsTheFieldsCaptionUnlessSetByTheUser) {
  TForm* form = ShownForm();
  name->SetCaption("Part name");
  auto* edit = new TQXDWLabeledEdit(form);
  edit->SetName("NameEdit");
  edit->SetParent(form);
  edit->SetBounds(90, 40, 150, edit->Height());
  edit->SetField(name);
  EXPECT_EQ(edit->EditLabel()->Caption(), "Part name");
  EXPECT_EQ(edit->EditLabel()->Name(), "NameEditQXBoundLabel");
  // The label sits above the edit with a gap of 5, so its top is the edit's top of 40 less its own
  // height and the gap. On the left side the same gap is taken from the edit's left edge of 90.
  EXPECT_EQ(edit->EditLabel()->Top(), 40 - edit->EditLabel()->Height() - 5);
  edit->SetLabelPosition(lpLeft);
  EXPECT_EQ(edit->EditLabel()->Left(), 90 - edit->EditLabel()->Width() - 5);
  auto* own = new TQXDWLabeledEdit(form);
  own->SetParent(form);
  // Set before the field is bound, so the binding finds a caption that is not its own and has to
  // leave it alone.
  own->EditLabel()->SetCaption("Mine");
  own->SetField(name);
  EXPECT_EQ(own->EditLabel()->Caption(), "Mine");
  auto* unnamed = new TQXDWLabeledEdit(form);
  unnamed->SetParent(form);
  unnamed->SetField(qty);  // an engine field's caption defaults to its name
  EXPECT_EQ(unnamed->EditLabel()->Caption(), "QTY");
}

TEST_F(DataControlsTest, TheMemoSavesOnLeavingAndEscapePutsBackWhatItShowed) {
  TForm* form = ShownForm(320, 200);
  auto* memo = Place<TQXDWMemo>(form, name, 10);
  auto* other = Place<TQXDWEdit>(form, qty, 120);
  memo->SetAutoSave(true);
  table->Open();
  EXPECT_EQ(memo->Text(), "bolt");
  memo->SetFocus();
  Type(memo, "s");
  EXPECT_TRUE(memo->Modified());
  Key(memo, Qt::Key_Escape);
  EXPECT_EQ(memo->Text(), "bolt");
  EXPECT_FALSE(memo->Modified());
  Type(memo, "X");
  other->SetFocus();
  QApplication::processEvents();
  EXPECT_FALSE(memo->Modified());
  // Only the presence of the letter is checked, so the test does not depend on where the caret
  // stood when it was typed.
  EXPECT_EQ(name->AsString().find('X') != std::string::npos, true);
  table->Close();
  EXPECT_EQ(memo->Text(), "");
}

// Without a vertical scroll bar the wheel moves the memo's caret a line per
// notch; with one the wheel scrolls and the caret stays.
TEST_F(DataControlsTest, TheMemosWheelMovesTheCaretWhenItHasNoVerticalBar) {
  TForm* form = ShownForm(320, 200);
  auto* memo = Place<TQXDWMemo>(form, name, 10);
  table->Open();
  memo->SetLines({"one", "two", "three", "four"});
  memo->SetFocus();
  auto* native = qobject_cast<QPlainTextEdit*>(WidgetOf(memo));
  ASSERT_NE(native, nullptr);
  native->moveCursor(QTextCursor::Start);
  // Qt reports 120 per wheel notch, negative when scrolling down. The event goes to the viewport,
  // because that is the widget of a scroll area that receives wheel input.
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 10), native->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(native->viewport(), &e);
    QApplication::processEvents();
  };
  // The cases run in order and each starts where the last one left the caret: down to 1 and 2, up
  // to 1 with only a horizontal bar, unchanged with a vertical bar or both, then up to 0.
  // Reordering them changes the expected lines.
  const struct {
    TScrollStyle bars;
    int delta;
    int line;  // the caret's line afterwards
  } cases[] = {{ssNone, -120, 1}, {ssNone, -120, 2}, {ssHorizontal, 120, 1}, {ssVertical, -120, 1},
               {ssBoth, -120, 1}, {ssNone, 120, 0}};
  for (const auto& c : cases) {
    memo->SetScrollBars(c.bars);
    wheel(c.delta);
    EXPECT_EQ(native->textCursor().blockNumber(), c.line) << int(c.bars) << " " << c.delta;
  }
  // Moving the caret changes no text.
  EXPECT_EQ(memo->Lines(), (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST_F(DataControlsTest, RaiseControlErrorNamesTheControl) {
  TForm* form = ShownForm();
  auto* edit = new TQXDWEdit(form);
  edit->SetName("PriceEdit");
  try {
    // The argument fills the %s, and the message must carry both the finished text and the name of
    // the control.
    RaiseControlError("SetPostButton", edit, "Undefined Table property with %s", {TQXArg("Apply")});
    FAIL();
  } catch (const std::exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Undefined Table property with Apply"), std::string::npos) << text;
    EXPECT_NE(text.find("PriceEdit"), std::string::npos) << text;
  }
}

// The form a person looks at: a navigator and bound controls on the first
// record (under Xvfb by its CTest entry).
TEST_F(DataControlsTest, RendersAFormWithBoundControls) {
  // The classic look of the reference pictures, for this test only.
  const TQXScopedValue<bool> classic(UseThemedDrawing, false);
  TForm* form = ShownForm(360, 220);
  auto* nav = new TQXDWNavigator(form);
  nav->SetParent(form);
  nav->SetBounds(8, 8, nav->Width(), nav->Height());
  nav->SetVisibleButtons(0x7FF);
  nav->SetReadOnly(false);
  nav->SetDataSource(table);
  name->SetCaption("Name");
  auto* nameEdit = new TQXDWLabeledEdit(form);
  nameEdit->SetParent(form);
  nameEdit->SetLabelPosition(lpLeft);
  nameEdit->SetBounds(90, 50, 150, nameEdit->Height());
  nameEdit->SetField(name);
  auto* qtyEdit = Place<TQXDWEdit>(form, qty, 84);
  auto* priceText = Place<TQXDWText>(form, price, 118);
  auto* memo = Place<TQXDWMemo>(form, name, 144);
  memo->SetHeight(60);
  table->Open();
  QApplication::processEvents();
  QImage image = Grab(form);
  // The variable lets the caller choose where the picture goes; without it the file lands in the
  // test's temporary directory.
  const char* out = std::getenv("QX_DATA_CONTROLS_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "data_controls_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
  EXPECT_EQ(nameEdit->Text(), "bolt");
  EXPECT_EQ(qtyEdit->Text(), "5");
  EXPECT_FALSE(priceText->Caption().empty());
}

// A form holding the controls is written and read back: each control is made
// again by its class name, with its settings.
TEST_F(DataControlsTest, FormsWithTheControlsAreWrittenAndReadBack) {
  // Reading a form creates each control from the class name in the stream, so a class that is not
  // registered could not be read back.
  for (const char* cls :
       {"TQXDWNavigator", "TQXDataSourceFirst", "TQXDataSourceLast", "TQXDWText", "TQXDWEdit", "TQXDWLabeledEdit",
        "TQXDWMemo", "TQXDWCheckBox", "TQXDWDateTimePicker", "TQXDWComboBox", "TQXDWPostButton", "TQXDWGrid"}) {
    SCOPED_TRACE(cls);
    ASSERT_NE(FindClass(cls), nullptr);
  }
  // The loop names 12 of the registered classes; this count covers them all, so it has to change
  // whenever a class is added or removed.
  EXPECT_EQ(RegisteredControlClasses().size(), 16u);
  TForm source(nullptr);
  source.SetName("PartsForm");
  auto* nav = new TQXDWNavigator(&source);
  nav->SetName("Navigator");
  nav->SetParent(&source);
  nav->SetConfirmDelete(false);
  nav->SetVisibleButtons(NavigateSet({qntPrior, qntNext, qntPost}));
  std::vector<std::string> hints = NavigatorHints();
  hints[qntPost] = "Save the part";
  nav->SetHints(hints);
  nav->SetBorderStyle(bsSingle);
  // Taken after the buttons and the border are set, so the copy is compared with the final width.
  const int navWidth = nav->Width();
  auto* defaultNav = new TQXDWNavigator(&source);
  defaultNav->SetName("DefaultNavigator");
  defaultNav->SetParent(&source);
  defaultNav->Loaded();  // as read from a form: the default hints
  auto* edit = new TQXDWEdit(&source);
  edit->SetName("NameEdit");
  edit->SetParent(&source);
  edit->SetAutoSave(true);
  edit->SetField(name);
  auto* labeled = new TQXDWLabeledEdit(&source);
  labeled->SetName("CodeEdit");
  labeled->SetParent(&source);
  labeled->SetLabelPosition(lpLeft);
  auto* post = new TQXDWPostButton(&source);
  post->SetName("ApplyButton");
  post->SetParent(&source);
  TMemoryStream stream;
  WriteComponent(stream, source);
  const std::vector<std::uint8_t> bytes = stream.Bytes();
  const std::string text(bytes.begin(), bytes.end());
  // The defaults are left out: one Hints list (the changed one), no
  // Default or ModalResult of the post button, no LabelPosition but one.
  EXPECT_EQ(text.find("Hints"), text.rfind("Hints"));
  EXPECT_EQ(text.find("ModalResult"), std::string::npos);
  // The leading byte is the length of the seven-letter property name, which keeps the search from
  // matching the component name DefaultNavigator. The literal is split because D, e, f and a are
  // hex digits and would otherwise be read as part of the escape.
  EXPECT_EQ(text.find("\x07" "Default"), std::string::npos);
  EXPECT_NE(text.find("LabelPosition"), std::string::npos);
  // Writing left the position at the end, and the reader starts from the current position.
  stream.SetPosition(0);
  TForm copy(nullptr);
  ReadComponent(stream, copy);
  auto* navCopy = dynamic_cast<TQXDWNavigator*>(copy.FindComponent("Navigator"));
  ASSERT_NE(navCopy, nullptr);
  EXPECT_FALSE(navCopy->ConfirmDelete());
  EXPECT_EQ(navCopy->VisibleButtons(), NavigateSet({qntPrior, qntNext, qntPost}));
  EXPECT_EQ(navCopy->Hints(), hints);
  EXPECT_EQ(navCopy->Button(qntPost)->Hint(), "Save the part");
  EXPECT_EQ(navCopy->BorderStyle(), bsSingle);
  EXPECT_EQ(navCopy->Width(), navWidth);
  auto* defaultCopy = dynamic_cast<TQXDWNavigator*>(copy.FindComponent("DefaultNavigator"));
  ASSERT_NE(defaultCopy, nullptr);
  // These hints were not in the stream, so the control has to supply them again by itself after
  // reading.
  EXPECT_EQ(defaultCopy->Hints(), NavigatorHints());
  auto* editCopy = dynamic_cast<TQXDWEdit*>(copy.FindComponent("NameEdit"));
  ASSERT_NE(editCopy, nullptr);
  EXPECT_TRUE(editCopy->AutoSave());
  auto* labeledCopy = dynamic_cast<TQXDWLabeledEdit*>(copy.FindComponent("CodeEdit"));
  ASSERT_NE(labeledCopy, nullptr);
  EXPECT_EQ(labeledCopy->LabelPosition(), lpLeft);
  auto* postCopy = dynamic_cast<TQXDWPostButton*>(copy.FindComponent("ApplyButton"));
  ASSERT_NE(postCopy, nullptr);
  // Neither value was written, so both come from what a new post button starts with.
  EXPECT_TRUE(postCopy->Default());
  EXPECT_EQ(postCopy->ModalResult(), mrOk);

  // The events are published with the properties.
  const struct {
    const TMetaClass& cls;
    std::vector<const char*> events;
  } published[] = {{TQXDWNavigator::StaticClass(), {"CanActionProc", "OnClick"}},
                   {TQXDataSourceFirst::StaticClass(), {"CanActionProc"}},
                   {TQXDataSourceLast::StaticClass(), {"CanActionProc"}},
                   {TQXDWPostButton::StaticClass(), {"CanActionProc", "OnBeforePost"}}};
  for (const auto& c : published)
    for (const char* event : c.events) {
      SCOPED_TRACE(c.cls.Name() + "." + event);
      const TPropInfo* p = c.cls.FindProperty(event);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->Kind, TTypeKind::Method);
    }
  // The loop above has already asserted that this property exists, so it is used here without
  // another check.
  const TPropInfo* beforePost = TQXDWPostButton::StaticClass().FindProperty("OnBeforePost");
  EXPECT_FALSE(beforePost->MethodAssigned(*post));
  struct Handler {
    void Notify(TObject*) {}
  } handler;
  post->OnBeforePost = TNotifyEvent(&handler, &Handler::Notify);
  // The property description looks at the live object, so the same pointer that reported no
  // handler before the assignment now reports one.
  EXPECT_TRUE(beforePost->MethodAssigned(*post));
  EXPECT_NE(TQXDataSourceFirst::StaticClass().FindProperty("DataSource"), nullptr);
}

}  // namespace
}  // namespace qx::controls
