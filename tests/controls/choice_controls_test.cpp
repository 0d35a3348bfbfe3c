// The data check box, date picker and combo box over a real file table,
// driven by real clicks and keys: what they show, what a user change writes
// at once with AutoSave, Delete emptying the field, the read-only guard and
// the Boolean-only check box.
#include "controls/choice_controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/table.h"
#include "platform/datetime.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"

namespace qx::controls {
namespace {

using namespace platform;
using components::TQXBooleanField;
using components::TQXComTable;
using components::TQXDateField;
using components::TQXLongIntField;
using components::TQXSmallTimeField;

class ChoiceControlsTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    test::MakeTable(scratch.Path(), "PARTS",
                    {{"ID", qftLongInt}, {"SOLD", qftBoolean}, {"DAY", qftDate}, {"AT", qftSmallTime},
                     {"KIND", qftLongInt}},
                    {},
                    {{test::I(10), TVariant(), TVariant(), TVariant(), test::I(2)},
                     {test::I(20), TVariant(true), TVariant(), TVariant(), test::I(7)}});
    table = new TQXComTable(&module);
    table->SetName("PartsTable");
    table->SetLocation(scratch.Path());
    table->SetTableName("PARTS");
    table->SetExclusive(true);
    table->SetReadOnly(false);
    id = Field<TQXLongIntField>("ID");
    sold = Field<TQXBooleanField>("SOLD");
    day = Field<TQXDateField>("DAY");
    at = Field<TQXSmallTimeField>("AT");
    kind = Field<TQXLongIntField>("KIND");
  }
  void TearDown() override {
    form_.reset();
    WidgetTest::TearDown();
  }

  template <class F>
  F* Field(const std::string& column) {
    auto* f = new F(&module);
    f->SetName("Parts" + column);
    f->SetFieldKind(qfkData);
    f->SetFieldName(column);
    f->SetDataSource(table);
    return f;
  }

  static void Click(TControl* c) {
    QTest::mouseClick(WidgetOf(c), Qt::LeftButton, Qt::NoModifier, QPoint(8, c->Height() / 2));
  }
  static void Key(TControl* c, Qt::Key key) { QTest::keyClick(WidgetOf(c), key); }

  test::ScratchDir scratch;
  TDataModule module{nullptr};
  TQXComTable* table = nullptr;
  TQXLongIntField* id = nullptr;
  TQXBooleanField* sold = nullptr;
  TQXDateField* day = nullptr;
  TQXSmallTimeField* at = nullptr;
  TQXLongIntField* kind = nullptr;
};

TEST_F(ChoiceControlsTest, TheCheckBoxShowsGrayedForEmptyAndWritesClicksAndDelete) {
  TForm* form = ShownForm();
  auto* box = new TQXDWCheckBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 120, 20);
  box->SetField(sold);
  box->SetAutoSave(true);
  table->Open();
  QApplication::processEvents();
  EXPECT_EQ(box->State(), cbGrayed);
  Click(box);
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_FALSE(sold->IsEmpty());
  EXPECT_TRUE(sold->Value());
  // Delete empties the field even though the box offers no grayed state.
  EXPECT_FALSE(box->AllowGrayed());
  box->SetFocus();
  Key(box, Qt::Key_Delete);
  EXPECT_EQ(box->State(), cbGrayed);
  EXPECT_TRUE(sold->IsEmpty());
  table->Next();
  EXPECT_EQ(box->State(), cbChecked);
  table->Close();
  EXPECT_EQ(box->State(), cbGrayed);
}

