// Edit masks: the template alone, then a masked edit typed into, pasted
// into and left as a user would.
#include <QLineEdit>
#include <QTest>

#include "platform/codepage.h"
#include "platform/ui/edit_mask.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

struct MaskCase {
  const char* mask;
  const char* blank;      // BlankText
  const char* edit;       // an edit text
  const char* text;       // TextOf(edit)
  int firstInvalid;       // FirstInvalid(edit)
};

TEST(EditMaskTest, TemplatesGiveTheirBlankTextAndText) {
  const MaskCase cases[] = {
      // Date with the locale's separator, literals kept.
      {"!99/99/0000;1;_", "__.__.____", "12.05.2026", "12.05.2026", -1},
      {"!99/99/0000;1;_", "__.__.____", "12.__.____", "12.  .    ", 6},
      // Literals dropped; unfilled places at the end trimmed.
      {"000-00;0;*", "***-**", "123-4*", "1234", 5},
      {"000-00;0;*", "***-**", "12*-**", "12", 2},
      // "!" trims the unfilled places at the start instead.
      {"!9999;0;_", "____", "__12", "12", -1},
      // Escaped characters, spaces and an escaped field separator.
      {"\\(999\\) 99\\;9;1;_", "(___) __;_", "(12_) 34;5", "(12 ) 34;5", -1},
      {"_00:00;1; ", "   :  ", " 1 :30", " 1 :30", 2},
      // Optional places may stay empty.
      {"#99;0;_", "___", "-__", "-", -1},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.mask);
    TEditMask mask(c.mask);
    EXPECT_EQ(mask.BlankText(), c.blank);
    EXPECT_EQ(mask.TextOf(c.edit), c.text);
    EXPECT_EQ(mask.FirstInvalid(c.edit), c.firstInvalid);
    // What Text gives shows again as the same edit text.
    EXPECT_EQ(mask.EditTextOf(mask.TextOf(c.edit)), c.edit);
  }
}

TEST(EditMaskTest, PlacesAcceptTheirKindOfCharacterInTheirCase) {
  TEditMask mask(">LL<ll<>Aa0#c");
  std::string cyr = Utf8ToAnsi("бЖ");
  struct Probe {
    int place;
    char in;
    bool ok;
    char out;
  } probes[] = {
      {0, 'a', true, 'A'}, {0, '1', false, 0},  {1, cyr[0], true, Utf8ToAnsi("Б")[0]},
      {2, 'Q', true, 'q'}, {3, cyr[1], true, Utf8ToAnsi("ж")[0]}, {4, '7', true, '7'},
      {4, '-', false, 0},  {5, 'x', true, 'x'},  {6, 'x', false, 0},
      {7, '+', true, '+'}, {7, '5', true, '5'},  {7, 'e', false, 0},
      {8, ' ', true, ' '}, {8, '\t', false, 0},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.place);
    char c = p.in;
    EXPECT_EQ(mask.Accepts(p.place, c), p.ok);
    if (p.ok) {
      EXPECT_EQ(c, p.out);
    }
  }
  EXPECT_TRUE(mask.IsRequired(0));
  EXPECT_FALSE(mask.IsRequired(2));
  char past = '1';
  EXPECT_FALSE(mask.Accepts(9, past));  // past the end
  TEditMask none("");
  EXPECT_TRUE(none.Empty());
}

class MaskEditTest : public WidgetTest {
 protected:
  TMaskEdit* Masked(const std::string& mask) {
    TForm* form = ShownForm();
    auto* edit = new TMaskEdit(form);
    edit->SetParent(form);
    edit->SetEditMask(mask);
    auto* other = new TEdit(form);
    other->SetParent(form);
    other->SetTop(40);
    other_ = other;
    edit->SetFocus();
    QApplication::processEvents();
    return edit;
  }
  TEdit* other_ = nullptr;
};

