// The post button over a real file table, with real bound controls on a real
// form, driven by real keys and clicks: which controls it collects, one post
// inside one transaction, a refused value that rolls back and keeps the
// user's other changes, the codes that enable and disable it, its veto, and
// the checks that bind a control to it.
#include "controls/post_button.h"

#include <QImage>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "../platform/ui/qt_harness.h"
#include "components/table.h"
#include "controls/choice_controls.h"
#include "controls/data_controls.h"
#include "controls/navigator.h"
#include "scratch_dir.h"
#include "tables/datasets/table_test_support.h"
#include "foundation/scope_guards.h"

namespace qx::controls {
namespace {

using namespace platform;
using components::TQXBooleanField;
using components::kControlsCountUp;
using components::TQXComTable;
using components::TQXNotifyEvent;
using components::TQXLongIntField;
using components::TQXLongStringField;

// What the table and the button report, counted.
struct PostEvents {
  int posts = 0;
  int clicks = 0;
  int beforePost = 0;
  bool inTransactionBeforePost = false;
  std::vector<std::string> seenBeforePost;
  bool refuse = false;
  TQXComTable* table = nullptr;
  std::vector<TQXCustomField*> watched;

  void AfterPost(TObject*) { ++posts; }
  void Clicked(TObject*) { ++clicks; }
  void BeforePost(TObject*) {
    ++beforePost;
    inTransactionBeforePost = table->InTransaction();
    seenBeforePost.clear();
    for (TQXCustomField* f : watched) seenBeforePost.push_back(f->AsString());
  }
  void CanAction(TObject*, bool& can) { can = !refuse; }
};

class PostButtonTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    test::MakeTable(scratch.Path(), "PARTS",
                    {{"ID", qftLongInt},
                     {"NAME", qftLongString, 12},
                     {"QTY", qftSmallInt},
                     {"SOLD", qftBoolean},
                     {"KIND", qftLongInt},
                     {"NOTE", qftLongString, 40}},
                    {{"BY_ID", "ID"}},
                    {{test::I(10), test::S("bolt"), test::I(5), TVariant(false), test::I(1), test::S("zinc")},
                     {test::I(20), test::S("nut"), test::I(7), TVariant(true), test::I(2), test::S("brass")}});
    table = MakeComTable("PartsTable");
    other = MakeComTable("OtherTable");
    name = Field<TQXLongStringField>("NAME");
    qty = Field<components::TQXSmallIntField>("QTY");
    sold = Field<TQXBooleanField>("SOLD");
    kind = Field<TQXLongIntField>("KIND");
    note = Field<TQXLongStringField>("NOTE");
    kinds.Add("Bolt", TVariant::Int64(1));
    kinds.Add("Nut", TVariant::Int64(2));
    kinds.Add("Washer", TVariant::Int64(3));
    events.table = table;
    table->SetOnAfterPost(TQXNotifyEvent(&events, &PostEvents::AfterPost));
  }
  void TearDown() override {
    form_.reset();
    WidgetTest::TearDown();
  }