TEST_F(ChoiceControlsTest, AReadOnlyCheckBoxIgnoresClicksAndCodeAndFiresNoOnClick) {
  TForm* form = ShownForm();
  auto* box = new TQXDWCheckBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 120, 20);
  box->SetField(sold);
  box->SetAutoSave(true);
  box->SetReadOnly(true);
  table->Open();
  table->Next();
  int clicks = 0;
  struct Counter {
    int* n;
    void Clicked(TObject*) { ++*n; }
  } counter{&clicks};
  box->OnClick = TNotifyEvent(&counter, &Counter::Clicked);
  Click(box);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_TRUE(sold->Value());
  // Code is refused the same way as the user.
  box->SetChecked(false);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(box->State(), cbChecked);
  EXPECT_TRUE(sold->Value());
  // Once writable, a change from code is the user's: OnClick, and AutoSave
  // writes it.
  box->SetReadOnly(false);
  box->SetChecked(false);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(box->State(), cbUnchecked);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_FALSE(sold->Value());
  EXPECT_FALSE(box->Modified());
}

TEST_F(ChoiceControlsTest, TheCheckBoxRefusesAFieldThatIsNotBoolean) {
  TForm* form = ShownForm();
  auto* box = new TQXDWCheckBox(form);
  box->SetName("SoldBox");
  box->SetField(sold);
  try {
    box->SetField(kind);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Types mismatch"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("SoldBox"), std::string::npos) << e.what();
  }
  EXPECT_EQ(box->Field(), sold);
}

TEST_F(ChoiceControlsTest, APickerOnASmallTimeFieldTakesTheTimeKindAndStoresOnlyTheTime) {
  TForm* form = ShownForm();
  auto* picker = new TQXDWDateTimePicker(form);
  picker->SetParent(form);
  picker->SetBounds(10, 10, 140, 24);
  picker->SetField(at);
  picker->SetAutoSave(true);
  EXPECT_EQ(picker->Kind(), dtkTime);
  auto* datePicker = new TQXDWDateTimePicker(form);
  datePicker->SetField(day);
  EXPECT_EQ(datePicker->Kind(), dtkDate);
  table->Open();
  TDateTime tenThirty = 0;
  ASSERT_TRUE(TryEncodeTime(10, 30, 0, 0, tenThirty));
  table->Edit(false);
  at->SetTime(tenThirty);
  table->Post();
  EXPECT_NEAR(picker->Time(), tenThirty, 1e-6);
  EXPECT_FALSE(picker->Modified());
  // The picker carries a date too; only the time reaches the field.
  picker->SetFocus();
  QTest::keyClick(WidgetOf(picker), Qt::Key_Up);
  QApplication::processEvents();
  EXPECT_EQ(table->State(), qdsBrowse);
  const TDateTime stored = at->Value();
  EXPECT_LT(stored, 1.0);
  EXPECT_NEAR(stored, picker->Time(), 1e-6);
  EXPECT_GT(std::fabs(stored - tenThirty), 1e-4);
}

