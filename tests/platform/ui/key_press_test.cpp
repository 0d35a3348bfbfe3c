// The characters that keys without text type: Enter, Esc, Tab and the Ctrl
// combinations reach KeyPress after KeyDown, unless a dialog key or a
// shortcut took the key first, driven by real key events.
#include <QTest>

#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Records what reaches its KeyDown and KeyPress; can zero a character, or
// want every dialog key itself (as a grid does).
class TKeyRecorder : public TEdit {
 public:
  using TEdit::TEdit;
  std::vector<int> chars;
  int downs = 0;
  char drop = 0;
  std::uint16_t dropDown = 0;
  bool wantsAll = false;

 protected:
  unsigned DialogCodes() const override { return wantsAll ? dlgcWantAllKeys | dlgcWantTab : TEdit::DialogCodes(); }
  void KeyDown(std::uint16_t& key, TShiftState shift) override {
    // The modifier keys have their own KeyDown, as on the platform.
    if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) ++downs;
    if (key == dropDown) key = 0;
    TEdit::KeyDown(key, shift);
  }
  void KeyPress(char& key) override {
    chars.push_back(static_cast<unsigned char>(key));
    if (key == drop) key = 0;
    TEdit::KeyPress(key);
  }
};

class KeyPressTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    form = ShownForm();
    edit = new TKeyRecorder(form);
    edit->SetParent(form);
    edit->SetFocus();
    QApplication::processEvents();
  }
  QWidget* Native() const { return WidgetOf(edit); }
  TForm* form = nullptr;
  TKeyRecorder* edit = nullptr;
};

TEST_F(KeyPressTest, KeysWithoutTextTypeTheirControlCharacters) {
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int typed;  // -1: no character
  };
  const Row rows[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier, 13},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 13},
      {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, 13},
      {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, 10},
      {"Esc", Qt::Key_Escape, Qt::NoModifier, 27},
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, 1},
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, 3},
      {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, 13},
      {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 26},
      {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, 27},
      {"Ctrl+\\", Qt::Key_Backslash, Qt::ControlModifier, 28},
      {"Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier, 29},
      {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, 127},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, 8},
      {"Ctrl+1", Qt::Key_1, Qt::ControlModifier, -1},
      {"Alt+A", Qt::Key_A, Qt::AltModifier, -1},
      {"Ctrl+Alt+A", Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, -1},
      {"F2", Qt::Key_F2, Qt::NoModifier, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    edit->chars.clear();
    edit->downs = 0;
    QTest::keyClick(Native(), row.key, row.mods);
    EXPECT_EQ(edit->downs, 1);  // KeyDown first, for every key
    if (row.typed < 0)
      EXPECT_TRUE(edit->chars.empty());
    else
      EXPECT_EQ(edit->chars, std::vector<int>{row.typed});
  }
}

TEST_F(KeyPressTest, TabTypesItsCharacterOnlyInAControlThatWantsIt) {
  auto* next = new TEdit(form);
  next->SetParent(form);
  next->SetTop(40);
  // The form takes Tab to move the focus.
  QTest::keyClick(Native(), Qt::Key_Tab);
  EXPECT_TRUE(edit->chars.empty());
  EXPECT_TRUE(next->Focused());
  edit->SetFocus();
  edit->wantsAll = true;
  QTest::keyClick(Native(), Qt::Key_Tab);
  QTest::keyClick(Native(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(edit->chars, (std::vector<int>{9, 9}));
  EXPECT_TRUE(edit->Focused());
}

TEST_F(KeyPressTest, ADialogKeyThatIsTakenTypesNothing) {
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetTop(40);
  ok->SetDefault(true);
  int clicks = 0;
  struct Counter {
    int* n;
    void Click(TObject*) { ++*n; }
  } counter{&clicks};
  ok->OnClick = TNotifyEvent(&counter, &Counter::Click);
  QTest::keyClick(Native(), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(edit->chars.empty());
  // A control that wants Enter gets it, and the button stays up.
  edit->wantsAll = true;
  QTest::keyClick(Native(), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(edit->chars, std::vector<int>{13});
}

TEST_F(KeyPressTest, AKeyZeroedInKeyDownOrItsCharacterZeroedDoesNothingMore) {
  edit->SetText("abc");
  edit->SetSelLength(0);
  // Zeroed in KeyDown: no character at all.
  edit->dropDown = 'A';
  QTest::keyClick(Native(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(edit->chars.empty());
  // Zeroed in KeyPress: the edit does not select all.
  edit->dropDown = 0;
  edit->drop = 1;
  QTest::keyClick(Native(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit->chars, std::vector<int>{1});
  EXPECT_EQ(edit->SelLength(), 0);
  // Left alone, it does.
  edit->drop = 0;
  QTest::keyClick(Native(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit->SelLength(), 3);
}

}  // namespace
}  // namespace qx::platform::testing