  TQXComTable* MakeComTable(const std::string& componentName) {
    auto* t = new TQXComTable(&module);
    t->SetName(componentName);
    t->SetLocation(scratch.Path());
    t->SetTableName("PARTS");
    t->SetExclusive(false);
    t->SetReadOnly(false);
    return t;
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

  template <class C>
  C* Place(TForm* form, TQXCustomField* field, int top, int height = 24) {
    auto* c = new C(form);
    c->SetParent(form);
    c->SetBounds(100, top, 160, height);
    c->SetField(field);
    return c;
  }

  TQXDWPostButton* PlaceButton(TWinControl* form, TQXComDataSource* source, const std::string& buttonName = "Apply") {
    auto* b = new TQXDWPostButton(form);
    b->SetName(buttonName);
    b->SetParent(form);
    b->SetBounds(100, 200, 80, 25);
    b->SetDataSource(source);
    b->OnClick = TNotifyEvent(&events, &PostEvents::Clicked);
    return b;
  }

  // The settings-window arrangement: a labelled edit, an edit, a memo, a
  // check box and a combo box, all bound to one post button.
  struct Form {
    TQXDWLabeledEdit* name;
    TQXDWEdit* qty;
    TQXDWMemo* note;
    TQXDWCheckBox* sold;
    TQXDWComboBox* kind;
    TQXDWPostButton* button;
  };
  Form Build() {
    TForm* form = ShownForm(300, 240);
    Form f{};
    f.name = Place<TQXDWLabeledEdit>(form, name, 10);
    f.name->SetLabelPosition(lpLeft);
    f.qty = Place<TQXDWEdit>(form, qty, 40);
    f.note = Place<TQXDWMemo>(form, note, 70, 40);
    f.sold = Place<TQXDWCheckBox>(form, sold, 120, 20);
    f.sold->SetCaption("Sold");
    f.kind = Place<TQXDWComboBox>(form, kind, 150);
    f.kind->SetKeyValues(&kinds);
    f.button = PlaceButton(form, table);
    for (TComponent* c : std::vector<TComponent*>{f.name, f.qty, f.note, f.sold, f.kind}) SetButton(c, f.button);
    table->SetTransactionControls(true);
    table->Open();
    QApplication::processEvents();
    return f;
  }
  static void SetButton(TComponent* c, TQXDWPostButton* b) {
    if (auto* e = dynamic_cast<TQXDWEdit*>(c)) e->SetPostButton(b);
    if (auto* m = dynamic_cast<TQXDWMemo*>(c)) m->SetPostButton(b);
    if (auto* x = dynamic_cast<TQXDWCheckBox*>(c)) x->SetPostButton(b);
    if (auto* p = dynamic_cast<TQXDWDateTimePicker*>(c)) p->SetPostButton(b);
    if (auto* k = dynamic_cast<TQXDWComboBox*>(c)) k->SetPostButton(b);
  }
  static TQXDWPostButton* ButtonOf(TComponent* c) {
    if (auto* e = dynamic_cast<TQXDWEdit*>(c)) return e->PostButton();
    if (auto* m = dynamic_cast<TQXDWMemo*>(c)) return m->PostButton();
    if (auto* x = dynamic_cast<TQXDWCheckBox*>(c)) return x->PostButton();
    if (auto* p = dynamic_cast<TQXDWDateTimePicker*>(c)) return p->PostButton();
    if (auto* k = dynamic_cast<TQXDWComboBox*>(c)) return k->PostButton();
    return nullptr;
  }

  // The NAME, QTY and SOLD of the record with the id, read with the engine
  // from the file.
  std::string OnDisk(std::int64_t wanted) {
    if (table->Active()) table->Close();
    TQXTable t;
    t.SetLocation(scratch.Path());
    t.SetTableName("PARTS");
    t.SetExclusive(false);
    t.OpenTable();
    std::string found = "<none>";
    for (t.First(); !t.GetEof(); t.Next()) {
      std::int64_t v = 0;
      t.GetFieldInteger("ID", v, -1);
      if (v != wanted) continue;
      std::string n, q, s;
      t.GetFieldAsStringByName("NAME", n);
      t.GetFieldAsStringByName("QTY", q);
      t.GetFieldAsStringByName("SOLD", s);
      found = n + "/" + q + "/" + s;
    }
    t.CloseTable(false);
    return found;
  }

  static void Type(TControl* c, const char* text) { QTest::keyClicks(WidgetOf(c), text); }
  static void Key(TControl* c, Qt::Key key) { QTest::keyClick(WidgetOf(c), key); }
  static void Press(TControl* c) {
    QTest::mouseClick(WidgetOf(c), Qt::LeftButton, Qt::NoModifier, QPoint(8, c->Height() / 2));
  }
  static void Retype(TQXDWEdit* edit, const char* text) {
    edit->SetFocus();
    edit->SelectAll();
    Type(edit, text);
  }

  test::ScratchDir scratch;
  TDataModule module{nullptr};
  TQXComTable* table = nullptr;
  TQXComTable* other = nullptr;
  TQXLongStringField* name = nullptr;
  components::TQXSmallIntField* qty = nullptr;
  TQXBooleanField* sold = nullptr;
  TQXLongIntField* kind = nullptr;
  TQXLongStringField* note = nullptr;
  TQXKeyValueList kinds;
  PostEvents events;
};

TEST_F(PostButtonTest, ThreeChangedControlsAreWrittenWithOnePostInOneTransaction) {
  Form f = Build();
  EXPECT_EQ(f.button->Caption(), "&Apply");
  EXPECT_EQ(f.button->Hint(), "Apply changes");
  EXPECT_TRUE(f.button->Default());
  EXPECT_EQ(f.button->ModalResult(), mrOk);
  // Seen first while the table is browsing: nothing to apply yet.
  EXPECT_FALSE(f.button->Enabled());
  const std::int32_t level = table->ControlsLevel();

  Retype(f.name, "anchor");
  EXPECT_TRUE(f.button->Enabled());
  Press(f.sold);
  f.kind->SetFocus();
  Key(f.kind, Qt::Key_Down);
  // Nothing is written before the click.
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(name->AsString(), "bolt");
  EXPECT_FALSE(sold->Value());
  EXPECT_EQ(kind->AsInteger(), 1);

  events.watched = {name, sold, kind};
  f.button->OnBeforePost = TNotifyEvent(&events, &PostEvents::BeforePost);
  Press(f.button);
  EXPECT_EQ(events.beforePost, 1);
  EXPECT_TRUE(events.inTransactionBeforePost);
  EXPECT_EQ(events.seenBeforePost, (std::vector<std::string>{"anchor", "True", "2"}));
  EXPECT_EQ(events.posts, 1);
  EXPECT_EQ(events.clicks, 1);
  EXPECT_EQ(f.button->ParentForm()->ModalResult(), mrOk);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(table->ControlsLevel(), level);
  EXPECT_TRUE(f.button->CollectedControls().empty());
  EXPECT_FALSE(f.button->Enabled());
  for (bool modified : {f.name->Modified(), f.sold->Modified(), f.kind->Modified()}) EXPECT_FALSE(modified);
  EXPECT_EQ(f.name->Text(), "anchor");
  EXPECT_EQ(f.qty->Text(), "5");
  EXPECT_EQ(OnDisk(10), "anchor/5/True");
}

TEST_F(PostButtonTest, EnterInAnEditPressesTheApplyButton) {
  Form f = Build();
  Retype(f.qty, "12");
  Key(f.qty, Qt::Key_Return);
  EXPECT_EQ(events.clicks, 1);
  EXPECT_EQ(events.posts, 1);
  EXPECT_EQ(qty->AsInteger(), 12);
  EXPECT_EQ(OnDisk(10), "bolt/12/False");
}

TEST_F(PostButtonTest, ARefusedValueRollsBackAndKeepsTheRecordInEditWithTheOtherChanges) {
  Form f = Build();
  const std::int32_t level = table->ControlsLevel();
  Retype(f.name, "anchor");
  Press(f.sold);
  Retype(f.qty, "999999");  // beyond a small integer
  Press(f.button);
  // The refusal reaches the user; the click goes no further.
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(events.clicks, 0);
  EXPECT_EQ(f.button->ParentForm()->ModalResult(), mrNone);
  EXPECT_EQ(events.posts, 0);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(table->ControlsLevel(), level);
  EXPECT_FALSE(f.button->Enabled());
  // The record is still being edited, with the accepted changes.
  EXPECT_EQ(table->State(), qdsEdit);
  EXPECT_EQ(name->AsString(), "anchor");
  EXPECT_TRUE(sold->Value());
  EXPECT_EQ(qty->AsInteger(), 5);
  EXPECT_EQ(f.name->Text(), "anchor");
  EXPECT_EQ(f.qty->Text(), "5");
  // A corrected value goes through with the rest.
  Retype(f.qty, "9");
  EXPECT_TRUE(f.button->Enabled());
  Press(f.button);
  EXPECT_EQ(events.posts, 1);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(OnDisk(10), "anchor/9/True");
}

TEST_F(PostButtonTest, OnlyTheChangedControlsAreStoredAndAllShowTheRecordAfterwards) {
  Form f = Build();
  // Text put in from code, not typed: the edit is not counted as changed.
  f.qty->SetText("77");
  f.qty->SetModified(false);
  Retype(f.name, "pin");
  Press(f.button);
  EXPECT_EQ(events.posts, 1);
  EXPECT_EQ(qty->AsInteger(), 5);
  EXPECT_EQ(f.qty->Text(), "5");
  EXPECT_EQ(f.name->Text(), "pin");
  EXPECT_EQ(OnDisk(10), "pin/5/False");
}

TEST_F(PostButtonTest, WithNothingChangedTheClickPostsOnlyAnEditUnderWay) {
  TForm* form = ShownForm(300, 240);
  TQXDWPostButton* button = PlaceButton(form, table);
  table->Open();
  QApplication::processEvents();
  button->SetEnabled(true);
  Press(button);
  EXPECT_EQ(events.posts, 0);
  EXPECT_EQ(events.clicks, 1);
  EXPECT_FALSE(button->Enabled());
  // An edit made from code is posted by the click.
  table->Edit(false);
  name->SetAsString("cap");
  button->SetEnabled(true);
  Press(button);
  EXPECT_EQ(events.posts, 1);
  EXPECT_EQ(table->State(), qdsBrowse);
  EXPECT_EQ(OnDisk(10), "cap/5/False");
}

TEST_F(PostButtonTest, ARefusingCanActionProcStopsTheClickYetDisablesTheButton) {
  Form f = Build();
  f.button->CanActionProc = TQXButtonCanActionProc(&events, &PostEvents::CanAction);
  events.refuse = true;
  Retype(f.name, "anchor");
  EXPECT_TRUE(f.button->Enabled());
  Press(f.button);
  EXPECT_EQ(events.clicks, 0);
  EXPECT_EQ(events.posts, 0);
  EXPECT_EQ(f.button->ParentForm()->ModalResult(), mrNone);
  EXPECT_FALSE(f.button->Enabled());
  EXPECT_EQ(name->AsString(), "bolt");
  EXPECT_TRUE(f.name->Modified());
  // Closed or with its controls disabled, the source refuses the click too.
  events.refuse = false;
  table->DisableControls(false);
  f.button->SetEnabled(true);
  Press(f.button);
  EXPECT_EQ(events.clicks, 0);
  table->EnableControls(kControlsCountUp);
  // Enabling the controls showed the record again: the edit is typed anew.
  EXPECT_EQ(f.name->Text(), "bolt");
  Retype(f.name, "anchor");
  Press(f.button);
  EXPECT_EQ(events.clicks, 1);
  EXPECT_EQ(name->AsString(), "anchor");
}

TEST_F(PostButtonTest, AButtonStoresNoneOfTheControlsBoundToAnotherButton) {
  Form f = Build();
  TQXDWPostButton* second = PlaceButton(f.button->ParentForm(), table, "Second");
  second->SetLeft(190);
  Retype(f.name, "anchor");
  Press(f.sold);
  second->SetEnabled(true);
  Press(second);
  EXPECT_EQ(events.posts, 0);
  EXPECT_EQ(name->AsString(), "bolt");
  EXPECT_FALSE(sold->Value());
  EXPECT_TRUE(f.name->Modified());
  EXPECT_TRUE(f.sold->Modified());
  // Their own button still writes them.
  Press(f.button);
  EXPECT_EQ(events.posts, 1);
  EXPECT_EQ(OnDisk(10), "anchor/5/True");
}

TEST_F(PostButtonTest, TheSourcesCodesEnableAndDisableTheButton) {
  TForm* form = ShownForm(300, 240);
  TQXDWPostButton* button = PlaceButton(form, table);
  table->Open();
  QApplication::processEvents();
  EXPECT_FALSE(button->Enabled());
  struct Step {
    const char* what;
    std::function<void()> act;
    bool enabled;
  };
  const std::vector<Step> steps{
      {"edit started", [&] { table->Edit(false); }, true},
      {"cancelled", [&] { table->Cancel(); }, false},
      {"appended", [&] { table->Append(false); }, true},
      {"cancelled again", [&] { table->Cancel(); }, false},
      {"edit started again", [&] { table->Edit(false); }, true},
      {"controls enabled", [&] { table->EnableControls(table->DisableControls(false)); }, false},
      {"edit under way, a value changes", [&] {
         button->SetEnabled(true);
         name->SetAsString("cap");
       }, true},
      {"refreshed", [&] {
         table->Cancel();
         button->SetEnabled(true);
         table->Refresh();
       }, false},
      {"after next", [&] {
         button->SetEnabled(true);
         table->Next();
       }, true},
      {"scrolled", [&] { table->First(); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(button->Enabled(), step.enabled);
  }
  // The start of an edit gives back only the value last assigned.
  button->SetEnabled(false);
  table->Edit(false);
  EXPECT_FALSE(button->Enabled());
  table->Cancel();
}

TEST_F(PostButtonTest, ControlsRefuseAButtonOfNoTableOrOfAnotherTable) {
  TForm* form = ShownForm(300, 240);
  TQXDWPostButton* orphan = PlaceButton(form, nullptr, "Orphan");
  TQXDWPostButton* foreign = PlaceButton(form, other, "Foreign");
  TQXDWPostButton* good = PlaceButton(form, table, "Good");
  auto* edit = Place<TQXDWEdit>(form, name, 10);
  auto* memo = Place<TQXDWMemo>(form, note, 40);
  auto* box = Place<TQXDWCheckBox>(form, sold, 90);
  auto* combo = Place<TQXDWComboBox>(form, kind, 120);
  combo->SetKeyValues(&kinds);
  for (TComponent* c : std::vector<TComponent*>{edit, memo, box, combo}) {
    SCOPED_TRACE(c->ClassInfo().Name());
    c->SetName(std::string("Ctl") + c->ClassInfo().Name());
    struct Case {
      TQXDWPostButton* button;
      std::string message;
    };
    for (const Case& k : {Case{orphan, "Undefined Table property with Orphan"},
                          Case{foreign, "Tables does not match with Foreign and PartsTable"}}) {
      try {
        SetButton(c, k.button);
        ADD_FAILURE() << "no error for " << k.button->Name();
      } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(k.message), std::string::npos) << text;
        EXPECT_NE(text.find(c->Name()), std::string::npos) << text;
      }
      EXPECT_EQ(ButtonOf(c), nullptr);
    }
    SetButton(c, good);
    EXPECT_EQ(ButtonOf(c), good);
  }
  // AutoSave goes off once a button is assigned to a ready control.
  auto* saver = Place<TQXDWEdit>(form, qty, 160);
  saver->SetAutoSave(true);
  saver->SetPostButton(good);
  EXPECT_FALSE(saver->AutoSave());
  // Freeing the button drops every reference to it.
  delete good;
  for (TComponent* c : std::vector<TComponent*>{edit, memo, box, combo, saver}) EXPECT_EQ(ButtonOf(c), nullptr);
}

// The settings-window arrangement with a change under way, as a person sees
// it (under Xvfb by its CTest entry).
TEST_F(PostButtonTest, RendersAFormWithAPostButton) {
  // The classic look of the reference pictures, for this test only.
  const TQXScopedValue<bool> classic(UseThemedDrawing, false);
  name->SetCaption("Name");
  Form f = Build();
  Retype(f.name, "anchor");
  QApplication::processEvents();
  EXPECT_TRUE(f.button->Enabled());
  QImage image = Grab(f.button->ParentForm());
  const char* out = std::getenv("QX_POST_BUTTON_PNG");
  std::string path = out ? out : std::string(::testing::TempDir()) + "post_button_form.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

}  // namespace
}  // namespace qx::controls