TEST_F(ChoiceControlsTest, TheComboBoxShowsAndWritesTheValuesOfItsPairs) {
  TForm* form = ShownForm();
  TQXKeyValueList kinds;
  kinds.Add("Bolt", TVariant::Int64(1));
  kinds.Add("Nut", TVariant::Int64(2));
  kinds.Add("Washer", TVariant::Int64(3));
  auto* combo = new TQXDWComboBox(form);
  combo->SetParent(form);
  combo->SetBounds(10, 10, 140, 24);
  combo->SetField(kind);
  combo->SetKeyValues(&kinds);
  combo->SetAutoSave(true);
  EXPECT_EQ(combo->Style(), csDropDownList);
  EXPECT_EQ(combo->Items().size(), 3u);
  table->Open();
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_FALSE(combo->Modified());
  combo->SetFocus();
  Key(combo, Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(kind->AsInteger(), 3);
  // A value that no pair has shows no choice.
  table->Next();
  EXPECT_EQ(combo->ItemIndex(), -1);
  table->Prior();
  Key(combo, Qt::Key_Delete);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_TRUE(kind->IsEmpty());
  // Read-only: the key changes nothing.
  combo->SetReadOnly(true);
  Key(combo, Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_TRUE(kind->IsEmpty());
  table->Close();
  EXPECT_EQ(combo->ItemIndex(), -1);
}

// The box follows its list: a change of the pairs refills the items and
// shows the field's value among them; a list that goes away leaves the box
// empty and unsubscribed; a box that goes first leaves the list with no
// observer to call.
TEST_F(ChoiceControlsTest, TheComboBoxFollowsItsListAndOutlivesIt) {
  TForm* form = ShownForm();
  auto* combo = new TQXDWComboBox(form);
  combo->SetParent(form);
  combo->SetBounds(10, 10, 140, 24);
  combo->SetField(kind);
  table->Open();
  {
    TQXKeyValueList kinds;
    kinds.Add("Bolt", TVariant::Int64(1));
    kinds.Add("Nut", TVariant::Int64(2));
    combo->SetKeyValues(&kinds);
    EXPECT_EQ(kinds.Observers().Count(), 1);
    EXPECT_EQ(combo->ItemIndex(), 1);
    // The field's value moves to another place in the list.
    kinds.BeginUpdate();
    kinds.Clear();
    kinds.Add("Washer", TVariant::Int64(3));
    kinds.Add("Screw", TVariant::Int64(4));
    kinds.Add("Nut", TVariant::Int64(2));
    kinds.EndUpdate();
    EXPECT_EQ(combo->Items(), (std::vector<std::string>{"Washer", "Screw", "Nut"}));
    EXPECT_EQ(combo->ItemIndex(), 2);
    kinds.ItemRef(2)->Key = "Hex nut";
    kinds.Changed();
    EXPECT_EQ(combo->Items()[2], "Hex nut");
    EXPECT_FALSE(combo->Modified());
    EXPECT_EQ(table->State(), qdsBrowse);

    // Another list: the first one no longer reaches the box.
    TQXKeyValueList other;
    other.Add("Nut", TVariant::Int64(2));
    combo->SetKeyValues(&other);
    EXPECT_EQ(kinds.Observers().Count(), 0);
    EXPECT_EQ(other.Observers().Count(), 1);
    kinds.Add("Rivet", TVariant::Int64(5));
    EXPECT_EQ(combo->Items(), (std::vector<std::string>{"Nut"}));
    EXPECT_EQ(combo->ItemIndex(), 0);
  }
  EXPECT_EQ(combo->KeyValues(), nullptr);
  EXPECT_TRUE(combo->Items().empty());
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_TRUE(combo->SelectedValue().IsEmpty());
  EXPECT_EQ(kind->AsInteger(), 2);

  TQXKeyValueList kept;
  kept.Add("Nut", TVariant::Int64(2));
  combo->SetKeyValues(&kept);
  delete combo;
  EXPECT_EQ(kept.Observers().Count(), 0);
  kept.Add("Bolt", TVariant::Int64(1));
}

// A post refused inside the table's transaction that the box started from
// browsing: the transaction is rolled back with the edit it began, the box
// shows the field's value again, the error reaches the application, and
// the box still takes the user's next choice.
TEST_F(ChoiceControlsTest, ARefusedSaveRollsBackAndTheComboBoxStillTakesChoices) {
  TForm* form = ShownForm();
  TQXKeyValueList kinds;
  kinds.Add("Bolt", TVariant::Int64(1));
  kinds.Add("Nut", TVariant::Int64(2));
  kinds.Add("Washer", TVariant::Int64(3));
  auto* combo = new TQXDWComboBox(form);
  combo->SetParent(form);
  combo->SetBounds(10, 10, 140, 24);
  combo->SetField(kind);
  combo->SetKeyValues(&kinds);
  combo->SetAutoSave(true);
  table->SetTransactionControls(true);
  table->SetExclusive(false);
  table->Open();
  bool inside = false;
  struct Veto {
    TQXComTable* t;
    bool* inside;
    void BeforePost(TObject*, bool&) {
      *inside = t->InTransaction();
      throw TQXSoftException("Posting is closed for today");
    }
  } veto{table, &inside};
  table->SetOnBeforePost(components::TQXExecuteQuery(&veto, &Veto::BeforePost));
  std::vector<std::string> errors;
  struct Catcher {
    std::vector<std::string>* errors;
    void Caught(TObject*, const std::exception& e) { errors->push_back(e.what()); }
  } catcher{&errors};
  TApplication::Instance().OnException = TExceptionEvent(&catcher, &Catcher::Caught);
  combo->SetFocus();
  Key(combo, Qt::Key_Down);
  TApplication::Instance().OnException = TExceptionEvent();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Posting is closed for today"), std::string::npos);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(kind->AsInteger(), 2);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_FALSE(combo->Modified());
  table->SetOnBeforePost(components::TQXExecuteQuery());
  Key(combo, Qt::Key_Up);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(kind->AsInteger(), 1);
}

// Browsing the dropped-down list with the arrows writes nothing; Enter takes
// the highlighted pair; Escape leaves the field's value shown.
TEST_F(ChoiceControlsTest, BrowsingTheDroppedDownListWritesOnlyOnEnter) {
  TForm* form = ShownForm();
  TQXKeyValueList kinds;
  kinds.Add("Bolt", TVariant::Int64(1));
  kinds.Add("Nut", TVariant::Int64(2));
  kinds.Add("Washer", TVariant::Int64(3));
  auto* combo = new TQXDWComboBox(form);
  combo->SetParent(form);
  combo->SetBounds(10, 10, 140, 24);
  combo->SetField(kind);
  combo->SetKeyValues(&kinds);
  combo->SetAutoSave(true);
  table->Open();
  combo->SetFocus();
  auto* box = qobject_cast<QComboBox*>(WidgetOf(combo));
  ASSERT_NE(box, nullptr);
  combo->SetDroppedDown(true);
  QApplication::processEvents();
  ASSERT_TRUE(combo->DroppedDown());
  QWidget* list = box->view();
  QTest::keyClick(list, Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_EQ(kind->AsInteger(), 2);
  EXPECT_EQ(table->State(), qdsBrowse);
  QTest::keyClick(list, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(kind->AsInteger(), 2);
  combo->SetDroppedDown(true);
  QApplication::processEvents();
  QTest::keyClick(box->view(), Qt::Key_Up);
  QTest::keyClick(box->view(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(kind->AsInteger(), 1);
  EXPECT_EQ(table->State(), qdsBrowse);
}

// A date the field refuses leaves the record in the user's edit with the
// other changes, and the picker shows the field's value again.
TEST_F(ChoiceControlsTest, ARefusedDateKeepsTheUsersOtherChanges) {
  TForm* form = ShownForm();
  auto* picker = new TQXDWDateTimePicker(form);
  picker->SetParent(form);
  picker->SetBounds(10, 10, 140, 24);
  picker->SetField(day);
  picker->SetAutoSave(true);
  table->Open();
  table->Edit(false);
  kind->SetAsInteger(9);
  day->SetReadOnly(true);
  const TDateTime shown = picker->DateTime();
  std::vector<std::string> errors;
  struct Catcher {
    std::vector<std::string>* errors;
    void Caught(TObject*, const std::exception& e) { errors->push_back(e.what()); }
  } catcher{&errors};
  TApplication::Instance().OnException = TExceptionEvent(&catcher, &Catcher::Caught);
  picker->SetFocus();
  QTest::keyClick(WidgetOf(picker), Qt::Key_Up);
  QApplication::processEvents();
  TApplication::Instance().OnException = TExceptionEvent();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(table->State(), qdsEdit);
  EXPECT_EQ(kind->AsInteger(), 9);
  EXPECT_TRUE(day->IsEmpty());
  EXPECT_EQ(picker->DateTime(), shown);
}

}  // namespace
}  // namespace qx::controls
