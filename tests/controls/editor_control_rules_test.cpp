// The editor control rules: the registry's 27 pairs in order with exact-class
// lookup, and the rules at work on real controls (text read back in the type
// last put in, captions, check box, combo box, and the field-bound controls
// carrying their field over a real file table).
#include "controls/editor_control_rules.h"

#include <QTest>

#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/numeric_edits.h"
#include "components/table.h"
#include "controls/choice_controls.h"
#include "controls/data_controls.h"
#include "controls/lookup_combo.h"
#include "platform/conversion_error.h"
#include "platform/ui/editors.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"

namespace qx::controls {
namespace {

using namespace platform;

// An edit class of a program's own, derived from a registered one.
class TPartNumberEdit : public TEdit {
 public:
  explicit TPartNumberEdit(TComponent* owner) : TEdit(owner) {}
  QX_PUBLISHED();
};

const TMetaClass& TPartNumberEdit::StaticClass() {
  // The static is built on the first call and shared by later ones, so its address stays the same.
  // The test below relies on this when it compares a stored ControlClass with the address of
  // StaticClass().
  static const TMetaClass meta =
      TMetaClass::Of<TPartNumberEdit, TEdit>("TPartNumberEdit", [](TClassBuilder<TPartNumberEdit>&) {});
  return meta;
}

// A target for change events. It counts the calls and ignores the sender.
struct Counter {
  int n = 0;
  void Hit(TObject*) { ++n; }
};

TEST(EditorControlRulesRegistry, HoldsTheTwentySevenPairsInOrder) {
  // The order counts as well as the names: a pair's place here is the index the registry must give
  // for it.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"TEdit", "TQXEditorControlRulesTEdit"},
      {"TMemo", "TQXEditorControlRulesTMemo"},
      {"TMaskEdit", "TQXEditorControlRulesTMaskEdit"},
      {"TLabeledEdit", "TQXEditorControlRulesTLabeledEdit"},
      {"TRichEdit", "TQXEditorControlRulesTRichEdit"},
      {"TCheckBox", "TQXEditorControlRulesTCheckBox"},
      {"TDateTimePicker", "TQXEditorControlRulesTDateTimePicker"},
      {"TComboBox", "TQXEditorControlRulesTComboBox"},
      {"TComboBoxEx", "TQXEditorControlRulesTComboBoxEx"},
      {"TSpinEdit", "TQXEditorControlRulesTSpinEdit"},
      {"TQXDWEdit", "TQXEditorControlRulesTQXDWEdit"},
      {"TQXDWLookupComboBox", "TQXEditorControlRulesTQXDWLookupComboBox"},
      {"TQXDWMemo", "TQXEditorControlRulesTQXDWMemo"},
      {"TQXDWLabeledEdit", "TQXEditorControlRulesTQXDWLabeledEdit"},
      {"TQXDWCheckBox", "TQXEditorControlRulesTQXDWCheckBox"},
      {"TQXDWComboBox", "TQXEditorControlRulesTQXDWComboBox"},
      {"TQXDWDateTimePicker", "TQXEditorControlRulesTQXDWDateTimePicker"},
      {"TLabel", "TQXEditorControlRulesTLabel"},
      {"TPanel", "TQXEditorControlRulesTPanel"},
      {"TStaticText", "TQXEditorControlRulesTStaticText"},
      {"TQXDWText", "TQXEditorControlRulesTQXDWText"},
      {"TQXIntegerEdit", "TQXEditorControlRulesTMaskEdit"},
      {"TQXCardinalEdit", "TQXEditorControlRulesTMaskEdit"},
      {"TQXFloatEdit", "TQXEditorControlRulesTMaskEdit"},
      {"TQXCurrencyEdit", "TQXEditorControlRulesTMaskEdit"},
      {"TQXDateEdit", "TQXEditorControlRulesTMaskEdit"},
      {"TQXTimeEdit", "TQXEditorControlRulesTMaskEdit"},
  };
  // A second start adds nothing.
  StartEditorControlRules();
  StartEditorControlRules();
  const TQXEditorControlRulesRegistry& registry = EditorControlRulesRegistry();
  // This has to be an ASSERT, because the loop below indexes expected by the registry's count and
  // would read past its end if a pair were added without a line here.
  ASSERT_EQ(registry.Count(), 27);
  for (int i = 0; i < registry.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(registry.GetItem(i).ControlClass->Name(), expected[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(registry.GetItem(i).RulesClass->Name(), expected[static_cast<std::size_t>(i)].second);
    // Looking a class up must lead back to its own position. A control class listed twice could
    // not pass, since one lookup cannot return two indexes.
    EXPECT_EQ(registry.IndexOf(*registry.GetItem(i).ControlClass), i);
  }
  // The six numeric, date and time edits share the mask edit's rules class.
  EXPECT_EQ(registry.GetItem(21).RulesClass, registry.GetItem(2).RulesClass);
  // The valid indexes are 0 to 26, so these are the nearest bad ones on either side.
  for (int bad : {-1, 27}) {
    try {
      registry.GetItem(bad);
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      // Only part of the message is compared, which leaves the rest of the wording and the exact
      // exception type open.
      EXPECT_NE(std::string(e.what()).find("Index out of bounds"), std::string::npos) << e.what();
    }
  }
}

TEST(EditorControlRulesRegistry, LooksUpExactClassesAndKeepsTheFirstPair) {
  StartEditorControlRules();
  const TQXEditorControlRulesRegistry& registry = EditorControlRulesRegistry();
  // Positions count from zero, so the labeled edit is the fourteenth line of the expected list.
  EXPECT_EQ(registry.IndexOf(TQXDWLabeledEdit::StaticClass()), 13);
  EXPECT_EQ(registry.IndexOf(TQXDWEdit::StaticClass()), 10);
  // Derived from registered classes, not registered themselves.
  EXPECT_EQ(registry.IndexOf(TPartNumberEdit::StaticClass()), -1);
  EXPECT_EQ(registry.IndexOf(components::TQXNumericEdit::StaticClass()), -1);
  EXPECT_EQ(registry.IndexOf(TCustomEdit::StaticClass()), -1);

  // A separate registry, so that the extra pairs never reach the global one the other tests use.
  TQXEditorControlRulesRegistry own;
  const TQXEditorControlRulesClass& first = *registry.GetItem(0).RulesClass;
  const TQXEditorControlRulesClass& other = *registry.GetItem(1).RulesClass;
  own.Register(TEdit::StaticClass(), first);
  // A second pair for the same control class is dropped without an error, and TEdit keeps the
  // rules class it was first given.
  own.Register(TEdit::StaticClass(), other);
  // A derived class counts as a new one even though its base is already there. Three calls
  // therefore leave two pairs.
  own.Register(TPartNumberEdit::StaticClass(), other);
  ASSERT_EQ(own.Count(), 2);
  EXPECT_EQ(own.GetItem(0).RulesClass, &first);
  EXPECT_EQ(own.GetItem(1).ControlClass, &TPartNumberEdit::StaticClass());
}

// Makes sure the rules are registered before each test, and gives the tests a way to place a
// control on the form and get its rules as the registry would hand them out.
class EditorRulesTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    StartEditorControlRules();
  }
  void TearDown() override {
    // The form goes first, and the controls it owns go with it. In the field-bound tests this
    // happens while the fields they are bound to still exist, as those are members of the fixture
    // and live until its destructor.
    form_.reset();
    WidgetTest::TearDown();
  }
  // The rules the registry gives the control's class.
  static std::unique_ptr<TQXEditorControlRules> RulesFor(TControl* control) {
    const TQXEditorControlRulesRegistry& registry = EditorControlRulesRegistry();
    // ClassInfo gives the control's actual class, so a plain TControl pointer is enough to find
    // the right pair. An unregistered class gives null.
    const int index = registry.IndexOf(control->ClassInfo());
    if (index < 0) return nullptr;
    return registry.GetItem(index).RulesClass->Create(control);
  }
  template <class C>
  C* Place(TForm* form, int top) {
    // The form is the owner, so the tests never delete the control.
    auto* c = new C(form);
    c->SetParent(form);
    c->SetBounds(10, top, 150, c->Height());
    return c;
  }
};

TEST_F(EditorRulesTest, TextEditorsGiveTheirTextBackInTheTypeLastPutIn) {
  TForm* form = ShownForm(300, 300);
  // The integer edit is registered with the mask edit's rules class, so the same rules run here on
  // two different controls.
  std::vector<TControl*> editors{Place<TEdit>(form, 10), Place<TMaskEdit>(form, 40), Place<TMemo>(form, 70),
                                 Place<components::TQXIntegerEdit>(form, 130)};
  for (TControl* control : editors) {
    SCOPED_TRACE(control->ClassInfo().Name());
    auto rules = RulesFor(control);
    ASSERT_NE(rules, nullptr);
    Counter changes;
    rules->SetOnChange(TNotifyEvent(&changes, &Counter::Hit));
    rules->SetValue(TVariant::Integer(42));
    EXPECT_EQ(control->Text(), "42");
    EXPECT_EQ(rules->ValueType(), varInteger);
    // The user types; the text comes back as an Integer, read leniently.
    auto* win = static_cast<TWinControl*>(control);
    win->SetFocus();
    // Clears the 42 first, or the typed digits would be added to it.
    control->SetText(std::string());
    QTest::keyClicks(WidgetOf(control), "0017");
    TVariant value;
    rules->GetValue(value);
    EXPECT_EQ(value.VarType(), varInteger);
    // The control holds 0017, and the Integer type remembered from the 42 turns it into 17.
    EXPECT_EQ(value.ToInteger(), 17);
    // The handler was set before SetValue and SetText, so the count may include more than the
    // typing. Only a rise is checked.
    EXPECT_GT(changes.n, 0);
    rules->SetReadOnly(true);
    EXPECT_TRUE(rules->ReadOnly());
    // A text value gives the text back as it stands.
    rules->SetValue(TVariant::String("M8"));
    rules->GetValue(value);
    EXPECT_EQ(value.ToString(), "M8");
  }
}

TEST_F(EditorRulesTest, CaptionsCheckBoxesPickersAndComboBoxes) {
  TForm* form = ShownForm(300, 300);
  auto* label = Place<TLabel>(form, 10);
  auto rules = RulesFor(label);
  rules->SetValue(TVariant::Double(2.5));
  rules->SetReadOnly(true);  // kept, nothing else
  EXPECT_TRUE(rules->ReadOnly());
  TVariant value;
  rules->GetValue(value);
  EXPECT_EQ(value.VarType(), varDouble);
  EXPECT_DOUBLE_EQ(value.ToDouble(), 2.5);

  auto* box = Place<TCheckBox>(form, 40);
  box->SetCaption("Sold");
  rules = RulesFor(box);
  rules->Prepare();
  EXPECT_EQ(box->Caption(), "");
  rules->SetValue(TVariant::Boolean(true));
  EXPECT_TRUE(box->Checked());
  Counter clicks;
  rules->SetOnChange(TNotifyEvent(&clicks, &Counter::Hit));
  // Clicks close to the left edge at half height, on the check mark, as the caption is now empty
  // and the rest of the 150 pixels may not react.
  QTest::mouseClick(WidgetOf(box), Qt::LeftButton, Qt::NoModifier, QPoint(6, box->Height() / 2));
  // Exactly one, because the handler was attached after the box was checked by SetValue. The click
  // then turns true into false.
  EXPECT_EQ(clicks.n, 1);
  rules->GetValue(value);
  EXPECT_EQ(value.VarType(), varBoolean);
  EXPECT_FALSE(value.ToBoolean());

  auto* picker = Place<TDateTimePicker>(form, 70);
  rules = RulesFor(picker);
  rules->SetValue(TVariant::Double(45000.5));
  rules->GetValue(value);
  // Unlike the text editors, the picker answers with its own type and not the Double put in. The
  // half day, noon, must survive as well.
  EXPECT_EQ(value.VarType(), varDate);
  EXPECT_DOUBLE_EQ(value.ToDouble(), 45000.5);

  auto* combo = Place<TComboBox>(form, 100);
  combo->SetItems({"Bolt", "Nut", "Washer"});
  rules = RulesFor(combo);
  // The string is read as an item index, not searched for among the items: 2 selects Washer, and
  // the value comes back as an Integer.
  rules->SetValue(TVariant::String("2"));
  EXPECT_EQ(combo->ItemIndex(), 2);
  rules->GetValue(value);
  EXPECT_EQ(value.VarType(), varInteger);
  EXPECT_EQ(value.ToInteger(), 2);

  // Rules made for a control of another class are refused.
  const TQXEditorControlRulesRegistry& registry = EditorControlRulesRegistry();
  EXPECT_THROW(registry.GetItem(registry.IndexOf(TCheckBox::StaticClass())).RulesClass->Create(combo),
               EInvalidCast);
}

// Adds a file table with one row and two field components over it. The table stays closed here, so
// a test can bind its controls first.
class FieldRulesTest : public EditorRulesTest {
 protected:
  void SetUp() override {
    EditorRulesTest::SetUp();
    test::MakeTable(scratch.Path(), "PARTS", {{"ID", qftLongInt}, {"NAME", qftLongString, 12}, {"SOLD", qftBoolean}},
                    {{"BY_ID", "ID"}}, {{test::I(10), test::S("bolt"), TVariant(false)}});
    table = new components::TQXComTable(&module);
    table->SetName("PartsTable");
    table->SetLocation(scratch.Path());
    table->SetTableName("PARTS");
    // The test types into a bound control and commits, so the table must accept changes.
    table->SetReadOnly(false);
    name = Field<components::TQXLongStringField>("NAME");
    sold = Field<components::TQXBooleanField>("SOLD");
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
  // Members are destroyed in reverse order, so the module, with the table and fields it owns, is
  // gone before the directory holding the table's files.
  test::ScratchDir scratch;
  TDataModule module{nullptr};
  components::TQXComTable* table = nullptr;
  components::TQXLongStringField* name = nullptr;
  components::TQXBooleanField* sold = nullptr;
};

TEST_F(FieldRulesTest, BoundControlsCarryTheirFieldAndCommitAfterAChange) {
  TForm* form = ShownForm(300, 200);
  auto* edit = Place<TQXDWLabeledEdit>(form, 30);
  edit->EditLabel()->SetCaption("Name");
  auto rules = RulesFor(edit);
  ASSERT_NE(rules, nullptr);
  rules->Prepare();
  EXPECT_TRUE(edit->AutoSave());
  EXPECT_EQ(edit->EditLabel()->Caption(), "");
  rules->SetValue(FieldReference(name));
  EXPECT_EQ(edit->Field(), name);
  TVariant value;
  rules->GetValue(value);
  EXPECT_TRUE(value.IsByRef());
  // The reference holds the address of the TComponent part. The cast goes through TComponent first
  // because a direct cast to void could give another address.
  EXPECT_EQ(value.RawRef(), static_cast<void*>(static_cast<TComponent*>(name)));
  Counter changes;
  rules->SetOnChange(TNotifyEvent(&changes, &Counter::Hit));
  // The table opens after the binding, so the edit has to pick up the row's text by itself.
  table->Open();
  EXPECT_EQ(edit->Text(), "bolt");
  edit->SetFocus();
  // With everything selected, the typing replaces bolt instead of adding to it.
  edit->SelectAll();
  QTest::keyClicks(WidgetOf(edit), "nut");
  EXPECT_GT(changes.n, 0);
  rules->AfterChange();
  // AfterChange has posted the edit: the table is back in browse state and the field holds the new
  // text.
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(name->AsString(), "nut");
  rules->SetReadOnly(true);
  EXPECT_TRUE(edit->ReadOnly());

  // Anything but a field reference is refused; Empty unbinds.
  EXPECT_THROW(rules->SetValue(TVariant::Integer(5)), std::exception);
  // The table is a component but not a field, so a reference of the right form is still refused.
  // The edit keeps its earlier binding after both failures.
  EXPECT_THROW(rules->SetValue(FieldReference(table)), std::exception);
  EXPECT_EQ(edit->Field(), name);
  rules->SetValue(TVariant());
  EXPECT_EQ(edit->Field(), nullptr);

  auto* box = Place<TQXDWCheckBox>(form, 80);
  box->SetCaption("Sold");
  rules = RulesFor(box);
  rules->Prepare();
  EXPECT_EQ(box->Caption(), "");
  EXPECT_TRUE(box->AutoSave());
  rules->SetValue(FieldReference(sold));
  EXPECT_EQ(box->Field(), sold);
  rules->SetReadOnly(true);
  EXPECT_TRUE(box->ReadOnly());

  // The date picker takes date and time fields only.
  auto* picker = Place<TQXDWDateTimePicker>(form, 110);
  rules = RulesFor(picker);
  // NAME is a string field, and the refusal must leave the picker unbound.
  EXPECT_THROW(rules->SetValue(FieldReference(name)), std::exception);
  EXPECT_EQ(picker->Field(), nullptr);

  // The text only shows its field: read-only and the change event are kept
  // by the rules alone.
  auto* text = Place<TQXDWText>(form, 140);
  rules = RulesFor(text);
  rules->Prepare();
  rules->SetReadOnly(true);
  rules->SetValue(FieldReference(name));
  EXPECT_EQ(text->Field(), name);
  // The caption is the text committed through the edit above, not the bolt the table was made
  // with.
  EXPECT_EQ(text->Caption(), "nut");
  // Passes as long as nothing is thrown.
  rules->AfterChange();
}

}  // namespace
}  // namespace qx::controls