TEST_F(MaskEditTest, TypingFillsThePlacesAndSkipsTheLiterals) {
  TMaskEdit* edit = Masked("!99/99/0000;1;_");
  QWidget* w = WidgetOf(edit);
  EXPECT_EQ(edit->EditText(), "__.__.____");
  EXPECT_EQ(edit->Text(), "  .  .    ");
  QTest::keyClick(w, Qt::Key_Home);
  QTest::keyClicks(w, "12x05");  // the letter is refused
  EXPECT_EQ(edit->EditText(), "12.05.____");
  EXPECT_EQ(static_cast<QLineEdit*>(w)->cursorPosition(), 6);
  // Typing overwrites; a typed separator at a separator moves past it.
  QTest::keyClick(w, Qt::Key_Home);
  QTest::keyClicks(w, "31");
  EXPECT_EQ(edit->EditText(), "31.05.____");
  static_cast<QLineEdit*>(w)->setCursorPosition(5);
  QTest::keyClicks(w, ".2026");
  EXPECT_EQ(edit->EditText(), "31.05.2026");
  // Backspace blanks the place before the caret, over the literal.
  QTest::keyClick(w, Qt::Key_End);
  for (int i = 0; i < 5; ++i) QTest::keyClick(w, Qt::Key_Backspace);
  EXPECT_EQ(edit->EditText(), "31.0_.____");
  EXPECT_EQ(static_cast<QLineEdit*>(w)->cursorPosition(), 4);
  // Typing at the end goes nowhere; Delete blanks without shifting.
  QTest::keyClick(w, Qt::Key_Home);
  QTest::keyClick(w, Qt::Key_Delete);
  EXPECT_EQ(edit->EditText(), "_1.0_.____");
  EXPECT_EQ(edit->EditText().size(), 10u);
  EXPECT_TRUE(edit->Modified());
}

TEST_F(MaskEditTest, PastedTextGoesThroughThePlaces) {
  TMaskEdit* edit = Masked("!99/99/0000;1;_");
  QWidget* w = WidgetOf(edit);
  QTest::keyClick(w, Qt::Key_Home);
  clipboard.SetText(u"31a122025");
  QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->EditText(), "31.12.2025");
  // Cutting blanks the places instead of shifting what follows.
  static_cast<QLineEdit*>(w)->setSelection(0, 2);
  QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(edit->EditText(), "__.12.2025");
  EXPECT_EQ(clipboard.Text(), u"31");
}

TEST_F(MaskEditTest, LeavingWithARequiredPlaceEmptyIsRefused) {
  TMaskEdit* edit = Masked("!99/99/0000;1;_");
  QWidget* w = WidgetOf(edit);
  QTest::keyClick(w, Qt::Key_Home);
  QTest::keyClicks(w, "0102");
  other_->SetFocus();
  QApplication::processEvents();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Invalid input value.  Use escape key to abandon changes.");
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(static_cast<QLineEdit*>(w)->cursorPosition(), 6);
  // Escape puts back the text held on entry.
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_EQ(edit->EditText(), "__.__.____");
  EXPECT_FALSE(edit->Modified());
  other_->SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_TRUE(other_->Focused());
}

TEST_F(MaskEditTest, CodeSetsTextThroughTheMask) {
  TMaskEdit* edit = Masked("000-00;0;*");
  edit->SetText("12345");
  EXPECT_EQ(edit->EditText(), "123-45");
  EXPECT_EQ(edit->Text(), "12345");
  EXPECT_FALSE(edit->Modified());
  edit->SetText("1x");
  EXPECT_EQ(edit->EditText(), "1**-**");
  // Without a mask it is a plain edit again, keeping what it shows.
  edit->SetEditMask("");
  EXPECT_FALSE(edit->IsMasked());
  EXPECT_EQ(edit->Text(), "1");
  edit->SetText("free text");
  EXPECT_EQ(edit->Text(), "free text");
}

}  // namespace
}  // namespace qx::platform::testing
