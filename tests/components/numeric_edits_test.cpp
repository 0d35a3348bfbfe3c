/*
 * Drives two kinds of widget on a shown form: edits that filter typed and pasted characters by
 * kind and locale, and a progress bar that tracks a position inside one of several items. Typed
 * makes an edit, focuses it, sends the text as key events and returns what was kept. Format
 * settings have to be in place before an edit is created, because its limit and separators are
 * fixed then. The bar tests take a new widget from Bar, move it through its setters and check its
 * state or a grabbed image.
 */
#include <QTest>

#include "components/double_progress_bar.h"
#include "components/numeric_edits.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"
#include "platform/ui/qt/host.h"
#include "../platform/ui/qt_harness.h"

namespace qx::components {
namespace {

using platform::testing::PixelOf;
using platform::testing::TypeText;
using platform::testing::WidgetTest;
using platform::WidgetOf;

class NumericEditTest : public WidgetTest {
 protected:
  // Types ANSI text into a new edit of class E; answers what it holds.
  template <class E>
  std::string Typed(const std::string& ansi) {
    E* edit = new E(ShownForm());
    edit->SetParent(form_.get());
    edit->SetFocus();
    QApplication::processEvents();
    // Input is given as ANSI bytes, so "\xA0" and "\xF0" must become UTF-16 before Qt can type
    // them; Text() returns bytes again, which lets the tests compare plain literals.
    std::u16string wide = platform::AnsiToWide(ansi);
    TypeText(WidgetOf(edit), QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
    return edit->Text();
  }
  platform::ScopedFormatSettings locale_;
};

TEST_F(NumericEditTest, EachEditKeepsOnlyTheCharactersOfItsKind) {
  // The Russian defaults: "," decimal, no-break space (A0h) thousands.
  EXPECT_EQ(Typed<TQXIntegerEdit>("-1a2,3\xA0" "4.5e+"), "-123\xA0" "45+");
  // The minus goes but the plus stays. The literal is split after \xA0 because a hex escape would
  // otherwise take in the digit 4 that follows.
  EXPECT_EQ(Typed<TQXCardinalEdit>("-1a2,3\xA0" "4+"), "123\xA0" "4+");
  // Characters are filtered one by one and syntax is not checked, so the second "e" survives
  // although the result is no valid number.
  EXPECT_EQ(Typed<TQXFloatEdit>("-1,5E+3e.x"), "-1,5E+3e");
  EXPECT_EQ(Typed<TQXDateEdit>("31.12/2024 x"), "31.122024");
  // "H:mm:ss" leaves room for 12 characters.
  EXPECT_EQ(Typed<TQXTimeEdit>("1:34:56, 789.x"), "1:34:56, 789");
}

// The point is kept here although the decimal separator is a comma, because it occurs in the
// currency string; the space and "$" do not.
TEST_F(NumericEditTest, TheCurrencyEditTakesTheLocaleCurrencyString) {
  // "р." in Windows-1251.
  EXPECT_EQ(Typed<TQXCurrencyEdit>("-12,50 \xF0.$"), "-12,50\xF0.");
}

TEST_F(NumericEditTest, LimitsFollowTheLocaleAtCreation) {
  platform::FormatSettings().LongTimeFormat = "hh:mm:ss";
  platform::FormatSettings().ShortDateFormat = "d/M/yy";
  platform::FormatSettings().DateSeparator = '/';
  TQXTimeEdit time(nullptr);
  TQXDateEdit date(nullptr);
  // Eight format characters plus five give 13, while the date limit below is the bare length of
  // "d/M/yy", 6.
  EXPECT_EQ(time.MaxLength(), 13);
  EXPECT_EQ(date.MaxLength(), 6);
  EXPECT_TRUE(date.Allows('/'));
  EXPECT_FALSE(date.Allows('.'));
  // Later changes of the locale do not reach an edit already made.
  platform::FormatSettings().DateSeparator = '-';
  EXPECT_FALSE(date.Allows('-'));
  EXPECT_EQ(TQXIntegerEdit(nullptr).MaxLength(), 20);
  EXPECT_EQ(TQXCardinalEdit(nullptr).MaxLength(), 20);
  EXPECT_EQ(TQXFloatEdit(nullptr).MaxLength(), 22);
  EXPECT_EQ(TQXCurrencyEdit(nullptr).MaxLength(), 21);
}

// All 14 typed characters are of a kind the edit takes, so the lost final 0 can only come from the
// length limit.
TEST_F(NumericEditTest, ATimeEditAcceptsAtMostThirteenCharactersUnderAnEightCharacterFormat) {
  platform::FormatSettings().LongTimeFormat = "hh:mm:ss";
  EXPECT_EQ(Typed<TQXTimeEdit>("12:34:56, 7890"), "12:34:56, 789");
}

TEST_F(NumericEditTest, TheKeyPressEventIsNotRaisedAndPasteIsFiltered) {
  struct Watch : platform::TObject {
    int presses = 0;
    void Press(platform::TObject*, char&) { ++presses; }
  } watch;
  auto* edit = new TQXIntegerEdit(ShownForm());
  edit->SetParent(form_.get());
  edit->OnKeyPress = platform::TKeyPressEvent(&watch, &Watch::Press);
  edit->SetFocus();
  QApplication::processEvents();
  clipboard.SetText(u"12x,5-");
  QTest::keyClick(WidgetOf(edit), Qt::Key_V, Qt::ControlModifier);
  // The paste loses "x" and "," but keeps the trailing minus: position in the number is not
  // checked.
  EXPECT_EQ(edit->Text(), "125-");
  QTest::keyClicks(WidgetOf(edit), "7");
  EXPECT_EQ(edit->Text(), "125-7");
  EXPECT_EQ(watch.presses, 0);
}

// ---------------------------------------------------------------------------

class DoubleProgressBarTest : public WidgetTest {
 protected:
  TQXDoubleProgressBar* Bar() {
    auto* bar = new TQXDoubleProgressBar(ShownForm(200, 40));
    bar->SetParent(form_.get());
    return bar;
  }
};

TEST_F(DoubleProgressBarTest, CreationDefaults) {
  TQXDoubleProgressBar* bar = Bar();
  EXPECT_EQ(bar->Width(), 150);
  EXPECT_EQ(bar->Height(), platform::GetSystemMetrics(platform::SM_CYVSCROLL));
  EXPECT_EQ(bar->BevelOuter(), platform::bvLowered);
  EXPECT_FALSE(bar->TabStop());
  EXPECT_EQ(bar->Count(), 1);
  EXPECT_EQ(bar->Max(), 100);
  EXPECT_EQ(bar->Item(), 0);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_TRUE(bar->AutoUpdate());
  EXPECT_EQ(bar->Caption(), "");
  bar->SetName("Progress");
  EXPECT_EQ(bar->Caption(), "");
  // Values below 1 are raised to 1, for the count and the maximum alike.
  bar->SetCount(0);
  bar->SetMax(-5);
  EXPECT_EQ(bar->Count(), 1);
  EXPECT_EQ(bar->Max(), 1);
}

// A step from 100 to 125 passes Max, so the item goes up by one and the position restarts at 25.
// On the last item, reaching 100 is enough: the item becomes 4, equal to Count, and its bar takes
// all 148 pixels inside the one-pixel bevels.
TEST_F(DoubleProgressBarTest, PassingMaxAdvancesTheItemAndTheLastItemFillsTheBar) {
  TQXDoubleProgressBar* bar = Bar();
  bar->SetCount(4);
  bar->SetMax(100);
  std::vector<std::pair<int, int>> seen;  // (item, position) after each step
  for (int step = 0; step < 16; ++step) {
    bar->StepBy(25);
    seen.emplace_back(bar->Item(), bar->Position());
  }
  std::vector<std::pair<int, int>> expected = {
      {0, 25}, {0, 50}, {0, 75}, {0, 100},  // reaching Max is not passing it
      {1, 25}, {1, 50}, {1, 75}, {1, 100},  //
      {2, 25}, {2, 50}, {2, 75}, {2, 100},  //
      {3, 25}, {3, 50}, {3, 75}, {4, 100},  // Max on the last item fills the bar
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(bar->ItemPixels(), 148);
  bar->Reset();
  EXPECT_EQ(bar->Item(), 0);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_FALSE(bar->Locked());
}

TEST_F(DoubleProgressBarTest, WithoutAutoUpdateTheItemStays) {
  TQXDoubleProgressBar* bar = Bar();
  bar->SetCount(4);
  bar->SetAutoUpdate(false);
  // The excess over Max still wraps, 130 - 100 = 30, but the item is left for the caller to move.
  bar->SetPosition(130);
  EXPECT_EQ(bar->Position(), 30);
  EXPECT_EQ(bar->Item(), 0);
  bar->SetDelta(2);
  bar->NextItem();
  EXPECT_EQ(bar->Item(), 2);
  bar->ItemBy(3);  // 5 wraps to 5 mod 4
  EXPECT_EQ(bar->Item(), 1);
}

TEST_F(DoubleProgressBarTest, ScaleRoundsHalvesToEven) {
  TQXDoubleProgressBar* bar = Bar();
  bar->SetWidth(10);  // eight inner pixels
  EXPECT_EQ(bar->Scale(1, 16), 0);  // 0.5
  EXPECT_EQ(bar->Scale(3, 16), 2);  // 1.5
  // This case tells the rounding rule apart: 5 * 8 / 16 = 2.5 gives 2, where rounding halves up
  // would give 3.
  EXPECT_EQ(bar->Scale(5, 16), 2);  // 2.5
  EXPECT_EQ(bar->Scale(16, 16), 8);
}

TEST_F(DoubleProgressBarTest, PaintingDrawsTheItemBarAndAtMostEighteenBlocks) {
  TQXDoubleProgressBar* bar = Bar();
  bar->SetItemColor(platform::clBlue);
  bar->SetPositionColor(platform::clRed);
  bar->SetCount(2);
  bar->SetItem(1);
  // Stays one below Max, since reaching it on the last item would move the item to 2 and widen the
  // item bar.
  bar->SetPosition(99);
  ASSERT_EQ(bar->Item(), 1);
  QImage image = Grab(bar);
  int y = bar->Height() / 2;
  int blocks = 0;
  bool inBlock = false;
  for (int x = 0; x < image.width(); ++x) {
    // Counts changes from another colour to red, so a block six pixels wide counts once. The 18th
    // block starts at 3 + 17 * 8 = 139; a 19th would start at 147 and run past the inner edge at
    // 148.
    bool red = PixelOf(image, x, y) == platform::clRed;
    if (red && !inBlock) ++blocks;
    inBlock = red;
  }
  EXPECT_EQ(blocks, 18);
  // A block starts 2 pixels past the bevel, every 8 pixels; a figure drawn
  // without a pen leaves out its right and bottom edges.
  EXPECT_NE(PixelOf(image, 2, y), platform::clRed);
  for (int x = 3; x <= 8; ++x) EXPECT_EQ(PixelOf(image, x, y), platform::clRed) << x;
  EXPECT_EQ(PixelOf(image, 9, y), platform::clBlue);
  EXPECT_EQ(PixelOf(image, 11, y), platform::clRed);
  // The item bar: half of the 148 inner pixels from the bevel.
  EXPECT_EQ(PixelOf(image, 1, 1), platform::clBlue);
  // 148 * 1 / 2 = 74 pixels from x = 1 would end at 74, but the figure without a pen drops its
  // right edge, so 73 is the last blue column.
  EXPECT_EQ(PixelOf(image, 73, 1), platform::clBlue);
  EXPECT_NE(PixelOf(image, 74, 1), platform::clBlue);
}

}  // namespace
}  // namespace qx::components
